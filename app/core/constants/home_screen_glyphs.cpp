/*
 * Builds the outlines of the home-screen marks as vector paths in a box of 100 by 100 units,
 * centre (50, 50), y growing downwards. The primitives make discs, capsules, rings and rotations,
 * and the glyph functions below combine them with fixed coordinates. Overlapping pieces merge
 * either by sharing one path and one winding direction or through a boolean union, while holes
 * rely on the even-odd rule or a difference. Only the two clock hands read the moment in ArtCtx;
 * the other glyphs ignore it. The handset and the music notes are drawn off-centre first, then
 * moved by a shift that is computed once and kept in a function-local static.
 */
#include "app/core/constants/home_screen_glyphs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrune::home_glyphs {

namespace {

constexpr double kHomeScreenGlyphsPi = std::numbers::pi;
constexpr double kSqrtHalf = 0.7071067811865476;

// Boolean results are plain regions without crossing edges, made for the even-odd rule
// (holes are not wound against their outline); they keep the rule the platform gives them.
Path unite(const Path& a, const Path& b) { return Path::combine(toolkit::PathOperation::union_, a, b); }
Path subtract(const Path& a, const Path& b) { return Path::combine(toolkit::PathOperation::difference, a, b); }

// Adds a closed polygon wound clockwise on screen, the way the canvas winds ovals and rounded
// rectangles, so that under the non-zero rule a polygon overlapping a circle of the same path
// merges with it instead of cancelling it.
void addClockwisePolygon(Path& p, std::vector<Offset> points) {
  // Twice the signed area by the shoelace sum. With y downwards a positive sum means clockwise:
  // (0,0), (1,0), (1,1) gives 1. The tail of mapPin comes in at about -299 and is reversed.
  double area2 = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Offset a = points[i], b = points[(i + 1) % points.size()];
    area2 += a.dx * b.dy - b.dx * a.dy;
  }
  if (area2 < 0) std::reverse(points.begin(), points.end());
  p.addPolygon(points, true);
}

// Keeps the winding of the points as given, so a shape that overlaps others should go through
// unite or addClockwisePolygon instead of sharing their path.
Path polygon(std::vector<Offset> points, bool close = true) {
  Path p;
  p.addPolygon(points, close);
  return p;
}

void addDisc(Path& p, Offset c, double r) { p.addOval(toolkit::Rect::fromCircle(c, r)); }

// The unit vector of v, or zero when v has no usable length (zero, denormal or not finite).
Offset normalised(Offset v) {
  const double len = std::hypot(v.dx, v.dy);
  // Written as a negated comparison so that NaN is caught too; infinity needs the second test.
  if (!(len > 1e-12) || !std::isfinite(len)) return Offset::zero();
  return v / len;
}

}  // namespace

// ---- primitives ----

Path disc(Offset centre, double r) {
  Path p;
  addDisc(p, centre, r);
  return p;
}

// The four numbers are edges, not a width and height: (15, 21, 85, 67) is 70 wide and 46 high.
Path rrect(double left, double top, double right, double bottom, double r) {
  Path p;
  p.addRRect(toolkit::RRect::fromLTRBR(left, top, right, bottom, toolkit::Radius::circular(r)));
  return p;
}

// A bar of thickness t with round ends: two discs joined by a rectangle. The discs are centred on
// A and B, so the shape reaches t / 2 beyond both points.
Path capsule(Offset a, Offset b, double t) {
  Path p;
  addDisc(p, a, t / 2);
  const Offset d = normalised(b - a);
  if (d == Offset::zero()) return p;  // a degenerate direction: the circle about A alone
  addDisc(p, b, t / 2);
  const Offset n = Offset(-d.dy, d.dx) * (t / 2);
  addClockwisePolygon(p, {a + n, b + n, b - n, a - n});
  return p;
}

// The even-odd rule makes the hole: both discs wind the same way, so the non-zero rule would fill
// the inner one.
Path annulus(Offset centre, double outer, double inner) {
  Path p;
  p.setFillType(toolkit::PathFillType::evenOdd);
  addDisc(p, centre, outer);
  addDisc(p, centre, inner);
  return p;
}

// Rotation about (50, 50), clockwise on screen for positive angles. The translation keeps the
// centre fixed; a quarter turn takes (50, 21) to (79, 50).
toolkit::Matrix4 rotateAbout(double alpha) {
  const double c = std::cos(alpha), s = std::sin(alpha);
  const double tx = 50 - 50 * c + 50 * s;
  const double ty = 50 - 50 * s - 50 * c;
  return toolkit::Matrix4::fromColumnMajor({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, tx, ty, 0, 1});
}

Path hand(double turn, double length, double thickness) {
  const double alpha = turn * 2 * kHomeScreenGlyphsPi;
  const Offset u(std::sin(alpha), -std::cos(alpha));
  const Offset c(50, 50);
  return capsule(c - u * 5.5, c + u * length, thickness);
}

// Petal i is the top petal turned by i times 45 degrees. The triangle's tip stops at y = 44, 6
// units short of the centre, which leaves the middle of the flower open. The triangle winds
// against the circle, hence the union.
Path petalAt(int i) {
  Path circle = disc({50, 21}, 15);
  Path drop = polygon({{35, 21}, {50, 44}, {65, 21}});
  return unite(circle, drop).transform(rotateAbout(i * kHomeScreenGlyphsPi / 4));
}

// A point on an arc about the origin, for t from 0 to 1. The angle runs from 108 to 252 degrees,
// and the last line turns the result by another 45, so t = 0.5 at radius 21 lands near (-14.8,
// -14.8).
Offset handsetRawAt(double t, double radius) {
  const double alpha = 0.6 * kHomeScreenGlyphsPi + 0.8 * kHomeScreenGlyphsPi * t;
  const double x = radius * std::cos(alpha), y = radius * std::sin(alpha);
  return {(x - y) * kSqrtHalf, (x + y) * kSqrtHalf};
}

// Half the thickness along the arc: 5.6 in the middle, 11.4 at both ends. The absolute value is
// required, since a negative base with exponent 1.7 gives NaN.
double handsetHalfWidth(double t) { return 5.6 + 5.8 * std::pow(std::abs(2 * t - 1), 1.7); }

// Walks the outer edge forwards and the inner edge backwards, 49 points each, so that they close
// into one band without crossing.
Path handsetBandAt(Offset origin) {
  std::vector<Offset> points;
  points.reserve(98);
  for (int i = 0; i <= 48; ++i) {
    const double t = i / 48.0;
    points.push_back(handsetRawAt(t, 21 + handsetHalfWidth(t)) + origin);
  }
  for (int i = 48; i >= 0; --i) {
    const double t = i / 48.0;
    points.push_back(handsetRawAt(t, 21 - handsetHalfWidth(t)) + origin);
  }
  return polygon(std::move(points));
}

// Measures the band together with both end discs, because the whole handset has to be centred, not
// the band alone. It must work from the raw points: calling handsetAt here would re-enter the
// static being initialised in handsetShift.
Offset computeHandsetShift() {
  Path p = handsetBandAt(Offset::zero());
  addDisc(p, handsetRawAt(0, 21), handsetHalfWidth(0));
  addDisc(p, handsetRawAt(1, 21), handsetHalfWidth(1));
  return Offset(50, 50) - p.getBounds().center();
}

Offset handsetShift() {
  static const Offset shift = computeHandsetShift();
  return shift;
}

Offset handsetAt(double t) { return handsetRawAt(t, 21) + handsetShift(); }

// The stems start at the middle height of their note heads and the beam spans their outer edges,
// so all pieces overlap and rely on a common winding to merge.
Path musicNotesRaw() {
  Path p;
  p.addOval(toolkit::Rect::fromCenter({33, 70}, 18, 23));
  p.addOval(toolkit::Rect::fromCenter({70, 62}, 18, 23));
  const auto top = toolkit::Radius::circular(2.2);
  p.addRRect(toolkit::RRect::fromRectAndCorners(toolkit::Rect::fromLTRB(40, 23, 44.5, 70), top, top));
  p.addRRect(toolkit::RRect::fromRectAndCorners(toolkit::Rect::fromLTRB(77, 15, 81.5, 62), top, top));
  addClockwisePolygon(p, {{40, 23}, {81.5, 15}, {81.5, 27}, {40, 35}});
  return p;
}

// The raw bounds run from (24, 15) to (81.5, 81.5), centre (52.75, 48.25), which gives a shift of
// (-2.75, 1.75).
Offset musicShift() {
  static const Offset shift = Offset(50, 50) - musicNotesRaw().getBounds().center();
  return shift;
}

// ---- glyphs ----

Path bubble(const ArtCtx&) {
  return unite(rrect(15, 21, 85, 67, 22), polygon({{30, 58}, {21, 82}, {47, 65}}));
}
Path bubbleSheen(const ArtCtx&) { return rrect(23, 27, 77, 43, 11); }

Path calHeader(const ArtCtx&) {
  Path p;
  p.addRect(toolkit::Rect::fromLTRB(0, 0, 100, 27));
  return p;
}
Path calSeam(const ArtCtx&) {
  Path p;
  p.addRect(toolkit::Rect::fromLTRB(0, 27, 100, 29));
  return p;
}

Path petal0(const ArtCtx&) { return petalAt(0); }
Path petal1(const ArtCtx&) { return petalAt(1); }
Path petal2(const ArtCtx&) { return petalAt(2); }
Path petal3(const ArtCtx&) { return petalAt(3); }
Path petal4(const ArtCtx&) { return petalAt(4); }
Path petal5(const ArtCtx&) { return petalAt(5); }
Path petal6(const ArtCtx&) { return petalAt(6); }
Path petal7(const ArtCtx&) { return petalAt(7); }

Path cameraBody(const ArtCtx&) { return rrect(11, 30, 89, 79, 13); }
Path cameraBump(const ArtCtx&) { return rrect(31, 21, 55, 34, 5); }
Path cameraLensRing(const ArtCtx&) { return disc({50, 55}, 21); }
Path cameraGlass(const ArtCtx&) { return disc({50, 55}, 14.5); }
Path cameraSpecular(const ArtCtx&) {
  Path p;
  p.setFillType(toolkit::PathFillType::evenOdd);
  addDisc(p, {50, 55}, 11);
  addDisc(p, {53.5, 59.5}, 11.5);
  return p;
}
Path cameraFlash(const ArtCtx&) { return rrect(69, 37, 80, 44, 3); }

Path weatherSun(const ArtCtx&) { return disc({40, 39}, 16.5); }
// Eight triangles with their base 21 and their tip 31 units from the sun's centre, leaving a gap
// of 4.5 around the disc of radius 16.5. They don't touch each other, so their winding doesn't
// matter.
Path weatherRays(const ArtCtx&) {
  const Offset s(40, 39);
  Path p;
  for (int i = 0; i < 8; ++i) {
    const double a = i * kHomeScreenGlyphsPi / 4;
    const Offset v(std::cos(a), std::sin(a));
    const Offset w(-std::sin(a), std::cos(a));
    p.addPolygon({s + v * 21 + w * 3.6, s + v * 31, s + v * 21 - w * 3.6}, true);
  }
  return p;
}
// Discs and rounded rectangle wind alike and merge under the non-zero rule; even-odd would punch
// holes where they overlap.
Path weatherCloud(const ArtCtx&) {
  Path p;
  addDisc(p, {46, 66}, 13);
  addDisc(p, {63, 60}, 17);
  addDisc(p, {77, 69}, 12);
  p.addRRect(toolkit::RRect::fromLTRBR(34, 66, 89, 82, toolkit::Radius::circular(9)));
  return p;
}
Path weatherCloudShade(const ArtCtx&) { return rrect(36, 75, 87, 82, 4); }

Path clockFace(const ArtCtx&) { return disc({50, 50}, 36); }
Path clockTicks(const ArtCtx&) {
  const Offset c(50, 50);
  Path p;
  for (int i = 0; i < 12; ++i) {
    const double a = i * kHomeScreenGlyphsPi / 6;
    const Offset u(std::sin(a), -std::cos(a));
    // Every third tick starts further in, making it 6 units long instead of 3 before the round
    // ends.
    const double r0 = i % 3 == 0 ? 25.5 : 28.5;
    p.addPath(capsule(c + u * r0, c + u * 31.5, 2), Offset::zero());
  }
  return p;
}
Path clockHour(const ArtCtx& ctx) { return hand(ctx.now.hourTurn, 17, 4.6); }
Path clockMinute(const ArtCtx& ctx) { return hand(ctx.now.minuteTurn, 26, 3.2); }
Path clockHub(const ArtCtx&) { return disc({50, 50}, 3); }

Path mapLand(const ArtCtx&) {
  Path p;
  p.addRect(toolkit::Rect::fromLTRB(0, 0, 100, 100));
  return p;
}
Path mapPark(const ArtCtx&) { return polygon({{0, 0}, {45, 0}, {40, 29}, {0, 39}}); }
Path mapWater(const ArtCtx&) {
  Path p;
  p.moveTo(0, 68);
  p.quadraticBezierTo(48, 93, 100, 62);
  // The curve doesn't reach its control point; halfway along it passes through (49, 79).
  p.lineTo(100, 100);
  p.lineTo(0, 100);
  p.close();
  return p;
}
// The road's ends lie outside the box, which keeps its round caps out of the picture. The core
// uses the same axis, leaving a border of 1.95 on each side, so move both together.
Path mapRoadA(const ArtCtx&) { return capsule({-4, 63}, {104, 42}, 9.5); }
Path mapRoadACore(const ArtCtx&) { return capsule({-4, 63}, {104, 42}, 5.6); }
Path mapRoadB(const ArtCtx&) { return capsule({59, -4}, {44, 104}, 8.5); }
Path mapRoadBCore(const ArtCtx&) { return capsule({59, -4}, {44, 104}, 4.8); }
Path mapPin(const ArtCtx&) {
  Path p;
  addDisc(p, {63, 43}, 12);
  // The upper corners sit practically on the circle of radius 12, so the point grows out of the
  // disc without a step.
  addClockwisePolygon(p, {{54.4, 51.4}, {63, 68.8}, {71.6, 51.4}});
  return p;
}
Path mapPinDot(const ArtCtx&) { return disc({63, 43}, 4.6); }

Path noteLines(const ArtCtx&) {
  static constexpr double lengths[4] = {56, 56, 56, 30};
  Path p;
  for (int i = 0; i < 4; ++i) {
    const double y = 32 + 14 * i;
    p.addPath(capsule({22, y}, {22 + lengths[i], y}, 5.6), Offset::zero());
  }
  return p;
}

Path gear(const ArtCtx&) {
  Path p = disc({50, 50}, 27);
  const Path bar = rrect(43, 12, 57, 88, 4);
  // Each bar passes through the centre and makes two opposite teeth, so four bars at 45-degree
  // steps give eight. The hole is cut last, as the bars would otherwise cover it.
  for (int i = 0; i < 4; ++i) p = unite(p, bar.transform(rotateAbout(i * kHomeScreenGlyphsPi / 4)));
  return subtract(p, disc({50, 50}, 11.5));
}
Path gearRing(const ArtCtx&) { return annulus({50, 50}, 17, 11.5); }

// Band and caps are separate glyphs but use the same shift, which keeps them aligned.
Path handsetBand(const ArtCtx&) { return handsetBandAt(handsetShift()); }
Path handsetCapA(const ArtCtx&) { return disc(handsetAt(0), handsetHalfWidth(0)); }
Path handsetCapB(const ArtCtx&) { return disc(handsetAt(1), handsetHalfWidth(1)); }

Path mailBody(const ArtCtx&) { return rrect(14, 27, 86, 73, 8); }
Path mailFlap(const ArtCtx&) { return polygon({{14, 29}, {50, 55}, {86, 29}}); }
// The same points left open, so a stroke follows the two slanted sides and not the top edge.
Path mailFlapEdge(const ArtCtx&) { return polygon({{14, 29}, {50, 55}, {86, 29}}, false); }

Path musicNotes(const ArtCtx&) { return musicNotesRaw().shift(musicShift()); }

Path searchGlass(const ArtCtx&) { return disc({44, 44}, 22); }
Path searchRing(const ArtCtx&) { return annulus({44, 44}, 25, 19); }
// Starts about 25.5 units from the lens centre; its round end of radius 4.5 overlaps the ring's
// outer edge at 25.
Path searchHandle(const ArtCtx&) { return capsule({62, 62}, {79, 79}, 9); }

Path folderBack(const ArtCtx&) {
  Path p = rrect(15, 30, 85, 76, 7);
  const auto top = toolkit::Radius::circular(5);
  // The tab's square lower corners are hidden in the body, which begins at 30 while the tab
  // reaches 34.
  p.addRRect(toolkit::RRect::fromRectAndCorners(toolkit::Rect::fromLTRB(15, 21, 47, 34), top, top));
  return p;
}
Path folderFront(const ArtCtx&) { return rrect(15, 41, 85, 76, 7); }
Path folderFold(const ArtCtx&) { return capsule({20, 44.5}, {80, 44.5}, 2.4); }

// ---- texts ----

std::string weekdayOf(const HomeScreenNow& now) { return now.weekday; }
std::string dayOf(const HomeScreenNow& now) { return now.day; }

}  // namespace kestrune::home_glyphs
