#pragma once
// Out-of-memory tests: a child process limits its own address space, then asks for more.
// The sanitizers reserve terabytes of shadow memory at start, so under them such a limit
// would fail every allocation at once; those trees skip the tests and say why.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <sys/resource.h>
#include <unistd.h>
#define VORLEX_TEST_CAN_LIMIT_ADDRESS_SPACE 1
#endif

namespace vorlex::test {

#ifdef VORLEX_TEST_CAN_LIMIT_ADDRESS_SPACE
inline constexpr bool kCanLimitAddressSpace = true;

// Limits this process to what it has mapped now plus `extraBytes`.
inline void LimitAddressSpaceTo(std::size_t extraBytes) {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) pages = 0;
    std::fclose(f);
  }
  const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + extraBytes;
  const rlimit rl{limit, limit};
  setrlimit(RLIMIT_AS, &rl);
}
#else
inline constexpr bool kCanLimitAddressSpace = false;
inline void LimitAddressSpaceTo(std::size_t) {}
#endif

}  // namespace vorlex::test

// First statement of an out-of-memory test.
#define VORLEX_SKIP_WITHOUT_ADDRESS_SPACE_LIMIT()                                               \
  if (!::vorlex::test::kCanLimitAddressSpace)                                                   \
  GTEST_SKIP() << "a sanitizer build reserves its shadow memory up front, so an address-space " \
                  "limit cannot be tested here"
