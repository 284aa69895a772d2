#pragma once
// One running program per user: a lock file in the user's runtime folder, taken with flock so
// two programs started at once cannot both get it. A second program raises the first one's
// window instead.

#include <string>

namespace kit {

class SingleInstanceLock {
 public:
  // The lock file for a program name: $XDG_RUNTIME_DIR/<name>.lock when that folder is set
  // and absolute, else <config folder>/<name>/<name>.lock.
  static std::string LockPath(const std::string& name);

  SingleInstanceLock() = default;
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  enum class Result { kAcquired, kHeldByOther, kError };
  // Creates the file (mode 0600) when needed and takes the lock without waiting. The lock
  // holds until this object goes (or the process ends).
  Result Acquire(const std::string& path, std::string* error);

 private:
  int fd_ = -1;
};

// Finds a top-level window with this title on the display ($DISPLAY when empty) and asks for
// it to come to the front (_NET_ACTIVE_WINDOW for a window manager, and a raise). False when
// there is no display or no such window.
bool RaiseWindowTitled(const std::string& title, const std::string& displayName = {});

}  // namespace kit
