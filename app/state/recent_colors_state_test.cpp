/*
 * Checks how committed fills are deduplicated, capped, stored and read back, using an in-memory
 * store in place of the process-wide preferences. The fixture shares one store between the
 * notifier and the helpers that write and read the raw text. A test can therefore seed the text
 * before it makes the notifier, and look at what a commit left there afterwards. The last test
 * covers the gradient list, which takes no store.
 */
#include "app/state/recent_colors_state.h"

#include <gtest/gtest.h>

#include "app/state/recent_gradients_state.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/preferences.h"

namespace kestrune {
namespace {

using nlohmann::ordered_json;

// The given colour sits at 0 and opaque black at secondPosition, so changing one argument gives a
// gradient that differs in just that respect.
GradientFill gradient(std::uint32_t first, double secondPosition = 1, GradientType type = GradientType::linear) {
  return GradientFill(type, {{Color::fromArgb(first), 0}, {Color::fromArgb(0xFF000000), secondPosition}});
}

// A fill that is not solid comes out as 0 instead of being left out, so the positions still match
// those in the list.
std::vector<std::uint32_t> solids(const RecentFillList& list) {
  std::vector<std::uint32_t> out;
  for (const auto& f : list) {
    const auto* s = dynamic_cast<const SolidFill*>(f.get());
    out.push_back(s ? s->color.toArgb() : 0);
  }
  return out;
}

struct RecentColorsTest : ::testing::Test {
  std::shared_ptr<toolkit::InMemoryPreferences> prefs = std::make_shared<toolkit::InMemoryPreferences>();
  void store(const std::string& text) { prefs->setString(kRecentColorsPreference, text); }
  std::string stored() const { return prefs->getString(kRecentColorsPreference).value_or(""); }
};

TEST_F(RecentColorsTest, AddingMovesToTheFrontKeepsTenAndStoresTheList) {
  RecentColorsNotifier n(prefs);
  // Eleven distinct colours are one more than the limit, so 0xFF000001 is pushed out.
  for (std::uint32_t i = 1; i <= 11; ++i) n.add(Color::fromArgb(0xFF000000u | i));
  EXPECT_EQ(n.state().size(), 10u);
  EXPECT_EQ(solids(n.state()).front(), 0xFF00000Bu);
  EXPECT_EQ(solids(n.state()).back(), 0xFF000002u);  // the oldest went
  // This colour is already in the list, so it moves instead of being inserted: the size stays ten
  // and the former front, 0xFF00000B, slips to index 1.
  n.add(Color::fromArgb(0xFF000005));
  EXPECT_EQ(n.state().size(), 10u);
  EXPECT_EQ(solids(n.state())[0], 0xFF000005u);
  EXPECT_EQ(solids(n.state())[1], 0xFF00000Bu);
  // Stored newest first, solid colours as their ARGB32 integers.
  const auto json = toolkit::parseJsonText<ordered_json>(stored());
  ASSERT_TRUE(json.is_array());
  ASSERT_EQ(json.size(), 10u);
  // Read as 64 bits, since an opaque colour such as 0xFF000005 (4278190085) is too large for a
  // signed 32-bit integer.
  EXPECT_EQ(json[0].get<std::uint64_t>(), 0xFF000005u);
}

TEST_F(RecentColorsTest, SamenessOfSolidsIsTheirArgb32AndOfGradientsTheirValue) {
  RecentColorsNotifier n(prefs);
  // The differing channel scales to 127.5 and 127.602 of 255, which give the same 8-bit value, so
  // the two adds leave one entry.
  n.add(Color{1, 0.5, 0.5, 0.5});
  n.add(Color{1, 0.5 + 0.0004, 0.5, 0.5});  // the same 8-bit colour
  EXPECT_EQ(n.state().size(), 1u);
  n.addFill(std::make_shared<const GradientFill>(gradient(0xFFFF0000)));
  n.addFill(std::make_shared<const GradientFill>(gradient(0xFFFF0000)));
  EXPECT_EQ(n.state().size(), 2u);
  n.addFill(std::make_shared<const GradientFill>(gradient(0xFFFF0000, 0.9)));  // one stop moved
  n.addFill(std::make_shared<const GradientFill>(gradient(0xFFFF0000, 1, GradientType::radial)));
  EXPECT_EQ(n.state().size(), 4u);
  // A gradient is stored as its fill object.
  const auto json = toolkit::parseJsonText<ordered_json>(stored());
  // Newest first: index 0 is the radial gradient added last, index 3 the solid colour added first.
  EXPECT_TRUE(json[0].is_object());
  EXPECT_EQ(json[0]["type"], "gradient");
  EXPECT_TRUE(json[3].is_number_integer());
}

TEST_F(RecentColorsTest, LoadKeepsReadableElementsInOrderAndAtMostTen) {
  ordered_json list = ordered_json::array();
  list.push_back(toolkit::parseJsonText<ordered_json>(
      R"({"type":"gradient","gradientType":"linear","stops":[{"color":4294901760,"position":0}]})"));
  list.push_back("text");
  list.push_back(1.5);
  list.push_back(nullptr);
  list.push_back(ordered_json::array({1, 2}));
  list.push_back(toolkit::parseJsonText<ordered_json>(R"({"type":"nonsense"})"));
  for (std::uint32_t i = 1; i <= 12; ++i) list.push_back(0xFF000000u | i);
  store(list.dump());
  RecentColorsNotifier n(prefs);
  // The first six elements, the single-stop gradient among them, are skipped and do not count
  // towards the ten. Of the twelve integers the first ten stay, so the cut falls on the oldest
  // end.
  ASSERT_EQ(n.state().size(), 10u);
  EXPECT_EQ(solids(n.state()).front(), 0xFF000001u);
  EXPECT_EQ(solids(n.state()).back(), 0xFF00000Au);
}

TEST_F(RecentColorsTest, LoadTable) {
  const auto two = gradient(0xFF00FF00);
  struct Case {
    std::string stored;
    std::size_t size;
  };
  // 2.0 is a JSON float and so no colour, although its value is whole. The last row shows that a
  // solid colour is also read from its fill object, not just from an integer.
  const Case cases[] = {
      {"", 0},
      {"not json", 0},
      {"{\"a\":1}", 0},
      {"[]", 0},
      {"[\"x\", 2.0]", 0},
      {"[4294901760]", 1},
      {"[" + two.toJson().dump() + ", " + SolidFill(Color::fromArgb(0xFF123456)).toJson().dump() + "]", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    auto local = std::make_shared<toolkit::InMemoryPreferences>();
    // The first case leaves the key unset, as on a first start.
    if (!c.stored.empty()) local->setString(kRecentColorsPreference, c.stored);
    RecentColorsNotifier n(local);
    EXPECT_EQ(n.state().size(), c.size);
  }
  const auto back = RecentColorsNotifier::decode("[" + two.toJson().dump() + "]");
  ASSERT_TRUE(back && back->size() == 1u);
  EXPECT_TRUE((*back)[0]->equals(two));
}

// The stored list is read when the notifier is made, so a commit made at once joins it
// instead of being replaced by it, and its save keeps the stored entries.
TEST_F(RecentColorsTest, ACommitRightAfterStartKeepsTheStoredColours) {
  // These are 0xFF0000FF and 0xFF00FF00 in decimal; they must end up behind the new colour in the
  // same order.
  store("[4278190335, 4278255360]");
  RecentColorsNotifier n(prefs);
  n.add(Color::fromArgb(0xFFFF0000));
  EXPECT_EQ(solids(n.state()), (std::vector<std::uint32_t>{0xFFFF0000u, 0xFF0000FFu, 0xFF00FF00u}));
  EXPECT_EQ(toolkit::parseJsonText<ordered_json>(stored()),
            toolkit::parseJsonText<ordered_json>("[4294901760, 4278190335, 4278255360]"));
}

TEST_F(RecentColorsTest, UnreadableStoredTextIsOverwrittenByTheNextAdd) {
  store("[[[");
  RecentColorsNotifier n(prefs);
  EXPECT_TRUE(n.state().empty());
  // Loading does not write, so the unreadable text stays in the store until a commit replaces it.
  EXPECT_EQ(stored(), "[[[");
  n.add(Color::fromArgb(0x80FFFFFF));
  EXPECT_EQ(toolkit::parseJsonText<ordered_json>(stored()), toolkit::parseJsonText<ordered_json>("[2164260863]"));
}

TEST(RecentGradients, KeepsEightDistinctNewestFirstInMemory) {
  RecentGradientsNotifier n;
  n.add(gradient(0xFF000001));
  n.add(gradient(0xFF000001));
  ASSERT_EQ(n.state().size(), 1u);
  // The first pass repeats the gradient already there. By the ninth there have been nine distinct
  // ones, one over the limit, so 1 drops out and 2 becomes the oldest.
  for (std::uint32_t i = 1; i <= 9; ++i) n.add(gradient(0xFF000000u | i));
  ASSERT_EQ(n.state().size(), 8u);
  EXPECT_TRUE(n.state().front().equals(gradient(0xFF000009)));
  EXPECT_TRUE(n.state().back().equals(gradient(0xFF000002)));
  n.add(gradient(0xFF000005));
  EXPECT_EQ(n.state().size(), 8u);
  EXPECT_TRUE(n.state().front().equals(gradient(0xFF000005)));
  EXPECT_TRUE(n.state()[1].equals(gradient(0xFF000009)));
}

}  // namespace
}  // namespace kestrune
