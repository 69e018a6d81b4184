#pragma once
// The raster mask of a layer: an 8-bit alpha plane with its size, the rectangle it covers
// and the refinements the mask cache applies; its JSON form and its grey PNG codec.
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"

namespace kestrune {

using MaskPlane = std::shared_ptr<const std::vector<std::uint8_t>>;

struct LayerMask {
  MaskPlane pixels;  // width x height bytes, rows top to bottom, 0 hidden .. 255 shown
  int width = 0;
  int height = 0;
  Rect anchorRect;  // the rectangle the plane covers in the mask source's space
  bool isEnabled = true;
  bool isInverted = false;
  double density = 1;  // 0 (no effect) .. 1
  double feather = 0;
  int contractExpand = 0;
  double smooth = 0;

  // "masks/" + layer id + ".png"
  static std::string assetRefForLayer(const std::string& layerId);

  // Keys in order: "assetRef", "width", "height", "anchorRect" [left, top, width, height],
  // "isEnabled", "isInverted", "feather", "contractExpand", "smooth", "density" (only
  // when not 1).
  nlohmann::ordered_json toJson(const std::string& assetRef) const;
  // Throws JsonFormatError when "anchorRect" is not a list starting with four numbers,
  // "width" or "height" is not an integer of at least 0, or a present refinement has the
  // wrong type; MaskFormatError ("Mask PNG is not a valid image: ...") when the plane does not
  // hold exactly width x height bytes.
  static LayerMask fromJson(const nlohmann::ordered_json& json, MaskPlane plane);

  // Cache keys joined with "|": the refined plane (size, feather, contract/expand, smooth)
  // and the effective alpha (also inversion and density).
  std::string refineKey(const std::string& prefix) const;
  std::string cacheKey(const std::string& prefix) const;

  // The planes compare by content.
  bool operator==(const LayerMask& other) const;
};

// A mask PNG that cannot be decoded, or a plane that cannot be encoded.
class MaskFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DecodedMaskPlane {
  std::vector<std::uint8_t> plane;
  int width = 0;
  int height = 0;
};

class MaskCodec {
 public:
  // One 8-bit grey channel, zlib level 6, the Paeth filter on every row. Throws
  // MaskFormatError for an empty mask or a plane shorter than width x height.
  static std::vector<std::uint8_t> encodePng(const LayerMask& mask);
  // A grey image gives its bytes, a colour image its red channel. Throws MaskFormatError
  // "Mask PNG is not a valid image" for bytes that are not a decodable PNG within the
  // raster library's size bound (checked before any pixel memory is taken).
  static DecodedMaskPlane decodePng(std::span<const std::uint8_t> bytes);
};

}  // namespace kestrune
