#pragma once
// VorlexLevelMeterControl: one horizontal input or output level bar in the header, from
// -60 to 0 dB, drawn over the editor control and transparent to the mouse. The plug-in's
// idle step feeds it (plugin/editor_attachment.cpp): every second tick it hands the new
// level to TakeLevel, which redraws only on a visible change.

#include <functional>
#include <utility>

#include "kit/graphics/control.h"
#include "kit/graphics/graphics.h"

namespace vorlex {

enum LevelMeterKind : int { kInputMeter = 0, kOutputMeter = 1 };

// Redraw when the new level lies on the other side of 0 dB than the shown one (one at 0 dB
// or above, the other below), or differs from it by 0.35 dB or more.
bool MeterLevelNeedsRedraw(float shownDb, float newDb);

// The meter's rectangle for editor bounds (header rows 18..41 and 49..72, x 1743..1980).
kit::IRECT LevelMeterRect(const kit::IRECT& editorBounds, int kind);

// Background, outline and bar of one meter.
void DrawLevelMeter(kit::IGraphics& g, const kit::IRECT& editorBounds, float levelDb, int kind);

class VorlexLevelMeterControl : public kit::IControl {
 public:
  using LevelSource = std::function<std::pair<float, float>()>;
  using DrawOverride = std::function<bool()>;

  VorlexLevelMeterControl(const kit::IRECT& editorBounds, LevelSource levelSource, int kind,
                          DrawOverride drawOverride);
  ~VorlexLevelMeterControl() override;

  void OnResize() override;
  void Draw(kit::IGraphics& g) override;
  // Its fill covers it, unless the override (an open dialog) leaves it to the editor below.
  bool IsOpaque() const override { return !(meterDrawOverride && meterDrawOverride()); }

  // The level of this meter's kind from the source (-120 dB without one).
  float ReadLevel() const;
  // Stores the level and asks for a redraw only when MeterLevelNeedsRedraw; true then.
  bool TakeLevel(float newDb);

  int Kind() const { return kind; }
  float LevelDb() const { return meterLevelDb; }

  kit::IRECT meterEditorBounds;
  LevelSource meterLevelSource;
  DrawOverride meterDrawOverride;
  int kind = kInputMeter;
  float meterLevelDb = -120.f;
  int meterTickCount = 0;  // idle ticks since the last refresh, counted by the plug-in
};

}  // namespace vorlex
