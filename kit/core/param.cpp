/*
 * Describes one parameter by a plain value, a range and an optional step, and converts it to and
 * from the 0 to 1 scale and text. The Init methods set the range and step before the default,
 * because Snap reads them; Set, FromNormalized and typed numbers go through Snap too. Only the
 * current value is stored atomically, so Init has to be finished before another thread uses the
 * parameter.
 */
#include "kit/core/param.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kit {

void IParam::InitEnum(std::string_view newName, int defaultIndex, int nEnums,
                      std::string_view newLabel, int newFlags, std::string_view newGroup,
                      std::vector<std::string> texts) {
  type = kTypeEnum;
  name = newName;
  label = newLabel;
  group = newGroup;
  flags = newFlags | kFlagStepped;
  minValue = 0.0;
  // The values are the indexes 0 to nEnums - 1; a count of zero or less leaves just 0.
  maxValue = std::max(0, nEnums - 1);
  step = 1.0;
  displayTexts = std::move(texts);
  defaultValue = Snap(defaultIndex);
  value.store(defaultValue);
}

void IParam::InitBool(std::string_view newName, bool defaultOn, std::string_view newLabel,
                      int newFlags, std::string_view newGroup, std::string_view offText,
                      std::string_view onText) {
  InitEnum(newName, defaultOn ? 1 : 0, 2, newLabel, newFlags, newGroup,
           {std::string(offText), std::string(onText)});
  // Has to follow InitEnum, which sets kTypeEnum.
  type = kTypeBool;
}

void IParam::InitDouble(std::string_view newName, double newDefault, double newMin, double newMax,
                        double newStep, std::string_view newLabel, int newFlags,
                        std::string_view newGroup) {
  type = kTypeDouble;
  name = newName;
  label = newLabel;
  group = newGroup;
  minValue = std::isfinite(newMin) ? newMin : 0.0;
  // std::clamp needs a maximum no lower than the minimum, so a reversed or non-finite one shrinks
  // the range to minValue.
  maxValue = std::isfinite(newMax) && newMax >= minValue ? newMax : minValue;
  step = std::isfinite(newStep) && newStep > 0.0 ? newStep : 0.0;
  flags = newFlags | (step > 0.0 ? kFlagStepped : 0);
  defaultValue = Snap(std::isfinite(newDefault) ? newDefault : minValue);
  value.store(defaultValue);
}

int IParam::GetNumSteps() const {
  if (!GetStepped() || step <= 0.0) return 0;
  // Counts the intervals, not the values: 0 to 1 by 0.25 gives 4.
  return static_cast<int>(std::lround((maxValue - minValue) / step));
}

double IParam::Snap(double plainValue) const {
  double v = std::clamp(plainValue, minValue, maxValue);
  // Steps are counted from minValue. For 0 to 10 by 4, 7 becomes 8, while 10 rounds up to 12 and
  // the second clamp brings it back to 10.
  if (step > 0.0)
    v = std::clamp(minValue + std::round((v - minValue) / step) * step, minValue, maxValue);
  return v;
}

void IParam::Set(double plainValue) {
  // std::clamp would let a NaN through, so the old value stays instead. Infinities end at the
  // nearer limit.
  if (std::isnan(plainValue)) return;
  value.store(Snap(plainValue), std::memory_order_relaxed);
}

double IParam::ToNormalized(double plainValue) const {
  // A range of one value has no width to divide by.
  if (maxValue <= minValue || std::isnan(plainValue)) return 0.0;
  return std::clamp((plainValue - minValue) / (maxValue - minValue), 0.0, 1.0);
}

double IParam::FromNormalized(double normalized) const {
  if (std::isnan(normalized)) normalized = 0.0;
  // With three enum entries, 0.3 becomes 0.6 and snaps to index 1.
  return Snap(minValue + std::clamp(normalized, 0.0, 1.0) * (maxValue - minValue));
}

std::string IParam::GetDisplayText(double plainValue) const {
  const double v = Snap(std::isnan(plainValue) ? defaultValue : plainValue);
  if (type == kTypeEnum || type == kTypeBool) {
    // An index that has no text falls through and is shown as a whole number.
    const auto index = static_cast<std::size_t>(std::lround(v));
    if (index < displayTexts.size()) return displayTexts[index];
  }
  char text[64];
  const auto result =
      (type == kTypeEnum || type == kTypeBool)
          ? std::to_chars(text, text + sizeof text, std::lround(v))
          : std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
  return std::string(text, result.ptr);
}

std::optional<double> IParam::ParseDisplayText(std::string_view text) const {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Texts go before numbers: if the entry at index 1 reads "4", typing 4 gives 1.
  for (std::size_t i = 0; i < displayTexts.size(); ++i) {
    if (displayTexts[i] == text) return static_cast<double>(i);
  }
  double parsed = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (text.empty() || result.ec != std::errc() || !std::isfinite(parsed)) return std::nullopt;
  std::string_view rest = text.substr(static_cast<std::size_t>(result.ptr - text.data()));
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // Only the exact label may follow the number: with the label "dB", "3 dB" is read as 3 and "3
  // Hz" is refused.
  if (!rest.empty() && rest != label) return std::nullopt;
  return Snap(parsed);
}

}  // namespace kit
