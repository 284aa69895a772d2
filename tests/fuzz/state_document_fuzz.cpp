// Fuzzes the plug-in state reader: any text. A refused state has a message; an accepted
// one saves to a document that is accepted again and saves to the same text, so a
// project reopened and saved once more keeps its state.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "design/plugin_state_document.h"
#include "design_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlex;
  const nlohmann::json document =
      ParseOutsideText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (document.is_discarded()) return 0;
  PluginState state;
  std::string error;
  if (!PluginStateFromJson(document, state, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  // The chunk's text replaces bytes that are not UTF-8, as the state save does.
  const auto text = [](const PluginState& s) {
    return PluginStateToJson(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  const std::string saved = text(state);
  PluginState again;
  if (!PluginStateFromJson(ParseOutsideText(saved), again, error)) std::abort();
  if (text(again) != saved) std::abort();
  return 0;
}
