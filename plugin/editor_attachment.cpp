// The editor's attachment to the plug-in: making and laying out the graphics, the idle
// step with the meters' refresh, closing and following the host's window size.

#include "plugin/editor_attachment.h"

#include <algorithm>
#include <cmath>

#include "editor/level_meter_control.h"
#include "editor/vorlex_gui_control.h"
#include "plugin/product_settings.h"
#include "plugin/vorlex.h"
#include "ui/editor_geometry.h"
#include "ui/theme_palette.h"

namespace vorlex {

namespace {

struct FontFile {
  const char* name;
  const char* file;
};
constexpr FontFile kEditorFonts[] = {
    {"MonoFont_Large", "iosevka-latin-400-normal.ttf"},
    {"MonoFont_Bold", "iosevka-latin-700-normal.ttf"},
    {"Roboto-Regular", "iosevka-latin-400-normal.ttf"},
};

}  // namespace

std::unique_ptr<kit::IGraphics> MakeEditorGraphics(Vorlex& plugin, int width, int height) {
  if (width <= 0) width = kEditorDefaultWidth;
  if (height <= 0) height = kEditorDefaultHeight;
  auto graphics = std::make_unique<kit::IGraphics>(width, height, 1.f);
  graphics->SetResourcePath(plugin.editorResourceFolder);
  return graphics;
}

void EditorLayoutFunc(Vorlex& plugin, kit::IGraphics* graphics) {
  plugin.BuildEditorLayout(graphics);
}

void Vorlex::BuildEditorLayout(kit::IGraphics* graphics) {
  if (!graphics) return;
  graphics->AttachPanelBackground(Palette().background);
  for (const FontFile& font : kEditorFonts) graphics->LoadFont(font.name, font.file);

  // Copied under the lock, built after it: the control starts a thread and calls back.
  EditorInitialValues initial;
  AmpDesign design;
  bool cabSimView = false;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    design = state.design;
    cabSimView = state.workspace.cabSimView;
    initial.playerView = state.workspace.playerView;
    initial.playerControlValues = state.workspace.playerControlValues;
  }
  initial.name = design.name;
  initial.author = design.author;
  initial.description = design.description;
  initial.dna = design.dna;
  initial.knobs = design.knobs;
  initial.oversampling = design.oversampling;
  initial.inputGainDb = design.inputGainDb;
  initial.outputGainDb = design.outputGainDb;
  initial.script = design.script;
  initial.cabSimEnabled = design.cabSimEnabled;
  initial.cabSimPresent = design.hasCabSimIR;
  initial.cabSimVolume = design.cabSimVolume;

  const kit::IRECT bounds = graphics->GetBounds();
  auto control =
      std::make_unique<VorlexGUIControl>(bounds, MakeEditorCallbacks(*this), std::move(initial));
  VorlexGUIControl& e = *control;
  e.sections = e.effectiveSections = design.sections;
  e.toneStackPosition = std::clamp(design.toneStackPosition, 1, 4);
  e.amplifierEnabled = design.amplifierEnabled;
  e.productWebsiteURL = GetProductSettings().productWebsiteURL;  // the brand link opens it
  e.amplifierFade = design.amplifierEnabled ? 1.f : 0.f;
  e.SetViewModes(e.playerView, cabSimView, false, false);
  e.cabSimEnabled = design.cabSimEnabled;
  e.cabSimPresent = design.hasCabSimIR;
  e.cabSimVolume = std::isfinite(design.cabSimVolume)
                       ? std::clamp(design.cabSimVolume, kCabSimVolumeMin, kCabSimVolumeMax)
                       : 1.0;
  e.RequestIRAnalysis();
  e.bypassGainDb = design.bypassGainDb;
  e.RecomputeEffectiveValues();  // the sections written above take part too
  e.SetDirty();
  editor = control.get();
  SyncWorkspaceState();
  graphics->AttachControl(control.release());

  const LevelMeterHooks hooks = MakeLevelMeterHooks(*this);
  for (int kind : {kInputMeter, kOutputMeter}) {
    auto* meter =
        new VorlexLevelMeterControl(bounds, hooks.GetMeterLevels, kind, hooks.IsEditorDialogOpen);
    levelMeters[static_cast<std::size_t>(kind)] = meter;
    graphics->AttachControl(meter);
  }
}

void Vorlex::OnIdle() {
  ShowUpdateNoticeIfDue();
  if (editor) editor->OnEditorIdle();
  for (VorlexLevelMeterControl* meter : levelMeters) {
    if (!meter) continue;
    if (++meter->meterTickCount < 2) continue;
    meter->meterTickCount = 0;
    meter->TakeLevel(meter->ReadLevel());
  }
  // A replaced cabinet engine can hold tens of megabytes; give it back without waiting for
  // the next edit.
  core.FreeRetiredJobs();
}

void Vorlex::OnUIClose() {
  editor = nullptr;
  levelMeters = {};
}

void Vorlex::OnParentWindowResize(int width, int height) {
  kit::IGraphics* graphics = GetUI();
  // A host may report a collapsed or not yet laid-out window: nothing to follow then.
  if (!graphics || width <= 0 || height <= 0) return;
  width = std::clamp(width, kEditorMinWidth, kEditorMaxWidth);
  height = std::clamp(height, kEditorMinHeight, kEditorMaxHeight);
  SetEditorSize(width, height);
  if (graphics->Width() != width || graphics->Height() != height) {
    graphics->Resize(width, height, 1.f);
  }
}

}  // namespace vorlex
