// Fuzzes the IR pool evaluation on small decoded pools: the bytes choose up to eight rows
// (their kind, inputs, switches, settings, rate and up to 48 samples each, with extreme
// and non-finite values among them) and the target rate. The evaluation must return; on
// success the combined IR is finite, not empty and within the sample limit, on failure
// it is empty and there is a message.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "dsp/ir_pool.h"

namespace vorlex {

namespace {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Next() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool Flag() { return (Next() & 1) != 0; }
  // Mostly a value inside [low, high], sometimes one at or past its ends or not a number.
  double Setting(double low, double high) {
    const std::uint8_t b = Next();
    switch (b) {
      case 250:
        return std::numeric_limits<double>::quiet_NaN();
      case 251:
        return std::numeric_limits<double>::infinity();
      case 252:
        return -1e300;
      case 253:
        return low;
      case 254:
        return high;
      default:
        return low + (high - low) * b / 249.0;
    }
  }
  double Sample() {
    const std::uint8_t b = Next();
    switch (b) {
      case 0:
        return 8.6e-322;
      case 1:
        return 1.7e308;
      case 2:
        return -1.7e308;
      case 3:
        return 1e-300;
      default:
        return (static_cast<int>(b) - 128) / 128.0;
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

constexpr double kRates[] = {1000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 768000.0, 999.0};

}  // namespace

}  // namespace vorlex

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlex;
  Bytes in(data, size);
  const std::size_t count = 1 + in.Next() % 8;
  const double target = kRates[in.Next() % 8];
  std::vector<VorlexCabSimIRRow> rows(count);
  for (VorlexCabSimIRRow& row : rows) {
    const auto index = [&] { return static_cast<std::int32_t>(in.Next() % (count + 2)) - 1; };
    row.nodeType = in.Flag() ? CabSimNodeType::MIX : CabSimNodeType::IR;
    row.inputIndex = index();
    row.mixInputA = index();
    row.mixInputB = index();
    const std::uint8_t switches = in.Next();
    row.outEnabled = switches & 1;
    row.mptEnabled = switches & 2;
    row.skipNormalization = switches & 4;
    row.phaseInverted = switches & 8;
    row.hpfEnabled = switches & 16;
    row.lpfEnabled = switches & 32;
    row.truncationEnabled = switches & 64;
    row.truncationFadeOut = switches & 128;
    row.mixPosition = in.Setting(0.0, 1.0);
    row.blend = in.Setting(0.0, 1.0);
    row.gainDb = in.Setting(-24.0, 24.0);
    row.hpfHz = in.Setting(10.0, 10000.0);
    row.lpfHz = in.Setting(100.0, 18000.0);
    row.truncationSeconds = in.Setting(0.001, 4.0);
    row.sampleRate = kRates[in.Next() % 8];
    if (row.nodeType == CabSimNodeType::IR) {
      std::vector<double> samples(in.Next() % 49);
      for (double& v : samples) v = in.Sample();
      row.samples = std::move(samples);
    }
  }
  std::vector<double> combined{1.0};
  std::string error;
  if (EvaluateIRPool(rows, target, combined, error)) {
    if (!error.empty() || combined.empty() || combined.size() > kMaxCombinedIRSamples) std::abort();
    for (double v : combined)
      if (!std::isfinite(v)) std::abort();
  } else if (error.empty() || !combined.empty()) {
    std::abort();
  }
  return 0;
}
