#include "plugin/rebuild_job.h"

#include "dsp/cab_sim_engine.h"

namespace vorlex {

std::shared_ptr<const CabSimIRSnapshot> MakeCabSimIRSnapshot(const CabSimEngine& engine) {
  auto snapshot = std::make_shared<CabSimIRSnapshot>();
  snapshot->samples = engine.preparedIR;
  snapshot->sampleRate = engine.hostSampleRate;
  return snapshot;
}

RebuildJob::RebuildJob() = default;

RebuildJob::~RebuildJob() {
  delete cabSim;
  delete replacedCabSim;
}

}  // namespace vorlex
