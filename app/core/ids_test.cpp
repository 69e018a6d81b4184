/*
 * Checks that uuidV4 gives distinct version 4 UUIDs in lower case, and that IdGenerator joins a
 * time in microseconds and a counter with an underscore.
 */
#include "app/core/ids.h"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(UuidV4, FormatVersionAndVariant) {
  const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = uuidV4();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    // Index 14 follows 8 digits, a hyphen, 4 digits and a hyphen, so it holds the version.
    EXPECT_EQ(id[14], '4');
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(IdGenerator, CounterGrowsAndTimePartIsMicroseconds) {
  const std::string a = IdGenerator::generate();
  const std::string b = IdGenerator::generate();
  ASSERT_NE(a, b);
  const auto counterOf = [](const std::string& s) { return std::stoll(s.substr(s.find('_') + 1)); };
  // Holds only if nothing else generates an id between the two calls.
  EXPECT_EQ(counterOf(b), counterOf(a) + 1);
  const long long micros = std::stoll(a.substr(0, a.find('_')));
  EXPECT_GT(micros, 1'600'000'000'000'000LL);  // after 2020, in microseconds
}

}  // namespace
}  // namespace kestrune
