#include "design/presets.h"

#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "design/amp_design.h"
#include "design/design_document.h"

namespace vorlex {

namespace fs = std::filesystem;

namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

// -1, 0 or 1 as a and b compare as strings of unsigned bytes.
int CompareBytes(const std::string& a, const std::string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool IsSet(const char* value) {
  return value != nullptr && value[0] != '\0';
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (IsSet(home)) return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      IsSet(found->pw_dir)) {
    return found->pw_dir;
  }
  return "";
}

// The documents folder named by XDG_DOCUMENTS_DIR in a user-dirs file: "$HOME/..." or an
// absolute path in double quotes, backslash escaping the next character. The last such
// line counts. Empty when the file names none.
std::string DocumentsFolderFromUserDirs(const fs::path& file, const std::string& home) {
  std::ifstream in(file);
  std::string line, found;
  const std::string key = "XDG_DOCUMENTS_DIR";
  while (std::getline(in, line)) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.compare(i, key.size(), key) != 0) continue;
    i = line.find_first_not_of(" \t", i + key.size());
    if (i == std::string::npos || line[i] != '=') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line[i] != '"') continue;
    ++i;
    std::string value;
    if (line.compare(i, 5, "$HOME") == 0) {
      if (home.empty()) continue;
      value = home;
      i += 5;
      if (i < line.size() && line[i] != '/' && line[i] != '"') continue;  // "$HOMEx"
    } else if (i >= line.size() || line[i] != '/') {
      continue;  // only absolute or $HOME-relative paths are allowed
    }
    bool closed = false;
    for (; i < line.size(); ++i) {
      if (line[i] == '"') {
        closed = true;
        break;
      }
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value.push_back(line[i]);
    }
    if (closed && !value.empty()) found = value;
  }
  return found;
}

void ThisModuleAnchor() {}

// The file of the module (shared library or program) that holds this code.
std::string ThisModulePath() {
  Dl_info info{};
  void* extra = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&ThisModuleAnchor), &info, &extra, RTLD_DL_LINKMAP) == 0) {
    return "";
  }
  const auto* map = static_cast<const struct link_map*>(extra);
  std::error_code ec;
  if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') {
    // The main program: its loader entry has no name (and dli_fname is argv[0]).
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : program.string();
  }
  char* resolved = ::realpath(map->l_name, nullptr);
  if (resolved == nullptr) return map->l_name;
  std::string path = resolved;
  std::free(resolved);
  return path;
}

}  // namespace

std::string UserPresetFolderFor(const char* home, const char* xdgConfigHome) {
  const std::string homeFolder = IsSet(home) ? home : "";
  fs::path config;
  if (IsSet(xdgConfigHome) && xdgConfigHome[0] == '/') {
    config = xdgConfigHome;
  } else if (!homeFolder.empty()) {
    config = fs::path(homeFolder) / ".config";
  }
  std::string documents;
  if (!config.empty())
    documents = DocumentsFolderFromUserDirs(config / "user-dirs.dirs", homeFolder);
  if (documents.empty()) {
    if (homeFolder.empty()) return "";
    documents = (fs::path(homeFolder) / "Documents").string();
  }
  return (fs::path(documents) / "Vorlex" / "Presets").string();
}

std::string UserPresetFolder() {
  try {
    const std::string home = HomeFolder();
    return UserPresetFolderFor(home.c_str(), std::getenv("XDG_CONFIG_HOME"));
  } catch (const std::exception&) {
    return "";
  }
}

std::string FactoryPresetFolderForModule(const std::string& modulePath) {
  if (modulePath.empty()) return "";
  const fs::path folder = fs::path(modulePath).parent_path();
  fs::path resources;
  // Inside a bundle, <name>.vst3/Contents/<architecture>/<module>: the bundle's resources.
  const fs::path contents = folder.parent_path();
  if (contents.filename() == "Contents" &&
      LowerAscii(contents.parent_path().extension().string()) == ".vst3") {
    resources = contents / "Resources";
  } else {
    resources = folder;
    // The last non-empty component: a trailing separator leaves an empty file name.
    fs::path last = resources.filename();
    if (last.empty()) last = resources.parent_path().filename();
    if (last != "Resources") resources /= "Resources";
  }
  return (resources / "Presets").string();
}

std::string FactoryPresetFolder() {
  try {
    return FactoryPresetFolderForModule(ThisModulePath());
  } catch (const std::exception&) {
    return "";
  }
}

bool PresetEntryLess(const PresetEntry& a, const PresetEntry& b) {
  const int byName = CompareBytes(LowerAscii(a.name), LowerAscii(b.name));
  if (byName != 0) return byName < 0;
  return CompareBytes(a.path, b.path) < 0;
}

bool ListPresets(bool userCollection, const std::string& factoryFolder,
                 const std::string& userFolder, std::vector<PresetEntry>& out) {
  out.clear();
  const std::string& folder = userCollection ? userFolder : factoryFolder;
  if (folder.empty()) return false;
  try {
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec) return false;
    // An error while iterating ends the listing with the entries found so far.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      try {
        const fs::path& path = it->path();
        std::error_code statusError;
        const fs::file_status status = fs::status(path, statusError);  // follows links
        if (statusError || !fs::is_regular_file(status)) continue;
        if (LowerAscii(path.extension().string()) != ".vrx") continue;
        // ReadDesignFile refuses files above the design size limit before reading them.
        AmpDesign design;
        std::string error;
        if (!ReadDesignFile(path.string(), design, error)) continue;
        PresetEntry entry;
        entry.path = path.string();
        entry.name =
            !design.name.empty() ? design.name : common::MakeValidUtf8(path.stem().string());
        out.push_back(std::move(entry));
      } catch (const std::exception&) {
        // A preset that cannot be taken in is skipped like a broken one.
      }
    }
    std::sort(out.begin(), out.end(), PresetEntryLess);
  } catch (const std::exception&) {
    // Out of memory while sorting or growing the list: what was found stays listed.
  }
  return true;
}

std::string DefaultPresetPath(const std::string& folder) {
  if (folder.empty()) return "";
  try {
    const fs::path path = fs::path(folder) / "Default.vrx";
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::is_regular_file(status) ? path.string() : std::string();
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace vorlex
