#pragma once
// The DNA clipboard text and the built-in DNA preset tables of the DNA panels' menus.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlex {

// A block's bytes as decimal numbers separated by single spaces, no line end.
std::string DNAClipboardText(const std::uint8_t* bytes, int count);
// Exactly `count` integers 0..255 separated by white space, with nothing but white space
// after them; anything else gives nothing.
std::optional<std::vector<std::uint8_t>> ParseDNAClipboardText(std::string_view text, int count);

// A table entry is a percentage; its byte is round(clamp(p, 0, 100) * 255 / 100).
std::uint8_t DNAPercentByte(double percent);

struct DNAPresetTable {
  const char* name;
  std::vector<double> percents;
};
// Per preamp stage (11 bytes), the tone stack (bytes 44..59), the power amp (bytes 60..72).
const std::array<DNAPresetTable, 2>& PreampStagePresets();
const DNAPresetTable& ToneStackPreset();
const std::array<DNAPresetTable, 2>& PowerAmpPresets();

}  // namespace vorlex
