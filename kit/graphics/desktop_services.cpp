/*
 * Runs desktop helper programs as child processes: file prompts that answer through a pipe, and a
 * URL opener whose output is discarded. PromptForFile and OpenURL start a helper through Spawn and
 * add it to children_. Poll has to be called repeatedly: it drains the pipes, reaps the children
 * and hands each prompt's answer to its completion. A prompt that could not be started waits in
 * dismissed_ and is answered with empty strings by the next Poll, so no completion runs inside
 * PromptForFile. The destructor ends what is left without calling completions. Nothing here takes
 * a lock, so calls on one object must not overlap.
 */
#include "kit/graphics/desktop_services.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "kit/graphics/text.h"

namespace kit {

namespace {

constexpr size_t kMaxPromptOutput = 64 * 1024;

// Variables a desktop helper needs to reach the display, the session bus and the user's
// locale. Nothing else of the host's environment (LD_PRELOAD, LD_LIBRARY_PATH, ...) passes.
const char* const kKeptVariables[] = {
    "HOME",
    "USER",
    "LOGNAME",
    "DISPLAY",
    "XAUTHORITY",
    "WAYLAND_DISPLAY",
    "XDG_RUNTIME_DIR",
    "XDG_CURRENT_DESKTOP",
    "XDG_SESSION_TYPE",
    "XDG_DATA_DIRS",
    "XDG_CONFIG_DIRS",
    "XDG_DATA_HOME",
    "XDG_CONFIG_HOME",
    "DBUS_SESSION_BUS_ADDRESS",
    "LANG",
    "LANGUAGE",
    "LC_ALL",
    "LC_CTYPE",
    "LC_MESSAGES",
    "BROWSER",
    "DESKTOP_SESSION",
    "KDE_FULL_SESSION",
    "GNOME_DESKTOP_SESSION_ID",
};

// "/a/b.txt" gives "/a", "/b.txt" gives "/" and "b.txt" gives an empty string. The root needs its
// own case because substr(0, 0) would be empty.
std::string ParentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string StartPath(const std::string& startName, const std::string& startFolder) {
  if (startFolder.empty()) return startName;
  std::string path = startFolder;
  if (path.back() != '/') path += '/';
  return path + startName;
}

// Splits at blanks and strips leading dots, since callers add "*." themselves: ".wav mp3 ." gives
// "wav" and "mp3".
std::vector<std::string> Extensions(const std::string& list) {
  std::vector<std::string> out;
  std::istringstream in(list);
  std::string ext;
  while (in >> ext) {
    while (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    if (!ext.empty()) out.push_back(ext);
  }
  return out;
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact and the
// locale has no say.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

DesktopServices::DesktopServices(std::string searchPath) : searchPath_(std::move(searchPath)) {}

DesktopServices::~DesktopServices() {
  for (Child& child : children_) {
    if (child.fd >= 0) close(child.fd);
    // Poll has already reaped this one; its pid may belong to another process by now and must not
    // be signalled.
    if (child.exited) continue;
    // A prompt is asked to go; a URL opener's intermediate shell leaves at once by itself
    // (the opener runs on without a parent of ours), so it is only waited for.
    if (child.prompt) kill(child.pid, SIGTERM);
    // Give it a moment to go, then make sure: every child is reaped, none stays a zombie.
    bool gone = false;
    // At most 50 waits of 4 ms, about 200 ms per child; poll without descriptors is just a sleep.
    // ECHILD counts as gone because somebody else reaped the child.
    for (int i = 0; i < 50 && !gone; ++i) {
      const pid_t r = waitpid(child.pid, nullptr, WNOHANG);
      gone = r == child.pid || (r < 0 && errno == ECHILD);
      if (!gone) poll(nullptr, 0, 4);
    }
    if (!gone) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, nullptr, 0);
    }
  }
}

std::string DesktopServices::DefaultSearchPath() {
  const char* path = std::getenv("PATH");
  return path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
}

// Returns the first match in path order. Empty and relative entries are skipped, so a result is
// always an absolute path and never depends on the current directory.
std::string DesktopServices::FindProgram(const std::string& name, const std::string& searchPath) {
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    const std::string folder = searchPath.substr(start, end - start);
    if (!folder.empty() && folder.front() == '/') {
      const std::string candidate = folder + "/" + name;
      struct stat st;
      // Folders can carry execute permission too, hence the regular-file test; stat follows links,
      // so a link to a program counts.
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return {};
}

// Each element becomes one argv entry, so names with blanks or quotes need no escaping. The
// program is compared by its bare name, not its full path.
std::vector<std::string> DesktopServices::PromptArguments(const std::string& program,
                                                          EFileAction action,
                                                          const std::string& startName,
                                                          const std::string& startFolder,
                                                          const std::string& extensions) {
  const bool save = action == EFileAction::Save;
  const std::vector<std::string> exts = Extensions(extensions);
  std::vector<std::string> args;
  if (program == "kdialog") {
    args = {"--title", save ? "Save File" : "Open File",
            save ? "--getsavefilename" : "--getopenfilename", StartPath(startName, startFolder)};
    // The start path above is passed even when empty, because the filter is positional and has to
    // come after it. "wav mp3" becomes the single argument "*.wav *.WAV *.mp3 *.MP3".
    if (!exts.empty()) {
      std::string filter;
      for (const std::string& e : exts)
        filter += (filter.empty() ? "*." : " *.") + e + " *." + Upper(e);
      args.push_back(filter);
    }
    return args;
  }
  args = {"--file-selection", std::string("--title=") + (save ? "Save File" : "Open File")};
  if (save) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
  }
  const std::string start = StartPath(startName, startFolder);
  if (!start.empty()) args.push_back("--filename=" + start);
  if (!exts.empty()) {
    std::string patterns, names;
    for (const std::string& e : exts) {
      patterns += (patterns.empty() ? "*." : " *.") + e + " *." + Upper(e);
      names += (names.empty() ? "" : ", ") + e;
    }
    // For "wav mp3" this reads "wav, mp3 | *.wav *.WAV *.mp3 *.MP3": the shown name, then the
    // patterns.
    args.push_back("--file-filter=" + names + " | " + patterns);
    args.push_back("--file-filter=All files | *");
  }
  return args;
}

// PATH is the search path of this object, not the host's, so a helper looks for its own programs
// in the same folders. Unset variables are left out rather than passed empty.
std::vector<std::string> DesktopServices::Environment() const {
  std::vector<std::string> env;
  env.push_back("PATH=" + searchPath_);
  for (const char* name : kKeptVariables) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

// Returns the pid, or -1 with *readFd untouched. When readFd is given, the caller owns the
// non-blocking read end of the child's standard output.
int DesktopServices::Spawn(const std::string& path, const std::vector<std::string>& args,
                           int* readFd) {
  int pipeFds[2] = {-1, -1};
  if (readFd && pipe2(pipeFds, O_CLOEXEC) != 0) return -1;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (readFd) {
    // File actions run in the order they were added, so this copy onto descriptor 1 must precede
    // the closing of everything from 3 up. The copy does not inherit close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The host's own descriptors stay with the host.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A blocked or ignored signal stays so across exec. Without this reset a helper could inherit a
  // blocked SIGTERM from the host and miss the destructor's request.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // argv and envp only borrow pointers, so these strings must live until posix_spawn returns.
  const std::vector<std::string> envStrings = Environment();
  std::vector<char*> envp;
  for (const std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While the parent held a write end, reads would never report end of output and Poll would never
  // finish the prompt.
  if (readFd) close(pipeFds[1]);
  if (rc != 0) {
    if (readFd) close(pipeFds[0]);
    return -1;
  }
  if (readFd) {
    // Poll reads until EAGAIN and would block the caller without this. The write end is a separate
    // open file, so the helper's output stays blocking.
    fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    *readFd = pipeFds[0];
  }
  return pid;
}

void DesktopServices::PromptForFile(EFileAction action, const std::string& startName,
                                    const std::string& startFolder, const std::string& extensions,
                                    FileCompletion completion) {
  for (const char* program : kPromptPrograms) {
    const std::string path = FindProgram(program, searchPath_);
    if (path.empty()) continue;
    Child child;
    child.prompt = true;
    child.pid = Spawn(path, PromptArguments(program, action, startName, startFolder, extensions),
                      &child.fd);
    if (child.pid < 0) continue;
    // Moved only once a helper runs; after a failed start the next program still needs it.
    child.completion = std::move(completion);
    children_.push_back(std::move(child));
    return;
  }
  dismissed_.push_back(std::move(completion));
}

bool DesktopServices::HasPromptProgram() const {
  for (const char* program : kPromptPrograms) {
    if (!FindProgram(program, searchPath_).empty()) return true;
  }
  return false;
}

// True means that the shell was started, not that the opener succeeded.
bool DesktopServices::OpenURL(const std::string& url) {
  if (!IsOpenableURL(url)) return false;
  const std::string path = FindProgram("xdg-open", searchPath_);
  if (path.empty()) return false;
  Child child;
  // Through a shell that starts the opener in the background and leaves: the opener, which
  // may run for as long as the browser does, is then nobody's child here and can never
  // become our zombie. The URL and the path reach it as arguments, never as script text.
  child.pid = Spawn("/bin/sh", {"-c", "\"$0\" \"$@\" &", path, url}, nullptr);
  if (child.pid < 0) return false;
  // Kept so that Poll or the destructor reaps the shell.
  children_.push_back(std::move(child));
  return true;
}

bool DesktopServices::HasPendingPrompts() const {
  if (!dismissed_.empty()) return true;
  for (const Child& child : children_) {
    if (child.prompt) return true;
  }
  return false;
}

// A prompt may close its output before it exits and then drops out of this list, so Poll is still
// needed while HasPendingPrompts is true.
std::vector<int> DesktopServices::PromptFds() const {
  std::vector<int> fds;
  for (const Child& child : children_) {
    if (child.fd >= 0) fds.push_back(child.fd);
  }
  return fds;
}

void DesktopServices::Poll() {
  std::vector<std::pair<FileCompletion, std::pair<std::string, std::string>>> ready;
  for (FileCompletion& completion : dismissed_)
    ready.emplace_back(std::move(completion), std::pair<std::string, std::string>());
  dismissed_.clear();

  for (size_t i = 0; i < children_.size();) {
    Child& child = children_[i];
    if (child.fd >= 0) {
      char buffer[4096];
      for (;;) {
        const ssize_t n = read(child.fd, buffer, sizeof buffer);
        if (n > 0) {
          // A read that would pass the limit is dropped whole, but draining goes on so the helper
          // cannot stall on a full pipe. The answer then counts as empty.
          if (child.output.size() + static_cast<size_t>(n) > kMaxPromptOutput) {
            child.overflow = true;
          } else {
            child.output.append(buffer, static_cast<size_t>(n));
          }
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        close(child.fd);  // end of output or an error
        child.fd = -1;
        break;
      }
    }
    if (!child.exited) {
      int status = 0;
      const pid_t r = waitpid(child.pid, &status, WNOHANG);
      if (r == child.pid) {
        child.exited = true;
        child.status = status;
      } else if (r < 0 && errno == ECHILD) {
        // The host reaps children itself (SIGCHLD ignored): judge by the output alone.
        child.exited = true;
        // 1 << 8 is the wait status of exit code 1, so no output reads as a cancelled prompt and
        // some output as success.
        child.status = child.output.empty() ? 1 << 8 : 0;
      }
    }
    // Both conditions matter: a helper can write and exit between the read and the waitpid above,
    // and the next Poll then collects that last output.
    if (!child.exited || child.fd >= 0) {
      ++i;
      continue;
    }
    if (child.prompt) {
      std::string file;
      // A cancelled, failed or killed prompt leaves the file empty. On success "/a/b.txt\n" gives
      // the file "/a/b.txt" and the folder "/a".
      if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0 && !child.overflow) {
        file = child.output;
        if (!file.empty() && file.back() == '\n') file.pop_back();
        // One answer only, and no bytes a path cannot hold.
        if (file.find('\n') != std::string::npos || file.find('\0') != std::string::npos ||
            !common::IsValidUtf8(file)) {
          file.clear();
        }
      }
      const std::string folder = file.empty() ? std::string() : ParentFolder(file);
      ready.emplace_back(std::move(child.completion),
                         std::pair<std::string, std::string>(file, folder));
    }
    // The next child moves into slot i, so i stays put.
    children_.erase(children_.begin() + static_cast<long>(i));
  }
  // Completions run last, from a local list: one that calls PromptForFile may grow children_,
  // which would invalidate the reference used in the loop above.
  for (auto& [completion, answer] : ready) {
    if (completion) completion(answer.first, answer.second);
  }
}

}  // namespace kit
