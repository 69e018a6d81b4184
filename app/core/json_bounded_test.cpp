/*
 * Compares the bounded parser with the toolkit's reading of the same text, then checks the depth
 * limit, failures, appending and conversion to ordered JSON. Helpers build the inputs: nested()
 * and nestedValue() control depth, as text and as values, while manyKeys() controls the number of
 * keys, so objects fall on either side of the size at which the builder starts its index.
 */
#include "app/core/json_bounded.h"

#include <gtest/gtest.h>

#include <string>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// nested(2) is "[[]]", two levels.
std::string nested(int levels) { return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']'); }

// An object of `keys` members "k0".."k<keys-1>", then "last" or a repetition of `repeated`.
std::string manyKeys(int keys, const std::string& repeated = "") {
  // manyKeys(2) gives k0, k1 and last, so keys + 1 members; with a repetition of one of its keys
  // the object has just `keys` members.
  std::string text = "{";
  for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += repeated.empty() ? "\"last\":true}" : "\"" + repeated + "\":\"again\"}";
  return text;
}

TEST(BoundedJson, ReadsWhatTheLibraryReadsInTheSameOrder) {
  const std::string texts[] = {
      R"({"b":1,"a":[true,null,-3,4.5,"x\u00e9"],"c":{"z":{},"y":[]}})",
      R"([1,{"k":"v","k":"w"},[[]]])",
      R"("just text")",
      "  17  ",
      manyKeys(40, "k3"),   // a repeated key in an object with an index of its keys
      manyKeys(5, "k1"),    // and in a small one
      R"({"x":{"x":{"x":1},"x":2}})",  // repeated keys in nested objects
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(parseBoundedJson<ordered_json>(text), toolkit::parseJsonText<ordered_json>(text)) << text;
    // Equality takes 1 and 1.0 as the same and the dumps do not, so the texts are compared as
    // well.
    EXPECT_EQ(parseBoundedJson<ordered_json>(text).dump(), toolkit::parseJsonText<ordered_json>(text).dump()) << text;
    EXPECT_EQ(parseBoundedJson<json>(text), toolkit::parseJsonText<json>(text)) << text;
  }
  // Key order is kept, and a repeated key keeps its first place with its last value.
  const ordered_json many = parseBoundedJson<ordered_json>(manyKeys(40, "k3"));
  EXPECT_EQ(many.size(), 40u);
  EXPECT_EQ(many.begin().key(), "k0");
  EXPECT_EQ(std::next(many.begin(), 3).key(), "k3");
  EXPECT_EQ(many["k3"], "again");
  EXPECT_EQ((--many.end()).key(), "k39");
}

TEST(BoundedJson, NestingPastTheLimitIsRefusedWithoutRecursion) {
  EXPECT_EQ(parseBoundedJson<ordered_json>(nested(kMaxBoundedJsonDepth)).size(), 1u);
  EXPECT_THROW(parseBoundedJson<ordered_json>(nested(kMaxBoundedJsonDepth + 1)), JsonTooDeep);
  // The object is a level too: with 3 arrays inside it makes 4, with 2 it makes 3.
  EXPECT_THROW(parseBoundedJson<json>("{\"a\":" + nested(3) + "}", 3), JsonTooDeep);
  EXPECT_NO_THROW(parseBoundedJson<json>("{\"a\":" + nested(2) + "}", 3));
  // A request nested 100,000 levels deep: refused, and a handler of the library's own
  // errors catches the refusal.
  try {
    // Parsing stops at the 256th array, which would be the 257th open container.
    parseBoundedJson<ordered_json>(R"({"id":)" + nested(100000) + "}");
    ADD_FAILURE() << "parsed";
  } catch (const nlohmann::json::exception& e) {
    EXPECT_STREQ(e.what(), "JSON nests deeper than 256 levels");
  }
  EXPECT_TRUE(tryParseBoundedJson<ordered_json>(nested(100000)).is_discarded());
}

TEST(BoundedJson, TextThatIsNotJsonFailsAsTheLibrarysParseDoes) {
  // An unquoted key, no text, a trailing comma, text after the value, and a byte that is not
  // UTF-8.
  for (const std::string text : {"{oops", "", "[1,]", "{\"a\":1} trailing", "\"\xff\""}) {
    EXPECT_THROW(parseBoundedJson<ordered_json>(text), nlohmann::json::parse_error) << text;
    EXPECT_TRUE(tryParseBoundedJson<json>(text).is_discarded()) << text;
  }
}

TEST(BoundedJson, AppendingAMemberKeepsTheOrder) {
  ordered_json object = ordered_json::object();
  appendNewMember(object, "b", 1);
  appendNewMember(object, "a", ordered_json::array({2}));
  EXPECT_EQ(object.dump(), R"({"b":1,"a":[2]})");
  EXPECT_EQ(object["a"][0], 2);
}

// Arrays nested `levels` deep, built without recursion.
template <class Json>
Json nestedValue(int levels) {
  Json root = Json::array();
  Json* innermost = &root;
  for (int i = 1; i < levels; ++i) {
    innermost->push_back(Json::array());
    // The pointer moves to the new child at once; the parent gets no more children, so the child
    // is not relocated.
    innermost = &innermost->back();
  }
  return root;
}

TEST(BoundedJson, TheDepthOfAValueIsMeasuredAsTheReaderCountsIt) {
  EXPECT_FALSE(nestsDeeperThan(json(5)));
  EXPECT_FALSE(nestsDeeperThan(nestedValue<json>(kMaxBoundedJsonDepth)));
  EXPECT_TRUE(nestsDeeperThan(nestedValue<json>(kMaxBoundedJsonDepth + 1)));
  EXPECT_FALSE(nestsDeeperThan(nestedValue<ordered_json>(3), 3));
  EXPECT_TRUE(nestsDeeperThan(nestedValue<ordered_json>(4), 3));
  // What the reader takes is never too deep, and what it refuses is.
  EXPECT_FALSE(nestsDeeperThan(parseBoundedJson<ordered_json>("{\"a\":" + nested(2) + "}", 3), 3));
  EXPECT_THROW(parseBoundedJson<ordered_json>("{\"a\":" + nested(3) + "}", 3), JsonTooDeep);
  ordered_json deepInside = parseBoundedJson<ordered_json>(manyKeys(30));
  // Depth hidden in one member of a broad object must be found, and the walk must not recurse
  // 100,000 times for it.
  deepInside["k17"] = nestedValue<ordered_json>(100000);
  EXPECT_TRUE(nestsDeeperThan(deepInside));
  // Breadth adds no depth: 20,001 members form one level.
  EXPECT_FALSE(nestsDeeperThan(parseBoundedJson<json>(manyKeys(20000))));
}

TEST(BoundedJson, APlainValueBecomesAnOrderedOneWithItsMembersInTheirOrder) {
  // The text has b first, but a plain object sorts by key, so both dumps begin with a. The number
  // is the largest 64-bit unsigned value and does not fit a signed one.
  const std::string text = R"({"b":[1,-2,3.5,"x",null,true,{"z":{},"a":[]}],"a":18446744073709551615})";
  const json plain = parseBoundedJson<json>(text);
  const ordered_json ordered = toOrderedJson(plain);
  EXPECT_EQ(ordered.dump(), plain.dump());
  EXPECT_TRUE(ordered["a"].is_number_unsigned());
  EXPECT_TRUE(ordered["b"][1].is_number_integer());
  EXPECT_EQ(toOrderedJson(parseBoundedJson<json>(manyKeys(20000))).size(), 20001u);
  EXPECT_THROW(toOrderedJson(nestedValue<json>(kMaxBoundedJsonDepth + 1)), JsonTooDeep);
}

}  // namespace
}  // namespace kestrune
