// The host of exit_unload_host.cpp run as its own process: it releases the module from a
// global object's destructor at process exit, with and without an open editor view. The
// process must end as a host expects, clean under the build's sanitizers and, in a build
// without them, under valgrind's memory checker.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/graphics/desktop_services.h"
#include "kit_x11/xvfb_fixture.h"
#include "support/temp_folder.h"

extern char** environ;

namespace vorlex {

namespace {

struct Outcome {
  int status = -1;  // the exit code, or -1 when the process did not exit by itself
  std::string errors;
};

// Runs `args` with its standard error in a file of `folder` and HOME in that folder.
Outcome RunProcess(std::vector<std::string> args, const test::TempFolder& folder) {
  const std::string log = folder / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> env{"HOME=" + folder.path().string(),
                               "XDG_CONFIG_HOME=" + (folder / "config")};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0) {
      env.push_back(entry);
    }
  }
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  Outcome outcome;
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return outcome;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  std::ifstream in(log);
  std::ostringstream text;
  text << in.rdbuf();
  outcome.errors = text.str();
  return outcome;
}

class ExitUnloadHost : public kit::XvfbTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExitUnloadHost, ReleasesTheModuleFromAGlobalDestructorCleanly) {
  const std::string mode = GetParam();
  std::vector<std::string> args{EXIT_UNLOAD_HOST_PATH, VORLEX_BUNDLE_PATH};
  if (!mode.empty()) args.push_back(mode);
  test::TempFolder folder;
  const Outcome plain = RunProcess(args, folder);
  EXPECT_EQ(plain.status, 0) << plain.errors;
  EXPECT_NE(plain.errors.find("released at exit"), std::string::npos) << plain.errors;

#ifndef VORLEX_SANITIZED
  const std::string valgrind =
      kit::DesktopServices::FindProgram("valgrind", kit::DesktopServices::DefaultSearchPath());
  if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed (scripts/test installs it)";
  std::vector<std::string> checked{valgrind, "--error-exitcode=99", "--leak-check=no",
                                   "--show-error-list=yes"};
  checked.insert(checked.end(), args.begin(), args.end());
  const Outcome memcheck = RunProcess(checked, folder);
  EXPECT_EQ(memcheck.status, 0) << memcheck.errors;
  EXPECT_NE(memcheck.errors.find("ERROR SUMMARY: 0 errors"), std::string::npos) << memcheck.errors;
#endif
}

INSTANTIATE_TEST_SUITE_P(Modes, ExitUnloadHost, ::testing::Values("", "view"),
                         [](const auto& info) {
                           return std::string(info.param).empty() ? std::string("NoView")
                                                                  : std::string("ViewOpen");
                         });

}  // namespace

}  // namespace vorlex
