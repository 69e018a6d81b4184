/*
 * Holds what the art kinds share: the anchor names, the storable style and its conversion to the
 * style used for painting, the mirroring for an anchor, a spline helper and the colour lookups. A
 * style spec keeps colours as 64-bit integers, and toArtStyle turns them into canvas colours
 * without checking the ramp or the opacity. Those are dealt with on use: the ramp lookups throw on
 * an empty ramp, and applyOpacity limits the opacity.
 */
#include "app/generators/corner_art/corner_art.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

const std::vector<EnumChoice<ArtAnchor>>& artAnchorChoices() {
  static const std::vector<EnumChoice<ArtAnchor>> choices{
      {ArtAnchor::topLeft, "topLeft"},         {ArtAnchor::topRight, "topRight"}, {ArtAnchor::bottomLeft, "bottomLeft"},
      {ArtAnchor::bottomRight, "bottomRight"}, {ArtAnchor::center, "center"},
  };
  return choices;
}

ArtStyleSpec ArtStyleSpec::copyWith(const Changes& c) const {
  ArtStyleSpec s = *this;
  if (c.rampArgb) s.rampArgb = *c.rampArgb;
  if (c.opacity) s.opacity = *c.opacity;
  // An empty optional means "unchanged", so removing the accent colour needs its own flag; the
  // flag wins when both are set.
  if (c.clearAccentLine) {
    s.accentLineArgb.reset();
  } else if (c.accentLineArgb) {
    s.accentLineArgb = *c.accentLineArgb;
  }
  return s;
}

namespace {

toolkit::Color colorOf(std::int64_t argb) {
  // Keeps the low 32 bits; the unsigned step makes this well defined for negative values too, so
  // -1 becomes 0xFFFFFFFF.
  return toolkit::Color(static_cast<std::uint32_t>(static_cast<std::uint64_t>(argb) & 0xFFFFFFFFu));
}

}  // namespace

ArtStyle ArtStyleSpec::toArtStyle() const {
  ArtStyle style;
  style.ramp.reserve(rampArgb.size());
  for (const std::int64_t c : rampArgb) style.ramp.push_back(colorOf(c));
  style.opacity = opacity;
  if (accentLineArgb) style.accentLine = colorOf(*accentLineArgb);
  return style;
}

const ParamsSchema<ArtStyleSpec>& ArtStyleSpec::schema() {
  using S = ArtStyleSpec;
  static const ParamsSchema<S> schema("artStyle", S{},
                                      {
                                          fields::colorList<S>("ramp", &S::rampArgb),
                                          fields::real<S>("opacity", &S::opacity),
                                          std::make_shared<NullableColorField<S>>(
                                              "accentLine", [](const S& s) { return s.accentLineArgb; },
                                              [](const S& s, std::optional<std::int64_t> v) {
                                                // A null has to go through the clear flag, as an
                                                // empty change would leave the old colour in place.
                                                return v ? s.copyWith({.accentLineArgb = *v})
                                                         : s.copyWith({.clearAccentLine = true});
                                              }),
                                      });
  return schema;
}

// Art drawn from the top left corner is mirrored into the anchor's corner: for topRight on a width
// of 96, (10, 5) lands on (86, 5). The centre gets no transform, so draw must do its own centring.
void withAnchor(toolkit::Canvas& canvas, toolkit::Size size, ArtAnchor anchor, const std::function<void()>& draw) {
  canvas.save();
  switch (anchor) {
    case ArtAnchor::topLeft:
    case ArtAnchor::center: break;
    case ArtAnchor::topRight:
      canvas.translate(size.width, 0);
      canvas.scale(-1, 1);
      break;
    case ArtAnchor::bottomLeft:
      canvas.translate(0, size.height);
      canvas.scale(1, -1);
      break;
    case ArtAnchor::bottomRight:
      canvas.translate(size.width, size.height);
      canvas.scale(-1, -1);
      break;
  }
  try {
    draw();
  } catch (...) {
    canvas.restore();
    throw;
  }
  canvas.restore();
}

// Appends curves only, so the path must already stand at the first point. Clamped indices repeat
// the end points as their own neighbours. For (0, 0), (6, 0), (12, 6) the first curve has controls
// (1, 0) and (4, -1); the next starts with (8, 1), in line with (4, -1) and (6, 0), which keeps
// the joint smooth.
void appendCatmullRomSpline(toolkit::Path& path, const std::vector<toolkit::Offset>& points) {
  if (points.size() < 2) return;
  const auto last = static_cast<std::ptrdiff_t>(points.size()) - 1;
  const auto p = [&](std::ptrdiff_t i) { return points[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, last))]; };
  for (std::ptrdiff_t i = 0; i < last; ++i) {
    const toolkit::Offset c1 = p(i) + (p(i + 1) - p(i - 1)) / 6;
    const toolkit::Offset c2 = p(i + 1) - (p(i + 2) - p(i)) / 6;
    const toolkit::Offset end = p(i + 1);
    path.cubicTo(c1.dx, c1.dy, c2.dx, c2.dy, end.dx, end.dy);
  }
}

toolkit::Color applyOpacity(toolkit::Color color, double opacity) {
  // NaN is the one value unequal to itself, and std::clamp would pass it on; here it becomes fully
  // transparent.
  const double o = opacity == opacity ? std::clamp(opacity, 0.0, 1.0) : 0.0;
  return color.withOpacity(std::clamp(color.opacity() * o, 0.0, 1.0));
}

void requireRamp(const ArtStyle& style) {
  if (style.ramp.empty()) throw std::invalid_argument("the art style's colour ramp is empty");
}

// Indices past the end stay on the last colour: with 3 colours, 4 gives index 2 here but index 1
// in rampColorCycling. An empty ramp must be ruled out first, since size() - 1 would wrap around.
toolkit::Color rampColorForRole(const ArtStyle& style, std::size_t i) {
  requireRamp(style);
  return style.ramp[std::min(i, style.ramp.size() - 1)];
}

toolkit::Color rampColorCycling(const ArtStyle& style, std::size_t i) {
  requireRamp(style);
  return style.ramp[i % style.ramp.size()];
}

toolkit::Color firstRampColor(const ArtStyle& style) {
  requireRamp(style);
  return style.ramp.front();
}

}  // namespace kestrune
