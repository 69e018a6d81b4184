/*
 * Checks which texts count as user pattern references, how references are collected from nested
 * layer JSON, and how the byte store answers them. The digests are made-up strings of the right
 * form, as nothing here hashes the bytes stored under them.
 */
#include "app/services/patterns/pattern_ref.h"

#include <gtest/gtest.h>

#include "app/services/patterns/user_pattern_store.h"

namespace kestrune {
namespace {

const std::string kSha(64, 'a');
const std::string kOther = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Each false row breaks one rule: letter case, length, trailing text, the prefix or the range of
// hex digits.
TEST(PatternRef, OnlyUserAndSixtyFourLowerHexDigitsIsAReference) {
  struct Case {
    std::string text;
    bool isRef;
  };
  const Case cases[] = {
      {"user:" + kOther, true},
      {"user:" + std::string(64, 'A'), false},
      {"user:" + std::string(63, 'a'), false},
      {"user:" + kSha + "x", false},
      {"user:" + kSha + ".png", false},
      {"User:" + kSha, false},
      {kSha, false},
      {"user:" + std::string(63, 'a') + "g", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isUserPatternRef(c.text), c.isRef) << c.text;
  EXPECT_EQ(userPatternSha("user:" + kOther), kOther);
  EXPECT_EQ(userPatternEntryName(kOther), "patterns/" + kOther + ".png");
}

TEST(PatternRef, CollectsValuesAtAnyDepthButNeverKeys) {
  const std::string a = "user:" + kSha, b = "user:" + kOther;
  // The reference a sits in a list inside nested objects, next to a number that must be skipped; b
  // appears only as a key, and the name is a reference spoiled by one extra character. The walk
  // should therefore find a alone.
  const nlohmann::ordered_json layer = {
      {"type", "image"},
      {"effects", nlohmann::ordered_json::array({{{"type", "bevel"},
                                                  {"texture", {{"patterns", nlohmann::ordered_json::array({a, 3})}}}}})},
      {b, "key only"},
      {"name", "user:" + kSha + "!"},
  };
  std::set<std::string> refs;
  collectUserPatternRefs(layer, refs);
  EXPECT_EQ(refs, (std::set<std::string>{a}));
  // The value itself, and a second walk adding to the same set.
  collectUserPatternRefs(nlohmann::json(b), refs);
  EXPECT_EQ(refs, (std::set<std::string>{a, b}));
}

TEST(UserPatternStore, AnswersReferencesOfStoredDigestsOnly) {
  UserPatternStore store;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  store.put(kOther, bytes);
  // Comparing shared pointers tests for the same buffer, not for equal contents, so a copy made by
  // the store would fail here.
  EXPECT_EQ(store.bytesFor("user:" + kOther), bytes);
  EXPECT_EQ(store.bytesFor(kOther), nullptr);  // the digest alone is not a reference
  EXPECT_EQ(store.bytesFor("user:" + kSha), nullptr);
  // The first bytes stored for a digest stay.
  store.put(kOther, std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{9}));
  EXPECT_EQ(store.bytesFor("user:" + kOther), bytes);
}

}  // namespace
}  // namespace kestrune
