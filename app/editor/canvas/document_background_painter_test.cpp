// The document background by pixel probes: a solid colour, linear and radial gradients laid
// over the rectangle, and a sweep that turns once from angle 0.
#include "app/editor/canvas/document_background_painter.h"

#include <gtest/gtest.h>

#include "app/editor/canvas/page_paint_fixtures_test.h"

namespace kestrune {
namespace {

using namespace page_test;

QImage background(const FillStyle& fill, toolkit::Rect rect = toolkit::Rect::fromLTWH(0, 0, 64, 64)) {
  return paintPage(64, 64, [&](toolkit::Canvas& canvas) { paintDocumentBackground(canvas, rect, fill); });
}

const std::vector<GradientStop> kRedToBlue{{Color::fromArgb(0xFFFF0000), 0}, {Color::fromArgb(0xFF0000FF), 1}};

TEST(DocumentBackground, ASolidFillCoversTheRectangleOnly) {
  const QImage page = background(SolidFill(Color::fromArgb(0xFF336699)), toolkit::Rect::fromLTWH(8, 8, 48, 48));
  EXPECT_PIXEL(page, 8, 8, (Rgba{0x33, 0x66, 0x99, 255}), 0);
  EXPECT_PIXEL(page, 55, 55, (Rgba{0x33, 0x66, 0x99, 255}), 0);
  EXPECT_PIXEL(page, 4, 4, kClear, 0);
  EXPECT_PIXEL(page, 60, 30, kClear, 0);
}

TEST(DocumentBackground, ALinearGradientRunsAlongItsAngleAcrossTheRectangle) {
  // Angle 0: from the right edge (first stop) to the left edge (last stop).
  const QImage page = background(GradientFill(GradientType::linear, kRedToBlue, 0));
  EXPECT_PIXEL(page, 63, 32, kRed, 8);
  EXPECT_PIXEL(page, 0, 32, kBlue, 8);
  EXPECT_PIXEL(page, 32, 10, (Rgba{128, 0, 127, 255}), 8);
}

TEST(DocumentBackground, ARadialGradientStartsAtItsCentreWithinTheRectangle) {
  const QImage page = background(GradientFill(GradientType::radial, kRedToBlue, 0, FillPoint{0.25, 0.25}, 0.5),
                                 toolkit::Rect::fromLTWH(0, 0, 64, 64));
  EXPECT_PIXEL(page, 16, 16, kRed, 10);
  EXPECT_PIXEL(page, 63, 63, kBlue, 0);
}

TEST(DocumentBackground, ASweepGradientTurnsOnceFromAngleZero) {
  const QImage page = background(GradientFill(GradientType::sweep, kRedToBlue, 1.0, FillPoint{0.5, 0.5}));
  EXPECT_PIXEL(page, 60, 33, kRed, 12);                 // just past angle 0 (clockwise on screen)
  EXPECT_PIXEL(page, 60, 30, kBlue, 12);                // just before the full turn
  EXPECT_PIXEL(page, 4, 32, (Rgba{128, 0, 127, 255}), 8);  // half a turn
  EXPECT_PIXEL(page, 32, 60, (Rgba{191, 0, 64, 255}), 10);  // a quarter turn
}

}  // namespace
}  // namespace kestrune
