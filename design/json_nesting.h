#pragma once
// The nesting limit of outside JSON (common/json_nesting.h) for a parsed value too, for the
// readers that are handed one.

#include <cstddef>

#include <nlohmann/json.hpp>

#include "common/json_nesting.h"

namespace vorlex {

using common::JsonStreamNestingWithin;
using common::JsonTextNestingWithin;
using common::kJsonTooDeepMessage;
using common::kMaxJsonNestingDepth;

// True when the arrays and objects of `value` nest at most maxDepth deep, without
// recursion.
bool JsonValueNestingWithin(const nlohmann::json& value,
                            std::size_t maxDepth = kMaxJsonNestingDepth);

}  // namespace vorlex
