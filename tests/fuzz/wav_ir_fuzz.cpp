// Fuzzes the WAV reader and the cabinet's IR load: any bytes. A file the reader accepts
// holds finite samples at a rate the cabinet takes, at most four seconds of them, so
// LoadIR must accept it too and prepare a finite IR, unless the samples are too small to
// normalise; a refusal always has a message.
// Writing the IR out and reading it again keeps its rate and length.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dsp/cab_sim_engine.h"
#include "dsp/wav_ir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlex;
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::vector<double> samples;
  double rate = 0.0;
  int bits = 0;
  unsigned channels = 0;
  std::uint64_t frames = 0;
  bool truncated = false, isFloat = false;
  std::string error;
  if (!ParseWavIR(bytes, samples, rate, bits, channels, frames, truncated, isFloat, error)) {
    if (error.empty() || !samples.empty()) std::abort();
    return 0;
  }
  if (!error.empty() || samples.empty() || channels < 1 || channels > 2) std::abort();
  if (!(rate >= kMinWavSampleRate && rate <= kMaxWavSampleRate)) std::abort();
  if (samples.size() > std::floor(4.0 * rate) || samples.size() > frames) std::abort();
  if (truncated != (samples.size() < frames)) std::abort();
  for (double v : samples)
    if (!std::isfinite(v)) std::abort();

  // Samples too small to normalise (subnormal floats) are the one refusal left to LoadIR.
  CabSimEngine engine;
  if (!engine.LoadIR(samples, rate, bits, "fuzz.wav", error, isFloat)) {
    if (error != "IR level is too low to normalize safely" || !engine.sourceIR.empty())
      std::abort();
    return 0;
  }
  if (!engine.preparedIR || engine.preparedIR->empty()) std::abort();
  for (double v : *engine.preparedIR)
    if (!std::isfinite(v)) std::abort();

  std::vector<std::uint8_t> written;
  if (!EncodeWavIR(engine.processedIR, rate, bits, isFloat, written, error)) std::abort();
  std::vector<double> again;
  double rateAgain = 0.0;
  if (!ParseWavIR(written, again, rateAgain, bits, channels, frames, truncated, isFloat, error))
    std::abort();
  if (rateAgain != rate || again.size() != engine.processedIR.size() || channels != 1) std::abort();
  return 0;
}
