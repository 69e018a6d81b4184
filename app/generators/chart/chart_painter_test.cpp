/*
 * Checks the ink choice by value and the drawing by pixels. The helpers build shapes and styles,
 * render them into an in-memory image and read back straight RGBA bytes, so colours compare
 * directly with ARGB constants. Pixels are sampled well inside or outside the edges, and texts are
 * judged by the box of their visible pixels, which keeps the tests independent of exact glyph
 * outlines.
 */
#include "app/generators/chart/chart_painter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {
namespace {

using Rgba = std::array<int, 4>;  // straight red, green, blue, alpha

// Rows follow one another without padding, four bytes to a pixel. The coordinates must lie inside
// the image, as the index isn't checked.
Rgba pixelAt(const toolkit::Image& image, int x, int y) {
  const std::vector<std::uint8_t> bytes = image.straightBytes();
  const std::size_t i = (static_cast<std::size_t>(y) * image.width() + x) * 4;
  return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
}

// Moves alpha from the top byte to the last place, matching the image's byte order: 0x805B5BD6
// becomes 91, 91, 214, 128.
Rgba rgbaOf(std::uint32_t argb) {
  return {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF), int(argb >> 24)};
}

// The tolerance holds for each channel by itself, not for their sum, and leaves room for rounding
// in the rasterizer.
bool near(const Rgba& a, const Rgba& b, int tolerance = 2) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

std::string text(const Rgba& c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," + std::to_string(c[3]);
}

// Shapes are drawn in the order given, on an image where pixels no shape touches keep alpha 0;
// several tests rely on that to show that nothing was drawn.
toolkit::Image paint(const std::vector<ChartShape>& shapes, const ChartStyleSpec& style, int w = 200, int h = 100) {
  ChartGeometry geometry;
  geometry.shapes = shapes;
  return toolkit::drawToImageSync(w, h, [&](toolkit::Canvas& canvas) { paintChartGeometry(canvas, geometry, style); });
}

// The box of the pixels whose alpha is above zero; none when all are transparent.
struct Box {
  // The starting values lose against the first visible pixel in each min and max, and right stays
  // at -1 when there is none.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};
Box inkBox(const toolkit::Image& image) {
  Box box;
  const std::vector<std::uint8_t> bytes = image.straightBytes();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (bytes[(static_cast<std::size_t>(y) * image.width() + x) * 4 + 3] > 0) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        // Right and bottom are exclusive, so a single pixel at (5, 7) gives the box 5, 7, 6, 8 and
        // right - left is the width.
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
  return box;
}

// Has square corners and keeps the default ink and series, so its colour comes from the first
// palette entry.
ChartRRectShape rect(const toolkit::Rect& r, double opacity = 1, double turn = 0) {
  ChartRRectShape shape;
  shape.rrect = toolkit::RRect::fromRectAndRadius(r, {});
  shape.opacity = opacity;
  shape.gradientTurn = turn;
  return shape;
}

ChartTextShape label(const std::string& s, toolkit::Offset at, ChartAnchor anchor, double maxWidth,
                     ChartInk ink = ChartInk::label) {
  ChartTextShape shape;
  shape.ink = ink;
  shape.text = s;
  shape.position = at;
  shape.anchor = anchor;
  shape.fontSize = 16;
  shape.weight = 700;
  shape.maxWidth = maxWidth;
  return shape;
}

// Everything but the palette stays at the style's defaults.
ChartStyleSpec withPalette(std::vector<FillStylePtr> palette) {
  ChartStyleSpec style;
  style.palette = std::move(palette);
  return style;
}

// With the default angle the first stop lies at the bottom and the second at the top.
FillStylePtr linear(std::uint32_t from, std::uint32_t to, double angle = std::numbers::pi / 2) {
  return std::make_shared<const GradientFill>(
      GradientType::linear, std::vector<GradientStop>{{Color::fromArgb(from), 0}, {Color::fromArgb(to), 1}}, angle);
}

TEST(ChartInkOn, PicksTheBetterContrastingTextInk) {
  struct Case {
    std::uint32_t colour;
    std::uint32_t ink;
  };
  // The last case is the closest: 0xFFE5566B has a luminance near 0.244, which gives the dark ink
  // a contrast of about 4.6 against 3.6 for white.
  for (const Case& c : {Case{0xFFF2A541, 0xFF1D1F24}, Case{0xFF5B5BD6, 0xFFFFFFFF}, Case{0xFFFFFFFF, 0xFF1D1F24},
                        Case{0xFF000000, 0xFFFFFFFF}, Case{0xFF6CCB70, 0xFF1D1F24}, Case{0xFFE5566B, 0xFF1D1F24}}) {
    EXPECT_EQ(chartInkOn(Color::fromArgb(c.colour)).toArgb(), c.ink) << std::hex << c.colour;
  }
}

TEST(ChartInkFill, EveryInkResolvesAgainstTheStyle) {
  ChartStyleSpec style;
  style.palette = {solidFill(0xFFF2A541), linear(0xFF000000, 0xFFFFFFFF), solidFill(0xFF5B5BD6)};
  // Captures the style by reference, so the label colour replaced further down is seen by later
  // calls.
  auto inkOf = [&](ChartInk ink, int series) {
    ChartShapeInk shape;
    shape.ink = ink;
    shape.series = series;
    return chartInkFill(shape, style);
  };
  EXPECT_TRUE(fillStylesEqual(inkOf(ChartInk::series, 1), style.palette[1]));
  EXPECT_TRUE(fillStylesEqual(inkOf(ChartInk::series, -1), style.palette[2]));  // wraps below zero
  // With three entries, index 3 comes round to the first.
  EXPECT_TRUE(fillStylesEqual(inkOf(ChartInk::series, 3), style.palette[0]));
  EXPECT_TRUE(fillStylesEqual(inkOf(ChartInk::track, 2), style.track));
  EXPECT_TRUE(fillStylesEqual(inkOf(ChartInk::label, 0), style.labelColor));
  // The grid is the label colour at 0.18 of its alpha.
  auto gridInk = inkOf(ChartInk::grid, 0);
  const auto* grid = dynamic_cast<const SolidFill*>(gridInk.get());
  ASSERT_TRUE(grid);
  // 0.18 of 255 is 45.9, which rounds to 0x2E; the colour channels stay those of the default label
  // colour.
  EXPECT_EQ(grid->color.toArgb(), 0x2E5A6070u);
  // ...and of a gradient label colour, its first stop's.
  style.labelColor = linear(0x80102030, 0xFFFFFFFF);
  gridInk = inkOf(ChartInk::grid, 0);
  // Fetched anew because assigning gridInk may have freed the fill the old pointer referred to.
  grid = dynamic_cast<const SolidFill*>(gridInk.get());
  ASSERT_TRUE(grid);
  // 0.18 of 0x80 (128) is about 23, or 0x17: the stop's own alpha is scaled, not replaced.
  EXPECT_EQ(grid->color.toArgb(), 0x17102030u);
  // Text on a series: against the series colour, or the gradient's centre (mid grey here).
  auto onSeries = [&](int series) {
    // The local pointer keeps the new fill alive while its colour is read. A fill that isn't solid
    // gives 0, which matches none of the expected inks.
    const auto ink = inkOf(ChartInk::onSeries, series);
    const auto* fill = dynamic_cast<const SolidFill*>(ink.get());
    return fill ? fill->color.toArgb() : 0u;
  };
  EXPECT_EQ(onSeries(0), 0xFF1D1F24u);
  EXPECT_EQ(onSeries(2), 0xFFFFFFFFu);
  EXPECT_EQ(onSeries(1), chartInkOn(Color{1, 0.5, 0.5, 0.5}).toArgb());
  EXPECT_NEAR(chartFillCentre(*style.palette[1]).r, 0.5, 1e-9);
}

TEST(ChartPainter, RoundedRectanglesTakeTheirFillAtTheShapesOpacity) {
  const toolkit::Image image = paint({rect(toolkit::Rect::fromLTRB(10, 10, 60, 60)),
                                      rect(toolkit::Rect::fromLTRB(100, 10, 150, 60), 0.5)},
                                     withPalette({solidFill(0xFF5B5BD6)}));
  EXPECT_TRUE(near(pixelAt(image, 35, 35), rgbaOf(0xFF5B5BD6)));
  // Half of 255 falls between 127 and 128. The bytes are straight, so only alpha halves and the
  // colour channels stay as they were.
  EXPECT_TRUE(near(pixelAt(image, 125, 35), rgbaOf(0x805B5BD6), 3)) << text(pixelAt(image, 125, 35));
  EXPECT_EQ(pixelAt(image, 80, 35)[3], 0);  // nothing drawn between them
  EXPECT_EQ(pixelAt(image, 5, 80)[3], 0);
  // A gradient fill fades the same way.
  const toolkit::Image faded = paint({rect(toolkit::Rect::fromLTRB(10, 10, 60, 60), 0.5)},
                                     withPalette({linear(0xFFFF0000, 0xFFFF0000)}));
  EXPECT_TRUE(near(pixelAt(faded, 35, 35), rgbaOf(0x80FF0000), 3)) << text(pixelAt(faded, 35, 35));
}

TEST(ChartPainter, OnlyLinearGradientsTurnWithTheShape) {
  const toolkit::Rect box = toolkit::Rect::fromLTRB(0, 0, 100, 100);
  // The default angle runs from the bottom (first stop) to the top.
  const ChartStyleSpec red2blue = withPalette({linear(0xFFFF0000, 0xFF0000FF)});
  const toolkit::Image plain = paint({rect(box)}, red2blue, 100, 100);
  // The samples lie about 5% in from the ends, where the nearer stop still gives roughly 243 of
  // 255.
  EXPECT_GT(pixelAt(plain, 50, 95)[0], 200);
  EXPECT_GT(pixelAt(plain, 50, 4)[2], 200);
  // Two pixels in one row must match, since the colour changes only vertically here.
  EXPECT_TRUE(near(pixelAt(plain, 4, 50), pixelAt(plain, 95, 50)));
  // A quarter turn lays it from left to right.
  const toolkit::Image turned = paint({rect(box, 1, std::numbers::pi / 2)}, red2blue, 100, 100);
  EXPECT_GT(pixelAt(turned, 4, 50)[0], 200);
  EXPECT_GT(pixelAt(turned, 95, 50)[2], 200);
  EXPECT_TRUE(near(pixelAt(turned, 50, 4), pixelAt(turned, 50, 95)));
  // Radial and sweep gradients stay as they are.
  for (GradientType type : {GradientType::radial, GradientType::sweep}) {
    const ChartStyleSpec style = withPalette({std::make_shared<const GradientFill>(
        type, std::vector<GradientStop>{{Color::fromArgb(0xFFFF0000), 0}, {Color::fromArgb(0xFF0000FF), 1}})});
    // Compares all bytes instead of samples, as the turn must change nothing at all.
    EXPECT_EQ(paint({rect(box, 1, std::numbers::pi / 2)}, style, 100, 100).straightBytes(),
              paint({rect(box)}, style, 100, 100).straightBytes())
        << toString(type);
  }
}

TEST(ChartPainter, PathsFillStrokeAndClip) {
  ChartPathShape filled;
  filled.path.addRect(toolkit::Rect::fromLTRB(10, 10, 90, 90));
  // Cuts the filled square at x = 50, so 30 is painted and 70 isn't.
  filled.clip = toolkit::Rect::fromLTRB(0, 0, 50, 100);
  ChartPathShape stroked;
  stroked.ink = ChartInk::track;
  stroked.path.addRect(toolkit::Rect::fromLTRB(110, 10, 190, 90));
  stroked.stroke = true;
  // The stroke straddles the outline, covering x from 107 to 113 on the left edge.
  stroked.strokeWidth = 6;
  ChartStyleSpec style = withPalette({solidFill(0xFF2EB5A6)});
  style.track = solidFill(0xFFE5566B);
  const toolkit::Image image = paint({filled, stroked}, style);
  EXPECT_TRUE(near(pixelAt(image, 30, 50), rgbaOf(0xFF2EB5A6)));
  EXPECT_EQ(pixelAt(image, 70, 50)[3], 0);  // clipped away
  // This point also lies outside the first shape's clip, so the stroke only shows if that clip was
  // undone.
  EXPECT_TRUE(near(pixelAt(image, 110, 50), rgbaOf(0xFFE5566B)));
  EXPECT_EQ(pixelAt(image, 150, 50)[3], 0);  // a stroke leaves the inside empty
  EXPECT_EQ(pixelAt(image, 100, 50)[3], 0);
}

TEST(ChartPainter, TextsStandAtTheirAnchorAndNeverWiderThanTheirMaximum) {
  const ChartStyleSpec style;
  struct Case {
    ChartAnchor anchor;
    double maxWidth;
  };
  for (const Case& c : {Case{ChartAnchor::topLeft, 150}, Case{ChartAnchor::center, 150},
                        Case{ChartAnchor::bottomCenter, 150}, Case{ChartAnchor::centerRight, 150}}) {
    // The texts share one anchor point, (100, 50), and fit well within 150, so each box shows the
    // anchoring alone. The one pixel of slack in the checks below allows for soft edges.
    const Box box = inkBox(paint({label("Chart 42", {100, 50}, c.anchor, c.maxWidth)}, style));
    ASSERT_FALSE(box.empty()) << toString(c.anchor);
    const toolkit::Offset f = chartAnchorFraction(c.anchor);
    if (f.dx == 0) {
      EXPECT_GE(box.left, 99) << toString(c.anchor);
    }
    if (f.dx == 1) {
      EXPECT_LE(box.right, 101) << toString(c.anchor);
    }
    if (f.dx == 0.5) {
      // Looser than the side checks, because the space around the first and last glyph needn't be
      // equal.
      EXPECT_NEAR((box.left + box.right) / 2.0, 100, 3) << toString(c.anchor);
    }
    if (f.dy == 0) {
      EXPECT_GE(box.top, 49) << toString(c.anchor);
    }
    if (f.dy == 1) {
      EXPECT_LE(box.bottom, 51) << toString(c.anchor);
    }
    if (f.dy == 0.5) {
      // Only asks that the ink crosses the anchor line, as glyphs don't fill the line height
      // evenly.
      EXPECT_TRUE(box.top < 50 && box.bottom > 50) << toString(c.anchor);
    }
  }
  // Too wide for 40 pixels: cut with an ellipsis and right-aligned as if 40 wide.
  const std::string wide = "A long category name that cannot fit";
  // Right-aligned at 190 with a width of 40, the text must lie between 150 and 190, give or take a
  // pixel.
  const Box cut = inkBox(paint({label(wide, {190, 20}, ChartAnchor::topRight, 40)}, style));
  ASSERT_FALSE(cut.empty());
  EXPECT_LE(cut.right, 191);
  EXPECT_GE(cut.left, 149);
  // The same text with ample room takes more than 100 pixels, which proves that the 40 above
  // really cut it. The wider image keeps its edge from doing the cutting.
  const Box whole = inkBox(paint({label(wide, {0, 20}, ChartAnchor::topLeft, 1000)}, style, 600, 100));
  EXPECT_GT(whole.right - whole.left, 100);
}

TEST(ChartPainter, TextOnASeriesTakesTheContrastingInk) {
  for (std::uint32_t colour : {0xFFF2A541u, 0xFF5B5BD6u}) {
    ChartStyleSpec style = withPalette({solidFill(colour)});
    style.fontFamily = "";  // the toolkit's default font
    // Comes first in the list, or it would cover the text.
    ChartRRectShape back = rect(toolkit::Rect::fromLTRB(0, 0, 200, 100));
    const toolkit::Image image =
        paint({back, label("8888", {100, 50}, ChartAnchor::center, 200, ChartInk::onSeries)}, style);
    // The text's most covered pixel is the ink itself.
    const Rgba ink = rgbaOf(colour == 0xFFF2A541u ? 0xFF1D1F24 : 0xFFFFFFFF);
    const Rgba bg = rgbaOf(colour);
    // Holds the smallest summed difference of red, green and blue to the ink over the middle of
    // the image. A limit of 6 allows about 2 per channel, far less than the distance between ink
    // and background.
    int best = 1 << 30;
    for (int y = 30; y < 70; ++y)
      for (int x = 60; x < 140; ++x) {
        const Rgba p = pixelAt(image, x, y);
        best = std::min(best, std::abs(p[0] - ink[0]) + std::abs(p[1] - ink[1]) + std::abs(p[2] - ink[2]));
      }
    EXPECT_LE(best, 6) << std::hex << colour;
    // A corner far from the text shows that the background kept the series colour.
    EXPECT_TRUE(near(pixelAt(image, 5, 5), bg));
  }
}

}  // namespace
}  // namespace kestrune
