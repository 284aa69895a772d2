/*
 * Checks web addresses and serves desktop requests in memory. Clipboard text and accepted URLs are
 * kept in members, while a file prompt is recorded and its completion waits for Poll. Poll pairs
 * waiting completions with queued answers, oldest first.
 */
#include "kit/graphics/platform.h"

#include "kit/graphics/text.h"

namespace kit {

bool IsOpenableURL(const std::string& url) {
  auto startsWithNoCase = [&](const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
      if (i >= url.size()) return false;
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return url.size() > i;  // something after the scheme
  };
  if (!startsWithNoCase("http://") && !startsWithNoCase("https://")) return false;
  // Unsigned, since a signed byte from 0x80 up would be negative and fail the control-character
  // test.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return common::IsValidUtf8(url);
}

bool InProcessServices::SetTextInClipboard(const std::string& utf8) {
  clipboard = common::MakeValidUtf8(utf8);
  clipboardReadable = true;
  return true;
}

bool InProcessServices::GetTextFromClipboard(std::string& utf8) {
  if (!clipboardReadable) return false;
  utf8 = clipboard;
  return true;
}

void InProcessServices::PromptForFile(EFileAction action, const std::string& startName,
                                      const std::string& startFolder, const std::string& extensions,
                                      FileCompletion completion) {
  prompts.push_back(PromptRequest{action, startName, startFolder, extensions});
  pending_.push_back(std::move(completion));
}

bool InProcessServices::OpenURL(const std::string& url) {
  if (!IsOpenableURL(url)) return false;
  openedURLs.push_back(url);
  return true;
}

void InProcessServices::Poll() {
  // A completion may open the next prompt, so take the current ones first.
  std::vector<FileCompletion> ready;
  // Prompts made by a completion wait for the next Poll.
  ready.swap(pending_);
  for (FileCompletion& completion : ready) {
    Answer answer;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    // An empty completion still uses up its answer; once answers run out, a default Answer is
    // passed.
    if (completion) completion(answer.fileName, answer.folder);
  }
}

}  // namespace kit
