// The editor's attachment to the plug-in: making and laying out the graphics, the idle
// step with the meters' refresh, closing and following the host's window size.

#include "plugin/editor_attachment.h"

#include <algorithm>
#include <cmath>

#include "editor/level_meter_control.h"
#include "editor/vorlex_gui_control.h"
#include "plugin/editor_pushes.h"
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
  EditorInitialValues values;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    values = MakeEditorValues(state.design, state.workspace);
  }

  const kit::IRECT bounds = graphics->GetBounds();
  auto control = std::make_unique<VorlexGUIControl>(bounds, MakeEditorCallbacks(*this), values);
  control->TakeLayoutValues(values, GetProductSettings().productWebsiteURL);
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
