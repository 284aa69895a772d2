#include <gtest/gtest.h>

#include <cstring>

#include "kit/vst3/vst3_strings.h"

namespace kit {

using namespace vst3;

namespace {

TEST(Vst3Strings, FixedFieldsAreTerminatedAndCutBetweenCharacters) {
  char8 small[6];
  CopyUtf8(small, "ab\xC3\xA9\xC3\xA9");  // "abéé": the second é does not fit
  EXPECT_STREQ(small, "ab\xC3\xA9");
  char8 field[8];
  CopyUtf8(field,
           "a\xFF"
           "b");  // a stray byte becomes U+FFFD
  EXPECT_STREQ(field,
               "a\xEF\xBF\xBD"
               "b");

  char16 wide[3];
  CopyUtf16(wide, "x\xF0\x9F\x8E\xB8");  // the guitar needs a surrogate pair: it is dropped
  EXPECT_EQ(wide[0], u'x');
  EXPECT_EQ(wide[1], 0);
  char16 roomy[8];
  CopyUtf16(roomy, "\xF0\x9F\x8E\xB8");
  EXPECT_EQ(Utf16ToUtf8(roomy, 8), "\xF0\x9F\x8E\xB8");
}

TEST(Vst3Strings, HostTextStopsAtTheLimitOrTheTerminator) {
  const char16 text[] = {u'4', u'.', u'5', 0, u'9'};
  EXPECT_EQ(Utf16ToUtf8(text, 5), "4.5");
  EXPECT_EQ(Utf16ToUtf8(text, 2), "4.");
  const char16 lone[] = {0xD800, u'a', 0};
  EXPECT_EQ(Utf16ToUtf8(lone, 3),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(Utf16ToUtf8(nullptr, 3), "");
}

}  // namespace

}  // namespace kit
