// Design files and presets: open, save, save as, new design, preset stepping and banks,
// and the unsaved-changes question in front of every action that replaces the design.
// GUI thread. The state lock is held only while the design is copied or assigned; file
// reading and writing, prompts and every call into the editor happen outside it.

#include "plugin/design_actions.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <utility>

#include "design/controls_script.h"
#include "design/design_document.h"
#include "editor/vorlex_gui_control.h"
#include "plugin/editor_pushes.h"
#include "plugin/player_controls.h"
#include "plugin/product_settings.h"
#include "plugin/transition_gain.h"
#include "plugin/vorlex.h"

namespace vorlex {

namespace {

namespace fs = std::filesystem;

// A normalised path without a trailing separator, so "a/b/" and "a/b" compare equal.
fs::path NormalPath(const std::string& text) {
  fs::path p = fs::path(text).lexically_normal();
  // A trailing separator survives normalising as an empty file name: "a/b/" has no file name, and
  // its parent path is "a/b". The root "/" has no relative part and stays as it is. The work is on
  // the text alone, so links are not resolved and nothing has to exist on disk.
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// The first entry whose path equals `path` byte for byte.
std::optional<std::size_t> FindPresetExactly(const std::vector<PresetEntry>& presets,
                                             const std::string& path) {
  for (std::size_t i = 0; i < presets.size(); ++i) {
    if (presets[i].path == path) return i;
  }
  return std::nullopt;
}

// The editor's mirrors take a design that replaced the old one (open and new design).
void PushDesignToEditor(VorlexGUIControl& e, const AmpDesign& d,
                        const std::vector<double>& playerValues) {
  // The design is paired with a default workspace, not the current one; the player values are then
  // replaced with the caller's, already fitted to the script.
  EditorInitialValues values = MakeEditorValues(d, WorkspaceState());
  values.playerControlValues = playerValues;
  e.TakeOpenedDesign(values);
}

}  // namespace

// ---- pure pieces ----------------------------------------------------------------------------

bool FileLiesInFolder(const std::string& filePath, const std::string& folder) {
  // Only the direct parent counts: "/p/user/a.vrx" lies in "/p/user", "/p/user/sub/a.vrx" does
  // not. A folder that is not set contains nothing, so no file is taken for one of its presets.
  if (folder.empty() || filePath.empty()) return false;
  try {
    fs::path parent = fs::path(filePath).lexically_normal().parent_path();
    return NormalPath(parent.string()) == NormalPath(folder);
  } catch (...) {
    return false;
  }
}

bool SameNormalPath(const std::string& a, const std::string& b) {
  try {
    return NormalPath(a) == NormalPath(b);
  } catch (...) {
    // When a path cannot be built from the text, the plain strings decide.
    return a == b;
  }
}

std::string SanitizedFileName(const std::string& fileName) {
  std::string out = fileName;
  for (char& c : out) {
    // Without the cast, the bytes of a multi-byte UTF-8 character could be negative and count as
    // control characters. As unsigned they are 0x80 or more and pass unchanged, while "A/B"
    // becomes "A_B".
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || u < 0x20 || u == 0x7F) c = '_';
  }
  return out;
}

std::string ProposedDesignFileName(const std::string& designName) {
  const std::string base = designName.empty() ? std::string("Untitled") : designName;
  // An empty design name gives "Untitled.vrx", and "Lead 1/2" gives "Lead 1_2.vrx".
  return SanitizedFileName(base) + ".vrx";
}

std::optional<std::size_t> StepPresetTarget(const std::vector<PresetEntry>& presets,
                                            std::size_t presetIndex, const std::string& presetPath,
                                            int direction) {
  const std::size_t n = presets.size();
  if (n == 0) return std::nullopt;
  // The remembered index may be older than the listing, so it is wrapped into range: index 7 of 5
  // presets becomes 2. A path found in the listing overrides it, because files added or removed
  // shift the positions.
  std::size_t current = presetIndex % n;
  if (!presetPath.empty()) {
    if (auto found = FindPresetExactly(presets, presetPath)) current = *found;
  }
  // n is added before 1 is taken away because the index is unsigned. Of 5 presets, a step back
  // from 0 gives (0 + 5 - 1) % 5 = 4 and a step forward from 4 gives 0. A direction of 0 steps
  // back.
  return direction <= 0 ? (current + n - 1) % n : (current + 1) % n;
}

std::string FolderPartOf(const std::string& path) {
  // The separator is kept: "/a/b.vrx" gives "/a/", and a bare "b.vrx" gives an empty string, which
  // callers take as no folder to remember.
  const std::size_t last = path.find_last_of("/\\");
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string WithDefaultExtension(const std::string& path, const std::string& extension) {
  // Any extension counts, not just the default one: "lead" becomes "lead.vrx", while "lead.txt" is
  // left alone.
  if (path.empty() || !fs::path(path).extension().empty()) return path;
  return path + extension;
}

// ---- guards ---------------------------------------------------------------------------------

std::function<void(const std::string&, const std::string&)> Vorlex::GuardedFileCompletion(
    std::function<void(const std::string&, const std::string&)> completion) {
  // Completions capture the plug-in by a bare this, and the prompt may answer after the plug-in or
  // its editor has gone. The weak tokens tell the wrapper so without keeping either alive. If no
  // editor is open when the wrapper is made, the control token is empty and counts as expired, so
  // the completion never runs.
  std::weak_ptr<int> plugin = actionsAlive;
  std::weak_ptr<int> control = editor ? editor->ActionsToken() : std::weak_ptr<int>();
  return [plugin, control, completion = std::move(completion)](const std::string& file,
                                                               const std::string& folder) {
    // Checked in this order: the control's token says nothing once the plug-in is gone.
    if (plugin.expired() || control.expired()) return;
    if (completion) completion(file, folder);
  };
}

std::function<void()> Vorlex::GuardedEditorAction(std::function<void()> action) {
  // Dialog buttons follow the same rule as file completions: an action that outlives the plug-in
  // or the editor it was made for does nothing.
  std::weak_ptr<int> plugin = actionsAlive;
  std::weak_ptr<int> control = editor ? editor->ActionsToken() : std::weak_ptr<int>();
  return [plugin, control, action = std::move(action)] {
    if (plugin.expired() || control.expired()) return;
    if (action) action();
  };
}

void Vorlex::PromptForFile(kit::EFileAction action, const std::string& startName,
                           const std::string& startFolder, const std::string& extension,
                           kit::FileCompletion completion) {
  kit::IGraphics* graphics = GetUI();
  // On this return and after the message below, the completion is not called at all, so whatever
  // waited for a file is dropped and the design stays as it is.
  if (!graphics || !editor) return;
  if (!graphics->CanPromptForFile()) {
    // Without a prompt program every prompt would be dismissed at once, saying nothing.
    std::vector<DialogButton> buttons;
    buttons.emplace_back("OKAY");
    editor->ShowMessageDialog(kNoFilePromptMessage, std::move(buttons));
    return;
  }
  graphics->PromptForFile(action, startName, startFolder, extension,
                          GuardedFileCompletion(std::move(completion)));
}

// ---- open, save, new --------------------------------------------------------------------------

bool Vorlex::OpenDesignFile(const std::string& path, bool reportErrors) {
  core.ClearMIDICCSeen();
  AmpDesign loaded;
  std::string error;
  // The file is read into a local design, so one that cannot be read leaves the current design,
  // path and preset untouched.
  if (!ReadDesignFile(path, loaded, error)) {
    if (reportErrors) ShowDesignError("open", error);
    return false;
  }

  // The player values fitted to the script (none when it does not parse), in both lists.
  ControlsScript parsed;
  std::vector<double> values;
  if (ParseControlsScript(loaded.script, parsed)) {
    values = loaded.playerControlValues;
    FitPlayerControlValues(parsed, values);
  }
  loaded.playerControlValues = values;
  {
    // Design and player values change under one lock, so no other holder of the lock sees the new
    // design with the old values.
    std::lock_guard<std::mutex> lock(stateMutex);
    state.design = loaded;
    state.workspace.playerControlValues = values;
  }

  currentDesignPath = path;
  currentDesignPathConfirmed = true;
  // The factory folder is tested first and wins if both settings name the same folder. A file in
  // neither shows the user bank with an empty presetPath: it is open, but it is not a preset.
  const bool inFactory = FileLiesInFolder(path, factoryPresetFolder);
  const bool inUser = !inFactory && FileLiesInFolder(path, userPresetFolder);
  presetBank = inFactory ? 0 : 1;
  presetPath = (inFactory || inUser) ? path : std::string();
  presetIsFactory = inFactory;
  presetIndex = 0;
  ListPresets(presetBank == 1, factoryPresetFolder, userPresetFolder, presets);
  if (!presetPath.empty()) {
    for (std::size_t i = 0; i < presets.size(); ++i) {
      // Compared in normal form because the path may be spelled differently from the listing's,
      // for example with a doubled separator. If nothing matches, the index stays 0.
      if (SameNormalPath(presets[i].path, presetPath)) {
        presetIndex = i;
        break;
      }
    }
  }
  // The baseline holds the fitted player values, like the live design, so the fitting itself makes
  // no difference between the two.
  SetSavedDesign(loaded);
  dirty = false;
  const std::string folder = FolderPartOf(path);
  if (!folder.empty()) lastDialogFolder = folder;

  if (editor) PushDesignToEditor(*editor, loaded, values);

  // The mute is posted before the rebuild and the switch: a fast worker can hand the new
  // engines to the audio thread before RequestRebuild returns.
  PostTransition(kEditTransitionRequest);
  core.ExchangeAmplifierEnabled(loaded.amplifierEnabled);
  RequestRebuild(-1, -1);
  SyncWorkspaceState();
  ToggleStateChangedParam();
  return true;
}

bool Vorlex::SaveDesignToPath(const std::string& path) {
  AmpDesign copy;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    copy = state.design;
  }
  // Without a configured author the design keeps its own.
  const std::string& author = GetProductSettings().designAuthorName;
  if (!author.empty()) copy.author = author;

  std::string error;
  // The write works on the copy, so the lock is not held during disk access. The configured author
  // reaches the live design and the editor only after the write has succeeded.
  if (!WriteDesignFile(path, copy, error)) {
    ShowDesignError("save", error);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    state.design.author = copy.author;
  }
  if (editor) editor->SetAuthor(copy.author);
  currentDesignPath = path;
  currentDesignPathConfirmed = true;
  const std::string folder = FolderPartOf(path);
  if (!folder.empty()) lastDialogFolder = folder;

  const bool inFactory = FileLiesInFolder(path, factoryPresetFolder);
  const bool inUser = !inFactory && FileLiesInFolder(path, userPresetFolder);
  if (inFactory || inUser) {
    // Saving into a preset folder makes the file the current preset. The listing is read again
    // first, because the file may be new and shift the others.
    presetPath = path;
    presetIsFactory = inFactory;
    presetBank = inFactory ? 0 : 1;
    ListPresets(presetBank == 1, factoryPresetFolder, userPresetFolder, presets);
    if (auto found = FindPresetExactly(presets, presetPath)) presetIndex = *found;
  } else if (path != presetPath || presetIsFactory) {
    // Saved outside both folders under a path that was not the current user preset: the design is
    // now an ordinary file, so the link to the preset it came from is cut.
    presetPath.clear();
    presetIsFactory = false;
    presetBank = 1;
    ListPresets(true, factoryPresetFolder, userPresetFolder, presets);
  } else {
    // The file is already the current user preset although its path lies in neither folder; it
    // stays the preset and only the listing and index are refreshed.
    ListPresets(presetBank == 1, factoryPresetFolder, userPresetFolder, presets);
    if (auto found = FindPresetExactly(presets, presetPath)) presetIndex = *found;
  }

  // The baseline is the copy that was written, with its author, so it matches the file.
  SetSavedDesign(copy);
  dirty = false;
  SyncWorkspaceState();
  ToggleStateChangedParam();
  return true;
}

void Vorlex::PromptSaveDesignAs(Continuation continuation, const std::string& startFolder,
                                const std::string& proposedPath) {
  if (!GetUI() || !editor) return;
  std::string name;
  std::string folder = startFolder;
  // A proposed path supplies the file name and, if it has a parent, replaces the start folder.
  // Without one the name comes from the design.
  if (!proposedPath.empty()) {
    const fs::path p(proposedPath);
    name = SanitizedFileName(p.filename().string());
    if (p.has_parent_path()) folder = p.parent_path().string();
  }
  if (name.empty()) {
    std::lock_guard<std::mutex> lock(stateMutex);
    name = ProposedDesignFileName(state.design.name);
  }
  // The user folder is proposed for new presets: a prompt program falls back to the home
  // folder when the proposed one does not exist, so it is made first.
  if (!folder.empty() && SameNormalPath(folder, userPresetFolder)) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
  }
  PromptForFile(kit::EFileAction::Save, name, folder, "vrx",
                [this, continuation = std::move(continuation)](const std::string& file,
                                                               const std::string& chosenFolder) {
                  if (file.empty()) return;  // dismissed: the waiting action is abandoned
                  const bool saved = SaveDesignToPath(WithDefaultExtension(file, ".vrx"));
                  // Set after the save, so the folder the prompt reports wins over the one
                  // SaveDesignToPath took from the file's path. It is remembered even when the
                  // save failed.
                  if (!chosenFolder.empty()) lastDialogFolder = chosenFolder;
                  // The waiting action usually replaces the design, so it runs only once the
                  // changes are on disk.
                  if (saved && continuation) continuation();
                });
}

void Vorlex::ConfirmUnsavedChanges(Continuation continuation) {
  // With nothing to save, or no editor to ask in, the action runs at once, before this call
  // returns. Otherwise it runs later from a button or a save prompt, or never, so callers must
  // leave everything that depends on it to the continuation.
  if (!dirty || !GetUI() || !editor) {
    if (continuation) continuation();
    return;
  }
  const char* text = presetIsFactory ? "Save your changes as a user preset before continuing?"
                                     : "Save your changes before continuing?";
  // Both answers hold their own copy of the continuation, since either may be the one chosen.
  auto yes = [this, continuation] {
    // A factory preset is not written over: its changes go through the save prompt, which starts
    // in the user folder.
    if (presetIsFactory) {
      PromptSaveDesignAs(continuation, userPresetFolder);
    } else if (currentDesignPath.empty()) {
      PromptSaveDesignAs(continuation, lastDialogFolder);
    } else if (!currentDesignPathConfirmed) {
      // A path from the host's chunk: the user confirms it in the save prompt first.
      PromptSaveDesignAs(continuation, lastDialogFolder, currentDesignPath);
    } else if (SaveDesignToPath(currentDesignPath)) {
      if (continuation) continuation();
    }
  };
  auto no = [continuation] {
    if (continuation) continuation();
  };
  std::vector<DialogButton> buttons;
  buttons.emplace_back("YES", GuardedEditorAction(std::move(yes)));
  buttons.emplace_back("NO", GuardedEditorAction(std::move(no)));
  // CANCEL carries no action, so the continuation is simply forgotten.
  buttons.emplace_back("CANCEL");
  editor->ShowMessageDialog(text, std::move(buttons));
}

void Vorlex::ShowDesignError(const std::string& verb, const std::string& message) {
  if (!GetUI() || !editor) return;
  std::vector<DialogButton> buttons;
  buttons.emplace_back("OKAY");
  editor->ShowMessageDialog("Could not " + verb + " Vorlex design:\n" + message,
                            std::move(buttons));
}

void Vorlex::NewDesign() {
  core.ClearMIDICCSeen();
  AmpDesign d;
  MakeDefaultAmpDesign(d);
  d.name = "Untitled";
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    state.design = d;
    // Cleared together with the design, to match the empty list the editor is given below.
    state.workspace.playerControlValues.clear();
  }
  // With no path, the next save asks for a name. The preset bank and index are left to the
  // callers, which set them before calling.
  currentDesignPath.clear();
  currentDesignPathConfirmed = false;
  presetPath.clear();
  presetIsFactory = false;
  SetSavedDesign(d);
  dirty = false;

  if (editor) PushDesignToEditor(*editor, d, {});

  // The same order as in OpenDesignFile: the mute first, then the switch and the rebuild.
  PostTransition(kEditTransitionRequest);
  core.ExchangeAmplifierEnabled(d.amplifierEnabled);
  RequestRebuild(-1, -1);
  SyncWorkspaceState();
  ToggleStateChangedParam();
}

// ---- presets ----------------------------------------------------------------------------------

void Vorlex::StepPreset(int direction) {
  // The folder is read again on each step, so presets added or deleted since the last listing are
  // taken into account.
  ListPresets(presetBank == 1, factoryPresetFolder, userPresetFolder, presets);
  const auto target = StepPresetTarget(presets, presetIndex, presetPath, direction);
  if (!target) {
    SyncWorkspaceState();
    return;
  }
  // The bank is captured with the target: saving first may switch presetBank (a factory
  // preset saved into the user folder), and the step still goes on where the user stepped.
  const int bank = presetBank;
  const std::size_t to = *target;
  ConfirmUnsavedChanges([this, bank, to] { ResumeStepPreset(bank, to); });
}

void Vorlex::ResumeStepPreset(int bank, std::size_t target) {
  LoadPresetAt(bank, target);
}

bool Vorlex::LoadPresetAt(int bank, std::size_t index) {
  // The index refers to this fresh listing, which may be shorter than the one the caller saw,
  // hence the range check.
  ListPresets(bank == 1, factoryPresetFolder, userPresetFolder, presets);
  if (index >= presets.size()) {
    SyncWorkspaceState();
    return false;
  }
  // This has to be a copy: OpenDesignFile fills presets anew, which would leave a reference into
  // the list dangling.
  const std::string path = presets[index].path;
  if (beforePresetOpenForTesting) beforePresetOpenForTesting(path);
  const bool opened = OpenDesignFile(path, false);
  if (opened) {
    // OpenDesignFile has worked out bank, path and index from the file's folder. The caller's
    // choice replaces them, so the bar stays on the bank and entry that were asked for even where
    // the folder test would decide otherwise.
    presetBank = bank;
    presetIndex = index;
    presetPath = path;
    presetIsFactory = bank == 0;
    AmpDesign baseline;
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      baseline = state.design;
    }
    SetSavedDesign(baseline);
    dirty = false;
  } else {
    ListPresets(bank == 1, factoryPresetFolder, userPresetFolder, presets);
  }
  SyncWorkspaceState();
  return opened;
}

void Vorlex::OnPresetSelected(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= presets.size()) return;
  const int bank = presetBank;
  // The path is kept, not the index: answering YES may save a new file into the folder and move
  // the entries. ResumeSelectPreset looks the path up again in the new listing.
  const std::string path = presets[static_cast<std::size_t>(index)].path;
  ConfirmUnsavedChanges([this, bank, path] { ResumeSelectPreset(bank, path); });
}

void Vorlex::ResumeSelectPreset(int bank, const std::string& path) {
  ListPresets(bank == 1, factoryPresetFolder, userPresetFolder, presets);
  if (auto found = FindPresetExactly(presets, path)) {
    LoadPresetAt(bank, *found);
  } else {
    // The chosen file has gone in the meantime: the design stays and only the workspace state is
    // synchronised.
    SyncWorkspaceState();
  }
}

void Vorlex::OnFactoryPresetsSelected() {
  // Choosing the bank already shown neither asks about changes nor loads its first preset again.
  if (presetBank == 0) return;
  ConfirmUnsavedChanges([this] { ResumeSwitchPresetBank(0); });
}

void Vorlex::OnUserPresetsSelected() {
  if (presetBank == 1) return;
  ConfirmUnsavedChanges([this] { ResumeSwitchPresetBank(1); });
}

void Vorlex::ResumeSwitchPresetBank(int bank) {
  std::vector<PresetEntry> listing;
  // Listed into a local vector, so the current presets stay in place until it is known whether the
  // bank has any.
  ListPresets(bank == 1, factoryPresetFolder, userPresetFolder, listing);
  if (listing.empty()) {
    // An empty bank has no first preset to load, so the switch goes ahead with a new design. Bank
    // and index are set first because NewDesign does not touch them and synchronises the workspace
    // state at its end.
    presetBank = bank;
    presets = std::move(listing);
    presetIndex = 0;
    ToggleStateChangedParam();
    NewDesign();
    return;
  }
  // A first preset that does not open leaves the bank, the preset and the design as they
  // were, so the bar never shows a preset that is not loaded.
  const int previousBank = presetBank;
  const std::size_t previousIndex = presetIndex;
  if (LoadPresetAt(bank, 0)) {
    ToggleStateChangedParam();
    return;
  }
  presetBank = previousBank;
  presetIndex = previousIndex;
  // The failed LoadPresetAt left presets holding the other bank's files; listing again makes them
  // match the restored bank and index.
  ListPresets(presetBank == 1, factoryPresetFolder, userPresetFolder, presets);
  SyncWorkspaceState();
}

// ---- what the callbacks run ----------------------------------------------------------------

void Vorlex::OnOpenDesignFile() {
  ConfirmUnsavedChanges([this] { ShowOpenDesignDialog(); });
}

void Vorlex::ShowOpenDesignDialog() {
  PromptForFile(kit::EFileAction::Open, std::string(), lastDialogFolder, "vrx",
                [this](const std::string& file, const std::string& folder) {
                  OpenDesignDialogDone(file, folder);
                });
}

void Vorlex::OpenDesignDialogDone(const std::string& file, const std::string& folder) {
  if (file.empty()) return;
  OpenDesignFile(file, true);
  // Remembered whether or not the design opened, so the next prompt starts where the user last
  // looked.
  if (!folder.empty()) lastDialogFolder = folder;
}

void Vorlex::OnSaveDesign() {
  // Save does nothing on a factory preset; OnSaveDesignAs has no such test and still opens its
  // prompt.
  if (presetIsFactory) return;
  if (currentDesignPath.empty()) {
    PromptSaveDesignAs(nullptr, userPresetFolder);
  } else if (!currentDesignPathConfirmed) {
    // Restored from the host's chunk: never overwritten without the user's say.
    PromptSaveDesignAs(nullptr, lastDialogFolder, currentDesignPath);
  } else {
    SaveDesignToPath(currentDesignPath);
  }
}

void Vorlex::OnSaveDesignAs() {
  PromptSaveDesignAs(nullptr, presetBank == 1 ? userPresetFolder : factoryPresetFolder);
}

void Vorlex::OnNewDesign() {
  ConfirmUnsavedChanges([this] { ResumeNewDesign(); });
}

void Vorlex::ResumeNewDesign() {
  // Set only after the question is settled, because saving first may itself change the bank, the
  // listing and the index. A new design starts in the user bank.
  presetBank = 1;
  ListPresets(true, factoryPresetFolder, userPresetFolder, presets);
  presetIndex = 0;
  NewDesign();
}

}  // namespace vorlex
