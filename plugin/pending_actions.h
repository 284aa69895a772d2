#pragma once
// Stand-ins for the design-file, preset and IR-pool actions the editor's callbacks start
// before those actions exist. Each does nothing (the two readers give what the design
// holds today). When the actions land, their stand-ins here are deleted and the callbacks
// in plugin/editor_callbacks.cpp call the real ones under the same names.

#include <mutex>
#include <string>
#include <vector>

#include "plugin/vorlex.h"

namespace vorlex::pending {

// Design files and presets.
inline void OpenDesignFile(Vorlex&) {}
inline void SaveDesign(Vorlex&) {}
inline void SaveDesignAs(Vorlex&) {}
inline void NewDesign(Vorlex&) {}
inline void StepPreset(Vorlex&, int direction) {
  (void)direction;
}
inline void SelectPreset(Vorlex&, int index) {
  (void)index;
}
inline void SwitchPresetBank(Vorlex&, int bank) {
  (void)bank;
}

// IR pool.
inline void LoadIRFile(Vorlex&) {}
inline void ClearIRPool(Vorlex&) {}
inline void ConsolidateIRPool(Vorlex&) {}
inline void ExportCombinedIR(Vorlex&) {}
inline void EditIRPoolRow(Vorlex&, int row, int op, double value) {
  (void)row;
  (void)op;
  (void)value;
}
inline std::string BuildIRPoolSummary(Vorlex&) {
  return {};
}
// Until the pool is combined for analysis: the design's single IR.
inline std::vector<double> BuildIRForAnalysis(Vorlex& plugin) {
  std::lock_guard<std::mutex> lock(plugin.stateMutex);
  return plugin.state.design.irSamples;
}

}  // namespace vorlex::pending
