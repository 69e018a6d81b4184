/*
 * Produces the icon mask shapes, as canvas paths and as SVG path text, together with screen
 * cutouts, border presets and rim colours. Squircles go through one route: appIconCornerMetrics
 * works out the corner geometry, squircleOutline lays it round a rectangle as lines and cubics,
 * and pathFromOutline or svgFromOutline turns that outline into its final form. The other masks
 * are built separately for canvas and for SVG, so a change to their proportions must be made in
 * both appIconMaskPath and appIconMaskSvgPathD.
 */
#include "app/core/constants/app_icon_masks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "app/core/held_number.h"

namespace kestrune {

namespace {

using toolkit::Offset;

constexpr double kPi = std::numbers::pi;

// ---- outline model ----

struct Seg {
  // A segment starts where the previous one ended. The control points mean nothing when this is
  // false.
  bool curve = false;
  Offset c1, c2;  // control points of a curve
  Offset end;
};

struct Outline {
  Offset start;
  std::vector<Seg> segs;
  void line(Offset e) { segs.push_back({false, {}, {}, e}); }
  void curve(Offset a, Offset b, Offset e) { segs.push_back({true, a, b, e}); }
  void add(const Seg& s) { segs.push_back(s); }
};

// One cubic for the circular arc from phi to phi + theta (radians, clockwise on screen).
Seg arcCubic(Offset c, double r, double phi, double theta) {
  const Offset p0 = c + Offset(std::cos(phi), std::sin(phi)) * r;
  const Offset p3 = c + Offset(std::cos(phi + theta), std::sin(phi + theta)) * r;
  // Handle length that makes the cubic follow the arc closely. For a quarter turn it is 4/3 *
  // tan(22.5 degrees), about 0.5523 of the radius; for a zero angle it is 0 and the curve shrinks
  // to a point.
  const double k = 4.0 / 3.0 * std::tan(theta / 4) * r;
  return {true, p0 + Offset(-std::sin(phi), std::cos(phi)) * k,
          p3 - Offset(-std::sin(phi + theta), std::cos(phi + theta)) * k, p3};
}

// Goes clockwise from the middle of the top edge. Each corner is an easing curve, a circular arc
// and the mirrored easing curve. The pieces join without a gap because beta and theta from
// appIconCornerMetrics satisfy 2 * beta + theta = 90 degrees; changing one formula alone would
// break the joints.
Outline squircleOutline(const toolkit::Rect& rect, double radius, double smoothness = 0.6) {
  const double l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  const double w = rect.width(), h = rect.height();
  const AppIconCornerMetrics m = appIconCornerMetrics(radius, smoothness, std::min(w, h));
  const double rad = m.radius, p = m.extent, a = m.a, bb = m.b, c = m.c, d = m.d;
  const double beta = m.beta, theta = m.theta;
  const double pH = std::min(p, w / 2), pV = std::min(p, h / 2);

  Outline o;
  o.start = {(l + r) / 2, t};
  o.line({r - pH, t});
  o.curve({r - p + a, t}, {r - p + a + bb, t}, {r - p + a + bb + c, t + d});
  // The arc begins beta past straight up. Each later corner starts a quarter turn further on:
  // beta, then 90 and 180 degrees plus beta.
  o.add(arcCubic({r - rad, t + rad}, rad, beta - kPi / 2, theta));
  o.curve({r, t + p - a - bb}, {r, t + p - a}, {r, t + pV});
  o.line({r, b - pV});
  o.curve({r, b - p + a}, {r, b - p + a + bb}, {r - d, b - p + a + bb + c});
  o.add(arcCubic({r - rad, b - rad}, rad, beta, theta));
  o.curve({r - p + a + bb, b}, {r - p + a, b}, {r - pH, b});
  o.line({l + pH, b});
  o.curve({l + p - a, b}, {l + p - a - bb, b}, {l + p - a - bb - c, b - d});
  o.add(arcCubic({l + rad, b - rad}, rad, kPi / 2 + beta, theta));
  o.curve({l, b - p + a + bb}, {l, b - p + a}, {l, b - pV});
  o.line({l, t + pV});
  o.curve({l, t + p - a}, {l, t + p - a - bb}, {l + d, t + p - a - bb - c});
  o.add(arcCubic({l + rad, t + rad}, rad, kPi + beta, theta));
  o.curve({l + p - a - bb, t}, {l + p - a, t}, {l + pH, t});
  return o;
}

toolkit::Path pathFromOutline(const Outline& o) {
  toolkit::Path path;
  path.moveTo(o.start.dx, o.start.dy);
  for (const Seg& s : o.segs) {
    if (s.curve) path.cubicTo(s.c1.dx, s.c1.dy, s.c2.dx, s.c2.dy, s.end.dx, s.end.dy);
    else path.lineTo(s.end.dx, s.end.dy);
  }
  // The last curve ends at the top left, so closing also draws the left half of the top edge back
  // to the start. The Z in svgFromOutline does the same.
  path.close();
  return path;
}

std::string svgFromOutline(const Outline& o) {
  auto f = formatFixed2;
  std::string s = "M" + f(o.start.dx) + " " + f(o.start.dy) + " ";
  for (const Seg& g : o.segs) {
    if (g.curve) {
      s += "C" + f(g.c1.dx) + " " + f(g.c1.dy) + " " + f(g.c2.dx) + " " + f(g.c2.dy) + " " + f(g.end.dx) + " " +
           f(g.end.dy) + " ";
    } else {
      s += "L" + f(g.end.dx) + " " + f(g.end.dy) + " ";
    }
  }
  return s + "Z";
}

}  // namespace

const char* appIconMaskKindName(AppIconMaskKind v) {
  switch (v) {
    case AppIconMaskKind::squircle: return "squircle";
    case AppIconMaskKind::circle: return "circle";
    case AppIconMaskKind::roundedRect: return "roundedRect";
    case AppIconMaskKind::teardrop: return "teardrop";
    case AppIconMaskKind::fullBleed: return "fullBleed";
  }
  // Reached only by a value outside the named kinds, such as a cast integer.
  return "squircle";
}

// Compares with the names from appIconMaskKindName, so the two directions cannot disagree. The
// match is exact, including case, and a new kind must be added to this list to be found.
std::optional<AppIconMaskKind> appIconMaskKindFromName(std::string_view name) {
  for (auto k : {AppIconMaskKind::squircle, AppIconMaskKind::circle, AppIconMaskKind::roundedRect,
                 AppIconMaskKind::teardrop, AppIconMaskKind::fullBleed})
    if (name == appIconMaskKindName(k)) return k;
  return std::nullopt;
}

std::string toString(AppIconMaskKind v) { return std::string("AppIconMaskKind.") + appIconMaskKindName(v); }

const char* screenCutoutName(ScreenCutout v) {
  switch (v) {
    case ScreenCutout::none: return "none";
    case ScreenCutout::island: return "island";
    case ScreenCutout::punchHole: return "punchHole";
    case ScreenCutout::duoCover: return "duoCover";
  }
  return "none";
}

std::string toString(ScreenCutout v) { return std::string("ScreenCutout.") + screenCutoutName(v); }

AppIconCornerMetrics appIconCornerMetrics(double requestedRadius, double smoothness, double shortestSide) {
  // The comparison is false for NaN too, so a NaN or negative side counts as 0.
  const double s = shortestSide > 0 ? shortestSide : 0;
  const double r = heldOrLow(requestedRadius, 0, s / 2);
  const double sigma = heldOrLow(smoothness, 0, 1);
  // Smoothing lengthens the corner, but never past half the side, so neighbouring corners meet
  // without crossing.
  const double p = std::min(s / 2, (1 + sigma) * r);
  const double q = s / 4;
  double betaDeg, thetaDeg;
  // Above a quarter of the side there is less room, so smoothing fades out. Side 100, radius 29
  // and smoothness 0.6 give k = 0.84, beta 22.68 and theta 44.64 degrees. At radius 50, k is 0 and
  // the corner is a plain quarter circle.
  if (r > q) {
    const double k = 1 - (r - q) / q;
    betaDeg = 45 * sigma * k;
    thetaDeg = 90 * (1 - sigma * k);
  } else {
    betaDeg = 45 * sigma;
    thetaDeg = 90 * (1 - sigma);
  }
  const double beta = betaDeg * kPi / 180, theta = thetaDeg * kPi / 180;
  const double c = std::tan(beta / 2) * r * std::cos(beta);
  const double d = c * std::tan(beta);
  // Width the arc covers along the edge. It equals the chord over the square root of 2, because
  // the arc is symmetric about the corner's diagonal.
  const double chord = std::sin(theta / 2) * r * 1.4142135623730951;
  // Shares out what the arc, c and d leave of the extent: one part for b, two for a.
  const double b = (p - chord - c - d) / 3;
  return {r, p, 2 * b, b, c, d, beta, theta};
}

toolkit::Path appIconSmoothedRectPath(const toolkit::Rect& rect, double radius, double smoothness) {
  if (rect.isEmpty()) return toolkit::Path();
  return pathFromOutline(squircleOutline(rect, radius, smoothness));
}

toolkit::Path appIconMaskPath(const toolkit::Rect& rect, AppIconMaskKind kind) {
  toolkit::Path path;
  if (rect.isEmpty()) return path;
  // Corner sizes follow the shorter side, so a long rectangle keeps round corners. The circle
  // fills the whole rectangle and becomes an ellipse when the sides differ.
  const double s = std::min(rect.width(), rect.height());
  switch (kind) {
    case AppIconMaskKind::squircle:
      return pathFromOutline(squircleOutline(rect, 0.2237 * s, 0.6));
    case AppIconMaskKind::circle:
      path.addOval(rect);
      break;
    case AppIconMaskKind::roundedRect:
      path.addRRect(toolkit::RRect::fromRectAndRadius(rect, toolkit::Radius::circular(0.225 * s)));
      break;
    case AppIconMaskKind::teardrop: {
      const auto half = toolkit::Radius::circular(s / 2);
      // One corner stays square. appIconMaskSvgPathD squares the bottom right, so the two need to
      // change together.
      path.addRRect(toolkit::RRect::fromRectAndCorners(rect, half, half, toolkit::Radius::zero(), half));
      break;
    }
    case AppIconMaskKind::fullBleed:
      path.addRect(rect);
      break;
  }
  return path;
}

toolkit::Path appIconSquirclePath(const toolkit::Rect& rect, double smoothness) {
  if (rect.isEmpty()) return toolkit::Path();
  // 0.29 lies above a quarter of the side, so appIconCornerMetrics reduces the smoothing for these
  // tiles.
  return pathFromOutline(squircleOutline(rect, 0.29 * std::min(rect.width(), rect.height()), smoothness));
}

std::string formatFixed2(double v) {
  // These must leave early: printf output for them has no decimal point, and the digit handling
  // below depends on one.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  const bool negative = v < 0;
  // The exact decimal expansion (a double has at most 1074 fractional digits), then rounding
  // of the digit string itself, so that exact halves go away from zero.
  char buf[1500];
  // 1080 decimals cover every double exactly. With at most 309 whole digits, the point and the
  // terminator, the text fits the buffer.
  std::snprintf(buf, sizeof buf, "%.1080f", std::fabs(v));
  std::string digits(buf);
  const auto dot = digits.find('.');
  std::string whole = digits.substr(0, dot);
  std::string frac = digits.substr(dot + 1, 2);
  // The digits are exact, so the third decimal alone decides. 0.125 becomes 0.13, while 1.005,
  // stored slightly below that value, becomes 1.00.
  const bool up = digits.size() > dot + 3 && digits[dot + 3] >= '5';
  std::string all = whole + frac;
  // Adds one to the last kept digit and carries through nines: 9.996 gives 999, then 000, and the
  // leading 1 makes it 10.00.
  if (up) {
    int i = int(all.size()) - 1;
    while (i >= 0) {
      if (all[i] == '9') {
        all[i] = '0';
        --i;
      } else {
        ++all[i];
        break;
      }
    }
    if (i < 0) all.insert(all.begin(), '1');
  }
  std::string out = all.substr(0, all.size() - 2) + "." + all.substr(all.size() - 2);
  // The sign was taken before rounding, so -0.001 gives -0.00, but negative zero gives 0.00.
  return negative ? "-" + out : out;
}

// Describes the mask in a square of the given size, pulled in by inset on every side; d is the
// side that remains.
std::string appIconMaskSvgPathD(AppIconMaskKind kind, double size, double inset) {
  auto f = formatFixed2;
  const double d = size - 2 * inset;
  const double e = size / 2;
  const double far = size - inset;
  switch (kind) {
    case AppIconMaskKind::squircle: {
      if (!(d > 0)) return "M0 0 Z";
      // Taking the inset off the radius keeps the inner outline parallel to the outer one: size
      // 100 with inset 2 gives 20.37.
      const double radius = heldOrLow(size * 0.2237 - inset, 0, d / 2);
      return svgFromOutline(squircleOutline(toolkit::Rect::fromLTWH(inset, inset, d, d), radius, 0.6));
    }
    case AppIconMaskKind::circle: {
      const double r = heldOrLow(e - inset, 0, std::max(e, 0.0));
      // Two half circles are needed, since an SVG arc that ends at its own start draws nothing.
      // Size 100 and inset 2 run from 2 to 98 and back.
      return "M" + f(e - r) + " " + f(e) + " A" + f(r) + " " + f(r) + " 0 1 0 " + f(e + r) + " " + f(e) + " A" +
             f(r) + " " + f(r) + " 0 1 0 " + f(e - r) + " " + f(e) + " Z";
    }
    case AppIconMaskKind::roundedRect:
    case AppIconMaskKind::teardrop: {
      const bool tear = kind == AppIconMaskKind::teardrop;
      const double r = tear ? heldOrLow(e - inset, 0, std::max(d / 2, 0.0))
                            : heldOrLow(0.225 * size - inset, 0, std::max(e, 0.0));
      const std::string arc = " A" + f(r) + " " + f(r) + " 0 0 1 ";
      std::string s = "M" + f(inset + r) + " " + f(inset) + " H" + f(far - r) + arc + f(far) + " " + f(inset + r);
      // The teardrop goes straight into the bottom-right corner, while the rounded rectangle stops
      // short by r and adds an arc. The other three corners are shared.
      if (tear) {
        s += " V" + f(far) + " H" + f(inset + r);
      } else {
        s += " V" + f(far - r) + arc + f(far - r) + " " + f(far) + " H" + f(inset + r);
      }
      s += arc + f(inset) + " " + f(far - r) + " V" + f(inset + r) + arc + f(inset + r) + " " + f(inset) + " Z";
      return s;
    }
    case AppIconMaskKind::fullBleed:
      return "M" + f(inset) + " " + f(inset) + " H" + f(far) + " V" + f(far) + " H" + f(inset) + " Z";
  }
  return "M0 0 Z";
}

toolkit::Path screenCutoutPath(ScreenCutout cutout, const toolkit::Rect& screen) {
  toolkit::Path path;
  const double w = screen.width(), h = screen.height(), cx = screen.center().dx;
  switch (cutout) {
    case ScreenCutout::none:
      break;
    case ScreenCutout::island: {
      // On a 400 by 800 screen this is 124.12 wide, 32.64 high and 13.12 below the top. A radius
      // of half the height makes the ends round.
      const double pw = 0.3103 * w, ph = 0.0408 * h;
      path.addRRect(toolkit::RRect::fromRectAndRadius(toolkit::Rect::fromLTWH(cx - pw / 2, screen.top + 0.0164 * h, pw, ph),
                                                      toolkit::Radius::circular(ph / 2)));
      break;
    }
    case ScreenCutout::punchHole:
      // Offset and radius both scale with the width, so the hole stays round on a screen of any
      // height.
      path.addOval(toolkit::Rect::fromCircle({cx, screen.top + 0.0804 * w}, 0.0365 * w));
      break;
    case ScreenCutout::duoCover:
      // The measures are for a screen 510 wide and scale with the width; the horizontal one counts
      // from the right edge.
      path.addOval(toolkit::Rect::fromCircle({screen.right - 52.5 / 510 * w, screen.top + 51.5 / 510 * w}, 17.0 / 510 * w));
      break;
  }
  return path;
}

namespace {

// Spreads the colours evenly: four land at 0, 1/3, 2/3 and 1. A single colour sits at 0, which
// avoids dividing zero by zero.
FillStylePtr linearOf(std::vector<std::uint32_t> colours) {
  std::vector<GradientStop> stops;
  const std::size_t n = colours.size();
  for (std::size_t i = 0; i < n; ++i)
    stops.push_back({Color::fromArgb(colours[i]), n > 1 ? double(i) / double(n - 1) : 0.0});
  return std::make_shared<GradientFill>(GradientType::linear, std::move(stops), 0.7853981633974483,
                                        FillPoint{0.5, 0.5}, 0.5);
}

FillStylePtr solidOf(std::uint32_t argb) { return std::make_shared<SolidFill>(Color::fromArgb(argb)); }

}  // namespace

// Built on the first call and shared afterwards, so the fills are the same objects for every
// caller.
const std::vector<AppIconBorderPreset>& appIconBorderPresets() {
  static const std::vector<AppIconBorderPreset> presets = {
      {"White", solidOf(0xFFFFFFFF)},
      {"Black", solidOf(0xFF101216)},
      {"Grey", solidOf(0xFF9AA0AA)},
      {"Accent", solidOf(0xFF6D5BFF)},
      {"Silver", linearOf({0xFFE9EDF2, 0xFF9BA3AE, 0xFFF4F7FB, 0xFF7C8590})},  // _metal
      {"Gold", linearOf({0xFFF7E6A8, 0xFFC9A24B, 0xFFFFF4CC, 0xFFB8862F})},    // _metal
      {"Sunset", linearOf({0xFFFF8A3C, 0xFFFF3D7F})},                          // _linear
  };
  return presets;
}

std::array<toolkit::Color, 4> tileRimColors(double topAlpha, double bottomAlpha) {
  const toolkit::Color white(0xFFFFFFFF);
  // All four colours are white and differ only in alpha, so blending between neighbours adds no
  // dark tint.
  return {white.withOpacity(heldOrLow(topAlpha, 0, 1)), toolkit::Color(0x00FFFFFF), toolkit::Color(0x00FFFFFF),
          white.withOpacity(heldOrLow(bottomAlpha, 0, 1))};
}

void forgetImageShader(toolkit::Canvas& canvas) {
  static const toolkit::Paint plainPaint;
  // Draws a one-unit square a million units up and left of the origin, out of view under ordinary
  // transforms. What counts is that the canvas's latest draw then used a default paint.
  canvas.drawRect(toolkit::Rect::fromLTRB(-1000000, -1000000, -999999, -999999), plainPaint);
}

}  // namespace kestrune
