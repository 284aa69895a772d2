/*
 * Places and draws the input and output level meters and limits how often they repaint. ReadLevel
 * fetches a value without storing it; TakeLevel stores it and marks the control dirty if the
 * change is large enough. Draw then paints the stored level, so a reading that was not taken never
 * shows.
 */
#include "editor/level_meter_control.h"

#include <algorithm>
#include <cmath>

#include "ui/editor_geometry.h"
#include "ui/theme_palette.h"

namespace vorlex {

bool MeterLevelNeedsRedraw(float shownDb, float newDb) {
  // Crossing 0 dB forces a redraw however small the step, because the output meter changes colour
  // there. Otherwise the change is measured from the level shown, so slow drift adds up until it
  // reaches 0.35 dB.
  if ((shownDb >= 0.f) != (newDb >= 0.f)) return true;
  return std::fabs(newDb - shownDb) >= 0.35f;
}

kit::IRECT LevelMeterRect(const kit::IRECT& editorBounds, int kind) {
  const HeaderFrame h(editorBounds);
  const float u = h.height / 102.f;
  const float k = kind == kOutputMeter ? 44.f : 13.f;
  return kit::IRECT(editorBounds.L + 1743.f * h.sx, editorBounds.T + (k + 5.f) * u,
                    editorBounds.L + 1980.f * h.sx, editorBounds.T + (k + 28.f) * u);
}

void DrawLevelMeter(kit::IGraphics& g, const kit::IRECT& editorBounds, float levelDb, int kind) {
  const ThemePalette& palette = Palette();
  const HeaderFrame h(editorBounds);
  const float u = h.height / 102.f;
  const kit::IRECT m = LevelMeterRect(editorBounds, kind);
  g.FillRect(palette.meterBackground, m);
  g.DrawRect(palette.border, m, std::max(u, 0.6f));
  const float inset = std::max(h.sx, 1.f);
  // NaN is drawn as the floor. The scale is linear in dB: -30 gives f = 0.5, and -60 or less gives
  // no bar.
  const float level = std::isnan(levelDb) ? -60.f : std::clamp(levelDb, -60.f, 0.f);
  const float f = (level + 60.f) / 60.f;
  const float width = f * (m.W() - 2.f * inset);
  if (!(width > 0.f)) return;
  kit::IColor colour = palette.meterFill;
  if (kind == kOutputMeter) {
    // Uses the unclamped level; exactly -6 dB still has the normal colour.
    if (levelDb >= 0.f) {
      colour = MeterClipColour;
    } else if (levelDb > -6.f) {
      colour = MeterWarnColour;
    }
  }
  g.FillRect(colour, kit::IRECT(m.L + inset, m.T + inset, m.L + inset + width, m.B - inset));
}

VorlexLevelMeterControl::VorlexLevelMeterControl(const kit::IRECT& editorBounds,
                                                 LevelSource levelSource, int meterKind,
                                                 DrawOverride drawOverride)
    : kit::IControl(LevelMeterRect(editorBounds, meterKind)),
      meterEditorBounds(editorBounds),
      meterLevelSource(std::move(levelSource)),
      meterDrawOverride(std::move(drawOverride)),
      kind(meterKind) {
  SetIgnoreMouse(true);
}

VorlexLevelMeterControl::~VorlexLevelMeterControl() {
  // The override goes before the source.
  meterDrawOverride = nullptr;
  meterLevelSource = nullptr;
}

void VorlexLevelMeterControl::OnResize() {
  kit::IGraphics* g = GetUI();
  if (!g) return;
  // Kept because Draw derives its rectangle from these bounds as well.
  meterEditorBounds = g->GetBounds();
  SetTargetAndDrawRECTs(LevelMeterRect(meterEditorBounds, kind));
}

void VorlexLevelMeterControl::Draw(kit::IGraphics& g) {
  // An override that returns true replaces the built-in drawing.
  if (meterDrawOverride && meterDrawOverride()) return;
  DrawLevelMeter(g, meterEditorBounds, meterLevelDb, kind);
}

float VorlexLevelMeterControl::ReadLevel() const {
  // Lies below the -60 dB floor, so a meter without a source stays empty.
  if (!meterLevelSource) return -120.f;
  const auto levels = meterLevelSource();
  return kind == kOutputMeter ? levels.second : levels.first;
}

bool VorlexLevelMeterControl::TakeLevel(float newDb) {
  if (!MeterLevelNeedsRedraw(meterLevelDb, newDb)) return false;
  meterLevelDb = newDb;
  SetDirty();
  return true;
}

}  // namespace vorlex
