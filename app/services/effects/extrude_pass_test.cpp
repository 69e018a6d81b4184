#include "app/services/effects/extrude_pass.h"

#include <gtest/gtest.h>

#include "app/core/fill_style.h"
#include "app/layers/effects/kinds/extrude_effect.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {
namespace {

toolkit::Image extrudeSquare(int side) {
  std::vector<std::uint8_t> px(std::size_t(side) * side * 4, 255);
  return toolkit::Image::fromPremultiplied(side, side, std::move(px));
}

std::shared_ptr<ExtrudeEffect> extrude(double depth, double direction, double shade, std::uint32_t fill = 0xFF0000FF,
                                       double opacity = 1) {
  return std::make_shared<ExtrudeEffect>(
      EffectCommon{.id = "x", .opacity = opacity},
      ExtrudeFields{.fillStyle = solidFill(fill), .depth = depth, .directionDeg = direction, .shade = shade});
}

struct Pixels {
  toolkit::Image image;
  const std::uint8_t* at(int x, int y) const { return image.premultipliedData() + (std::size_t(y) * 32 + x) * 4; }
};

Pixels paint(const ExtrudeEffect& effect, const std::optional<toolkit::Path>& path = std::nullopt, double reach = 0) {
  const auto body = extrudeSquare(8);
  return {toolkit::drawToImageSync(32, 32, [&](toolkit::Canvas& c) {
    ExtrudePass::paintExtrude(c, effect, body, {12, 12}, toolkit::BlendMode::srcOver, path, reach);
  })};
}

TEST(ExtrudePassTest, LevelsRunFromTheNearestToTheFarthestCopy) {
  EXPECT_EQ(ExtrudePass::levelFor(1, 24, 0.35), 251);
  EXPECT_EQ(ExtrudePass::levelFor(24, 24, 0.35), 166);
  EXPECT_EQ(ExtrudePass::levelFor(24, 24, 1), 0);
  EXPECT_EQ(ExtrudePass::levelFor(1, 24, 1), 244);
  EXPECT_EQ(ExtrudePass::levelFor(1, 1, 0.35), 166);
}

TEST(ExtrudePassTest, TheSideFollowsTheDirectionInTheFillColour) {
  struct Case {
    double direction;
    int x, y;       // a pixel of the side, beyond the body
    int ox, oy;     // a pixel on the other side, empty
  };
  const Case cases[] = {{0, 24, 15, 8, 15}, {90, 15, 24, 15, 8}, {180, 8, 15, 24, 15}, {270, 15, 8, 15, 24}};
  for (const auto& c : cases) {
    const auto px = paint(*extrude(6, c.direction, 0));
    EXPECT_EQ(px.at(c.x, c.y)[3], 255) << c.direction;
    EXPECT_EQ(px.at(c.x, c.y)[2], 255) << c.direction;  // blue fill, white copies
    EXPECT_EQ(px.at(c.x, c.y)[0], 0) << c.direction;
    EXPECT_EQ(px.at(c.ox, c.oy)[3], 0) << c.direction;
  }
}

TEST(ExtrudePassTest, DepthShadeAndOpacity) {
  // Depth 0: nothing at all.
  const auto none = paint(*extrude(0, 0, 0.35));
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(none.at(x, y)[3], 0);
  }
  // Shade 1, depth 4, white fill: the farthest column is black, the nearest light grey.
  const auto shaded = paint(*extrude(4, 0, 1, 0xFFFFFFFF));
  EXPECT_EQ(shaded.at(23, 15)[0], 0);     // only the farthest copy reaches x = 23
  EXPECT_NEAR(shaded.at(13, 15)[0], 191, 1);  // the nearest copy (level round(0.75 x 255)), drawn last
  // Opacity 0.5 halves the side's alpha.
  const auto faded = paint(*extrude(6, 0, 0, 0xFF0000FF, 0.5));
  EXPECT_NEAR(faded.at(24, 15)[3], 128, 1);
}

TEST(ExtrudePassTest, AnOutsideStrokeGrowsTheSide) {
  // Reach 3: the dilated silhouette; the side starts 3 px beyond the body on every edge.
  const auto dilated = paint(*extrude(2, 90, 0), std::nullopt, 3);
  EXPECT_EQ(dilated.at(15, 24)[3], 255);  // the body ends at 19: 3 px grown, 2 px deep
  EXPECT_EQ(dilated.at(15, 26)[3], 0);
  EXPECT_EQ(dilated.at(9, 16)[3], 255);   // grown to the left as well
  EXPECT_EQ(paint(*extrude(2, 90, 0)).at(15, 24)[3], 0);
  toolkit::Path outline;
  outline.moveTo(0, 0);
  outline.lineTo(8, 0);
  outline.lineTo(8, 8);
  outline.lineTo(0, 8);
  outline.close();
  const auto [grown, pad] = ExtrudePass::grownSilhouette(extrudeSquare(8), outline, 3);
  EXPECT_EQ(pad, 4);
  EXPECT_EQ(grown.width(), 16);
  const auto traced = paint(*extrude(2, 90, 0), outline, 3);
  EXPECT_EQ(traced.at(15, 24)[3], 255);
  EXPECT_EQ(traced.at(15, 26)[3], 0);
}

}  // namespace
}  // namespace kestrune
