/*
 * Converts page guides to and from JSON, formats them as text and hashes them. Reading is strict
 * for a single guide, where one bad field refuses the whole guide, and lenient for a list, which
 * drops the refused elements and keeps the order of the rest. Axis names come from guideAxisName()
 * in both directions, so what is written can be matched again on reading.
 */
#include "app/state/guides/guide.h"

#include <array>

#include "app/core/json_lenient.h"
#include "app/core/json_read.h"
#include "app/core/number_text.h"

namespace kestrune {

namespace {

using Json = nlohmann::ordered_json;

std::optional<GuideAxis> guideAxisFromJson(const Json& value) {
  static constexpr std::array<GuideAxis, 2> axes = {GuideAxis::horizontal, GuideAxis::vertical};
  return byName(axes, value, guideAxisName);
}

}  // namespace

const char* guideAxisName(GuideAxis axis) { return axis == GuideAxis::vertical ? "vertical" : "horizontal"; }

std::string toString(GuideAxis axis) { return std::string("GuideAxis.") + guideAxisName(axis); }

Json Guide::toJson() const {
  Json j;
  j["id"] = id;
  j["axis"] = guideAxisName(axis);
  j["position"] = position;
  if (frameIndex) j["frame"] = *frameIndex;
  return j;
}

std::optional<Guide> Guide::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json& id = member(value, "id");
  if (!id.is_string() || id.get_ref<const std::string&>().empty()) return std::nullopt;
  const auto axis = guideAxisFromJson(member(value, "axis"));
  if (!axis) return std::nullopt;
  const Json& position = member(value, "position");
  if (!position.is_number()) return std::nullopt;
  const Json& frame = member(value, "frame");
  std::optional<std::int64_t> frameIndex;
  if (!frame.is_null()) {
    // The number's type counts, not its value: 2 is accepted, while 2.0 refuses the guide.
    if (!frame.is_number_integer()) return std::nullopt;
    frameIndex = json_read::truncatedInteger(frame);
  }
  return Guide{id.get<std::string>(), *axis, position.get<double>(), frameIndex};
}

std::string Guide::toString() const {
  return "Guide(id: " + id + ", axis: " + kestrune::toString(axis) + ", position: " + doubleText(position) +
         ", frameIndex: " + (frameIndex ? std::to_string(*frameIndex) : "null") + ")";
}

std::vector<Guide> guidesFromJson(const Json& value) {
  std::vector<Guide> guides;
  if (!value.is_array()) return guides;
  for (const auto& element : value) {
    if (auto guide = Guide::fromJson(element)) guides.push_back(std::move(*guide));
  }
  return guides;
}

}  // namespace kestrune

// Covers the same four fields as the defaulted equality; a field hashed but not compared would let
// equal guides hash differently.
size_t std::hash<kestrune::Guide>::operator()(const kestrune::Guide& g) const noexcept {
  size_t seed = 0;
  kestrune::hashCombine(seed, g.id);
  kestrune::hashCombine(seed, static_cast<int>(g.axis));
  kestrune::hashCombine(seed, g.position);
  // INT64_MIN stands in for no frame index. A guide with that very index would share the hash, but
  // equality still tells the two apart.
  kestrune::hashCombine(seed, g.frameIndex ? *g.frameIndex : INT64_MIN);
  return seed;
}
