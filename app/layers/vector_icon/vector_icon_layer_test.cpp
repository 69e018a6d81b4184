/*
 * Exercises the icon layer at three levels: the identity of parsed path objects, the geometry of
 * the fitted path, and the pixels it paints. Pixel tests render into a transparent 64 x 64 image
 * and read alpha back, so a pixel with alpha 0 was left unpainted. The parse test depends on the
 * process-wide path cache and clears it first, so its counts do not depend on tests run earlier.
 */
#include "app/layers/vector_icon/vector_icon_layer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <limits>
#include <string>
#include <vector>

#include "app/core/svg_path.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {
namespace {

const FillStylePtr kRed = solidFill(0xFFFF0000);
const FillStylePtr kBlue = solidFill(0xFF0000FF);
const std::string kSquare = "M0 0H24V24H0Z";

LayerCommon common(Rect box) { return LayerCommon{.id = "icon", .name = "Icon", .bounds = box}; }

// Four bytes per pixel in RGBA order, so alpha is the byte at offset 3.
int alphaAt(const QImage& image, int x, int y) { return image.constScanLine(y)[x * 4 + 3]; }

QImage rendered(const VectorIconLayer& layer) {
  QImage image(64, 64, QImage::Format_RGBA8888_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner scope ends the canvas before the image is returned and read.
    toolkit::Canvas canvas(image);
    layer.render(canvas, {64, 64});
  }
  return image;
}

int paintedPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += alphaAt(image, x, y) != 0;
  return n;
}

void expectRect(const toolkit::Rect& got, const toolkit::Rect& want) {
  EXPECT_NEAR(got.left, want.left, 1e-9);
  EXPECT_NEAR(got.top, want.top, 1e-9);
  EXPECT_NEAR(got.right, want.right, 1e-9);
  EXPECT_NEAR(got.bottom, want.bottom, 1e-9);
}

TEST(VectorIconLayer, ParsesEachTextOnceAndSharesIt) {
  SvgPathCache::clear();
  const VectorIconLayer a(common({0, 0, 10, 10}), kSquare, {24, 24}, kRed);
  const VectorIconLayer b(common({5, 5, 50, 50}), kSquare, {24, 24}, kBlue);
  const auto& parsed = a.rawPath();
  // Pointer equality is the point here: equal geometry from two separate parses would not show
  // that the path is shared.
  EXPECT_EQ(b.rawPath().get(), parsed.get());
  EXPECT_EQ(SvgPathCache::size(), 1u);
  EXPECT_EQ(parsed->fillType(), toolkit::PathFillType::evenOdd);

  // A layer keeps its parse when the cache lets go; a new layer parses the text again.
  SvgPathCache::clear();
  EXPECT_EQ(a.rawPath().get(), parsed.get());
  EXPECT_EQ(SvgPathCache::size(), 0u);
  const VectorIconLayer c(common({0, 0, 10, 10}), kSquare, {24, 24}, kRed);
  // The cache was emptied, so this text is parsed anew although layer a still holds the earlier
  // path.
  EXPECT_NE(c.rawPath().get(), parsed.get());
  EXPECT_EQ(SvgPathCache::size(), 1u);

  // A copy starts without a parse and finds the cached one again; a new text is its own parse.
  const auto same = c.copyWith({}, {.strokeWidth = 3});
  EXPECT_EQ(same->rawPath().get(), c.rawPath().get());
  const auto other = c.copyWith({}, {.svgPath = std::string("M0 0H12V12Z")});
  EXPECT_NE(other->rawPath().get(), c.rawPath().get());
  EXPECT_EQ(SvgPathCache::size(), 2u);
}

TEST(VectorIconLayer, FitsUniformlyAndCentres) {
  struct Case {
    const char* name;
    Rect box;
    toolkit::Size viewBox;
    toolkit::Rect expected;
  };
  // In the wide box the scale is min(100 / 24, 50 / 24), giving a 50-unit square with 25 left over
  // on each side. The wide view box scales by 100 / 48, so the 24-unit path is 50 wide and starts
  // at the left. The last two cases have no usable view box and keep the path's own 0 to 24
  // coordinates, even for a box starting at 30.
  const std::vector<Case> cases{
      {"wide box", {0, 0, 100, 50}, {24, 24}, toolkit::Rect::fromLTRB(25, 0, 75, 50)},
      {"tall box", {10, 0, 60, 100}, {24, 24}, toolkit::Rect::fromLTRB(10, 25, 60, 75)},
      {"wide view box", {0, 0, 100, 100}, {48, 24}, toolkit::Rect::fromLTRB(0, 25, 50, 75)},  // path fills half
      {"no view-box width", {0, 0, 100, 50}, {0, 24}, toolkit::Rect::fromLTRB(0, 0, 24, 24)},
      {"negative view-box height", {30, 30, 100, 50}, {24, -1}, toolkit::Rect::fromLTRB(0, 0, 24, 24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VectorIconLayer layer(common(c.box), kSquare, c.viewBox, kRed);
    expectRect(layer.buildPath().getBounds(), c.expected);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(VectorIconLayer(common({0, 0, nan, 10}), kSquare, {24, 24}, kRed).buildPath().isEmpty());
}

TEST(VectorIconLayer, PaintsItsFillWithTheEvenOddRule) {
  // A square with a same-direction square inside: the hole stays empty.
  const VectorIconLayer ring(common({0, 0, 64, 64}), "M0 0H24V24H0Z M8 8H16V16H8Z", {24, 24}, kRed);
  const QImage image = rendered(ring);
  EXPECT_EQ(alphaAt(image, 5, 5), 255);
  // The scale is 64 / 24, so the inner square spans about 21.3 to 42.7 and contains this pixel.
  // Under the nonzero rule two squares of the same direction would fill it.
  EXPECT_EQ(alphaAt(image, 32, 32), 0);
  EXPECT_EQ(image.constScanLine(5)[5 * 4], 255);  // red
}

TEST(VectorIconLayer, StrokeWidthIsInLayerUnits) {
  // A 24-unit square scaled by 32 / 24 into 0..64 x 0..32: its left edge at x = 16.
  const Rect box{0, 0, 64, 32};
  const VectorIconLayer thin(common(box), kSquare, {24, 24}, nullptr, {.strokeStyle = kBlue, .strokeWidth = 2});
  const QImage image = rendered(thin);
  EXPECT_EQ(alphaAt(image, 14, 10), 0);  // a scaled stroke (2.67 wide) would reach here
  // The stroke of width 2 is centred on x = 16 and covers 15 to 17, which is exactly pixel columns
  // 15 and 16.
  EXPECT_EQ(alphaAt(image, 15, 10), 255);
  EXPECT_EQ(alphaAt(image, 16, 10), 255);
  EXPECT_EQ(alphaAt(image, 17, 10), 0);
  EXPECT_EQ(alphaAt(image, 32, 10), 0);  // no fill

  const VectorIconLayer none(common(box), kSquare, {24, 24}, nullptr, {.strokeStyle = kBlue});
  EXPECT_EQ(paintedPixels(rendered(none)), 0);  // a style without a width draws nothing
  EXPECT_EQ(thin.rasterBounds(), thin.paintBounds());
}

TEST(VectorIconLayer, DrawsNothingForBadTextOrEmptyBoxes) {
  // Empty text, plain words and broken commands must all end in an empty path, with neither an
  // exception nor a stroke.
  for (const std::string& data : {std::string(), std::string("hello"), std::string("M"), std::string("Z Z 12")}) {
    const VectorIconLayer layer(common({0, 0, 64, 64}), data, {24, 24}, kRed, {.strokeStyle = kBlue, .strokeWidth = 3});
    EXPECT_NO_THROW(EXPECT_EQ(paintedPixels(rendered(layer)), 0)) << data;
  }
  // The first box has zero width; the second has its bottom above its top.
  for (const Rect& box : {Rect{10, 10, 10, 50}, Rect{10, 50, 60, 10}}) {
    const VectorIconLayer layer(common(box), kSquare, {24, 24}, kRed, {.strokeStyle = kBlue, .strokeWidth = 3});
    EXPECT_EQ(paintedPixels(rendered(layer)), 0);
  }
}

TEST(VectorIconLayer, CopiesFollowTheirArguments) {
  const VectorIconLayer icon(common({0, 0, 64, 64}), kSquare, {24, 24}, kRed,
                             {.strokeStyle = kBlue, .strokeWidth = 2, .catalogId = "ph-star",
                              .specs = {.puppet = PuppetSpec()}});
  // A stroke style and clearStroke are given together to show that the flag wins. The puppet has
  // no argument at all, yet must survive the copy.
  const auto cleared = icon.copyWith({.isVisible = false},
                                     {.catalogId = std::string("ph-heart"), .strokeStyle = kRed, .clearStroke = true});
  EXPECT_EQ(cleared->strokeStyle, nullptr);
  EXPECT_EQ(cleared->catalogId, "ph-heart");
  EXPECT_FALSE(cleared->isVisible);
  EXPECT_TRUE(fillStylesEqual(cleared->fillStyle, kRed));
  EXPECT_NE(cleared->puppet(), nullptr);

  // A new path text draws the new path.
  const auto moved = icon.copyWith({}, {.svgPath = std::string("M12 0H24V24H12Z"), .clearFill = false});
  const QImage before = rendered(icon), after = rendered(*moved);
  EXPECT_NE(alphaAt(before, 10, 32), 0);
  EXPECT_EQ(alphaAt(after, 10, 32), 0);
  EXPECT_NE(alphaAt(after, 40, 32), 0);
  EXPECT_EQ(moved->kindName(), "vector_icon");
}

}  // namespace
}  // namespace kestrune
