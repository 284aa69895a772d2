/*
 * Builds both colour tables at compile time and keeps the process-wide choice between them in two
 * atomics. ApplyThemePalette stores the flag and then raises the generation; readers pick a table
 * by the flag and learn from the generation that it was set again. No lock is needed, because the
 * tables are constant and only the flag and the count change.
 */
#include "ui/theme_palette.h"

#include <atomic>

namespace vorlex {

namespace {

// 0x282b2e becomes red 40, green 43, blue 46.
constexpr kit::IColor Hex(std::uint32_t rgb) {
  return ColourFromRGB(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                       static_cast<int>(rgb & 0xFF));
}

// Role by role: light, dark. The accents are the stage colours in both themes.
constexpr ThemePalette MakePalette(bool dark) {
  const auto pick = [dark](std::uint32_t light, std::uint32_t darkValue) {
    return Hex(dark ? darkValue : light);
  };
  // A role not assigned below would keep its default colour in both themes.
  ThemePalette p{};
  p.background = pick(0xc9c9c9, 0x282b2e);
  p.headerFill = pick(0xadadad, 0x35393d);
  p.headerText = pick(0xffffff, 0xf0f0ec);
  p.panelFill = pick(0xdfdcd5, 0x42464a);
  p.insetFill = pick(0xece9e2, 0x303438);
  p.menuButtonFill = pick(0xceccc5, 0x484c50);
  p.tabFillActive = pick(0xf7f6ef, 0x585d61);
  p.tabFillInactive = pick(0xc9c9c9, 0x282b2e);
  p.trimFill = pick(0xf0e8d2, 0x6a6350);
  p.border = pick(0x2d2d2d, 0x141618);
  p.text = pick(0x000000, 0xe7e5de);
  p.textDim = pick(0x4d4d4d, 0xb4b5b2);
  p.textOnHighlight = pick(0x000000, 0x000000);
  p.errorFill = pick(0xffb7b7, 0x5d3d42);
  p.valueBarFill = pick(0x8d8d8d, 0x72777b);
  p.meterBackground = pick(0x9a9a9a, 0x383c40);
  p.meterFill = pick(0xe6e6e6, 0xd8dadc);
  p.plotGrid = pick(0xbdbdbd, 0x595e62);
  p.plotCurve = pick(0x626262, 0xb3b3b3);
  p.plotCurveSecondary = pick(0xadadad, 0x707579);
  p.stage1Colour = pick(0x68829d, 0x8daccc);
  p.stage2Colour = pick(0x9d6868, 0xd09191);
  p.stage3Colour = pick(0x688365, 0x96b291);
  p.stage4Colour = pick(0x89688a, 0xb994bc);
  p.stage1Accent = p.stage1Colour;
  p.stage2Accent = p.stage2Colour;
  p.stage3Accent = p.stage3Colour;
  p.stage4Accent = p.stage4Colour;
  p.toneStackColour = pick(0xa48950, 0xc1a467);
  p.powerAmpColour = pick(0x6c6356, 0xb0a592);
  return p;
}

constexpr ThemePalette kLight = MakePalette(false);
constexpr ThemePalette kDark = MakePalette(true);

std::atomic<std::uint8_t> themeFlag{1};
std::atomic<std::uint64_t> themeGeneration{0};

}  // namespace

const ThemePalette& LightThemePalette() {
  return kLight;
}

const ThemePalette& DarkThemePalette() {
  return kDark;
}

const ThemePalette& Palette() {
  return themeFlag.load(std::memory_order_acquire) ? kDark : kLight;
}

std::uint8_t ThemeFlag() {
  return themeFlag.load(std::memory_order_acquire);
}

std::uint64_t ThemeGeneration() {
  return themeGeneration.load(std::memory_order_acquire);
}

void ApplyThemePalette(std::uint8_t flag) {
  themeFlag.store(flag ? 1 : 0, std::memory_order_release);
  // Raised after the flag is stored, so a thread that loads the new count and then the flag gets
  // this theme or a later one. In the other order it could note the new count, still read the old
  // colours and miss the switch. The count rises even when the flag keeps its value.
  themeGeneration.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace vorlex
