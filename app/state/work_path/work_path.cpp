/*
 * Tests a list of subpaths for emptiness, writes it to JSON, reads it back and hashes it. Reading
 * is tolerant element by element, but its outcome must pass the same emptiness test, so an empty
 * work path can be written yet reads back as none.
 */
#include "app/state/work_path/work_path.h"

#include <algorithm>
#include <exception>

#include "app/core/json_lenient.h"
#include "app/core/json_read.h"

namespace kestrune {

bool WorkPath::isEmpty() const {
  return std::all_of(subpaths.begin(), subpaths.end(), [](const VectorPath& p) { return p.anchors.size() < 2; });
}

nlohmann::ordered_json WorkPath::toJson() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& p : subpaths) list.push_back(p.toJson());
  nlohmann::ordered_json j;
  j["subpaths"] = std::move(list);
  return j;
}

std::optional<WorkPath> WorkPath::fromJson(const nlohmann::ordered_json& value) {
  const auto& list = member(value, "subpaths");
  if (!list.is_array()) return std::nullopt;
  WorkPath path;
  for (const auto& element : list) {
    if (!element.is_object()) continue;
    try {
      path.subpaths.push_back(VectorPath::fromJson(nlohmann::json(element)));
    } catch (const std::exception&) {
      // An unreadable subpath is skipped; the others keep their order.
    }
  }
  // Subpaths with fewer than two anchors are kept as long as another one has two: one point plus
  // one line reads back as two subpaths.
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace kestrune

size_t std::hash<kestrune::WorkPath>::operator()(const kestrune::WorkPath& p) const noexcept {
  size_t seed = p.subpaths.size();
  for (const auto& s : p.subpaths) kestrune::hashCombine(seed, s);
  return seed;
}
