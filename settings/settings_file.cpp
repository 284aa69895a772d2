/*
 * Turns a small JSON document on disk into a SettingsValues and back into a file. A load goes
 * through a size-capped read, a nesting check, the parse and the field checks, and a failure at
 * one of these steps gives empty values. The theme passes through the caller, while the notice
 * date lives in the shared update record: a load copies it there under updateMutex and a save
 * takes it from there. Load before the first save, because the record's date starts empty and a
 * save writes it over the stored one.
 */
#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "common/json_nesting.h"
#include "common/utf8.h"
#include "kit/core/paths.h"
#include "settings/update_check.h"

namespace vorlex {

namespace {

// The whole file when it opens and holds at most kSettingsFileMaxBytes.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::error_code ec;  // only regular files: opening a FIFO would wait for a writer
  if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec)) return std::nullopt;
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[4096];
  // The last block is usually short, which fails the stream but still leaves bytes to append. For
  // 5000 bytes the reads give 4096, then 904 with a failed stream, then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Checked per block, so a huge file costs at most one block beyond the cap; exactly 65536
    // bytes still pass.
    if (text.size() > kSettingsFileMaxBytes) return std::nullopt;
  }
  // Reaching the end sets eof and fail, so only bad() tells a read error from a complete file.
  if (in.bad()) return std::nullopt;
  return text;
}

// write may take fewer bytes than asked, so this goes on from the first byte not yet written. A
// signal repeats the call; a return of 0 counts as failure, since repeating it could loop forever.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string GetLocalAppDataFolder() {
  return kit::ConfigFolder();
}

std::string GetSettingsFilePath() {
  const std::string folder = GetLocalAppDataFolder();
  // Without this the bare file name would be a path relative to the working directory.
  if (folder.empty()) return {};
  return (std::filesystem::path(folder) / SettingsFileName).string();
}

std::optional<SettingsValues> ReadSettingsJSON(const nlohmann::json& root) {
  try {
    if (!root.is_object()) return std::nullopt;
    const auto format = root.find("format");
    if (format == root.end() || !format->is_string() ||
        format->get<std::string>() != SettingsFormatID) {
      return std::nullopt;
    }
    // A number whose integer part is 1; a boolean, a string or 1e300 is not.
    const auto version = root.find("settingsVersion");
    if (version == root.end() || !version->is_number()) return std::nullopt;
    const double v = version->get<double>();
    // In this negated form a NaN is refused too, because both comparisons are false for it.
    if (!(v >= 1.0 && v < 2.0)) return std::nullopt;

    SettingsValues values;
    const auto theme = root.find("theme");
    if (theme != root.end() && theme->is_string()) {
      const std::string& name = theme->get_ref<const std::string&>();
      // An unknown name such as "Dark" leaves themeFlag empty without refusing the rest of the
      // document.
      if (name == "dark") values.themeFlag = 1;
      if (name == "light") values.themeFlag = 0;
    }
    const auto date = root.find("lastUpdateNoticeDate");
    if (date != root.end() && date->is_string())
      values.lastUpdateNoticeDate = date->get<std::string>();
    return values;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<SettingsValues> ReadSettingsText(std::string_view text) {
  try {
    // The parser takes a byte order mark and trailing white space, and refuses anything else
    // after the value.
    if (!common::JsonTextNestingWithin(text)) return std::nullopt;
    // Malformed text makes parse throw, and the handler below turns that into an empty result.
    return ReadSettingsJSON(nlohmann::json::parse(text.begin(), text.end()));
  } catch (...) {
    return std::nullopt;
  }
}

SettingsValues LoadSettingsFrom(const std::string& path) {
  if (path.empty()) return {};
  const std::optional<std::string> text = ReadSmallFile(path);
  if (!text) return {};
  std::optional<SettingsValues> values = ReadSettingsText(*text);
  if (!values) return {};
  // A document without a date leaves the record's date alone, but an empty string replaces it. The
  // file has been read by now, so the mutex is not held during disk access.
  if (values->lastUpdateNoticeDate) {
    UpdateCheckRecord& record = TheUpdateCheckRecord();
    std::lock_guard<std::mutex> lock(record.updateMutex);
    record.lastUpdateNoticeDate = *values->lastUpdateNoticeDate;
  }
  return *values;
}

SettingsValues LoadSettings() {
  return LoadSettingsFrom(GetSettingsFilePath());
}

std::string SettingsDocumentText(std::uint8_t themeFlag, const std::string& lastUpdateNoticeDate) {
  nlohmann::json document = nlohmann::json::object();
  document["format"] = SettingsFormatID;
  document["settingsVersion"] = 1;
  document["theme"] = themeFlag != 0 ? "dark" : "light";
  // dump throws on invalid UTF-8, so an unrepaired date would make the whole save fail.
  document["lastUpdateNoticeDate"] = common::MakeValidUtf8(lastUpdateNoticeDate);
  return document.dump(2) + "\n";
}

bool SaveSettingsTo(const std::string& path, std::uint8_t themeFlag) {
  if (path.empty()) return false;
  try {
    const std::filesystem::path target(path);
    std::error_code error;
    // An existing folder gives false without an error: only the error counts.
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) return false;

    // Copied in a scope of its own, so that updateMutex is free again before the slow file work.
    std::string date;
    {
      UpdateCheckRecord& record = TheUpdateCheckRecord();
      std::lock_guard<std::mutex> lock(record.updateMutex);
      date = record.lastUpdateNoticeDate;
    }
    const std::string text = SettingsDocumentText(themeFlag, date);

    // A unique name per writer, so two processes saving at once never share a temporary.
    std::string temporary = path + ".XXXXXX";
    // mkostemp writes the chosen name into the string itself, so the rename and unlink below use
    // the real name.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp makes the file 0600; a settings file needs no more.
    bool ok = WriteAll(fd, text);
    // close can report a write error that came late, and it runs after a failed write too, so the
    // descriptor does not leak.
    if (::close(fd) != 0) ok = false;
    // Only a completely written file is renamed into place; otherwise the temporary is removed and
    // the old file stays as it was.
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
  } catch (...) {
    return false;
  }
}

bool SaveSettings(std::uint8_t themeFlag) {
  return SaveSettingsTo(GetSettingsFilePath(), themeFlag);
}

}  // namespace vorlex
