#pragma once
// VorlexGUIControl: the one control that covers the whole editor canvas. It keeps only what
// the views share: it routes every mouse and key event to the view under it (the message
// dialog first, then in the fixed order of input.cpp), draws the views in their order
// (header, then the composer, the player page or the design page, the footer, the dialog),
// runs the idle tick, owns the IR analysis worker's lifetime and the callbacks record, and
// makes the edits that span owners. Each view owns its state, the rectangles it draws and its
// drawing, and reaches the control only through ViewHost (ui/) or EditorHost (editor/). The
// plug-in calls the operations below and writes no member.
//
// Where each group of the editor's members lives (path from the control: class, file):
//   callbacks                 the record the plug-in filled in
//   design mirrors            model. (EditorModel, editor_model.h); name, author, description,
//                             the amplifier and cabinet switches: header.; the master volume:
//                             composer.cabSimVolume
//   effective values          model.
//   views and animation       model.playerView, model.cabSimView, model.selectedPreampStage;
//                             the fades: header.
//   preset browser mirrors    header. (HeaderView, header_view.*)
//   MIDI follow               ccLastSequence (midi_follow.cpp)
//   text entry                header. (name, description, numeric entry);
//                             designPage.scriptEditor. (ScriptEditor, script_editor.*);
//                             composer. (the row TRIM entry)
//   menus                     header.presetsMenu, designPage.scriptEditor.scriptMenu,
//                             designPage. (the DNA menus, dna_menus.cpp), composer. ("IR Input"),
//                             designPlots.plotMenu
//   message dialog            dialog. (MessageDialog, message_dialog.*)
//   hit rectangles            header., designPage. (DesignPage, design_page.*), designPlots.,
//                             userControls. (UserControlList, user_control_list.*)
//   drag state                designPage. (DNA and knob rows), userControls.
//   IR analysis worker        analysis. (AnalysisWorker, composer/ir_analysis_worker.*)
//   design plots and drawing  designPlots. (DesignPlotsView, composer/plot_views.*, plot_menu.cpp)
//   IR composer               composer. (ComposerPanel, composer/composer_panel.*,
//                             signal_flow_view.cpp)
//   IR analysis views         composer.analysis. (AnalysisView, composer/analysis_views.*)
//   player page               playerPage. (PlayerPage, player_page.*), drawing userControls.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "composer/analysis_views.h"
#include "composer/composer_panel.h"
#include "composer/design_plots.h"
#include "composer/ir_analysis.h"
#include "composer/ir_analysis_worker.h"
#include "composer/plot_datasets.h"
#include "composer/plot_views.h"
#include "composer/signal_flow.h"
#include "design/controls_script.h"
#include "dsp/amp_dna.h"
#include "editor/design_page.h"
#include "editor/editor_host.h"
#include "editor/editor_model.h"
#include "editor/editor_pushes.h"
#include "editor/header_view.h"
#include "editor/message_dialog.h"
#include "editor/player_page.h"
#include "editor/user_control_list.h"
#include "kit/graphics/control.h"
#include "kit/graphics/graphics.h"
#include "kit/graphics/popup_menu.h"
#include "kit/graphics/text.h"
#include "ui/editor_callbacks.h"
#include "ui/editor_geometry.h"
#include "ui/view_host.h"

namespace vorlex {

struct DesignPageLayout;

class VorlexGUIControl : public kit::IControl, public EditorHost {
 public:
  // Strings, callables and vectors are moved in. Starts the analysis worker; when the
  // thread cannot be started the editor works without analysis (AnalysisAvailable false)
  // rather than failing the host's editor-open call.
  VorlexGUIControl(const kit::IRECT& bounds, EditorCallbacks callbacks,
                   EditorInitialValues initial);
  // Stops the worker (an analysis in progress gives up at its next step) and joins it.
  ~VorlexGUIControl() override;

  // ---- kit overrides -----------------------------------------------------------------
  void OnMouseDown(float x, float y, const kit::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const kit::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const kit::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const kit::IMouseMod& mod, float d) override;
  bool OnKeyDown(float x, float y, const kit::IKeyPress& key) override;
  void OnMouseOver(float x, float y, const kit::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnResize() override;
  void OnPopupMenuSelection(kit::IPopupMenu* menu, int index) override;
  void Draw(kit::IGraphics& g) override;

  // ---- operations of the plug-in ---------------------------------------------------------
  // The idle tick, GUI thread.
  void OnEditorIdle();
  void SetGainTrims(double inputGainDb, double outputGainDb);
  void SetScript(const std::string& script, const std::vector<double>& values);
  void SetViewModes(bool playerView, bool cabSimView, bool notify, bool force);
  void RecomputeEffectiveValues() override;
  void MarkPlotsForChangedValues(const AmpDNA& previousDNA,
                                 const std::array<double, kAmpKnobCount>& previousKnobs) override;
  // Opens (or, with an empty message, closes) the message dialog; replaces an open one.
  void ShowMessageDialog(std::string message, std::vector<DialogButton> buttons) override;
  // Raises the generation and wakes the worker; any thread.
  void RequestIRAnalysis() override;
  bool AnalysisAvailable() const { return analysis.Running(); }

  // ---- what the plug-in pushes and reads (it writes no member) -----------------------------
  // After construction: the values the constructor does not take (sections, tone stack,
  // amplifier switch, cabinet, bypass gains, the composer view) and the brand link's URL.
  void TakeLayoutValues(const EditorInitialValues& values, std::string websiteURL);
  // A restored state: open entries discarded first, then every mirror, two analysis
  // requests and the view modes without a callback.
  void TakeRestoredState(const EditorInitialValues& values);
  // A design opened or made new: the mirrors, the plots of what changed, one analysis.
  void TakeOpenedDesign(const EditorInitialValues& values);
  // The preset bar's mirrors (the file name only when it differs), one redraw request.
  void SetPresetBar(const PresetBarView& view);
  void SetAuthor(std::string newAuthor);
  void SetCabSimEnabled(bool on);
  void SetCabSimPresent(bool present);
  bool DialogOpen() const override { return dialog.dialogVisible; }
  bool PlayerView() const { return model.playerView; }
  // Held weakly by the plug-in's prompts and dialog buttons (see actionsToken).
  std::weak_ptr<int> ActionsToken() const override { return actionsToken; }

  // ---- what the views ask of their host (ViewHost) ------------------------------------------
  kit::IControl& Control() override { return *this; }
  EditorCallbacks& Callbacks() override { return callbacks; }
  bool ComposerShown() const override { return model.cabSimView; }

  // ---- value editing, shared by the input handlers and the menus ---------------------------
  void SetDNAPercent(int row, double percent);
  void SetDNAFromPosition(int row, float x);
  void SetKnob(int knob, double value);
  void SetUserControlValue(int index, double value);
  void SetUserControlFromPosition(int drawnRow, float x);
  void SetGainTrim(bool isInput, double dB) override;

  // The version line under every view; it keeps no state.
  void DrawFooter(kit::IGraphics& g, const kit::IRECT& bounds, float scale);

  // ---- routing (input.cpp, menus.cpp) ------------------------------------------------------
  // The page shown: the design page, the player page or the composer.
  bool DesignPageShown() const { return !model.playerView && !model.cabSimView; }
  bool PlayerPageShown() const { return model.playerView && !model.cabSimView; }
  // Ends name and description editing and the script's focus; commits open entries.
  void CommitOpenEntries();

  // ---- restore (restore_entries.cpp) ---------------------------------------------------------
  // Closes every open text entry (gain and bypass boxes, the composer's TRIM cell, name,
  // description, script focus) without committing it and without calling back: a state
  // restore replaces what the entries were typed against, and a commit in the middle of
  // the restore would call back into the plug-in that is restoring.
  void DiscardOpenEntries();

  // Test seam: runs just before the worker thread starts; may throw std::system_error to
  // act as a platform that cannot start threads.
  static inline void (*beforeAnalysisThreadStartForTesting)() = nullptr;

  // ---- the members, in construction order (each view is given what it reads) ------------
  EditorCallbacks callbacks;
  EditorModel model;
  HeaderView header{*this, model};
  std::array<std::int64_t, 128> ccLastSequence{};  // MIDI follow: the last message per CC
  MessageDialog dialog{*this};
  UserControlList userControls{*this, model.parsedScript, model.playerControlValues};
  PlayerPage playerPage{*this, userControls, model.parsedScript};
  // Started by the constructor and stopped first by the destructor.
  AnalysisWorker analysis{*this, callbacks};
  DesignPlotsView designPlots{*this, model.selectedPreampStage};
  DesignPage designPage{*this, model, userControls, designPlots};
  // The plug-in's file prompts and dialog buttons and the views' deferred completions hold it
  // weakly: an answer that arrives after this control is gone finds it expired.
  std::shared_ptr<int> actionsToken = std::make_shared<int>(0);
  ComposerPanel composer{*this, analysis};

 private:
  // The idle poll of the controller words: a control whose controller sent a message shows
  // the controller's position. Display only: the sound follows the words on the audio
  // thread, so nothing is reported back (no rebuild, no transition, no host edit).
  void PollMIDICC();
  // The layers drawn in the old theme go after a theme switch of any editor.
  void FollowThemeGeneration();

  std::uint64_t seenThemeGeneration = 0;
};

}  // namespace vorlex
