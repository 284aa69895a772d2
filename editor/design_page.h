#pragma once
// DesignPage: the design (EDIT) page, the DNA panels and amp knobs on the left, the script
// editor and the controls preview in the middle, the plot tabs and plot cells on the right.
// It owns the rows', tabs' and menu buttons' rectangles, the row drags, the DNA menus with
// their clipboard and preset actions, and the script editor; the preview is the editor's
// user-control list and the plots are the design plots view.

#include <cstdint>
#include <vector>

#include "composer/plot_views.h"
#include "editor/editor_host.h"
#include "editor/editor_model.h"
#include "editor/script_editor.h"
#include "editor/user_control_list.h"
#include "kit/graphics/graphics.h"
#include "kit/graphics/popup_menu.h"
#include "kit/graphics/text.h"

namespace vorlex {

struct DesignPageLayout;

class DesignPage {
 public:
  DesignPage(EditorHost& host, EditorModel& model, UserControlList& userControls,
             DesignPlotsView& designPlots)
      : scriptEditor(host, model),
        model(model),
        userControls(userControls),
        designPlots(designPlots),
        host_(host) {}

  void DrawDesignPage(kit::IGraphics& g, const kit::IRECT& page, float scale);
  void DrawDNAPanel(kit::IGraphics& g, const kit::IRECT& r, const char* title, float k);
  void DrawTitledPanel(kit::IGraphics& g, const kit::IRECT& r, const char* title,
                       const kit::IText& style, float k);
  void DrawDNARow(kit::IGraphics& g, const kit::IRECT& row, int index, const kit::IText& style);
  void DrawKnobRow(kit::IGraphics& g, const kit::IRECT& row, const char* knobName, int knob,
                   const kit::IText& style);
  void DrawScriptPanel(kit::IGraphics& g, const DesignPageLayout& layout, const kit::IText& bodyA,
                       const kit::IText& bodyB, const kit::IText& small);

  // The DNA menus (dna_menus.cpp).
  void OpenPreampDNAMenu(float x, float y);
  void OpenToneStackDNAMenu(float x, float y);
  void OpenPowerAmpDNAMenu(float x, float y);
  void CopyDNAToClipboard(int first, int count);
  enum DNABlock { kPreampBlock, kToneStackBlock, kPowerAmpBlock };
  void PasteDNAFromClipboard(int first, int count, int block);
  void ClonePreampStage(int toStage, int fromStage);
  // Writes `bytes` over dna[first..]; sends the block's callback when a byte changed.
  bool ApplyDNABlock(int first, const std::uint8_t* bytes, int count, int block, int stage);

  kit::IRECT preampMenuButtonRect, toneStackMenuButtonRect, powerAmpMenuButtonRect;
  std::array<kit::IRECT, 4> stageTabRects{};
  std::array<kit::IRECT, kPlotCount> plotTabRects{};
  std::vector<kit::IRECT> dnaRowRects;
  std::vector<int> dnaRowIndexes;
  std::vector<kit::IRECT> knobRowRects;
  int dnaDragRow = -1, knobDragRow = -1;

  kit::IPopupMenu preampDNAMenu{"Preamp DNA"}, toneStackDNAMenu{"Tone Stack DNA"},
      powerAmpDNAMenu{"Power Amp DNA"};
  // Submenus, owned by their parent menu and recreated whenever it is filled.
  kit::IPopupMenu* preampStagePresetMenu = nullptr;
  kit::IPopupMenu* toneStackPresetMenu = nullptr;
  kit::IPopupMenu* powerAmpPresetMenu = nullptr;
  bool preampDNAMenuOpen = false, toneStackDNAMenuOpen = false, powerAmpDNAMenuOpen = false;
  int preampMenuStage = 0;

  ScriptEditor scriptEditor;

  EditorModel& model;
  UserControlList& userControls;
  DesignPlotsView& designPlots;

 private:
  EditorHost& host_;
};

}  // namespace vorlex
