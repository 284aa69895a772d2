#pragma once
// Saving and restoring the plug-in's state document inside the host's state chunk (layout
// in plugin/state_chunk_layout.h). The kit's parameter data around it is the plug-in
// class's business; these functions see only bytes and the state.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "design/amp_design.h"
#include "plugin/player_controls.h"

namespace vorlex {

class VorlexCore;

// The saved document: the design and workspace copied under `stateMutex`, with the player
// values that MIDI controllers have moved taken from the controllers (what the listener
// hears), serialised compactly. Never throws: invalid UTF-8 is replaced, and any other
// failure (memory) gives nullopt.
std::optional<std::string> MakeStateDocumentText(std::mutex& stateMutex, const PluginState& state,
                                                 const MIDICCWords& words,
                                                 const MIDICCSeenFlags& seen);

// The header, length and document of a saved state, ready to be appended: nullopt when the
// document is too long for the 32-bit length field.
std::optional<std::string> MakeStateChunkPrefix(const std::string& documentText);

struct RestoredStateDocument {
  PluginState state;
  std::int64_t end = 0;  // first byte after the document
};

// Reads and checks the state at `startPos` of a chunk of `size` bytes: header, JSON and the
// state document. nullopt for anything malformed; nothing is changed anywhere.
std::optional<RestoredStateDocument> ReadStateChunkDocument(const std::uint8_t* data,
                                                            std::size_t size,
                                                            std::int64_t startPos);

// Makes the restored state current: the controller takeovers end, the player values are
// fitted to the restored script (and copied into the design), and the audio side takes the
// amplifier and cabinet switches and the cabinet level. The trims reach the audio thread
// with the rebuild that follows the restore (they may be script-driven). Never throws
// after the state is swapped in.
void CommitRestoredState(PluginState&& restored, std::mutex& stateMutex, PluginState& state,
                         VorlexCore& core);

}  // namespace vorlex
