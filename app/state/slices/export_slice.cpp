/*
 * Turns export slices into JSON and back, and gives them a text form and a hash. JSON holds a
 * corner plus width and height, while memory holds four edges, so reading adds and writing
 * subtracts. A list is read through the single-slice reader, which decides validity, and the list
 * reader then settles duplicate ids.
 */
#include "app/state/slices/export_slice.h"

#include <unordered_set>

#include "app/core/color/json_numbers.h"
#include "app/core/json_lenient.h"
#include "app/core/json_read.h"
#include "app/core/number_text.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

Json ExportSlice::toJson() const {
  Json j;
  j["id"] = id;
  j["name"] = name;
  j["x"] = rect.left;
  j["y"] = rect.top;
  j["w"] = rect.width();
  j["h"] = rect.height();
  return j;
}

std::optional<ExportSlice> ExportSlice::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  // Fields are checked before anything is built, so a slice is either complete or absent.
  const Json& id = member(value, "id");
  const Json& name = member(value, "name");
  if (!id.is_string() || id.get_ref<const std::string&>().empty() || !name.is_string()) return std::nullopt;
  const auto x = json_numbers::finite(member(value, "x"));
  const auto y = json_numbers::finite(member(value, "y"));
  const auto w = json_numbers::finite(member(value, "w"));
  const auto h = json_numbers::finite(member(value, "h"));
  if (!x || !y || !w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
  // The far edges are derived: x 10 with w 30 gives right 40, y 20 with h 40 gives bottom 60.
  return ExportSlice{id.get<std::string>(), name.get<std::string>(), Rect{*x, *y, *x + *w, *y + *h}};
}

std::string ExportSlice::toString() const {
  return "ExportSlice(id: " + id + ", name: " + name + ", rect: " + rectText(rect) + ")";
}

std::vector<ExportSlice> exportSlicesFromJson(const Json& value) {
  std::vector<ExportSlice> slices;
  if (!value.is_array()) return slices;
  std::unordered_set<std::string> taken;
  for (const auto& element : value) {
    auto slice = ExportSlice::fromJson(element);
    // Validity is tested first, so a rejected element does not use up its id and a later valid one
    // can still take it.
    if (!slice || !taken.insert(slice->id).second) continue;
    slices.push_back(std::move(*slice));
  }
  return slices;
}

}  // namespace kestrune

// Takes in the id, the name and all four edges, in line with the defaulted equality. A field added
// to the slice belongs here too.
size_t std::hash<kestrune::ExportSlice>::operator()(const kestrune::ExportSlice& s) const noexcept {
  size_t seed = 0;
  kestrune::hashCombine(seed, s.id);
  kestrune::hashCombine(seed, s.name);
  kestrune::hashCombine(seed, s.rect.left);
  kestrune::hashCombine(seed, s.rect.top);
  kestrune::hashCombine(seed, s.rect.right);
  kestrune::hashCombine(seed, s.rect.bottom);
  return seed;
}
