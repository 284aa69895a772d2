#pragma once
// The design record: one amplifier design with its identity, DNA, knobs, sections, trims,
// user-controls script and cabinet, plus the workspace state the plug-in keeps beside it.
// Plain values; nothing here touches a thread or a lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dsp/amp_dna.h"
#include "dsp/amp_settings.h"
#include "dsp/cab_sim_ir_row.h"

namespace vorlex {

// Bounds of the design's values. The reader's bounds and the editor's clamps must be the
// very same doubles, so they are defined once here. The volume bounds are exactly the
// doubles std::pow(10.0, -24.0 / 20.0) and std::pow(10.0, 24.0 / 20.0) give.
constexpr double kInputGainDbMin = -24.0;
constexpr double kInputGainDbMax = 24.0;
constexpr double kOutputGainDbMin = -120.0;
constexpr double kOutputGainDbMax = 24.0;
constexpr double kCabSimVolumeMin = 0.06309573444801933;  // -24 dB
constexpr double kCabSimVolumeMax = 15.848931924611133;   // +24 dB
constexpr double kCabSimHpfHzMin = 10.0;
constexpr double kCabSimHpfHzMax = 10000.0;
constexpr double kCabSimLpfHzMin = 100.0;
constexpr double kCabSimLpfHzMax = 18000.0;
constexpr double kCabSimTruncationSecondsMin = 0.001;
constexpr double kCabSimTruncationSecondsMax = 4.0;
constexpr double kCabSimIRSampleRateMin = 1000.0;
constexpr double kCabSimIRSampleRateMax = 768000.0;

// The current system time in whole seconds as "YYYY-MM-DDTHH:MM:SSZ" (UTC);
// "1970-01-01T00:00:00Z" when the time cannot be broken down.
std::string CurrentUtcTimestamp();

// True when `text` has exactly the form "YYYY-MM-DDTHH:MM:SSZ" with month 1-12, day 1-31,
// hour 0-23, minute and second 0-59 (the day is not compared with the month's length).
bool IsUtcTimestamp(const std::string& text);

// The record's fields: the amplifier settings (AmpSettings: dna, knobs, sections,
// bypassGainDb, toneStackPosition, oversampling, inputGainDb, outputGainDb; all 0 DNA, so
// only MakeDefaultAmpDesign gives a playable one) and what the design adds to them.
// AmpDesign adds only an assignment that survives self-move.
struct AmpDesignFields : AmpSettings, SingleCabSimIRSettings {
  std::string name = "Untitled";  // UTF-8; also the preset's display name
  std::string author;
  std::string createdAt = CurrentUtcTimestamp();
  std::string description;
  bool amplifierEnabled = true;
  std::string script;  // user-controls script text
  std::vector<double> playerControlValues;

  // Cabinet. The flat fields (SingleCabSimIRSettings and irSamples) hold the single IR, or
  // a copy of the first IR row of the pool whose samples share that row's buffer. Copies
  // of a design share every sample buffer (dsp/shared_samples.h).
  bool hasCabSimIR = false;
  bool cabSimEnabled = false;
  double cabSimVolume = 1.0;  // linear, kCabSimVolumeMin to kCabSimVolumeMax
  SharedSamples irSamples;
  std::vector<VorlexCabSimIRRow> cabSimPool;  // at most kMaxCabSimIRRows

  // Designs are compared as documents (SameDesignDocument); this keeps `==` from quietly
  // comparing only the amplifier settings.
  bool operator==(const AmpDesignFields&) const = delete;
};

// Invariant kept by everything that changes the cabinet data: when cabSimPool is empty and
// irSamples is not, hasCabSimIR is true.
struct AmpDesign : AmpDesignFields {
  // The amplifier settings part of the design.
  const AmpSettings& Amp() const { return *this; }
  AmpSettings& Amp() { return *this; }
  // The single IR's settings part.
  const SingleCabSimIRSettings& SingleIR() const { return *this; }
  SingleCabSimIRSettings& SingleIR() { return *this; }

  AmpDesign() = default;
  AmpDesign(const AmpDesign&) = default;
  AmpDesign(AmpDesign&&) noexcept = default;
  AmpDesign& operator=(const AmpDesign&) = default;
  AmpDesign& operator=(AmpDesign&& other) noexcept {
    if (this != &other) AmpDesignFields::operator=(std::move(other));
    return *this;
  }

  // Checks the time stamp, tone-stack position, trims, knobs and bypass gains, in this
  // order; the first failure sets `error` and gives false. Empties `error` on success.
  bool Validate(std::string& error) const;
};

// The design the plug-in starts with and a new design takes: DefaultAmpDNA with the
// preamp stages' cut-off sharpness 0 and saturation sharpness 191, named "Untitled".
void MakeDefaultAmpDesign(AmpDesign& out);

struct WorkspaceStateFields {
  std::vector<double> playerControlValues;  // values the plug-in currently plays
  bool playerView = false;
  bool cabSimView = false;
  bool factoryCollection = true;  // false: the user collection
  bool activePresetFactory = false;
  bool presetModified = false;
  std::string activePresetFilename;  // last path component, UTF-8; empty for none
  std::string currentDesignPath;     // UTF-8; empty for none
  bool hasPresetBaseline = false;
  AmpDesign presetBaseline;  // the design as last loaded or saved
};

struct WorkspaceState : WorkspaceStateFields {
  WorkspaceState() = default;
  WorkspaceState(const WorkspaceState&) = default;
  WorkspaceState(WorkspaceState&&) noexcept = default;
  WorkspaceState& operator=(const WorkspaceState&) = default;
  WorkspaceState& operator=(WorkspaceState&& other) noexcept {
    if (this != &other) WorkspaceStateFields::operator=(std::move(other));
    return *this;
  }
};

struct PluginState {
  AmpDesign design;
  WorkspaceState workspace;
};

// JSON names of the knobs ("gain" ... "presence") and sections ("preamp1" ... "powerAmp");
// the empty text outside the index range.
const char* AmpKnobName(int index);
const char* AmpSectionName(int index);

constexpr std::size_t kDNAValueTextSize = 32;

// Writes the display text of DNA byte `value` at `index` ("2.50 kHz", "+6.00 dB",
// "600.0 V", "50.2") into `buffer` (kDNAValueTextSize characters), always with "." as the
// decimal point. False with the empty text for an index outside 0..72; false without
// writing for a null buffer.
bool FormatDNAValue(int index, std::uint8_t value, char* buffer);

}  // namespace vorlex
