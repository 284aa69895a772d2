/*
 * Runs DesktopServices against shell scripts that take the place of zenity, kdialog and xdg-open.
 * A test writes a script into a temporary folder, names that folder as the search path and asks
 * for a file or a URL. The script leaves its arguments and environment in files beside itself, and
 * the test reads them back. Prompt results come through a callback, so the tests keep calling
 * Poll() until it has run. Two tests destroy the services while their child process is still busy.
 */
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/graphics/desktop_services.h"
#include "support/temp_folder.h"

namespace kit {

namespace {

namespace fs = std::filesystem;

// A folder of stand-in helper programs. Each records its arguments, one a line, and its
// environment, then prints what the test asks for and exits with the given code.
class StandIns : public testing::Test {
 protected:
  void Make(const std::string& name, const std::string& answer, int exitCode = 0) {
    const fs::path answerFile = dir / (name + ".answer");
    std::ofstream(answerFile, std::ios::binary) << answer;
    const fs::path script = dir / name;
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "/usr/bin/env > '" << (dir / (name + ".env")).string()
        << "'\n"
        // The argument list appears whole (written aside, then renamed), so a test that
        // waits for it never reads half of it.
        << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
        << (dir / (name + ".args.part")).string() << "'\n"
        << "/bin/mv '" << (dir / (name + ".args.part")).string() << "' '"
        << (dir / (name + ".args")).string() << "'\n"
        << "/bin/cat '" << answerFile.string() << "'\n"
        << "exit " << exitCode << "\n";
    // Closed before anything runs it: the text has to be flushed, and Linux can refuse to execute
    // a file that is open for writing.
    out.close();
    chmod(script.c_str(), 0755);
  }
  // Gives an empty list while the file does not exist, so callers can poll on the result.
  std::vector<std::string> Lines(const std::string& file) {
    std::ifstream in(dir / file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Polls until `done` or a deadline; waits on the prompt pipes in between.
  template <typename F>
  bool PollUntil(DesktopServices& services, F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::vector<pollfd> fds;
      // Collected again each round, since Poll() can end a prompt and change the set.
      for (int fd : services.PromptFds()) fds.push_back({fd, POLLIN, 0});
      // With no prompt open this is a plain 5 ms sleep, which the URL tests use while they wait
      // for a file to appear.
      poll(fds.data(), fds.size(), 5);
      services.Poll();
    }
    return true;
  }

  vorlex::test::TempFolder folder{"vorlex-standins"};
  // Refers to the path held by `folder`, which therefore has to be declared first.
  const fs::path& dir = folder.path();
};

// `done` tells an empty answer from no answer yet.
struct Answer {
  bool done = false;
  std::string file, folder;
};

TEST_F(StandIns, ZenityAnswerWithBlanksAndQuotesArrivesUnchanged) {
  // A shell pass over this name would change it or run part of it. The last slash stands before
  // `Lead`, so one semicolon belongs to the folder and the other to the file name.
  const std::string chosen = dir.string() + "/My \"odd\" 'presets' $(x) & ;/Lead; rm -rf ~.vrx";
  Make("zenity", chosen + "\n");
  // Both programs exist here, so `/wrong` would show that kdialog had been preferred.
  Make("kdialog", "/wrong\n");
  setenv("VORLEX_TEST_PRIVATE", "1", 1);
  DesktopServices services(dir.string());
  Answer answer;
  const std::string startFolder = dir.string() + "/start 'here'";
  services.PromptForFile(EFileAction::Save, "Lead \"1\".vrx", startFolder, "vrx",
                         [&](const std::string& f, const std::string& d) {
                           answer = {true, f, d};
                         });
  // The callback must not run inside PromptForFile.
  EXPECT_FALSE(answer.done);
  ASSERT_TRUE(PollUntil(services, [&] { return answer.done; }));
  unsetenv("VORLEX_TEST_PRIVATE");
  EXPECT_EQ(answer.file, chosen);
  EXPECT_EQ(answer.folder, dir.string() + "/My \"odd\" 'presets' $(x) & ;");
  // The expected list comes from PromptArguments itself, so this shows that the arguments reach
  // the program unchanged; the next check pins one of them literally.
  EXPECT_EQ(Lines("zenity.args"),
            DesktopServices::PromptArguments("zenity", EFileAction::Save, "Lead \"1\".vrx",
                                             startFolder, "vrx"));
  EXPECT_EQ(Lines("zenity.args")[4], "--filename=" + startFolder + "/Lead \"1\".vrx");
  // A clean environment: the search path, none of the host's private variables.
  const std::vector<std::string> env = Lines("zenity.env");
  EXPECT_NE(std::find(env.begin(), env.end(), "PATH=" + dir.string()), env.end());
  for (const std::string& line : env) {
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_NE(line.rfind("VORLEX_TEST_PRIVATE=", 0), 0u);
    EXPECT_NE(line.rfind("LD_PRELOAD=", 0), 0u);
  }
  EXPECT_FALSE(services.HasPendingPrompts());
}

TEST_F(StandIns, KdialogIsUsedWhenZenityIsMissing) {
  // The search path is this folder alone, so a zenity installed on the machine is not found.
  Make("kdialog", "/data/ir/Room A.wav\n");
  DesktopServices services(dir.string());
  EXPECT_TRUE(services.HasPromptProgram());
  Answer answer;
  services.PromptForFile(EFileAction::Open, "", "/data/ir", "wav",
                         [&](const std::string& f, const std::string& d) {
                           answer = {true, f, d};
                         });
  ASSERT_TRUE(PollUntil(services, [&] { return answer.done; }));
  EXPECT_EQ(answer.file, "/data/ir/Room A.wav");
  EXPECT_EQ(answer.folder, "/data/ir");
  EXPECT_EQ(Lines("kdialog.args"),
            (std::vector<std::string>{"--title", "Open File", "--getopenfilename", "/data/ir/",
                                      "*.wav *.WAV"}));
}

// Each way of getting no single file still ends in the callback, with two empty strings. A path
// printed with exit code 5 does not count, nor do two paths printed with exit code 0.
TEST_F(StandIns, CancelFailureAndNoHelperAllGiveAnEmptyName) {
  struct Case {
    const char* name;
    std::string answer;
    int exitCode;
    bool helper;
  } cases[] = {
      {"cancelled", "", 1, true},
      {"failed with output", "/x/y.vrx\n", 5, true},
      {"two answers", "/a.vrx\n/b.vrx\n", 0, true},
      {"no helper", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, so the previous script has to go before `no helper` is true.
    // Removing a file that is not there is no error.
    fs::remove(dir / "zenity");
    if (c.helper) Make("zenity", c.answer, c.exitCode);
    DesktopServices services(dir.string());
    EXPECT_EQ(services.HasPromptProgram(), c.helper);
    Answer answer;
    services.PromptForFile(EFileAction::Open, "", "", "csv txt tsv",
                           [&](const std::string& f, const std::string& d) {
                             answer = {true, f, d};
                           });
    EXPECT_FALSE(answer.done);
    ASSERT_TRUE(PollUntil(services, [&] { return answer.done; }));
    EXPECT_EQ(answer.file, "");
    EXPECT_EQ(answer.folder, "");
  }
}

TEST_F(StandIns, DestroyingTheServicesEndsAPromptWithoutItsCompletion) {
  const fs::path script = dir / "zenity";
  // exec turns the shell into sleep, so there is one process to end. A destructor that waited the
  // 30 seconds out would break the limit of 5 below.
  std::ofstream(script) << "#!/bin/sh\nexec sleep 30\n";
  chmod(script.c_str(), 0755);
  bool called = false;
  const auto start = std::chrono::steady_clock::now();
  {
    DesktopServices services(dir.string() + ":/usr/bin:/bin");
    services.PromptForFile(EFileAction::Open, "", "", "",
                           [&](const std::string&, const std::string&) { called = true; });
    services.Poll();
    EXPECT_TRUE(services.HasPendingPrompts());
  }
  EXPECT_FALSE(called);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(StandIns, OpenURLPassesTheURLAsOneArgumentAndRefusesOtherSchemes) {
  Make("xdg-open", "");
  DesktopServices services(dir.string());
  const std::string url = "https://example.org/a b?x=1&y=$(touch pwned);z";
  EXPECT_FALSE(services.OpenURL(url));  // a blank is not allowed
  const std::string ok = "https://example.org/p?x=1&y=$(touch%20pwned);z'\"";
  ASSERT_TRUE(services.OpenURL(ok));
  ASSERT_TRUE(PollUntil(services, [&] { return Lines("xdg-open.args").size() == 1; }));
  EXPECT_EQ(Lines("xdg-open.args"), (std::vector<std::string>{ok}));
  EXPECT_FALSE(fs::exists("pwned"));
  // `HTTP:/x` has an accepted scheme but only one slash.
  for (const char* bad :
       {"file:///etc/passwd", "--help", "javascript:x", "HTTP:/x", "mailto:a@b"}) {
    EXPECT_FALSE(services.OpenURL(bad)) << bad;
  }
  EXPECT_TRUE(services.OpenURL("HTTP://Example.org"));  // the scheme in any case
  // The opener runs on by itself; it is done writing once its arguments are there.
  EXPECT_TRUE(PollUntil(services, [&] {
    // The file holds the earlier URL until the rename replaces it, so the wait is for the content,
    // not for a line count.
    return Lines("xdg-open.args") == std::vector<std::string>{"HTTP://Example.org"};
  }));
}

// Children of this process that have exited and were never waited for.
int ZombieChildren() {
  int zombies = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    // Entries that are not processes, and processes that have just gone, give no line here.
    if (!std::getline(in, stat)) continue;
    // "pid (name) state ppid ...": the name may hold blanks, so read after its ")".
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // For `12 (a b) Z 7` this leaves ` Z 7`, read as state Z and parent 7. Searching from the end
    // copes with a name that holds a bracket itself.
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid() && state == 'Z') ++zombies;
  }
  return zombies;
}

TEST_F(StandIns, AURLOpenerThatOutlivesTheServicesIsReaped) {
  // An opener that is still busy when the editor closes, as a browser start-up is.
  const fs::path script = dir / "xdg-open";
  {
    std::ofstream out(script);
    // The marker is written after the sleep, so it appears only if the opener was left running.
    out << "#!/bin/sh\n/bin/sleep 0.3\n: > '" << (dir / "opened").string() << "'\n";
  }
  chmod(script.c_str(), 0755);
  // Counted first, so zombies from earlier tests do not matter.
  const int before = ZombieChildren();
  {
    DesktopServices services(dir.string());
    ASSERT_TRUE(services.OpenURL("https://example.org/"));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!fs::exists(dir / "opened") && std::chrono::steady_clock::now() < deadline) {
    poll(nullptr, 0, 10);
  }
  ASSERT_TRUE(fs::exists(dir / "opened")) << "the opener still runs after the services went";
  poll(nullptr, 0, 200);  // the opener has left by now
  EXPECT_EQ(ZombieChildren(), before);
}

}  // namespace

}  // namespace kit
