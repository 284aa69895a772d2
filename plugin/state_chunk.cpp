/*
 * Saving copies the state, turns the copy into text and puts the binary header before it;
 * restoring checks the bytes, builds a separate state and only then swaps it in. The mutex is held
 * just for the copy and the swap, so parsing and serialising never keep another thread waiting for
 * it. A failure while reading leaves the current state as it was.
 */
#include "plugin/state_chunk.h"

#include <exception>
#include <string_view>
#include <utility>

#include "design/controls_script.h"
#include "design/json_nesting.h"
#include "design/plugin_state_document.h"
#include "plugin/state_chunk_layout.h"
#include "plugin/vorlex_core.h"

namespace vorlex {

std::optional<std::string> MakeStateDocumentText(std::mutex& stateMutex, const PluginState& state,
                                                 const MIDICCWords& words,
                                                 const MIDICCSeenFlags& seen) {
  try {
    PluginState copy;
    {
      // The lock ends with this block; the slow work below uses the copy alone.
      std::lock_guard<std::mutex> lock(stateMutex);
      copy = state;
    }
    ControlsScript script;
    // If the script does not parse, its controls cannot be matched to controllers and the stored
    // values are saved as they are.
    if (ParseControlsScript(copy.design.script, script)) {
      ApplyMIDICCOverrides(script, copy.workspace.playerControlValues, words, seen);
    }
    // The values are kept in both the design and the workspace, so the two have to agree in the
    // document.
    copy.design.playerControlValues = copy.workspace.playerControlValues;
    return CompactStateDocumentText(PluginStateToJson(copy));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> MakeStateChunkPrefix(const std::string& documentText) {
  const auto header = MakeStateChunkHeader(documentText.size());
  if (!header) return std::nullopt;
  std::string bytes;
  // For a document of 100 bytes this is 112: the 12 header bytes and the text.
  bytes.reserve(header->size() + documentText.size());
  bytes.append(reinterpret_cast<const char*>(header->data()), header->size());
  bytes.append(documentText);
  return bytes;
}

std::optional<RestoredStateDocument> ReadStateChunkDocument(const std::uint8_t* data,
                                                            std::size_t size,
                                                            std::int64_t startPos) {
  const auto span = ReadStateChunkHeader(data, size, startPos);
  if (!span) return std::nullopt;
  try {
    const std::string_view text(reinterpret_cast<const char*>(data) + span->documentBegin,
                                static_cast<std::size_t>(span->documentLength));
    // Tested on the raw text, so input nested too deeply is refused before a tree is built from
    // it.
    if (!JsonTextNestingWithin(text)) return std::nullopt;
    // With exceptions switched off, a syntax error gives a discarded value; the catch below is for
    // other failures, such as memory.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) return std::nullopt;
    RestoredStateDocument restored;
    std::string error;
    // A state filled only in part is local and is dropped here.
    if (!PluginStateFromJson(document, restored.state, error)) return std::nullopt;
    restored.end = span->end;
    return restored;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void CommitRestoredState(PluginState&& restored, std::mutex& stateMutex, PluginState& state,
                         VorlexCore& core) {
  // Parsing and fitting allocate, so they run on the restored copy before the swap.
  ControlsScript script;
  // The result can be ignored: for a script with an error, the fitting below empties the values.
  ParseControlsScript(restored.design.script, script);
  FitPlayerControlValues(script, restored.workspace.playerControlValues);
  restored.design.playerControlValues = restored.workspace.playerControlValues;
  // Read before the swap, after which `restored` holds the previous state.
  const bool amplifierEnabled = restored.design.amplifierEnabled;
  const bool cabSimEnabled = restored.design.cabSimEnabled;
  const double cabSimLevel = restored.design.cabSimVolume;

  // Cleared before the swap, so that a save running between the two steps does not lay earlier
  // controller positions over the restored values.
  core.ClearMIDICCSeen();
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    std::swap(state, restored);
  }
  core.SetAudioSwitches(amplifierEnabled, cabSimEnabled, cabSimLevel);
  // `restored` now holds the previous state and is freed here, outside the lock.
}

}  // namespace vorlex
