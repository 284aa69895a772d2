#pragma once
// What the document fuzz targets share: reading outside text as the plug-in does, and a
// comparison of two designs that sees every field the cabinet and the file keep (samples by
// the SameBits of dsp/shared_samples.h).

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "design/amp_design.h"
#include "design/design_document.h"
#include "design/json_nesting.h"

namespace vorlex {

// Outside text as the readers take it: nesting checked first, then parsed; discarded when
// either refuses.
inline nlohmann::json ParseOutsideText(std::string_view text) {
  if (!JsonTextNestingWithin(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, false);
}

inline bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The document of each (every row and amplifier field) and the flat cabinet fields, which
// the document leaves out when a pool IR row stands for them.
inline bool SameDesign(const AmpDesign& a, const AmpDesign& b) {
  return AmpDesignToJson(a).dump() == AmpDesignToJson(b).dump() && a.hasCabSimIR == b.hasCabSimIR &&
         SameBits(a.irSamples, b.irSamples) && a.irName == b.irName &&
         SameBits(a.sampleRate, b.sampleRate) && a.bitDepth == b.bitDepth &&
         a.floatingPoint == b.floatingPoint && a.originalChannels == b.originalChannels &&
         a.originalFrames == b.originalFrames && a.wasTruncated == b.wasTruncated &&
         a.usedLeftChannel == b.usedLeftChannel && a.hpfEnabled == b.hpfEnabled &&
         SameBits(a.hpfHz, b.hpfHz) && a.lpfEnabled == b.lpfEnabled && SameBits(a.lpfHz, b.lpfHz) &&
         a.truncationEnabled == b.truncationEnabled &&
         SameBits(a.truncationSeconds, b.truncationSeconds) && a.cabSimEnabled == b.cabSimEnabled &&
         SameBits(a.cabSimVolume, b.cabSimVolume);
}

}  // namespace vorlex
