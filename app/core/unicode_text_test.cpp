#include "app/core/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

TEST(UnicodeText, TrimsUnicodeWhiteSpaceAtBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"  red\t\n", "red"},
      {"\u00a0blue\u3000", "blue"},
      {"\u2003\u2028 a b \u202f\ufeff", "a b"},
      {"\u200b x", "\u200b x"},  // a zero-width space is not white space
      {"   ", ""},
      {"", ""},
      {"caf\u00e9", "caf\u00e9"},
      {"\xff ", "\xff"},  // malformed bytes stop the trim
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trimUnicodeWhitespace(in), out) << in;
}

TEST(UnicodeText, FirstGraphemeClusters) {
  struct Case {
    std::string text;
    std::size_t count;
    std::string expected;
  };
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // two regional indicators: one flag
  const Case cases[] = {
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 9, "abc"},
      {"abc", 0, ""},
      {"", 3, ""},
      {"e\xCC\x81x", 1, "e\xCC\x81"},  // a letter with its combining accent
      {flag + flag + "z", 2, flag + flag},
      {"\xE4\xBD\xA0\xE5\xA5\xBD!", 2, "\xE4\xBD\xA0\xE5\xA5\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(firstGraphemeClusters(c.text, c.count), c.expected) << c.text;
}

}  // namespace
}  // namespace kestrune
