/*
 * Records an engine's IR length and rate without keeping a pointer to it, and frees the cabinet
 * engines a job still holds.
 */
#include "plugin/rebuild_job.h"

#include <utility>

#include "dsp/cab_sim_engine.h"

namespace vorlex {

std::shared_ptr<const CabSimIRSnapshot> MakeCabSimIRSnapshot(const CabSimEngine& engine,
                                                             std::string error) {
  auto snapshot = std::make_shared<CabSimIRSnapshot>();
  snapshot->sampleCount = engine.convolver.IRLength();
  snapshot->sampleRate = engine.hostSampleRate;
  snapshot->error = std::move(error);
  return snapshot;
}

RebuildJob::RebuildJob() = default;

// Deleting needs the complete CabSimEngine type, which the header only forward-declares.
RebuildJob::~RebuildJob() {
  delete cabSim;
  delete replacedCabSim;
}

}  // namespace vorlex
