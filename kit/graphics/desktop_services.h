#pragma once
// File prompts and URLs through the desktop's helper programs: zenity or kdialog for the
// prompts, xdg-open for URLs. Each is started with an argument vector (never a shell) and a
// small, clean environment; a prompt's answer is read from a non-blocking pipe by Poll, so
// the completion runs on the thread that polls (the GUI thread). GUI thread only.

#include <string>
#include <vector>

#include "kit/graphics/platform.h"

namespace kit {

class DesktopServices {
 public:
  // `searchPath`: the folders searched for the helper programs, as in PATH; it is also the
  // children's PATH.
  explicit DesktopServices(std::string searchPath = DefaultSearchPath());
  // Ends running prompts without calling their completions.
  ~DesktopServices();
  DesktopServices(const DesktopServices&) = delete;
  DesktopServices& operator=(const DesktopServices&) = delete;

  // When no helper program exists or it cannot start, the prompt is dismissed (the
  // completion gets an empty file name at the next Poll).
  void PromptForFile(EFileAction action, const std::string& startName,
                     const std::string& startFolder, const std::string& extensions,
                     FileCompletion completion);
  // True when zenity or kdialog is found in the search path.
  bool HasPromptProgram() const;
  // Starts xdg-open for an http or https URL. False for other URLs or when it cannot start.
  bool OpenURL(const std::string& url);
  // Reads the prompts' output, reaps finished helpers and runs completions. Never blocks.
  void Poll();
  bool HasPendingPrompts() const;
  // The pipes of running prompts (for a caller that waits with poll()).
  std::vector<int> PromptFds() const;

  static std::string DefaultSearchPath();
  // The prompt programs in the order they are tried.
  static constexpr const char* kPromptPrograms[] = {"zenity", "kdialog"};
  // The full path of an executable program found in `searchPath`, or empty.
  static std::string FindProgram(const std::string& name, const std::string& searchPath);
  // The argument vector (without the program itself) for "zenity" or "kdialog".
  static std::vector<std::string> PromptArguments(const std::string& program, EFileAction action,
                                                  const std::string& startName,
                                                  const std::string& startFolder,
                                                  const std::string& extensions);

 private:
  struct Child {
    int pid = -1;
    int fd = -1;  // the prompt's stdout; -1 when closed or for a URL opener
    bool prompt = false;
    bool exited = false;
    int status = 0;
    bool overflow = false;
    std::string output;
    FileCompletion completion;
  };
  int Spawn(const std::string& path, const std::vector<std::string>& args, int* readFd);
  std::vector<std::string> Environment() const;

  std::string searchPath_;
  std::vector<Child> children_;
  std::vector<FileCompletion> dismissed_;  // completions to run with an empty name
};

}  // namespace kit
