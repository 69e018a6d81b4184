/*
 * Checks how a layer warp is written to its compact list and read back. The cases go from specs
 * built in code to toList, and from lists or list text to fromList, then compare the results. A
 * list has five base elements for a plain preset, six or eight when a lattice adds points and
 * splits, and nine once an extras map is needed. Reading tolerates some odd input, drops a lattice
 * that does not build, and throws on wrong types. Style names, the text form, equality and the
 * hash follow at the end.
 */
#include "app/layers/warp/warp_spec.h"

#include <gtest/gtest.h>

#include "app/core/json_read.h"
#include "app/layers/warp/warp_geometry.h"
#include "toolkit/core/json_text.h"

using nlohmann::ordered_json;

namespace kestrune {
namespace {

WarpSpec readText(const char* text) { return WarpSpec::fromList(toolkit::parseJsonText<ordered_json>(text)); }

TEST(WarpSpec, DefaultSpecWritesFiveElementsAndReadsBack) {
  EXPECT_EQ(WarpSpec::defaultSpec().toList().dump(), R"(["none",0.0,0.0,0.0,false])");
  EXPECT_EQ(readText(R"(["none",0.0,0.0,0.0,false])"), WarpSpec::defaultSpec());
  EXPECT_EQ(readText("[]"), WarpSpec::defaultSpec());
  EXPECT_TRUE(WarpSpec::defaultSpec().isIdentity());
}

TEST(WarpSpec, PresetIdentity) {
  const WarpSpec arc = readText(R"(["arc",0.5,0,0,false])");
  EXPECT_EQ(arc.style, WarpStyle::arc);
  EXPECT_EQ(arc.bend, 0.5);
  EXPECT_FALSE(arc.lattice);
  EXPECT_FALSE(arc.isIdentity());
  EXPECT_TRUE(readText(R"(["arc",0,0,0,false])").isIdentity());
  EXPECT_FALSE(readText(R"(["arc",0,0.2,0,false])").isIdentity()) << "a distortion alone warps";
  EXPECT_FALSE(readText(R"(["arc",0,0,-0.2,false])").isIdentity());
  // Style none outranks the numbers: bend 0.8 and distortions 0.2 and 0.1 are set here, but there
  // is no preset for them to drive.
  EXPECT_TRUE(readText(R"(["none",0.8,0.2,0.1,true])").isIdentity());
  WarpSpec shaped;
  shaped.style = WarpStyle::banner;
  shaped.balance = 0.5;
  shaped.tilt = 1;
  shaped.curve = -1;
  EXPECT_TRUE(shaped.isIdentity()) << "shape parameters alone do not warp";
}

// A banner with bend 0.4 warps, so toList also stores points fitted to it, nine elements in all.
// `presetOverLattice` in the extras marks them as derived from the preset, and fromList then
// leaves the lattice empty. Without that, the spec read back would hold a lattice and differ from
// the one written.
TEST(WarpSpec, ShapedPresetStoresAFittedLatticeAndReadsThePresetBack) {
  WarpSpec banner;
  banner.style = WarpStyle::banner;
  banner.bend = 0.4;
  banner.tilt = 0.2;
  const ordered_json list = toolkit::parseJsonText<ordered_json>(banner.toList().dump());
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[0], "banner");
  ASSERT_TRUE(list[5].is_array());
  // One patch has 4 by 4 points stored flat as x and y, so index 0 is the first x and index 31 the
  // last y.
  EXPECT_EQ(list[5].size(), 32u);
  EXPECT_EQ(list[6], ordered_json::array());
  EXPECT_EQ(list[7], ordered_json::array());
  EXPECT_EQ(list[8].dump(), R"({"tilt":0.2,"presetOverLattice":true})");
  // The stored points are the patch through the preset at the thirds.
  EXPECT_NEAR(list[5][0].get<double>(), warpPoint(banner, 0, 0).x, 1e-12);
  EXPECT_NEAR(list[5][31].get<double>(), warpPoint(banner, 1, 1).y, 1e-12);

  const WarpSpec back = WarpSpec::fromList(list);
  EXPECT_FALSE(back.lattice) << "the preset is rebuilt from its parameters";
  EXPECT_EQ(back, banner);

  // Edited points do not override the preset either.
  ordered_json edited = list;
  // Index 10 is the x of point 5. Changing it does not alter the result, because the list still
  // carries `presetOverLattice`.
  edited[5][10] = 0.9;
  EXPECT_EQ(WarpSpec::fromList(edited), banner);
}

// With bend and both distortions at 0 there is no deformation to fit, so the points slot is null
// and `presetOverLattice` is left out. The slot itself must stay, since the extras map is read at
// index 8.
TEST(WarpSpec, IdentityShapedPresetWritesItsExtrasWithoutPoints) {
  WarpSpec balanced;
  balanced.style = WarpStyle::banner;
  balanced.balance = -0.25;
  const ordered_json list = balanced.toList();
  EXPECT_EQ(list.dump(), R"(["banner",0.0,0.0,0.0,false,null,[],[],{"balance":-0.25}])");
  EXPECT_EQ(WarpSpec::fromList(list), balanced);

  // The other shaped preset keeps orientation and distortion beside its fitted points.
  WarpSpec slope;
  slope.style = WarpStyle::slope;
  slope.bend = -0.3;
  slope.vertical = true;
  slope.horizontalDistortion = 0.1;
  slope.curve = 0.6;
  // Bend -0.3 makes this preset warp, so fitted points are stored again. Balance is 0 and
  // therefore missing from the extras.
  const ordered_json stored = slope.toList();
  ASSERT_EQ(stored.size(), 9u);
  EXPECT_EQ(stored[8].dump(), R"({"curve":0.6,"presetOverLattice":true})");
  EXPECT_EQ(WarpSpec::fromList(stored), slope);
}

TEST(WarpSpec, LatticeListForms) {
  // Without splits: the base five and the points.
  std::vector<Point> points = identityControlPoints();
  points[5] = Point{0.3, 0.4};
  WarpSpec custom;
  custom.style = WarpStyle::arc;
  custom.bend = 0.7;
  custom.lattice = WarpLattice::tryBuild(points);
  ordered_json list = custom.toList();
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[5].size(), 32u);
  EXPECT_EQ(WarpSpec::fromList(toolkit::parseJsonText<ordered_json>(list.dump())), custom);

  // With splits: the split lists follow the points.
  auto u = *knotsFromSplits({0.5});
  // One split makes two patches in u and one in v. Neighbouring patches share an edge, so there
  // are 3*2+1 = 7 by 3*1+1 = 4 points, 28 in all.
  std::vector<Point> split = identityLatticePoints(u, {0, 1});
  split[10].y = 0.2;
  WarpSpec divided;
  divided.lattice = WarpLattice::tryBuild(split, {0.5});
  list = divided.toList();
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[6].dump(), "[0.5]");
  EXPECT_EQ(list[7].dump(), "[]");
  EXPECT_EQ(WarpSpec::fromList(toolkit::parseJsonText<ordered_json>(list.dump())), divided);

  // Shape parameters beside a lattice put the lists in the nine-element form.
  divided.curve = 0.5;
  list = divided.toList();
  ASSERT_EQ(list.size(), 9u);
  // There is no `presetOverLattice` here: the points are custom, so reading has to keep the
  // lattice beside the curve.
  EXPECT_EQ(list[8].dump(), R"({"curve":0.5})");
  EXPECT_EQ(WarpSpec::fromList(list), divided);
}

TEST(WarpSpec, LatticeReadingFallsBackAndDropsBadPoints) {
  auto flat = [](const std::vector<Point>& points) {
    ordered_json f = ordered_json::array();
    for (const Point& p : points) {
      f.push_back(p.x);
      f.push_back(p.y);
    }
    return f;
  };
  auto u = *knotsFromSplits({0.5});
  const std::vector<Point> p28 = identityLatticePoints(u, {0, 1});
  const std::vector<Point> p16 = identityControlPoints();
  // The cases below copy this list and alter it. Checking first that it builds shows that a
  // lattice lost later is due to the alteration.
  ordered_json good = ordered_json::array({"none", 0, 0, 0, false, flat(p28), {0.5}, ordered_json::array()});
  ASSERT_TRUE(WarpSpec::fromList(good).lattice);
  EXPECT_EQ(WarpSpec::fromList(good).lattice->uKnots(), (std::vector<double>{0, 0.5, 1}));

  ordered_json close = good;
  // Splits only 0.01 apart are refused, and the points are then tried without splits. That takes
  // 16 points, so the 28 fail and the 16 set below build a single patch.
  close[6] = {0.5, 0.51};
  EXPECT_FALSE(WarpSpec::fromList(close).lattice) << "28 points do not make a lattice without splits";
  close[5] = flat(p16);
  auto fallback = WarpSpec::fromList(close).lattice;
  ASSERT_TRUE(fallback) << "16 points do";
  EXPECT_EQ(fallback->uKnots(), (std::vector<double>{0, 1}));

  ordered_json mistyped = good;
  mistyped[6] = {0.5, "x"};  // a split list with a non-number gives no splits
  EXPECT_FALSE(WarpSpec::fromList(mistyped).lattice);
  mistyped[6] = "0.5";
  EXPECT_FALSE(WarpSpec::fromList(mistyped).lattice);

  // Too few numbers, none at all, a string in place of the array, and 32 entries of which the last
  // is a string. Just the lattice is lost; the style survives.
  const char* noPoints[] = {
      R"(["arc",0.5,0,0,false,[0,0,1]])",
      R"(["arc",0.5,0,0,false,[]])",
      R"(["arc",0.5,0,0,false,"pts"])",
      R"(["arc",0.5,0,0,false,[0,0,0.3333333333333333,0,0.6666666666666666,0,1,0,0,0.3333333333333333,0.3333333333333333,0.3333333333333333,0.6666666666666666,0.3333333333333333,1,0.3333333333333333,0,0.6666666666666666,0.3333333333333333,0.6666666666666666,0.6666666666666666,0.6666666666666666,1,0.6666666666666666,0,1,0.3333333333333333,1,0.6666666666666666,1,1,"1"]])",
  };
  for (const char* text : noPoints) {
    const WarpSpec spec = readText(text);
    EXPECT_FALSE(spec.lattice) << text;
    EXPECT_EQ(spec.style, WarpStyle::arc) << text;
  }
}

TEST(WarpSpec, MistypedValuesAreErrorsForTheCaller) {
  // Each list has one value of the wrong type, and the last input is an object instead of a list.
  // `true` does not pass as a number, and the shape parameters in the extras are checked as
  // strictly as the base elements.
  const char* bad[] = {
      R"([5])",
      R"(["arc","0.5"])",
      R"(["arc",0.5,true])",
      R"(["arc",0.5,0,[]])",
      R"(["arc",0.5,0,0,"yes"])",
      R"(["banner",0.4,0,0,false,null,[],[],{"tilt":"0.2"}])",
      R"(["banner",0.4,0,0,false,null,[],[],{"balance":[]}])",
      R"({"style":"arc"})",
  };
  for (const char* text : bad) EXPECT_THROW(readText(text), JsonFormatError) << text;
}

TEST(WarpSpec, TolerantParts) {
  // An unknown style name becomes none without an error, and the elements after it are still read.
  const WarpSpec unknown = readText(R"(["zigzag",0.5,0.1,0.2,true])");
  EXPECT_EQ(unknown.style, WarpStyle::none);
  EXPECT_EQ(unknown.bend, 0.5);
  EXPECT_TRUE(unknown.vertical);
  const WarpSpec nulls = readText(R"([null,null,null,null,null])");
  EXPECT_EQ(nulls, WarpSpec::defaultSpec());
  const WarpSpec shortList = readText(R"(["wave",0.25])");
  EXPECT_EQ(shortList.style, WarpStyle::wave);
  EXPECT_EQ(shortList.bend, 0.25);
  // Element 8 counts only when it is a map.
  const WarpSpec notAMap = readText(R"(["banner",0.4,0,0,false,null,[],[],[1]])");
  EXPECT_EQ(notAMap.tilt, 0);
}

TEST(WarpSpec, StylesOrientationAndShapeParameters) {
  int oriented = 0;
  // Relies on the enumerators running from 0 to kWarpStyleCount - 1 without gaps. Each name must
  // lead back to its own style, so no two styles can share one.
  for (int i = 0; i < kWarpStyleCount; ++i) {
    const auto style = static_cast<WarpStyle>(i);
    EXPECT_EQ(warpStyleFromName(warpStyleName(style)), style);
    oriented += supportsOrientation(style);
  }
  EXPECT_EQ(oriented, 15);
  for (WarpStyle s : {WarpStyle::none, WarpStyle::fisheye, WarpStyle::inflate, WarpStyle::squeeze, WarpStyle::twist}) {
    EXPECT_FALSE(supportsOrientation(s)) << warpStyleName(s);
  }
  EXPECT_STREQ(warpStyleName(WarpStyle::shellLower), "shellLower");
  EXPECT_EQ(warpStyleFromName("Arc"), std::nullopt);

  using P = WarpShapeParam;
  EXPECT_TRUE(acceptsShapeParam(WarpStyle::banner, P::tilt));
  EXPECT_TRUE(acceptsShapeParam(WarpStyle::valley, P::balance));
  EXPECT_TRUE(acceptsShapeParam(WarpStyle::slope, P::curve));
  EXPECT_FALSE(acceptsShapeParam(WarpStyle::slope, P::tilt));
  EXPECT_FALSE(acceptsShapeParam(WarpStyle::arc, P::balance));
  EXPECT_FALSE(acceptsShapeParams(WarpStyle::cylinder));
}

TEST(WarpSpec, TextFormsEqualityAndHash) {
  WarpSpec arc;
  arc.style = WarpStyle::arc;
  arc.bend = 0.5;
  EXPECT_EQ(arc.toString(), "WarpSpec(arc, bend: 0.5, h: 0.0, v: 0.0, vertical: false)");
  WarpSpec shaped = arc;
  shaped.tilt = 0.25;
  shaped.vertical = true;
  shaped.lattice = WarpLattice::tryBuild(identityControlPoints());
  // One nonzero shape parameter prints all three, so balance and curve appear as 0.0. An
  // undeformed lattice is still reported as custom.
  EXPECT_EQ(shaped.toString(),
            "WarpSpec(arc, bend: 0.5, h: 0.0, v: 0.0, vertical: true, balance: 0.0, tilt: 0.25, curve: 0.0, "
            "custom: 1x1, 16pts)");

  WarpSpec copy = shaped;
  // Built anew from equal points, so equality and the hash must depend on what the lattice
  // contains, not on which object it is.
  copy.lattice = WarpLattice::tryBuild(identityControlPoints());
  EXPECT_EQ(copy, shaped);
  EXPECT_EQ(std::hash<WarpSpec>{}(copy), std::hash<WarpSpec>{}(shaped));
  EXPECT_NE(copy, arc);
  copy.lattice.reset();
  copy.tilt = 0;
  copy.vertical = false;
  EXPECT_EQ(copy, arc);
}

}  // namespace
}  // namespace kestrune
