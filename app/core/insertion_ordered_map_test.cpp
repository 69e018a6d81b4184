#include "app/core/insertion_ordered_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

using Map = InsertionOrderedMap<std::string, int>;

Map madeOf(int count) {
  Map map;
  for (int i = 0; i < count; ++i) map["k" + std::to_string(i)] = i;
  return map;
}

std::vector<std::string> keysOf(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// Every key finds its own entry and a key it does not hold finds none.
::testing::AssertionResult findsEveryKey(const Map& map) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (map.find(it->first) != it) return ::testing::AssertionFailure() << it->first << " finds another entry";
  }
  if (map.count("absent") != 0) return ::testing::AssertionFailure() << "finds a key it does not hold";
  return ::testing::AssertionSuccess();
}

TEST(InsertionOrderedMap, SmallAndLargeMapsKeepTheirOrderAndFindEveryKey) {
  for (int count : {0, 1, 15, 16, 17, 40}) {
    Map map = madeOf(count);
    ASSERT_EQ(map.size(), std::size_t(count));
    EXPECT_TRUE(findsEveryKey(map)) << count;
    if (count == 0) continue;
    // Setting a key again changes its value in its place.
    map["k0"] = 99;
    EXPECT_EQ(map.size(), std::size_t(count));
    EXPECT_EQ(map.begin()->second, 99);
    if (count > 1) {
      EXPECT_EQ(map.at("k" + std::to_string(count - 1)), count - 1);
    }
    EXPECT_EQ(keysOf(map).back(), "k" + std::to_string(count - 1));
  }
  EXPECT_THROW(madeOf(20).at("absent"), std::out_of_range);
}

TEST(InsertionOrderedMap, ErasingKeepsTheOthersInOrderAndFindable) {
  // Erasing from an indexed map (and through the size where it stops indexing) leaves lookups
  // that find the entries where they now are.
  Map map = madeOf(18);
  EXPECT_EQ(map.erase("k5"), 1u);
  EXPECT_EQ(map.erase("k5"), 0u);
  EXPECT_EQ(map.erase("k0"), 1u);
  EXPECT_EQ(map.erase("k17"), 1u);
  EXPECT_TRUE(findsEveryKey(map));
  EXPECT_EQ(map.size(), 15u);
  EXPECT_EQ(keysOf(map).front(), "k1");
  EXPECT_EQ(map.at("k6"), 6);
  map["new"] = 100;
  map["another"] = 101;  // indexed again
  EXPECT_TRUE(findsEveryKey(map));
  EXPECT_EQ(keysOf(map).back(), "another");
  EXPECT_EQ(map.at("new"), 100);
}

TEST(InsertionOrderedMap, MapsOfTheSameEntriesInTheSameOrderAreEqual) {
  Map trimmed = madeOf(20);
  for (int i = 10; i < 20; ++i) trimmed.erase("k" + std::to_string(i));
  EXPECT_EQ(trimmed, madeOf(10));
  Map reversed;
  for (int i = 9; i >= 0; --i) reversed["k" + std::to_string(i)] = i;
  EXPECT_NE(reversed, madeOf(10));
  const Map copy = madeOf(30);
  EXPECT_EQ(copy, madeOf(30));
  EXPECT_TRUE(findsEveryKey(copy));
}

}  // namespace
}  // namespace kestrune
