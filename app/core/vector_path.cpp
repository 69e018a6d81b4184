/*
 * Reads and writes editable paths as JSON, turns them into cubic segments and hashes them. Drawing
 * and bounds both take their curves from segments(), so the box follows the same outline that is
 * drawn, including whether a closing curve exists. Reading is strict about the types of
 * coordinates, lists and the closed flag, but lenient about an anchor's mirror flag.
 */
#include "app/core/vector_path.h"

#include <algorithm>
#include <cmath>

#include "app/core/json_read.h"

namespace kestrune {

// Optional parts are written only when they say something: a handle as a pair of keys, `mirror`
// only when false. fromJson fills in the same defaults for absent keys, so an anchor survives the
// round trip.
nlohmann::ordered_json PathAnchor::toJson() const {
  nlohmann::ordered_json j;
  j["x"] = position.x;
  j["y"] = position.y;
  if (inHandle) {
    j["inX"] = inHandle->x;
    j["inY"] = inHandle->y;
  }
  if (outHandle) {
    j["outX"] = outHandle->x;
    j["outY"] = outHandle->y;
  }
  if (!mirror) j["mirror"] = false;
  return j;
}

namespace {

double requiredNumber(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  // fail must not return, because the next line reads through the iterator. A JSON null is not a
  // number and fails too.
  if (it == j.end() || !it->is_number()) json_read::fail(key, "a number");
  return it->get<double>();
}

std::optional<Point> handle(const nlohmann::json& j, const char* xKey, const char* yKey) {
  const auto x = json_read::optNumber(j, xKey);
  const auto y = json_read::optNumber(j, yKey);
  // A handle needs both coordinates; with only "inX" present it is dropped and not completed with
  // a zero.
  if (x && y) return Point{*x, *y};
  return std::nullopt;
}

}  // namespace

PathAnchor PathAnchor::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw JsonFormatError("a path anchor is not an object");
  PathAnchor a;
  a.position = {requiredNumber(json, "x"), requiredNumber(json, "y")};
  a.inHandle = handle(json, "inX", "inY");
  a.outHandle = handle(json, "outX", "outY");
  auto it = json.find("mirror");
  // Only a literal false turns mirroring off. A missing key, null or 0 leaves it true.
  a.mirror = !(it != json.end() && it->is_boolean() && it->get<bool>() == false);
  return a;
}

nlohmann::ordered_json VectorPath::toJson() const {
  nlohmann::ordered_json j;
  j["anchors"] = nlohmann::ordered_json::array();
  for (const auto& a : anchors) j["anchors"].push_back(a.toJson());
  j["closed"] = closed;
  return j;
}

VectorPath VectorPath::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw JsonFormatError("a vector path is not an object");
  VectorPath p;
  // A missing or null "anchors" gives an empty path; any other value that is not a list is an
  // error.
  if (const auto* list = json_read::present(json, "anchors")) {
    if (!list->is_array()) json_read::fail("anchors", "a list");
    for (const auto& a : *list) p.anchors.push_back(PathAnchor::fromJson(a));
  }
  p.closed = json_read::optBool(json, "closed").value_or(false);
  return p;
}

namespace {

struct Cubic {
  Point p0, p1, p2, p3;
};

Cubic segment(const PathAnchor& a, const PathAnchor& b) {
  // A missing handle falls back to its own anchor. With both missing the control points sit on the
  // ends and the cubic is a straight line.
  return {a.position, a.outHandle.value_or(a.position), b.inHandle.value_or(b.position), b.position};
}

// The segments drawn, in order: consecutive pairs and, closed with three or more, last to first.
std::vector<Cubic> segments(const VectorPath& p) {
  std::vector<Cubic> out;
  // Written as i + 1 < size because size() - 1 would wrap around for an empty path.
  for (size_t i = 0; i + 1 < p.anchors.size(); ++i) out.push_back(segment(p.anchors[i], p.anchors[i + 1]));
  if (p.closed && p.anchors.size() >= 3) out.push_back(segment(p.anchors.back(), p.anchors.front()));
  return out;
}

// Appends the parameters inside the curve where one coordinate turns. a, b and c are the
// coefficients of the cubic's derivative divided by 3, a*t*t + b*t + c, and its roots are the
// candidates.
void extremaOnAxis(double p0, double p1, double p2, double p3, std::vector<double>& ts) {
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  std::vector<double> candidates;
  // Dividing by a vanishing `a` would blow up, so the linear equation is solved instead. For 0,
  // 10, 10, 0: a = 0, b = -20, c = 10, hence t = 0.5. If b vanishes too, the coordinate has no
  // turning point.
  if (std::abs(a) < 1e-9) {
    if (std::abs(b) > 1e-9) candidates.push_back(-c / b);
  } else {
    const double disc = b * b - 4 * a * c;
    if (disc >= 0) {
      const double root = std::sqrt(disc);
      candidates.push_back((-b + root) / (2 * a));
      candidates.push_back((-b - root) / (2 * a));
    }
  }
  for (double t : candidates) {
    // The ends t = 0 and t = 1 are anchors, which tightBounds has already included.
    if (t > 0 && t < 1) ts.push_back(t);
  }
}

Point evaluate(const Cubic& c, double t) {
  const double u = 1 - t;
  const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
  return {w0 * c.p0.x + w1 * c.p1.x + w2 * c.p2.x + w3 * c.p3.x,
          w0 * c.p0.y + w1 * c.p1.y + w2 * c.p2.y + w3 * c.p3.y};
}

}  // namespace

toolkit::Path VectorPath::toUiPath() const {
  toolkit::Path path;
  if (anchors.empty()) return path;
  path.moveTo(anchors.front().position.x, anchors.front().position.y);
  for (const Cubic& c : segments(*this)) path.cubicTo(c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y);
  // The closing cubic has already returned to the first anchor; close() marks the contour as
  // closed. The condition must match the one in segments(), or the contour would be closed without
  // its curve.
  if (closed && anchors.size() >= 3) path.close();
  return path;
}

Rect VectorPath::tightBounds() const {
  if (anchors.empty()) return Rect{};
  // Starts from the first anchor, since a zero rectangle would pull the origin into every box.
  Rect r{anchors[0].position.x, anchors[0].position.y, anchors[0].position.x, anchors[0].position.y};
  const auto grow = [&](Point p) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  };
  for (const auto& a : anchors) grow(a.position);
  for (const Cubic& c : segments(*this)) {
    std::vector<double> ts;
    extremaOnAxis(c.p0.x, c.p1.x, c.p2.x, c.p3.x, ts);
    // Both axes share one list. Growing by the whole point at a turn of either axis cannot
    // overshoot, as the point lies on the curve.
    extremaOnAxis(c.p0.y, c.p1.y, c.p2.y, c.p3.y, ts);
    for (double t : ts) grow(evaluate(c, t));
  }
  return r;
}

}  // namespace kestrune

size_t std::hash<kestrune::PathAnchor>::operator()(const kestrune::PathAnchor& a) const noexcept {
  size_t h = 0;
  kestrune::hashCombine(h, a.position.x);
  kestrune::hashCombine(h, a.position.y);
  // Hashing the presence of each handle tells a missing one from one lying on the anchor, which
  // operator== also treats as different. A field added to PathAnchor belongs here as well if
  // hashes are to reflect it.
  kestrune::hashCombine(h, a.inHandle.has_value());
  if (a.inHandle) {
    kestrune::hashCombine(h, a.inHandle->x);
    kestrune::hashCombine(h, a.inHandle->y);
  }
  kestrune::hashCombine(h, a.outHandle.has_value());
  if (a.outHandle) {
    kestrune::hashCombine(h, a.outHandle->x);
    kestrune::hashCombine(h, a.outHandle->y);
  }
  kestrune::hashCombine(h, a.mirror);
  return h;
}

size_t std::hash<kestrune::VectorPath>::operator()(const kestrune::VectorPath& p) const noexcept {
  size_t h = std::hash<bool>{}(p.closed);
  for (const auto& a : p.anchors) kestrune::hashCombine(h, a);
  return h;
}
