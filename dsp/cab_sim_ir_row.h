#pragma once
// One row of a design's IR pool: an IR node (a source impulse response with its own
// processing, optionally convolved with another row's output) or a MIX node (a crossfade
// of two rows' outputs). A plain value; a pool is a vector of rows and a row's index is its
// position in it. Input indexes of -1 mean "none" for an IR row and the unit impulse for a
// MIX row. Also the settings of a design's single IR, and what a cabinet engine tells of
// the IR it holds. Copies of a row share its samples (dsp/shared_samples.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/shared_samples.h"

namespace vorlex {

enum class CabSimNodeType : std::uint8_t {
  IR = 0,
  MIX = 1,
};

// The most rows a pool may hold.
constexpr std::size_t kMaxCabSimIRRows = 64;

// Everything of a row but its samples, compared as a whole: a comparison by sample counts
// (which an amplifier edit uses) still sees every other field, a new one included.
struct VorlexCabSimIRRowSettings {
  CabSimNodeType nodeType = CabSimNodeType::IR;
  std::string name;                   // UTF-8 label shown in the composer
  double sampleRate = 0.0;            // rate of samples (IR rows)
  std::int32_t bitDepth = 0;          // bit depth of the source file
  bool floatingPoint = false;         // the source file held float data
  std::int32_t originalChannels = 1;  // channels of the source file
  std::uint64_t originalFrames = 0;   // frames of the source file before the four-second cut
  bool wasTruncated = false;          // the source file was longer than four seconds
  bool usedLeftChannel = false;       // the source was stereo and its first channel was taken
  std::int32_t inputIndex = -1;       // IR rows: row convolved with this IR; -1 none
  std::int32_t mixInputA = -1;        // MIX rows: first input; -1 the unit impulse
  std::int32_t mixInputB = -1;        // MIX rows: second input; -1 the unit impulse
  double mixPosition = 0.5;           // MIX rows: 0 all A, 1 all B
  bool outEnabled = true;             // summed into the combined IR
  bool mptEnabled = false;            // minimum-phase transform
  bool skipNormalization = false;     // keep the source level instead of unit energy
  bool phaseInverted = false;         // negate the row's IR
  double blend = 1.0;                 // 0..1 mix of the IR with a unit impulse
  double gainDb = 0.0;                // output gain of an IR row, -24..+24 dB
  bool hpfEnabled = false;            // first-order high-pass
  bool lpfEnabled = false;            // first-order low-pass
  bool truncationEnabled = false;     // cut the IR to truncationSeconds
  bool truncationFadeOut = false;     // fade the cut IR out
  double hpfHz = 20.0;                // 10..10000 Hz
  double lpfHz = 10000.0;             // 100..18000 Hz
  double truncationSeconds = 4.0;     // 0.001..4 s

  // Doubles compare with ==, so a NaN setting differs even from itself.
  bool operator==(const VorlexCabSimIRRowSettings&) const = default;
};

struct VorlexCabSimIRRow : VorlexCabSimIRRowSettings {
  SharedSamples samples;  // the source IR (IR rows), shared by every copy of the row

  const VorlexCabSimIRRowSettings& Settings() const { return *this; }
  bool operator==(const VorlexCabSimIRRow&) const = default;
};

// The single IR of a design without pool rows, all but its samples: the cabinet's filters
// and truncation, the IR's rate and what its source file was.
struct SingleCabSimIRSettings {
  bool hpfEnabled = false;
  bool lpfEnabled = false;
  double hpfHz = 20.0;
  double lpfHz = 10000.0;
  std::string irName;
  double sampleRate = 0.0;
  std::uint32_t bitDepth = 0;
  bool floatingPoint = false;
  bool truncationEnabled = false;
  double truncationSeconds = 4.0;
  bool wasTruncated = false;
  bool usedLeftChannel = false;
  std::uint64_t originalFrames = 0;
  std::uint32_t originalChannels = 0;

  // Doubles compare with ==, so a NaN setting differs even from itself.
  bool operator==(const SingleCabSimIRSettings&) const = default;
};

// The description of the IR a cabinet engine holds; the IR import fills a new pool row
// from it.
struct CabSimIRInfo {
  std::string name;
  double sampleRate = 0.0;
  std::int32_t bitDepth = 0;
  bool floatingPoint = false;
  std::int32_t originalChannels = 0;
  std::uint64_t originalFrames = 0;
  bool wasTruncated = false;
  bool usedLeftChannel = false;
  double normalizationGain = 1.0;  // the unit-energy gain last applied to the single IR
};

}  // namespace vorlex
