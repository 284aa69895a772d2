#pragma once
// Vorlex: the plug-in object, one per instance a host (or the standalone program) creates.
// It derives from the kit's one plug-in base and owns the design and workspace, the sound
// core (engines, rebuild pipeline, controller words, audio-thread state; plugin/vorlex_core.h),
// the preset and file state and the pointers to the open editor's controls.
//
// Threads: the host's thread constructs and destroys it and saves and restores its state;
// the audio thread calls ProcessBlock and ProcessMidiMsg; the GUI thread calls everything
// the editor does, OnIdle, ToggleStateChangedParam and UpdateDirtyFlag.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "design/amp_design.h"
#include "design/presets.h"
#include "kit/core/plugin_base.h"
#include "kit/graphics/platform.h"
#include "plugin/vorlex_core.h"

namespace vorlex {

class VorlexGUIControl;
class VorlexLevelMeterControl;

// The kit configuration of the plug-in class.
const kit::PluginConfig& VorlexConfig();

class Vorlex : public kit::IPluginBase {
 public:
  explicit Vorlex(const kit::InstanceInfo& info);
  ~Vorlex() override;

  // ---- kit operations --------------------------------------------------------------------
  void OnParentWindowResize(int width, int height) override;
  void OnUIClose() override;
  void OnParamChange(int paramIdx) override;
  void OnRestoreState() override;
  bool SerializeState(kit::IByteChunk& chunk) const override;
  int UnserializeState(const kit::IByteChunk& chunk, int startPos) override;
  void OnIdle() override;
  void ProcessBlock(double** inputs, double** outputs, int nFrames) override;
  void ProcessMidiMsg(const kit::IMidiMsg& msg) override;
  void OnReset() override;
  void OnProcessingResumed() override;
  // The cabinet's IR at the processing rate plus the amplifier's own decay.
  std::uint32_t GetTailSamples() const override;

  // ---- GUI thread ------------------------------------------------------------------------
  // Flips parameter 0 ("State changed") inside one host edit, so the host sees the project
  // as changed.
  void ToggleStateChangedParam();
  // dirty := the design's document differs from the saved design's; SyncWorkspaceState
  // runs when that changes. Nothing while no design has been saved or loaded. The designs
  // are compared field by field (SameDesignDocument), not written. kAmplifierEdit is for an
  // edit that left every cabinet setting and sample as the previous check saw it (a knob,
  // DNA, section or trim): the samples are then taken as that check found them, so a knob
  // drag does not read every IR sample at each step.
  enum class DirtyCheck { kFull, kAmplifierEdit };
  void UpdateDirtyFlag(DirtyCheck check = DirtyCheck::kFull);
  // The workspace takes the preset and file state (the editor's preset bar follows once
  // the editor exists).
  void SyncWorkspaceState();
  // The saved design (the baseline of the dirty flag): every writer of savedDesign goes
  // through here, so the remembered sample comparison is dropped with the old baseline.
  void SetSavedDesign(const AmpDesign& design);
  // The first step of every idle tick: shows the update notice in the open editor when the
  // update check found a newer release and the notice is due (settings/update_notice.h).
  void ShowUpdateNoticeIfDue();
  // Opens ProductWebsiteURL in the browser while the editor is open; failures are silent.
  void OpenProductWebsite();
  // Posts a rebuild of the engines from the current design (plugin/vorlex_core.h); the
  // indexes name the DNA byte or knob just edited, -1 for none.
  void RequestRebuild(int keepDnaIndex, int keepKnobIndex, bool amplifierEdit = false) {
    core.RequestRebuild(keepDnaIndex, keepKnobIndex, amplifierEdit);
    if (afterRebuildRequestForTesting) afterRebuildRequestForTesting(*this);
  }
  // Frees the jobs the audio thread has handed back (also done by every RequestRebuild).
  void FreeRetiredJobs() { core.FreeRetiredJobs(); }
  // Any thread: asks the audio thread for a click-free change (kEditTransitionRequest).
  void PostTransition(TransitionRequest request) { core.PostTransition(request); }

  // ---- audio thread ------------------------------------------------------------------------
  // Called by ProcessBlock; public for the editor-less tests. The rebuild worker is the
  // core's (VorlexCore::RebuildWorker), started and joined with the core.
  void ApplyMIDICCToControls() { core.ApplyMIDICCToControls(); }
  void ApplyParamBlock(const ParamBlock& p) { core.ApplyParamBlock(p); }

  // Test seam: called by the constructor right after the rebuild worker started, so tests
  // can make construction fail at its latest point.
  static inline void (*afterWorkerStartForTesting)() = nullptr;
  // Test seam: called right after every rebuild request has been posted, so tests can see
  // what the audio thread could already see when the job arrives.
  static inline void (*afterRebuildRequestForTesting)(Vorlex&) = nullptr;

  // ---- design and workspace ---------------------------------------------------------------
  // Every read of state from a thread other than the one writing it, and every write,
  // holds stateMutex.
  PluginState state;
  mutable std::mutex stateMutex;

  // ---- files and presets (GUI thread and state restore) ------------------------------------
  std::string currentDesignPath;
  std::string lastDialogFolder;
  std::string factoryPresetFolder;
  std::string userPresetFolder;
  std::int32_t presetBank = 0;  // 0 factory presets, 1 user presets
  std::vector<PresetEntry> presets;
  std::size_t presetIndex = 0;
  std::string presetPath;
  bool presetIsFactory = false;
  AmpDesign savedDesign;
  bool savedDesignValid = false;
  bool dirty = false;
  bool presetFolderExists = false;

  // ---- editor actions behind the DNA-block, script and player callbacks (GUI thread;
  // plugin/editor_callbacks.cpp). Each changes the design under stateMutex and runs its
  // follow-ups after unlocking; a call that changes nothing takes none.
  // Both 0..3 and different; the first is the stage that receives the bytes.
  void CopyPreampStage(int toStage, int fromStage);
  void SetPreampStageDNA(int stage, const std::array<std::uint8_t, 11>& bytes);
  void SetToneStackDNA(const std::array<std::uint8_t, 16>& bytes);
  void SetPowerAmpDNA(const std::array<std::uint8_t, 13>& bytes);
  // Stores and parses the script, fits the player values to it (kept as they were when it
  // does not parse) and pushes both into an open editor; rebuilds without a transition.
  void SetScriptText(const std::string& script);
  // Player value `index` := value (finite only, index within the player values); the
  // control's controller takeover ends, so the next message takes it over again.
  void SetUserControlValue(int index, double value);

  // ---- editor (GUI thread; plugin/editor_attachment.cpp) ------------------------------------
  // The layout of a new editor: background panel, fonts, the editor control from the
  // current design and workspace with its callbacks, then the two meters on top.
  void BuildEditorLayout(kit::IGraphics* graphics);
  // The folder the editor's fonts are read from (its "fonts" subfolder): the bundle's
  // resources; a program without a bundle sets it before opening the editor.
  std::string editorResourceFolder;
  VorlexGUIControl* editor = nullptr;
  std::array<VorlexLevelMeterControl*, 2> levelMeters{};  // input, output

  // ---- design files, presets and the IR pool (GUI thread; plugin/design_actions.cpp and
  // plugin/ir_pool_actions.cpp). File prompts and messages appear only while the editor is
  // open; a prompt's completion or a dialog button that arrives after the plug-in or the
  // editor that asked is gone does nothing.
  using Continuation = std::function<void()>;
  // Every file prompt of the plug-in: guarded as GuardedFileCompletion. Without an open
  // editor nothing happens; without a prompt program on the desktop the editor says so
  // (kNoFilePromptMessage) and the completion never runs.
  void PromptForFile(kit::EFileAction action, const std::string& startName,
                     const std::string& startFolder, const std::string& extension,
                     kit::FileCompletion completion);
  static constexpr const char* kNoFilePromptMessage =
      "Files cannot be chosen: no file prompt program was found.\n"
      "Please install the package zenity (or kdialog).";
  // Reads the file and makes it the design (the preset state follows its folder).
  bool OpenDesignFile(const std::string& path, bool reportErrors);
  // Writes the design with the author stamped; a failure keeps design and baseline.
  bool SaveDesignToPath(const std::string& path);
  // The save prompt in startFolder proposing the design's name (or, when proposedPath is
  // set, that path's file name in its folder); then SaveDesignToPath and, when it saved,
  // the continuation. Without an editor the continuation is dropped.
  void PromptSaveDesignAs(Continuation continuation, const std::string& startFolder,
                          const std::string& proposedPath = std::string());
  // Asks "YES", "NO", "CANCEL" before the continuation while the design is dirty and the
  // editor is open; otherwise runs it at once.
  void ConfirmUnsavedChanges(Continuation continuation);
  void ShowDesignError(const std::string& verb, const std::string& message);
  void NewDesign();
  void StepPreset(int direction);
  // True when the entry opened.
  bool LoadPresetAt(int bank, std::size_t index);
  // What the editor's design-file and preset callbacks run.
  void OnOpenDesignFile();
  void ShowOpenDesignDialog();
  void OpenDesignDialogDone(const std::string& file, const std::string& folder);
  void OnSaveDesign();
  void OnSaveDesignAs();
  void OnNewDesign();
  void OnPresetSelected(int index);
  void OnFactoryPresetsSelected();
  void OnUserPresetsSelected();
  void ResumeNewDesign();
  void ResumeStepPreset(int bank, std::size_t target);
  void ResumeSelectPreset(int bank, const std::string& path);
  void ResumeSwitchPresetBank(int bank);

  // IR pool: one row operation (CabSimIRRowOp), adding a WAV file as a chained row (the
  // prompt of OnLoadIRFile), clearing, consolidating into one row, exporting the combined
  // IR, and the composer's readers (BuildIRForAnalysis also on the analysis worker).
  void EditIRPoolRow(int row, int op, double value);
  void OnLoadIRFile();
  void AddIRFile(const std::string& file, const std::string& folder);
  void OnClearIRPool();
  void ConsolidateIRPool();
  void ExportCombinedIR();
  void WriteCombinedIRFile(const AmpDesign& design, const std::string& file,
                           const std::string& folder);
  std::string BuildIRPoolSummary() const;
  std::vector<double> BuildIRForAnalysis() const;

  // Test seam: runs in LoadPresetAt just before the listed file is opened, so tests can
  // make a listed preset fail to open.
  static inline void (*beforePresetOpenForTesting)(const std::string& path) = nullptr;
  // True when currentDesignPath was opened or saved in this session; a path restored from
  // the host's chunk is outside input, so Save asks (Save As prompt proposing it) first.
  bool currentDesignPathConfirmed = false;
  // Alive as long as the plug-in; prompt completions and dialog buttons hold it weakly.
  std::shared_ptr<int> actionsAlive = std::make_shared<int>(0);
  // Wraps a completion so it runs only while this plug-in and the editor that asked live.
  std::function<void(const std::string&, const std::string&)> GuardedFileCompletion(
      std::function<void(const std::string&, const std::string&)> completion);
  std::function<void()> GuardedEditorAction(std::function<void()> action);

  // ---- engines, rebuild pipeline, controller words, audio-thread state ---------------------
  // Declared after the state it reads, so it stops (and joins its worker) before that goes.
  VorlexCore core;

 private:
  // Whether the last full dirty check found the design's IR samples the same as the saved
  // design's (SameDesignSamples); known only since the last SetSavedDesign.
  bool savedSamplesKnown = false;
  bool savedSamplesSame = false;
};

}  // namespace vorlex
