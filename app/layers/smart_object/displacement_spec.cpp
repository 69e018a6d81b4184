/*
 * Turns a displacement record into a spec and back, and carries a spec along when its layer's box
 * changes. Reading checks the record's fields first and asks the asset reader last; a refusal ends
 * in one log line and no spec. The public constructor gives the map bytes a fresh serial, while
 * mapped goes through the private one and passes the same map on, so the serial that caches key on
 * survives a resize.
 */
#include "app/layers/smart_object/displacement_spec.h"

#include <cmath>
#include <exception>

#include "app/core/log.h"
#include "app/layers/smart_object/box_mapping.h"
#include "app/layers/smart_object/identity_serial.h"

namespace kestrune {

namespace {

std::optional<DisplacementSpec> refused(const std::string& why) {
  Log("smartObject").warning("displacement dropped - " + why);
  return std::nullopt;
}

bool isSafeSegment(std::string_view id) {
  if (id.empty() || id.find("..") != std::string_view::npos) return false;
  for (const char ch : id) {
    // Where plain char is signed, bytes from 0x80 up are negative and would count as control
    // characters; the cast lets UTF-8 ids through.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\' || c == '|' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

DisplacementSpec::DisplacementSpec(AssetBytes mapBytes, Rect rect, double strength)
    : map_(std::make_shared<const Map>(Map{std::move(mapBytes), nextIdentitySerial()})),
      rect_(rect),
      strength_(strength) {}

nlohmann::ordered_json DisplacementSpec::toJson(const std::string& assetRef) const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["assetRef"] = assetRef;
  out["rect"] = nlohmann::ordered_json::array({rect_.left, rect_.top, rect_.width(), rect_.height()});
  out["strength"] = strength_;
  return out;
}

std::optional<DisplacementSpec> DisplacementSpec::fromJson(const nlohmann::ordered_json& value,
                                                           const LayerAssetReader& reader) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) return refused("not an object");
  const auto ref = value.find("assetRef");
  if (ref == value.end() || !ref->is_string()) return refused("\"assetRef\" is not a string");
  const auto rectIt = value.find("rect");
  if (rectIt == value.end() || !rectIt->is_array() || rectIt->size() != 4) {
    return refused("\"rect\" is not a list of four numbers");
  }
  double v[4];
  for (int i = 0; i < 4; ++i) {
    if (!(*rectIt)[i].is_number()) return refused("\"rect\" is not a list of four numbers");
    v[i] = (*rectIt)[i].get<double>();
  }
  const auto strengthIt = value.find("strength");
  if (strengthIt == value.end() || !strengthIt->is_number()) return refused("\"strength\" is not a number");
  const double strength = strengthIt->get<double>();
  if (!std::isfinite(strength) || !(strength > 0)) return refused("\"strength\" must be finite and above 0");
  const Rect rect{v[0], v[1], v[0] + v[2], v[1] + v[3]};
  // Tests the computed edges, not the stored width: with left 1e20 and width 1 the right edge
  // rounds back to 1e20 and no area is left, and two huge finite numbers can add up to infinity.
  if (!(rect.width() > 0) || !(rect.height() > 0) || !std::isfinite(rect.left) || !std::isfinite(rect.top) ||
      !std::isfinite(rect.right) || !std::isfinite(rect.bottom)) {
    return refused("\"rect\" has no area or an edge that is not finite");
  }
  const std::string path = ref->get<std::string>();
  AssetBytes bytes;
  try {
    // Calling an empty std::function would throw; skipping it leaves the bytes null, which the
    // check below refuses.
    if (reader) bytes = reader(path);
  } catch (const std::exception& e) {
    return refused("its map " + path + " could not be read: " + e.what());
  } catch (...) {
    return refused("its map " + path + " could not be read");
  }
  if (!bytes || bytes->empty()) return refused("its map " + path + " is missing or empty");
  return DisplacementSpec(std::move(bytes), rect, strength);
}

std::optional<std::string> DisplacementSpec::assetRefForLayer(std::string_view layerId) {
  if (!isSafeSegment(layerId)) return std::nullopt;
  return "assets/" + std::string(layerId) + "_displace.png";
}

DisplacementSpec DisplacementSpec::mapped(const Rect& from, const Rect& to) const {
  if (!boxMappingApplies(from, to)) return *this;
  // From 0..100 by 0..50 onto 0..50 by 0..100, sx is 0.5 and sy is 2: a rectangle 10..30 by 10..20
  // becomes 5..15 by 20..40, and a strength of 4 becomes 4 x 2.5 / 2 = 5.
  const double sx = to.width() / from.width();
  const double sy = to.height() / from.height();
  const double left = to.left + (rect_.left - from.left) * sx;
  const double top = to.top + (rect_.top - from.top) * sy;
  const Rect rect{left, top, left + rect_.width() * sx, top + rect_.height() * sy};
  // A mirrored box gives a negative scale; without fabs, -1 and 1 would cancel to a strength of 0.
  return DisplacementSpec(map_, rect, strength_ * (std::fabs(sx) + std::fabs(sy)) / 2);
}

}  // namespace kestrune

size_t std::hash<kestrune::DisplacementSpec>::operator()(const kestrune::DisplacementSpec& spec) const noexcept {
  // Equality compares this same pointer, so the hash must use it and not the content of the bytes.
  size_t seed = std::hash<const void*>{}(spec.map_.get());
  auto mix = [&seed](double v) {
    seed ^= std::hash<double>{}(v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  mix(spec.rect_.left);
  mix(spec.rect_.top);
  mix(spec.rect_.right);
  mix(spec.rect_.bottom);
  mix(spec.strength_);
  return seed;
}
