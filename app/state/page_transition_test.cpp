/*
 * Pins the text form, JSON reading and writing, clamping and hashing of page transitions. The
 * reading table feeds JSON text to fromJson and compares whole structs, so each row also checks
 * the fields it does not mention. The writing table compares exact JSON text and then reads it
 * back, which ties the two directions together. The last test counts the directional and coloured
 * kinds over the whole enum.
 */
#include "app/state/page_transition.h"

#include <gtest/gtest.h>

#include <limits>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

TEST(PageTransition, DefaultAndTextForm) {
  const PageTransition d;
  EXPECT_EQ(d.kind, TransitionKind::none);
  EXPECT_EQ(d.ms, 500);
  EXPECT_EQ(d.direction, TransitionDirection::left);
  EXPECT_EQ(d.color, 0xFFFFFFFFu);
  EXPECT_EQ(d.toString(), "PageTransition(none, 500ms, left, 0xffffffff)");
  // With a zero alpha the leading zeros vanish, so the text shows 0xff00, not 0x0000ff00.
  EXPECT_EQ((PageTransition{TransitionKind::slide, 700, TransitionDirection::up, 0x0000FF00u}).toString(),
            "PageTransition(slide, 700ms, up, 0xff00)");
  EXPECT_EQ(toString(TransitionKind::lightLeak), "TransitionKind.lightLeak");
}

TEST(PageTransition, ReadingTable) {
  struct Case {
    const char* json;
    PageTransition expected;
  };
  using K = TransitionKind;
  using D = TransitionDirection;
  // Rows with no usable kind give the default as a whole. Among the others, 50 and 99999 ms clamp
  // to 200 and 2000, 700.5 rounds to 701, the string "700" falls back to 500, and the number
  // 4278190080 is ignored as a colour because only hex text is read.
  const Case cases[] = {
      {R"({"kind":"none","ms":900,"dir":"up","color":"#000000"})", {}},
      {R"({"ms":900,"dir":"up"})", {}},
      {R"({"kind":"Slide","ms":900})", {}},
      {R"([1,2])", {}},
      {R"("slide")", {}},
      {R"({"kind":"slide","ms":50})", {K::slide, 200, D::left, 0xFFFFFFFFu}},
      {R"({"kind":"slide","ms":99999})", {K::slide, 2000, D::left, 0xFFFFFFFFu}},
      {R"({"kind":"slide","ms":700.5})", {K::slide, 701, D::left, 0xFFFFFFFFu}},
      {R"({"kind":"slide","ms":"700"})", {K::slide, 500, D::left, 0xFFFFFFFFu}},
      {R"({"kind":"slide","dir":"down"})", {K::slide, 500, D::down, 0xFFFFFFFFu}},
      {R"({"kind":"slide","dir":"sideways"})", {K::slide, 500, D::left, 0xFFFFFFFFu}},
      {R"({"kind":"colorWipe","color":"#F0A"})", {K::colorWipe, 500, D::left, 0xFFFF00AAu}},
      {R"({"kind":"colorWipe","color":" 11223380 "})", {K::colorWipe, 500, D::left, 0x80112233u}},
      {R"({"kind":"colorWipe","color":"#12345"})", {K::colorWipe, 500, D::left, 0xFFFFFFFFu}},
      {R"({"kind":"colorWipe","color":4278190080})", {K::colorWipe, 500, D::left, 0xFFFFFFFFu}},
      // A kind that uses neither keeps both in the record.
      {R"({"kind":"dissolve","dir":"right","color":"#000000FF"})", {K::dissolve, 500, D::right, 0xFF000000u}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PageTransition::fromJson(toolkit::parseJsonText<Json>(c.json)), c.expected) << c.json;
  }
  // A duration without a finite value counts as a value of the wrong kind.
  const Json infinite{{"kind", "slide"}, {"ms", std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(PageTransition::fromJson(infinite).ms, 500);
}

TEST(PageTransition, WritingLeavesOutWhatTheKindDoesNotUse) {
  using K = TransitionKind;
  using D = TransitionDirection;
  struct Case {
    PageTransition t;
    const char* json;  // "" for no object at all
  };
  const Case cases[] = {
      {{K::none, 900, D::up, 0xFF000000u}, ""},
      {{K::dissolve, 400, D::up, 0xFF000000u}, R"({"kind":"dissolve","ms":400})"},
      {{K::slide, 400, D::up, 0xFF000000u}, R"({"kind":"slide","ms":400,"dir":"up"})"},
      {{K::colorWipe, 400, D::down, 0xFFFFFFFFu}, R"({"kind":"colorWipe","ms":400,"dir":"down"})"},
      {{K::colorWipe, 400, D::left, 0x80FF0010u}, R"({"kind":"colorWipe","ms":400,"dir":"left","color":"#FF001080"})"},
      {{K::fadeColor, 400, D::left, 0xFF0A0B0Cu}, R"({"kind":"fadeColor","ms":400,"color":"#0A0B0CFF"})"},
  };
  for (const auto& c : cases) {
    const auto json = c.t.toJson();
    if (*c.json == '\0') {
      EXPECT_FALSE(json) << c.t.toString();
      continue;
    }
    ASSERT_TRUE(json) << c.t.toString();
    // Compares the exact text, so the key order kind, ms, dir, color counts as well; ordered_json
    // keeps the order of insertion.
    EXPECT_EQ(json->dump(), c.json);
    // What the kind does not use reads back at its default.
    PageTransition readBack = c.t;
    // For the dissolve row, up was not written and reads back as left; the black colour likewise
    // reads back as white.
    if (!c.t.usesDirection()) readBack.direction = D::left;
    if (!c.t.usesColor()) readBack.color = 0xFFFFFFFFu;
    EXPECT_EQ(PageTransition::fromJson(*json), readBack) << c.json;
  }
}

TEST(PageTransition, UsesClampAndCopy) {
  // The struct accepts 100 ms as it stands; only clamped() raises it to 200.
  const PageTransition t{TransitionKind::cube, 100, TransitionDirection::right, 0};
  EXPECT_TRUE(t.usesDirection());
  EXPECT_FALSE(t.usesColor());
  EXPECT_EQ(t.clamped().ms, 200);
  EXPECT_EQ(t.copyWith(3000).ms, 3000);
  EXPECT_EQ(t.copyWith(3000).clamped().ms, 2000);
  EXPECT_EQ(t.copyWith(3000).direction, TransitionDirection::right);
  int directional = 0;
  int colour = 0;
  // The bound of 30 equals the number of enumerators, so a new kind needs a new bound here, and
  // new counts below if it uses a direction or colour.
  for (int k = 0; k < 30; ++k) {
    const PageTransition p{static_cast<TransitionKind>(k)};
    directional += p.usesDirection();
    colour += p.usesColor();
  }
  EXPECT_EQ(directional, 11);
  EXPECT_EQ(colour, 2);
  EXPECT_EQ(std::hash<PageTransition>{}(t), std::hash<PageTransition>{}(PageTransition(t)));
}

}  // namespace
}  // namespace kestrune
