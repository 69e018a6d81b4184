#include "app/layers/smart_object/surface_mesh.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "app/core/log.h"
#include "app/layers/smart_object/box_mapping.h"

namespace kestrune {

namespace {

std::optional<SurfaceMesh> refusedMesh(const std::string& why) {
  Log("smartObject").warning("surface mesh dropped - " + why);
  return std::nullopt;
}

// The whole JSON number at `key` when it is at least 1 and at most `limit`; 0 for a missing
// key, a real (2.0 included), a smaller number or anything else.
long long cellCount(const nlohmann::ordered_json& object, const char* key, long long limit) {
  const auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) {
    const std::uint64_t v = it->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(limit) ? 0 : static_cast<long long>(v);
  }
  if (!it->is_number_integer()) return 0;
  const std::int64_t v = it->get<std::int64_t>();
  return v < 1 || v > limit ? 0 : v;
}

}  // namespace

Rect SurfaceMesh::envelope() const {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Rect r{inf, inf, -inf, -inf};
  for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
    const double x = points[i], y = points[i + 1];
    // Comparisons with NaN are false, so a NaN coordinate leaves the bound as it is.
    if (x < r.left) r.left = x;
    if (x > r.right) r.right = x;
    if (y < r.top) r.top = y;
    if (y > r.bottom) r.bottom = y;
  }
  return r;
}

nlohmann::ordered_json SurfaceMesh::toJson() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const float p : points) list.push_back(static_cast<double>(p));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["cols"] = cols;
  out["rows"] = rows;
  out["points"] = std::move(list);
  return out;
}

std::optional<SurfaceMesh> SurfaceMesh::fromJson(const nlohmann::ordered_json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) return refusedMesh("not an object");
  // A grid of one row already holds 2 x (cols + 1) vertices, so no count above the cap passes.
  const long long c = cellCount(value, "cols", kMaxVertices);
  const long long r = cellCount(value, "rows", kMaxVertices);
  if (c < 1 || r < 1) return refusedMesh("\"cols\" and \"rows\" must be whole numbers of at least 1");
  const auto pointsIt = value.find("points");
  if (pointsIt == value.end() || !pointsIt->is_array()) return refusedMesh("\"points\" is not a list");
  const long long vertices = (c + 1) * (r + 1);
  if (vertices > kMaxVertices) {
    return refusedMesh(std::to_string(c) + " x " + std::to_string(r) + " cells exceed " +
                   std::to_string(kMaxVertices) + " vertices");
  }
  if (pointsIt->size() != static_cast<std::size_t>(2 * vertices)) {
    return refusedMesh("\"points\" holds " + std::to_string(pointsIt->size()) + " numbers, not " +
                   std::to_string(2 * vertices));
  }
  SurfaceMesh mesh;
  mesh.cols = static_cast<int>(c);
  mesh.rows = static_cast<int>(r);
  mesh.points.reserve(pointsIt->size());
  constexpr double floatMax = std::numeric_limits<float>::max();
  for (const auto& p : *pointsIt) {
    if (!p.is_number()) return refusedMesh("a point is not a number");
    const double d = p.get<double>();
    // A finite double beyond the float range would be stored as an infinity.
    if (!std::isfinite(d) || std::fabs(d) > floatMax) return refusedMesh("a point is not a finite number");
    mesh.points.push_back(static_cast<float>(d));
  }
  return mesh;
}

SurfaceMesh SurfaceMesh::mapped(const Rect& from, const Rect& to) const {
  if (!boxMappingApplies(from, to)) return *this;
  const double sx = to.width() / from.width();
  const double sy = to.height() / from.height();
  SurfaceMesh out;
  out.cols = cols;
  out.rows = rows;
  out.points.resize(points.size());
  for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
    out.points[i] = static_cast<float>(sx * (static_cast<double>(points[i]) - from.left) + to.left);
    out.points[i + 1] = static_cast<float>(sy * (static_cast<double>(points[i + 1]) - from.top) + to.top);
  }
  return out;
}

}  // namespace kestrune

size_t std::hash<kestrune::SurfaceMesh>::operator()(const kestrune::SurfaceMesh& mesh) const noexcept {
  // FNV-1a over cols, rows and the points' bits; -0 and +0 compare equal, so both hash as +0.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  auto mix = [&h](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xffu;
      h *= 0x100000001b3ULL;
    }
  };
  mix(static_cast<std::uint32_t>(mesh.cols));
  mix(static_cast<std::uint32_t>(mesh.rows));
  for (const float p : mesh.points) {
    const float v = p == 0.0f ? 0.0f : p;
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    mix(bits);
  }
  return static_cast<size_t>(h);
}
