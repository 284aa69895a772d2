#pragma once
// Memory figures of the process, for the benchmarks that measure memory: each runs its work
// in a child process (RunInChild) that first gives the memory the parent freed back to the
// system, so that memory freed by other benchmarks of the same program is not reused and
// the child's figures are those of its own work alone.

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace vorlex {

namespace bench_memory {

constexpr double kMiB = 1024.0 * 1024.0;

// One figure of /proc/self/status in MiB ("VmRSS:", "VmHWM:"); 0 when unreadable.
inline double StatusMiB(const char* key) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0.0;
  char line[256];
  double kb = 0.0;
  const std::size_t keyLength = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, key, keyLength) == 0) kb = std::atof(line + keyLength);
  }
  std::fclose(f);
  return kb / 1024.0;
}

inline double ResidentMiB() {
  return StatusMiB("VmRSS:");
}

inline double PeakResidentMiB() {
  return StatusMiB("VmHWM:");
}

// The peak so far becomes the current resident size (Linux 4.0 and later).
inline void ResetPeakResident() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// The bytes the allocator has handed out and not been given back, in MiB: what the process
// holds, without the freed memory the allocator keeps for reuse.
inline double HeapInUseMiB() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / kMiB;
}

// Runs `work` in a child process and returns the figures it wrote; false when the child
// failed or returned no figures (work returns false).
template <std::size_t N>
bool RunInChild(const std::function<bool(std::array<double, N>&)>& work,
                std::array<double, N>& figures) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (child == 0) {
    ::close(fds[0]);
    // What the parent freed before the fork would be reused and hide the child's own
    // growth: it goes back to the system first.
    ::malloc_trim(0);
    std::array<double, N> out{};
    const bool ok = work(out);
    const auto bytes = static_cast<ssize_t>(sizeof(double) * N);
    const bool written = ok && ::write(fds[1], out.data(), sizeof(double) * N) == bytes;
    std::_Exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  const auto bytes = static_cast<ssize_t>(sizeof(double) * N);
  const bool read = ::read(fds[0], figures.data(), sizeof(double) * N) == bytes;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace bench_memory

}  // namespace vorlex
