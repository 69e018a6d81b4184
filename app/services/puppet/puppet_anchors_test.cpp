/*
 * Checks the signature, arm length and rect mapping of puppet pins. Pins are given as fractions of
 * a layer's rect; the signature reduces their rest positions, and whether each has a rotation, to
 * a short text, while the mapping turns the fractions into layer units. Two small builders supply
 * specs with no silhouette, since none of these functions needs one here.
 */
#include "app/services/puppet/puppet_anchors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrune {
namespace {

PuppetSpec withPins(std::vector<PuppetPin> pins) {
  return PuppetSpec(std::move(pins), PuppetMode::normal, PuppetDensity::normal, 0, {});
}

// Rest and target start out equal, so the pin counts as undragged; without a rotation it gets no
// arms.
PuppetPin pinAt(double u, double v, std::optional<double> rotation = std::nullopt) {
  return PuppetPin{{u, v}, {u, v}, rotation, 0};
}

// The literals fix the format, a pin count, "|" and a signed hexadecimal hash. The mesh cache puts
// this text into its keys and its own test repeats one of these values.
TEST(PuppetAnchors, SignaturesAreFixedValues) {
  EXPECT_EQ(puppetAnchorSignature(withPins({})), "0|-340d631b7bdddcdb");
  EXPECT_EQ(puppetAnchorSignature(withPins({pinAt(0.5, 0.5)})), "1|-7c769a460f107c89");
  EXPECT_EQ(puppetAnchorSignature(withPins({pinAt(0.5, 0.5, 2.0)})), "1|-7c769b460f107e3c");
  EXPECT_EQ(puppetAnchorSignature(withPins({pinAt(0.5, 0.5, 0.0)})), "1|-7c769b460f107e3c") << "any angle";
  EXPECT_EQ(puppetAnchorSignature(withPins({pinAt(0.25, 0.75), pinAt(0.5, 0.5, 1.0)})), "2|-6ba8699816249c26");
}

TEST(PuppetAnchors, SignatureIgnoresTargetsAndAngles) {
  PuppetPin dragged = pinAt(0.25, 0.75, 0.3);
  dragged.target = Point{0.9, 0.1};
  dragged.depth = 4;
  EXPECT_EQ(puppetAnchorSignature(withPins({dragged})), puppetAnchorSignature(withPins({pinAt(0.25, 0.75, -1.0)})));
  EXPECT_NE(puppetAnchorSignature(withPins({pinAt(0.25, 0.75)})), puppetAnchorSignature(withPins({pinAt(0.25, 0.75001)})));
}

TEST(PuppetAnchors, PinsOffTheLayerHashWithoutError) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const PuppetSpec wild = withPins({pinAt(-3.5, 12), pinAt(1e300, -inf), pinAt(std::nan(""), inf)});
  const std::string signature = puppetAnchorSignature(wild);
  EXPECT_EQ(signature.substr(0, 2), "3|");
  // NaN is unequal to itself, so a repeated call has to prove that the hash does not depend on
  // comparing values.
  EXPECT_EQ(signature, puppetAnchorSignature(wild));
  // Far-off rests keep their own words: -3.5 is not 0.
  EXPECT_NE(puppetAnchorSignature(withPins({pinAt(-3.5, 12)})), puppetAnchorSignature(withPins({pinAt(0, 12)})));
}

TEST(PuppetAnchors, ArmLength) {
  EXPECT_EQ(puppetArmLength(Rect{0, 0, 100, 50}), 6);
  EXPECT_DOUBLE_EQ(puppetArmLength(Rect{0, 0, 1000, 400}), 18);
  EXPECT_EQ(puppetArmLength(Rect{0, 0, std::nan(""), 400}), 6);
}

TEST(PuppetAnchors, MapsPinsAndTurnsTheTargetArms) {
  PuppetPin turned{{0.1, 0.2}, {0.1, 0.2}, M_PI / 2, 0};
  // A 100 x 50 rect at (0, 0) has arms of 6; the pin's target lands on (10, 10).
  const PuppetSpec spec = withPins({pinAt(0.5, 0.5), turned});
  auto anchors = puppetPinAnchors(spec, Rect{0, 0, 100, 50});
  ASSERT_EQ(anchors.size(), 2u);
  EXPECT_EQ(anchors[0].rest, (Point{50, 25}));
  EXPECT_TRUE(anchors[0].restArms.empty());
  EXPECT_TRUE(anchors[0].targetArms.empty());
  EXPECT_EQ(anchors[1].target, (Point{10, 10}));
  ASSERT_EQ(anchors[1].targetArms.size(), 2u);
  // The cosine of the double nearest to a quarter turn is not exactly 0, hence the tolerance on
  // the arms.
  EXPECT_NEAR(anchors[1].targetArms[0].x, 10, 1e-12);
  EXPECT_NEAR(anchors[1].targetArms[0].y, 16, 1e-12);
  EXPECT_NEAR(anchors[1].targetArms[1].x, 10, 1e-12);
  EXPECT_NEAR(anchors[1].targetArms[1].y, 4, 1e-12);
  EXPECT_EQ(anchors[1].restArms, (std::vector<Point>{{16, 10}, {4, 10}})) << "rest arms stay horizontal";

  // The rect's origin moves everything.
  auto moved = puppetPinAnchors(withPins({pinAt(0.5, 0.5)}), Rect{-20, 30, 80, 80});
  // The rect is 100 x 50 again: -20 + 0.5 x 100 = 30 and 30 + 0.5 x 50 = 55.
  EXPECT_EQ(moved[0].rest, (Point{30, 55}));
}

TEST(PuppetAnchors, RestPointsListEachPinThenItsArms) {
  PuppetPin dragged{{0.5, 0.5}, {0.8, 0.5}, 0.0, 0};  // a rotation of 0 still has arms
  const auto points = puppetAnchorRestPoints(withPins({pinAt(0.2, 0.4), dragged}), Rect{0, 0, 1000, 400});
  // The dragged target at 0.8 must not show: the rest is (500, 200) and its arms lie 18 to either
  // side.
  EXPECT_EQ(points, (std::vector<Point>{{200, 160}, {500, 200}, {518, 200}, {482, 200}}));
  EXPECT_TRUE(puppetAnchorRestPoints(withPins({}), Rect{0, 0, 10, 10}).empty());
}

}  // namespace
}  // namespace kestrune
