#pragma once
// The plug-in state document: the JSON form of a PluginState that the host keeps in its
// project (the current design, a second copy of its cabinet data, the player values, the
// workspace flags and the preset baseline). A document from a host project is outside
// input: the reader checks everything and fills the state all at once or not at all.

#include <string>

#include <nlohmann/json.hpp>

#include "design/amp_design.h"

namespace vorlex {

inline constexpr const char* kPluginStateFormat = "com.tarnwell.vorlex.plugin-state";
constexpr int kPluginStateVersion = 1;

nlohmann::json PluginStateToJson(const PluginState& state);

// On success `out` is replaced as a whole and `error` emptied; on failure `out` is
// untouched. A restored "activePresetFilename" that is not a bare file name is dropped, and
// a "currentDesignPath" that does not name an existing regular ".vrx" file is cleared, so
// that a project cannot aim a later save at an arbitrary file.
bool PluginStateFromJson(const nlohmann::json& document, PluginState& out, std::string& error);

// The member `key` of `object` must exist (its absence raises the library's error) and be
// a bool; otherwise false with key + " must be a boolean".
bool ReadRequiredBool(const nlohmann::json& object, const char* key, bool& out, std::string& error);

// True for a bare file name: not empty, no "/", not "." or "..".
bool IsBareFileName(const std::string& name);

// True when `path` names an existing regular file whose name ends in ".vrx" (any case).
bool IsDesignFilePath(const std::string& path);

}  // namespace vorlex
