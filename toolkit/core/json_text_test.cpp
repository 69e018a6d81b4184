#include "toolkit/core/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

using toolkit::parseJsonText;
using toolkit::parseJsonTextOrDiscarded;

namespace {

// What a call of parseJsonText gave: the value's dump, or the parse error's id, byte and text.
struct Outcome {
  std::string dump;
  int id = 0;
  std::size_t byte = 0;
  std::string message;
};

template <typename J, typename Text>
Outcome parsed(const Text& text) {
  Outcome out;
  try {
    out.dump = parseJsonText<J>(text).dump();
  } catch (const nlohmann::json::parse_error& e) {
    out.id = e.id;
    out.byte = e.byte;
    out.message = e.what();
  }
  return out;
}

constexpr const char* kParseError = "[json.exception.parse_error.101] parse error at ";

// Text that is not one whole JSON value, with what J::parse reports for it.
struct BadText {
  std::string_view text;
  std::size_t byte;
  const char* message;  // after kParseError
};

const BadText kBadTexts[] = {
    {R"({"a":})", 6,
     "line 1, column 6: syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal"},
    {"[1,2", 5, "line 1, column 5: syntax error while parsing array - unexpected end of input; expected ']'"},
    {"1 2", 3, "line 1, column 3: syntax error while parsing value - unexpected number literal; expected end of input"},
    {"", 1, "line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
    // Comments are not JSON: no call site asks for them to be skipped.
    {"[1] // x", 5,
     "line 1, column 5: syntax error while parsing value - invalid literal; last read: '1] /'; expected end of input"},
    // The view's length counts, not its first NUL.
    {std::string_view("\"a\0b\"", 5), 3,
     "line 1, column 3: syntax error while parsing value - invalid string: control character U+0000 (NUL) must be "
     "escaped to \\u0000; last read: '\"a<U+0000>'"},
};

template <typename J>
void expectBadTextsFailAsParseDoes() {
  for (const BadText& c : kBadTexts) {
    const Outcome out = parsed<J>(c.text);
    EXPECT_EQ(out.dump, "") << c.text;
    EXPECT_EQ(out.id, 101) << c.text;
    EXPECT_EQ(out.byte, c.byte) << c.text;
    EXPECT_EQ(out.message, std::string(kParseError) + c.message) << c.text;
    const J quiet = parseJsonTextOrDiscarded<J>(c.text);
    EXPECT_TRUE(quiet.is_discarded()) << c.text;
  }
}

}  // namespace

TEST(JsonText, BadTextFailsWithTheParsersErrorOrGivesADiscardedValue) {
  expectBadTextsFailAsParseDoes<nlohmann::json>();
  expectBadTextsFailAsParseDoes<nlohmann::ordered_json>();
}

TEST(JsonText, ValidTextGivesItsValueAndEachFlavourKeepsTheKeyOrderOfItsType) {
  struct Case {
    std::string_view text;
    const char* sortedDump;     // nlohmann::json sorts an object's keys
    const char* insertionDump;  // nlohmann::ordered_json keeps them as written
  };
  const Case cases[] = {
      {R"({"b":1,"a":[true,null,"x"],"c":{"z":0,"y":-2.5}})", R"({"a":[true,null,"x"],"b":1,"c":{"y":-2.5,"z":0}})",
       R"({"b":1,"a":[true,null,"x"],"c":{"z":0,"y":-2.5}})"},
      {" \n[ \"\\u00e9\", 18446744073709551615 ]\t", R"(["é",18446744073709551615])",
       R"(["é",18446744073709551615])"},
      {"\"text\"", "\"text\"", "\"text\""},
      // After a NUL the lexer sees the end of the input, as J::parse on a std::string does.
      {std::string_view("[1]\0[2]", 7), "[1]", "[1]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsed<nlohmann::json>(c.text).dump, c.sortedDump) << c.text;
    EXPECT_EQ(parsed<nlohmann::ordered_json>(c.text).dump, c.insertionDump) << c.text;
    EXPECT_EQ(parseJsonTextOrDiscarded<nlohmann::json>(c.text).dump(), c.sortedDump) << c.text;
    EXPECT_EQ(parseJsonTextOrDiscarded<nlohmann::ordered_json>(c.text).dump(), c.insertionDump) << c.text;
  }
}

TEST(JsonText, APointerStopsAtItsFirstNulAndAnArrayIsReadWithItsOwn) {
  const std::string textWithNul("\"a\0b\"", 5);
  // A std::string reads all its characters, a `const char*` only those before the NUL.
  EXPECT_EQ(parsed<nlohmann::json>(textWithNul).byte, 3u);
  EXPECT_NE(parsed<nlohmann::json>(textWithNul).message.find("control character U+0000"), std::string::npos);
  const Outcome pointer = parsed<nlohmann::json>(textWithNul.c_str());
  EXPECT_EQ(pointer.message, std::string(kParseError) +
                                 "line 1, column 3: syntax error while parsing value - invalid string: missing "
                                 "closing quote; last read: '\"a'");
  // A string literal is an array: its terminating NUL is read, and reported where the text
  // is cut short, as J::parse reports it.
  const Outcome literal = parsed<nlohmann::ordered_json>("\"abc");
  EXPECT_EQ(literal.byte, 5u);
  EXPECT_EQ(literal.message, std::string(kParseError) +
                                 "line 1, column 5: syntax error while parsing value - invalid string: control "
                                 "character U+0000 (NUL) must be escaped to \\u0000; last read: '\"abc<U+0000>'");
  EXPECT_EQ(parsed<nlohmann::ordered_json>(R"({"z":1,"a":2})").dump, R"({"z":1,"a":2})");
  EXPECT_TRUE(parseJsonTextOrDiscarded<nlohmann::json>("[1,").is_discarded());
  EXPECT_EQ(parseJsonTextOrDiscarded<nlohmann::json>("[1]"), nlohmann::json::array({1}));
}

TEST(JsonText, BytesAreReadWholeAsParseReadsAByteVector) {
  const std::string text = R"({"b":[1,2],"a":"x"})";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  EXPECT_EQ(parseJsonText<nlohmann::ordered_json>(bytes), nlohmann::ordered_json::parse(bytes));
  EXPECT_EQ(parseJsonText<nlohmann::json>(bytes).dump(), R"({"a":"x","b":[1,2]})");
  // A byte past the value is read, as J::parse reads it: here a NUL, which ends the input.
  std::vector<std::uint8_t> withNul = bytes;
  withNul.push_back(0);
  withNul.push_back('1');
  EXPECT_EQ(parseJsonText<nlohmann::json>(withNul).dump(), nlohmann::json::parse(withNul).dump());
  const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + 6);
  EXPECT_THROW(parseJsonText<nlohmann::json>(cut), nlohmann::json::parse_error);
  EXPECT_TRUE(parseJsonTextOrDiscarded<nlohmann::ordered_json>(cut).is_discarded());
  EXPECT_THROW(parseJsonText<nlohmann::json>(std::vector<std::uint8_t>{}), nlohmann::json::parse_error);
}
