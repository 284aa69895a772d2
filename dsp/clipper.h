#pragma once
// The amplifier's limiters. SoftClipper shapes one side of a signal with a polynomial knee;
// AsymmetricClipper limits between an upper and a lower level with a hardness per side and,
// when its settings change while audio runs, crossfades from the old curve to the new one
// through a frozen 4097-point table so that an edit never switches the curve in one sample.
// Single-threaded: settings change on the thread that processes. Nothing here allocates
// after construction.

#include <array>
#include <memory>

namespace vorlex {

class SoftClipper {
 public:
  // hardness 0..100 picks the exponent 2..10; the sign of signedLevel picks the shaped side
  // (negative: x < 0), its magnitude the ceiling. A level of 0 bypasses and keeps the rest.
  void Set(double hardness, double signedLevel);

  // The magnitude the shaped side gives an input of magnitude v >= 0.
  double Shape(double v) const {
    if (v >= knee) return ceiling;
    const double u = v * inverseScale;
    return scale * (u - Power(u, exponent));
  }

  double Process(double x) const {
    if (bypass || x != x) return x;  // NaN passes unchanged
    const bool shaped = negativeSide ? x < 0.0 : x >= 0.0;
    if (!shaped) return x;
    const double magnitude = Shape(x < 0.0 ? -x : x);
    return x < 0.0 ? -magnitude : magnitude;
  }

  // u^n for n = 2..10 by multiplication, in as few dependent steps as possible: this runs
  // on the critical path of every stage.
  static double Power(double u, int n) {
    const double u2 = u * u;
    switch (n) {
      case 2:
        return u2;
      case 3:
        return u2 * u;
      case 4:
        return u2 * u2;
      case 5:
        return (u2 * u2) * u;
      case 6:
        return (u2 * u2) * u2;
      case 7:
        return (u2 * u2) * (u2 * u);
      case 8: {
        const double u4 = u2 * u2;
        return u4 * u4;
      }
      case 9: {
        const double u4 = u2 * u2;
        return (u4 * u4) * u;
      }
      case 10: {
        const double u4 = u2 * u2;
        return (u4 * u4) * u2;
      }
      default: {
        double power = u;
        for (int i = 1; i < n; ++i) power *= u;
        return power;
      }
    }
  }

  bool bypass = true;
  bool negativeSide = false;
  int exponent = 2;
  double ceiling = 0.0;
  double knee = 0.0;          // input at which the output reaches the ceiling
  double scale = 1.0;         // g
  double inverseScale = 1.0;  // 1/g
};

class AsymmetricClipper {
 public:
  static constexpr int kTableSize = 4097;
  static constexpr int kDefaultRampLength = 240;
  using Table = std::array<double, kTableSize>;

  AsymmetricClipper(double hardnessUpper, double upperLevel, double hardnessLower,
                    double lowerLevel);

  // Hardness 0..100, levels -10000..+10000 (clamped). A change on an initialised clipper
  // with a ramp crossfades over rampLength + 1 samples; a change during a crossfade starts
  // from the mix then in effect.
  void SetParams(double hardnessUpper, double upperLevel, double hardnessLower, double lowerLevel);

  [[gnu::always_inline]] double Process(double x) {
    const double yNew = Curve(x);
    if (remaining < 1) return yNew;
    return Crossfade(x, yNew);
  }

  // The steady curve of the current settings, without any crossfade.
  double Curve(double x) const {
    const double c = upperLevel + centreOffset;
    if (bothShapeBelow) {
      // The usual case, upper level above lower: the upper clipper shapes what lies above
      // the midpoint, the lower one what lies below, each seeing its input's distance from
      // it. The same arithmetic as the general form, without its passes through the
      // unshaped side.
      if (x >= c) return c + upperClipper.Shape(x - c);
      if (x < c) return c - lowerClipper.Shape(c - x);
      return x;  // NaN
    }
    const double a = lowerClipper.Process(x - c);
    const double b = upperClipper.Process(-a);
    return c - b;
  }

  // Length of later crossfades in samples (max(length, 0)); 0 also ends a running one.
  void SetRampLength(int length);
  // Ends a running crossfade: the current curve applies from the next sample.
  void EndCrossfade();

  int RampLength() const { return rampLength; }
  int Remaining() const { return remaining; }
  double CrossfadeWeight() const { return crossfadeWeight; }
  double HardnessUpper() const { return hardnessUpper; }
  double HardnessLower() const { return hardnessLower; }
  double UpperLevel() const { return upperLevel; }
  double LowerLevel() const { return lowerLevel; }
  const SoftClipper& UpperSoftClipper() const { return upperClipper; }
  const SoftClipper& LowerSoftClipper() const { return lowerClipper; }
  double TableMin() const { return tableMin; }
  double TableMax() const { return tableMax; }
  bool TableValid() const { return tableValid; }

  bool crossfadeEnabled = true;

 private:
  // Linear interpolation in a table over [minX, maxX]; inputs at or outside the ends, and
  // NaN, read the end entries, so no input can index outside the table.
  static double TableValue(const Table& t, double minX, double maxX, double x) {
    if (!(x > minX)) return t[0];
    if (x >= maxX) return t[kTableSize - 1];
    const double p = (x - minX) / (maxX - minX) * (kTableSize - 1);
    int i = static_cast<int>(p);
    // Just below maxX the position can round up to the last entry.
    if (i > kTableSize - 2) i = kTableSize - 2;
    return t[i] + (t[i + 1] - t[i]) * (p - i);
  }

  void RebuildTable(double newUpper, double newLower);
  // One crossfade step: the frozen old curve at x mixed towards yNew.
  double Crossfade(double x, double yNew);

  double hardnessUpper = 0.0, hardnessLower = 0.0;
  double lowerLevel = 0.0, upperLevel = 0.0;
  double centreOffset = 0.0;
  SoftClipper upperClipper, lowerClipper;
  double crossfadeWeight = 1.0;
  double tableMin = 0.0, tableMax = 0.0;
  std::unique_ptr<Table> table;    // the curve being faded out
  std::unique_ptr<Table> scratch;  // where RebuildTable builds the next one
  int rampLength = kDefaultRampLength;
  int remaining = 0;
  bool initialised = false;
  bool tableValid = false;
  bool bothShapeBelow = false;  // both soft clippers shape negative inputs, neither bypasses
};

}  // namespace vorlex
