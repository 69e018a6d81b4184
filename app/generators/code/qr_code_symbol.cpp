/*
 * Turns the settings of a QR code into shapes ready to paint. matrix encodes the data, and
 * geometryFor fits the result with its quiet zone into the largest centred square of the canvas.
 * It then adds the modules, the three finders and an optional clearance. Settings are stored as
 * given and limited where they are used, so reading and writing them does not alter them. The
 * choice lists and the schema tie each field to its stored name.
 */
#include "app/generators/code/qr_code_symbol.h"

#include <algorithm>
#include <initializer_list>

#ifndef VELLICOR_PRODUCT_WEB_ADDRESS
// The macro initialises a std::string, so a definition given on the compiler's command line has to
// keep its quotes.
#define VELLICOR_PRODUCT_WEB_ADDRESS "https://example.com/"
#endif

namespace kestrune {

namespace {

using toolkit::Offset;
using toolkit::Radius;

// Empty radii mean square corners. The four radii stand in the order top left, top right, bottom
// left, bottom right, as the fluid modules below fill them.
CodeRect plainRect(const toolkit::Rect& r, CodeInk ink) { return CodeRect{ink, r, {}, {}, {}, {}}; }

CodeRect roundRect(const toolkit::Rect& r, double radius, CodeInk ink) {
  const Radius c = Radius::circular(radius);
  return CodeRect{ink, r, c, c, c, c};
}

// The corners sit at the middles of the box's sides, so the diamond covers half the area of the
// square it replaces.
CodePolygon diamondOf(const toolkit::Rect& r, CodeInk ink) {
  const Offset m = r.center();
  return CodePolygon{ink, {{m.dx, r.top}, {r.right, m.dy}, {m.dx, r.bottom}, {r.left, m.dy}}};
}

// Used for both edges of a finder ring. The radius follows the side of the box passed in: with
// modules of 10, the outer box of 70 gets a radius of 21 and the inner box of 50 gets 15.
std::variant<CodeRect, CodeOval> frameShape(QrFinderFrame frame, const toolkit::Rect& r) {
  const double a = r.width();
  switch (frame) {
    case QrFinderFrame::square: return plainRect(r, CodeInk::finder);
    case QrFinderFrame::rounded: return roundRect(r, 0.3 * a, CodeInk::finder);
    case QrFinderFrame::circle: return CodeOval{CodeInk::finder, r};
    case QrFinderFrame::leaf: {
      // Rounds the top right and bottom left corners by half the side and leaves the other two
      // square.
      const Radius leaf = Radius::circular(a / 2);
      return CodeRect{CodeInk::finder, r, {}, leaf, leaf, {}};
    }
  }
  // Reached just for a value outside the enumeration, which then draws as a square.
  return plainRect(r, CodeInk::finder);
}

CodeShape ballShape(QrFinderBall ball, const toolkit::Rect& r) {
  switch (ball) {
    case QrFinderBall::square: return plainRect(r, CodeInk::finder);
    case QrFinderBall::rounded: return roundRect(r, 0.3 * r.width(), CodeInk::finder);
    case QrFinderBall::circle: return CodeOval{CodeInk::finder, r};
    case QrFinderBall::diamond: return diamondOf(r, CodeInk::finder);
  }
  return plainRect(r, CodeInk::finder);
}

template <class E>
const std::vector<EnumChoice<E>>& choices(std::initializer_list<EnumChoice<E>> list) {
  // There is one static list per enumeration type, filled by the first call. A second list for the
  // same type would be ignored and the first one returned.
  static const std::vector<EnumChoice<E>> values(list);
  return values;
}

}  // namespace

// The texts in these lists are what stored recipes contain, so renaming one stops existing recipes
// from being read as before.
const std::vector<EnumChoice<QrEcc>>& qrEccChoices() {
  return choices<QrEcc>({{QrEcc::l, "l"}, {QrEcc::m, "m"}, {QrEcc::q, "q"}, {QrEcc::h, "h"}});
}
const std::vector<EnumChoice<QrModuleShape>>& qrModuleShapeChoices() {
  return choices<QrModuleShape>({{QrModuleShape::square, "square"},
                                 {QrModuleShape::rounded, "rounded"},
                                 {QrModuleShape::dot, "dot"},
                                 {QrModuleShape::diamond, "diamond"},
                                 {QrModuleShape::barVertical, "barVertical"},
                                 {QrModuleShape::barHorizontal, "barHorizontal"},
                                 {QrModuleShape::fluid, "fluid"}});
}
const std::vector<EnumChoice<QrFinderFrame>>& qrFinderFrameChoices() {
  return choices<QrFinderFrame>({{QrFinderFrame::square, "square"},
                                 {QrFinderFrame::rounded, "rounded"},
                                 {QrFinderFrame::circle, "circle"},
                                 {QrFinderFrame::leaf, "leaf"}});
}
const std::vector<EnumChoice<QrFinderBall>>& qrFinderBallChoices() {
  return choices<QrFinderBall>({{QrFinderBall::square, "square"},
                                {QrFinderBall::rounded, "rounded"},
                                {QrFinderBall::circle, "circle"},
                                {QrFinderBall::diamond, "diamond"}});
}
const std::vector<EnumChoice<QrClearance>>& qrClearanceChoices() {
  return choices<QrClearance>({{QrClearance::none, "none"},
                               {QrClearance::square, "square"},
                               {QrClearance::rounded, "rounded"},
                               {QrClearance::circle, "circle"}});
}

const std::string& qrDefaultData() {
  static const std::string address = VELLICOR_PRODUCT_WEB_ADDRESS;
  return address;
}

// Values are copied without any check, as the limits are applied on use. A new field has to be
// added here, in the comparison and in the schema.
QrCodeSymbol QrCodeSymbol::copyWith(const Changes& c) const {
  QrCodeSymbol s = *this;
  if (c.data) s.data = *c.data;
  if (c.ecc) s.ecc = *c.ecc;
  if (c.moduleShape) s.moduleShape = *c.moduleShape;
  if (c.finderFrame) s.finderFrame = *c.finderFrame;
  if (c.finderBall) s.finderBall = *c.finderBall;
  if (c.moduleScale) s.moduleScale = *c.moduleScale;
  if (c.quietZone) s.quietZone = *c.quietZone;
  if (c.clearanceShape) s.clearanceShape = *c.clearanceShape;
  if (c.clearanceSize) s.clearanceSize = *c.clearanceSize;
  return s;
}

// Compares the stored values and not the limited ones: quiet zones of 16 and 40 draw alike but are
// unequal. A scale that is not a number makes a symbol unequal even to itself.
bool QrCodeSymbol::operator==(const QrCodeSymbol& o) const {
  return data == o.data && ecc == o.ecc && moduleShape == o.moduleShape && finderFrame == o.finderFrame &&
         finderBall == o.finderBall && moduleScale == o.moduleScale && quietZone == o.quietZone &&
         clearanceShape == o.clearanceShape && clearanceSize == o.clearanceSize;
}

const BoundParamsSchema<QrCodeSymbol, CodeSymbol>& QrCodeSymbol::qrSchema() {
  using S = QrCodeSymbol;
  // Built once on first use and then shared. The order of the fields is their order in the JSON
  // and in the signature, so moving one changes the signatures.
  static const BoundParamsSchema<S, CodeSymbol> schema(ParamsSchema<S>(
      "qr", S{},
      {fields::text<S>("data", &S::data), fields::enumeration<S>("ecc", qrEccChoices(), &S::ecc),
       fields::enumeration<S>("moduleShape", qrModuleShapeChoices(), &S::moduleShape),
       fields::enumeration<S>("finderFrame", qrFinderFrameChoices(), &S::finderFrame),
       fields::enumeration<S>("finderBall", qrFinderBallChoices(), &S::finderBall),
       fields::real<S>("moduleScale", &S::moduleScale), fields::integer<S>("quietZone", &S::quietZone),
       fields::enumeration<S>("clearanceShape", qrClearanceChoices(), &S::clearanceShape),
       fields::real<S>("clearanceSize", &S::clearanceSize)}));
  return schema;
}

// Encodes afresh on each call, and both modulesAcross and geometryFor call it. Any result other
// than success becomes an empty optional.
std::optional<QrMatrix> QrCodeSymbol::matrix() const {
  QrEncodeResult result = encodeQr(data, ecc);
  if (auto* ok = std::get_if<QrEncodeOk>(&result)) return std::move(ok->matrix);
  return std::nullopt;
}

// A stored 40 counts as 16 and a stored -3 as 0.
std::int64_t QrCodeSymbol::effectiveQuietZone() const { return std::clamp<std::int64_t>(quietZone, 0, 16); }

// Limits the scale to 0.2 through 1, so 0.1 is used as 0.2 and 1.5 as 1.
double QrCodeSymbol::effectiveModuleScale() const {
  if (!(moduleScale >= 0.2)) return 0.2;  // also a scale that is not a number
  return std::min(moduleScale, 1.0);
}

std::optional<long long> QrCodeSymbol::modulesAcross() const {
  const std::optional<QrMatrix> m = matrix();
  if (!m) return std::nullopt;
  return m->size + 2 * effectiveQuietZone();
}

CodeGeometry QrCodeSymbol::geometryFor(toolkit::Size size) const {
  const std::optional<QrMatrix> found = matrix();
  if (!found) return {};
  const QrMatrix& m = *found;
  const double w = size.width, h = size.height;
  const double side = std::min(w, h);
  const int n = m.size;
  const double q = static_cast<double>(effectiveQuietZone());
  // Written as a negation so that a side that is not a number is refused along with zero and
  // negative ones.
  if (!(side > 0) || n + 2 * q <= 0) return {};
  // The side of one module. On a 330 x 400 canvas with 25 modules and a quiet zone of 4, it is 330
  // / 33 = 10. The canvas rectangle then starts at (0, 35) and the symbol rectangle at (40, 75),
  // 250 wide.
  const double d = side / (n + 2 * q);
  // A tiny positive side can still round to zero in the division.
  if (!(d > 0)) return {};

  CodeGeometry g;
  g.canvasRect = toolkit::Rect::fromLTWH((w - side) / 2, (h - side) / 2, side, side);
  g.symbolRect = toolkit::Rect::fromLTWH(g.canvasRect.left + q * d, g.canvasRect.top + q * d, n * d, n * d);
  const double sx = g.symbolRect.left, sy = g.symbolRect.top;
  auto cell = [&](int row, int column) { return toolkit::Rect::fromLTWH(sx + column * d, sy + row * d, d, d); };
  // Positions outside the matrix count as light, so callers may ask for neighbours past the edge.
  // Finder modules count as light too, which keeps them from being drawn as modules or joined to a
  // bar or fluid shape.
  auto dark = [&](int row, int column) {
    return row >= 0 && row < n && column >= 0 && column < n && m.dark(row, column) && !m.isInFinder(row, column);
  };

  const double s = effectiveModuleScale();
  // With modules of 10 and a scale of 0.8 the inset is 1 on each side, leaving a shape 8 wide
  // centred in its cell.
  const double inset = d * (1 - s) / 2;
  // One shape per dark module at most, then the finders' rings and balls: room for all of them
  // at once, as shapes are large values.
  std::size_t darkModules = 0;
  for (int row = 0; row < n; ++row)
    for (int column = 0; column < n; ++column) darkModules += dark(row, column);
  g.shapes.reserve(darkModules + 6);
  if (moduleShape == QrModuleShape::barVertical || moduleShape == QrModuleShape::barHorizontal) {
    const bool vertical = moduleShape == QrModuleShape::barVertical;
    const double t = s * d;
    const Radius end = Radius::circular(t / 2);
    // A line is a column for vertical bars and a row for horizontal ones, and each unbroken run of
    // dark modules in it becomes one bar.
    for (int line = 0; line < n; ++line) {
      int start = -1;
      // Goes one step past the last module, where on is false, so that a run touching the edge is
      // closed as well. With modules 3 to 5 dark, the run starts at 3 and is closed at 6, giving a
      // bar from cell 3 through cell 5.
      for (int i = 0; i <= n; ++i) {
        const bool on = i < n && (vertical ? dark(i, line) : dark(line, i));
        if (on && start < 0) start = i;
        if (!on && start >= 0) {
          const toolkit::Rect first = vertical ? cell(start, line) : cell(line, start);
          const toolkit::Rect last = vertical ? cell(i - 1, line) : cell(line, i - 1);
          // The scale narrows the bar but not its length. For modules of 10 at 0.8, a run of three
          // is 30 long and 8 thick, set in by 1 on each side, with ends of radius 4.
          const toolkit::Rect bar = vertical ? toolkit::Rect::fromLTRB(first.left + (d - t) / 2, first.top, first.left + (d + t) / 2, last.bottom)
                                    : toolkit::Rect::fromLTRB(first.left, first.top + (d - t) / 2, last.right, first.top + (d + t) / 2);
          g.shapes.push_back(CodeRect{CodeInk::module, bar, end, end, end, end});
          start = -1;
        }
      }
    }
  } else {
    for (int row = 0; row < n; ++row) {
      for (int column = 0; column < n; ++column) {
        if (!dark(row, column)) continue;
        const toolkit::Rect full = cell(row, column);
        const toolkit::Rect shrunk = full.deflate(inset);
        switch (moduleShape) {
          case QrModuleShape::square: g.shapes.push_back(plainRect(shrunk, CodeInk::module)); break;
          case QrModuleShape::rounded: g.shapes.push_back(roundRect(shrunk, 0.3 * shrunk.width(), CodeInk::module)); break;
          case QrModuleShape::dot: g.shapes.push_back(CodeOval{CodeInk::module, shrunk}); break;
          case QrModuleShape::diamond: g.shapes.push_back(diamondOf(shrunk, CodeInk::module)); break;
          case QrModuleShape::fluid: {
            // Fluid modules use the full cell and ignore the module scale, as a gap would separate
            // neighbours that are meant to merge.
            const bool up = dark(row - 1, column), down = dark(row + 1, column);
            const bool left = dark(row, column - 1), right = dark(row, column + 1);
            // A corner is rounded if both neighbours beside it are light. A module whose one dark
            // neighbour is on the right gets round left corners and square right ones, and a lone
            // module becomes a circle. Diagonal neighbours are not considered.
            auto corner = [&](bool a, bool b) { return !a && !b ? Radius::circular(d / 2) : Radius{}; };
            g.shapes.push_back(CodeRect{CodeInk::module, full, corner(up, left), corner(up, right), corner(down, left),
                                        corner(down, right)});
            break;
          }
          // The bar shapes took the branch above; the cases stand here so that the switch names
          // each value.
          case QrModuleShape::barVertical:
          case QrModuleShape::barHorizontal: break;
        }
      }
    }
  }

  // Each finder is nested squares of 7, 5 and 3 modules: the ring's outer edge, its hole and the
  // ball. With modules of 10 they measure 70, 50 and 30. The module scale does not apply to them.
  for (const auto& [row, column] : m.finderOrigins()) {
    const toolkit::Rect outer = toolkit::Rect::fromLTWH(sx + column * d, sy + row * d, 7 * d, 7 * d);
    g.shapes.push_back(CodeRing{CodeInk::finder, frameShape(finderFrame, outer), frameShape(finderFrame, outer.deflate(d))});
    g.shapes.push_back(ballShape(finderBall, outer.deflate(2 * d)));
  }

  // The comparison also rejects a size that is not a number before it reaches the clamp. The
  // modules under the clearance stay in the shapes, and CodeSymbol::paint erases them.
  if (clearanceShape != QrClearance::none && clearanceSize > 0) {
    // The size is a share of the symbol without its quiet zone, at most 0.6. On a symbol 250 wide,
    // 0.3 gives a side of 75 and 0.9 is held to 150.
    const double c = std::min(g.symbolRect.width(), g.symbolRect.height()) * std::clamp(clearanceSize, 0.0, 0.6);
    if (c > 0) {
      const Offset mid = g.symbolRect.center();
      const toolkit::Rect r = toolkit::Rect::fromLTWH(mid.dx - c / 2, mid.dy - c / 2, c, c);
      switch (clearanceShape) {
        case QrClearance::square: g.clearance = plainRect(r, CodeInk::module); break;
        case QrClearance::rounded: g.clearance = roundRect(r, 0.22 * c, CodeInk::module); break;
        case QrClearance::circle: g.clearance = CodeOval{CodeInk::module, r}; break;
        case QrClearance::none: break;
      }
    }
  }
  return g;
}

}  // namespace kestrune
