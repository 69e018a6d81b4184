/*
 * Draws the two leafy branches that flank the text of a group. laurelPathsOf takes the group's
 * spec, has laurelTextInk unite the boxes of its visible text, and passes both to
 * laurelBranchPaths, which builds the left branch at unit height, scales it to the text and
 * mirrors it for the right. Finished paths are kept in a shared memo behind a mutex. A text reader
 * must be installed first, because without one no layer counts as text and no branches appear. The
 * spec's JSON reader and copyWith keep its numbers within the ranges the geometry expects.
 */
#include "app/layers/group/laurel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "app/core/color/json_numbers.h"
#include "app/core/json_bounded.h"
#include "app/core/json_read.h"
#include "app/core/unicode_text.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/base/ordered_read.h"
#include "app/layers/editor_layer.h"
#include "app/layers/group/group_layer.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::array<std::string_view, 3> kLaurelStyleNames{"classic", "slim", "olive"};

// How deep the text search follows nested groups: no document file can nest its layers
// deeper than its reader's JSON bound allows.
constexpr int kMaxTextSearchDepth = kMaxBoundedJsonDepth;

struct Vec {
  double x = 0;
  double y = 0;
  Vec operator+(Vec o) const { return {x + o.x, y + o.y}; }
  Vec operator-(Vec o) const { return {x - o.x, y - o.y}; }
  Vec operator*(double s) const { return {x * s, y * s}; }
};

// A quarter turn that keeps the length, so the normal of a unit vector is again a unit vector: (1,
// 0) gives (0, 1).
Vec perp(Vec v) { return {-v.y, v.x}; }

// A zero vector comes back unchanged, which avoids dividing by zero.
Vec normalized(Vec v) {
  const double len = std::hypot(v.x, v.y);
  return len > 0 ? Vec{v.x / len, v.y / len} : v;
}

struct LeafShape {
  double length;
  double fullness;
  double width;
};

// Sizes are fractions of the branch height and shrink as pairs are added, so the leaves keep
// fitting along the stem. Seven classic pairs give 1.9 / 8.5, a length of about 0.224 and a width
// of about 0.094.
LeafShape leafShape(const LaurelSpec& spec) {
  const double x = 1.9 / (spec.leafPairs + 1.5);
  switch (spec.style) {
    case LaurelStyle::slim:
      return {1.2 * x, 0.5, 0.26 * x};
    case LaurelStyle::olive:
      return {0.82 * x, 0.85, 0.56 * x};
    case LaurelStyle::classic:
      break;
  }
  return {x, 0.55, 0.42 * x};
}

// One closed polygon, turned so that every polygon of a branch winds the same way and
// overlapping pieces never cancel under the non-zero rule.
void addPolygon(toolkit::Path& path, std::vector<Vec> points) {
  // Twice the signed area by the shoelace formula. The modulo joins the last point to the first; a
  // negative sum means the opposite winding, and the points are reversed.
  double sum = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec a = points[i];
    const Vec b = points[(i + 1) % points.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  if (sum < 0) std::reverse(points.begin(), points.end());
  std::vector<toolkit::Offset> offsets;
  offsets.reserve(points.size());
  for (const Vec& p : points) offsets.emplace_back(p.x, p.y);
  path.addPolygon(offsets, true);
}

// Samples eleven points along the midrib and sets one outline point on each side of it. The
// direction must have unit length, or both length and width would be scaled by it.
void addLeaf(toolkit::Path& path, Vec base, Vec direction, double length, double width, double fullness) {
  const Vec n = perp(direction);
  std::array<Vec, 11> first;
  std::array<Vec, 11> second;
  for (int i = 0; i <= 10; ++i) {
    const double d = i / 10.0;
    const Vec midrib = base + direction * (d * length);
    // The half width is zero at the base and practically zero at the tip, where the sine vanishes.
    // The last factor grows with d, so a higher fullness moves the bulk toward the tip. At d = 0.5
    // with fullness 0.55 it is 0.8875.
    const double g = width / 2 * std::pow(std::sin(d * M_PI), 0.8) * (fullness * 0.5 * d + 0.75);
    first[i] = midrib + n * g;
    second[i] = midrib - n * g;
  }
  std::vector<Vec> points(first.begin(), first.end());
  // Returns along the second side from index 9, because both sides meet at the tip and repeating
  // it would add nothing. The outline has 21 points.
  for (int i = 9; i >= 0; --i) points.push_back(second[i]);
  addPolygon(path, std::move(points));
}

// The left branch in a unit space whose y runs from 0 (top) to 1 (bottom), ending at x = 0.
toolkit::Path leftBranchUnit(const LaurelSpec& spec) {
  const LeafShape leaf = leafShape(spec);
  const double v = -0.75 * leaf.length;
  const Vec p0{0.8 * v, 1};
  const Vec p1{v - 0.9 * spec.curve, 0.5};
  // The stem is a quadratic Bézier from p0 at the bottom to p2 at the top. The curve setting moves
  // only p1 to the left; its weight at the middle is one half, so a curve of 0.5 shifts the middle
  // by 0.225.
  const Vec p2{0.6 * v, 0};
  const auto at = [&](double t) { return p0 * ((1 - t) * (1 - t)) + p1 * (2 * (1 - t) * t) + p2 * (t * t); };
  const auto tangent = [&](double t) { return normalized((p1 - p0) * (2 * (1 - t)) + (p2 - p1) * (2 * t)); };

  toolkit::Path path;
  std::vector<Vec> stem;
  std::vector<Vec> otherEdge;
  for (int i = 0; i <= 24; ++i) {
    // The stem stops at t = 0.97, where the single end leaf is attached below.
    const double t = (i / 24.0) * 0.97;
    // Half the stem's thickness: 0.011 at the bottom, tapering to about 0.0046 at the top.
    const double h = (1 - 0.6 * t) * 0.022 / 2;
    const Vec side = perp(tangent(t)) * h;
    stem.push_back(at(t) + side);
    otherEdge.push_back(at(t) - side);
  }
  // The second edge is appended backwards, so the outline runs up one side and down the other
  // instead of crossing itself.
  stem.insert(stem.end(), otherEdge.rbegin(), otherEdge.rend());
  addPolygon(path, std::move(stem));

  const double turn = 0.72;
  for (int i = 0; i < spec.leafPairs; ++i) {
    // Spreads the pairs evenly from t = 0.06 to t = 0.92; with seven pairs the step is about
    // 0.143. The max keeps a single pair from dividing by zero.
    const double t = i * 0.86 / std::max(spec.leafPairs - 1, 1) + 0.06;
    // Leaves shrink toward the top, from about 0.98 of full size at the lowest pair to 0.65 at the
    // highest.
    const double s = 1 - 0.38 * t;
    const Vec tan = tangent(t);
    for (const double sign : {-1.0, 1.0}) {
      // Rotates the stem's direction by 0.72 radians, about 41 degrees, to one side and then the
      // other. A rotation keeps the unit length that addLeaf needs.
      const Vec dir{tan.x * std::cos(turn) - tan.y * sign * std::sin(turn),
                    tan.x * sign * std::sin(turn) + tan.y * std::cos(turn)};
      addLeaf(path, at(t), dir, leaf.length * s, leaf.width * s, leaf.fullness);
    }
  }
  addLeaf(path, at(0.97), tangent(0.97), 0.62 * leaf.length, 0.62 * leaf.width, leaf.fullness);

  const toolkit::Rect untilted = path.getBounds();
  double dy = 0;
  if (spec.tilt != 0 || std::isnan(spec.tilt)) {
    const toolkit::Offset c = untilted.center();
    // The branch turns about the centre of its box: points are moved to the origin, rotated, then
    // moved back. The last call in this chain acts on the points first.
    toolkit::Matrix4 about = toolkit::Matrix4::translationValues(c.dx, c.dy);
    about.rotateZ(-spec.tilt * M_PI / 180);
    about.translate(-c.dx, -c.dy);
    path = path.transform(about);
    // Tilting can move the centre of the box vertically; dy puts it back at its former height so
    // the branch stays level with the text.
    dy = untilted.center().dy - path.getBounds().center().dy;
  }
  // Sets the rightmost point at x = 0, so the gap is later measured from the branch's nearest edge
  // whatever its leaves, curve or tilt.
  return path.shift(toolkit::Offset{-path.getBounds().right, dy});
}

// Held in a function so that it is constructed on first use, and returned by reference so the
// setter can replace it.
LaurelTextContentReader& textReader() {
  static LaurelTextContentReader reader;
  return reader;
}

struct MemoKey {
  Rect ink;
  LaurelSpec spec;
  bool operator==(const MemoKey&) const = default;
};

struct MemoKeyHash {
  std::size_t operator()(const MemoKey& key) const noexcept {
    std::size_t seed = std::hash<LaurelSpec>{}(key.spec);
    hashCombine(seed, key.ink.left);
    hashCombine(seed, key.ink.top);
    hashCombine(seed, key.ink.right);
    hashCombine(seed, key.ink.bottom);
    return seed;
  }
};

// The size is tested before an insert, so the map can hold 65 entries; the next new key then
// empties it and starts again.
constexpr std::size_t kMemoBound = 64;

struct Memo {
  std::mutex lock;
  std::unordered_map<MemoKey, std::shared_ptr<const LaurelPaths>, MemoKeyHash> entries;
};

Memo& memo() {
  static Memo instance;
  return instance;
}

Rect toRect(const toolkit::Rect& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// Walks the tree with the product of the transforms so far, so every box lands in the space of the
// group where the search began. A hidden group hides its whole subtree, and a nested group counts
// only through its children.
void collectInk(const LayerList& children, const toolkit::Matrix4& running, int depth, std::optional<Rect>& ink) {
  for (const EditorLayerPtr& child : children) {
    if (!child->isVisible) continue;
    const toolkit::Matrix4 matrix = running * child->transform;
    if (const LayerList* nested = child->groupChildren()) {
      if (depth < kMaxTextSearchDepth) collectInk(*nested, matrix, depth + 1, ink);
      continue;
    }
    const std::string* text = textReader() ? textReader()(*child) : nullptr;
    // Text made up only of whitespace draws nothing to flank, so it does not widen the box.
    if (!text || trimUnicodeWhitespace(*text).empty()) continue;
    const Rect box = mappedCornerBox(matrix, child->bounds());
    // A text whose transform takes it outside finite numbers is left out, as the group's
    // own box leaves it out.
    if (!isFiniteRect(box) || isEmptyRect(box)) continue;
    // The first box starts the union. Starting from a zero rectangle would stretch the result to
    // the origin.
    ink = ink ? unionOf(*ink, box) : box;
  }
}

}  // namespace

std::string_view laurelStyleName(LaurelStyle style) { return kLaurelStyleNames[static_cast<std::size_t>(style)]; }

LaurelStyle laurelStyleFromName(std::string_view name) {
  for (std::size_t i = 0; i < kLaurelStyleNames.size(); ++i) {
    if (kLaurelStyleNames[i] == name) return static_cast<LaurelStyle>(i);
  }
  return LaurelStyle::classic;
}

// Clamps every numeric field, not just the changed ones, so the result is in range even if this
// spec was not: 20 pairs become 12 and a tilt of 60 becomes 45.
LaurelSpec LaurelSpec::copyWith(const Changes& c) const {
  LaurelSpec out = *this;
  if (c.style) out.style = *c.style;
  if (c.leafPairs) out.leafPairs = *c.leafPairs;
  if (c.curve) out.curve = *c.curve;
  if (c.gap) out.gap = *c.gap;
  if (c.heightScale) out.heightScale = *c.heightScale;
  if (c.tilt) out.tilt = *c.tilt;
  if (c.color) out.color = *c.color;
  out.leafPairs = std::clamp(out.leafPairs, 3, 12);
  out.curve = std::clamp(out.curve, 0.0, 1.0);
  out.gap = std::clamp(out.gap, 0.0, 2.0);
  out.heightScale = std::clamp(out.heightScale, 0.6, 2.5);
  out.tilt = std::clamp(out.tilt, -45.0, 45.0);
  return out;
}

Json LaurelSpec::toJson() const {
  Json j = Json::object();
  j["style"] = std::string(laurelStyleName(style));
  j["leafPairs"] = leafPairs;
  j["curve"] = curve;
  j["gap"] = gap;
  j["heightScale"] = heightScale;
  if (tilt != 0) j["tilt"] = tilt;
  j["color"] = color.value;
  return j;
}

// A bad number or colour takes its fallback, but a style that is present and no string is reported
// as an error. An unknown style name still reads as classic.
std::optional<LaurelSpec> LaurelSpec::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto number = [&](const char* key, double fallback) {
    const Json* v = ordered_read::present(value, key);
    return v ? ordered_read::finiteNumber(*v).value_or(fallback) : fallback;
  };
  Changes c;
  // Rounded half away from zero; held to a range wide enough that the clamp below decides.
  const Json* pairs = ordered_read::present(value, "leafPairs");
  c.leafPairs = pairs ? ordered_read::roundedClamped(*pairs, -1000, 1000).value_or(7) : 7;
  c.curve = number("curve", 0.55);
  c.gap = number("gap", 0.25);
  c.heightScale = number("heightScale", 1.25);
  c.tilt = number("tilt", 0.0);
  const Json* color = ordered_read::present(value, "color");
  c.color = toolkit::Color((color ? json_numbers::low32(*color) : std::nullopt).value_or(0xFF3A3A3Au));
  c.style = LaurelStyle::classic;
  if (const Json* style = ordered_read::present(value, "style")) {
    if (!style->is_string()) json_read::fail("style", "a string");
    c.style = laurelStyleFromName(style->get_ref<const std::string&>());
  }
  // Every change is set by now, so the defaults of LaurelSpec never show through, and copyWith
  // applies the same limits to stored values as to edits.
  return LaurelSpec{}.copyWith(c);
}

std::shared_ptr<const LaurelPaths> laurelBranchPaths(const Rect& ink, const LaurelSpec& spec) {
  Memo& m = memo();
  const MemoKey key{ink, spec};
  {
    std::lock_guard guard(m.lock);
    // The caller shares ownership, so its paths outlive a later clearing of the memo. The lock is
    // released before the geometry is built, which keeps slow work from blocking other lookups.
    if (auto hit = m.entries.find(key); hit != m.entries.end()) return hit->second;
  }
  const double h = ink.height();
  const double scale = spec.heightScale * h;
  const double centreX = (ink.left + ink.right) / 2;
  const double centreY = (ink.top + ink.bottom) / 2;
  // Gap and height are multiples of the text height. For a box from (0, 0) to (200, 100), gap 0.25
  // and height scale 1.25, the branch is 125 high, its right edge lies at -25 and its top at
  // -12.5.
  toolkit::Matrix4 place = toolkit::Matrix4::translationValues(ink.left - spec.gap * h, centreY - scale / 2);
  place.scale(scale, scale);
  auto paths = std::make_shared<LaurelPaths>();
  paths->left = leftBranchUnit(spec).transform(place);
  toolkit::Matrix4 mirror;
  // Reflects x about the centre of the text as 2 * centreX - x: with the centre at 100, the edge
  // at -25 lands at 225, the same gap on the other side.
  mirror.m[0] = -1;
  mirror.m[12] = 2 * centreX;
  paths->right = paths->left.transform(mirror);
  paths->bounds = toRect(paths->left.getBounds().expandToInclude(paths->right.getBounds()));

  std::lock_guard guard(m.lock);
  if (m.entries.size() > kMemoBound) m.entries.clear();
  // Another thread may have stored the same key in the meantime. The emplace then keeps the
  // earlier entry, and returning it->second hands both callers the same paths.
  auto [it, inserted] = m.entries.emplace(key, std::move(paths));
  return it->second;
}

// The memo needs no clearing here, because its entries depend on the text box and the spec, not on
// how the text was read.
void setLaurelTextContentReader(LaurelTextContentReader reader) { textReader() = std::move(reader); }

// The group's own transform is not applied, so the box is in the space of its children. None when
// the layer is no group or holds no visible text.
std::optional<Rect> laurelTextInk(const EditorLayer& group) {
  const LayerList* children = group.groupChildren();
  if (!children) return std::nullopt;
  std::optional<Rect> ink;
  collectInk(*children, toolkit::Matrix4::identity(), 1, ink);
  return ink;
}

// Null both when the group has no laurel and when it has no text to flank, so callers must test
// the result.
std::shared_ptr<const LaurelPaths> laurelPathsOf(const GroupLayer& group) {
  const std::optional<LaurelSpec>& laurel = group.fields().laurel;
  if (!laurel) return nullptr;
  const std::optional<Rect> ink = laurelTextInk(group);
  if (!ink) return nullptr;
  return laurelBranchPaths(*ink, *laurel);
}

void resetLaurelMemoForTesting() {
  Memo& m = memo();
  std::lock_guard guard(m.lock);
  m.entries.clear();
}

}  // namespace kestrune

// The colour is mixed in as its raw value along with all the shape settings, so recolouring a
// laurel changes its hash.
std::size_t std::hash<kestrune::LaurelSpec>::operator()(const kestrune::LaurelSpec& spec) const noexcept {
  std::size_t seed = static_cast<std::size_t>(spec.style);
  kestrune::hashCombine(seed, spec.leafPairs);
  kestrune::hashCombine(seed, spec.curve);
  kestrune::hashCombine(seed, spec.gap);
  kestrune::hashCombine(seed, spec.heightScale);
  kestrune::hashCombine(seed, spec.tilt);
  kestrune::hashCombine(seed, spec.color.value);
  return seed;
}
