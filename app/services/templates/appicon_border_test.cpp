/*
 * Checks the small value types behind the icon studio: border, badge, backdrop and brief. For
 * each, the tests look at how JSON is read, which input falls back to a default and which throws,
 * and what is written back. The brief tests also cover how its texts and its list of vibes are
 * limited. Where a test compares dumped text, the order of the keys is part of the expectation.
 */
#include "app/services/templates/appicon_border.h"

#include <gtest/gtest.h>

#include "app/core/json_read.h"
#include "app/services/templates/appicon_studio_values.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

TEST(AppIconBorder, DefaultsWriteInKeyOrder) {
  const AppIconBorder b;
  // The colour is written as a plain unsigned number: 4294967295 is 0xFFFFFFFF, opaque white.
  EXPECT_EQ(b.toJson().dump(),
            R"({"enabled":false,"thickness":0.04,"fill":{"type":"solid","color":4294967295},"shape":"squircle","finish":"none"})");
  EXPECT_EQ(AppIconBorder::fromJson(Json::object()), AppIconBorder::defaults());
}

TEST(AppIconBorder, ReadsEveryFieldBack) {
  AppIconBorder b;
  b.enabled = true;
  b.thickness = 0.1;
  b.fill = std::make_shared<const GradientFill>(
      GradientType::radial, std::vector<GradientStop>{{Color::fromArgb(0xFF112233u), 0}, {Color::fromArgb(0x80FFFFFFu), 1}});
  b.shape = AppIconMaskKind::teardrop;
  b.finish = AppIconTileFinish::liquidGlass;
  // The border goes through text and back rather than through a JSON object alone, so the number
  // formatting and the parser are covered too.
  const AppIconBorder back = AppIconBorder::fromJson(toolkit::parseJsonText<Json>(b.toJson().dump()));
  EXPECT_EQ(back, b);
  EXPECT_EQ(back.hashCode(), b.hashCode());
  EXPECT_NE(back, AppIconBorder::defaults());
}

TEST(AppIconBorder, UnknownNamesFallBackAndWrongTypesFail) {
  // Names are matched with their case, so "Circle" is unknown, and 7 is no name at all; neither
  // throws.
  const AppIconBorder lenient =
      AppIconBorder::fromJson(toolkit::parseJsonText<Json>(R"({"shape":"Circle","finish":7})"));
  EXPECT_EQ(lenient.shape, AppIconMaskKind::squircle);
  EXPECT_EQ(lenient.finish, AppIconTileFinish::none);
  EXPECT_THROW(AppIconBorder::fromJson(toolkit::parseJsonText<Json>(R"({"enabled":"yes"})")), JsonFormatError);
  EXPECT_THROW(AppIconBorder::fromJson(toolkit::parseJsonText<Json>(R"({"thickness":"0.1"})")), JsonFormatError);
  EXPECT_THROW(AppIconBorder::fromJson(toolkit::parseJsonText<Json>(R"({"fill":[1]})")), FillStyleFormatError);
  // This fill is an object and passes the border's own type check, so the error has to come from
  // the fill reader.
  EXPECT_THROW(AppIconBorder::fromJson(
                   toolkit::parseJsonText<Json>(R"({"fill":{"type":"gradient","gradientType":"conic","stops":[]}})")),
               FillStyleFormatError);
}

TEST(AppIconBorder, CopyKeepsThickness) {
  AppIconBorder b;
  b.thickness = 0.2;
  // The null fill stands for "unchanged", and there is no parameter for the thickness, so 0.2 must
  // carry over.
  const AppIconBorder c = b.copyWith(true, nullptr, AppIconTileFinish::sheen, AppIconMaskKind::circle);
  EXPECT_TRUE(c.enabled);
  EXPECT_EQ(c.thickness, 0.2);
  EXPECT_EQ(c.finish, AppIconTileFinish::sheen);
  EXPECT_EQ(c.shape, AppIconMaskKind::circle);
  EXPECT_EQ(toString(AppIconTileFinish::sheen), "AppIconTileFinish.sheen");
  // The stored name is "auto", but that is a C++ keyword, so the enumerator needs another
  // spelling.
  EXPECT_EQ(appIconConceptStyleFromName("auto"), AppIconConceptStyle::autoStyle);
  EXPECT_EQ(appIconVibeFromName("Bold"), std::nullopt);
}

TEST(AppIconBadge, ReadsDefaultsAndRefusesWrongTypes) {
  const AppIconBadge d = AppIconBadge::fromJson(Json::object());
  EXPECT_EQ(d, AppIconBadge{});
  // 4293216333 is 0xFFE5484D, an opaque red.
  EXPECT_EQ(d.colorArgb, 4293216333u);
  EXPECT_EQ(d.toJson().dump(),
            R"({"enabled":false,"text":"BETA","corner":"topRight","colorArgb":4293216333,"textColorArgb":4294967295,"style":"ribbon","size":1.0})");
  // The text colour is left out on purpose and stays at its default, while the whole number 2 is
  // accepted for the fractional size.
  const AppIconBadge b = AppIconBadge::fromJson(toolkit::parseJsonText<Json>(
      R"({"enabled":true,"text":"NEW","corner":"bottomLeft","colorArgb":255,"style":"cornerFold","size":2})"));
  EXPECT_EQ(AppIconBadge::fromJson(b.toJson()), b);
  EXPECT_EQ(b.corner, AppIconCorner::bottomLeft);
  EXPECT_EQ(b.size, 2.0);
  EXPECT_EQ(AppIconBadge::fromJson(toolkit::parseJsonText<Json>(R"({"corner":"middle","style":1})")).corner,
            AppIconCorner::topRight);
  // A colour must be a whole number: 1.5 is refused, and so is a string in web notation. Wrong
  // types throw here, unlike the unknown corner and style above.
  for (const char* bad : {R"({"enabled":1})", R"({"text":5})", R"({"colorArgb":1.5})", R"({"textColorArgb":"#fff"})",
                          R"({"size":"big"})"}) {
    EXPECT_THROW(AppIconBadge::fromJson(toolkit::parseJsonText<Json>(bad)), JsonFormatError) << bad;
  }
}

TEST(AppIconBackdrop, ImageNeedsAPath) {
  // An image backdrop without a path has nothing to show, so the reader returns the plain default
  // instead of keeping the kind.
  const AppIconBackdrop noPath = AppIconBackdrop::fromJson(toolkit::parseJsonText<Json>(R"({"kind":"image"})"));
  EXPECT_EQ(noPath, AppIconBackdrop{});
  // The path is left out of the JSON when there is none, not written as null.
  EXPECT_EQ(noPath.toJson().dump(), R"({"kind":"theme","fill":{"type":"solid","color":4294967295}})");
  const AppIconBackdrop withPath = AppIconBackdrop::fromJson(
      toolkit::parseJsonText<Json>(R"({"kind":"image","imagePath":"/tmp/a.png","fill":{"type":"solid","color":1}})"));
  EXPECT_EQ(withPath.kind, AppIconBackdropKind::image);
  EXPECT_EQ(AppIconBackdrop::fromJson(withPath.toJson()), withPath);
  EXPECT_THROW(AppIconBackdrop::fromJson(toolkit::parseJsonText<Json>(R"({"imagePath":3})")), JsonFormatError);
  EXPECT_THROW(AppIconBackdrop::fromJson(toolkit::parseJsonText<Json>(R"({"fill":"white"})")), FillStyleFormatError);
}

TEST(AppIconBrief, CapsByUserPerceivedCharacters) {
  const std::string forty(40, 'a');
  EXPECT_EQ(AppIconBrief::capped({}, {}, forty).name(), std::string(30, 'a'));
  // A family emoji is one character of seven code points; thirty-one of them keep thirty.
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  // One such emoji takes 18 bytes, so a cut by bytes or code points would split it; the thirty
  // that are kept make 540 bytes.
  std::string many;
  for (int i = 0; i < 31; ++i) many += family;
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += family;
  EXPECT_EQ(AppIconBrief::capped({}, {}, many).name(), thirty);
  // e + combining acute counts once.
  std::string accents;
  // Each accented letter is three bytes but one character. Of the 61 written here the limit of 60
  // keeps 180 bytes.
  for (int i = 0; i < 61; ++i) accents += "e\xCC\x81";
  EXPECT_EQ(AppIconBrief::capped(accents).avoid().size(), 60u * 3u);
  // Trimmed first, then cut: the cut text keeps an inner space at its end.
  EXPECT_EQ(AppIconBrief::capped({}, {}, "  " + std::string(29, 'x') + " yz  ").name(), std::string(29, 'x') + " ");
  EXPECT_EQ(AppIconBrief::capped("   ").avoid(), "");
}

TEST(AppIconBrief, VibesCategoryAndJson) {
  using V = AppIconVibe;
  // Duplicates go before the list is cut to three. Cutting first would leave bold, bold, calm and
  // lose warm.
  const AppIconBrief b = AppIconBrief::capped({}, AppIconCategory::music, "Tune", {V::bold, V::bold, V::calm, V::warm, V::quirky});
  EXPECT_EQ(b.vibes(), (std::vector<V>{V::bold, V::calm, V::warm}));
  // The empty avoid text is not written at all.
  EXPECT_EQ(b.toJson().dump(), R"({"name":"Tune","category":"music","vibes":["bold","calm","warm"]})");
  EXPECT_EQ(AppIconBrief::fromJson(b.toJson()), b);
  EXPECT_EQ(AppIconBrief::fromJson(b.toJson()).hashCode(), b.hashCode());
  // JSON that is not an object gives an empty brief and no error.
  EXPECT_TRUE(AppIconBrief::fromJson(Json("brief")).isEmpty());
  // Bad parts are dropped one by one: the number 3 and the unknown "loud" vanish, the second
  // "calm" is a duplicate, and the first one survives.
  const AppIconBrief lenient = AppIconBrief::fromJson(toolkit::parseJsonText<Json>(
      R"({"name":5,"category":"Music","vibes":["calm",3,"loud","calm"],"avoid":"  red "})"));
  EXPECT_EQ(lenient.name(), "");
  EXPECT_EQ(lenient.category(), std::nullopt);
  EXPECT_EQ(lenient.vibes(), std::vector<V>{V::calm});
  EXPECT_EQ(lenient.avoid(), "red");
  EXPECT_TRUE(AppIconBrief::fromJson(toolkit::parseJsonText<Json>(R"({"vibes":"calm"})")).isEmpty());
  // Clearing wins over a category given in the same call, and a new name passes through the same
  // limit of 30 as in capped.
  const AppIconBrief cleared = b.copyWith({.category = AppIconCategory::games, .clearCategory = true, .name = std::string(35, 'n')});
  EXPECT_EQ(cleared.category(), std::nullopt);
  EXPECT_EQ(cleared.name(), std::string(30, 'n'));
  EXPECT_EQ(cleared.vibes(), b.vibes());
}

}  // namespace
}  // namespace kestrune
