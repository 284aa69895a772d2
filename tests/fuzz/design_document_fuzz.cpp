// Fuzzes the design reader with the writer's round trip as its property: any text. A
// document the reader accepts gives a design that the writer either refuses with a message
// or writes to a document that reads back as the same design, so a design that loads
// never changes by being saved.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "design_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlex;
  const nlohmann::json document =
      ParseOutsideText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (document.is_discarded()) return 0;
  AmpDesign design;
  std::string error;
  if (!AmpDesignFromJson(document, design, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (!error.empty()) std::abort();

  // What WriteDesignFile does before it touches a file.
  if (!design.Validate(error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::string text = AmpDesignToJson(design).dump(2);
  if (!DesignTextFitsFile(text.size(), error)) return 0;
  AmpDesign again;
  if (!AmpDesignFromJson(ParseOutsideText(text), again, error)) {
    if (error.empty()) std::abort();
    return 0;  // refused by the save, with the reader's message
  }
  if (!SameDesign(design, again)) std::abort();
  return 0;
}
