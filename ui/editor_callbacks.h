#pragma once
// The one vocabulary between the editor and the plug-in: every operation the editor asks of
// the plug-in, as a record of callables the plug-in fills in (plugin/editor_callbacks.cpp)
// and hands to VorlexGUIControl at construction, plus the two hooks of the level meters.
// Every member may be empty; the editor skips an empty one wherever it would call it.
// GUI thread, except GetIRForAnalysis and GetHostSampleRate, which the editor's analysis
// worker also calls.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dsp/cab_sim_ir_row.h"

namespace vorlex {

// The IR the analysis shows and the rate its samples are at: one value, so the frequency
// axis always belongs to the samples (a single IR at its own rate, a pool at the host's).
struct AnalysisIR {
  std::vector<double> samples;
  double sampleRate = 0.0;
};

struct EditorCallbacks {
  // Design files and presets.
  std::function<void()> OnOpenDesignFile;
  std::function<void()> OnSaveDesign;
  std::function<void()> OnSaveDesignAs;
  std::function<void()> OnNewDesign;
  std::function<void()> OnPreviousPreset;
  std::function<void()> OnNextPreset;
  std::function<void(int index)> OnPresetSelected;
  std::function<void()> OnFactoryPresetsSelected;
  std::function<void()> OnUserPresetsSelected;

  // Sound of the amplifier.
  std::function<void(int index, std::uint8_t value)> OnDNAByteChanged;
  // The first argument is the stage that receives the bytes.
  std::function<void(int toStage, int fromStage)> OnPreampStageCopied;
  std::function<void(int stage, const std::array<std::uint8_t, 11>& bytes)> OnPreampStageDNASet;
  std::function<void(const std::array<std::uint8_t, 16>& bytes)> OnToneStackDNASet;
  std::function<void(const std::array<std::uint8_t, 13>& bytes)> OnPowerAmpDNASet;
  std::function<void(int knob, double value)> OnAmpKnobChanged;
  std::function<void(int section, bool on)> OnSectionEnabledChanged;
  std::function<void(int section, double dB)> OnBypassGainChanged;
  std::function<void(int position)> OnToneStackPositionChanged;
  std::function<void(int factor)> OnOversamplingChanged;
  std::function<void(bool isInput, double dB)> OnTrimGainChanged;
  std::function<void(bool on)> OnAmplifierEnabledChanged;

  // User controls and MIDI.
  std::function<void(const std::string& script)> OnScriptChanged;
  std::function<void(int index, double value)> OnUserControlValueChanged;
  // Value in bits 0-6, the count of received messages from bit 8 up; 0 outside 0..127.
  std::function<std::uint64_t(int cc)> GetMIDICCWord;

  // Design text and views.
  std::function<void(const std::string& name)> OnDesignNameChanged;
  std::function<void(const std::string& text)> OnDesignDescriptionChanged;
  // Also called after a theme switch: that is how the theme reaches the settings file.
  std::function<void(bool playerView)> OnPlayerViewChanged;
  std::function<void(bool cabSimView)> OnCabSimViewChanged;

  // Cabinet switch and master volume (linear gain).
  std::function<void(bool on)> OnCabSimEnabledChanged;
  std::function<void(double gain)> OnCabSimVolumeChanged;

  // IR pool.
  std::function<void()> OnLoadIRFile;
  std::function<void()> OnClearIRPool;
  std::function<void()> OnConsolidateIRPool;
  std::function<void()> OnExportCombinedIR;
  std::function<void(int row, int op, double value)> OnIRPoolRowEdit;
  std::function<std::vector<VorlexCabSimIRRow>()> GetIRPoolRows;
  // The same rows with empty sample vectors: what the composer draws every frame, so a
  // frame costs the same with short and long IRs.
  std::function<std::vector<VorlexCabSimIRRow>()> GetIRPoolRowsWithoutSamples;
  std::function<std::string()> GetIRPoolSummary;
  std::function<std::vector<double>()> GetIRForAnalysis;  // also the analysis worker
  // The analysis worker's reader: the IR with its rate; the evaluation gives up (and gives
  // an empty IR) once giveUp answers true. When it is set the worker uses it in place of
  // GetIRForAnalysis and GetHostSampleRate.
  std::function<AnalysisIR(const std::function<bool()>& giveUp)> GetAnalysisIR;

  // Sample rates: the plug-in's processing rate, and the host's (48000 before it set one;
  // also the analysis worker).
  std::function<double()> GetDSPSampleRate;
  std::function<double()> GetHostSampleRate;
};

// The level meters' hooks.
struct LevelMeterHooks {
  // {input dB, output dB}, read without a lock.
  std::function<std::pair<float, float>()> GetMeterLevels;
  // True while the editor's message dialog is open: the meters are not drawn then.
  std::function<bool()> IsEditorDialogOpen;
};

}  // namespace vorlex
