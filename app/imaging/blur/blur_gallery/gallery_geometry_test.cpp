/*
 * Checks pin geometry against values worked out by hand on one small frame, where a fraction of
 * the shorter side counts 200 pixels and a pixel of pin blur counts 2. The tests go from the ramp
 * and the frame's units to the fields of each pin kind, then probe radii and distances at chosen
 * points. The last tests cover the cases where no geometry may come back. Pins that name no
 * position sit at the middle of the visible area, (200, 100) in pixels.
 */
#include "app/imaging/blur/blur_gallery/gallery_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "app/imaging/blur/blur_gallery/gallery_test_support.h"

namespace kestrune {
namespace {

using gallery_testing::pin;
using gallery_testing::withNumber;
using json = nlohmann::ordered_json;

// Visible area 200 x 100 source units at scale 2: 400 x 200 pixels, shorter side 200 pixels.
FilterInput input200() {
  FilterInput input;
  input.scale = 2;
  input.sourceRect = {0, 0, 200, 100};
  input.visibleRect = {0, 0, 200, 100};
  input.frameRect = {0, 0, 200, 100};
  return input;
}

TEST(RampStep, SmoothRampAndHardStep) {
  struct Case {
    double e0, e1, x, expected;
  };
  // The quarter point shows the curve is not linear: 0.25^2 x (3 - 0.5) = 0.15625. With equal or
  // reversed edges the step lies at e0 and x = e0 already gives 1, so 2 between the edges 3 and 1
  // still gives 0.
  for (const Case& c : {Case{0, 1, -1, 0}, Case{0, 1, 0, 0}, Case{0, 1, 0.5, 0.5}, Case{0, 1, 0.25, 0.15625},
                        Case{0, 1, 1, 1}, Case{0, 1, 3, 1}, Case{2, 2, 1.999, 0}, Case{2, 2, 2, 1},
                        Case{3, 1, 2, 0}, Case{3, 1, 3, 1}}) {
    EXPECT_DOUBLE_EQ(rampStep(c.e0, c.e1, c.x), c.expected) << c.e0 << " " << c.e1 << " " << c.x;
  }
}

TEST(GalleryFrame, UnitsOfTheVisibleArea) {
  FilterInput input = input200();
  input.sourceRect = {-10, -5, 210, 105};  // padded by 10 x 5 source units
  const GalleryFrame frame = GalleryFrame::of(input);
  // The padding leaves the units alone, as they come from the visible rectangle: min(200, 100) x
  // 2.
  EXPECT_DOUBLE_EQ(frame.sizeUnit, 200);
  EXPECT_DOUBLE_EQ(frame.blurUnit, 2);
  const Point c = frame.pointToImage({0.5, 0.5});
  // The padding does shift positions: (10 + 100) x 2 = 220 across and (5 + 50) x 2 = 110 down.
  EXPECT_DOUBLE_EQ(c.x, 220);
  EXPECT_DOUBLE_EQ(c.y, 110);
}

TEST(LensPinGeometry, IrisFieldsInPixels) {
  const GalleryFrame frame = GalleryFrame::of(input200());
  const auto g = LensPinGeometry::of(
      *pin("iris", {{"x", 0.25}, {"y", 0.5}, {"rx", 0.25}, {"ry", 0.1}, {"roundness", 0.5}, {"blur", 10}}), frame);
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->tilt);
  // Positions are fractions of each side, 0.25 x 400 and 0.5 x 200, while rx and ry below are both
  // fractions of the shorter side: 0.25 x 200 = 50 and 0.1 x 200 = 20.
  EXPECT_EQ(g->center, (Point{100, 100}));
  EXPECT_DOUBLE_EQ(g->rx, 50);
  EXPECT_DOUBLE_EQ(g->ry, 20);
  // 0.5 x 8 + 2.
  EXPECT_DOUBLE_EQ(g->exponent, 6);
  // No feather is given above, so this is the value the pin holds by default.
  EXPECT_DOUBLE_EQ(g->inner, 0.5);
  EXPECT_DOUBLE_EQ(g->maxBlur, 20);
  EXPECT_EQ(g->distortion, 0);
  EXPECT_FALSE(g->symmetric);
}

TEST(LensPinGeometry, AxisTurnsCounterClockwiseOnScreen) {
  const Point a0 = LensPinGeometry::axisOf(0), a90 = LensPinGeometry::axisOf(90);
  EXPECT_NEAR(a0.x, 1, 1e-12);
  EXPECT_NEAR(a0.y, 0, 1e-12);
  EXPECT_NEAR(a90.x, 0, 1e-12);
  EXPECT_NEAR(a90.y, -1, 1e-12);  // up the screen
  // Rotated a quarter, the iris' rx runs up the screen: 50 pixels above the centre is its edge.
  const GalleryFrame frame = GalleryFrame::of(input200());
  const auto g = LensPinGeometry::of(
      *pin("iris", {{"rx", 0.25}, {"ry", 0.05}, {"rotation", 90}, {"feather", 1}, {"blur", 10}}), frame);
  ASSERT_TRUE(g);
  // Feather 1 makes the edge a hard step, so exact comparison works. The probes stay a pixel off
  // the edge because the cosine of 90 degrees is not exactly 0 in floating point.
  EXPECT_EQ(g->radiusAt({200, 100 - 49}), 0);
  EXPECT_EQ(g->radiusAt({200, 100 - 51}), 20);
  EXPECT_EQ(g->radiusAt({200 + 11, 100}), 20);  // ry = 10 pixels across
}

TEST(LensPinGeometry, IrisRadiiAtTheEdgeAndFeather) {
  // rx = ry = 50 pixels about (200, 100), feather 0.5, maxBlur 20.
  const GalleryFrame frame = GalleryFrame::of(input200());
  const auto g = LensPinGeometry::of(*pin("iris", {{"rx", 0.25}, {"ry", 0.25}, {"blur", 10}}), frame);
  ASSERT_TRUE(g);
  struct Case {
    Point p;
    double radius;
  };
  // With the feather at 0.5 the ramp starts 25 pixels out and ends at 50. At 37.5 pixels n = 0.75,
  // so t = 0.5 and the radius is half of 20. The diagonal point lies 60 pixels out, n = 1.2, past
  // the outline.
  for (const Case& c : {Case{{200, 100}, 0}, Case{{225, 100}, 0}, Case{{200, 75}, 0}, Case{{200 + 37.5, 100}, 10},
                        Case{{200, 100 + 37.5}, 10}, Case{{250, 100}, 20}, Case{{200, 160}, 20},
                        Case{{200 + 30 * std::numbers::sqrt2, 100 + 30 * std::numbers::sqrt2}, 20}}) {
    EXPECT_NEAR(g->radiusAt(c.p), c.radius, 1e-9) << c.p.x << ", " << c.p.y;
  }
  // n = 0.6 on the ramp: t = 0.2, 20 x 0.104.
  EXPECT_NEAR(g->radiusAt({230, 100}), 20 * 0.104, 1e-9);

  // Feather 1: a hard step at the outline.
  const auto hard =
      LensPinGeometry::of(*pin("iris", {{"rx", 0.25}, {"ry", 0.25}, {"feather", 1}, {"blur", 10}}), frame);
  // 49.9 / 50 is below 1 and stays sharp; the outline itself, n = 1, already counts as blurred.
  EXPECT_EQ(hard->radiusAt({249.9, 100}), 0);
  EXPECT_EQ(hard->radiusAt({250, 100}), 20);
}

TEST(LensPinGeometry, RoundnessSquaresTheOutline) {
  // On the diagonal the ellipse ends at 1/sqrt 2 of the radius, the rounded rectangle far later.
  const GalleryFrame frame = GalleryFrame::of(input200());
  const auto ellipse =
      LensPinGeometry::of(*pin("iris", {{"rx", 0.25}, {"ry", 0.25}, {"feather", 1}, {"blur", 10}}), frame);
  const auto box = LensPinGeometry::of(
      *pin("iris", {{"rx", 0.25}, {"ry", 0.25}, {"feather", 1}, {"roundness", 1}, {"blur", 10}}), frame);
  const Point corner{200 + 42, 100 + 42};
  // Both offsets are 0.84 of the half-width. The ellipse gets 0.84 x sqrt 2 = 1.19, outside; with
  // exponent 10 the factor is only 2^(1/10) = 1.07, which gives 0.90, inside.
  EXPECT_EQ(ellipse->radiusAt(corner), 20);
  EXPECT_EQ(box->radiusAt(corner), 0);
  EXPECT_EQ(box->radiusAt({200 + 47, 100 + 47}), 20);  // (0.94^10 x 2)^(1/10) > 1
}

TEST(LensPinGeometry, TiltBandAndRampOnBothSides) {
  // Focus 0.1 (20 pixels), transition 0.15 (30 pixels), blur 10 (20 pixels) at angle 0: only the
  // vertical distance counts, the same above and below, symmetric or not.
  const GalleryFrame frame = GalleryFrame::of(input200());
  // radiusAt reads neither symmetric nor distortion, so both rounds expect the same radii.
  for (const bool symmetric : {false, true}) {
    const auto g = LensPinGeometry::of(
        *pin("tilt", {{"focus", 0.1}, {"transition", 0.15}, {"blur", 10}, {"distortion", 0.5},
                      {"symmetric", symmetric}}),
        frame);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->tilt);
    EXPECT_DOUBLE_EQ(g->rx, 20);
    EXPECT_DOUBLE_EQ(g->ry, 30);
    EXPECT_EQ(g->exponent, 2);
    EXPECT_EQ(g->inner, 0);
    EXPECT_EQ(g->distortion, 0.5);
    EXPECT_EQ(g->symmetric, symmetric);
    struct Case {
      double dy, radius;
    };
    // The ramp runs from 20 to 20 + 30 = 50 pixels off the centre line; 35 is its middle, where
    // the radius is half of 20.
    for (const Case& c : {Case{0, 0}, Case{20, 0}, Case{35, 10}, Case{50, 20}, Case{90, 20}}) {
      for (const double sign : {-1.0, 1.0}) {
        // Moving along the band must not change the radius, so each distance is tried at both ends
        // and in the middle.
        for (const double x : {0.0, 200.0, 399.0}) {
          EXPECT_NEAR(g->radiusAt({x, 100 + sign * c.dy}), c.radius, 1e-9) << c.dy << " " << sign << " " << x;
        }
      }
    }
  }
  // Transition 0: a hard step at the focus half-width.
  const auto hard = LensPinGeometry::of(*pin("tilt", {{"focus", 0.1}, {"transition", 0}, {"blur", 10}}), frame);
  // rx and rx + ry are equal here, so rampStep takes its hard-step branch, and 20 pixels off the
  // centre line is already blurred.
  EXPECT_EQ(hard->radiusAt({200, 119.9}), 0);
  EXPECT_EQ(hard->radiusAt({200, 120}), 20);
  // A band turned a quarter runs up the screen: only the horizontal distance counts.
  const auto upright = LensPinGeometry::of(*pin("tilt", {{"angle", 90}, {"blur", 10}}), frame);
  // This point is 100 pixels from the centre but along the band. Rounding in the axis leaves a
  // tiny distance across it, hence the tolerance.
  EXPECT_NEAR(upright->radiusAt({200, 0}), 0, 1e-9);
  // The pin's default focus and transition must together fit in 50 pixels, a quarter of the
  // shorter side, for this to be full blur.
  EXPECT_NEAR(upright->radiusAt({200 + 50, 100}), 20, 1e-9);
}

TEST(SpinPinGeometry, FieldsAndDistance) {
  const GalleryFrame frame = GalleryFrame::of(input200());
  const auto g =
      SpinPinGeometry::of(*pin("spin", {{"rx", 0.25}, {"ry", 0.1}, {"rotation", 90}, {"angle", 90}}), frame);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->center, (Point{200, 100}));
  EXPECT_DOUBLE_EQ(g->rx, 50);
  EXPECT_DOUBLE_EQ(g->ry, 20);
  EXPECT_DOUBLE_EQ(g->feather, 0.25);
  // The pin stores degrees; 90 of them become pi / 2.
  EXPECT_DOUBLE_EQ(g->angle, std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(g->rhoAt({200, 100}), 0);
  EXPECT_NEAR(g->rhoAt({200, 50}), 1, 1e-12);   // rx runs up the screen
  EXPECT_NEAR(g->rhoAt({220, 100}), 1, 1e-12);  // ry across
  // The distance is linear and not capped at the ellipse: 25 / 50 = 0.5 here and 40 / 20 = 2
  // below.
  EXPECT_NEAR(g->rhoAt({200, 125}), 0.5, 1e-12);
  EXPECT_NEAR(g->rhoAt({240, 100}), 2, 1e-12);
}

TEST(PinGeometry, EachKindOnlyItsOwnGeometry) {
  const GalleryFrame frame = GalleryFrame::of(input200());
  // A builder handed the wrong kind answers with no geometry.
  EXPECT_FALSE(LensPinGeometry::of(*pin("spin"), frame));
  EXPECT_FALSE(SpinPinGeometry::of(*pin("iris"), frame));
  EXPECT_FALSE(SpinPinGeometry::of(*pin("tilt"), frame));
  EXPECT_TRUE(LensPinGeometry::of(*pin("iris"), frame));
  EXPECT_TRUE(LensPinGeometry::of(*pin("tilt"), frame));
  EXPECT_TRUE(SpinPinGeometry::of(*pin("spin"), frame));
}

TEST(PinGeometry, ValuesThatAreNotFiniteDisableThePin) {
  const GalleryFrame frame = GalleryFrame::of(input200());
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (const double bad : {nan, inf, -inf}) {
    // The three key lists hold every number the builders read for that kind. A number added to a
    // builder needs a place both in its allFinite check and here.
    for (const char* key : {"x", "y", "rx", "ry", "rotation", "roundness", "feather", "blur"}) {
      EXPECT_FALSE(LensPinGeometry::of(*withNumber(pin("iris"), key, bad), frame)) << key << " " << bad;
    }
    for (const char* key : {"x", "y", "angle", "focus", "transition", "blur", "distortion"}) {
      EXPECT_FALSE(LensPinGeometry::of(*withNumber(pin("tilt"), key, bad), frame)) << key << " " << bad;
    }
    for (const char* key : {"x", "y", "rx", "ry", "rotation", "feather", "angle"}) {
      EXPECT_FALSE(SpinPinGeometry::of(*withNumber(pin("spin"), key, bad), frame)) << key << " " << bad;
    }
  }
  FilterInput broken = input200();
  // All the pin's own values are finite here; the NaN arrives through the frame's units and must
  // disable the pin all the same.
  broken.scale = nan;
  EXPECT_FALSE(LensPinGeometry::of(*pin("iris"), GalleryFrame::of(broken)));
  EXPECT_FALSE(SpinPinGeometry::of(*pin("spin"), GalleryFrame::of(broken)));
}

}  // namespace
}  // namespace kestrune
