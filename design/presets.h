#pragma once
// Preset folders and the preset listing. Presets are design files with the extension
// ".vrx" (any letter case) directly in a folder: the factory folder shipped with the plug-in
// bundle or the standalone program, and the user folder under the user's documents.
// Listing reads every preset in full: call it on the editor's thread or at construction,
// never on the audio thread.

#include <string>
#include <vector>

namespace vorlex {

struct PresetEntry {
  std::string path;  // the file's full path (its bytes as the file system gives them)
  std::string name;  // display name, valid UTF-8: the design's name, else the file stem
};

// "<documents>/Vorlex/Presets": the documents folder is XDG_DOCUMENTS_DIR from the
// user-dirs file, else $HOME/Documents. Empty when no home folder can be found.
std::string UserPresetFolder();

// The same rule for a given environment; null or empty values count as unset.
std::string UserPresetFolderFor(const char* home, const char* xdgConfigHome);

// "Presets" in Vorlex.vst3/Contents/Resources for the plug-in module, or in "Resources"
// beside the standalone program. Empty when the module's location cannot be found.
std::string FactoryPresetFolder();

// The factory folder for a module (shared library or program) at `modulePath`.
std::string FactoryPresetFolderForModule(const std::string& modulePath);

// Lists the user folder when `userCollection` is set, else the factory folder, sorted by
// PresetEntryLess. Files that do not read as designs are left out. True when the folder
// could be opened, also when it holds no preset. Never throws.
bool ListPresets(bool userCollection, const std::string& factoryFolder,
                 const std::string& userFolder, std::vector<PresetEntry>& out);

// By name without regard to ASCII case, then by path, both as unsigned bytes.
bool PresetEntryLess(const PresetEntry& a, const PresetEntry& b);

// The path of "Default.vrx" in `folder` when it is a regular file, else empty.
std::string DefaultPresetPath(const std::string& folder);

}  // namespace vorlex
