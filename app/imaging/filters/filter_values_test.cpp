/*
 * Checks the value kinds and FilterValues through their public interface: normalised colours,
 * equality and hashing, exact debug text and getter errors. Small hand-built maps show which
 * operations ignore insertion order and which keep it. Expected texts are compared in full, so a
 * change of wording or number format shows up here.
 */
#include "app/imaging/filters/filter_values.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kestrune {
namespace {

FilterValuePtr num(double v) { return std::make_shared<NumberValue>(v); }

// The cases cover an alpha that gets replaced, a small number that needs leading zeros, and digits
// above 9 in every place.
TEST(ColorValue, IsAlwaysOpaqueAndPrintsSixUpperCaseDigits) {
  struct Case {
    std::uint32_t given, held;
    const char* hex;
  };
  for (const Case& c : {Case{0x80FF8000u, 0xFFFF8000u, "#FF8000"}, Case{0x0000000Au, 0xFF00000Au, "#00000A"},
                        Case{0xFFabcdefu, 0xFFABCDEFu, "#ABCDEF"}}) {
    const ColorValue v(c.given);
    EXPECT_EQ(v.argb(), c.held) << c.hex;
    EXPECT_EQ(v.hex(), c.hex);
    EXPECT_EQ(v.toString(), std::string("ColorValue(") + c.hex + ")");
  }
  // The inputs differ only in alpha, which the constructor overwrites, so they hold the same
  // number.
  EXPECT_TRUE(ColorValue(0x00123456u) == ColorValue(0xFF123456u));
}

TEST(FilterValue, EqualityHoldsWithinAKindOnly) {
  EXPECT_TRUE(NumberValue(1) == NumberValue(1.0));
  // The two zeros have different bit patterns but compare equal, so their hashes must agree too.
  EXPECT_TRUE(NumberValue(0.0) == NumberValue(-0.0));
  EXPECT_EQ(NumberValue(0.0).hash(), NumberValue(-0.0).hash());
  // Tested both ways round, because the left operand picks which kind the cast looks for.
  EXPECT_FALSE(NumberValue(1) == FlagValue(true));
  EXPECT_FALSE(FlagValue(true) == NumberValue(1));
  // Both hold the same text, so only the kind can make them unequal.
  EXPECT_FALSE(ChoiceValue("a") == ImageRefValue(std::string("a")));
  EXPECT_TRUE(ImageRefValue(std::nullopt) == ImageRefValue(std::nullopt));
  EXPECT_FALSE(ImageRefValue(std::nullopt) == ImageRefValue(std::string(40, 'a')));
  EXPECT_TRUE(PointValue(0.25, 0.5) == PointValue(0.25, 0.5));
  EXPECT_FALSE(PointValue(0.25, 0.5) == PointValue(0.5, 0.25));
  // Guards the order in which x and y enter the hash; a plain sum would give both points the same
  // result.
  EXPECT_NE(PointValue(0.25, 0.5).hash(), PointValue(0.5, 0.25).hash());
  EXPECT_TRUE(CurveValue({{0, 0}, {1, 0.2}}) == CurveValue({{0, 0}, {1, 0.2}}));
  EXPECT_FALSE(CurveValue({{0, 0}, {1, 0.2}}) == CurveValue({{0, 0}, {1, 0.3}}));
  EXPECT_TRUE(KernelValue({1, 2, 3}) == KernelValue({1, 2, 3}));
  EXPECT_FALSE(KernelValue({1, 2, 3}) == KernelValue({3, 2, 1}));
  EXPECT_TRUE(BlurPinsValue({BlurPin::initial()}) == BlurPinsValue({BlurPin::initial()}));
  // The sizes differ, so this ends before any pin is compared.
  EXPECT_FALSE(BlurPinsValue({BlurPin::initial()}) == BlurPinsValue({}));
}

TEST(FilterValue, TextForms) {
  EXPECT_EQ(NumberValue(24).toString(), "NumberValue(24.0)");
  EXPECT_EQ(NumberValue(0.5).toString(), "NumberValue(0.5)");
  EXPECT_EQ(ChoiceValue("lens").toString(), "ChoiceValue(lens)");
  EXPECT_EQ(FlagValue(false).toString(), "FlagValue(false)");
  EXPECT_EQ(PointValue(0.5, 1).toString(), "PointValue(0.5, 1.0)");
  EXPECT_EQ(ImageRefValue(std::nullopt).toString(), "ImageRefValue(null)");
  EXPECT_EQ(KernelValue({0, -1, 5}).toString(), "KernelValue([0, -1, 5])");
  EXPECT_EQ(CurveValue({{0, 0}, {1, 0.25}}).toString(), "CurveValue([(0.0, 0.0), (1.0, 0.25)])");
}

TEST(FilterValues, TypedGettersReportTheKindTheyFound) {
  FilterValues::Entries e;
  e["radius"] = std::make_shared<ChoiceValue>("lens");
  e["amount"] = num(3);
  const FilterValues values(e);
  EXPECT_EQ(values.number("amount"), 3);
  EXPECT_EQ(values.choice("radius"), "lens");
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  // Covers three wrong kinds and one missing id, which is reported as Null. The lambdas drop the
  // getters' results, since only the throw matters.
  for (const Case& c : {
           Case{[&] { values.number("radius"); }, "filter value \"radius\" is ChoiceValue, not NumberValue"},
           Case{[&] { values.flag("amount"); }, "filter value \"amount\" is NumberValue, not FlagValue"},
           Case{[&] { values.color("missing"); }, "filter value \"missing\" is Null, not ColorValue"},
           Case{[&] { values.blurPins("amount"); }, "filter value \"amount\" is NumberValue, not BlurPinsValue"},
       }) {
    try {
      c.call();
      // Reached only when the getter did not throw. The failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The raw lookup returns null for the same id that made the colour getter throw.
  EXPECT_EQ(values["missing"], nullptr);
  EXPECT_TRUE(*values["amount"] == NumberValue(3));
}

TEST(FilterValues, EqualityAndHashIgnoreInsertionOrder) {
  FilterValues::Entries a, b;
  a["radius"] = num(6);
  a["mode"] = std::make_shared<ChoiceValue>("lens");
  b["mode"] = std::make_shared<ChoiceValue>("lens");
  b["radius"] = num(6);
  EXPECT_TRUE(FilterValues(a) == FilterValues(b));
  EXPECT_EQ(FilterValues(a).hash(), FilterValues(b).hash());
  const FilterValues changed = FilterValues(a).with("radius", num(7));
  EXPECT_FALSE(changed == FilterValues(b));
  EXPECT_EQ(FilterValues(a).number("radius"), 6);  // `with` leaves the original alone
  // Has the same size as a and an equal value under a different id, so only the check for a
  // missing id can reject it.
  FilterValues::Entries other;
  other["radius"] = num(6);
  other["quality"] = std::make_shared<ChoiceValue>("lens");
  EXPECT_FALSE(FilterValues(a) == FilterValues(other));
}

TEST(FilterValues, KeepsDeclaredOrderInItsTextForm) {
  FilterValues::Entries e;
  // "radius" goes in before "on", the reverse of alphabetical order, so a map sorted by key would
  // fail this test.
  e["radius"] = num(24);
  e["on"] = std::make_shared<FlagValue>(true);
  EXPECT_EQ(FilterValues(e).toString(), "FilterValues({radius: NumberValue(24.0), on: FlagValue(true)})");
}

}  // namespace
}  // namespace kestrune
