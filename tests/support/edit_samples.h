#pragma once
// Tests change a design's samples where they stand; a design holds them immutably
// (SharedSamples), so each change builds a new buffer from an edited copy, as an edit of
// the plug-in would.

#include <functional>
#include <utility>
#include <vector>

#include "dsp/shared_samples.h"

namespace vorlex {

inline void EditSamples(SharedSamples& samples,
                        const std::function<void(std::vector<double>&)>& edit) {
  std::vector<double> copy = samples;
  edit(copy);
  samples = std::move(copy);
}

}  // namespace vorlex
