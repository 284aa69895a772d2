/*
 * Runs ParseStandaloneArguments over a table of argument vectors and compares both resulting
 * options with the expected values.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace vorlex {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> args;
  // The expected result, not whether --no-io was given: a screenshot with a non-empty path sets it
  // too, even when that path is the word "--no-io" itself.
  bool noIO;
  std::string screenshotPath;
};

TEST(CommandLineTest, OptionsFromTheArgumentVector) {
  const Case cases[] = {
      {"nothing", {}, false, ""},
      {"no-io alone", {"--no-io"}, true, ""},
      {"no-io among others", {"a", "--no-io", "b"}, true, ""},
      {"only a prefix of the option", {"--no-ioX"}, false, ""},
      {"other letter case", {"--NO-IO"}, false, ""},
      {"screenshot implies no-io", {"--screenshot", "a.png"}, true, "a.png"},
      {"screenshot without a path", {"--screenshot"}, false, ""},
      {"the later screenshot wins", {"--screenshot", "a", "--screenshot", "b"}, true, "b"},
      {"a following word is ignored", {"--screenshot", "a", "b"}, true, "a"},
      {"the path may look like an option", {"--screenshot", "--no-io"}, true, "--no-io"},
      // The shell already split the words: a quoted path keeps its blanks.
      {"a path with blanks", {"--screenshot", "my shots/a b.png"}, true, "my shots/a b.png"},
      {"an empty path has no effect", {"--screenshot", ""}, false, ""},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure message; as EXPECT does not stop the test, the remaining
    // rows still run.
    SCOPED_TRACE(c.name);
    const StandaloneOptions o = ParseStandaloneArguments(c.args);
    EXPECT_EQ(o.noIO, c.noIO);
    EXPECT_EQ(o.screenshotPath, c.screenshotPath);
  }
}

}  // namespace
}  // namespace vorlex
