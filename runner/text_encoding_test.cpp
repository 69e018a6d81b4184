/*
 * Compares the exact output of the three conversions for valid, ill-formed and empty input.
 */
#include "runner/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace vellicor {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::string expected;
};

// A refused second byte is read again as a new start: in ED A0 80 the lead fails at A0, then A0
// and 80 fail alone, giving three replacements. E2 82 before z is a valid beginning and gives one.
TEST(LenientUtf8, ReplacesEachIllFormedPartWithOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  const Utf8Case cases[] = {
      {"ascii", "plain.png", "plain.png"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"stray continuation", "a\x80z", "a" + r + "z"},
      {"latin-1 byte", "caf\xE9.png", "caf" + r + ".png"},
      {"truncated at the end", "x\xE2\x82", "x" + r},
      {"truncated before ascii", "\xE2\x82z", r + "z"},
      {"overlong", "\xC0\xAF", r + r},
      {"encoded surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"empty", "", ""},
  };
  for (const Utf8Case& c : cases) EXPECT_EQ(lenientUtf8(c.bytes), c.expected) << c.name;
}

TEST(WideToUtf8, PairsBecomeOneCharacterAndLoneSurrogatesAreReplaced) {
  EXPECT_EQ(wideToUtf8(u"\u00e9t\u00e9"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(wideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // The closing 0 is needed, as the array is read up to its first NUL.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  // Split in two because the b would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(wideToUtf8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(wideToUtf8(u""), "");
}

TEST(Utf8ToWide, RoundTripsValidTextAndReadsInvalidBytesLeniently) {
  const std::string text = "Fichier \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80.png";
  EXPECT_EQ(wideToUtf8(utf8ToWide(text)), text);
  EXPECT_EQ(utf8ToWide("a\xFF"), u"a\uFFFD");
  EXPECT_TRUE(utf8ToWide("").empty());
}

}  // namespace
}  // namespace vellicor
