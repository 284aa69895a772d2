// The IR pool actions: one row operation, adding a WAV file as a chained row, clearing,
// consolidating into one row and exporting the combined IR, and the composer's readers.
// GUI thread (BuildIRForAnalysis also on the editor's analysis worker). The state lock is
// held only while the design is copied or changed; file reading, IR evaluation, WAV
// writing and all calls into the editor happen outside it.

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "dsp/cab_sim_engine.h"
#include "dsp/cab_sim_ir_row_op.h"
#include "dsp/ir_pool.h"
#include "editor/vorlex_gui_control.h"
#include "plugin/cab_sim_preparation.h"
#include "plugin/design_actions.h"
#include "plugin/vorlex.h"

namespace vorlex {

namespace {

double RateOrDefault(double rate) {
  return rate > 0.0 && std::isfinite(rate) ? rate : 48000.0;
}

// The flat single-IR fields describe the pool's first IR row, all of them from that one
// row; an empty pool leaves no IR at all. A pool of MIX rows only changes nothing.
void MirrorFirstIRRow(AmpDesign& d) {
  if (d.cabSimPool.empty()) {
    d.irSamples.clear();
    d.irName.clear();
    d.sampleRate = 0.0;
    d.hasCabSimIR = false;
    return;
  }
  for (const VorlexCabSimIRRow& r : d.cabSimPool) {
    if (r.nodeType != CabSimNodeType::IR) continue;
    d.irSamples = r.samples;  // shared, not copied
    d.irName = r.name;
    d.sampleRate = r.sampleRate;
    d.bitDepth = static_cast<std::uint32_t>(r.bitDepth > 0 ? r.bitDepth : 0);
    d.floatingPoint = r.floatingPoint;
    d.originalChannels =
        static_cast<std::uint32_t>(r.originalChannels > 0 ? r.originalChannels : 0);
    d.originalFrames = r.originalFrames;
    d.wasTruncated = r.wasTruncated;
    d.usedLeftChannel = r.usedLeftChannel;
    d.hpfEnabled = r.hpfEnabled;
    d.hpfHz = r.hpfHz;
    d.lpfEnabled = r.lpfEnabled;
    d.lpfHz = r.lpfHz;
    d.truncationEnabled = r.truncationEnabled;
    d.truncationSeconds = r.truncationSeconds;
    d.hasCabSimIR = true;
    return;
  }
}

double Clamped(double value, double lo, double hi) {
  return value < lo ? lo : (value > hi ? hi : value);
}

// A row index for the index operations: nearest integer, ties to even; none for a NaN or a
// value outside -1..count-1 or equal to the row itself.
bool RowIndexValue(double value, std::size_t count, int row, std::int32_t& out) {
  if (!std::isfinite(value)) return false;
  const double rounded = std::nearbyint(value);
  if (rounded < -1.0 || rounded >= static_cast<double>(count)) return false;
  const auto index = static_cast<std::int32_t>(rounded);
  if (index == row) return false;
  out = index;
  return true;
}

// One operation on an existing row; false when it is rejected.
bool ApplyRowOp(std::vector<VorlexCabSimIRRow>& pool, int rowIndex, int op, double value) {
  VorlexCabSimIRRow& r = pool[static_cast<std::size_t>(rowIndex)];
  const bool isIR = r.nodeType == CabSimNodeType::IR;
  const bool isMix = r.nodeType == CabSimNodeType::MIX;
  // The clamped values: a NaN is refused rather than stored.
  const bool finite = !std::isnan(value);
  switch (op) {
    case kRowOpSetInputIndex:
      return isIR && RowIndexValue(value, pool.size(), rowIndex, r.inputIndex);
    case kRowOpTogglePhaseInverted:
      r.phaseInverted = !r.phaseInverted;
      return true;
    case kRowOpToggleMptEnabled:
      r.mptEnabled = !r.mptEnabled;
      return true;
    case kRowOpSetBlend:
      if (!finite) return false;
      r.blend = Clamped(value, 0.0, 1.0);
      return true;
    case kRowOpToggleHpfEnabled:
      r.hpfEnabled = !r.hpfEnabled;
      return true;
    case kRowOpSetHpfHz:
      if (!finite) return false;
      r.hpfHz = Clamped(value, 10.0, 10000.0);
      return true;
    case kRowOpToggleLpfEnabled:
      r.lpfEnabled = !r.lpfEnabled;
      return true;
    case kRowOpSetLpfHz:
      if (!finite) return false;
      r.lpfHz = Clamped(value, 100.0, 18000.0);
      return true;
    case kRowOpCycleTruncation:
      if (!r.truncationEnabled) {
        r.truncationEnabled = true;
        r.truncationFadeOut = false;
      } else if (!r.truncationFadeOut) {
        r.truncationFadeOut = true;
      } else {
        r.truncationEnabled = false;
        r.truncationFadeOut = false;
      }
      return true;
    case kRowOpSetTruncationSeconds:
      if (!finite) return false;
      r.truncationSeconds = Clamped(value, 0.001, 4.0);
      return true;
    case kRowOpSetGainDb:
      if (!finite) return false;
      r.gainDb = Clamped(value, -24.0, 24.0);
      return true;
    case kRowOpDeleteRow:
      return DeleteIRPoolRow(pool, static_cast<std::size_t>(rowIndex));
    case kRowOpToggleOutEnabled:
      r.outEnabled = !r.outEnabled;
      return true;
    case kRowOpSetMixInputA:
      return isMix && RowIndexValue(value, pool.size(), rowIndex, r.mixInputA);
    case kRowOpSetMixInputB:
      return isMix && RowIndexValue(value, pool.size(), rowIndex, r.mixInputB);
    case kRowOpSetMixPosition:
      if (!isMix || !finite) return false;
      r.mixPosition = Clamped(value, 0.0, 1.0);
      return true;
    default:  // kRowOpAddMix with a row, kRowOpEditTrim, unknown codes
      return false;
  }
}

// The editor's message dialog with one "OKAY" button, while the editor is open.
void ShowOkayMessage(VorlexGUIControl* editor, const std::string& text) {
  if (!editor) return;
  std::vector<DialogButton> buttons;
  buttons.emplace_back("OKAY");
  editor->ShowMessageDialog(text, std::move(buttons));
}

}  // namespace

void Vorlex::EditIRPoolRow(int row, int op, double value) {
  if (op == kRowOpEndGesture) {
    RequestRebuild(-1, -1);
    ToggleStateChangedParam();
    UpdateDirtyFlag();
    if (editor) editor->RequestIRAnalysis();
    return;
  }
  bool hasIR = false;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    AmpDesign& d = state.design;
    std::vector<VorlexCabSimIRRow>& pool = d.cabSimPool;
    if (row < 0) {
      if (op != kRowOpAddMix || pool.size() >= kMaxCabSimIRRows) return;
      std::size_t mixes = 0;
      for (const VorlexCabSimIRRow& r : pool) mixes += r.nodeType == CabSimNodeType::MIX;
      VorlexCabSimIRRow mix;
      mix.nodeType = CabSimNodeType::MIX;
      mix.outEnabled = false;
      mix.sampleRate = RateOrDefault(GetSampleRate());
      mix.name = "MIX " + std::to_string(mixes + 1);
      pool.push_back(std::move(mix));
    } else {
      if (static_cast<std::size_t>(row) >= pool.size()) return;
      if (!ApplyRowOp(pool, row, op, value)) return;
    }
    MirrorFirstIRRow(d);
    hasIR = d.hasCabSimIR;
  }
  if (!IsRowOpDrag(op)) {
    ToggleStateChangedParam();
    UpdateDirtyFlag();
    RequestRebuild(-1, -1);
  }
  if (editor) {
    // Deleting the last row leaves no IR: the editor must not show one.
    editor->SetCabSimPresent(hasIR);
    editor->RequestIRAnalysis();
  }
}

void Vorlex::OnLoadIRFile() {
  PromptForFile(
      kit::EFileAction::Open, std::string(), lastDialogFolder, "wav",
      [this](const std::string& file, const std::string& folder) { AddIRFile(file, folder); });
}

void Vorlex::AddIRFile(const std::string& file, const std::string& folder) {
  if (file.empty()) return;
  std::size_t rows = 0;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    rows = state.design.cabSimPool.size();
  }
  if (rows >= kMaxCabSimIRRows) {
    ShowOkayMessage(editor, "The IR pool can contain up to 64 rows.");
    return;
  }
  CabSimEngine engine;
  std::string error;
  if (!engine.LoadIRFile(file, error)) {
    ShowOkayMessage(editor, error);
    return;
  }
  VorlexCabSimIRRow added;
  added.nodeType = CabSimNodeType::IR;
  added.name = engine.info.name;
  added.sampleRate = engine.info.sampleRate;
  added.bitDepth = engine.info.bitDepth;
  added.floatingPoint = engine.info.floatingPoint;
  added.originalChannels = engine.info.originalChannels;
  added.originalFrames = engine.info.originalFrames;
  added.wasTruncated = engine.info.wasTruncated;
  added.usedLeftChannel = engine.info.usedLeftChannel;
  added.samples = std::move(engine.sourceIR);
  const bool truncated = added.wasTruncated;
  const bool leftChannel = added.usedLeftChannel;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    AmpDesign& d = state.design;
    std::vector<VorlexCabSimIRRow>& pool = d.cabSimPool;
    if (pool.size() >= kMaxCabSimIRRows) return;
    // Chained after the last row, which hands the pool's output to the new one.
    added.inputIndex = pool.empty() ? -1 : static_cast<std::int32_t>(pool.size() - 1);
    added.outEnabled = true;
    if (!pool.empty()) pool.back().outEnabled = false;
    pool.push_back(std::move(added));
    // The flat fields keep describing one IR, the first IR row (the new one when it is
    // the first), never another row's name and rate over the first row's samples.
    MirrorFirstIRRow(d);
    d.hasCabSimIR = true;
    d.cabSimEnabled = true;
  }
  core.SetCabSimEnabled(true);
  if (editor) {
    editor->SetCabSimEnabled(true);
    editor->SetCabSimPresent(true);
    editor->RequestIRAnalysis();
  }
  RequestRebuild(-1, -1);
  ToggleStateChangedParam();
  UpdateDirtyFlag();

  std::string note;
  if (truncated) {
    char text[64];
    std::snprintf(text, sizeof text, "IR was truncated to %.0f ms.", 4000.0);
    note = text;
  }
  if (leftChannel) {
    if (!note.empty()) note += "\n";
    note += "Stereo IR detected; using the left channel.";
  }
  if (!note.empty()) ShowOkayMessage(editor, note);
  if (!folder.empty()) lastDialogFolder = folder;
}

void Vorlex::OnClearIRPool() {
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    AmpDesign& d = state.design;
    d.cabSimPool.clear();
    d.irSamples.clear();
    d.irName.clear();
    d.sampleRate = 0.0;
    d.bitDepth = 0;
    d.floatingPoint = false;
    d.wasTruncated = false;
    d.usedLeftChannel = false;
    d.originalFrames = 0;
    d.originalChannels = 0;
    d.hasCabSimIR = false;
    d.cabSimEnabled = false;
  }
  core.SetCabSimEnabled(false);
  if (editor) {
    editor->SetCabSimEnabled(false);
    editor->SetCabSimPresent(false);
    editor->RequestIRAnalysis();
  }
  RequestRebuild(-1, -1);
  ToggleStateChangedParam();
  UpdateDirtyFlag();
}

void Vorlex::ConsolidateIRPool() {
  // The IR the current design prepares, made now at the processing rate: the installed
  // snapshot lags behind with the amplifier off, the host not processing or right after an
  // edit, and the user's pool must never be replaced by an older IR.
  AmpDesign cabinet;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    cabinet = CabinetPartOf(state.design);
  }
  const double dsp = core.DSPSampleRate();
  const double rate = dsp > 0.0 ? dsp : RateOrDefault(GetSampleRate());
  SharedSamples samples;
  try {
    CabSimEngine engine;
    PrepareCabSimEngine(engine, cabinet, rate);
    samples = SharedSamples(engine.preparedIR);
  } catch (const std::bad_alloc&) {
    samples.clear();
  }
  if (samples.empty()) {
    ShowOkayMessage(editor, "No IR is loaded in the convolution engine");
    return;
  }

  VorlexCabSimIRRow row;
  row.nodeType = CabSimNodeType::IR;
  row.name = "Consolidated IR";
  row.sampleRate = rate;
  row.bitDepth = 64;
  row.floatingPoint = true;
  row.originalChannels = 1;
  row.originalFrames = samples.size();
  row.skipNormalization = true;
  row.outEnabled = true;
  row.samples = samples;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    AmpDesign& d = state.design;
    // Another thread (a state restore) replaced the cabinet meanwhile: keep its pool.
    if (!SameCabinetSource(CabinetPartOf(d), cabinet)) return;
    d.cabSimPool.clear();
    d.cabSimPool.push_back(std::move(row));
    d.irSamples = std::move(samples);
    d.irName = "Consolidated IR";
    d.sampleRate = rate;
    d.bitDepth = 64;
    d.floatingPoint = true;
    d.truncationEnabled = false;
    d.wasTruncated = false;
    d.usedLeftChannel = false;
    d.originalFrames = d.irSamples.size();
    d.originalChannels = 1;
    d.hasCabSimIR = true;
    d.hpfEnabled = false;
    d.lpfEnabled = false;
    d.hpfHz = 100.0;
    d.lpfHz = 10000.0;
    d.truncationSeconds = 4.0;
  }
  if (editor) {
    editor->SetCabSimPresent(true);
    editor->RequestIRAnalysis();
  }
  RequestRebuild(-1, -1);
  ToggleStateChangedParam();
  UpdateDirtyFlag();
}

void Vorlex::ExportCombinedIR() {
  if (!GetUI() || !editor) return;
  auto copy = std::make_shared<AmpDesign>();
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    *copy = CabinetPartOf(state.design);
  }
  if (copy->cabSimPool.empty() && copy->irSamples.empty()) {
    ShowOkayMessage(editor, "No IR is loaded");
    return;
  }
  PromptForFile(kit::EFileAction::Save, "Combined IR", lastDialogFolder, "wav",
                [this, copy](const std::string& file, const std::string& folder) {
                  WriteCombinedIRFile(*copy, WithDefaultExtension(file, ".wav"), folder);
                });
}

void Vorlex::WriteCombinedIRFile(const AmpDesign& design, const std::string& file,
                                 const std::string& folder) {
  if (file.empty()) return;
  std::string error;
  bool ok = false;
  try {
    CabSimEngine engine;
    if (!design.cabSimPool.empty()) {
      const double rate = RateOrDefault(GetSampleRate());
      std::vector<double> combined;
      // A combined IR may be longer than the four seconds a single IR may hold.
      ok = EvaluateIRPool(design.cabSimPool, rate, combined, error) &&
           engine.LoadIRForExport(std::move(combined), rate, 32, "Combined IR", error, true);
    } else {
      // The single IR as it is heard: with the design's filters and truncation, at its own
      // rate. Settings out of range keep the engine's defaults, as the cabinet does.
      const SingleCabSimIRSettings& s = design.SingleIR();
      if (std::isfinite(s.hpfHz) && std::isfinite(s.lpfHz) && s.hpfHz >= 10.0 &&
          s.hpfHz <= 10000.0 && s.lpfHz >= 100.0 && s.lpfHz <= 18000.0) {
        engine.hpfEnabled = s.hpfEnabled;
        engine.hpfHz = s.hpfHz;
        engine.lpfEnabled = s.lpfEnabled;
        engine.lpfHz = s.lpfHz;
      }
      if (std::isfinite(s.truncationSeconds) && s.truncationSeconds >= 0.001 &&
          s.truncationSeconds <= 4.0) {
        engine.truncationEnabled = s.truncationEnabled;
        engine.truncationSeconds = s.truncationSeconds;
      }
      ok = engine.LoadIRForExport(design.irSamples, s.sampleRate, 32, "Combined IR", error, true);
    }
    ok = ok && engine.ExportIRWav(file, error);
  } catch (const std::bad_alloc&) {
    ok = false;
    error.clear();
  }
  if (ok) {
    if (!folder.empty()) lastDialogFolder = folder;
    return;
  }
  ShowOkayMessage(editor, error.empty() ? std::string("Could not prepare IR export") : error);
}

std::string Vorlex::BuildIRPoolSummary() const {
  std::lock_guard<std::mutex> lock(stateMutex);
  const AmpDesign& d = state.design;
  if (d.cabSimPool.empty()) return d.irSamples.empty() ? std::string("No IR loaded") : d.irName;
  std::size_t irs = 0, mixes = 0;
  for (const VorlexCabSimIRRow& r : d.cabSimPool) {
    if (r.nodeType == CabSimNodeType::MIX) {
      ++mixes;
    } else {
      ++irs;
    }
  }
  return std::to_string(irs) + " IRs, " + std::to_string(mixes) + " MIXes";
}

std::vector<double> Vorlex::BuildIRForAnalysis() const {
  AmpDesign cabinet;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    cabinet = CabinetPartOf(state.design);
  }
  const double hostRate = RateOrDefault(GetSampleRate());
  std::vector<double> out;
  std::string error;
  try {
    if (!cabinet.cabSimPool.empty()) {
      if (!EvaluateIRPool(cabinet.cabSimPool, hostRate, out, error)) out.clear();
    } else if (!cabinet.irSamples.empty()) {
      const SingleCabSimIRSettings& s = cabinet.SingleIR();
      std::vector<double> processed;
      if (ProcessCabSimIR(cabinet.irSamples, s.sampleRate, s.hpfEnabled, s.hpfHz, s.lpfEnabled,
                          s.lpfHz, s.truncationEnabled, s.truncationSeconds, processed, error,
                          nullptr)) {
        // The analysis reads the host rate, so the single IR is handed over at that rate.
        out = s.sampleRate == hostRate ? std::move(processed)
                                       : ResampleIRWindowedSinc(processed, hostRate / s.sampleRate);
      }
    }
  } catch (const std::bad_alloc&) {
    out.clear();
  }
  return out;
}

}  // namespace vorlex
