/*
 * Finds folders, module files and system names by asking the environment, the password database,
 * small KEY=value files, the dynamic loader and the kernel. The folder lookups build on each
 * other: DocumentsFolder needs ConfigFolder and HomeFolder, and ConfigFolder falls back on
 * HomeFolder, so an empty home passes upwards as an empty result. ModulePathOf yields the path
 * that FolderOf and BundleResourceFolder then take apart purely as text, without touching the
 * disk. Nothing is cached, so a changed variable or file shows at the next call.
 */
#include "kit/core/paths.h"

#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

namespace kit {

namespace {

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool IsAbsolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

// The size test keeps the root itself: "/home/a//" becomes "/home/a", while "/" stays "/".
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The value of KEY=value in a file of such lines, or nothing.
bool ReadAssignment(const std::string& file, std::string_view key, std::string& value) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view view = line;
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
    if (view.empty() || view.front() == '#') continue;
    // Requiring '=' straight after the key stops a longer name that merely begins with it from
    // matching. The strict size test comes first so that view[key.size()] is in range. The first
    // match wins, and value stays untouched when there is none.
    if (view.size() > key.size() && view.substr(0, key.size()) == key && view[key.size()] == '=') {
      value = UnquoteShellValue(view.substr(key.size() + 1));
      return true;
    }
  }
  return false;
}

}  // namespace

std::string UnquoteShellValue(std::string_view value) {
  // Trailing blanks and a carriage return must go before the quote tests, which expect the closing
  // quote to be the last character.
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
    value.remove_suffix(1);
  }
  // A lone quote character is both front and back, so at least two characters are required.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Skipping the backslash keeps the character after it literally: a\"b gives a"b. A backslash
      // at the very end has nothing to escape and is kept.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out.push_back(value[i]);
    }
    return out;
  }
  return std::string(value);
}

std::string HomeFolder() {
  std::string home = EnvironmentValue("HOME");
  if (IsAbsolute(home)) return StripTrailingSlashes(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  // The call returns 0 with a null result when the user has no entry, so both are tested. pw_dir
  // points into buffer, hence the copy into a string before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir && result->pw_dir[0] == '/') {
    return StripTrailingSlashes(result->pw_dir);
  }
  return {};
}

std::string ConfigFolder() {
  const std::string configHome = EnvironmentValue("XDG_CONFIG_HOME");
  if (IsAbsolute(configHome)) return StripTrailingSlashes(configHome);
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.config";
}

std::string DocumentsFolder() {
  const std::string home = HomeFolder();
  const std::string config = ConfigFolder();
  std::string value;
  if (!config.empty() && ReadAssignment(config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR", value)) {
    // The file's rule: either "$HOME/relative" or an absolute path.
    if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
      // Position 5 is just past "$HOME": with home "/home/a", "$HOME/Docs" becomes "/home/a/Docs".
      // Without a home this falls through to the last return, which is then empty.
      if (!home.empty()) return StripTrailingSlashes(home + value.substr(5));
    } else if (IsAbsolute(value)) {
      return StripTrailingSlashes(value);
    }
  }
  return home.empty() ? std::string() : home + "/Documents";
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (address && dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 &&
      map && map->l_name && map->l_name[0] != '\0') {
    char resolved[PATH_MAX];
    // When the name cannot be resolved, the loader's own spelling is returned instead.
    if (realpath(map->l_name, resolved)) return resolved;
    return map->l_name;
  }
  // The main program has no name in the link map; its own link is exact.
  char resolved[PATH_MAX];
  // readlink does not terminate what it writes, so one byte is held back for the terminator added
  // below.
  const ssize_t length = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  if (length <= 0) return {};
  resolved[length] = '\0';
  return resolved;
}

std::string ThisModulePath() {
  return ModulePathOf(reinterpret_cast<const void*>(&ThisModulePath));
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BundleResourceFolder(const std::string& modulePath) {
  // <bundle>.vst3/Contents/<arch>-linux/<file>
  const std::string archFolder = FolderOf(modulePath);
  // The slash is cut before each further FolderOf call, since a path ending in '/' would come back
  // unchanged. "/p/X.vst3/Contents/x86_64-linux/X.so" thus yields "x86_64-linux", then "Contents",
  // then "/p/X.vst3".
  if (archFolder.size() < 2) return {};
  const std::string archPath = archFolder.substr(0, archFolder.size() - 1);
  const std::string contentsFolder = FolderOf(archPath);
  const std::string archName = archPath.substr(contentsFolder.size());
  constexpr std::string_view kLinuxSuffix = "-linux";
  // Using <= demands some text before the suffix and also keeps the size subtraction from wrapping
  // below zero.
  if (archName.size() <= kLinuxSuffix.size() ||
      archName.compare(archName.size() - kLinuxSuffix.size(), kLinuxSuffix.size(), kLinuxSuffix) !=
          0) {
    return {};
  }
  if (contentsFolder.size() < 2) return {};
  const std::string contentsPath = contentsFolder.substr(0, contentsFolder.size() - 1);
  const std::string bundleFolder = FolderOf(contentsPath);
  if (contentsPath.substr(bundleFolder.size()) != "Contents") return {};
  const std::string bundlePath =
      bundleFolder.size() > 1 ? bundleFolder.substr(0, bundleFolder.size() - 1) : "";
  constexpr std::string_view kBundleSuffix = ".vst3";
  if (bundlePath.size() <= kBundleSuffix.size() ||
      bundlePath.compare(bundlePath.size() - kBundleSuffix.size(), kBundleSuffix.size(),
                         kBundleSuffix) != 0) {
    return {};
  }
  return contentsFolder + "Resources/";
}

std::string OSProductName() {
  std::string value;
  // The second file is consulted when the first cannot be opened or lacks the key; a key with an
  // empty value still counts as found.
  if (ReadAssignment("/etc/os-release", "PRETTY_NAME", value) ||
      ReadAssignment("/usr/lib/os-release", "PRETTY_NAME", value)) {
    return value;
  }
  return {};
}

std::string OSKernelRelease() {
  utsname names{};
  if (uname(&names) != 0) return {};
  return names.release;
}

std::string OSDescription() {
  std::string product = OSProductName();
  if (product.empty()) product = "Linux";
  const std::string release = OSKernelRelease();
  return release.empty() ? product : product + " " + release;
}

}  // namespace kit
