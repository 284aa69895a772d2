#pragma once
// What a canvas needs of the desktop around it: clipboard, file prompts, URLs, cursors. The
// X11 window provides the real ones; InProcessServices serves tests and headless use.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "kit/graphics/geometry.h"

namespace kit {

enum class EFileAction { Open, Save };

// Receives the chosen file's full path and its folder; an empty file name means dismissed.
using FileCompletion = std::function<void(const std::string& fileName, const std::string& folder)>;

class IPlatformServices {
 public:
  virtual ~IPlatformServices() = default;

  // GUI thread. Text is UTF-8. True when this program now holds the clipboard text.
  virtual bool SetTextInClipboard(const std::string& utf8) = 0;
  // GUI thread. False when the clipboard cannot be read; true with an empty text when it is
  // empty. The text comes back as valid UTF-8.
  virtual bool GetTextFromClipboard(std::string& utf8) = 0;
  // GUI thread. `extensions` is a blank-separated list without dots ("csv txt tsv"); empty
  // for any file. The completion runs later on the GUI thread, from Poll.
  virtual void PromptForFile(EFileAction action, const std::string& startName,
                             const std::string& startFolder, const std::string& extensions,
                             FileCompletion completion) = 0;
  // GUI thread. False when file prompts cannot be shown (the desktop has no program for
  // them): a prompt asked for then is dismissed without a word, so callers tell the user.
  virtual bool CanPromptForFile() { return true; }
  // GUI thread. Only http and https URLs are opened; false for anything else.
  virtual bool OpenURL(const std::string& url) = 0;
  virtual void SetMouseCursor(ECursor cursor) { (void)cursor; }
  // GUI thread, called by the canvas's timer: delivers completions that became ready.
  virtual void Poll() {}
};

// True for an http or https URL without blanks or control characters.
bool IsOpenableURL(const std::string& url);

// Clipboard in the process, prompts answered from a queue, URLs and cursors recorded.
class InProcessServices : public IPlatformServices {
 public:
  struct PromptRequest {
    EFileAction action = EFileAction::Open;
    std::string startName, startFolder, extensions;
  };
  struct Answer {
    std::string fileName, folder;
  };

  bool SetTextInClipboard(const std::string& utf8) override;
  bool GetTextFromClipboard(std::string& utf8) override;
  // Answered at the next Poll by the first queued answer, or dismissed when none is queued.
  void PromptForFile(EFileAction action, const std::string& startName,
                     const std::string& startFolder, const std::string& extensions,
                     FileCompletion completion) override;
  bool CanPromptForFile() override { return promptsAvailable; }
  bool OpenURL(const std::string& url) override;
  void SetMouseCursor(ECursor cursor) override { cursor_ = cursor; }
  void Poll() override;

  // Test controls.
  bool clipboardReadable = true;
  bool promptsAvailable = true;
  std::string clipboard;
  std::deque<Answer> answers;
  std::vector<PromptRequest> prompts;
  std::vector<std::string> openedURLs;
  ECursor cursor() const { return cursor_; }

 private:
  ECursor cursor_ = ECursor::ARROW;
  std::vector<FileCompletion> pending_;
};

}  // namespace kit
