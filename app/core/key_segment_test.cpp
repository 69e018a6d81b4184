#include "app/core/key_segment.h"

#include <string>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(KeySegment, PlainIdsAreWrittenAsTheyAre) {
  EXPECT_EQ(keySegment("layer-1"), "layer-1");
  EXPECT_EQ(leadingKeySegment("layer-1|c|abc|p0"), "layer-1");
  EXPECT_EQ(leadingKeySegment("|x"), "");
  EXPECT_EQ(leadingKeySegment("no-bar"), std::nullopt);
}

TEST(KeySegment, IdsWithBarsAndBackslashesComeBackWhole) {
  for (const std::string id : {"a|c|b", "a\\", "a\\|b", "|", "\\\\", "x|"}) {
    const std::string key = keySegment(id) + "|c|tail|p0";
    EXPECT_EQ(leadingKeySegment(key), id) << key;
  }
}

TEST(KeySegment, NoIdsKeysStartWithAnotherIdsPrefix) {
  // The keys of "a|c|x" must not begin with the prefix of the layer "a", nor "a\" with "a".
  const std::string prefix = keySegment("a") + "|c|";
  EXPECT_NE((keySegment("a|c|x") + "|c|k").rfind(prefix, 0), 0u);
  const std::string slashPrefix = keySegment("a\\") + "|c|";
  EXPECT_NE((keySegment("a\\|c|x") + "|c|k").rfind(slashPrefix, 0), 0u);
  EXPECT_EQ((keySegment("a") + "|c|k").rfind(prefix, 0), 0u);
}

}  // namespace
}  // namespace kestrune
