// The plain character tests and the scanner that stand in for regular expressions over
// outside text: each answers as the pattern it replaced (kept here as the oracle, on texts
// short enough for it) and stays flat on texts of 50,000 characters, which overflow the
// stack of the pattern engine.
#include "app/core/ascii_scan.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "toolkit/testing/child_campaign.h"

namespace kestrune {
namespace {

using toolkit::testing::joinedPieceTexts;

TEST(AsciiScan, DigitsAnswerAsTheDigitsPattern) {
  const std::regex digits("^[0-9]+$");
  std::vector<std::string> texts = joinedPieceTexts(
      11, {"0", "9", "5", "a", " ", "\n", "\r", std::string(1, '\0'), "\xD9\xA3" /* an Arabic-Indic digit */, "-", "+", "."}, 3000, 8);
  texts.insert(texts.end(), {"", "0", "0123456789", "12a4", " 1", "1 ", "1\n", "\n1", "\xEF\xBC\x91"});
  for (const std::string& text : texts) {
    EXPECT_EQ(isAsciiDigits(text), std::regex_match(text, digits)) << ::testing::PrintToString(text);
  }
  EXPECT_TRUE(isAsciiDigits(std::string(50000, '7')));
  EXPECT_FALSE(isAsciiDigits(std::string(50000, '7') + "x"));
  EXPECT_FALSE(isAsciiDigits("x" + std::string(50000, '7')));
}

TEST(AsciiScan, Sha256DigestsAnswerAsTheDigestPattern) {
  const std::regex digest("^[a-f0-9]{64}$");
  const std::string good(64, 'a');
  std::vector<std::string> texts = joinedPieceTexts(12, {"0123456789abcdef", "0f", "a", "A", "g", " ", "\n"}, 3000, 6);
  for (const std::string extra : {"", "0", "F", "\n", " "}) {
    texts.push_back(good.substr(1) + extra);
    texts.push_back(good + extra);
    texts.push_back(extra + good.substr(1));
  }
  texts.push_back("");
  for (const std::string& text : texts) {
    EXPECT_EQ(isSha256HexDigest(text), std::regex_match(text, digest)) << ::testing::PrintToString(text);
  }
  EXPECT_FALSE(isSha256HexDigest(std::string(50000, 'a')));
}

TEST(AsciiScan, ClassesAreTheCLocales) {
  for (int c = -128; c < 128; ++c) {
    const char ch = static_cast<char>(c);
    const std::string one(1, ch);
    EXPECT_EQ(isAsciiSpace(ch), std::regex_match(one, std::regex("\\s"))) << c;
    EXPECT_EQ(isAsciiDigit(ch), std::regex_match(one, std::regex("\\d"))) << c;
    EXPECT_EQ(isAsciiLetter(ch), std::regex_match(one, std::regex("[A-Za-z]"))) << c;
    EXPECT_EQ(isAsciiHexDigit(ch), std::regex_match(one, std::regex("[0-9A-Fa-f]"))) << c;
  }
}

TEST(AsciiScanner, StepsAdvanceAndAFailureSticks) {
  AsciiScanner scan("  [ key = 12x");
  EXPECT_TRUE(scan.blanks().literal("[").blanks().literal("key").blanks().oneOf("=.").blanks().ok());
  EXPECT_EQ(scan.run(isAsciiDigit), "12");
  EXPECT_EQ(scan.rest(), "x");
  EXPECT_FALSE(scan.atEnd());
  // No digit here: the run fails, and so does every later step, even one that would fit.
  EXPECT_EQ(scan.run(isAsciiDigit), "");
  EXPECT_FALSE(scan.ok());
  EXPECT_FALSE(scan.literal("x").ok());
  EXPECT_EQ(scan.rest(), "");

  AsciiScanner words("'name'=");
  EXPECT_TRUE(words.anyOf({"name", "\"name\"", "'name'"}).oneOf("=").atEnd());
  EXPECT_FALSE(AsciiScanner("nam").anyOf({"name"}).ok());
  EXPECT_FALSE(AsciiScanner("").oneOf("=").ok());
  EXPECT_TRUE(AsciiScanner("").blanks().atEnd());
  // Blanks over a long run stay one flat loop.
  const std::string spaced = std::string(50000, ' ') + "[";
  AsciiScanner wide(spaced);
  EXPECT_TRUE(wide.blanks().literal("[").atEnd());
}

}  // namespace
}  // namespace kestrune
