#pragma once
// The displacement map of a smart object: an image (PNG bytes, kept as stored) laid over a
// rectangle of the layer, whose pixels push the body by up to `strength` layer units.
//
// The map bytes are known by their identity, not their content: a spec made from bytes gives
// them a new identity, and copies and mapped specs share it. Two specs are equal when they share
// that identity and have equal rectangles and strengths. Caches key on `mapSerial`, a number
// never given twice in a process, so a freed array's address can never match a new one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"
#include "app/layers/kept_layer_record.h"

namespace kestrune {

// Reads an archive entry by name: its bytes, or null when the archive has none. May throw.
using LayerAssetReader = std::function<AssetBytes(const std::string& path)>;

class DisplacementSpec {
 public:
  // `mapBytes` must not be null. Nothing is checked (the reader checks what it reads).
  DisplacementSpec(AssetBytes mapBytes, Rect rect, double strength);

  const AssetBytes& mapBytes() const { return map_->bytes; }
  // The identity of the map bytes, for cache keys.
  std::uint64_t mapSerial() const { return map_->serial; }
  // The area of the layer, in layer-local coordinates, the map covers.
  const Rect& rect() const { return rect_; }
  // Finite and above 0 for a spec read from a document.
  double strength() const { return strength_; }

  // {"assetRef", "rect": [left, top, width, height], "strength"}.
  nlohmann::ordered_json toJson(const std::string& assetRef) const;
  // None unless the value is an object with a string "assetRef", a "rect" of exactly four
  // numbers whose width and height are above 0 and whose edges are finite, and a finite
  // "strength" above 0; and the reader, asked for "assetRef" after those checks, returns bytes
  // that are not empty (a failing read gives none too). A refused spec is logged unless the
  // value is null.
  static std::optional<DisplacementSpec> fromJson(const nlohmann::ordered_json& value, const LayerAssetReader& reader);
  // "assets/" + layer id + "_displace.png"; none for an id that is not one safe segment of an
  // entry name (empty, or holding "/", "\", "|", ".." or a control character), so no id can
  // steer where the map is stored.
  static std::optional<std::string> assetRefForLayer(std::string_view layerId);

  // The spec moved from the box `from` onto the box `to`: the rectangle by the affine map
  // between the boxes, the strength times (|sx| + |sy|) / 2, the map bytes shared. The spec
  // itself when boxMappingApplies is false.
  DisplacementSpec mapped(const Rect& from, const Rect& to) const;

  bool operator==(const DisplacementSpec& other) const {
    return map_ == other.map_ && rect_ == other.rect_ && strength_ == other.strength_;
  }

 private:
  struct Map {
    AssetBytes bytes;
    std::uint64_t serial;
  };
  DisplacementSpec(std::shared_ptr<const Map> map, Rect rect, double strength)
      : map_(std::move(map)), rect_(rect), strength_(strength) {}

  std::shared_ptr<const Map> map_;
  Rect rect_;
  double strength_;

  friend struct std::hash<DisplacementSpec>;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::DisplacementSpec> {
  // The map's identity, the rectangle and the strength.
  size_t operator()(const kestrune::DisplacementSpec& spec) const noexcept;
};
