#pragma once
// Counts every operator new and delete made on a thread while that thread has counting on.
// Include in exactly one source file of a test program: it replaces the global operators
// of the whole program, and a bundle loaded with dlopen binds to them too.

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_counter {

inline thread_local bool countingThisThread = false;
inline std::atomic<long> events{0};

inline void* Allocate(std::size_t size) {
  if (countingThisThread) ++events;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

inline void Free(void* p) {
  if (!p) return;
  if (countingThisThread) ++events;
  std::free(p);
}

// Allocations and frees made by body on this thread.
template <typename Body>
long Count(Body&& body) {
  const long before = events.load();
  countingThisThread = true;
  body();
  countingThisThread = false;
  return events.load() - before;
}

}  // namespace allocation_counter

void* operator new(std::size_t size) {
  return allocation_counter::Allocate(size);
}
void* operator new[](std::size_t size) {
  return allocation_counter::Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocation_counter::Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocation_counter::Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  allocation_counter::Free(p);
}
void operator delete[](void* p) noexcept {
  allocation_counter::Free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  allocation_counter::Free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  allocation_counter::Free(p);
}
