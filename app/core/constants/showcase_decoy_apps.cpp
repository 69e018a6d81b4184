/*
 * Builds simple marks as paths and combines them with plates and colours into two lists of
 * home-screen apps. Each list is written as a table of rows that hold a glyph function rather than
 * a finished path, and build turns each row into an app with a single shape element. The tables
 * are function-local statics, so the first call of an accessor builds its list and later calls
 * return a reference to the same vector. A row whose glyph is an open line must also set its
 * stroked flag, because nothing derives that from the path.
 */
#include "app/core/constants/showcase_decoy_apps.h"

#include <numbers>

namespace kestrune {

namespace decoy_glyphs {

namespace {

using toolkit::Offset;

constexpr double kShowcaseDecoyAppsPi = std::numbers::pi;

// Takes a diameter, not a radius: 24 gives a circle that reaches 12 to each side of the centre.
void circle(toolkit::Path& p, Offset c, double diameter) { p.addOval(toolkit::Rect::fromCenter(c, diameter, diameter)); }

void roundRect(toolkit::Path& p, double l, double t, double r, double b, double radius) {
  p.addRRect(toolkit::RRect::fromLTRBR(l, t, r, b, toolkit::Radius::circular(radius)));
}

toolkit::Path closedPolygon(std::vector<Offset> points) {
  toolkit::Path p;
  p.addPolygon(points, true);
  return p;
}

}  // namespace

toolkit::Path dot(const ArtCtx&) {
  toolkit::Path p;
  circle(p, {50, 50}, 24);
  return p;
}

toolkit::Path pill(const ArtCtx&) {
  toolkit::Path p;
  // The radius 12 is half the height of 24, so both ends are full semicircles.
  roundRect(p, 22, 38, 78, 62, 12);
  return p;
}

toolkit::Path twoDiscs(const ArtCtx&) {
  toolkit::Path p;
  // The discs span x 22 to 58 and 48 to 76 and overlap between 48 and 58. The path keeps its
  // default fill rule; even-odd would turn that overlap into a hole.
  circle(p, {40, 50}, 36);
  circle(p, {62, 50}, 28);
  return p;
}

toolkit::Path threeDots(const ArtCtx&) {
  toolkit::Path p;
  // Centres 22 apart with diameter 16 leave gaps of 6 and fill x from 20 to 80.
  for (double x : {28.0, 50.0, 72.0}) circle(p, {x, 50}, 16);
  return p;
}

toolkit::Path arcs(const ArtCtx&) {
  toolkit::Path p;
  // Each quarter arc starts straight up, at -pi / 2, and sweeps clockwise to the right about (30,
  // 70). The contours stay open: filling them would paint the segments between each arc and its
  // chord instead of lines.
  for (double r : {14.0, 24.0, 34.0}) p.addArc(toolkit::Rect::fromCircle({30, 70}, r), -kShowcaseDecoyAppsPi / 2, kShowcaseDecoyAppsPi / 2);
  return p;
}

toolkit::Path square(const ArtCtx&) {
  toolkit::Path p;
  roundRect(p, 28, 28, 72, 72, 10);
  return p;
}

toolkit::Path plus(const ArtCtx&) {
  toolkit::Path p;
  // The two bars cross in the square from 44 to 56, which belongs to both contours, so this path
  // also needs a fill rule that keeps overlaps solid.
  roundRect(p, 44, 24, 56, 76, 6);
  roundRect(p, 24, 44, 76, 56, 6);
  return p;
}

toolkit::Path corner(const ArtCtx&) { return closedPolygon({{26, 26}, {74, 26}, {74, 40}, {40, 40}, {40, 74}, {26, 74}}); }

toolkit::Path ring(const ArtCtx&) {
  toolkit::Path p;
  // Even-odd makes the inner circle a hole, leaving a band between radius 16 and 27.
  p.setFillType(toolkit::PathFillType::evenOdd);
  circle(p, {50, 50}, 54);
  circle(p, {50, 50}, 32);
  return p;
}

toolkit::Path bars(const ArtCtx&) {
  static constexpr double heights[4] = {22, 38, 30, 46};
  toolkit::Path p;
  // All bars stand on y = 74, are 9 wide and start 14 apart, leaving gaps of 5. The last one runs
  // from x = 66 to 75 with its top at 74 - 46 = 28.
  for (int i = 0; i < 4; ++i) roundRect(p, 24 + 14 * i, 74 - heights[i], 33 + 14 * i, 74, 4.5);
  return p;
}

toolkit::Path diamond(const ArtCtx&) { return closedPolygon({{50, 22}, {78, 50}, {50, 78}, {22, 50}}); }

toolkit::Path halfDisc(const ArtCtx&) {
  toolkit::Path p;
  // The arc runs from the left end over the top to the right end; close then adds the flat base
  // along y = 58.
  p.addArc(toolkit::Rect::fromCircle({50, 58}, 28), kShowcaseDecoyAppsPi, kShowcaseDecoyAppsPi);
  p.close();
  return p;
}

toolkit::Path wave(const ArtCtx&) {
  toolkit::Path p;
  p.moveTo(20, 56);
  // Each round draws one crest and one trough over 20 units and ends at y = 50, where the next
  // begins; the last ends at x = 80. Only the very first point sits lower, at 56.
  for (int i = 0; i < 3; ++i) {
    const double x = 20 + 20 * i;
    p.quadraticBezierTo(x + 5, 36, x + 10, 50);
    p.quadraticBezierTo(x + 15, 64, x + 20, 50);
  }
  return p;
}

toolkit::Path triangle(const ArtCtx&) { return closedPolygon({{50, 24}, {77, 72}, {23, 72}}); }

toolkit::Path disc(const ArtCtx&) {
  toolkit::Path p;
  circle(p, {50, 50}, 48);
  return p;
}

}  // namespace decoy_glyphs

namespace {


struct Row {
  const char* name;
  AppPlatePtr plate;
  GlyphBuilder glyph;
  std::uint32_t mark;
  // Set for the open glyphs, arcs and wave; the others are filled.
  bool stroked = false;
};

AppPlatePtr showcaseDecoyAppsSolid(std::uint32_t c) { return std::make_shared<SolidPlate>(toolkit::Color(c)); }
AppPlatePtr showcaseDecoyAppsGradient(std::uint32_t top, std::uint32_t bottom, bool diagonal = false) {
  return std::make_shared<GradientPlate>(toolkit::Color(top), toolkit::Color(bottom), diagonal);
}

// Takes the rows by value so that the plate and glyph of each can be moved into its app.
std::vector<HomeScreenApp> build(std::vector<Row> rows) {
  std::vector<HomeScreenApp> apps;
  for (auto& r : rows) {
    HomeScreenApp a;
    a.name = r.name;
    a.plate = std::move(r.plate);
    // The art size must match the 100 x 100 box in which the glyphs are drawn.
    a.art.size = toolkit::Size(100, 100);
    a.art.liveness = MarkLiveness::fixed;
    // Left empty, the stroke makes the element a filled shape.
    std::optional<StrokeSpec> stroke;
    if (r.stroked) stroke = StrokeSpec{0.08, toolkit::StrokeCap::round, toolkit::StrokeJoin::round};
    a.art.elements.push_back(
        std::make_shared<ShapeElement>(std::move(r.glyph), artSolid(r.mark), stroke, GradientAnchor::mark, false));
    apps.push_back(std::move(a));
  }
  return apps;
}

}  // namespace

const std::vector<HomeScreenApp>& showcaseDecoyGridApps() {
  namespace d = decoy_glyphs;
  // A trailing true means different things by position: inside the gradient call it makes the
  // plate diagonal, as for Calendar, while after the mark colour it makes the glyph stroked, as
  // for Music.
  static const std::vector<HomeScreenApp> apps = build({
      {"Camera", showcaseDecoyAppsGradient(0xFF8B6CF5, 0xFF5A35E0), d::disc, 0xFFFFFFFF},
      {"Maps", showcaseDecoyAppsSolid(0xFFFDFDFD), d::triangle, 0xFF6A3DF0},
      {"Music", showcaseDecoyAppsGradient(0xFF3FD0C0, 0xFF128F86), d::wave, 0xFFFFFFFF, true},
      {"Weather", showcaseDecoyAppsSolid(0xFF26262C), d::halfDisc, 0xFFFF6B5B},
      {"Calendar", showcaseDecoyAppsGradient(0xFFFFB25C, 0xFFF07C2E, true), d::diamond, 0xFFFFFFFF},
      {"Stocks", showcaseDecoyAppsSolid(0xFFFDFDFD), d::bars, 0xFF14A38B},
      {"Clock", showcaseDecoyAppsGradient(0xFF5C7CF8, 0xFF2D45C9), d::ring, 0xFFFFFFFF},
      {"Files", showcaseDecoyAppsSolid(0xFFF4EFE6), d::corner, 0xFF3D4DD9},
  });
  return apps;
}

const std::vector<HomeScreenApp>& showcaseDecoyDockApps() {
  namespace d = decoy_glyphs;
  // Mail is the stroked row here because arcs is open; Podcasts has a diagonal plate and a filled
  // mark.
  static const std::vector<HomeScreenApp> apps = build({
      {"Health", showcaseDecoyAppsGradient(0xFFFF8A7A, 0xFFE5484D), d::plus, 0xFFFFFFFF},
      {"Notes", showcaseDecoyAppsSolid(0xFFFDFDFD), d::square, 0xFFF2A93B},
      {"Mail", showcaseDecoyAppsGradient(0xFF59C3FF, 0xFF1E7FD6), d::arcs, 0xFFFFFFFF, true},
      {"Podcasts", showcaseDecoyAppsGradient(0xFFB57BFF, 0xFF7A3FE0, true), d::threeDots, 0xFFFFFFFF},
      {"Photos", showcaseDecoyAppsSolid(0xFFFDFDFD), d::twoDiscs, 0xFFE5487A},
      {"Wallet", showcaseDecoyAppsSolid(0xFF2B2E36), d::pill, 0xFFFFFFFF},
      {"Phone", showcaseDecoyAppsGradient(0xFF6ED68B, 0xFF2E9E5B), d::dot, 0xFFFFFFFF},
  });
  return apps;
}

}  // namespace kestrune
