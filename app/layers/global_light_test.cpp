/*
 * Pins how a light is read from JSON, how it is written as JSON and text, and how the shared light
 * is held. The reading cases pass JSON through fromJson and compare whole values. The scope test
 * touches state that outlives it, so it expects the standard light on entry and sets it back
 * before it ends.
 */
#include "app/layers/global_light.h"

#include <gtest/gtest.h>

#include <limits>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

TEST(GlobalLight, ReadingWrapsTheAngleAndClampsTheAltitude) {
  struct Case {
    const char* json;
    GlobalLight expected;
  };
  // Whole turns are removed first: 300 - 360 gives -60 and 540 - 360 gives 180. The range leaves
  // out -180, so that angle reads as 180.
  const Case cases[] = {
      {R"({"angle":300,"altitude":120})", {-60, 90}},
      {R"({"angle":"x"})", {120, 30}},
      {R"([120,30])", {120, 30}},
      {R"({"angle":-90,"altitude":-5})", {-90, 0}},
      {R"({"angle":540,"altitude":45.5})", {180, 45.5}},
      {R"({"angle":-180})", {180, 30}},
      {R"({"angle":720,"altitude":90})", {0, 90}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GlobalLight::fromJson(toolkit::parseJsonText<Json>(c.json)), c.expected) << c.json;
  const double inf = std::numeric_limits<double>::infinity();
  // Built in code because JSON text cannot spell infinity. The altitude of -inf becomes the
  // standard 30, not the clamped 0.
  EXPECT_EQ(GlobalLight::fromJson(Json{{"angle", inf}, {"altitude", -inf}}), GlobalLight{});
}

TEST(GlobalLight, StandardLightJsonAndText) {
  const GlobalLight standard;
  EXPECT_TRUE(standard.isStandard());
  EXPECT_EQ(standard.toJson().dump(), R"({"angle":120.0,"altitude":30.0})");
  EXPECT_FALSE((GlobalLight{120.0000001, 30}).isStandard());
  EXPECT_EQ(standard.toString(), "GlobalLight(120.0 deg, 30.0 deg)");
  EXPECT_EQ((GlobalLight{-60.5, 0}).toString(), "GlobalLight(-60.5 deg, 0.0 deg)");
  const GlobalLight odd{-12.25, 77};
  EXPECT_EQ(GlobalLight::fromJson(odd.toJson()), odd);
  EXPECT_EQ(std::hash<GlobalLight>{}(odd), std::hash<GlobalLight>{}(GlobalLight{-12.25, 77}));
}

TEST(GlobalLightScope, HoldsTheLightInEffect) {
  EXPECT_TRUE(GlobalLightScope::current().isStandard());
  GlobalLightScope::setCurrent({45, 10});
  EXPECT_EQ(GlobalLightScope::current(), (GlobalLight{45, 10}));
  GlobalLightScope::setCurrent({});
}

TEST(TransitionDirection, NamesAreExact) {
  for (auto d : {TransitionDirection::left, TransitionDirection::right, TransitionDirection::up,
                 TransitionDirection::down}) {
    EXPECT_EQ(transitionDirectionFromName(transitionDirectionName(d)), d);
  }
  EXPECT_EQ(transitionDirectionFromName("Left"), std::nullopt);
  EXPECT_EQ(transitionDirectionFromName(""), std::nullopt);
}

}  // namespace
}  // namespace kestrune
