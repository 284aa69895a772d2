#pragma once

namespace vorlex {
// The two level values the editor's meters show: peak-hold in dB that falls by 30 dB per
// second and never below -120 dB. Written by the audio thread, read by the editor.

constexpr float kLevelMeterFloorDb = -120.0f;

// Audio thread. A sample rate of 0 or below counts as 48000.
void UpdateLevelMeter(float& meterDb, float peak, int nFrames, double sampleRate);

// The largest absolute value, in single precision, of the finite samples of the channels
// (0 when there are none). Null channels are skipped.
float FinitePeak(double* const* channels, int nChannels, int nFrames);

}  // namespace vorlex
