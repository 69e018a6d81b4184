/*
 * Finds the layers that text must flow around and turns each into polygons in document space.
 * resolveWrapObstacles first looks in a small memo shared by the process; on a miss, walk goes
 * down the tree multiplying transforms, and takes either a layer's box or its contour, as the
 * spec's mode asks. Contours come from flattened paths, from the caller's contour source, or from
 * a group's children. The points of each polygon go through mappedPolygon, which bounds their
 * number and refuses non-finite ones. The memo is guarded by a mutex that is not held during the
 * walk.
 */
#include "app/layers/text_wrap/wrap_obstacles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include "app/core/color/color.h"
#include "app/layers/group/frame_mask_outline.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/path/path_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/layers/vector_icon/vector_icon_layer.h"

namespace kestrune {

namespace {

constexpr std::size_t kMinPoints = 8;
constexpr std::size_t kMaxPoints = 4000;
constexpr double kUnitsPerPoint = 4;

// Points and toolkit offsets are separate types, so the matrix is applied through a conversion
// each way.
Point mapped(const toolkit::Matrix4& m, Point p) {
  const toolkit::Offset o = m.transformPoint(toolkit::Offset{p.x, p.y});
  return {o.dx, o.dy};
}

bool finitePoint(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The polygon through the matrix, at most kMaxPoints of its points taken evenly; none when
// it is left with fewer than three points or a point is not a number.
std::optional<WrapPolygon> mappedPolygon(const WrapPolygon& polygon, const toolkit::Matrix4& m) {
  const std::size_t n = polygon.size();
  if (n < 3) return std::nullopt;
  // Rounded up so that the stride never yields more than kMaxPoints: 4000 points give step 1, 4001
  // give step 2 and 2001 points kept, 10000 give step 3 and 3334 kept.
  const std::size_t step = (n + kMaxPoints - 1) / kMaxPoints;
  WrapPolygon out;
  out.reserve(std::min(n, kMaxPoints));
  for (std::size_t i = 0; i < n; i += step) {
    if (!finitePoint(polygon[i])) return std::nullopt;
    const Point p = mapped(m, polygon[i]);
    // Checked again after mapping, since a finite point can still overflow or meet a zero
    // perspective divisor.
    if (!finitePoint(p)) return std::nullopt;
    out.push_back(p);
  }
  if (out.size() < 3) return std::nullopt;
  return out;
}

// A polygon that cannot be mapped is left out alone; the others keep their order.
std::vector<WrapPolygon> mappedPolygons(const std::vector<WrapPolygon>& polygons, const toolkit::Matrix4& m) {
  std::vector<WrapPolygon> out;
  for (const WrapPolygon& polygon : polygons) {
    if (auto p = mappedPolygon(polygon, m)) out.push_back(std::move(*p));
  }
  return out;
}

bool isObstacleKind(const EditorLayer& layer) {
  return dynamic_cast<const VectorIconLayer*>(&layer) || dynamic_cast<const SmartObjectLayer*>(&layer) ||
         dynamic_cast<const ShapeLayer*>(&layer) || dynamic_cast<const PathLayer*>(&layer) ||
         dynamic_cast<const ImageLayer*>(&layer) || dynamic_cast<const GroupLayer*>(&layer);
}

std::vector<WrapPolygon> boxOf(const EditorLayer& layer, const toolkit::Matrix4& m) {
  const Rect b = layer.bounds();
  // Written as negated comparisons so that NaN edges count as empty too. A box of zero width, such
  // as left 5 and right 5, gives no polygon.
  if (!(b.left < b.right) || !(b.top < b.bottom)) return {};
  // The corners are mapped one by one, so a rotated layer gives a rotated quadrilateral and not
  // the upright box around it.
  const WrapPolygon corners{{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
  if (auto p = mappedPolygon(corners, m)) return {std::move(*p)};
  return {};
}

// Picks the outline by kind, with `m` already holding the layer's own transform. The order of the
// tests matters: a frame with children must be caught before the plain group branch, or its
// children would be outlined in place of its mask. A shape or closed path whose flattening leaves
// nothing returns an empty list, with no fall back to the box.
std::vector<WrapPolygon> contourOf(const EditorLayer& layer, const toolkit::Matrix4& m,
                                   const WrapContourSource& contourSource) {
  if (const auto* shape = dynamic_cast<const ShapeLayer*>(&layer)) {
    return mappedPolygons(flattenPathToPolygons(shape->buildPath()), m);
  }
  if (const auto* path = dynamic_cast<const PathLayer*>(&layer)) {
    const VectorPath& vector = path->fields().path;
    // Only a closed path of three or more anchors is outlined; an open one, or one of two anchors,
    // uses its box.
    if (vector.closed && vector.anchors.size() > 2) return mappedPolygons(flattenPathToPolygons(path->buildPath()), m);
    return boxOf(layer, m);
  }
  const auto* group = dynamic_cast<const GroupLayer*>(&layer);
  if (group && group->isFrame() && !group->children().empty()) {
    const std::optional<toolkit::Path> outline = frameMaskOutline(*maskLayer(*group));
    if (!outline) return boxOf(layer, m);
    return mappedPolygons(flattenPathToPolygons(*outline), m);
  }
  if (dynamic_cast<const SmartObjectLayer*>(&layer) || dynamic_cast<const ImageLayer*>(&layer)) {
    if (contourSource) {
      // No source, no answer, an empty answer and polygons that all fail mapping lead alike to the
      // box below.
      if (const auto polygons = contourSource(layer); polygons && !polygons->empty()) {
        auto out = mappedPolygons(*polygons, m);
        if (!out.empty()) return out;
      }
    }
    return boxOf(layer, m);
  }
  // A plain group is the sum of its visible children's contours, whether or not they carry specs
  // of their own. A frame without children also arrives here and gives nothing.
  if (group) {
    std::vector<WrapPolygon> out;
    for (const EditorLayerPtr& child : group->children()) {
      if (!child->isVisible) continue;
      // The child's transform is multiplied in here because the callee expects a matrix that
      // already contains it.
      auto polygons = contourOf(*child, m * child->transform, contourSource);
      out.insert(out.end(), std::make_move_iterator(polygons.begin()), std::make_move_iterator(polygons.end()));
    }
    return out;
  }
  // Vector icons end here, as do children of a contour group that are of no obstacle kind.
  return boxOf(layer, m);
}

void walk(const LayerList& layers, const toolkit::Matrix4& matrix, const WrapContourSource& contourSource,
          std::vector<WrapObstacle>& out) {
  for (const EditorLayerPtr& layer : layers) {
    if (!layer->isVisible) continue;
    // Parent matrix on the left, so a point passes through the layer's transform first and then
    // through those of its ancestors.
    const toolkit::Matrix4 m = matrix * layer->transform;
    if (const TextWrap* wrap = layer->textWrap(); wrap && isObstacleKind(*layer)) {
      std::vector<WrapPolygon> polygons =
          wrap->mode == TextWrapMode::contour ? contourOf(*layer, m, contourSource) : boxOf(*layer, m);
      // A layer whose outline came out empty is no obstacle at all, so listed obstacles have at
      // least one polygon.
      if (!polygons.empty()) out.emplace_back(layer->id, std::move(polygons), *wrap);
    }
    // Runs after the group's own entry, so a wrapped group comes before its wrapped children and
    // both are listed.
    if (const LayerList* children = layer->groupChildren(); children && dynamic_cast<const GroupLayer*>(layer.get())) {
      walk(*children, m, contourSource, out);
    }
  }
}

// A memo by the identity of the listed layers: an entry holds its layers weakly (a layer's
// storage is not reused while a weak reference to it lives, so a live match is the same
// layers) and dies with them.
struct MemoEntry {
  std::vector<std::weak_ptr<const EditorLayer>> layers;
  int revision = 0;
  WrapObstacleList obstacles;

  bool alive() const {
    // An entry for an empty layer list has nothing to expire and so always counts as alive.
    return std::none_of(layers.begin(), layers.end(), [](const auto& w) { return w.expired(); });
  }
  bool holds(const LayerList& list) const {
    if (list.size() != layers.size()) return false;
    for (std::size_t i = 0; i < layers.size(); ++i) {
      // Compares pointers in order, so equal but separate layers do not match. Only the listed
      // layers are compared, not their children.
      if (layers[i].lock() != list[i]) return false;
    }
    return true;
  }
};

constexpr std::size_t kMemoEntries = 8;

struct Memo {
  std::mutex lock;
  std::vector<MemoEntry> entries;  // most recent last
};

Memo& memo() {
  static Memo m;
  return m;
}

}  // namespace

Rect WrapObstacle::bounds() const {
  bool any = false;
  // Starts inside out, so the first point sets all four sides; `any` keeps these infinities from
  // being returned when there are no points.
  Rect r{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
         -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const WrapPolygon& polygon : polygons) {
    for (const Point& p : polygon) {
      any = true;
      r.left = std::min(r.left, p.x);
      r.top = std::min(r.top, p.y);
      r.right = std::max(r.right, p.x);
      r.bottom = std::max(r.bottom, p.y);
    }
  }
  return any ? r : Rect{};
}

// Neither thins nor drops points, unlike the mapping done while resolving, so polygon and point
// counts stay the same.
WrapObstacle WrapObstacle::transformed(const toolkit::Matrix4& matrix) const {
  std::vector<WrapPolygon> out;
  out.reserve(polygons.size());
  for (const WrapPolygon& polygon : polygons) {
    WrapPolygon q;
    q.reserve(polygon.size());
    for (const Point& p : polygon) q.push_back(mapped(matrix, p));
    out.push_back(std::move(q));
  }
  return WrapObstacle(layerId, std::move(out), wrap);
}

WrapObstacleList resolveWrapObstacles(const LayerList& layers, int revision, const WrapContourSource& contourSource) {
  Memo& m = memo();
  {
    // Released before the walk, so the contour source runs unlocked and may take its time or
    // resolve obstacles itself without deadlock. Two threads may then both miss and do the same
    // work.
    std::lock_guard<std::mutex> guard(m.lock);
    for (const MemoEntry& entry : m.entries) {
      if (entry.revision == revision && entry.holds(layers)) return entry.obstacles;
    }
  }
  std::vector<WrapObstacle> found;
  walk(layers, toolkit::Matrix4{}, contourSource, found);
  WrapObstacleList obstacles = found.empty() ? WrapObstacleList() : WrapObstacleList(std::move(found));

  MemoEntry entry;
  entry.revision = revision;
  entry.obstacles = obstacles;
  entry.layers.reserve(layers.size());
  for (const EditorLayerPtr& layer : layers) entry.layers.push_back(layer);
  std::lock_guard<std::mutex> guard(m.lock);
  auto& entries = m.entries;
  // Drops dead entries and the one for these same layers at whatever revision, so a list has one
  // entry at most. Doing this before the size check spares a live entry when a dead one can go.
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const MemoEntry& e) { return !e.alive() || e.holds(layers); }),
                entries.end());
  // The front is the entry stored longest ago; a hit does not move its entry back.
  if (entries.size() >= kMemoEntries) entries.erase(entries.begin());
  entries.push_back(std::move(entry));
  return obstacles;
}

std::vector<WrapPolygon> flattenPathToPolygons(const toolkit::Path& path) {
  std::vector<WrapPolygon> out;
  for (const toolkit::PathMetric& contour : path.computeMetrics()) {
    const double length = contour.length();
    if (!(length > 0) || !std::isfinite(length)) continue;
    const double wanted = std::ceil(length / kUnitsPerPoint);
    // Clamped while still a double, so a huge length is cut to 4000 before the conversion to an
    // integer. A contour 160 long gets 40 points, and one 12.6 long is raised from 4 to 8.
    const std::size_t n =
        static_cast<std::size_t>(std::clamp(wanted, double(kMinPoints), double(kMaxPoints)));
    WrapPolygon polygon;
    polygon.reserve(n);
    bool finite = true;
    for (std::size_t i = 0; i < n; ++i) {
      // The offsets stop one step short of the full length, since the polygon closes itself: for
      // length 160 they are 0, 4, up to 156.
      const auto tangent = contour.getTangentForOffset(static_cast<double>(i) * length / static_cast<double>(n));
      if (!tangent) continue;
      const Point p{tangent->position.dx, tangent->position.dy};
      if (!finitePoint(p)) {
        finite = false;
        break;
      }
      polygon.push_back(p);
    }
    if (finite && polygon.size() >= 3) out.push_back(std::move(polygon));
  }
  return out;
}

void resetWrapObstacleMemoForTesting() {
  std::lock_guard<std::mutex> guard(memo().lock);
  memo().entries.clear();
}

}  // namespace kestrune

std::size_t std::hash<kestrune::WrapObstacle>::operator()(const kestrune::WrapObstacle& obstacle) const noexcept {
  using kestrune::hash_util::hashCombine;
  std::size_t seed = std::hash<std::string>{}(obstacle.layerId);
  hashCombine(seed, std::hash<kestrune::TextWrap>{}(obstacle.wrap));
  std::size_t polygons = obstacle.polygons.size();
  for (const auto& polygon : obstacle.polygons) {
    // Each polygon is hashed from its own point count and then folded in whole, so the split of
    // points into polygons counts as well as the points.
    std::size_t h = polygon.size();
    for (const auto& p : polygon) {
      hashCombine(h, std::hash<double>{}(p.x));
      hashCombine(h, std::hash<double>{}(p.y));
    }
    hashCombine(polygons, h);
  }
  hashCombine(seed, polygons);
  return seed;
}
