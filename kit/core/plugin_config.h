#pragma once
// The kit configuration a plug-in hands to its base: the table of names, codes, counts and
// editor sizes the host wrappers publish. A plain record, fixed after construction.

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

enum class PluginType { kEffect, kInstrument, kMidiEffect };

// One supported channel configuration of the main buses ("1-2": one input, two outputs).
struct ChannelIOConfig {
  int inputs = 0;
  int outputs = 0;
};

// The four characters of a code with the first one in the most significant byte.
constexpr std::uint32_t FourCharCode(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

struct PluginConfig {
  int nParams = 0;
  int nPresets = 0;
  std::string channelIOStr;  // "1-2 1-1": blank-separated "inputs-outputs" pairs
  std::string pluginName;
  std::string productName;
  std::string mfrName;
  std::uint32_t vendorVersion = 0;  // major << 16 | minor << 8 | patch
  std::uint32_t uniqueID = 0;       // plug-in code
  std::uint32_t mfrID = 0;          // maker code
  int latency = 0;
  bool plugDoesMidiIn = false;
  bool plugDoesMidiOut = false;
  bool plugDoesMPE = false;
  bool plugDoesChunks = false;
  PluginType plugType = PluginType::kEffect;
  bool plugHasUI = false;
  int plugWidth = 0;
  int plugHeight = 0;
  bool plugHostResize = false;
  int plugMinWidth = 0;
  int plugMaxWidth = 0;
  int plugMinHeight = 0;
  int plugMaxHeight = 0;
  std::string bundleID;
  std::string appGroupID;
};

// The configurations of channelIOStr in their order; malformed pairs are skipped.
std::vector<ChannelIOConfig> ParseChannelIOConfigs(const std::string& channelIOStr);

// "major.minor.patch" of a vendor version.
std::string VersionString(std::uint32_t vendorVersion);

}  // namespace kit
