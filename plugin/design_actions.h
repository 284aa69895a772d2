#pragma once
// The pure pieces of the design-file and preset actions (Vorlex::OpenDesignFile and its
// neighbours in plugin/design_actions.cpp): which preset folder a file lies in, the file
// name a save prompt proposes, and the preset a step lands on.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "design/presets.h"

namespace vorlex {

// True when the parent folder of `filePath` and `folder`, both lexically normalised
// ("./" and "a/../" segments resolved, a trailing separator ignored), are the same path.
// An empty folder matches nothing.
bool FileLiesInFolder(const std::string& filePath, const std::string& folder);

// True when the two paths are the same after lexical normalisation.
bool SameNormalPath(const std::string& a, const std::string& b);

// The save prompt's proposal for a design called `designName`: the name with "/" and
// control characters replaced by "_", followed by ".vrx" ("Untitled.vrx" for an empty name).
std::string ProposedDesignFileName(const std::string& designName);

// The same replacement for a file name taken from a path.
std::string SanitizedFileName(const std::string& fileName);

// The entry a step of `direction` (previous for <= 0, next otherwise) lands on, with
// wrap-around: from the entry whose path equals presetPath byte for byte, else from
// presetIndex modulo the count. None for an empty listing.
std::optional<std::size_t> StepPresetTarget(const std::vector<PresetEntry>& presets,
                                            std::size_t presetIndex, const std::string& presetPath,
                                            int direction);

// The path up to and including its last "/" or "\", or empty when it has none.
std::string FolderPartOf(const std::string& path);

// A prompt's answer with `extension` (".vrx", ".wav") added when its file name has none, as
// the prompt's own file filter does not.
std::string WithDefaultExtension(const std::string& path, const std::string& extension);

}  // namespace vorlex
