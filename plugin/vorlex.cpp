#include "plugin/vorlex.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "design/design_document.h"
#include "editor/vorlex_gui_control.h"
#include "plugin/editor_pushes.h"
#include "plugin/product_settings.h"
#include "plugin/state_chunk.h"
#include "settings/settings_file.h"
#include "settings/update_check.h"
#include "settings/update_notice.h"
#include "ui/theme_palette.h"

namespace vorlex {

namespace {

// The last component of a UTF-8 path, "" for an empty path.
std::string FileNamePart(const std::string& path) {
  if (path.empty()) return {};
  return std::filesystem::path(path).filename().string();
}

bool IsDirectory(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::path(folder), error);
}

// The position of the first entry whose path equals path byte for byte, else 0.
std::size_t PresetPosition(const std::vector<PresetEntry>& presets, const std::string& path) {
  for (std::size_t i = 0; i < presets.size(); ++i) {
    if (presets[i].path == path) return i;
  }
  return 0;
}

}  // namespace

const kit::PluginConfig& VorlexConfig() {
  static const kit::PluginConfig config = [] {
    kit::PluginConfig c;
    c.nParams = 1;
    c.nPresets = 1;
    c.channelIOStr = "1-2 1-1";
    c.pluginName = "Vorlex";
    c.productName = "Vorlex";
    c.mfrName = "Tarnwell";
    c.vendorVersion = kProductVersion;
    c.uniqueID = kit::FourCharCode("Vrlx");
    c.mfrID = kit::FourCharCode("Trnw");
    c.latency = 0;
    c.plugDoesMidiIn = true;
    c.plugDoesMidiOut = false;
    c.plugDoesMPE = false;
    c.plugDoesChunks = true;
    c.plugType = kit::PluginType::kEffect;
    c.plugHasUI = true;
    c.plugWidth = 1392;
    c.plugHeight = 783;
    c.plugHostResize = true;
    c.plugMinWidth = 464;
    c.plugMinHeight = 261;
    c.plugMaxWidth = 4176;
    c.plugMaxHeight = 2349;
    c.bundleID = "";
    c.appGroupID = "";
    return c;
  }();
  return config;
}

Vorlex::Vorlex(const kit::InstanceInfo& info)
    : kit::IPluginBase(info, VorlexConfig()),
      core(stateMutex, state, [this] { return GetSampleRate(); }) {
  const SettingsValues settings = LoadSettings();
  if (settings.themeFlag) ApplyThemePalette(*settings.themeFlag);

  GetParam(0)->InitEnum("State changed", 0, 2, "", kit::IParam::kFlagStepped, "", {"off", "on"});

  {
    std::lock_guard<std::mutex> lock(stateMutex);
    state.workspace.playerView = true;
    MakeDefaultAmpDesign(state.design);
  }

  factoryPresetFolder = FactoryPresetFolder();
  if (!factoryPresetFolder.empty()) {
    editorResourceFolder = std::filesystem::path(factoryPresetFolder).parent_path().string();
  }
  userPresetFolder = UserPresetFolder();
  ListPresets(false, factoryPresetFolder, userPresetFolder, presets);

  // The start-up design: the factory folder's "Default.vrx"; missing or unreadable is silent.
  const std::string startupPath = DefaultPresetPath(factoryPresetFolder);
  if (!startupPath.empty()) {
    AmpDesign loaded;
    std::string error;
    if (ReadDesignFile(startupPath, loaded, error)) {
      {
        std::lock_guard<std::mutex> lock(stateMutex);
        state.design = loaded;
        state.workspace.playerControlValues = loaded.playerControlValues;
      }
      currentDesignPath = startupPath;
      currentDesignPathConfirmed = true;
      presetPath = startupPath;
      presetIsFactory = true;
      SetSavedDesign(loaded);
      presetIndex = PresetPosition(presets, presetPath);
    }
  }

  SyncWorkspaceState();
  // No installation identifier is sent: nothing that could tell one machine from another.
  UpdateCheckSettings check;
  check.currentVersion = ProductVersionString;
  check.client.host = GetProductSettings().updateServiceHost;
  StartUpdateCheckOnce(std::string(), check);

  // The audio-side copies of the design, the engines, the first cabinet and its snapshot,
  // the applied parameters and the controller words; then the worker and the first job.
  core.Start();
  try {
    if (afterWorkerStartForTesting) afterWorkerStartForTesting();
  } catch (...) {
    // A joinable worker must never reach its destructor: stop and join it first.
    core.Stop();
    throw;
  }
}

Vorlex::~Vorlex() {
  // Prompt completions and dialog buttons that outlive the plug-in find this expired.
  actionsAlive.reset();
  // Worker first (a job in preparation is discarded), then the jobs and engines; the
  // remaining members and the kit base follow by themselves.
  core.Stop();
}

// ---- kit operations ----------------------------------------------------------------------
// The editor's (OnIdle, OnUIClose, OnParentWindowResize) are in plugin/editor_attachment.cpp.

void Vorlex::OnParamChange(int) {
  // "State changed" only tells the host that the project changed; nothing reacts to it.
}

void Vorlex::ShowUpdateNoticeIfDue() {
  UpdateNoticeHooks hooks;
  hooks.editorWindowExists = GetUI() != nullptr;
  hooks.editorControlExists = editor != nullptr;
  hooks.dialogOpen = hooks.editorControlExists && editor->DialogOpen();
  hooks.today = &LocalDateToday;
  hooks.showDialog = [this](const std::string& text, const std::vector<std::string>& buttons,
                            std::function<void(int)> onButton) {
    if (!editor) return;
    std::vector<DialogButton> dialogButtons;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      dialogButtons.emplace_back(buttons[i], [onButton, i] {
        if (onButton) onButton(static_cast<int>(i));
      });
    }
    editor->ShowMessageDialog(text, std::move(dialogButtons));
  };
  hooks.openWebsite = [this] { OpenProductWebsite(); };
  hooks.saveSettings = [] { SaveSettings(ThemeFlag()); };
  vorlex::ShowUpdateNoticeIfDue(TheUpdateCheckRecord(), hooks);
}

void Vorlex::OpenProductWebsite() {
  if (!GetUI()) return;
  try {
    GetUI()->OpenURL(GetProductSettings().productWebsiteURL.c_str());
  } catch (...) {
  }
}

void Vorlex::ProcessBlock(double** inputs, double** outputs, int nFrames) {
  core.ProcessBlock(inputs, outputs, nFrames, NInChansConnected(), NOutChansConnected(),
                    GetSampleRate());
}

void Vorlex::ProcessMidiMsg(const kit::IMidiMsg& msg) {
  core.ProcessMidiMsg(msg.status, msg.data1, msg.data2);
}

void Vorlex::OnReset() {
  core.OnReset(GetSampleRate());
}

void Vorlex::OnProcessingResumed() {
  core.OnProcessingResumed();
}

std::uint32_t Vorlex::GetTailSamples() const {
  // The amplifier's filters and coupling capacitors fall below hearing well within this.
  constexpr double kAmplifierDecaySeconds = 0.5;
  const double rate = GetSampleRate() > 0.0 ? GetSampleRate() : 48000.0;
  double tail = kAmplifierDecaySeconds * rate;
  const auto snapshot = core.CabSimSnapshot();
  if (snapshot && snapshot->sampleRate > 0.0) {
    tail += static_cast<double>(snapshot->sampleCount) * rate / snapshot->sampleRate;
  }
  return static_cast<std::uint32_t>(
      std::min(std::ceil(tail), static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

bool Vorlex::SerializeState(kit::IByteChunk& chunk) const {
  const auto text = MakeStateDocumentText(stateMutex, state, core.MIDICCWordsForState(),
                                          core.MIDICCSeenForState());
  if (!text) return false;
  const auto prefix = MakeStateChunkPrefix(*text);
  if (!prefix) return false;
  // A state longer than a restore accepts fails the save cleanly instead of saving a
  // project that cannot be reopened.
  const std::int64_t total = static_cast<std::int64_t>(chunk.Size()) +
                             static_cast<std::int64_t>(prefix->size()) +
                             8 * std::int64_t{NParams()};
  if (total > kit::kMaxStateChunkBytes) return false;
  try {
    chunk.PutBytes(prefix->data(), static_cast<int>(prefix->size()));
    return SerializeParams(chunk);
  } catch (...) {
    return false;
  }
}

int Vorlex::UnserializeState(const kit::IByteChunk& chunk, int startPos) {
  auto restored =
      ReadStateChunkDocument(chunk.GetData(), static_cast<std::size_t>(chunk.Size()), startPos);
  if (!restored) return -1;
  const int end = static_cast<int>(restored->end);
  int result = end;
  if (end < chunk.Size()) {
    result = UnserializeParams(chunk, end);
    if (result < 0) return -1;
  } else {
    GetParam(0)->SetToDefault();
  }
  CommitRestoredState(std::move(restored->state), stateMutex, state, core);
  return result;
}

void Vorlex::OnRestoreState() {
  SendCurrentParamValuesFromDelegate();
  WorkspaceState restored;
  AmpDesign restoredDesign;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    restored = state.workspace;
    restoredDesign = state.design;
  }
  presetBank = restored.factoryCollection ? 0 : 1;
  currentDesignPath = restored.currentDesignPath;
  // Outside input: Save asks before it writes to this path (the Save As prompt proposes it).
  currentDesignPathConfirmed = false;
  presetIsFactory = restored.activePresetFactory;

  // Only a file name is taken from the host's chunk: a path in it must not lead the
  // preset path out of its bank's folder.
  presetPath.clear();
  const std::string fileName = FileNamePart(restored.activePresetFilename);
  const std::string& bankFolder = presetIsFactory ? factoryPresetFolder : userPresetFolder;
  if (!fileName.empty() && fileName != "." && fileName != ".." && !bankFolder.empty()) {
    presetPath = (std::filesystem::path(bankFolder) / fileName).string();
  }
  ListPresets(presetBank == 1, factoryPresetFolder, userPresetFolder, presets);
  presetIndex = PresetPosition(presets, presetPath);

  SetSavedDesign(restored.hasPresetBaseline ? restored.presetBaseline : restoredDesign);
  dirty = restored.presetModified;

  if (editor) {
    // From copies, with the lock released: whatever the editor does while it takes the
    // restored values may call back into an action that takes the lock itself.
    AmpDesign design;
    WorkspaceState workspace;
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      design = state.design;
      workspace = state.workspace;
    }
    PushRestoredStateToEditor(*editor, design, workspace);
  }

  core.RequestRebuild(-1, -1);
  SyncWorkspaceState();
  UpdateDirtyFlag();
}

// ---- GUI thread ----------------------------------------------------------------------------

void Vorlex::ToggleStateChangedParam() {
  BeginInformHostOfParamChange(0);
  SetParameterValue(0, GetParam(0)->Value() < 0.5 ? 1.0 : 0.0);
  EndInformHostOfParamChange(0);
}

void Vorlex::SetSavedDesign(const AmpDesign& design) {
  savedDesign = design;
  savedDesignValid = true;
  savedSamplesKnown = false;
}

void Vorlex::UpdateDirtyFlag(DirtyCheck check) {
  if (!savedDesignValid) return;
  try {
    bool same;
    {
      // A comparison, not a copy: it allocates nothing unless a text needs its UTF-8
      // repair, and reads the samples only for a full check.
      std::lock_guard<std::mutex> lock(stateMutex);
      if (check == DirtyCheck::kFull || !savedSamplesKnown) {
        savedSamplesKnown = false;
        savedSamplesSame = SameDesignSamples(state.design, savedDesign);
        savedSamplesKnown = true;
      }
      same =
          savedSamplesSame && SameDesignDocument(state.design, savedDesign, DesignSamples::kCounts);
    }
    const bool nowDirty = !same;
    if (nowDirty != dirty) {
      dirty = nowDirty;
      SyncWorkspaceState();
    }
  } catch (const std::exception&) {
    // Out of memory while comparing: the flag stays as it was.
  }
}

void Vorlex::SyncWorkspaceState() {
  const std::string activeFileName = FileNamePart(presetPath);
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    WorkspaceState& workspace = state.workspace;
    workspace.factoryCollection = presetBank == 0;
    workspace.activePresetFactory = presetIsFactory;
    workspace.activePresetFilename = activeFileName;
    workspace.currentDesignPath = currentDesignPath;
    workspace.presetModified = dirty;
    workspace.hasPresetBaseline = savedDesignValid;
    if (savedDesignValid) workspace.presetBaseline = savedDesign;
  }
  presetFolderExists = IsDirectory(presetBank == 1 ? userPresetFolder : factoryPresetFolder);

  if (editor) {
    std::string designName;
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      designName = state.design.name;
    }
    PushPresetBarToEditor(
        *editor, MakePresetBarView(presets, presetIndex, presetPath, designName, presetBank == 0,
                                   presetIsFactory, dirty, presetFolderExists, currentDesignPath));
  }
}

}  // namespace vorlex
