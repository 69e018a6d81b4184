/*
 * Grows a tree in its own units, with the trunk base at the origin and up towards negative y, then
 * scales it to the area and paints it. Grower collects branches and twigs, either by recursive
 * forking or as a conifer with tiers. The paint method measures that skeleton, derives the scale,
 * draws the branches and then hangs leaves on the twigs. One random stream feeds the skeleton
 * first and the leaves afterwards, so leaf settings do not alter the branches of a seed.
 */
#include "app/generators/corner_art/arts/tree_art.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/core/random/seeded_random.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

const std::vector<EnumChoice<TreeShape>>& treeShapeChoices() {
  static const std::vector<EnumChoice<TreeShape>> choices{{TreeShape::round, "round"},
                                                          {TreeShape::conical, "conical"},
                                                          {TreeShape::weeping, "weeping"},
                                                          {TreeShape::bare, "bare"}};
  return choices;
}

// Copies this tree and replaces just the fields that are set in the changes; unset ones keep their
// current value.
TreeArt TreeArt::copyWith(const Changes& c) const {
  TreeArt t = *this;
  if (c.anchor) t.anchor = *c.anchor;
  if (c.shape) t.shape = *c.shape;
  if (c.levels) t.levels = *c.levels;
  if (c.height) t.height = *c.height;
  if (c.spread) t.spread = *c.spread;
  if (c.trunkWidth) t.trunkWidth = *c.trunkWidth;
  if (c.bend) t.bend = *c.bend;
  if (c.leafAmount) t.leafAmount = *c.leafAmount;
  if (c.leafSize) t.leafSize = *c.leafSize;
  if (c.lean) t.lean = *c.lean;
  return t;
}

const BoundParamsSchema<TreeArt, CornerArt>& TreeArt::typeSchema() {
  using A = TreeArt;
  using C = A::Changes;
  static const BoundParamsSchema<A, CornerArt> schema(ParamsSchema<A>(
      "tree", A{},
      {
          fields::enumerationViaCopyWith<A>("anchor", artAnchorChoices(), &A::anchor, &C::anchor),
          fields::enumerationViaCopyWith<A>("shape", treeShapeChoices(), &A::shape, &C::shape),
          fields::viaCopyWith<IntField, A>("levels", &A::levels, &C::levels),
          fields::viaCopyWith<DoubleField, A>("height", &A::height, &C::height),
          fields::viaCopyWith<DoubleField, A>("spread", &A::spread, &C::spread),
          fields::viaCopyWith<DoubleField, A>("trunkWidth", &A::trunkWidth, &C::trunkWidth),
          fields::viaCopyWith<DoubleField, A>("bend", &A::bend, &C::bend),
          fields::viaCopyWith<DoubleField, A>("leafAmount", &A::leafAmount, &C::leafAmount),
          fields::viaCopyWith<DoubleField, A>("leafSize", &A::leafSize, &C::leafSize),
          fields::viaCopyWith<DoubleField, A>("lean", &A::lean, &C::lean),
      }));
  return schema;
}

// Brightness from 0 to 1 for a point in tree units, higher towards the top and the left. At the
// tip, position (0, top), it is 0.7 * 1 + 0.3 * 0.5 = 0.85. A top that is not negative would make
// the division meaningless, so the vertical part is then 0; the 1 added to the width does the same
// job for the horizontal part.
double TreeArt::_light(toolkit::Offset position, double top) {
  const double vertical = top < 0 ? std::clamp(position.dy / top, 0.0, 1.0) : 0.0;
  const double horizontal = std::clamp(0.5 - position.dx / (std::abs(top) + 1), 0.0, 1.0);
  return std::clamp(0.7 * vertical + 0.3 * horizontal, 0.0, 1.0);
}

namespace {

using toolkit::Offset;

constexpr double kTreeArtPi = std::numbers::pi;

// A quadratic curve whose width changes evenly from start to end.
struct Branch {
  Offset start, control, end;
  double startWidth, endWidth;
};

// A point where leaves gather, with the direction of the branch that carries it.
struct Twig {
  Offset position;
  double angle;
};

// Light depends on where the leaf sits, tone is its own random variation; together they choose the
// colour.
struct Leaf {
  Offset position;
  double angle, light, tone;
};

Offset direction(double angle) { return Offset(std::cos(angle), std::sin(angle)); }

// The skeleton in tree units: the trunk base at the origin, up towards negative y.
class Grower {
 public:
  // Keeps a reference to the caller's generator, which must outlive this object. The caller goes
  // on drawing from it for the leaves.
  Grower(SeededRandom& random, TreeShape shape, std::int64_t levels, double spread, double bend)
      : random_(random), shape_(shape), levels_(levels), spread_(spread), bend_(bend) {}

  // Adds one branch and then its children, depth first. Depth starts at 1 and the recursion stops
  // at levels_, so the order of the random draws follows the shape of the tree.
  void grow(Offset start, double angle, double length, double width, std::int64_t depth) {
    const double droop =
        shape_ == TreeShape::weeping ? static_cast<double>(depth) / static_cast<double>(levels_) * 0.5 : 0.0;
    const double f = random_.nextDouble();
    // Since y points down, adding to the angle turns a branch that points right downwards, while
    // one that points left needs the opposite sign.
    const double side = std::cos(angle) >= 0 ? 1.0 : -1.0;
    const Offset mid = start + direction(angle) * (length * 0.5);
    // The first half keeps the angle and the second half turns by theta, with up to 0.45 radians
    // from the bend. Weeping trees add up to 0.5 * 1.3 = 0.65 at the last level.
    const double theta = bend_ * (f - 0.5) * 0.9 + angle + droop * side * 1.3;
    const Offset end = mid + direction(theta) * (length * 0.5);
    branches.push_back({start, mid, end, width, 0.66 * width});
    // The last two levels carry leaves, so the crown is not limited to the outermost tips.
    if (depth >= levels_ - 1) twigs.push_back({end, theta});
    if (depth >= levels_) return;
    const double c = random_.nextDouble();
    // Always 2 or 3, which also keeps the division by children - 1 below from reaching zero.
    const int children = c < 0.35 ? 3 : 2;
    const double childWidth = (children == 3 ? 0.78 : 0.86) * 0.66 * width;
    for (int i = 0; i < children; ++i) {
      const double u1 = random_.nextDouble();
      const double u2 = random_.nextDouble();
      // Fans the children evenly from -1 to 1 around the parent's end direction: two go to the
      // sides, and three add one in the middle. The last term jitters each by up to 0.175 radians.
      const double childAngle =
          (static_cast<double>(i) / (children - 1) * 2 - 1) * spread_ * 0.75 + theta + (u1 - 0.5) * 0.35;
      // Between 0.576 and 0.828 of the parent's length, so each generation is shorter.
      const double childLength = length * 0.72 * (u2 * 0.35 + 0.8);
      grow(end, childAngle, childLength, childWidth, depth + 1);
    }
  }

  // Builds a straight trunk 1000 units long with a pair of boughs at each tier. Levels sets the
  // number of tiers and not a recursion depth: 3 levels give 8 tiers.
  void growConifer(double trunkWidth, double leanAngle) {
    const Offset axis(std::sin(leanAngle), -std::cos(leanAngle));
    const Offset top = axis * 1000;
    branches.push_back({Offset(), top * 0.5, top, trunkWidth, 0.15 * trunkWidth});
    const std::int64_t tiers = 2 * levels_ + 2;
    for (std::int64_t i = 0; i < tiers; ++i) {
      // Runs from 0 at the lowest tier to exactly 1 at the highest, which puts the bases between
      // 160 and 1000 units along the trunk.
      const double e = static_cast<double>(i) / static_cast<double>(2 * levels_ + 1);
      const Offset base = axis * (e * 840 + 160);
      const double f = random_.nextDouble();
      const double g = spread_ * 0.2;
      // Boughs shorten towards the top, where the factor 1 - e leaves only the constant 20.
      const double length = (0.22 + g) * 1000 * (1 - e) * (f * 0.3 + 0.85) + 20;
      const double droop = 0.18 * length;
      const double width = 0.35 * trunkWidth * (1 - 0.7 * e);
      const double sag = 0.06 * length;
      for (const double sigma : {-1.0, 1.0}) {
        const double u = random_.nextDouble();
        // Measured from straight up, one bough to each side. The angle of 1.35 to 1.55 radians
        // makes them almost level.
        const double beta = sigma * (g + 1.35) - kTreeArtPi / 2 + (u - 0.5) * 0.15;
        const Offset control = base + direction(beta) * (length * 0.5);
        // Only the end gets the droop, not the control point, so the bough starts straight and
        // curves down at its tip.
        const Offset end = base + Offset(std::cos(beta) * length, std::sin(beta) * length + droop);
        branches.push_back({base, control, end, width, 0.3 * width});
        // Five leaf points spaced along the straight line from base to end, lowered more the
        // further out they lie.
        for (int k = 1; k <= 5; ++k) {
          const double r = k / 5.0;
          twigs.push_back({base * (1 - r) + end * r + Offset(0, r * sag), beta});
        }
      }
    }
    twigs.push_back({top, -kTreeArtPi / 2});
  }

  std::vector<Branch> branches;
  std::vector<Twig> twigs;

 private:
  SeededRandom& random_;
  TreeShape shape_;
  std::int64_t levels_;
  double spread_;
  double bend_;
};

// Fills the outline of a tapering curve: 11 samples with an offset to both sides, joined down the
// left side and back up the right.
void drawBranch(toolkit::Canvas& canvas, const Branch& b, const toolkit::Paint& paint) {
  std::vector<Offset> left, right;
  left.reserve(11);
  right.reserve(11);
  for (int i = 0; i <= 10; ++i) {
    const double t = i / 10.0;
    const Offset p = b.start * ((1 - t) * (1 - t)) + b.control * (2 * (1 - t) * t) + b.end * (t * t);
    // The derivative of the curve gives the direction. Where it vanishes, a fixed normal avoids a
    // division by zero.
    const Offset d = (b.control - b.start) * (2 * (1 - t)) + (b.end - b.control) * (2 * t);
    const double length = std::hypot(d.dx, d.dy);
    const Offset normal = length == 0 ? Offset(1, 0) : Offset(-d.dy, d.dx) / length;
    const double r = (b.startWidth + t * (b.endWidth - b.startWidth)) / 2;
    left.push_back(p + normal * r);
    right.push_back(p - normal * r);
  }
  toolkit::Path path;
  path.moveTo(left[0].dx, left[0].dy);
  for (std::size_t i = 1; i < left.size(); ++i) path.lineTo(left[i].dx, left[i].dy);
  for (auto it = right.rbegin(); it != right.rend(); ++it) path.lineTo(it->dx, it->dy);
  path.close();
  canvas.drawPath(path, paint);
  // Rounds the end and covers the joint, since the children start narrower than this width.
  canvas.drawCircle(b.end, b.endWidth / 2, paint);
}

int channelLerp(int a, int b, double t) { return static_cast<int>(std::lround(a + (b - a) * t)); }

toolkit::Color lerpColor(toolkit::Color a, toolkit::Color b, double t) {
  return toolkit::Color::fromARGB(channelLerp(a.alpha(), b.alpha(), t), channelLerp(a.red(), b.red(), t),
                                  channelLerp(a.green(), b.green(), t), channelLerp(a.blue(), b.blue(), t));
}

}  // namespace

// An empty ramp or an area without size paints nothing and does not throw. The negated comparisons
// also catch NaN.
void TreeArt::paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const {
  const double W = size.width, H = size.height;
  if (!(W > 0) || !(H > 0) || style.ramp.empty()) return;
  SeededRandom random(seed == 0 ? 32485 : seed);
  const double m = std::min(W, H);
  // The upper limit bounds the recursion: at 8 levels with three children everywhere, the last
  // level alone would hold 3^7 = 2187 branches.
  const std::int64_t L = std::clamp<std::int64_t>(levels, 2, 8);
  const double S = std::clamp(spread, 0.0, 1.0) * 0.75 + 0.25;
  const double B = std::clamp(bend, 0.0, 1.0);
  const double T = std::clamp(trunkWidth, 0.002, 0.2);
  const double Ht = std::clamp(height, 0.1, 1.0);
  const double Le = std::clamp(lean, -1.0, 1.0);
  const double F = std::clamp(leafSize, 0.002, 0.2);
  const double N = std::clamp(leafAmount, 0.0, 1.0);
  // Dividing by the height cancels the later scaling, so a conifer limited by its height has a
  // trunk about 1.1 * T * H wide on the canvas, however tall it is.
  const double w0 = T * 1000 / Ht * 1.1;
  const double leanAngle = Le * 0.35;
  const bool leaves = shape != TreeShape::bare && leafAmount > 0;

  Grower grower(random, shape, L, S, B);
  if (shape == TreeShape::conical) {
    grower.growConifer(w0, leanAngle);
  } else {
    grower.grow(Offset(), leanAngle - kTreeArtPi / 2, 340, w0, 1);
  }
  std::vector<Branch>& branches = grower.branches;

  double left = 0, top = 0, right = 0, bottom = 0;
  // The control points are included because a quadratic curve stays within the triangle of its
  // three points.
  for (const Branch& b : branches) {
    for (const Offset& p : {b.start, b.end, b.control}) {
      left = std::min(left, p.dx);
      top = std::min(top, p.dy);
      right = std::max(right, p.dx);
      bottom = std::max(bottom, p.dy);
    }
  }
  // The leaf margin is known in pixels but needed in tree units, which requires a scale. This
  // first one ignores the leaves and serves only to convert the margin.
  const double provisional = Ht * H / std::max(bottom - top, 1.0);
  const double margin = leaves ? F * m * (shape == TreeShape::weeping ? 6 : 3) / provisional : 0.0;
  // The trunk base sits at the middle of the area, so the wider side decides and not the total
  // width.
  const double halfWidth = std::max(right + margin, margin - left);
  const double fullHeight = std::max(bottom, 0.0) - top + margin;
  // The tighter of the height and width limits wins. With W = 200 and a half width of 400 the
  // width allows 0.48 * 200 / 400 = 0.24.
  const double scale = std::min(Ht * H / std::max(fullHeight, 1.0), 0.48 * W / std::max(halfWidth, 1.0));

  // NaN differs from itself, so an opacity of NaN becomes 0 here.
  const double opacity = std::clamp(style.opacity == style.opacity ? style.opacity : 0.0, 0.0, 1.0);
  canvas.save();
  canvas.translate(W / 2, 0.98 * H);
  canvas.scale(scale);

  // Thick branches go first and thin ones on top. The stable sort keeps equal widths in the order
  // they grew, so a seed gives the same picture each time.
  std::stable_sort(branches.begin(), branches.end(),
                   [](const Branch& a, const Branch& b) { return a.startWidth > b.startWidth; });
  const toolkit::Paint branchPaint(applyOpacity(rampColorForRole(style, 0), style.opacity));
  for (const Branch& b : branches) drawBranch(canvas, b, branchPaint);

  if (leaves) {
    // The leaf size in tree units: after the canvas scale it measures F * m pixels again.
    const double J = F * m / scale;
    // From 2 to 11 leaves per twig; an amount of 0.5 gives 6.5, rounded to 7.
    const int perTwig = static_cast<int>(std::lround(9 * N + 2));
    std::vector<Leaf> crown;
    crown.reserve(grower.twigs.size() * static_cast<std::size_t>(perTwig));
    for (const Twig& twig : grower.twigs) {
      if (shape == TreeShape::weeping) {
        const double h = random.nextDouble();
        // One length for the whole strand, from 0.6 to 1.2 times its base value. The leaves below
        // are spaced evenly along it, the first at the twig and the last at the full length.
        const double hang = (N * 6 + 3) * J * (h * 0.6 + 0.6);
        for (int j = 0; j < perTwig; ++j) {
          const double x = random.nextDouble();
          const Offset position =
              twig.position + Offset((x - 0.5) * J * 1.2, static_cast<double>(j) / std::max(perTwig - 1, 1) * hang);
          const double r = random.nextDouble();
          const double angle = (r - 0.5) * 0.6 + kTreeArtPi / 2;
          const double light = _light(position, top);
          crown.push_back({position, angle, light, random.nextDouble()});
        }
      } else {
        const double reachOut = (shape == TreeShape::conical ? 1.3 : 2.4) * J;
        for (int j = 0; j < perTwig; ++j) {
          const double d = random.nextDouble();
          const double phi = random.nextDouble();
          // The square root spreads leaves evenly over the disc; without it they would crowd at
          // the centre. A draw of 0.25 gives half the reach.
          const double radius = std::sqrt(d) * reachOut;
          const Offset position = twig.position + direction(2 * kTreeArtPi * phi) * radius;
          const double r = random.nextDouble();
          // Round crowns turn their leaves at random through half a circle, while the other shapes
          // keep them within 0.6 radians of the twig.
          const double angle = shape == TreeShape::round ? r * kTreeArtPi : (r - 0.5) * 1.2 + twig.angle;
          const double light = _light(position, top);
          crown.push_back({position, angle, light, random.nextDouble()});
        }
      }
    }
    // Leaves are collected first so that the darkest can be painted first and the bright ones lie
    // on top.
    std::stable_sort(crown.begin(), crown.end(), [](const Leaf& a, const Leaf& b) { return a.light < b.light; });
    const double aspect = shape == TreeShape::round ? 1.7 : shape == TreeShape::weeping ? 2.4 : 3.2;
    const toolkit::Color dark = rampColorForRole(style, 1), light = rampColorForRole(style, 2);
    toolkit::Paint leafPaint;
    for (const Leaf& leaf : crown) {
      const double mix = std::clamp(leaf.light * 0.75 + leaf.tone * 0.25, 0.0, 1.0);
      leafPaint.color = applyOpacity(lerpColor(dark, light, mix), opacity);
      // Varies the size from 0.75 to 1.25 of J. It reuses the tone, so leaves with a higher tone
      // are both larger and lighter.
      const double z = (leaf.tone * 0.5 + 0.75) * J;
      canvas.save();
      canvas.translate(leaf.position.dx, leaf.position.dy);
      canvas.rotate(leaf.angle);
      // Centred on the origin, so that the rotation turns the leaf about its own middle with the
      // long axis along its angle.
      canvas.drawOval(toolkit::Rect::fromLTWH(-z * aspect / 2, -z / 2, z * aspect, z), leafPaint);
      canvas.restore();
    }
    // The dots come last and so lie over the leaves, one at each twig.
    if (style.accentLine) {
      const toolkit::Paint dot(applyOpacity(*style.accentLine, opacity));
      for (const Twig& twig : grower.twigs) canvas.drawCircle(twig.position, 0.35 * J, dot);
    }
  }
  canvas.restore();
}

}  // namespace kestrune
