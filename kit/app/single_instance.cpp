/*
 * Keeps a program to one instance with an flock on a file, and brings the running one's window
 * forward over X11. The path from LockPath goes to Acquire, which keeps the descriptor in fd_ for
 * as long as the lock is to hold; the destructor closes it, which releases the lock but leaves the
 * file on disk. RaiseWindowTitled works on its own: it opens a separate display connection,
 * searches the window tree by title and asks for the match to be activated.
 */
#include "kit/app/single_instance.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "kit/core/paths.h"

namespace kit {

namespace {

// Tries the UTF-8 _NET_WM_NAME first, then the older WM_NAME; a match in either is enough. The
// 1024 counts 32-bit units, so at most 4096 bytes of the first are compared.
bool TitleIs(Display* d, Window w, Atom netWmName, Atom utf8, const std::string& title) {
  bool match = false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    match = std::string(reinterpret_cast<char*>(data), count) == title;
    XFree(data);
    if (match) return true;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    match = title == name;
    XFree(name);
  }
  return match;
}

// Depth-first below `w`, so windows a window manager reparented are found too.
Window FindTitled(Display* d, Window w, Atom netWmName, Atom utf8, const std::string& title,
                  int depth) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  // XQueryTree lists children from bottom to top, so counting down finds the topmost match first.
  for (unsigned i = n; i-- > 0 && !found;) {
    if (TitleIs(d, children[i], netWmName, utf8, title)) {
      found = children[i];
    } else if (depth < 3) {
      // With the root at depth 0, the limit lets the search test windows down to four levels below
      // it.
      found = FindTitled(d, children[i], netWmName, utf8, title, depth + 1);
    }
  }
  if (children) XFree(children);
  return found;
}

int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

std::string SingleInstanceLock::LockPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/" + name + ".lock";
  const std::string config = ConfigFolder();
  // Acquire answers the empty path with kError.
  if (config.empty()) return {};
  return (std::filesystem::path(config) / name / (name + ".lock")).string();
}

SingleInstanceLock::~SingleInstanceLock() {
  if (fd_ >= 0) close(fd_);
}

SingleInstanceLock::Result SingleInstanceLock::Acquire(const std::string& path,
                                                       std::string* error) {
  if (path.empty()) {
    if (error) *error = "no folder for the lock file";
    return Result::kError;
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // O_CLOEXEC keeps programs started from this one from inheriting the descriptor, and the lock
  // with it. O_NOFOLLOW refuses a symbolic link as the lock file.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return Result::kError;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may change errno.
    const int e = errno;
    close(fd);
    if (e == EWOULDBLOCK) return Result::kHeldByOther;
    if (error) *error = "cannot lock " + path + ": " + std::strerror(e);
    return Result::kError;
  }
  // An earlier lock is given up only once the new one is held. Acquiring the same path again on
  // one object gives kHeldByOther, since flock ties the lock to the open file and not to the
  // process.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return Result::kAcquired;
}

bool RaiseWindowTitled(const std::string& title, const std::string& displayName) {
  Display* d = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (!d) return false;
  auto* previous = XSetErrorHandler(IgnoreErrors);  // the window may go away meanwhile
  const Window root = DefaultRootWindow(d);
  const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Window w = FindTitled(d, root, netWmName, utf8, title, 0);
  if (w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;  // a normal application
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XMapRaised(d, w);
  }
  // Waits until the server has handled the requests, so that their errors still reach IgnoreErrors
  // and not the restored handler.
  XSync(d, False);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return w != 0;
}

}  // namespace kit
