/*
 * Turns two compact configuration forms into usable ones: the channel string into a list of pairs,
 * and the packed version number into text.
 */
#include "kit/core/plugin_config.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace kit {

std::vector<ChannelIOConfig> ParseChannelIOConfigs(const std::string& channelIOStr) {
  std::vector<ChannelIOConfig> configs;
  std::string_view rest = channelIOStr;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // The last pair has no blank after it, so find gives npos and min turns that into the
    // remaining length.
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view pair = rest.substr(0, end);
    rest.remove_prefix(end);
    const std::size_t dash = pair.find('-');
    if (dash == std::string_view::npos) continue;
    ChannelIOConfig config;
    const auto in = std::from_chars(pair.data(), pair.data() + dash, config.inputs);
    const auto out =
        std::from_chars(pair.data() + dash + 1, pair.data() + pair.size(), config.outputs);
    // Both end pointers must reach the end of their half, so "1-2" passes while "1x-2" and "1-"
    // are skipped.
    if (in.ec != std::errc() || in.ptr != pair.data() + dash || out.ec != std::errc() ||
        out.ptr != pair.data() + pair.size() || config.inputs < 0 || config.outputs < 0 ||
        config.inputs > 64 || config.outputs > 64) {
      continue;
    }
    configs.push_back(config);
  }
  return configs;
}

std::string VersionString(std::uint32_t vendorVersion) {
  // 0x00010203 gives "1.2.3"; the major part takes the upper 16 bits.
  return std::to_string(vendorVersion >> 16) + "." + std::to_string((vendorVersion >> 8) & 0xFF) +
         "." + std::to_string(vendorVersion & 0xFF);
}

}  // namespace kit
