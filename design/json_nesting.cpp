#include "design/json_nesting.h"

#include <utility>
#include <vector>

namespace vorlex {

bool JsonValueNestingWithin(const nlohmann::json& value, std::size_t maxDepth) {
  // Containers still to visit, with their depth (the outermost one is at depth 1).
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending;
  if (value.is_structured()) pending.emplace_back(&value, 1);
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > maxDepth) return false;
    for (const nlohmann::json& child : *node) {
      if (child.is_structured()) pending.emplace_back(&child, depth + 1);
    }
  }
  return true;
}

}  // namespace vorlex
