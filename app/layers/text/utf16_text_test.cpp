/*
 * Runs a table of valid and broken UTF-8 through the decoder, then checks the way back, including
 * surrogates without a partner.
 */
#include "app/layers/text/utf16_text.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(Utf16Text, ConvertsBothWaysAndReplacesWhatIsNotUtf8) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  // Some literals are split in two because a hex escape would otherwise take a following letter
  // such as "b" as another digit.
  const std::vector<Case> cases = {
      {"ascii", "Hi!", u"Hi!"},
      {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      {"four bytes make a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a stray continuation byte", "a\x80" "b", u"a\uFFFDb"},
      {"a cut sequence keeps the next character", "\xE2\x82" "A", u"\uFFFDA"},
      {"an overlong form", "\xC0\xAF", u"\uFFFD"},
      {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"a byte that starts nothing", "\xFF" "z", u"\uFFFDz"},
      {"cut at the end", "x\xF0\x9F", u"x\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16FromUtf8(c.utf8), c.utf16) << c.name;
  EXPECT_EQ(utf8FromUtf16(u"\u00E9\U0001F600a"), "\xC3\xA9\xF0\x9F\x98\x80" "a");
  EXPECT_EQ(utf8FromUtf16(std::u16string{u'a', char16_t(0xDC00), u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8FromUtf16(std::u16string{char16_t(0xD83D)}), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kestrune
