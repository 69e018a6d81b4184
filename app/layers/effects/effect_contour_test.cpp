/*
 * Checks the contour from its input rules to its stored form: normalising, evaluation, lookup
 * tables, JSON, presets, equality and text. Evaluation is tested twice, against values worked out
 * by hand and against an independent solver that shares no code with the production spline.
 * Several tests compare addresses as well as values, because presets and the linear curve are
 * meant to be shared and not merely equal.
 */
#include "app/layers/effects/effect_contour.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Points = std::vector<ContourPoint>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each row goes through the public constructor. In the equal x row, -0.3 and 0 both land on 0 and
// 2 and 1 both land on 1, so (0, 0.4) and (1, 0.1) remain, the first of each pair in input order.
TEST(EffectContour, NormalisesItsPoints) {
  struct Case {
    const char* what;
    Points in, out;
  };
  const Case cases[] = {
      {"a lone point becomes a flat curve", {{0.5, 0.2}}, {{0, 0.2}, {0.5, 0.2}, {1, 0.2}}},
      {"out-of-range x and y are clamped", {{-0.3, 0.5}, {1.4, 1.7}}, {{0, 0.5}, {1, 1}}},
      {"equal x after clamping keeps the first", {{-0.3, 0.4}, {0, 0.9}, {2, 0.1}, {1, 0.6}},
       {{0, 0.4}, {1, 0.1}}},
      {"sorted by x, corners kept", {{1, 1}, {0.6, 0.3, true}, {0, 0}}, {{0, 0}, {0.6, 0.3, true}, {1, 1}}},
      {"empty gives the identity", {}, {{0, 0}, {1, 1}}},
      {"all non-finite gives the identity", {{kNaN, 0.5}, {0.5, kInf}, {-kInf, 0}}, {{0, 0}, {1, 1}}},
      {"non-finite points are dropped", {{0.2, kNaN}, {0.3, 0.7}}, {{0, 0.7}, {0.3, 0.7}, {1, 0.7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Exact comparison works here because normalising only clamps, reorders and copies values and
    // does no arithmetic on them.
    EXPECT_EQ(EffectContour(c.in).points(), c.out);
  }
}

TEST(EffectContour, EvaluatesAtCornersAndBetweenThem) {
  // The corner leaves two runs of two points each, which are straight lines: 0.25 gives 0.5.
  const EffectContour peakWithCorner({{0, 0}, {0.5, 1, true}, {1, 0}});
  // One run of three points, whose second derivative at the peak is -12. That lifts the value at
  // 0.25 from the straight line's 0.5 to 0.6875.
  const EffectContour smoothPeak({{0, 0}, {0.5, 1}, {1, 0}});
  // The corner flags on the end points change nothing.
  const EffectContour endCorners({{0, 0, true}, {0.5, 1}, {1, 0, true}});
  const EffectContour flat({{0.5, 0.2}});
  // Natural spline (0,0) (0.5,1) (1,1): its second segment rises to 1.09375 at 0.75.
  const EffectContour overshoot({{0, 0}, {0.5, 1}, {1, 1}});
  struct Case {
    const EffectContour* contour;
    double x, y;
  };
  // The x values -1 and 2 test the clamping of the input, and the overshoot curve at 0.75 tests
  // that of the result. At 0.25 the same curve has second derivative -6 at its middle knot:
  // -0.03125 + 2.5 * 0.25 = 0.59375.
  const Case cases[] = {
      {&peakWithCorner, 0, 0},      {&peakWithCorner, 0.25, 0.5}, {&peakWithCorner, 0.5, 1},
      {&peakWithCorner, 0.75, 0.5}, {&peakWithCorner, 1, 0},      {&smoothPeak, 0.25, 0.6875},
      {&smoothPeak, 0.5, 1},        {&smoothPeak, 0.75, 0.6875},  {&smoothPeak, -1, 0},
      {&smoothPeak, 2, 0},          {&endCorners, 0.25, 0.6875},  {&flat, 0.1, 0.2},
      {&flat, 0.9, 0.2},            {&overshoot, 0.75, 1},        {&overshoot, 0.25, 0.59375},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x = " << c.x);
    // The tolerance absorbs rounding in the cubic terms.
    EXPECT_NEAR(c.contour->evaluate(c.x), c.y, 1e-12);
  }
  EXPECT_EQ(smoothPeak.evaluate(kNaN), 0);  // no run matches: the last point's y
  EXPECT_EQ(flat.evaluate(kNaN), 0.2);
}

// Reference: each run solved as a dense linear system in the monomial basis (value,
// slope and curvature continuous at inner knots, curvature 0 at both ends).
double referenceRunValue(const Points& run, double x) {
  // Each segment has four unknown coefficients. The rows add up to the same number: two values per
  // segment, two continuity rows per inner knot and two end conditions, 2s + 2(s - 1) + 2 = 4s.
  const int segments = static_cast<int>(run.size()) - 1;
  const int n = 4 * segments;
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0));
  int row = 0;
  // Gives the column of coefficient k of segment s. Once the system is solved, the same number is
  // the row that holds its value.
  auto coefficient = [](int s, int k) { return 4 * s + k; };  // y = sum c_k (x - x_s)^k
  for (int s = 0; s < segments; ++s) {
    const double h = run[s + 1].x - run[s].x;
    // At the left knot every power of (x - x_s) above 0 vanishes, so the row fixes c_0 alone.
    a[row][coefficient(s, 0)] = 1;
    a[row++][n] = run[s].y;
    // At the right knot the distance is h, so the powers of h weight the four coefficients.
    for (int k = 0; k < 4; ++k) a[row][coefficient(s, k)] = std::pow(h, k);
    a[row++][n] = run[s + 1].y;
    if (s + 1 < segments) {
      // Slope at the end of segment s minus slope at the start of the next: c1 + 2h*c2 + 3h^2*c3 -
      // c1' = 0.
      a[row][coefficient(s, 1)] = 1, a[row][coefficient(s, 2)] = 2 * h, a[row][coefficient(s, 3)] = 3 * h * h;
      a[row++][coefficient(s + 1, 1)] = -1;
      // The same for the second derivative: 2*c2 + 6h*c3 - 2*c2' = 0.
      a[row][coefficient(s, 2)] = 2, a[row][coefficient(s, 3)] = 6 * h;
      a[row++][coefficient(s + 1, 2)] = -2;
    }
  }
  // Curvature 0 at the first knot, and two lines below at the last one. These two rows make the
  // spline a natural one.
  a[row++][coefficient(0, 2)] = 2;
  const double hl = run[segments].x - run[segments - 1].x;
  a[row][coefficient(segments - 1, 2)] = 2, a[row][coefficient(segments - 1, 3)] = 6 * hl;
  // Gauss-Jordan elimination on the matrix with the right-hand side in column n. Swapping in the
  // largest remaining entry of the column keeps the divisions by the pivot accurate.
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    // Clears the column above the pivot as well as below it, so no back substitution is needed
    // afterwards.
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int k = c; k <= n; ++k) a[r][k] -= f * a[c][k];
    }
  }
  int s = 0;
  while (s + 1 < segments && x > run[s + 1].x) ++s;
  const double t = x - run[s].x;
  double v = 0;
  // Each row now holds just its diagonal entry and the right-hand side, and their quotient is the
  // coefficient.
  for (int k = 0; k < 4; ++k) v += a[coefficient(s, k)][n] / a[coefficient(s, k)][coefficient(s, k)] * std::pow(t, k);
  // evaluate() clamps too, so places where the spline leaves 0..1 still compare equal.
  return std::clamp(v, 0.0, 1.0);
}

TEST(EffectContour, EachRunIsTheNaturalSplineThroughItsPoints) {
  // The corner at index 3 gives one run over points 0..3 and another over 3..6. The uneven spacing
  // makes every segment width count in the solution.
  const Points points{{0, 0.1}, {0.15, 0.7}, {0.3, 0.2}, {0.45, 0.9, true}, {0.7, 0.4}, {0.8, 0.6}, {1, 0.3}};
  const EffectContour contour(points);
  // Both slices include the corner point, as neighbouring runs share their boundary.
  const Points first(points.begin(), points.begin() + 4);
  const Points second(points.begin() + 3, points.end());
  for (int i = 0; i <= 100; ++i) {
    const double x = i / 100.0;
    // The split uses <= because evaluate() lets the left run answer at the corner itself.
    const double expected = referenceRunValue(x <= 0.45 ? first : second, x);
    ASSERT_NEAR(contour.evaluate(x), expected, 1e-9) << "x = " << x;
  }
}

// The flat curve expects 51 because 0.2 * 255 = 51.
TEST(EffectContour, LookupTables) {
  const auto identity = EffectContour::linear().lut8();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(identity[i], i);
  const auto flat = EffectContour({{0.5, 0.2}}).lut8();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(flat[i], 51);
  const EffectContour peak({{0, 0}, {0.5, 1}, {1, 0}});
  const auto table = peak.lut8();
  // Ties every entry to evaluate(), so the table cannot drift from the curve it was made from.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], std::lround(peak.evaluate(i / 255.0) * 255)) << i;
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[255], 0);
  // Entry 127 lies at x = 0.498, just left of the smooth peak, and still rounds to 255. With a
  // corner at the peak the straight line would give 254.
  EXPECT_EQ(table[127], 255);
}

TEST(EffectContour, IsLinearOnlyForTheTwoPointIdentity) {
  EXPECT_TRUE(EffectContour::linear().isLinear());
  EXPECT_TRUE(EffectContour({{0, 0}, {1, 1}}).isLinear());
  // An empty list is normalised to the two identity points.
  EXPECT_TRUE(EffectContour({}).isLinear());
  // This curve evaluates like the identity, but the test counts points and does not look for
  // collinear ones.
  EXPECT_FALSE(EffectContour({{0, 0}, {0.5, 0.5}, {1, 1}}).isLinear());
  EXPECT_FALSE(EffectContour({{0, 1}, {1, 0}}).isLinear());
  EXPECT_FALSE(EffectContour({{0, 0}, {1, 0.9}}).isLinear());
}

// Compares whole dumps, so key order is pinned as well as content. The second case has corners
// only at its ends and no id, so both "c" and "id" are absent.
TEST(EffectContour, JsonForm) {
  EXPECT_EQ(EffectContour::linear().toJson().dump(), R"({"pts":[0.0,0.0,1.0,1.0],"id":"linear"})");
  EXPECT_EQ(EffectContour({{0, 0, true}, {0.5, 1}, {1, 0, true}}).toJson().dump(),
            R"({"pts":[0.0,0.0,0.5,1.0,1.0,0.0]})");
  EXPECT_EQ(EffectContour({{0, 0}, {0.3, 0.8, true}, {0.6, 0.2, true}, {1, 1}}, "ridge").toJson().dump(),
            R"({"pts":[0.0,0.0,0.3,0.8,0.6,0.2,1.0,1.0],"c":[1,2],"id":"ridge"})");
}

TEST(EffectContour, JsonRoundTripRoundsToFourDecimals) {
  // Values chosen around the rounding step: 0.123449 becomes 1234.49 and then 0.1234, 0.66666 goes
  // up to 0.6667, and 0.00004 falls to 0.
  const EffectContour contour({{0, 0.123449}, {0.33333, 0.66666, true}, {0.5000049, 0.98765432}, {1, 0.00004}});
  const auto json = contour.toJson();
  const auto read = EffectContour::fromJson(json);
  EXPECT_EQ(read.points(), (Points{{0, 0.1234}, {0.3333, 0.6667, true}, {0.5, 0.9877}, {1, 0}}));
  EXPECT_FALSE(read.id().has_value());
  EXPECT_EQ(read.toJson(), json);
  // After one rounding the text is stable: reading and writing it again changes nothing.
  EXPECT_EQ(EffectContour::fromJson(read.toJson()).toJson().dump(), json.dump());
  const auto linear = EffectContour::fromJson(EffectContour::linear().toJson());
  EXPECT_EQ(linear.id(), "linear");
  EXPECT_TRUE(linear.isLinear());
}

using Json = nlohmann::ordered_json;

const EffectContour& preset(const char* id) {
  const ContourPreset* p = contourPresetById(id);
  EXPECT_NE(p, nullptr) << id;
  return p->contour;
}

// The same shared curve object, not only an equal one.
bool sameObject(const EffectContour& a, const EffectContour& b) { return &a.points() == &b.points(); }

TEST(ContourPresets, TwelveCurvesInTheirOrderUnderTheirOwnIds) {
  const char* ids[] = {"linear", "soft_slope", "half_round", "cone",  "inverted_cone", "ring",
                       "double_ring", "cove",  "steps",      "sawtooth", "bell",        "rolling_slope"};
  const auto& presets = kContourPresets();
  ASSERT_EQ(presets.size(), std::size(ids));
  for (std::size_t i = 0; i < presets.size(); ++i) {
    EXPECT_EQ(presets[i].id, ids[i]);
    EXPECT_EQ(presets[i].contour.id(), ids[i]);
    // Compares addresses: the lookup has to answer the table's own entry and not a copy.
    EXPECT_EQ(contourPresetById(ids[i]), &presets[i]);
  }
  EXPECT_TRUE(sameObject(presets[0].contour, EffectContour::linear()));
  EXPECT_EQ(presets[3].displayName, "Cone");
  EXPECT_EQ(presets[4].displayName, "Inverted Cone");
  // Cone and bell share their points and differ in the corner of the peak.
  EXPECT_EQ(preset("cone").points(), (Points{{0, 0}, {0.5, 1, true}, {1, 0}}));
  EXPECT_EQ(preset("bell").points(), (Points{{0, 0}, {0.5, 1}, {1, 0}}));
  EXPECT_EQ(preset("steps").points().size(), 6u);
  EXPECT_TRUE(preset("sawtooth").points()[2].corner);
  // Ids are matched with regard to case.
  EXPECT_EQ(contourPresetById("Cone"), nullptr);
  EXPECT_EQ(contourPresetById(""), nullptr);
}

TEST(EffectContourReader, PresetIdsPointListsCornersAndGarbage) {
  struct Case {
    const char* what;
    const char* json;
    Points points;
    std::optional<std::string> id;
  };
  // Expected points are in normalised form. In the skipped pairs row, corner index 2 means the
  // third pair as written, (0.5, 1), although it is the second one kept; the text "1" among the
  // indexes is ignored.
  const Case cases[] = {
      {"an id no preset has", R"("ridge")", {{0, 0}, {1, 1}}, "linear"},
      {"points keep their own id, even a preset's", R"({"pts":[0,0,1,1],"id":"ring"})", {{0, 0}, {1, 1}}, "ring"},
      {"three items are not points: the id's preset", R"({"pts":[0,0,1],"id":"bell"})",
       {{0, 0}, {0.5, 1}, {1, 0}}, "bell"},
      {"one usable pair is linear, whatever the id", R"({"pts":["a",0,1,1],"id":"cone"})", {{0, 0}, {1, 1}}, "linear"},
      {"a corner by pair index", R"({"pts":[0,0,0.5,1,1,0],"c":[1]})", {{0, 0}, {0.5, 1, true}, {1, 0}}, std::nullopt},
      {"a fractional corner index is truncated", R"({"pts":[0,0,0.5,1,1,0],"c":[1.9]})",
       {{0, 0}, {0.5, 1, true}, {1, 0}}, std::nullopt},
      {"corner indexes count skipped pairs", R"({"pts":[0,0,"x",5,0.5,1,1,0],"c":[2,"1"]})",
       {{0, 0}, {0.5, 1, true}, {1, 0}}, std::nullopt},
      {"a trailing lone number is ignored", R"({"pts":[0,0.2,1,0.8,0.5]})", {{0, 0.2}, {1, 0.8}}, std::nullopt},
      {"points are normalised", R"({"pts":[1,1,-1,0.5,0.5,2],"id":7})", {{0, 0.5}, {0.5, 1}, {1, 1}}, std::nullopt},
      {"no pts, a preset id", R"({"id":"cove"})", {{0, 0}, {0.55, 0.12}, {0.8, 0.45}, {1, 1}}, "cove"},
      {"pts not a list", R"({"pts":"0,0,1,1","id":"nope"})", {{0, 0}, {1, 1}}, "linear"},
      {"a number", "3", {{0, 0}, {1, 1}}, "linear"},
      {"a list", "[0,0,1,1]", {{0, 0}, {1, 1}}, "linear"},
      {"null", "null", {{0, 0}, {1, 1}}, "linear"},
      {"a boolean", "true", {{0, 0}, {1, 1}}, "linear"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EffectContour read = EffectContour::fromJson(toolkit::parseJsonText<Json>(c.json));
    EXPECT_EQ(read.points(), c.points);
    EXPECT_EQ(read.id(), c.id);
  }
  // A known id answers the preset's own curve, an unusable value the one linear curve.
  EXPECT_TRUE(sameObject(EffectContour::fromJson("cone"), preset("cone")));
  EXPECT_TRUE(sameObject(EffectContour::fromJson(toolkit::parseJsonText<Json>(R"({"id":"ring"})")), preset("ring")));
  // The literal converts directly to a JSON text here and is not parsed, so it needs no inner
  // quotes.
  EXPECT_TRUE(sameObject(EffectContour::fromJson("ridge"), EffectContour::linear()));
  // A default constructed Json is null.
  EXPECT_TRUE(sameObject(EffectContour::fromJson(Json()), EffectContour::linear()));
  // A straight line under the ring's id is not the ring.
  EXPECT_NE(EffectContour::fromJson(toolkit::parseJsonText<Json>(R"({"pts":[0,0,1,1],"id":"ring"})")), preset("ring"));
}

// Every preset coordinate has at most two decimals, so rounding to four loses nothing and exact
// equality can be required. The curves read back are new objects, so the comparison goes through
// the points.
TEST(EffectContourReader, PresetsReadBackFromTheirWrittenForm) {
  for (const auto& p : kContourPresets()) {
    const EffectContour read = EffectContour::fromJson(p.contour.toJson());
    EXPECT_EQ(read, p.contour) << p.id;
    EXPECT_EQ(read.hashCode(), p.contour.hashCode()) << p.id;
    EXPECT_EQ(read.toJson().dump(), p.contour.toJson().dump()) << p.id;
  }
}

TEST(EffectContour, EqualityNeedsEqualIdsAndTheSameCurve) {
  const EffectContour a({{0, 0}, {0.5, 0.7}, {1, 1}}, std::string("a"));
  const EffectContour sameA({{0, 0}, {0.5, 0.7}, {1, 1}}, std::string("a"));
  const EffectContour custom({{0, 0}, {0.5, 0.7}, {1, 1}});
  // Differs from a in the corner flag alone, which is enough to make it another curve.
  const EffectContour otherCorner({{0, 0}, {0.5, 0.7, true}, {1, 1}}, std::string("a"));
  EXPECT_EQ(a, sameA);
  EXPECT_EQ(a.hashCode(), sameA.hashCode());
  EXPECT_EQ(std::hash<EffectContour>{}(a), a.hashCode());
  EXPECT_NE(a, custom);
  EXPECT_TRUE(a.sameCurveAs(custom));
  // Two absent ids count as equal.
  EXPECT_EQ(custom, EffectContour({{0, 0}, {0.5, 0.7}, {1, 1}}));
  EXPECT_NE(a, otherCorner);
  EXPECT_FALSE(a.sameCurveAs(otherCorner));
  EXPECT_FALSE(a.sameCurveAs(EffectContour({{0, 0}, {1, 1}})));
}

TEST(EffectContour, WithPresetIdKeepsTheCurveUnderANewId) {
  const EffectContour user = preset("half_round").withPresetId("user:abc");
  EXPECT_EQ(user.id(), "user:abc");
  EXPECT_TRUE(user.sameCurveAs(preset("half_round")));
  EXPECT_NE(user, preset("half_round"));
  EXPECT_EQ(preset("half_round").id(), "half_round");
  // Exact equality is expected: both contours solve the same points with the same arithmetic, each
  // in its own Shape.
  for (double x : {0.1, 0.4, 0.9}) EXPECT_EQ(user.evaluate(x), preset("half_round").evaluate(x));
}

TEST(EffectContour, TextForms) {
  EXPECT_EQ(ContourPoint({0.5, 1, true}).toString(), "ContourPoint(0.5, 1.0, corner)");
  EXPECT_EQ(preset("cone").toString(),
            "EffectContour(cone, [ContourPoint(0.0, 0.0), ContourPoint(0.5, 1.0, corner), ContourPoint(1.0, 0.0)])");
  // The text shows the normalised points, so the lone input point appears with both added ends.
  EXPECT_EQ(EffectContour({{0.2, 0.3}}).toString(),
            "EffectContour(custom, [ContourPoint(0.0, 0.3), ContourPoint(0.2, 0.3), ContourPoint(1.0, 0.3)])");
}

}  // namespace
}  // namespace kestrune
