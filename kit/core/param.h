#pragma once
// IParam: one host parameter. The value is kept in plain units (an enumeration's index,
// a number in its range) and converted to and from the host's normalised 0..1 form here.
// Init* run on the constructing thread before the host sees the parameter; Value, Set,
// GetNormalized and SetNormalized may be called from any thread (the value is atomic).

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

class IParam {
 public:
  enum Type { kTypeNone, kTypeBool, kTypeEnum, kTypeDouble };
  enum Flags : int {
    kFlagsNone = 0,
    kFlagCannotAutomate = 1 << 0,
    kFlagStepped = 1 << 1,
    kFlagReadOnly = 1 << 2,
    kFlagHidden = 1 << 3,
  };

  IParam() = default;
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  // An enumeration of nEnums values 0..nEnums-1 with one display text each (missing texts
  // display as the index). Always stepped.
  void InitEnum(std::string_view name, int defaultValue, int nEnums, std::string_view label = "",
                int flags = kFlagsNone, std::string_view group = "",
                std::vector<std::string> displayTexts = {});
  void InitBool(std::string_view name, bool defaultValue, std::string_view label = "",
                int flags = kFlagsNone, std::string_view group = "",
                std::string_view offText = "off", std::string_view onText = "on");
  // step 0 means continuous; a positive step makes the parameter stepped in that unit.
  void InitDouble(std::string_view name, double defaultValue, double minValue, double maxValue,
                  double step = 0.0, std::string_view label = "", int flags = kFlagsNone,
                  std::string_view group = "");

  Type GetType() const { return type; }
  const std::string& GetName() const { return name; }
  const std::string& GetLabel() const { return label; }
  const std::string& GetGroup() const { return group; }
  int GetFlags() const { return flags; }
  bool GetStepped() const { return (flags & kFlagStepped) != 0; }
  bool GetCanAutomate() const { return (flags & kFlagCannotAutomate) == 0; }
  double GetMin() const { return minValue; }
  double GetMax() const { return maxValue; }
  double GetDefault() const { return defaultValue; }
  double GetDefaultNormalized() const { return ToNormalized(defaultValue); }
  // Number of steps between min and max for a stepped parameter, 0 for a continuous one.
  int GetNumSteps() const;

  double Value() const { return value.load(std::memory_order_relaxed); }
  // Clamps into the range and snaps a stepped value; a NaN is ignored.
  void Set(double plainValue);
  void SetToDefault() { Set(defaultValue); }
  double GetNormalized() const { return ToNormalized(Value()); }
  void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }

  double ToNormalized(double plainValue) const;
  double FromNormalized(double normalized) const;

  // Display text of a plain value ("off"/"on" for a two-value enumeration, say); numbers
  // are written in the "C" locale.
  std::string GetDisplayText(double plainValue) const;
  // The plain value a display text stands for, or nothing when it names none.
  std::optional<double> ParseDisplayText(std::string_view text) const;

 private:
  double Snap(double plainValue) const;

  Type type = kTypeNone;
  std::string name;
  std::string label;
  std::string group;
  int flags = kFlagsNone;
  double minValue = 0.0;
  double maxValue = 1.0;
  double step = 0.0;
  double defaultValue = 0.0;
  std::vector<std::string> displayTexts;
  std::atomic<double> value{0.0};
};

}  // namespace kit
