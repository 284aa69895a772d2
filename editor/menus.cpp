// The editor's popup menus (presets, script, the three DNA panels, the plots), how their
// choices are told apart, the DNA clipboard and the DNA preset tables.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "editor/dna_clipboard.h"
#include "editor/vorlex_gui_control.h"

namespace vorlex {

// ---- clipboard text and tables -------------------------------------------------------------

std::string DNAClipboardText(const std::uint8_t* bytes, int count) {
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
  return static_cast<std::uint8_t>(std::round(std::clamp(percent, 0.0, 100.0) * 255.0 / 100.0));
}

const std::array<DNAPresetTable, 2>& PreampStagePresets() {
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

// ---- openers -------------------------------------------------------------------------------

namespace {

void OpenAt(VorlexGUIControl& control, kit::IPopupMenu& menu, float x, float y) {
  if (kit::IGraphics* g = control.GetUI())
    g->CreatePopupMenu(control, menu, kit::IRECT(x, y, x, y));
}

}  // namespace

void VorlexGUIControl::OpenScriptMenu(float x, float y) {
  if (!GetUI()) return;
  scriptMenu.Clear();
  scriptMenu.AddItem("New blank script");
  scriptMenu.AddItem("Copy all");
  scriptMenu.AddItem("Paste");
  scriptMenuOpen = true;
  OpenAt(*this, scriptMenu, x, y);
}

void VorlexGUIControl::OpenPreampDNAMenu(float x, float y) {
  if (!GetUI()) return;
  preampMenuStage = std::clamp(model.selectedPreampStage, 0, 3);
  preampDNAMenu.Clear();
  const std::string title = "PREAMP STAGE " + std::to_string(preampMenuStage + 1);
  preampDNAMenu.AddItem(title.c_str(), true);
  preampDNAMenu.AddSeparator();
  for (int s = 1; s <= 4; ++s) {
    preampDNAMenu.AddItem(("Clone from Stage " + std::to_string(s)).c_str());
  }
  preampDNAMenu.AddSeparator();
  auto sub = std::make_unique<kit::IPopupMenu>("Set preamp stage to");
  for (const DNAPresetTable& t : PreampStagePresets()) sub->AddItem(t.name);
  preampStagePresetMenu = sub.get();
  preampDNAMenu.AddSubmenu("Set preamp stage to", std::move(sub));
  preampDNAMenu.AddSeparator();
  preampDNAMenu.AddItem("Copy DNA");
  preampDNAMenu.AddItem("Paste DNA");
  preampDNAMenuOpen = true;
  OpenAt(*this, preampDNAMenu, x, y);
}

void VorlexGUIControl::OpenToneStackDNAMenu(float x, float y) {
  if (!GetUI()) return;
  toneStackDNAMenu.Clear();
  auto sub = std::make_unique<kit::IPopupMenu>("Set Tone Stack to");
  sub->AddItem(ToneStackPreset().name);
  toneStackPresetMenu = sub.get();
  toneStackDNAMenu.AddSubmenu("Set Tone Stack to", std::move(sub));
  toneStackDNAMenu.AddSeparator();
  toneStackDNAMenu.AddItem("Copy DNA");
  toneStackDNAMenu.AddItem("Paste DNA");
  toneStackDNAMenuOpen = true;
  OpenAt(*this, toneStackDNAMenu, x, y);
}

void VorlexGUIControl::OpenPowerAmpDNAMenu(float x, float y) {
  if (!GetUI()) return;
  powerAmpDNAMenu.Clear();
  auto sub = std::make_unique<kit::IPopupMenu>("Set Power Amp to");
  for (const DNAPresetTable& t : PowerAmpPresets()) sub->AddItem(t.name);
  powerAmpPresetMenu = sub.get();
  powerAmpDNAMenu.AddSubmenu("Set Power Amp to", std::move(sub));
  powerAmpDNAMenu.AddSeparator();
  powerAmpDNAMenu.AddItem("Copy DNA");
  powerAmpDNAMenu.AddItem("Paste DNA");
  powerAmpDNAMenuOpen = true;
  OpenAt(*this, powerAmpDNAMenu, x, y);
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
  if (menu == &scriptMenu && scriptMenuOpen) {
    scriptMenuOpen = false;
    kit::IGraphics* g = GetUI();
    if (index == 0) {
      model.script.clear();
      scriptCaret = 0;
      scriptFocused = true;
      scriptSelectAll = false;
      scriptFirstLine = 0;
      if (callbacks.OnScriptChanged) callbacks.OnScriptChanged(model.script);
      WrapScriptLines();
      ScrollScriptToCaret();
      SetDirty();
    } else if (index == 1) {
      if (g) g->SetTextInClipboard(model.script.c_str());
    } else if (index == 2) {
      std::string clip;
      if (g && g->GetTextFromClipboard(clip)) InsertScriptText(clip.c_str());
    }
    return;
  }
  const int stage = std::clamp(preampMenuStage, 0, 3);
  if (menu == &preampDNAMenu && preampDNAMenuOpen) {
    preampDNAMenuOpen = false;
    if (index >= 2 && index <= 5) {
      ClonePreampStage(stage, index - 2);
    } else if (index == 9) {
      CopyDNAToClipboard(11 * stage, 11);
    } else if (index == 10) {
      PasteDNAFromClipboard(11 * stage, 11, kPreampBlock);
    }
    return;
  }
  const auto applyTable = [&](const DNAPresetTable& t, int first, int block) {
    std::vector<std::uint8_t> bytes;
    for (double p : t.percents) bytes.push_back(DNAPercentByte(p));
    if (ApplyDNABlock(first, bytes.data(), static_cast<int>(bytes.size()), block, stage)) {
      SetDirty();
    }
  };
  if (menu == preampStagePresetMenu && menu && preampDNAMenuOpen) {
    preampDNAMenuOpen = false;
    if (index < 2)
      applyTable(PreampStagePresets()[static_cast<std::size_t>(index)], 11 * stage, kPreampBlock);
    return;
  }
  if (menu == toneStackPresetMenu && menu && toneStackDNAMenuOpen) {
    toneStackDNAMenuOpen = false;
    if (index == 0) applyTable(ToneStackPreset(), 44, kToneStackBlock);
    return;
  }
  if (menu == &toneStackDNAMenu && toneStackDNAMenuOpen) {
    toneStackDNAMenuOpen = false;
    if (index == 2) CopyDNAToClipboard(44, 16);
    if (index == 3) PasteDNAFromClipboard(44, 16, kToneStackBlock);
    return;
  }
  if (menu == &powerAmpDNAMenu && powerAmpDNAMenuOpen) {
    powerAmpDNAMenuOpen = false;
    if (index == 2) CopyDNAToClipboard(60, 13);
    if (index == 3) PasteDNAFromClipboard(60, 13, kPowerAmpBlock);
    return;
  }
  if (menu == powerAmpPresetMenu && menu && powerAmpDNAMenuOpen) {
    powerAmpDNAMenuOpen = false;
    if (index < 2)
      applyTable(PowerAmpPresets()[static_cast<std::size_t>(index)], 60, kPowerAmpBlock);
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

// ---- DNA blocks ----------------------------------------------------------------------------

bool VorlexGUIControl::ApplyDNABlock(int first, const std::uint8_t* bytes, int count, int block,
                                     int stage) {
  if (first < 0 || count <= 0 || first + count > kAmpDNASize) return false;
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    std::uint8_t& b = model.dna[static_cast<std::size_t>(first + i)];
    changed = changed || b != bytes[i];
    b = bytes[i];
  }
  if (!changed) return false;
  const AmpDNA previous = model.effectiveDNA;
  const auto previousKnobs = model.effectiveKnobs;
  RecomputeEffectiveValues();
  MarkPlotsForChangedValues(previous, previousKnobs);
  if (block == kPreampBlock && count == 11) {
    std::array<std::uint8_t, 11> a{};
    std::copy(bytes, bytes + 11, a.begin());
    if (callbacks.OnPreampStageDNASet) callbacks.OnPreampStageDNASet(stage, a);
  } else if (block == kToneStackBlock && count == 16) {
    std::array<std::uint8_t, 16> a{};
    std::copy(bytes, bytes + 16, a.begin());
    if (callbacks.OnToneStackDNASet) callbacks.OnToneStackDNASet(a);
  } else if (block == kPowerAmpBlock && count == 13) {
    std::array<std::uint8_t, 13> a{};
    std::copy(bytes, bytes + 13, a.begin());
    if (callbacks.OnPowerAmpDNASet) callbacks.OnPowerAmpDNASet(a);
  }
  return true;
}

void VorlexGUIControl::ClonePreampStage(int toStage, int fromStage) {
  if (toStage < 0 || toStage > 3 || fromStage < 0 || fromStage > 3 || toStage == fromStage) return;
  bool changed = false;
  for (int i = 0; i < 11; ++i) {
    const std::uint8_t v = model.dna[static_cast<std::size_t>(11 * fromStage + i)];
    std::uint8_t& b = model.dna[static_cast<std::size_t>(11 * toStage + i)];
    changed = changed || b != v;
    b = v;
  }
  if (!changed) return;
  const AmpDNA previous = model.effectiveDNA;
  const auto previousKnobs = model.effectiveKnobs;
  RecomputeEffectiveValues();
  MarkPlotsForChangedValues(previous, previousKnobs);
  if (callbacks.OnPreampStageCopied) callbacks.OnPreampStageCopied(toStage, fromStage);
  SetDirty();
}

void VorlexGUIControl::CopyDNAToClipboard(int first, int count) {
  kit::IGraphics* g = GetUI();
  if (!g || first < 0 || count <= 0 || first + count > kAmpDNASize) return;
  g->SetTextInClipboard(
      DNAClipboardText(model.effectiveDNA.data() + static_cast<std::size_t>(first), count).c_str());
}

void VorlexGUIControl::PasteDNAFromClipboard(int first, int count, int block) {
  kit::IGraphics* g = GetUI();
  if (!g || first < 0 || count <= 0 || first + count > kAmpDNASize) return;
  std::string text;
  if (!g->GetTextFromClipboard(text)) return;
  const auto bytes = ParseDNAClipboardText(text, count);
  if (!bytes) return;
  if (ApplyDNABlock(first, bytes->data(), count, block, std::clamp(preampMenuStage, 0, 3))) {
    SetDirty();
  }
}

}  // namespace vorlex
