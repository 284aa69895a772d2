/*
 * Turns hardness and level settings into polynomial limiting curves and fades from an old curve to
 * a new one. A parameter change samples the outgoing curve into a table, then overwrites the
 * settings that the live curve reads; processing blends the two until the countdown in remaining
 * runs out. The order matters, because the table can be filled only while the old settings are in
 * place.
 */
#include "dsp/clipper.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorlex {

void SoftClipper::Set(double hardness, double signedLevel) {
  if (signedLevel == 0.0) {
    bypass = true;
    return;
  }
  ceiling = std::fabs(signedLevel);
  negativeSide = signedLevel < 0.0;
  const double h = std::clamp(hardness, 0.0, 100.0) / 100.0;
  const int n = static_cast<int>(8.0 * h * h + 2.0);
  exponent = n;
  // f is where u - u^n peaks; the curve reaches the ceiling there with slope 0.
  const double f = std::pow(1.0 / n, 1.0 / (n - 1));
  const double peak = f - std::pow(f, n);
  if (peak == 0.0) {
    bypass = true;
    return;
  }
  bypass = false;
  // Scaling input and output by the same factor gives slope 1 at zero, so quiet signals pass
  // almost unchanged. Hardness 0 and level 1 give n = 2, f = 0.5, peak = 0.25, scale = 4 and knee
  // = 2; an input of 1 becomes 4 * (0.25 - 0.0625) = 0.75.
  scale = ceiling / peak;
  inverseScale = 1.0 / scale;
  knee = scale * f;
}

AsymmetricClipper::AsymmetricClipper(double hU, double up, double hL, double low)
    : table(std::make_unique<Table>()), scratch(std::make_unique<Table>()) {
  table->fill(0.0);
  scratch->fill(0.0);
  rampLength = kDefaultRampLength;
  crossfadeEnabled = true;
  SetParams(hU, up, hL, low);
}

void AsymmetricClipper::SetParams(double hU, double up, double hL, double low) {
  hU = std::clamp(hU, 0.0, 100.0);
  hL = std::clamp(hL, 0.0, 100.0);
  up = std::clamp(up, -10000.0, 10000.0);
  low = std::clamp(low, -10000.0, 10000.0);
  // Setting the same values again must not restart a running fade.
  if (initialised && hU == hardnessUpper && up == upperLevel && hL == hardnessLower &&
      low == lowerLevel) {
    return;
  }
  if (initialised && crossfadeEnabled && rampLength > 0) {
    if (remaining <= 0) {
      const double m = std::max(
          {1.0, std::fabs(upperLevel), std::fabs(lowerLevel), std::fabs(up), std::fabs(low)});
      tableMin = -2.0 * m;
      tableMax = 2.0 * m;
      Table& t = *table;
      for (int i = 0; i < kTableSize; ++i) {
        const double x = tableMin + (tableMax - tableMin) * i / (kTableSize - 1);
        t[i] = Curve(x);
      }
      tableValid = true;
    } else {
      RebuildTable(up, low);
    }
    // The extra step lets the weight reach both ends: with a ramp of 240 the first sample gets t =
    // 0 and the 241st t = 1.
    remaining = rampLength + 1;
    crossfadeWeight = 0.0;
  } else {
    remaining = 0;
    crossfadeWeight = 1.0;
  }
  hardnessUpper = hU;
  upperLevel = up;
  hardnessLower = hL;
  lowerLevel = low;
  // The midpoint is up + centreOffset: levels 1 and -3 give an offset of -2, a midpoint of -1 and
  // a ceiling of 2 on both sides.
  centreOffset = (low - up) / 2.0;
  upperClipper.Set(hU, centreOffset);
  lowerClipper.Set(hL, centreOffset);
  bothShapeBelow = !upperClipper.bypass && !lowerClipper.bypass && upperClipper.negativeSide &&
                   lowerClipper.negativeSide;
  initialised = true;
}

void AsymmetricClipper::RebuildTable(double newUpper, double newLower) {
  const double oldMin = tableMin, oldMax = tableMax;
  double f = std::max({1.0, std::fabs(upperLevel), std::fabs(lowerLevel), std::fabs(newUpper),
                       std::fabs(newLower)});
  // Keeps the range at least as wide as the old table's, so no part of the frozen curve is cut
  // off.
  if (tableValid) f = std::max(f, 0.5 * std::max(std::fabs(oldMin), std::fabs(oldMax)));
  const double newMin = -2.0 * f, newMax = 2.0 * f;
  const Table& old = *table;
  Table& next = *scratch;
  for (int i = 0; i < kTableSize; ++i) {
    const double x = newMin + (newMax - newMin) * i / (kTableSize - 1);
    const double o = tableValid ? TableValue(old, oldMin, oldMax, x) : x;
    next[i] = o + crossfadeWeight * (Curve(x) - o);
  }
  std::swap(table, scratch);
  tableMin = newMin;
  tableMax = newMax;
  tableValid = true;
}

double AsymmetricClipper::Crossfade(double x, double yNew) {
  const double yOld = TableValue(*table, tableMin, tableMax, x);
  // The ramp length may shrink while a crossfade runs (a drop in the processing rate),
  // which would put t below 0; the weight must stay within 0..1.
  double t = rampLength > 0 ? static_cast<double>(rampLength - remaining + 1) / rampLength : 1.0;
  // With the ramp cut from 240 to 100 and 200 samples left, t is -0.99; the old curve holds until
  // 101 remain.
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  remaining -= 1;
  const double w = (3.0 - 2.0 * t) * t * t;
  crossfadeWeight = w;
  return yOld + w * (yNew - yOld);
}

void AsymmetricClipper::SetRampLength(int length) {
  rampLength = std::max(length, 0);
  if (rampLength == 0) EndCrossfade();
}

void AsymmetricClipper::EndCrossfade() {
  remaining = 0;
  crossfadeWeight = 1.0;
  tableValid = false;
}

}  // namespace vorlex
