/*
 * Lets a test start the program in isolation and judge how it ended. A TempFolder owns the
 * directory, ProgramRun::Environment creates the subfolders and the variables that point into
 * them, and the ProgramRun constructor spawns the program with the result. Wait and Running share
 * exited_ and code_, because a child can be reaped just once: whichever sees the exit first stores
 * it for the other. Declare the TempFolder before the ProgramRun, so that the child is killed
 * before its folder is removed.
 */
#pragma once
// Runs the built standalone program as a child process with its own folders (config,
// runtime, home) in a fresh temporary directory, and reads back its exit code and messages.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace vorlex::test {

// A fresh folder under $TMPDIR (or /tmp), removed with the object.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vorlex-app-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern then holds the real name. On failure path_
    // stays empty, and the destructor removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    // With an error_code a failed removal does not throw out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream is closed at the end of this statement, so a program started next reads
  // the full text.
  std::ofstream(path, std::ios::binary) << text;
}

class ProgramRun {
 public:
  // The program's folders all lie in `folder`: config/, runtime/ (0700), home/.
  static std::vector<std::string> Environment(const std::string& folder,
                                              const std::vector<std::string>& extra = {}) {
    std::filesystem::create_directories(folder + "/config");
    std::filesystem::create_directories(folder + "/runtime");
    std::filesystem::create_directories(folder + "/home");
    std::filesystem::permissions(folder + "/runtime", std::filesystem::perms::owner_all);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      // Inherited entries are dropped before ours are added: with two entries of one name, getenv
      // usually finds the first, which would be the user's own folder.
      if (entry.rfind("XDG_", 0) == 0 || entry.rfind("HOME=", 0) == 0) continue;
      env.push_back(entry);
    }
    env.push_back("XDG_CONFIG_HOME=" + folder + "/config");
    env.push_back("XDG_RUNTIME_DIR=" + folder + "/runtime");
    env.push_back("HOME=" + folder + "/home");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  ProgramRun(const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& workingFolder)
      : stderrPath_(workingFolder + "/stderr-" + std::to_string(counter_++) + ".txt") {
    std::vector<std::string> all = {VORLEX_STANDALONE_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn takes pointers to non-const char, hence the copy; it must outlive the call, as
    // envp points into its strings.
    std::vector<std::string> envCopy = env;
    std::vector<char*> envp;
    for (auto& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // The -1 makes Started false, and Wait, Running, Signal and the destructor then leave the
    // process alone.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~ProgramRun() {
    // A reaped pid may be given to another process, so no signal is sent once exited_ is set.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // The exit code, or -1 when the program has not ended in time (or died of a signal).
  int Wait(int timeoutMs) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!exited_) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      // Checked after the poll, so a timeout of 0 still looks once. The child keeps running after
      // a timeout, and Wait may be called again.
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return code_;
  }

  bool Running() {
    if (exited_ || pid_ <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return !exited_;
  }

  void Signal(int sig) {
    if (pid_ > 0 && !exited_) kill(pid_, sig);
  }

  std::string Stderr() const { return ReadWholeFile(stderrPath_); }

 private:
  // Numbers the message files (stderr-0.txt, stderr-1.txt), so runs that share a folder do not
  // overwrite each other's.
  static inline int counter_ = 0;
  pid_t pid_ = -1;
  bool exited_ = false;
  int code_ = -1;
  std::string stderrPath_;
};

}  // namespace vorlex::test
