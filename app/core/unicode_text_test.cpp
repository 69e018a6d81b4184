#include "app/core/unicode_text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrune
