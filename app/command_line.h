#pragma once
// The standalone program's command line: "--no-io" runs without audio and MIDI devices,
// "--screenshot <path>" writes a PNG of the editor about half a second after the window is
// shown and ends the program (it implies --no-io). The arguments are the program's argv as
// the shell split them, so a quoted path may hold blanks. Other arguments are ignored.

#include <string>
#include <vector>

#include "kit/app/app_host.h"

namespace vorlex {

struct StandaloneOptions {
  bool noIO = false;
  std::string screenshotPath;  // the bytes as given; not empty means screenshot mode
};

// `args` without the program name. A later "--screenshot" replaces an earlier path; a
// "--screenshot" without a following argument has no effect. A screenshot path implies noIO.
StandaloneOptions ParseStandaloneArguments(const std::vector<std::string>& args);

// Sets AppHost::noIO and AppHost::screenshotPath from main's arguments.
void ParseStandaloneCommandLine(kit::AppHost& host, int argc, const char* const* argv);

}  // namespace vorlex
