/*
 * Checks preset lookup by id, the fallback for ids that match nothing, one preset's exact colours
 * and the size of the list.
 */
#include "app/core/checker_presets.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(CheckerPresetsTest, LookupFallsBackToDark) {
  struct Case {
    std::optional<std::string> id;
    const char* expected;
  };
  // Ids match exactly, including case: "Mocha" is a display name, not an id, so it falls back to
  // Dark.
  const Case cases[] = {{"mocha", "Mocha"}, {"light", "Light"}, {"gray", "Neutral Gray"},
                        {"mauve", "Mauve"}, {"", "Dark"},       {std::nullopt, "Dark"},
                        {"Mocha", "Dark"},  {"purple", "Dark"}};
  for (const auto& c : cases) EXPECT_EQ(CheckerPresets::byId(c.id).name, c.expected) << c.id.value_or("<none>");
  EXPECT_EQ(CheckerPresets::byId("mocha").colorA, 0xFF5C4B4Bu);
  EXPECT_EQ(CheckerPresets::byId("mocha").colorB, 0xFF3E2F2Fu);
  EXPECT_EQ(CheckerPresets::all().size(), 5u);
}

}  // namespace
}  // namespace kestrune
