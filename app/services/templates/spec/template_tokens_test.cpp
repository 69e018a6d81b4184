/*
 * Checks reading, writing, comparing and hashing of template tokens, then the gradient reader and
 * the stop colour parser on their own. Two small builders make gradients in the expected form,
 * which the cases then damage, so a refusal can be traced to the damage. The line between a
 * dropped gradient and a thrown error is tested both directly and through the token reader.
 */
#include "app/services/templates/spec/template_tokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_set>

#include "app/core/json_read.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// A braced list of pairs that each begin with a text becomes a JSON object in nlohmann, so this
// gives one with "color" and "position".
Json stop(Json color, Json position) { return Json{{"color", std::move(color)}, {"position", std::move(position)}}; }

Json gradient(Json stops) {
  return Json{{"type", "gradient"}, {"gradientType", "radial"}, {"stops", std::move(stops)}};
}

TEST(TemplateTokens, EmptyObjectGivesTheDefaultsAndWritesOnlyTheTwoColours) {
  const TemplateTokens t = TemplateTokens::fromJson(Json::object());
  EXPECT_EQ(t.accent, 0xFF6D5BFFu);
  EXPECT_EQ(t.background, 0xFF1B1B26u);
  EXPECT_TRUE(t.displayFont.empty() && t.bodyFont.empty() && t.accentFont.empty());
  EXPECT_FALSE(t.surface);
  EXPECT_FALSE(t.backgroundGradient);
  // The exact text also shows that empty fonts and unset options leave no key, not even a null;
  // 0xFF6D5BFF is 4285357055 in decimal.
  EXPECT_EQ(t.toJson().dump(), R"({"accent":4285357055,"background":4279966502})");
}

TEST(TemplateTokens, EveryFieldRoundTripsInTheWrittenOrder) {
  TemplateTokens t;
  // Every value set here differs from its default, gradient geometry included, so one lost on the
  // way would break the round trip.
  t.accent = 0x80FF0000u;
  t.background = 0;
  t.displayFont = "Display";
  t.bodyFont = "Body";
  t.accentFont = "Accent";
  t.surface = 0xFFFFFFFFu;
  t.backgroundGradient = std::make_shared<const GradientFill>(
      GradientType::sweep,
      std::vector<GradientStop>{{Color::fromArgb(0xFF112233u), 0}, {Color::fromArgb(0xFF445566u), 1}}, 0.25,
      FillPoint{0.1, 0.9}, 0.7);
  const Json j = t.toJson();
  // The ordered JSON type keeps insertion order, so the keys can be compared as a list.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"accent", "background", "displayFont", "bodyFont", "accentFont", "surface",
                                            "backgroundGradient"}));
  EXPECT_EQ(j["accent"], 2164195328u);  // unsigned, not negative
  EXPECT_EQ(j["surface"], 4294967295u);
  const TemplateTokens back = TemplateTokens::fromJson(toolkit::parseJsonText<Json>(j.dump()));
  EXPECT_EQ(back, t);
  // Equal values must hash alike for unordered containers; the gradients are separate objects
  // here, so hashing their pointers would fail.
  EXPECT_EQ(std::hash<TemplateTokens>{}(back), std::hash<TemplateTokens>{}(t));

  TemplateTokens other = t;
  other.backgroundGradient = nullptr;
  EXPECT_FALSE(other == t);
  // Starting again from t leaves the surface as the sole difference.
  other = t;
  other.surface.reset();
  EXPECT_FALSE(other == t);
}

TEST(TemplateTokens, WrongTypesAreFormatErrors) {
  // The accent text is refused although a gradient stop would accept "#ff00ff": token colours must
  // be integers, and 1.5 is not one.
  const std::vector<Json> bad{
      Json{{"accent", "#ff00ff"}}, Json{{"background", 1.5}}, Json{{"displayFont", 3}},
      Json{{"bodyFont", Json::array()}}, Json{{"accentFont", true}}, Json{{"surface", "white"}},
      Json::array(),
  };
  for (const Json& j : bad) {
    EXPECT_THROW(TemplateTokens::fromJson(j), JsonFormatError) << j.dump();
  }
  // Null reads as absent.
  const TemplateTokens t = TemplateTokens::fromJson(Json{{"surface", nullptr}, {"accent", nullptr}});
  EXPECT_FALSE(t.surface);
  EXPECT_EQ(t.accent, TemplateTokens::kDefaultAccent);
}

TEST(TemplateTokens, MalformedGradientIsDroppedAndTheOtherTokensStillRead) {
  // Each gradient breaks one rule; the nine stops share position 0, so their count alone can be
  // the cause.
  const std::vector<Json> dropped{
      gradient(Json::array({stop(0xFF000000u, 0)})),  // one stop
      gradient(Json(std::vector<Json>(9, stop(0xFF000000u, 0)))),  // nine stops
      gradient(Json::array({stop(0xFF000000u, 0.6), stop(0xFFFFFFFFu, 0.4)})),  // decreasing
      gradient(Json::array({stop("#12345", 0), stop(0xFFFFFFFFu, 1)})),  // five digits
  };
  for (const Json& g : dropped) {
    const TemplateTokens t = TemplateTokens::fromJson(Json{{"accent", 1}, {"bodyFont", "B"}, {"backgroundGradient", g}});
    EXPECT_FALSE(t.backgroundGradient) << g.dump();
    EXPECT_EQ(t.accent, 1u);
    EXPECT_EQ(t.bodyFont, "B");
  }
}

TEST(TokenGradient, AcceptedShapeWithDefaultsAndOpaqueStops) {
  // The stops cover a text with alpha, a number with alpha 0 and a text without "#", at positions
  // 0, 0 and 1.
  Json g = gradient(Json::array({stop("#80FF0000", 0), stop(0x00336699u, 0), stop("00ff00", 1)}));
  // A text angle, a null radius and a centerY left out are three ways to reach a default; centerX
  // 0.2 is kept.
  g["angle"] = "wide";
  g["centerX"] = 0.2;
  g["radius"] = nullptr;
  const auto fill = readTokenBackgroundGradient(g);
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->type, GradientType::radial);
  ASSERT_EQ(fill->stops.size(), 3u);
  EXPECT_EQ(fill->stops[0].color.toArgb(), 0xFFFF0000u);  // alpha 80 dropped: opaque red
  EXPECT_EQ(fill->stops[1].color.toArgb(), 0xFF336699u);
  EXPECT_EQ(fill->stops[1].position, 0);  // equal positions are allowed
  EXPECT_EQ(fill->stops[2].color.toArgb(), 0xFF00FF00u);
  EXPECT_EQ(fill->angle, 1.5707963267948966);
  EXPECT_EQ(fill->center.x, 0.2);
  EXPECT_EQ(fill->center.y, 0.5);
  EXPECT_EQ(fill->radius, 0.5);
  // The eight-stop limit is inclusive.
  EXPECT_TRUE(readTokenBackgroundGradient(gradient(Json(std::vector<Json>(8, stop(0xFF000000u, 0.5))))));
}

TEST(TokenGradient, EverythingOutsideTheShapeGivesNone) {
  const Json two = Json::array({stop(0xFF000000u, 0), stop(0xFFFFFFFFu, 1)});
  Json noType = gradient(two);
  noType.erase("type");
  Json solid = gradient(two);
  solid["type"] = "solid";
  Json unknownKind = gradient(two);
  unknownKind["gradientType"] = "conic";
  Json stopsNotList = gradient(two);
  stopsNotList["stops"] = Json::object();
  // Infinity is still a JSON number in memory, so it passes the type check and is refused as not
  // finite, without a throw.
  const std::vector<Json> none{
      Json("gradient"),
      noType,
      solid,
      unknownKind,
      stopsNotList,
      gradient(Json::array({Json(3), stop(0xFFFFFFFFu, 1)})),                          // a stop not an object
      gradient(Json::array({Json{{"position", 0}}, stop(0xFFFFFFFFu, 1)})),            // missing colour
      gradient(Json::array({Json{{"color", 0xFF000000u}}, stop(0xFFFFFFFFu, 1)})),     // missing position
      gradient(Json::array({stop(Json::array(), 0), stop(0xFFFFFFFFu, 1)})),           // colour of a wrong type
      gradient(Json::array({stop(0xFF000000u, std::numeric_limits<double>::infinity()), stop(0xFFFFFFFFu, 1)})),
  };
  for (const Json& g : none) EXPECT_FALSE(readTokenBackgroundGradient(g)) << g.dump();
}

TEST(TokenGradient, PositionOfAWrongTypeIsAFormatError) {
  // The text "0" looks numeric but is not converted.
  const Json g = gradient(Json::array({stop(0xFF000000u, "0"), stop(0xFFFFFFFFu, 1)}));
  EXPECT_THROW(readTokenBackgroundGradient(g), JsonFormatError);
  // The error passes through the token reader, which does not catch it, so no tokens come back.
  EXPECT_THROW(TemplateTokens::fromJson(Json{{"backgroundGradient", g}}), JsonFormatError);
}

TEST(TokenGradientColor, NumbersAndTexts) {
  struct Case {
    Json value;
    std::optional<std::uint32_t> color;
  };
  // 4278190335.9 loses its fraction to become 0xFF0000FF. "+12345" and "#12345g" both reach six
  // characters, so the length check passes and the digit parser must refuse them.
  const std::vector<Case> cases{
      {Json(0xFF102030u), 0xFF102030u},
      {Json(4278190335.9), 0xFF0000FFu},  // truncated
      {Json(-1), 0xFFFFFFFFu},             // low 32 bits
      {Json(0x1FF000000ull), 0xFF000000u},
      {Json(1e300), std::nullopt},  // does not fit: none, never an undefined cast
      {Json(std::nan("")), std::nullopt},
      {Json(-std::numeric_limits<double>::infinity()), std::nullopt},
      {Json("#A0B0C0"), 0xFFA0B0C0u},
      {Json("a0b0c0d0"), 0xA0B0C0D0u},
      {Json("##a0b0c0"), std::nullopt},  // only one "#" is removed
      {Json("#12345"), std::nullopt},
      {Json("#1234567"), std::nullopt},
      {Json("#12345g"), std::nullopt},
      {Json("+12345"), std::nullopt},
      {Json(""), std::nullopt},
      {Json(true), std::nullopt},
      {Json(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenGradientColor(c.value), c.color) << c.value.dump();
}

}  // namespace
}  // namespace kestrune
