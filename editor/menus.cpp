// How the choice of each popup menu reaches the view that opened it (the menus are filled by
// their views: presets by the header, script by the script editor, DNA by the design page,
// plots by the design plots, "IR Input" by the composer), the DNA clipboard text and the DNA
// preset tables.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "editor/dna_clipboard.h"
#include "editor/vorlex_gui_control.h"

namespace vorlex {

// ---- clipboard text and tables -------------------------------------------------------------

std::string DNAClipboardText(const std::uint8_t* bytes, int count) {
  // Decimal numbers with one space between them and none at the ends: the bytes 1, 20 and 255
  // become "1 20 255", which ParseDNAClipboardText reads back.
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += std::to_string(static_cast<unsigned>(bytes[i]));
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> ParseDNAClipboardText(std::string_view text, int count) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  for (int n = 0; n < count; ++n) {
    while (i < text.size() && space(text[i])) ++i;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    // A formatted read takes one plus sign; from_chars takes a minus sign itself, so after a
    // plus another sign would be a second one ("+-0" is not a number).
    if (first < last && *first == '+') {
      ++first;
      if (first < last && (*first == '-' || *first == '+')) return std::nullopt;
    }
    long value = 0;
    const auto r = std::from_chars(first, last, value);
    if (r.ec != std::errc() || value < 0 || value > 255) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(value));
    i = static_cast<std::size_t>(r.ptr - text.data());
    if (n + 1 < count && i < text.size() && !space(text[i])) return std::nullopt;
  }
  while (i < text.size() && space(text[i])) ++i;
  if (i != text.size()) return std::nullopt;
  return bytes;
}

std::uint8_t DNAPercentByte(double percent) {
  // Clamped before scaling so the result fits a byte. Halves round up: 50 percent is 127.5 and
  // becomes 128, while 20 percent gives exactly 51.
  return static_cast<std::uint8_t>(std::round(std::clamp(percent, 0.0, 100.0) * 255.0 / 100.0));
}

const std::array<DNAPresetTable, 2>& PreampStagePresets() {
  // Percentages in the order of a stage's bytes. The number of entries becomes the block's length,
  // and ApplyDNABlock reports a preamp block only if it has 11; the tone stack likewise needs 16
  // and the power amp 13.
  static const std::array<DNAPresetTable, 2> tables{{
      {"Standard amplifier", {20, 50, 60, 58, 69, 15, 55, 0, 55, 82, 0}},
      {"Cold Cathode", {35, 50, 50, 58, 45, 15, 20, 40, 25, 80, 0}},
  }};
  return tables;
}

const DNAPresetTable& ToneStackPreset() {
  static const DNAPresetTable table{
      "Default", {38, 25, 38, 48, 56, 56, 31, 44, 33, 25, 44, 38, 38, 49, 38, 53}};
  return table;
}

const std::array<DNAPresetTable, 2>& PowerAmpPresets() {
  static const std::array<DNAPresetTable, 2> tables{{
      {"Default", {48, 90, 87, 80, 70, 0, 0, 21, 85, 53, 42, 60, 42}},
      {"Transparent without gain", {0, 100, 100, 100, 100, 0, 0, 40, 100, 53, 60, 60, 60}},
  }};
  return tables;
}

// ---- choices -------------------------------------------------------------------------------

void VorlexGUIControl::OnPopupMenuSelection(kit::IPopupMenu* menu, int index) {
  if (!menu) {
    if (composer.irInputMenuOpen) {
      composer.irInputMenuOpen = false;
      SetDirty();
    }
    return;
  }
  if (index < 0) index = menu->ChosenItemIndex();
  if (index < 0) return;

  // The composer's "IR Input" choice (it checks the row it was opened for is still there).
  if (composer.ComposerPopupMenuSelection(menu, index)) return;
  if (menu == &header.presetsMenu && header.presetsMenuOpen) {
    header.presetsMenuOpen = false;
    if (index >= 1 && static_cast<std::size_t>(index - 1) < header.presetNames.size() &&
        callbacks.OnPresetSelected) {
      callbacks.OnPresetSelected(index - 1);
    }
    return;
  }
  if (menu == &designPage.scriptEditor.scriptMenu && designPage.scriptEditor.scriptMenuOpen) {
    designPage.scriptEditor.scriptMenuOpen = false;
    kit::IGraphics* g = GetUI();
    if (index == 0) {
      model.script.clear();
      designPage.scriptEditor.scriptCaret = 0;
      designPage.scriptEditor.scriptFocused = true;
      designPage.scriptEditor.scriptSelectAll = false;
      designPage.scriptEditor.scriptFirstLine = 0;
      if (callbacks.OnScriptChanged) callbacks.OnScriptChanged(model.script);
      designPage.scriptEditor.WrapScriptLines();
      designPage.scriptEditor.ScrollScriptToCaret();
      SetDirty();
    } else if (index == 1) {
      if (g) g->SetTextInClipboard(model.script.c_str());
    } else if (index == 2) {
      std::string clip;
      if (g && g->GetTextFromClipboard(clip))
        designPage.scriptEditor.InsertScriptText(clip.c_str());
    }
    return;
  }
  const int stage = std::clamp(designPage.preampMenuStage, 0, 3);
  if (menu == &designPage.preampDNAMenu && designPage.preampDNAMenuOpen) {
    designPage.preampDNAMenuOpen = false;
    if (index >= 2 && index <= 5) {
      designPage.ClonePreampStage(stage, index - 2);
    } else if (index == 9) {
      designPage.CopyDNAToClipboard(11 * stage, 11);
    } else if (index == 10) {
      designPage.PasteDNAFromClipboard(11 * stage, 11, designPage.kPreampBlock);
    }
    return;
  }
  const auto applyTable = [&](const DNAPresetTable& t, int first, int block) {
    std::vector<std::uint8_t> bytes;
    for (double p : t.percents) bytes.push_back(DNAPercentByte(p));
    if (designPage.ApplyDNABlock(first, bytes.data(), static_cast<int>(bytes.size()), block,
                                 stage)) {
      SetDirty();
    }
  };
  if (menu == designPage.preampStagePresetMenu && menu && designPage.preampDNAMenuOpen) {
    designPage.preampDNAMenuOpen = false;
    if (index < 2)
      applyTable(PreampStagePresets()[static_cast<std::size_t>(index)], 11 * stage,
                 designPage.kPreampBlock);
    return;
  }
  if (menu == designPage.toneStackPresetMenu && menu && designPage.toneStackDNAMenuOpen) {
    designPage.toneStackDNAMenuOpen = false;
    if (index == 0) applyTable(ToneStackPreset(), 44, designPage.kToneStackBlock);
    return;
  }
  if (menu == &designPage.toneStackDNAMenu && designPage.toneStackDNAMenuOpen) {
    designPage.toneStackDNAMenuOpen = false;
    if (index == 2) designPage.CopyDNAToClipboard(44, 16);
    if (index == 3) designPage.PasteDNAFromClipboard(44, 16, designPage.kToneStackBlock);
    return;
  }
  if (menu == &designPage.powerAmpDNAMenu && designPage.powerAmpDNAMenuOpen) {
    designPage.powerAmpDNAMenuOpen = false;
    if (index == 2) designPage.CopyDNAToClipboard(60, 13);
    if (index == 3) designPage.PasteDNAFromClipboard(60, 13, designPage.kPowerAmpBlock);
    return;
  }
  if (menu == designPage.powerAmpPresetMenu && menu && designPage.powerAmpDNAMenuOpen) {
    designPage.powerAmpDNAMenuOpen = false;
    if (index < 2)
      applyTable(PowerAmpPresets()[static_cast<std::size_t>(index)], 60, designPage.kPowerAmpBlock);
    return;
  }
  // Only a report from the plot menu itself: a stale or retired menu must never reach the
  // plot actions (item 3 removes the reference dataset).
  if (menu == &designPlots.plotMenu && designPlots.plotMenuKind >= 0 &&
      designPlots.plotMenuKind < kPlotCount) {
    designPlots.OnPlotMenuChoice(index);
  }
}

// The plot menu's actions and export are in composer/plot_menu.cpp.

}  // namespace vorlex
