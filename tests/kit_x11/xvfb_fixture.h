#pragma once
// Starts a private Xvfb server for the tests of one program (it picks a free display number
// itself and reports it through -displayfd) and runs xdotool against it. The tests skip only
// when Xvfb is not installed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/graphics/desktop_services.h"

extern char** environ;

namespace kit {

class XvfbTest : public testing::Test {
 public:
  static void SetUpTestSuite() {
    if (server_ > 0) return;
    const std::string xvfb =
        DesktopServices::FindProgram("Xvfb", DesktopServices::DefaultSearchPath());
    if (xvfb.empty()) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Large enough for the program's window at its default size (1392 x 807) to lie on the
    // screen whole, so its every pixel can be read and pointed at.
    std::vector<std::string> args = {xvfb,           "-displayfd", "3",   "-screen", "0",
                                     "1600x1200x24", "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      return;
    }
    server_ = pid;
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      const ssize_t n = read(fds[0], &c, 1);
      if (n <= 0 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) {
      display_ = ":" + number;
      setenv("DISPLAY", display_.c_str(), 1);
    }
  }

  static void TearDownTestSuite() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
      server_ = -1;
      display_.clear();
    }
  }

 protected:
  void SetUp() override {
    if (server_ <= 0) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
  }

  // Runs xdotool with the arguments and waits for it; true when it succeeded.
  static bool XDoTool(const std::vector<std::string>& args) {
    const std::string tool =
        DesktopServices::FindProgram("xdotool", DesktopServices::DefaultSearchPath());
    if (tool.empty()) {
      ADD_FAILURE() << "xdotool is not installed (scripts/test installs it)";
      return false;
    }
    std::vector<std::string> all = {tool};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool killed by a signal counts as failed, like one with a non-zero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  static const std::string& Display() { return display_; }

 private:
  static inline pid_t server_ = -1;
  static inline std::string display_;
};

}  // namespace kit
