/*
 * Checks the path tokenizer, the parser, the shared cache and the view-box fitting against
 * hand-worked results. Tokens are compared directly, while parsed paths are mostly turned into
 * text by describe, so that a failure shows the whole outline. Arcs are checked by bounds, end
 * point and number of cubics instead of exact control points. The cache is static, so its test
 * clears it before and after use.
 */
#include "app/core/svg_path.h"

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using Tok = SvgPathToken;
// The defaulted comparison looks at both fields, so the unused one must be 0 here just as the
// tokenizer leaves it.
Tok num(double v) { return {0, v}; }
Tok cmd(char c) { return {c, 0}; }

// "M x y", "L x y", "C x1 y1 x2 y2 x y" per element, rounded to 1e-6.
std::string describe(const toolkit::Path& path) {
  const QPainterPath& q = path.toQt();
  std::ostringstream out;
  const auto n = [](double v) {
    const double r = std::round(v * 1e6) / 1e6;
    // Negative zero equals 0, so this turns it into plain 0; otherwise the stream would print "-0"
    // and the text comparison would fail.
    return r == 0 ? 0.0 : r;
  };
  for (int i = 0; i < q.elementCount(); ++i) {
    const auto e = q.elementAt(i);
    if (i) out << ' ';
    if (e.type == QPainterPath::MoveToElement) out << "M" << n(e.x) << "," << n(e.y);
    if (e.type == QPainterPath::LineToElement) out << "L" << n(e.x) << "," << n(e.y);
    if (e.type == QPainterPath::CurveToElement) {
      // Qt stores a cubic as three consecutive elements: the first control point, typed
      // CurveToElement, then the second control point and the end point as data elements.
      const auto c2 = q.elementAt(i + 1), end = q.elementAt(i + 2);
      out << "C" << n(e.x) << "," << n(e.y) << " " << n(c2.x) << "," << n(c2.y) << " " << n(end.x)
          << "," << n(end.y);
      // Skips the two data elements just printed; the loop's own increment then reaches the next
      // real element.
      i += 2;
    }
  }
  return out.str();
}

TEST(SvgTokenizer, Table) {
  struct Case {
    const char* data;
    std::vector<Tok> want;
  };
  // Arc flags are single characters, so "1120" after the rotation reads as flag 1, flag 1 and the
  // number 20. An exponent needs digits: in "1e+" the number ends at 1, "e" becomes a command and
  // the lone sign stops the reading.
  const Case cases[] = {
      {"", {}},
      {"M10,10", {cmd('M'), num(10), num(10)}},
      {"1-2", {num(1), num(-2)}},
      {"0.5.5", {num(0.5), num(0.5)}},
      {"1e5", {num(1e5)}},
      {"1E-2+3", {num(0.01), num(3)}},
      {"1e 0", {num(1), cmd('e'), num(0)}},
      {"1e+", {num(1), cmd('e')}},
      {"\t\n\f\r ,7", {num(7)}},
      {"-.5", {num(-0.5)}},
      {"+", {}},
      {"3.", {num(3)}},
      {"M0 0 # L 1 1", {cmd('M'), num(0), num(0)}},
      {"a1 1 0 00 1 5 5", {cmd('a'), num(1), num(1), num(0), num(0), num(0), num(1), num(5), num(5)}},
      {"A10 10 0 1120 0", {cmd('A'), num(10), num(10), num(0), num(1), num(1), num(20), num(0)}},
      // Flags of a repeated arc, without a separate command letter.
      {"a1 1 0 1 0 2 2 1 1 0 01 3 3",
       {cmd('a'), num(1), num(1), num(0), num(1), num(0), num(2), num(2), num(1), num(1), num(0),
        num(0), num(1), num(3), num(3)}},
      {"a1 1 0 2", {cmd('a'), num(1), num(1), num(0)}},  // a flag must be 0 or 1
      {"\xc3\xa9", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenizeSvgPath(c.data), c.want) << c.data;
}

TEST(SvgParser, Table) {
  struct Case {
    const char* data;
    const char* want;
  };
  // Smooth curves mirror the previous second control point about the current point: after (10,10)
  // ending at (10,0), S starts with (10,-10). After a line there is nothing to mirror, so the
  // current point is used. A command short of numbers draws nothing, as in "L10", and an arc with
  // a zero radius becomes a line.
  const Case cases[] = {
      {"", ""},
      {"M10 10 20 20 30 10", "M10,10 L20,20 L30,10"},
      {"m10 10 20 20", "M10,10 L30,30"},
      {"10 10 20 20", "M0,0 L10,10 L20,20"},
      {"M0 0 L10 10 Z 5 5", "M0,0 L10,10 L0,0"},
      {"M0 0 L10", "M0,0"},
      {"M0 0 L10 10 X 20 20", "M0,0 L10,10"},
      {"M0 0 L10 10 # L 20 20", "M0,0 L10,10"},
      {"M0 0 L1e2 0", "M0,0 L100,0"},
      {"M0 0 L1e 0", "M0,0"},
      {"M1 2 H5 V7 h1 v-1", "M1,2 L5,2 L5,7 L6,7 L6,6"},
      {"M0 0 C0 10 10 10 10 0 S20 -10 20 0", "M0,0 C0,10 10,10 10,0 C10,-10 20,-10 20,0"},
      {"M0 0 L5 5 S10 10 15 0", "M0,0 L5,5 C5,5 10,10 15,0"},
      {"M0 0 c1 1 2 2 3 0 s1 1 2 0", "M0,0 C1,1 2,2 3,0 C4,-2 4,1 5,0"},
      {"M0 0 A0 10 0 0 1 20 0", "M0,0 L20,0"},
      {"M0 0 A10 10 0 0 0 0 0 L1 1", "M0,0 L1,1"},
      {"M0 0 z m5 5 l1 0", "M5,5 L6,5"},
      {"M0 0 K 5 5", "M0,0"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(parseSvgPath(c.data)), c.want) << c.data;
  EXPECT_EQ(parseSvgPath("M0 0").fillType(), toolkit::PathFillType::evenOdd);
}

TEST(SvgParser, QuadraticsAndReflection) {
  // Q 10,10 to 20,0 then T 40,0 reflects the control to (30,-10).
  const toolkit::Path p = parseSvgPath("M0 0 Q10 10 20 0 T40 0");
  // The expected path goes through the same quadratic call, so the test need not know the cubic
  // control points Qt stores for it.
  const toolkit::Path want = [] {
    toolkit::Path w;
    w.moveTo(0, 0);
    w.quadraticBezierTo(10, 10, 20, 0);
    w.quadraticBezierTo(30, -10, 40, 0);
    return w;
  }();
  EXPECT_EQ(describe(p), describe(want));
  // T after a non-quadratic uses the current point as control: a straight quadratic.
  toolkit::Path line;
  line.moveTo(0, 0);
  line.lineTo(5, 0);
  line.quadraticBezierTo(5, 0, 10, 0);
  EXPECT_EQ(describe(parseSvgPath("M0 0 L5 0 T10 0")), describe(line));
}

TEST(SvgParser, ArcsEndOnTheirEndPointAndStayOnTheEllipse) {
  // The radius is 10 and the ends are 20 apart, so the arc is exactly a half circle around (10,0).
  const toolkit::Path half = parseSvgPath("M0 0 A10 10 0 1120 0");
  const QPainterPath& q = half.toQt();
  const auto last = q.elementAt(q.elementCount() - 1);
  EXPECT_NEAR(last.x, 20, 1e-9);
  EXPECT_NEAR(last.y, 0, 1e-9);
  // Sweep 1 is clockwise on screen (y down): from the left end over the top.
  const auto b = half.getBounds();
  EXPECT_NEAR(b.top, -10, 0.05);
  EXPECT_NEAR(b.bottom, 0, 1e-6);
  // Too small a radius is scaled up until the arc reaches its end: a half circle of radius 10.
  const auto small = parseSvgPath("M0 0 A1 1 0 0 1 20 0").getBounds();
  EXPECT_NEAR(small.top, -10, 0.05);
  EXPECT_NEAR(small.left, 0, 1e-6);
  EXPECT_NEAR(small.right, 20, 1e-6);
  // A full-turn-sized arc is at most four cubics.
  const auto big = parseSvgPath("M0 0 A10 10 0 1 1 0.001 0").toQt();
  // One move element comes first, then three elements for each cubic, hence the subtraction and
  // the division.
  EXPECT_LE((big.elementCount() - 1) / 3, 4);
  // The current point after an arc is the exact end point.
  EXPECT_EQ(describe(parseSvgPath("M0 0 A10 10 0 0 1 20 0 l1 0")).substr(
                describe(parseSvgPath("M0 0 A10 10 0 0 1 20 0 l1 0")).rfind(' ') + 1),
            "L21,0");
}

TEST(SvgPathCache, SharesAndEmptiesWhenFull) {
  SvgPathCache::clear();
  const auto a = SvgPathCache::parse("M0 0 L1 1");
  EXPECT_EQ(SvgPathCache::parse("M0 0 L1 1").get(), a.get());
  // These 511 texts differ from the first one, since "L1 0" is not "L1 1", so together they fill
  // the cache to exactly 512.
  for (int i = 1; i < 512; ++i) SvgPathCache::parse("M0 0 L" + std::to_string(i) + " 0");
  EXPECT_EQ(SvgPathCache::size(), 512u);
  SvgPathCache::parse("M9 9");  // the 513th distinct text
  EXPECT_EQ(SvgPathCache::size(), 1u);
  // Holding `a` keeps the old path alive after the cache drops it, so a fresh parse cannot land on
  // the same address and the comparison is reliable.
  EXPECT_NE(SvgPathCache::parse("M0 0 L1 1").get(), a.get());
  SvgPathCache::clear();
}

TEST(SvgFit, ScalesUniformlyAndCentres) {
  EXPECT_FALSE(svgFitTransform({0, 10}, toolkit::Rect::fromLTWH(0, 0, 100, 100)));
  EXPECT_FALSE(svgFitTransform({10, -1}, toolkit::Rect::fromLTWH(0, 0, 100, 100)));
  // The smaller ratio wins: 100/24 against 100/12. The 12 units of height become 50, leaving 25
  // above and below, while the width fills the target with no offset.
  const auto m = svgFitTransform({24, 12}, toolkit::Rect::fromLTWH(0, 0, 100, 100));
  ASSERT_TRUE(m);
  const double s = 100.0 / 24;
  EXPECT_DOUBLE_EQ((*m)(0, 0), s);
  EXPECT_DOUBLE_EQ((*m)(1, 1), s);
  EXPECT_DOUBLE_EQ((*m)(0, 3), 0);
  EXPECT_DOUBLE_EQ((*m)(1, 3), (100 - 12 * s) / 2);
  const toolkit::Path square = parseSvgPath("M0 0 H24 V12 H0 Z");
  const auto fitted = fitSvgPath(square, {24, 12}, toolkit::Rect::fromLTWH(0, 0, 100, 100)).getBounds();
  EXPECT_NEAR(fitted.top, 25, 1e-9);
  EXPECT_NEAR(fitted.bottom, 75, 1e-9);
  // Without a usable view box there is no transform, and the path comes back unchanged.
  EXPECT_EQ(fitSvgPath(square, {0, 12}, toolkit::Rect::fromLTWH(0, 0, 100, 100)), square);
}

}  // namespace
}  // namespace kestrune
