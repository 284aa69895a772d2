#pragma once
// The per-user settings file "Tarnwell.Vorlex.settings.json" in the XDG config folder: the
// editor's colour theme and the date the update notice was last evaluated. Shared by every
// instance, process and deliverable. Every failure is silent and changes nothing in memory.
//
// The theme flag itself belongs to the editor's palette, which this library cannot reach:
// LoadSettings hands the theme back for the caller to apply, and SaveSettings is given the
// current flag. lastUpdateNoticeDate lives in the update check's record (update_check.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorlex {

inline constexpr const char* SettingsFileName = "Tarnwell.Vorlex.settings.json";
inline constexpr const char* SettingsFormatID = "com.tarnwell.vorlex.settings";
// Larger files are not ours; reading one whole would only cost memory.
inline constexpr std::size_t kSettingsFileMaxBytes = 64 * 1024;

// What a settings document holds; a member without a usable value stays empty.
struct SettingsValues {
  std::optional<std::uint8_t> themeFlag;  // 1 dark, 0 light
  std::optional<std::string> lastUpdateNoticeDate;
};

// The XDG config folder: $XDG_CONFIG_HOME when absolute, else $HOME/.config; empty when
// there is no home. Read at every call.
std::string GetLocalAppDataFolder();
// The folder joined with SettingsFileName; empty when the folder is.
std::string GetSettingsFilePath();

// The values of one parsed document, or nothing when the document must be ignored as a
// whole: not an object, "format" missing, not a string or not SettingsFormatID,
// "settingsVersion" missing or not a JSON number v with 1 <= v < 2 (booleans and huge
// values are refused, 1.5 passes). Never throws.
std::optional<SettingsValues> ReadSettingsJSON(const nlohmann::json& root);
// The same for a file's bytes: one JSON value, only white space after it (a UTF-8 byte order
// mark in front is accepted). Never throws.
std::optional<SettingsValues> ReadSettingsText(std::string_view text);

// Reads the settings file and stores its lastUpdateNoticeDate in the process's update record
// (under updateMutex). Returns what the file holds; the caller applies themeFlag. A missing,
// unreadable, oversized or bad file gives empty values and changes nothing. Construction
// thread.
SettingsValues LoadSettings();

// The exact bytes SaveSettings writes: sorted keys, two-space indent, raw UTF-8, LF line ends
// and one final LF. Invalid UTF-8 in the date is replaced by U+FFFD.
std::string SettingsDocumentText(std::uint8_t themeFlag, const std::string& lastUpdateNoticeDate);

// Writes the file with the given theme and the record's lastUpdateNoticeDate. The text goes
// to a fresh temporary file in the same folder that is then renamed over the old one, so a
// crash or a full disk never leaves a torn file; no fsync (GUI thread). Returns whether the
// file was replaced; on failure nothing changes. Takes updateMutex itself: never call it
// while holding it.
bool SaveSettings(std::uint8_t themeFlag);

// The same at an explicit path (tests and the two functions above).
SettingsValues LoadSettingsFrom(const std::string& path);
bool SaveSettingsTo(const std::string& path, std::uint8_t themeFlag);

}  // namespace vorlex
