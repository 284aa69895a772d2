#pragma once
// HeaderView: the header every view shares (logo, version and brand, the four switches, the
// cabinet toggle, the meter scale, the PLAY or EDIT block with the name and description
// fields, the strip with its trims and section toggles, and the preset bar). It owns the
// design's identity and switch mirrors, the fades, the preset bar's mirrors, every rectangle
// it draws, the name and description editors, the numeric entry of the trims and bypass
// gains, and the presets menu. The control routes presses on those rectangles to it.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "dsp/amp_dna.h"
#include "editor/editor_host.h"
#include "editor/editor_model.h"
#include "kit/graphics/graphics.h"
#include "kit/graphics/popup_menu.h"
#include "kit/graphics/text.h"
#include "ui/editor_geometry.h"

namespace vorlex {

class HeaderView {
 public:
  HeaderView(EditorHost& host, EditorModel& model) : model(model), host_(host) {}

  void DrawHeader(kit::IGraphics& g, const kit::IRECT& bounds, float headerHeight);
  void DrawHeaderButton(kit::IGraphics& g, const kit::IRECT& r, const char* label, bool enabled,
                        float sy, float lw);
  // A trim box (compact in the PLAY view, a strip item in the EDIT view); stores and returns
  // its value area.
  kit::IRECT DrawTrimBox(kit::IGraphics& g, const HeaderFrame& h, const kit::IRECT& box,
                         bool isInput, bool compact);
  void DrawStrip(kit::IGraphics& g, const HeaderFrame& h);
  void DrawPresetBar(kit::IGraphics& g, const HeaderFrame& h);
  // The name and description fields' contents in nameFieldRect / descriptionFieldRect.
  void DrawNameField(kit::IGraphics& g, const kit::IText& style, float inset);
  void DrawDescriptionField(kit::IGraphics& g, const kit::IText& style, float inset);
  void DrawPlayDescription(kit::IGraphics& g, const kit::IText& style, float inset);
  void DrawTextField(kit::IGraphics& g, const kit::IRECT& field, const std::string& text,
                     bool editing, std::size_t caret, const char* placeholder,
                     const kit::IText& style, float inset);

  // Keys of the name and description fields and of the numeric entry; true when used.
  bool NameFieldKey(const kit::IKeyPress& key, std::string& text, std::size_t& caret,
                    const std::function<void(const std::string&)>& changed);
  bool NumericEntryKey(const kit::IKeyPress& key);
  void CommitNumericEntry();
  void OpenPresetsMenu(float x, float y);

  // Design identity and switches (mirrors).
  std::string name, author, description;
  bool amplifierEnabled = true;
  bool cabSimEnabled = false, cabSimPresent = false;
  float themeFade = 1.f, viewFade = 1.f, amplifierFade = 1.f;

  // Preset browser mirrors.
  bool factoryCollection = true, activePresetFactory = false, presetModified = false,
       presetFolderExists = false;
  std::vector<std::string> presetNames;
  std::string presetDisplayName, designFileName;
  int presetPosition = 0, presetCount = 0;
  // Opened by the brand link; empty leaves the link without effect.
  std::string productWebsiteURL;

  // Hit rectangles of the last draw (all-zero = empty).
  kit::IRECT brandLinkRect, themeSwitchRect, onOffSwitchRect, oversamplingRect, playEditSwitchRect,
      cabSimToggleRect, inputTrimRect, outputTrimRect, nameFieldRect, descriptionFieldRect,
      openButtonRect, newButtonRect, saveButtonRect, saveAsButtonRect, presetNameRect,
      presetCounterRect, previousPresetRect, nextPresetRect, factoryButtonRect, userButtonRect,
      toneStackDownRect, toneStackUpRect;
  std::array<kit::IRECT, kAmpSectionCount> sectionToggleRects{}, bypassGainRects{};
  std::array<kit::IRECT, 4> stripStageRects{};

  // Text entry.
  bool nameEditing = false, descriptionEditing = false;
  std::size_t nameCaret = 0, descriptionCaret = 0;
  int numericEntryIndex = -1;  // 0 input trim, 1 output trim, 2..7 bypass gain of section - 2
  std::string numericEntryText;

  kit::IPopupMenu presetsMenu{"Presets"};
  bool presetsMenuOpen = false;

  EditorModel& model;

 private:
  EditorHost& host_;
};

}  // namespace vorlex
