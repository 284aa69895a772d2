// The DNA panels' menus: cloning a preamp stage, the preset tables, and the DNA clipboard.

#include <algorithm>
#include <memory>
#include <string>

#include "editor/design_page.h"
#include "editor/dna_clipboard.h"

namespace vorlex {

// Fills and opens the three DNA menus and carries out the edits on DNA blocks. Each opener
// rebuilds its menu, keeps a plain pointer to the new preset submenu and raises its open flag.
// Edits write model.dna, then have the host recompute the effective values and compare them with a
// snapshot to mark plots, and finally notify through a callback. Copying reads the effective
// values, while pasting goes through ApplyDNABlock into model.dna.
void DesignPage::OpenPreampDNAMenu(float x, float y) {
  if (!host_.Control().GetUI()) return;
  // The stage is remembered on opening; a later paste reports this one, not whichever tab is
  // selected by then.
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
  // The pointer is taken before the move, which leaves sub empty. The next Clear and refill
  // replaces the submenu, so the pointer is good only until then.
  preampStagePresetMenu = sub.get();
  preampDNAMenu.AddSubmenu("Set preamp stage to", std::move(sub));
  preampDNAMenu.AddSeparator();
  preampDNAMenu.AddItem("Copy DNA");
  preampDNAMenu.AddItem("Paste DNA");
  preampDNAMenuOpen = true;
  OpenMenuAt(host_.Control(), preampDNAMenu, x, y);
}

void DesignPage::OpenToneStackDNAMenu(float x, float y) {
  if (!host_.Control().GetUI()) return;
  toneStackDNAMenu.Clear();
  auto sub = std::make_unique<kit::IPopupMenu>("Set Tone Stack to");
  sub->AddItem(ToneStackPreset().name);
  toneStackPresetMenu = sub.get();
  toneStackDNAMenu.AddSubmenu("Set Tone Stack to", std::move(sub));
  toneStackDNAMenu.AddSeparator();
  toneStackDNAMenu.AddItem("Copy DNA");
  toneStackDNAMenu.AddItem("Paste DNA");
  toneStackDNAMenuOpen = true;
  OpenMenuAt(host_.Control(), toneStackDNAMenu, x, y);
}

void DesignPage::OpenPowerAmpDNAMenu(float x, float y) {
  if (!host_.Control().GetUI()) return;
  powerAmpDNAMenu.Clear();
  auto sub = std::make_unique<kit::IPopupMenu>("Set Power Amp to");
  for (const DNAPresetTable& t : PowerAmpPresets()) sub->AddItem(t.name);
  powerAmpPresetMenu = sub.get();
  powerAmpDNAMenu.AddSubmenu("Set Power Amp to", std::move(sub));
  powerAmpDNAMenu.AddSeparator();
  powerAmpDNAMenu.AddItem("Copy DNA");
  powerAmpDNAMenu.AddItem("Paste DNA");
  powerAmpDNAMenuOpen = true;
  OpenMenuAt(host_.Control(), powerAmpDNAMenu, x, y);
}

// ---- DNA blocks ----------------------------------------------------------------------------

bool DesignPage::ApplyDNABlock(int first, const std::uint8_t* bytes, int count, int block,
                               int stage) {
  if (first < 0 || count <= 0 || first + count > kAmpDNASize) return false;
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    std::uint8_t& b = model.dna[static_cast<std::size_t>(first + i)];
    changed = changed || b != bytes[i];
    b = bytes[i];
  }
  if (!changed) return false;
  // The writes above touched only model.dna, so the effective values are still the old ones here.
  // Taken after the recompute, the snapshot would show no difference.
  const AmpDNA previous = model.effectiveDNA;
  const auto previousKnobs = model.effectiveKnobs;
  host_.RecomputeEffectiveValues();
  host_.MarkPlotsForChangedValues(previous, previousKnobs);
  // The callbacks take arrays of fixed size, so the count must match the block: 11, 16 or 13. With
  // another count the bytes are still written, but no callback is sent.
  if (block == kPreampBlock && count == 11) {
    std::array<std::uint8_t, 11> a{};
    std::copy(bytes, bytes + 11, a.begin());
    if (host_.Callbacks().OnPreampStageDNASet) host_.Callbacks().OnPreampStageDNASet(stage, a);
  } else if (block == kToneStackBlock && count == 16) {
    std::array<std::uint8_t, 16> a{};
    std::copy(bytes, bytes + 16, a.begin());
    if (host_.Callbacks().OnToneStackDNASet) host_.Callbacks().OnToneStackDNASet(a);
  } else if (block == kPowerAmpBlock && count == 13) {
    std::array<std::uint8_t, 13> a{};
    std::copy(bytes, bytes + 13, a.begin());
    if (host_.Callbacks().OnPowerAmpDNASet) host_.Callbacks().OnPowerAmpDNASet(a);
  }
  return true;
}

void DesignPage::ClonePreampStage(int toStage, int fromStage) {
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
  host_.RecomputeEffectiveValues();
  host_.MarkPlotsForChangedValues(previous, previousKnobs);
  if (host_.Callbacks().OnPreampStageCopied)
    host_.Callbacks().OnPreampStageCopied(toStage, fromStage);
  host_.Control().SetDirty();
}

// Takes effectiveDNA, so values driven by the script are copied as shown in the rows.
void DesignPage::CopyDNAToClipboard(int first, int count) {
  kit::IGraphics* g = host_.Control().GetUI();
  if (!g || first < 0 || count <= 0 || first + count > kAmpDNASize) return;
  g->SetTextInClipboard(
      DNAClipboardText(model.effectiveDNA.data() + static_cast<std::size_t>(first), count).c_str());
}

void DesignPage::PasteDNAFromClipboard(int first, int count, int block) {
  kit::IGraphics* g = host_.Control().GetUI();
  if (!g || first < 0 || count <= 0 || first + count > kAmpDNASize) return;
  std::string text;
  if (!g->GetTextFromClipboard(text)) return;
  // The text must hold exactly count values; otherwise the DNA stays untouched, with no partial
  // paste.
  const auto bytes = ParseDNAClipboardText(text, count);
  if (!bytes) return;
  if (ApplyDNABlock(first, bytes->data(), count, block, std::clamp(preampMenuStage, 0, 3))) {
    host_.Control().SetDirty();
  }
}

}  // namespace vorlex
