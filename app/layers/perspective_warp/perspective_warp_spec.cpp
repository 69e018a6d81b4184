/*
 * Turns a warp's points and planes into one checked value that can be saved, compared and hashed.
 * Two routes lead in: the constructor throws on inconsistent lists, while fromJson tests the same
 * conditions beforehand and answers nullopt. Either way rest and pins have equal length and plane
 * indices point into them. The lists sit behind shared pointers to const vectors, so copying a
 * spec copies no points, yet equality and hashing go by the contents.
 */
#include "app/layers/perspective_warp/perspective_warp_spec.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/core/json_read.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace perspective_warp_detail {

// [0, 1, 0.5, 2] gives (0, 1) and (0.5, 2). An odd count leaves an x without its y and is refused;
// an empty array is a valid empty list. One bad element rejects the whole list, as skipping it
// would shift the points that the plane indices name.
std::optional<std::vector<Point>> pointList(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array() || it->size() % 2 != 0) return std::nullopt;
  std::vector<Point> points;
  points.reserve(it->size() / 2);
  for (std::size_t i = 0; i < it->size(); i += 2) {
    const Json& x = (*it)[i];
    const Json& y = (*it)[i + 1];
    if (!x.is_number() || !y.is_number()) return std::nullopt;
    const Point p{x.get<double>(), y.get<double>()};
    // A Json value built in code can hold NaN, which would make a spec unequal to itself.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    points.push_back(p);
  }
  return points;
}

Json pointsJson(const std::vector<Point>& points) {
  Json list = Json::array();
  for (const Point& p : points) {
    list.push_back(p.x);
    list.push_back(p.y);
  }
  return list;
}

// One empty vector shared by default specs, so rest() and pins() can dereference without a null
// check.
const std::shared_ptr<const std::vector<Point>>& noPoints() {
  static const auto none = std::make_shared<const std::vector<Point>>();
  return none;
}

}  // namespace perspective_warp_detail

// Opposite edges run the same way: the bottom goes left to right like the top, the left side
// downwards like the right.
std::array<std::pair<int, int>, 4> PwPlane::edges() const {
  return {{{topLeft, topRight}, {topRight, bottomRight}, {bottomLeft, bottomRight}, {topLeft, bottomLeft}}};
}

std::string PwPlane::toString() const {
  return "PwPlane(" + std::to_string(topLeft) + ", " + std::to_string(topRight) + ", " + std::to_string(bottomRight) +
         ", " + std::to_string(bottomLeft) + ")";
}

PerspectiveWarpSpec::PerspectiveWarpSpec()
    : rest_(perspective_warp_detail::noPoints()),
      pins_(perspective_warp_detail::noPoints()),
      planes_(std::make_shared<const std::vector<PwPlane>>()) {}

PerspectiveWarpSpec::PerspectiveWarpSpec(std::vector<Point> rest, std::vector<Point> pins,
                                         std::vector<PwPlane> planes) {
  if (pins.size() != rest.size()) throw std::invalid_argument("a perspective warp needs a pin for every point");
  if (planes.size() > kMaxPlanes) throw std::invalid_argument("a perspective warp has at most 12 planes");
  // Signed, so that comparing it with an int index converts nothing to unsigned.
  const auto count = static_cast<long long>(rest.size());
  for (const PwPlane& p : planes) {
    for (int i : {p.topLeft, p.topRight, p.bottomRight, p.bottomLeft}) {
      if (i < 0 || i >= count) throw std::invalid_argument("a perspective warp plane names a point it does not have");
    }
  }
  // The parameters are moved only here, after the checks above have read them.
  rest_ = std::make_shared<const std::vector<Point>>(std::move(rest));
  pins_ = std::make_shared<const std::vector<Point>>(std::move(pins));
  planes_ = std::make_shared<const std::vector<PwPlane>>(std::move(planes));
}

const PerspectiveWarpSpec& PerspectiveWarpSpec::empty() {
  static const PerspectiveWarpSpec spec;
  return spec;
}

Json PerspectiveWarpSpec::toJson() const {
  Json j;
  // ordered_json keeps insertion order, so the order of these assignments is the key order of the
  // saved text.
  j["rest"] = perspective_warp_detail::pointsJson(rest());
  j["pins"] = perspective_warp_detail::pointsJson(pins());
  Json planes = Json::array();
  for (const PwPlane& p : this->planes()) planes.push_back(Json::array({p.topLeft, p.topRight, p.bottomRight, p.bottomLeft}));
  j["planes"] = std::move(planes);
  return j;
}

std::optional<PerspectiveWarpSpec> PerspectiveWarpSpec::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto rest = perspective_warp_detail::pointList(value, "rest");
  auto pins = perspective_warp_detail::pointList(value, "pins");
  if (!rest || !pins || rest->size() != pins->size()) return std::nullopt;
  auto planesIt = value.find("planes");
  if (planesIt == value.end() || !planesIt->is_array() || planesIt->size() > kMaxPlanes) return std::nullopt;
  const double count = static_cast<double>(rest->size());
  std::vector<PwPlane> planes;
  for (const Json& entry : *planesIt) {
    if (!entry.is_array() || entry.size() != 4) return std::nullopt;
    int index[4];
    for (std::size_t i = 0; i < 4; ++i) {
      if (!entry[i].is_number()) return std::nullopt;
      // The range is checked on the truncated double, so no stored number overflows the int.
      const double v = std::trunc(entry[i].get<double>());
      // Negated so that NaN fails as well. With four points 3.99 has become 3 and passes, while 4
      // fails; -0.5 has become -0 and counts as index 0.
      if (!(v >= 0 && v < count)) return std::nullopt;
      index[i] = static_cast<int>(v);
    }
    planes.push_back(PwPlane{index[0], index[1], index[2], index[3]});
  }
  return PerspectiveWarpSpec(std::move(*rest), std::move(*pins), std::move(planes));
}

Rect PerspectiveWarpSpec::envelope(const Rect& rect) const {
  // Without pins the infinities below would come out as an inside-out box.
  if (pins().empty()) return Rect{};
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const Point& p : pins()) {
    // Pins are fractions of the box and may lie outside 0..1: x = 1.2 in a box from 10 to 110
    // lands at 130, beyond its right edge.
    const double x = p.x * rect.width() + rect.left;
    const double y = p.y * rect.height() + rect.top;
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  return Rect{left, top, right, bottom};
}

bool PerspectiveWarpSpec::operator==(const PerspectiveWarpSpec& o) const {
  return rest() == o.rest() && pins() == o.pins() && planes() == o.planes();
}

}  // namespace kestrune

std::size_t std::hash<kestrune::PwPlane>::operator()(const kestrune::PwPlane& p) const noexcept {
  std::size_t seed = 0;
  for (int i : {p.topLeft, p.topRight, p.bottomRight, p.bottomLeft}) kestrune::hashCombine(seed, i);
  return seed;
}

std::size_t std::hash<kestrune::PerspectiveWarpSpec>::operator()(const kestrune::PerspectiveWarpSpec& s) const noexcept {
  std::size_t seed = 0;
  for (const auto* list : {&s.rest(), &s.pins()}) {
    // Starting from the length and hashing each list by itself makes the place where a list ends
    // count, not just the run of numbers.
    std::size_t listSeed = list->size();
    for (const auto& p : *list) {
      kestrune::hashCombine(listSeed, p.x);
      kestrune::hashCombine(listSeed, p.y);
    }
    kestrune::hashCombine(seed, listSeed);
  }
  std::size_t planeSeed = s.planes().size();
  for (const auto& p : s.planes()) kestrune::hashCombine(planeSeed, p);
  kestrune::hashCombine(seed, planeSeed);
  return seed;
}
