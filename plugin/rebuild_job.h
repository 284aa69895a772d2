#pragma once
// One engine rebuild and the record of the IR an engine holds. Made on the editor's thread,
// prepared by the worker, installed by the audio thread and freed on the editor's thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "design/amp_design.h"
#include "design/controls_script.h"
#include "plugin/amp_engine_pair.h"
#include "plugin/param_block.h"

namespace vorlex {

class CabSimEngine;

// The IR prepared in one cabinet engine: its length and the rate it was prepared for.
// Immutable, and it outlives the engine. The samples themselves live only in the engine's
// convolver: nothing reads them (the composer's analysis, consolidation and export prepare
// the design's IR afresh), and a full-length copy per instance is what this record saves.
struct CabSimIRSnapshot {
  std::size_t sampleCount = 0;
  double sampleRate = 0.0;
  // Why the design's cabinet could not be prepared (the engine then plays without it);
  // empty when it was. Kept for the editor to show.
  std::string error;
};

// A snapshot of the engine's prepared IR right now, with the preparation's message.
std::shared_ptr<const CabSimIRSnapshot> MakeCabSimIRSnapshot(const CabSimEngine& engine,
                                                             std::string error = {});

struct RebuildJob {
  RebuildJob();
  ~RebuildJob();
  RebuildJob(const RebuildJob&) = delete;
  RebuildJob& operator=(const RebuildJob&) = delete;

  // The design as it stood when the rebuild was requested, and its effective form (the
  // script's results, the edited value kept). Neither holds the cabinet's samples: those
  // are in cabinetSource, shared by every job while the cabinet does not change.
  AmpDesign design;
  AmpDesign effectiveDesign;
  std::shared_ptr<const AmpDesign> cabinetSource;
  std::int32_t oversampling = 1;
  ControlsScript script;  // parsed, including its error
  std::vector<double> playerControlValues;
  // The new cabinet engine; null when the cabinet did not change and the installed one is
  // kept. Moved out at installation.
  CabSimEngine* cabSim = nullptr;
  // An engine the audio thread replaced while this job was the installed one: it is freed
  // with this job once it is retired.
  CabSimEngine* replacedCabSim = nullptr;
  std::shared_ptr<const CabSimIRSnapshot> snapshot;  // of cabSim; null with cabSim
  std::uint64_t snapshotKey = 0;                     // under which the core keeps `snapshot`
  // Settled amplifier engines made for this job (another oversampling factor, or the
  // start-up still running), with the settings and rate they were made at; empty when the
  // installed engines are kept. Swapped in at installation.
  AmpEnginePair ampEngines;
  ParamBlock engineSettings;
  double engineSampleRate = 0.0;
  // Engines the audio thread replaced while this job was the installed one.
  AmpEnginePair replacedAmpEngines;
  std::uint64_t sequence = 0;
  // True when the worker kept the installed cabinet instead of preparing a new one.
  bool reusesCabinet = false;
};

}  // namespace vorlex
