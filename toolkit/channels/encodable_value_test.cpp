/*
 * Checks the value type and its map through their public interface: which kind a constructor
 * picks, checked access and its errors, equality, order, hash, and text output. The map tests
 * cover insertion order, index consistency after erasing, and independence after copying and
 * moving. Several cases pair equality with the hash, because the map's lookup depends on the two
 * agreeing.
 */
#include "toolkit/channels/encodable_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <unordered_set>

namespace {

using toolkit::EncodableKind;
using toolkit::EncodableList;
using toolkit::EncodableMap;
using toolkit::EncodableValue;

TEST(EncodableValue, ConstructorsPickTheKind) {
  EXPECT_EQ(EncodableValue().kind(), EncodableKind::null);
  EXPECT_EQ(EncodableValue(nullptr).kind(), EncodableKind::null);
  EXPECT_EQ(EncodableValue(true).kind(), EncodableKind::boolean);
  EXPECT_EQ(EncodableValue(1).kind(), EncodableKind::int32);
  EXPECT_EQ(EncodableValue(std::int32_t{1}).kind(), EncodableKind::int32);
  EXPECT_EQ(EncodableValue(std::int64_t{1}).kind(), EncodableKind::int64);
  EXPECT_EQ(EncodableValue(1LL).kind(), EncodableKind::int64);
  // Unsigned types narrower than 32 bits fit in int32, so 200 stays 200 rather than wrapping to a
  // negative number.
  EXPECT_EQ(EncodableValue(std::uint8_t{200}).asInt32(), 200);
  EXPECT_EQ(EncodableValue(std::int16_t{-5}).asInt32(), -5);
  // 4000000000 is above the int32 maximum of 2147483647, which is why uint32_t goes to int64.
  EXPECT_EQ(EncodableValue(std::uint32_t{4000000000u}).asInt64(), 4000000000LL);
  EXPECT_EQ(EncodableValue(1.5).kind(), EncodableKind::float64);
  // 1.5 has an exact binary form, so widening from float to double permits an exact comparison.
  EXPECT_EQ(EncodableValue(1.5f).asDouble(), 1.5);
  // A pointer converts to bool implicitly, but the bool constructor accepts exactly bool, leaving
  // the const char* one to be chosen.
  EXPECT_EQ(EncodableValue("text").kind(), EncodableKind::string);  // never a bool
  EXPECT_EQ(EncodableValue(std::string_view("sv")).asString(), "sv");
  EXPECT_EQ(EncodableValue(std::vector<std::uint8_t>{1}).kind(), EncodableKind::uint8List);
  EXPECT_EQ(EncodableValue(std::vector<std::int32_t>{1}).kind(), EncodableKind::int32List);
  EXPECT_EQ(EncodableValue(std::vector<std::int64_t>{1}).kind(), EncodableKind::int64List);
  EXPECT_EQ(EncodableValue(std::vector<float>{1}).kind(), EncodableKind::float32List);
  EXPECT_EQ(EncodableValue(std::vector<double>{1}).kind(), EncodableKind::float64List);
  EXPECT_EQ(EncodableValue(EncodableList{1, "a"}).kind(), EncodableKind::list);
  EXPECT_EQ(EncodableValue(EncodableMap{{"a", 1}}).kind(), EncodableKind::map);
}

TEST(EncodableValue, Int32AndInt64StayDistinct) {
  EXPECT_NE(EncodableValue(std::int32_t{7}), EncodableValue(std::int64_t{7}));
  EXPECT_EQ(EncodableValue(std::int32_t{7}).asInteger(), 7);
  EXPECT_EQ(EncodableValue(std::int64_t{7}).asInteger(), 7);
  EXPECT_THROW(EncodableValue(std::int64_t{7}).asInt32(), toolkit::EncodableTypeError);
}

TEST(EncodableValue, CheckedAccessorsNameBothKinds) {
  try {
    (void)EncodableValue("x").asInt64();
    // Reached if no exception was thrown; without it the test would pass silently in that case.
    FAIL();
  } catch (const toolkit::EncodableTypeError& e) {
    EXPECT_STREQ(e.what(), "expected int64, got string");
  }
  EXPECT_THROW(EncodableValue().asMap(), toolkit::EncodableTypeError);
  EXPECT_THROW(EncodableValue("x").asNumber(), toolkit::EncodableTypeError);
  EXPECT_DOUBLE_EQ(EncodableValue(std::int64_t{3}).asNumber(), 3.0);
  EXPECT_EQ(EncodableValue(2).getIf<std::string>(), nullptr);
  // The pointer refers into a temporary, so it is compared with null and not kept.
  ASSERT_NE(EncodableValue(2).getIf<std::int32_t>(), nullptr);
  // std::get accepts the value because its class derives publicly from std::variant.
  EXPECT_EQ(std::get<std::int32_t>(EncodableValue(2)), 2);  // still a std::variant
}

TEST(EncodableValue, MapLookups) {
  EncodableValue v(EncodableMap{{"path", "/tmp/a"}, {1, "one"}});
  ASSERT_NE(v.find("path"), nullptr);
  EXPECT_EQ(v.find("path")->asString(), "/tmp/a");
  EXPECT_EQ(v.at(1).asString(), "one");
  EXPECT_EQ(v.find("none"), nullptr);
  EXPECT_EQ(v.find(std::int64_t{1}), nullptr);  // int64 1 is another key than int32 1
  // out_of_range and EncodableTypeError are both logic_errors but unrelated to each other, so
  // these checks tell a missing key from a value that isn't a map.
  EXPECT_THROW(v.at("none"), std::out_of_range);
  EXPECT_EQ(EncodableValue(3).find("path"), nullptr);
  EXPECT_THROW(EncodableValue(3).at("path"), toolkit::EncodableTypeError);
}

TEST(EncodableValue, NaNEqualsNaNAndZerosAreEqual) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(EncodableValue(nan), EncodableValue(nan));
  EXPECT_EQ(EncodableValue(0.0), EncodableValue(-0.0));
  // Typed float arrays compare through their own branch, so NaN needs checking there as well as in
  // a plain double.
  EXPECT_EQ(EncodableValue(std::vector<float>{std::nanf("")}), EncodableValue(std::vector<float>{std::nanf("")}));
  EXPECT_NE(EncodableValue(1.0), EncodableValue(nan));
  // Equal values must hash alike, or an entry stored under 0.0 could not be found with -0.0.
  EXPECT_EQ(toolkit::hashValue(EncodableValue(0.0)), toolkit::hashValue(EncodableValue(-0.0)));
}

TEST(EncodableMap, KeepsInsertionOrder) {
  EncodableMap m;
  m["z"] = 1;
  m["a"] = 2;
  // The subscript first appends a null value under the new key, then the assignment replaces it.
  m[EncodableValue(5)] = 3;
  m.insert_or_assign("z", 10);  // keeps its place
  std::vector<EncodableValue> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(keys, (std::vector<EncodableValue>{"z", "a", 5}));
  EXPECT_EQ(m.at("z"), EncodableValue(10));
  // emplace leaves an existing entry alone: 99 is dropped and "a" still maps to 2.
  EXPECT_FALSE(m.emplace("a", 99).second);
  EXPECT_EQ(m.at("a"), EncodableValue(2));
}

TEST(EncodableMap, EqualityIgnoresOrder) {
  EncodableMap a{{"x", 1}, {"y", 2}};
  EncodableMap b{{"y", 2}, {"x", 1}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(toolkit::hashValue(EncodableValue(a)), toolkit::hashValue(EncodableValue(b)));
  // Sizes stay equal here, so the inequality has to come from comparing the value of "x"; the map
  // c below differs by size instead.
  b["x"] = 3;
  EXPECT_NE(a, b);
  EncodableMap c{{"x", 1}};
  EXPECT_NE(a, c);
}

TEST(EncodableMap, EraseAndLookupStayConsistent) {
  EncodableMap m;
  for (int i = 0; i < 100; ++i) m[i] = i * 2;
  // Removes the 50 even keys of 0 to 99, so the odd ones remain and a second erase of 0 reports
  // nothing removed.
  for (int i = 0; i < 100; i += 2) EXPECT_EQ(m.erase(i), 1u);
  EXPECT_EQ(m.erase(0), 0u);
  EXPECT_EQ(m.size(), 50u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(m.contains(i), i % 2 == 1) << i;
    if (i % 2) {
      EXPECT_EQ(m.at(i), EncodableValue(i * 2));
    }
  }
  m.clear();
  EXPECT_TRUE(m.empty());
  EXPECT_FALSE(m.contains(1));
}

TEST(EncodableMap, ReferencesSurviveInsertion) {
  EncodableMap m;
  EncodableValue& first = m["first"];
  // A thousand insertions make the index grow and rehash, but the entry lives in a list node that
  // stays put, so the reference taken before the loop still reaches it.
  for (int i = 0; i < 1000; ++i) m[i] = i;
  first = "still here";
  EXPECT_EQ(m.at("first").asString(), "still here");
}

TEST(EncodableMap, CopiesAreIndependent) {
  EncodableMap a{{"k", 1}};
  EncodableMap b = a;
  // If the copy had kept index iterators into a's list, this write would change a instead of b.
  b["k"] = 2;
  b["new"] = 3;
  EXPECT_EQ(a.at("k"), EncodableValue(1));
  EXPECT_FALSE(a.contains("new"));
  EXPECT_TRUE(b.contains("new"));
  EncodableMap c;
  c = b;
  EXPECT_EQ(c, b);
  EncodableMap d = std::move(c);
  EXPECT_EQ(d.at("new"), EncodableValue(3));
  // Inserts after the move to show that the list and index taken over still work together.
  d["after move"] = 1;
  EXPECT_TRUE(d.contains("after move"));
}

TEST(EncodableValue, TotalOrderAndHashForContainers) {
  // Eight values, seven distinct: int32 3 appears twice, while int64 3 is another kind and counts
  // separately.
  std::set<EncodableValue> s{3, "a", nullptr, 1.5, EncodableList{1}, EncodableMap{{"k", 1}}, 3, std::int64_t{3}};
  EXPECT_EQ(s.size(), 7u);
  // Uses the std::hash specialization; the second "a" is the one duplicate among four values,
  // which leaves three.
  std::unordered_set<EncodableValue> u{3, std::int64_t{3}, "a", "a"};
  EXPECT_EQ(u.size(), 3u);
  EXPECT_TRUE(EncodableValue(1) < EncodableValue(2));
  EXPECT_TRUE(EncodableValue(1.0) < EncodableValue(std::numeric_limits<double>::quiet_NaN()));
}

TEST(EncodableValue, ToStringIsReadable) {
  // Covers the marks that keep values apart in the text: the L on int64, the escaped quote inside
  // a string, and entries in insertion order.
  EncodableValue v(EncodableMap{{"a", EncodableList{1, std::int64_t{2}, 1.5, nullptr, true}}, {"b", "q\"t"}});
  EXPECT_EQ(v.toString(), "{\"a\": [1, 2L, 1.5, null, true], \"b\": \"q\\\"t\"}");
  std::ostringstream os;
  os << EncodableValue(std::vector<std::uint8_t>{1, 2});
  EXPECT_EQ(os.str(), "uint8[1, 2]");
}

}  // namespace
