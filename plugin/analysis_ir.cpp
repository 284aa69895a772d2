#include "plugin/analysis_ir.h"

#include <new>
#include <string>
#include <utility>

#include "plugin/cab_sim_preparation.h"
#include "plugin/vorlex.h"

namespace vorlex {

AnalysisIR BuildAnalysisIR(Vorlex& plugin, const GiveUpCheck& giveUp) {
  AnalysisIR out;
  try {
    AmpDesign cabinet;
    {
      std::lock_guard<std::mutex> lock(plugin.stateMutex);
      cabinet = CabinetPartOf(plugin.state.design);
    }
    // One read of the host rate: the samples are evaluated at the rate handed over.
    const double hostRate = plugin.GetSampleRate() > 0.0 ? plugin.GetSampleRate() : 48000.0;
    std::string error;
    if (!cabinet.cabSimPool.empty()) {
      out.sampleRate = hostRate;
      if (!EvaluateIRPool(cabinet.cabSimPool, hostRate, out.samples, error, giveUp)) {
        out.samples.clear();
      }
    } else if (!cabinet.irSamples.empty()) {
      // Not resampled: the single IR is analysed at the rate of its samples.
      const SingleCabSimIRSettings& ir = cabinet.SingleIR();
      out.sampleRate = ir.sampleRate;
      if (!ProcessCabSimIR(cabinet.irSamples, ir.sampleRate, ir.hpfEnabled, ir.hpfHz, ir.lpfEnabled,
                           ir.lpfHz, ir.truncationEnabled, ir.truncationSeconds, out.samples, error,
                           nullptr)) {
        out.samples.clear();
      }
    } else {
      out.sampleRate = hostRate;
    }
  } catch (const std::bad_alloc&) {
    out.samples.clear();
  }
  return out;
}

}  // namespace vorlex
