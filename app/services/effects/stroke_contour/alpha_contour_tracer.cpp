/*
 * Turns the alpha channel of an image into closed outlines by marching squares. traceAlphaContours
 * classifies every cell of four neighbouring pixel centres, links the points where the outline
 * crosses the cell's sides, and walks these links into loops. Each loop is simplified, dropped if
 * tiny, and turned so that the opaque body lies on the same side of its direction.
 * traceStrokeContour wraps this for the contour cache: it copies the pixels, traces on a worker,
 * shifts the loops by the prepared offset and builds the path.
 */
#include "app/services/effects/stroke_contour/alpha_contour_tracer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "toolkit/async/worker.h"

namespace kestrune {

namespace {

// Alpha bytes are whole numbers, so none equals the threshold: 127 is outside, 128 inside.
constexpr double kThreshold = 127.5;
// In pixels: how far a dropped point may lie from the simplified line that replaces it.
constexpr double kTolerance = 0.35;

// The crossings of the grid's edges, numbered in the order in which they were first linked.
class CrossingTable {
 public:
  // Corners are pixel centres plus a ring of one outside the image, x from -1 to width and y from
  // -1 to height. That gives (height + 2) rows of width + 1 horizontal edges, then (height + 1)
  // rows of width + 2 vertical ones; a 1 x 1 image has 6 of each. The table keeps a reference to
  // rgba, which must outlive it.
  CrossingTable(int width, int height, const std::vector<std::uint8_t>& rgba)
      : w_(width), h_(height), rgba_(rgba),
        horizontalCount_(static_cast<std::size_t>(height + 2) * (width + 1)),
        ids_(horizontalCount_ + static_cast<std::size_t>(height + 1) * (width + 2), -1) {}

  // Everything beyond the image counts as transparent, so a shape that touches the border still
  // gets a closed outline.
  double alpha(int x, int y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
    return rgba_[(static_cast<std::size_t>(y) * w_ + x) * 4 + 3];
  }

  // Edge from corner (x, y) to (x + 1, y), and from (x, y) to (x, y + 1).
  std::size_t horizontal(int x, int y) const { return static_cast<std::size_t>(y + 1) * (w_ + 1) + (x + 1); }
  std::size_t vertical(int x, int y) const {
    return horizontalCount_ + static_cast<std::size_t>(y + 1) * (w_ + 2) + (x + 1);
  }

  // Crossings are held by index, as adding the second may reallocate crossings_ and would
  // invalidate a reference to the first.
  void link(std::size_t a, std::size_t b) {
    const int ia = crossingOf(a);
    const int ib = crossingOf(b);
    crossings_[ia].neighbours.push_back(ib);
    crossings_[ib].neighbours.push_back(ia);
  }

  struct Crossing {
    Point point;
    std::vector<int> neighbours;
  };
  const std::vector<Crossing>& crossings() const { return crossings_; }

 private:
  // The two cells that share an edge must get the same crossing, or their links would not join up;
  // -1 in ids_ marks an edge without one yet.
  int crossingOf(std::size_t edge) {
    int& id = ids_[edge];
    if (id >= 0) return id;
    id = static_cast<int>(crossings_.size());
    crossings_.push_back({pointOf(edge), {}});
    return id;
  }

  Point pointOf(std::size_t edge) const {
    const bool isHorizontal = edge < horizontalCount_;
    const std::size_t local = isHorizontal ? edge : edge - horizontalCount_;
    const int columns = isHorizontal ? w_ + 1 : w_ + 2;
    const int x = static_cast<int>(local % columns) - 1;
    const int y = static_cast<int>(local / columns) - 1;
    const double a0 = alpha(x, y);
    const double a1 = isHorizontal ? alpha(x + 1, y) : alpha(x, y + 1);
    // Linear interpolation to the threshold. From alpha 0 at x = -1 to 255 at x = 0, t is 0.5 and
    // the point lies at x = 0, exactly on the side of the opaque pixel. Equal ends would divide by
    // zero, hence the fixed 0.5.
    const double t = a0 == a1 ? 0.5 : std::clamp((kThreshold - a0) / (a1 - a0), 0.0, 1.0);
    return isHorizontal ? Point{x + 0.5 + t, y + 0.5} : Point{x + 0.5, y + 0.5 + t};
  }

  int w_, h_;
  const std::vector<std::uint8_t>& rgba_;
  std::size_t horizontalCount_;
  std::vector<int> ids_;
  std::vector<Crossing> crossings_;
};

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Bilinear alpha at a point in image coordinates, where pixel centres lie at .5: px = 1 weighs
// pixels 0 and 1 equally.
double sampleAlpha(const std::vector<std::uint8_t>& rgba, int width, int height, double px, double py) {
  auto alpha = [&](int x, int y) -> double {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3];
  };
  const double fx = px - 0.5;
  const double fy = py - 0.5;
  // A plain cast rounds toward zero and would take -0.25 to column 0 instead of -1, giving a wrong
  // weight just outside the image.
  const int x0 = static_cast<int>(std::floor(fx));
  const int y0 = static_cast<int>(std::floor(fy));
  const double tx = fx - x0;
  const double ty = fy - y0;
  return alpha(x0, y0) * (1 - tx) * (1 - ty) + alpha(x0 + 1, y0) * tx * (1 - ty) + alpha(x0, y0 + 1) * (1 - tx) * ty +
         alpha(x0 + 1, y0 + 1) * tx * ty;
}

}  // namespace

double segmentDistance(Point p, Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double lengthSquared = dx * dx + dy * dy;
  if (lengthSquared == 0) return distance(p, a);
  // Clamping t measures to the nearer end when the foot of the perpendicular falls outside the
  // segment.
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0, 1.0);
  return distance(p, {a.x + t * dx, a.y + t * dy});
}

ContourLoop simplifyOpen(const ContourLoop& points) {
  const std::size_t m = points.size();
  if (m < 3) return points;
  std::vector<bool> kept(m, false);
  kept.front() = kept.back() = true;
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, m - 1}};
  while (!stack.empty()) {
    const auto [s, e] = stack.back();
    stack.pop_back();
    double farthest = kTolerance;
    std::size_t index = 0;
    for (std::size_t i = s + 1; i < e; ++i) {
      const double d = segmentDistance(points[i], points[s], points[e]);
      if (d > farthest) {
        farthest = d;
        index = i;
      }
    }
    // Index 0 can mean "none found" because i starts at s + 1, which is at least 1.
    if (index == 0) continue;
    kept[index] = true;
    stack.emplace_back(s, index);
    stack.emplace_back(index, e);
  }
  ContourLoop out;
  for (std::size_t i = 0; i < m; ++i) {
    if (kept[i]) out.push_back(points[i]);
  }
  return out;
}

// A loop has no ends to hold on to, so it is cut at point 0 and at the point farthest from it, and
// each half is simplified as an open line.
ContourLoop _simplifyClosed(const ContourLoop& points) {
  const std::size_t n = points.size();
  if (n < 4) return points;
  std::size_t k = 1;
  double farthest = -1;
  for (std::size_t i = 1; i < n; ++i) {
    const double dx = points[i].x - points[0].x;
    const double dy = points[i].y - points[0].y;
    const double d = dx * dx + dy * dy;
    if (d > farthest) {
      farthest = d;
      k = i;
    }
  }
  const ContourLoop a = simplifyOpen(ContourLoop(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(k) + 1));
  ContourLoop rest(points.begin() + static_cast<std::ptrdiff_t>(k), points.end());
  rest.push_back(points[0]);
  const ContourLoop b = simplifyOpen(rest);
  ContourLoop out = a;
  // The second half starts at point k and ends at point 0, both already in the first half, so its
  // two ends are left out.
  if (b.size() > 2) out.insert(out.end(), b.begin() + 1, b.end() - 1);
  return out;
}

double loopPerimeter(const ContourLoop& loop) {
  double sum = 0;
  for (std::size_t i = 0; i < loop.size(); ++i) sum += distance(loop[i], loop[(i + 1) % loop.size()]);
  return sum;
}

// Takes a vote over at most 7 segments, comparing alpha 0.75 px to either side of each midpoint.
// The normal (dy, -dx) points up for a segment heading right, as y grows downward. A tie counts as
// true and leaves the loop as it is.
bool _bodyOnNormalSide(const ContourLoop& loop, const std::vector<std::uint8_t>& rgba, int width, int height) {
  const std::size_t n = loop.size();
  if (n == 0) return true;
  // Rounds n / 7 up: 20 points give step 3 and samples at 0, 3, ..., 18.
  const std::size_t step = std::clamp<std::size_t>((n + 6) / 7, 1, n);
  int votes = 0;
  for (std::size_t i = 0; i < n; i += step) {
    const Point p = loop[i];
    const Point q = loop[(i + 1) % n];
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    const double length = std::hypot(dx, dy);
    if (!(length > 0)) continue;
    const double mx = (p.x + q.x) / 2;
    const double my = (p.y + q.y) / 2;
    const double vx = dy / length;
    const double vy = -dx / length;
    const double left = sampleAlpha(rgba, width, height, mx + 0.75 * vx, my + 0.75 * vy);
    const double right = sampleAlpha(rgba, width, height, mx - 0.75 * vx, my - 0.75 * vy);
    votes += left > right ? 1 : (right > left ? -1 : 0);
  }
  return votes >= 0;
}

std::vector<ContourLoop> traceAlphaContours(const std::vector<std::uint8_t>& rgba, int width, int height) {
  // A buffer too short for its stated size yields no loops; the cast comes first so the product is
  // not computed in int.
  if (width < 1 || height < 1 || rgba.size() < static_cast<std::size_t>(width) * height * 4) return {};
  CrossingTable table(width, height, rgba);
  auto inside = [&](int x, int y) { return table.alpha(x, y) > kThreshold; };
  for (int y = -1; y <= height - 1; ++y) {
    for (int x = -1; x <= width - 1; ++x) {
      // Corners weigh 8, 4, 2, 1 clockwise from the top left. Index 0 and 15 have no side with a
      // crossing.
      const int index = (inside(x, y) ? 8 : 0) + (inside(x + 1, y) ? 4 : 0) + (inside(x + 1, y + 1) ? 2 : 0) +
                        (inside(x, y + 1) ? 1 : 0);
      if (index == 0 || index == 15) continue;
      const std::size_t top = table.horizontal(x, y);
      const std::size_t bottom = table.horizontal(x, y + 1);
      const std::size_t left = table.vertical(x, y);
      const std::size_t right = table.vertical(x + 1, y);
      // Decides the two diagonal cases, where the corners alone do not say whether the inside
      // corners are connected. For 255, 0, 255, 0 the mean is 127.5, which is not above the
      // threshold, so they stay separate.
      auto centreInside = [&] {
        return (table.alpha(x, y) + table.alpha(x + 1, y) + table.alpha(x + 1, y + 1) + table.alpha(x, y + 1)) / 4 >
               kThreshold;
      };
      switch (index) {
        case 1: case 14: table.link(left, bottom); break;
        case 2: case 13: table.link(bottom, right); break;
        case 3: case 12: table.link(left, right); break;
        case 4: case 11: table.link(top, right); break;
        case 6: case 9: table.link(top, bottom); break;
        case 7: case 8: table.link(left, top); break;
        case 5:
          if (centreInside()) {
            table.link(top, left);
            table.link(bottom, right);
          } else {
            table.link(top, right);
            table.link(left, bottom);
          }
          break;
        case 10:
          if (centreInside()) {
            table.link(top, right);
            table.link(left, bottom);
          } else {
            table.link(left, top);
            table.link(bottom, right);
          }
          break;
        default: break;
      }
    }
  }

  const auto& crossings = table.crossings();
  std::vector<bool> visited(crossings.size(), false);
  std::vector<ContourLoop> loops;
  // Every crossing lies on an edge shared by two cells, each of which links it once, so it has two
  // neighbours and the links form closed rings. Each unvisited crossing starts a new ring.
  for (std::size_t start = 0; start < crossings.size(); ++start) {
    if (visited[start]) continue;
    ContourLoop loop;
    int previous = -1;
    int current = static_cast<int>(start);
    while (true) {
      visited[current] = true;
      loop.push_back(crossings[current].point);
      const auto& neighbours = crossings[current].neighbours;
      if (neighbours.empty()) break;
      int next = neighbours[0];
      // Takes the neighbour the walk did not come from, or it would turn back at once.
      if (next == previous && neighbours.size() > 1) next = neighbours[1];
      if (next == static_cast<int>(start) || visited[next]) break;
      previous = current;
      current = next;
    }
    loop = _simplifyClosed(loop);
    // Drops specks: one opaque pixel gives a diamond with perimeter 4 x 0.71 = 2.8 and stays,
    // while one of alpha 128 shrinks to two points and goes.
    if (loop.size() < 3 || loopPerimeter(loop) < 2) continue;
    // With the body on the same side everywhere, outer outlines and holes run in opposite
    // directions.
    if (!_bodyOnNormalSide(loop, rgba, width, height)) std::reverse(loop.begin(), loop.end());
    loops.push_back(std::move(loop));
  }
  return loops;
}

toolkit::Path contoursToPath(const std::vector<ContourLoop>& loops) {
  toolkit::Path path;
  for (const auto& loop : loops) {
    if (loop.size() < 3) continue;
    path.moveTo(loop[0].x, loop[0].y);
    for (std::size_t i = 1; i < loop.size(); ++i) path.lineTo(loop[i].x, loop[i].y);
    path.close();
  }
  return path;
}

QCoro::Task<TracedContour> traceStrokeContour(toolkit::Image image, PrepareTrace prepare) {
  std::pair<toolkit::Image, toolkit::Offset> preparedPair =
      prepare ? prepare(image) : std::pair<toolkit::Image, toolkit::Offset>{image, {}};
  // This handle and the prepared image below are released before the trace, which works on its own
  // copy of the bytes, so the coroutine does not hold the images while it waits.
  image = toolkit::Image();
  toolkit::Image prepared = std::move(preparedPair.first);
  const toolkit::Offset offset = preparedPair.second;
  const int width = prepared.width();
  const int height = prepared.height();
  std::vector<std::uint8_t> bytes;
  if (const std::uint8_t* data = prepared.premultipliedData()) bytes.assign(data, data + prepared.byteCount());
  prepared = toolkit::Image();
  TracedContour traced;
  // An image without pixel data yields an empty result, and no worker is started.
  if (bytes.empty()) co_return traced;
  auto tracing = toolkit::runOnWorker("stroke contour trace", [bytes = std::move(bytes), width, height] {
    return traceAlphaContours(bytes, width, height);
  });
  traced.loops = co_await std::move(tracing);
  if (offset.dx != 0 || offset.dy != 0) {
    for (auto& loop : traced.loops) {
      for (auto& p : loop) p = {p.x + offset.dx, p.y + offset.dy};
    }
  }
  // Built after the shift, so the path and the loops share the same coordinates.
  traced.path = contoursToPath(traced.loops);
  co_return traced;
}

void installAlphaContourTracer(StrokeContourCache& cache) { cache.setTracer(&traceStrokeContour); }

void installAlphaContourTracer() { installAlphaContourTracer(StrokeContourCache::instance()); }

}  // namespace kestrune
