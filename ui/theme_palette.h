#pragma once
// The colour theme of every editor of the process: one flag (dark or light) and the palette
// of 30 roles it selects, shared by all instances. The palette itself never changes: the
// current one is one of two constant tables, chosen by an atomic, so reading it from any
// thread is race-free. A switch raises a generation count; every open editor compares it at
// its next idle tick and drop its cached layers (see VorlexGUIControl::OnEditorIdle).

#include <cstdint>

#include "kit/graphics/geometry.h"

namespace vorlex {

struct ThemePalette {
  kit::IColor background, headerFill, headerText, panelFill, insetFill, menuButtonFill,
      tabFillActive, tabFillInactive, trimFill, border, text, textDim, textOnHighlight, errorFill,
      valueBarFill, meterBackground, meterFill, plotGrid, plotCurve, plotCurveSecondary,
      stage1Colour, stage2Colour, stage3Colour, stage4Colour, stage1Accent, stage2Accent,
      stage3Accent, stage4Accent, toneStackColour, powerAmpColour;
};

// The two themes' tables.
const ThemePalette& LightThemePalette();
const ThemePalette& DarkThemePalette();

// The palette that matches the current theme flag. Any thread; the reference stays valid.
const ThemePalette& Palette();

// 1 dark, 0 light; dark until a setting or the user says otherwise. Any thread.
std::uint8_t ThemeFlag();
// Raised by every ApplyThemePalette call. Any thread.
std::uint64_t ThemeGeneration();

// themeFlag := flag (every non-zero flag means dark) and the palette follows. Called by the
// settings reader and the theme switch; the editors notice at their next idle tick.
void ApplyThemePalette(std::uint8_t flag);

// The kit colour of a role's RGB bytes, alpha 255.
constexpr kit::IColor ColourFromRGB(int r, int g, int b) {
  return kit::IColor(255, r, g, b);
}

// Colours that are the same in both themes.
inline constexpr kit::IColor MeterClipColour{255, 217, 62, 62};
inline constexpr kit::IColor MeterWarnColour{255, 226, 154, 55};
inline constexpr kit::IColor DialogDimColour{120, 96, 96, 96};
inline constexpr kit::IColor AccentGold{255, 213, 188, 112};
inline constexpr kit::IColor SwitchHighlightColour{255, 123, 140, 156};
inline constexpr kit::IColor ScriptDrivenColour{255, 20, 141, 141};
inline constexpr kit::IColor BrandTextColour{255, 232, 232, 232};

}  // namespace vorlex
