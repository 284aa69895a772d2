#pragma once
// Where things live on this machine: the user's documents and configuration folders, the
// file of the loaded module that holds a given code address, the resource folder of a
// VST3 bundle, and a description of the operating system. All paths are UTF-8 byte
// strings as the file system holds them; an empty string means "not found". Thread-safe.

#include <string>
#include <string_view>

namespace kit {

// XDG_DOCUMENTS_DIR from the user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs), else
// $HOME/Documents.
std::string DocumentsFolder();

// $XDG_CONFIG_HOME when it is set and absolute, else $HOME/.config.
std::string ConfigFolder();

// The user's home folder: $HOME when absolute, else the password database's entry.
std::string HomeFolder();

// The canonical path of the shared object or program that contains address (dladdr and
// realpath); the running program (/proc/self/exe) when the address lies in it.
std::string ModulePathOf(const void* address);

// The module that contains the kit itself: the plug-in bundle's library, or the program.
std::string ThisModulePath();

// For a module at <bundle>.vst3/Contents/<arch>-linux/<name>.so: the bundle's
// Contents/Resources/ folder with a trailing '/'. Empty for any other module path.
std::string BundleResourceFolder(const std::string& modulePath);

// The folder part of a path with a trailing '/', empty when the path has none.
std::string FolderOf(const std::string& path);

// A shell-style value as os-release and user-dirs files write them: "double quoted" with
// backslash escapes, 'single quoted' or bare (trailing blanks dropped).
std::string UnquoteShellValue(std::string_view value);

// PRETTY_NAME of /etc/os-release (or /usr/lib/os-release), empty when absent.
std::string OSProductName();
// The kernel release (uname -r).
std::string OSKernelRelease();
// "<PRETTY_NAME> <kernel release>", or "Linux <kernel release>" without an os-release file.
std::string OSDescription();

}  // namespace kit
