#pragma once
// Sets flush-to-zero and denormals-are-zero for the current thread while it lives and
// restores the previous mode afterwards. The amplifier's recursive filters decay towards
// subnormal numbers in silence, which costs many times the normal arithmetic; every
// audio-thread caller of the engines' Process holds one of these around it. Only values
// below about 1e-308 are affected.

// Elsewhere the guard does nothing: the recursive filters then run at the slower speed.
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VORLEX_HAS_MXCSR 1
#endif

namespace vorlex {

class DenormalGuard {
 public:
  DenormalGuard() {
#ifdef VORLEX_HAS_MXCSR
    saved = _mm_getcsr();
    _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero);
#endif
  }
  ~DenormalGuard() {
#ifdef VORLEX_HAS_MXCSR
    _mm_setcsr(saved);
#endif
  }
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

 private:
#ifdef VORLEX_HAS_MXCSR
  static constexpr unsigned kFlushToZero = 0x8000;       // MXCSR bit 15
  static constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR bit 6
  unsigned saved = 0;
#endif
};

}  // namespace vorlex
