/*
 * Checks that the nesting limit gives the same verdict on a raw text, on a stream and on a parsed
 * value, with brackets inside strings left out of the count.
 */
#include "design/json_nesting.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace vorlex {

TEST(JsonNesting, CountsArraysAndObjectsOutsideStrings) {
  const struct {
    const char* what;
    std::string text;
    bool within;  // at most 3 levels
  } cases[] = {
      {"flat", "1", true},
      {"three levels", "{\"a\":[{}]}", true},
      {"four levels", "[[[[]]]]", false},
      {"siblings do not add up", "[[[]],[[]],[[]]]", true},
      {"brackets in a string", "[\"[[[[{{{{\"]", true},
      {"an escaped quote keeps the string open", "[\"\\\"[[[[\"]", true},
      {"an escaped backslash closes it", "[\"\\\\\",[[[]]]]", false},
      {"unbalanced closers", "]]]][[[", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JsonTextNestingWithin(c.text, 3), c.within);
    // The two leading spaces put the start at 2, so the check has to work from the current
    // position, not from 0.
    std::istringstream stream("  " + c.text);
    stream.seekg(2);
    EXPECT_EQ(JsonStreamNestingWithin(stream, 3), c.within);
    EXPECT_EQ(stream.tellg(), 2);  // left where it was
    // Text that is not valid JSON, such as the unbalanced closers, gives a discarded value with
    // nothing to measure.
    const nlohmann::json value = nlohmann::json::parse(c.text, nullptr, false);
    if (!value.is_discarded()) EXPECT_EQ(JsonValueNestingWithin(value, 3), c.within);
  }
  // No limit is passed, so the default of 512 applies.
  EXPECT_TRUE(JsonTextNestingWithin(std::string(512, '[')));
  EXPECT_FALSE(JsonTextNestingWithin(std::string(513, '[')));
}

}  // namespace vorlex
