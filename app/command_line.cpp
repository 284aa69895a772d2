/*
 * Turns argv into StandaloneOptions and copies them onto the host, leaving out the program name on
 * the way.
 */
#include "app/command_line.h"

namespace vorlex {

StandaloneOptions ParseStandaloneArguments(const std::vector<std::string>& args) {
  StandaloneOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--screenshot") {
      // The ++i consumes the path, so {"--screenshot", "--no-io"} takes "--no-io" as the path and
      // not as an option.
      if (i + 1 < args.size()) options.screenshotPath = args[++i];
    } else if (args[i] == "--no-io") {
      options.noIO = true;
    }
  }
  if (!options.screenshotPath.empty()) options.noIO = true;
  return options;
}

void ParseStandaloneCommandLine(kit::AppHost& host, int argc, const char* const* argv) {
  std::vector<std::string> args;
  // A null argv gives no arguments.
  for (int i = 1; i < argc && argv; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  const StandaloneOptions options = ParseStandaloneArguments(args);
  host.noIO = options.noIO;
  host.screenshotPath = options.screenshotPath;
}

}  // namespace vorlex
