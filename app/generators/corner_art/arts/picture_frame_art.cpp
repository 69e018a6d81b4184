/*
 * Draws an ornamental frame around the area in one of four styles. frameOf turns the relative
 * margin and band width into canvas units, frameOutline builds the rounded centre line of the
 * band, and paint measures that line and divides it into equal cells. placedAlong then turns a
 * distance on the line into a point and direction for each ornament. Rails are painted first, then
 * the ornaments, the corner rosettes and the accent line, so later parts lie on top. Random values
 * are used just by the vine and garden styles.
 */
#include "app/generators/corner_art/arts/picture_frame_art.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/core/random/seeded_random.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

const std::vector<EnumChoice<PictureFrameStyle>>& pictureFrameStyleChoices() {
  static const std::vector<EnumChoice<PictureFrameStyle>> choices{{PictureFrameStyle::vine, "vine"},
                                                                  {PictureFrameStyle::garden, "garden"},
                                                                  {PictureFrameStyle::beads, "beads"},
                                                                  {PictureFrameStyle::scrolls, "scrolls"}};
  return choices;
}

// Only the members set in Changes replace a value, and nothing is clamped here; the limits are
// applied when the frame is measured and drawn.
PictureFrameArt PictureFrameArt::copyWith(const Changes& c) const {
  PictureFrameArt f = *this;
  if (c.anchor) f.anchor = *c.anchor;
  if (c.style) f.style = *c.style;
  if (c.margin) f.margin = *c.margin;
  if (c.bandWidth) f.bandWidth = *c.bandWidth;
  if (c.repeats) f.repeats = *c.repeats;
  if (c.waviness) f.waviness = *c.waviness;
  if (c.ornamentSize) f.ornamentSize = *c.ornamentSize;
  if (c.showRails) f.showRails = *c.showRails;
  if (c.cornerRosettes) f.cornerRosettes = *c.cornerRosettes;
  return f;
}

const BoundParamsSchema<PictureFrameArt, CornerArt>& PictureFrameArt::typeSchema() {
  using A = PictureFrameArt;
  using C = A::Changes;
  static const BoundParamsSchema<A, CornerArt> schema(ParamsSchema<A>(
      "pictureFrame", A{},
      {
          fields::enumerationViaCopyWith<A>("anchor", artAnchorChoices(), &A::anchor, &C::anchor),
          fields::enumerationViaCopyWith<A>("style", pictureFrameStyleChoices(), &A::style, &C::style),
          fields::viaCopyWith<DoubleField, A>("margin", &A::margin, &C::margin),
          fields::viaCopyWith<DoubleField, A>("bandWidth", &A::bandWidth, &C::bandWidth),
          fields::viaCopyWith<IntField, A>("repeats", &A::repeats, &C::repeats),
          fields::viaCopyWith<DoubleField, A>("waviness", &A::waviness, &C::waviness),
          fields::viaCopyWith<DoubleField, A>("ornamentSize", &A::ornamentSize, &C::ornamentSize),
          fields::viaCopyWith<BoolField, A>("showRails", &A::showRails, &C::showRails),
          fields::viaCopyWith<BoolField, A>("cornerRosettes", &A::cornerRosettes, &C::cornerRosettes),
      }));
  return schema;
}

namespace {

using toolkit::Offset;

constexpr double kPictureFrameArtPi = std::numbers::pi;

struct Frame {
  // The band width in canvas units, and the inset of the band's centre line from each edge of the
  // area.
  double b, i0;
};

Frame frameOf(const PictureFrameArt& art, double m) {
  const double b = std::clamp(art.bandWidth, 0.005, 0.25) * m;
  // Half the band is added so that the margin is measured to the band's outer edge. With m = 200,
  // a band of 0.05 and a margin of 0.04, b is 10 and i0 is 8 + 5 = 13.
  return {b, std::clamp(art.margin, 0.0, 0.3) * m + b / 2};
}

void fillOval(toolkit::Canvas& canvas, Offset centre, double rotation, double width, double height,
              const toolkit::Paint& paint) {
  canvas.save();
  // Moving the origin before turning makes the oval rotate about its own centre; restore undoes
  // both for the next shape.
  canvas.translate(centre.dx, centre.dy);
  canvas.rotate(rotation);
  canvas.drawOval(toolkit::Rect::fromLTWH(-width / 2, -height / 2, width, height), paint);
  canvas.restore();
}

void drawFlower(toolkit::Canvas& canvas, Offset centre, toolkit::Color petal, toolkit::Color heart, double z,
                double rotation, int petals) {
  const toolkit::Paint petalPaint(petal);
  for (int j = 0; j < petals; ++j) {
    const double delta = 2 * kPictureFrameArtPi * j / petals + rotation;
    // Using delta as the rotation too points each petal's long axis away from the centre. A petal
    // reaches from 0.075 z to 1.025 z.
    fillOval(canvas, centre + Offset(std::cos(delta), std::sin(delta)) * (0.55 * z), delta, 0.95 * z, 0.62 * z,
             petalPaint);
  }
  // Drawn last, so it covers the inner ends of the petals.
  canvas.drawCircle(centre, 0.32 * z, toolkit::Paint(heart));
}

void drawScroll(toolkit::Canvas& canvas, Offset point, toolkit::Color line, toolkit::Color dot, double rotation,
                double z, double u) {
  canvas.save();
  canvas.translate(point.dx, point.dy);
  canvas.rotate(rotation);
  toolkit::Path spiral;
  for (int j = 0; j <= 40; ++j) {
    // One and a half turns, while the radius shrinks from z to a quarter of z. The curve starts at
    // x = 0.4 z and ends at x = -0.85 z.
    const double e = j / 40.0 * 3 * kPictureFrameArtPi;
    const double rho = (1 - j / 40.0 * 0.75) * z;
    const double x = std::cos(e) * rho - 0.6 * z, y = std::sin(e) * rho;
    if (j == 0) {
      spiral.moveTo(x, y);
    } else {
      spiral.lineTo(x, y);
    }
  }
  toolkit::Paint stroke(line);
  stroke.style = toolkit::PaintingStyle::stroke;
  stroke.strokeWidth = 1.5 * u;
  stroke.strokeCap = toolkit::StrokeCap::round;
  canvas.drawPath(spiral, stroke);
  canvas.drawCircle(Offset(0.55 * z, 0), 0.18 * z, toolkit::Paint(dot));
  canvas.restore();
}

void drawLeaf(toolkit::Canvas& canvas, Offset point, toolkit::Color fill, toolkit::Color vein, double rotation,
              double length, double u) {
  canvas.save();
  canvas.translate(point.dx, point.dy);
  canvas.rotate(rotation);
  toolkit::Path leaf;
  leaf.moveTo(0, 0);
  // The leaf grows from the given point along the rotated x axis. A quadratic curve reaches half
  // its control height, so each side bulges by 0.21 of the length.
  leaf.quadraticBezierTo(0.45 * length, -0.42 * length, length, 0);
  leaf.quadraticBezierTo(0.45 * length, 0.42 * length, 0, 0);
  leaf.close();
  canvas.drawPath(leaf, toolkit::Paint(fill));
  toolkit::Paint line(vein);
  line.style = toolkit::PaintingStyle::stroke;
  line.strokeWidth = 0.6 * u;
  line.strokeCap = toolkit::StrokeCap::butt;
  canvas.drawLine(Offset(0, 0), Offset(0.85 * length, 0), line);
  canvas.restore();
}

}  // namespace

std::optional<toolkit::RRect> PictureFrameArt::frameOutline(toolkit::Size size) const {
  const Frame f = frameOf(*this, std::min(size.width, size.height));
  const toolkit::Rect r = toolkit::Rect::fromLTRB(f.i0, f.i0, size.width - f.i0, size.height - f.i0);
  // For a positive area the clamps keep i0 at 0.425 of the shorter side or less, so a rectangle
  // remains; an empty area ends here.
  if (!(r.width() > 0) || !(r.height() > 0)) return std::nullopt;
  return toolkit::RRect::fromRectAndRadius(r, toolkit::Radius::circular(0.9 * f.b));
}

PictureFrameArt::Placed PictureFrameArt::placedAlong(const toolkit::PathMetric& outline, double distance, double offset) {
  const double P = outline.length();
  // The inner fmod can be negative, so P is added and the remainder taken again. With P = 100, -10
  // becomes 90 and 100 becomes 0.
  const double wrapped = std::fmod(std::fmod(distance, P) + P, P);
  const std::optional<toolkit::Tangent> t = outline.getTangentForOffset(wrapped);
  if (!t) return {};
  // The tangent turned a quarter turn: a line running right has its positive side below it on the
  // canvas.
  const Offset normal(-t->vector.dy, t->vector.dx);
  return {t->position + normal * offset, t->vector};
}

void PictureFrameArt::paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& artStyle,
                            std::int64_t seed) const {
  const double W = size.width, H = size.height;
  if (!(W > 0) || !(H > 0) || artStyle.ramp.empty()) return;
  // Seed 0 is mapped to a fixed seed, so it also gives a repeatable picture.
  SeededRandom random(seed == 0 ? 62627 : seed);
  const double m = std::min(W, H);
  const Frame frame = frameOf(*this, m);
  const double b = frame.b, i0 = frame.i0;
  const std::optional<toolkit::RRect> rrect = frameOutline(size);
  if (!rrect) return;
  toolkit::Path outlinePath;
  outlinePath.addRRect(*rrect);
  const toolkit::PathMetrics metrics = outlinePath.computeMetrics();
  if (metrics.empty() || !(metrics[0].length() > 0)) return;
  const toolkit::PathMetric& outline = metrics[0];
  const double P = outline.length();
  const std::int64_t n = std::clamp<std::int64_t>(repeats, 4, kMaxDrawnRepeats);
  // The cells fill the outline exactly, so the pattern meets itself at the start without a gap.
  const double g = P / static_cast<double>(n);
  // At most 0.38 b, which keeps the middle of the stem inside the half band of 0.5 b.
  const double A = 0.38 * b * std::clamp(waviness, 0.0, 1.0);
  const double o = b / 2 * std::clamp(ornamentSize, 0.2, 1.5);
  const double u = std::max(0.06 * b, 1.0);
  const auto colour = [&](std::size_t i) { return applyOpacity(rampColorForRole(artStyle, i), artStyle.opacity); };
  const toolkit::Color c0 = colour(0), c1 = colour(1), c2 = colour(2), c3 = colour(3);
  // One full wave per cell, zero at each cell border, so the wave also closes after n cells.
  const auto vineOffset = [&](double d) { return std::sin(d * 2 * kPictureFrameArtPi / g) * A; };

  if (showRails) {
    toolkit::Paint rail(c0);
    rail.style = toolkit::PaintingStyle::stroke;
    rail.strokeWidth = 1.2 * u;
    // The negative k gives the inner rail and the positive one the outer. The corner radii become
    // 0.4 b and 1.4 b, which differ by b like the straight sides, so the band keeps its width
    // round the corners.
    for (const double k : {-b / 2, b / 2}) {
      canvas.drawRRect(toolkit::RRect::fromLTRBR(i0 - k, i0 - k, W - i0 + k, H - i0 + k,
                                                 toolkit::Radius::circular(std::max(k + 0.9 * b, 0.0))),
                       rail);
    }
  }

  switch (style) {
    case PictureFrameStyle::scrolls:
      for (std::int64_t j = 0; j < n; ++j) {
        // The half puts each scroll in the middle of its cell.
        const Placed at = placedAlong(outline, (static_cast<double>(j) + 0.5) * g, 0);
        drawScroll(canvas, at.point, c0, c1, std::atan2(at.tangent.dy, at.tangent.dx), 0.36 * b, u);
      }
      break;
    case PictureFrameStyle::beads:
      // Two beads per cell: even ones are large with a small highlight to the upper left, odd ones
      // are small and plain.
      for (std::int64_t j = 0; j < 2 * n; ++j) {
        const Offset point = placedAlong(outline, static_cast<double>(j) * g / 2, 0).point;
        if (j % 2 == 0) {
          const double r = 0.42 * o;
          canvas.drawCircle(point, r, toolkit::Paint(c2));
          canvas.drawCircle(point - Offset(0.3 * r, 0.3 * r), 0.3 * r, toolkit::Paint(c3));
        } else {
          canvas.drawCircle(point, 0.2 * o, toolkit::Paint(c1));
        }
      }
      break;
    case PictureFrameStyle::vine:
    case PictureFrameStyle::garden: {
      toolkit::Path vine;
      const std::int64_t steps = 16 * n;
      // The last step is included: its distance P wraps to 0, which brings the stem back to its
      // first point.
      for (std::int64_t j = 0; j <= steps; ++j) {
        const double d = static_cast<double>(j) * P / static_cast<double>(steps);
        const Offset point = placedAlong(outline, d, vineOffset(d)).point;
        if (j == 0) {
          vine.moveTo(point.dx, point.dy);
        } else {
          vine.lineTo(point.dx, point.dy);
        }
      }
      toolkit::Paint stem(c0);
      stem.style = toolkit::PaintingStyle::stroke;
      stem.strokeWidth = 1.4 * u;
      stem.strokeCap = toolkit::StrokeCap::round;
      canvas.drawPath(vine, stem);
      for (std::int64_t j = 0; j < n; ++j) {
        // The leaves sit at 0.12 and 0.62 of the cell, where the wave stands at +0.68 A and -0.68
        // A, and each leans to the side the stem has swung to.
        for (const auto& [phase, side] : {std::pair{0.0, 1.0}, std::pair{0.5, -1.0}}) {
          const double d = (static_cast<double>(j) + phase + 0.12) * g;
          const Placed at = placedAlong(outline, d, vineOffset(d));
          // Two values per leaf, and one more per flower in the garden style. The extra one shifts
          // the sequence, so from the second cell on the leaves differ from those of a vine with
          // the same seed.
          const double r1 = random.nextDouble();
          const double r2 = random.nextDouble();
          drawLeaf(canvas, at.point, c1, c0, std::atan2(at.tangent.dy, at.tangent.dx) + side * (r1 * 0.25 + 0.75),
                   (r2 * 0.3 + 0.85) * o, u);
        }
        if (style == PictureFrameStyle::garden) {
          // A quarter of the way through the cell the sine is 1, so the flower sits on the crest
          // of the stem.
          const double d = (static_cast<double>(j) + 0.25) * g;
          const Offset point = placedAlong(outline, d, vineOffset(d)).point;
          const double r3 = random.nextDouble();
          drawFlower(canvas, point, c2, c3, 0.55 * o, r3 * kPictureFrameArtPi, 5);
        }
      }
      break;
    }
  }

  if (cornerRosettes) {
    const Offset centre((i0 + W - i0) / 2, (i0 + H - i0) / 2);
    for (const Offset corner : {Offset(i0, i0), Offset(W - i0, i0), Offset(W - i0, H - i0), Offset(i0, H - i0)}) {
      const Offset towards = centre - corner;
      const double distance = std::hypot(towards.dx, towards.dy);
      // The step of 0.26 b towards the middle follows the rounded corner, which cuts inside the
      // rectangle's corner. The test avoids dividing by zero.
      const Offset position = distance > 0 ? corner + towards * (0.26 * b / distance) : corner;
      drawFlower(canvas, position, c2, c3, 0.55 * b, kPictureFrameArtPi / 5, 8);
    }
  }

  if (artStyle.accentLine) {
    toolkit::Paint accent(applyOpacity(*artStyle.accentLine, artStyle.opacity));
    accent.style = toolkit::PaintingStyle::stroke;
    accent.strokeWidth = 0.6 * u;
    // Follows the band's centre line and is drawn last, so it crosses over ornaments and rosettes.
    canvas.drawRRect(*rrect, accent);
  }
}

}  // namespace kestrune
