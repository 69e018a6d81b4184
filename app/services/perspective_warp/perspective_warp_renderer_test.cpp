/*
 * Paints small layers through PerspectiveWarpRenderer::paint into an image and probes the pixels.
 * The cases cover an unmoved body, the seam between two stitched planes, the covering order of
 * overlapping planes, and inputs that must leave the canvas untouched. Body painters are lambdas,
 * so a test can choose the content and also see whether it was asked for.
 */
#include "app/services/perspective_warp/perspective_warp_renderer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/services/deform/deform_test_layer_test.h"
#include "app/services/perspective_warp/perspective_warp_mesh.h"

namespace kestrune {
namespace {

using testing::alphaAt;
using testing::DeformTestLayer;
using testing::drawn;
using testing::pixelAt;

TEST(PerspectiveWarpRenderer, PlaneAtRestReproducesTheBody) {
  const Rect box{0, 0, 48, 32};
  const auto layer = testing::imageLayer("a", box, 48, 32);
  const toolkit::Image body = testing::noiseImage(48, 32);
  const std::vector<Point> corners{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const PerspectiveWarpSpec spec(corners, corners, {PwPlane{0, 1, 2, 3}});
  const QImage out = drawn(48, 32, [&](toolkit::Canvas& c) {
    PerspectiveWarpRenderer::paint(c, *layer, spec, testing::imageBody(body, box));
  });
  // The comparison is exact and the body is noise, so a shift or blur from resampling would show
  // up as differing pixels.
  EXPECT_EQ(out, testing::asQImage(body));
}

TEST(PerspectiveWarpRenderer, NeighbouringPlanesMeetWithoutGapOrDoubleEdge) {
  // A half-transparent body through two planes whose slanted seam runs from (0.55, 0) to
  // (0.45, 1): every pixel near the seam is covered once, so its alpha is the body's exactly
  // (a gap would read 0, a doubly drawn edge more).
  const Rect box{0, 0, 120, 80};
  const DeformTestLayer layer("shape", "a", box);
  const std::vector<Point> rest{{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}, {1, 0}, {1, 1}};
  const std::vector<Point> pins{{0.05, 0.1}, {0.55, 0}, {0.45, 1}, {0, 0.85}, {0.95, 0.15}, {1, 0.9}};
  const PerspectiveWarpSpec spec(rest, pins, {PwPlane{0, 1, 2, 3}, PwPlane{1, 4, 5, 2}});
  const BodyPainter halfAlpha = [box](toolkit::Canvas& c) {
    c.drawRect(toolkit::Rect::fromLTRB(box.left, box.top, box.right, box.bottom), toolkit::Paint(toolkit::Color(0x80FFFFFF)));
  };
  const QImage out = drawn(120, 80, [&](toolkit::Canvas& c) { PerspectiveWarpRenderer::paint(c, layer, spec, halfAlpha); });
  int probed = 0;
  // Rows near the top and bottom are left out because the planes' outer edges slope there and
  // cover some pixels only in part.
  for (int y = 6; y < 74; ++y) {
    // The seam's x at the pixel row's centre: it runs from 66 at the top to 54 at the bottom, and
    // row 6 gives 66 - 12 * 6.5 / 80 = 65.025.
    const double seam = 120 * (0.55 - 0.1 * (y + 0.5) / 80);
    for (int x = int(seam) - 3; x <= int(seam) + 3; ++x) {
      ASSERT_EQ(alphaAt(out, x, y), 0x80) << x << "," << y;
      ++probed;
    }
  }
  // Proves that the loops really ran: 68 rows of 7 pixels are 476 probes.
  EXPECT_EQ(probed, 68 * 7);
}

TEST(PerspectiveWarpRenderer, LaterPlaneCoversAnEarlierOne) {
  // Plane A shows the red left half in place; plane B, drawn after it, drags the blue right
  // half over the middle.
  const Rect box{0, 0, 80, 40};
  const DeformTestLayer layer("shape", "a", box);
  const BodyPainter halves = [box](toolkit::Canvas& c) {
    c.drawRect(toolkit::Rect::fromLTRB(0, 0, 40, 40), toolkit::Paint(toolkit::Color(0xFFFF0000)));
    c.drawRect(toolkit::Rect::fromLTRB(40, 0, 80, 40), toolkit::Paint(toolkit::Color(0xFF0000FF)));
  };
  // The middle corners are listed twice, as points 1 and 2 and again as 4 and 7. With shared
  // indices the planes would have a common edge and be stitched, and B could not slide over A.
  const std::vector<Point> rest{{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}, {0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}};
  std::vector<Point> pins = rest;
  // B moves left by a quarter of the width, 20 pixels, and covers x from 20 to 60. Pixel 30
  // therefore shows body x = 50, which is blue, and pixel 70 is left bare.
  pins[4] = {0.25, 0};
  pins[5] = {0.75, 0};
  pins[6] = {0.75, 1};
  pins[7] = {0.25, 1};
  const PerspectiveWarpSpec spec(rest, pins, {PwPlane{0, 1, 2, 3}, PwPlane{4, 5, 6, 7}});
  const QImage out = drawn(80, 40, [&](toolkit::Canvas& c) { PerspectiveWarpRenderer::paint(c, layer, spec, halves); });
  // pixelAt reads with red in the lowest byte, so red painted as 0xFFFF0000 comes back as
  // 0xFF0000FF.
  EXPECT_EQ(pixelAt(out, 8, 20), 0xFF0000FFu);   // red, plane A only
  EXPECT_EQ(pixelAt(out, 30, 20), 0xFFFF0000u);  // blue, B over A
  EXPECT_EQ(alphaAt(out, 70, 20), 0);            // B left the right quarter
}

TEST(PerspectiveWarpRenderer, DrawsNothingWithoutPlanesOrBounds) {
  const std::vector<Point> corners{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  struct Case {
    const char* name;
    Rect box;
    PerspectiveWarpSpec spec;
  };
  const Case cases[] = {
      {"no planes", {0, 0, 8, 8}, PerspectiveWarpSpec(corners, corners, {})},
      {"empty bounds", {4, 0, 4, 8}, PerspectiveWarpSpec(corners, corners, {PwPlane{0, 1, 2, 3}})},
      {"body too small", {0, 0, 0.2, 0.2}, PerspectiveWarpSpec(corners, corners, {PwPlane{0, 1, 2, 3}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeformTestLayer layer("text", "a", c.box);
    bool called = false;
    const QImage out = drawn(8, 8, [&](toolkit::Canvas& canvas) {
      PerspectiveWarpRenderer::paint(canvas, layer, c.spec, [&](toolkit::Canvas&) { called = true; });
    });
    // An untouched canvas alone would not show that the work was skipped; the flag shows that the
    // body painter was not run either.
    EXPECT_FALSE(called);
    EXPECT_EQ(out, testing::transparentImage(8, 8));
  }
}

}  // namespace
}  // namespace kestrune
