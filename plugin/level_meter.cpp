/*
 * Scans a block's samples for their peak and merges a peak with the decayed previous reading into
 * a held dB value.
 */
#include "plugin/level_meter.h"

#include <algorithm>
#include <cmath>

namespace vorlex {

void UpdateLevelMeter(float& meterDb, float peak, int nFrames, double sampleRate) {
  const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
  // 480 frames at 48000 Hz lower the reading by 0.3 dB.
  const float fall = static_cast<float>(static_cast<float>(nFrames) * 30.0 / rate);
  const float decayed = meterDb - fall;
  // The threshold equals -120 dB, so smaller peaks take the floor and log10 never receives zero.
  const float peakDb = (std::isfinite(peak) && peak > 0.000001f)
                           ? static_cast<float>(20.0 * std::log10(static_cast<double>(peak)))
                           : kLevelMeterFloorDb;
  meterDb = std::max({kLevelMeterFloorDb, decayed, peakDb});
}

float FinitePeak(double* const* channels, int nChannels, int nFrames) {
  float peak = 0.0f;
  for (int c = 0; c < nChannels; ++c) {
    const double* x = channels[c];
    if (!x) continue;
    for (int i = 0; i < nFrames; ++i) {
      const float v = std::fabs(static_cast<float>(x[i]));
      if (std::isfinite(v)) peak = std::max(peak, v);
    }
  }
  return peak;
}

}  // namespace vorlex
