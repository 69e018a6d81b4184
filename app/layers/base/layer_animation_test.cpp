/*
 * Checks how motion phases and layer animations are read, written, copied, clamped and hashed, and
 * how ElementRef reads its id and revision. The reading tests feed JSON text or hand-built values
 * to fromJson and compare the resulting fields. The writing tests compare the exact dumped text or
 * key order, then read the output back and expect an equal value.
 */
#include "app/layers/base/layer_animation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/layers/base/element_ref.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// Each row gives the input with the kind and timings expected from it. Rows with an unknown, none
// or missing kind expect 600 and 0 even though they carry a duration of 300, because reading stops
// at the kind.
TEST(LayerMotionPhase, ReadsClampedRoundedAndTolerant) {
  struct Case {
    const char* json;
    LayerMotionKind kind;
    int durationMs;
    int delayMs;
  };
  // The rows with .5 fix the rounding: 250.5 becomes 251 and 12.5 becomes 13, where rounding
  // halves to even would give 250 and 12. The 1e300 rows would overflow an int if the conversion
  // came before the clamp.
  const Case cases[] = {
      {R"({"kind":"fade","durationMs":20})", LayerMotionKind::fade, 100, 0},
      {R"({"kind":"fade","delayMs":-5})", LayerMotionKind::fade, 600, 0},
      {R"({"kind":"fade","durationMs":99999,"delayMs":20000})", LayerMotionKind::fade, 10000, 10000},
      {R"({"kind":"fade","durationMs":1e300,"delayMs":-1e300})", LayerMotionKind::fade, 10000, 0},
      {R"({"kind":"rise","durationMs":250.5,"delayMs":12.5})", LayerMotionKind::rise, 251, 13},
      {R"({"kind":"rise","durationMs":"slow","delayMs":true})", LayerMotionKind::rise, 600, 0},
      {R"({"kind":"spin","durationMs":300})", LayerMotionKind::none, 600, 0},
      {R"({"kind":"none","durationMs":300})", LayerMotionKind::none, 600, 0},
      {R"({"durationMs":300})", LayerMotionKind::none, 600, 0},
      {R"("fade")", LayerMotionKind::none, 600, 0},
  };
  for (const auto& c : cases) {
    const auto p = LayerMotionPhase::fromJson(toolkit::parseJsonText<Json>(c.json));
    EXPECT_EQ(p.kind, c.kind) << c.json;
    EXPECT_EQ(p.durationMs, c.durationMs) << c.json;
    EXPECT_EQ(p.delayMs, c.delayMs) << c.json;
  }
  // JSON text has no spelling for NaN or infinity, so this value is built in code. Infinity gives
  // the default delay of 0, not the maximum of 10000.
  Json nan = {{"kind", "fade"}, {"durationMs", NAN}, {"delayMs", INFINITY}};
  const auto p = LayerMotionPhase::fromJson(nan);
  EXPECT_EQ(p.durationMs, 600);
  EXPECT_EQ(p.delayMs, 0);
  // A none phase ignores the rest of its keys.
  EXPECT_EQ(LayerMotionPhase::fromJson(toolkit::parseJsonText<Json>(R"({"kind":"none","orient":true,"unit":"word"})")),
            LayerMotionPhase{});
}

TEST(LayerMotionPhase, WritesOnlyWhatDiffersFromTheDefault) {
  LayerMotionPhase fade;
  fade.kind = LayerMotionKind::fade;
  EXPECT_EQ(fade.toJson()->dump(), R"({"kind":"fade"})");
  EXPECT_FALSE(LayerMotionPhase{}.toJson());

  // Every field differs from its default, so each optional key must show up and the round trip
  // below covers them all.
  LayerMotionPhase full;
  full.kind = LayerMotionKind::path;
  full.durationMs = 900;
  full.delayMs = 50;
  full.direction = TransitionDirection::down;
  full.unit = LayerMotionUnit::letter;
  full.path = VectorPath{{PathAnchor{{0, 0}}, PathAnchor{{10, 5}}}, false};
  full.orient = true;
  const Json j = *full.toJson();
  // Collects the keys in stored order, which ordered_json keeps as inserted, so reordering the
  // writes in toJson fails this test.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "durationMs", "delayMs", "direction", "unit", "path", "orient"}));
  EXPECT_EQ(LayerMotionPhase::fromJson(j), full);
  EXPECT_EQ(std::hash<LayerMotionPhase>{}(LayerMotionPhase::fromJson(j)), std::hash<LayerMotionPhase>{}(full));

  // An unreadable path is dropped without losing the phase; orient needs exactly true.
  Json bad = j;
  // The x coordinate is a string, which makes the path unreadable while it is still an object, so
  // the reader gets as far as its catch.
  bad["path"] = toolkit::parseJsonText<Json>(R"({"anchors":[{"x":"a","y":0}]})");
  bad["orient"] = 1;
  const auto read = LayerMotionPhase::fromJson(bad);
  EXPECT_EQ(read.kind, LayerMotionKind::path);
  EXPECT_FALSE(read.path);
  EXPECT_FALSE(read.orient);
  EXPECT_EQ(read.unit, LayerMotionUnit::letter);
  // Known keys with unknown names fall back to left and whole, although the phase they were copied
  // from had down and letter.
  bad["direction"] = "sideways";
  bad["unit"] = "page";
  EXPECT_EQ(LayerMotionPhase::fromJson(bad).direction, TransitionDirection::left);
  EXPECT_EQ(LayerMotionPhase::fromJson(bad).unit, LayerMotionUnit::whole);
}

TEST(LayerMotionPhase, CopyCarriesDirectionAndOrientAndClampLimitsTiming) {
  LayerMotionPhase p;
  p.direction = TransitionDirection::up;
  p.orient = true;
  // Designated initialisers must follow the order in which Changes declares its members. delayMs
  // and path are left out and so stay empty, which keeps the source's values.
  const auto c = p.copyWith({.kind = LayerMotionKind::zoom, .durationMs = 5, .unit = LayerMotionUnit::word});
  EXPECT_EQ(c.kind, LayerMotionKind::zoom);
  EXPECT_EQ(c.durationMs, 5);  // copies do not clamp
  EXPECT_EQ(c.delayMs, 0);
  EXPECT_EQ(c.unit, LayerMotionUnit::word);
  EXPECT_EQ(c.direction, TransitionDirection::up);
  EXPECT_TRUE(c.orient);
  EXPECT_EQ(c.clamped().durationMs, 100);
  // The delay of 20000 passes through the copy unchanged and is cut to 10000 only by clamped().
  EXPECT_EQ(c.copyWith({.delayMs = 20000}).clamped().delayMs, 10000);
}

TEST(LayerAnimation, WritesNothingWithoutMotionAndOnlyTheMovingPhases) {
  EXPECT_TRUE(LayerAnimation::none().isNone());
  EXPECT_FALSE(LayerAnimation::none().toJson());
  // A default-constructed Json is null, so this covers the null case and the next line another
  // non-object.
  EXPECT_EQ(LayerAnimation::fromJson(Json()), LayerAnimation::none());
  EXPECT_EQ(LayerAnimation::fromJson(Json::array()), LayerAnimation::none());
  LayerAnimation exitOnly;
  exitOnly.out.kind = LayerMotionKind::slide;
  exitOnly.out.direction = TransitionDirection::right;
  EXPECT_FALSE(exitOnly.isNone());
  EXPECT_EQ(exitOnly.toJson()->dump(), R"({"out":{"kind":"slide","direction":"right"}})");
  EXPECT_EQ(LayerAnimation::fromJson(*exitOnly.toJson()), exitOnly);
  // Unequal values may share a hash in general; this only checks that these two do not.
  EXPECT_NE(std::hash<LayerAnimation>{}(exitOnly), std::hash<LayerAnimation>{}(LayerAnimation::none()));
}

TEST(ElementRef, ReadsALinkWithItsRevision) {
  // An empty id, an id that is not a string and a value that is not an object each give no
  // reference.
  EXPECT_FALSE(ElementRef::fromJson(toolkit::parseJsonText<Json>(R"({"id":"","rev":2})")));
  EXPECT_FALSE(ElementRef::fromJson(toolkit::parseJsonText<Json>(R"({"id":4})")));
  EXPECT_FALSE(ElementRef::fromJson(toolkit::parseJsonText<Json>(R"(["e1"])")));
  EXPECT_EQ(ElementRef::fromJson(toolkit::parseJsonText<Json>(R"({"id":"e1"})")), (ElementRef{"e1", 1}));
  // The revision drops its fraction, 3.9 becoming 3, unlike the motion timings, which round. A
  // missing, mistyped or non-finite revision becomes 1 and the link is kept.
  EXPECT_EQ(ElementRef::fromJson(toolkit::parseJsonText<Json>(R"({"id":"e1","rev":3.9})")), (ElementRef{"e1", 3}));
  EXPECT_EQ(ElementRef::fromJson(toolkit::parseJsonText<Json>(R"({"id":"e1","rev":"3"})")), (ElementRef{"e1", 1}));
  EXPECT_EQ(ElementRef::fromJson(Json{{"id", "e1"}, {"rev", NAN}}), (ElementRef{"e1", 1}));
  const ElementRef ref{"e9", 12};
  EXPECT_EQ(ref.toJson().dump(), R"({"id":"e9","rev":12})");
  EXPECT_EQ(ElementRef::fromJson(ref.toJson()), ref);
  EXPECT_EQ(ref.toString(), "ElementRef(e9, rev 12)");
}

}  // namespace
}  // namespace kestrune
