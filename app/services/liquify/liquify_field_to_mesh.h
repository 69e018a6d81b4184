#pragma once
// Reads the older stored form of a liquify edit, a coarse displacement field over an anchor
// rectangle, into a liquify mesh: every vertex of the 256 x 256 rest grid over the anchor takes
// the field's displacement sampled bilinearly at its rest position.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"
#include "app/layers/image/liquify_mesh.h"

namespace kestrune {

class LiquifyFieldToMesh {
 public:
  // `field` holds "gridW" and "gridH" (integers of at least 1), "anchorRect" ([left, top,
  // width, height], numbers) and an optional "isEnabled" (boolean or null; absent means true).
  // The field bytes hold gridW x gridH cells row by row, each dx then dy as little-endian 32-bit
  // floats; the face field bytes, when given, the same. Throws ValueTypeError for a missing or
  // mistyped key and ValueRangeError for grid sizes below 1 or beyond an int, or bytes too short
  // for the grid; nothing is allocated for the field before its length is known to hold.
  static LiquifyMesh fromFieldJson(const nlohmann::ordered_json& field,
                                   std::optional<std::span<const std::uint8_t>> faceBytes,
                                   std::span<const std::uint8_t> fieldBytes);

  // The field's displacement at (x, y): cell values sit at the cell centres and mix bilinearly
  // between them; (0, 0) outside the band between the first and last centres or for an anchor
  // without area. `field` must hold 2 x gridW x gridH values.
  static Point _bilinearSample(const std::vector<float>& field, int gridW, int gridH, const Rect& anchor, double x,
                               double y);
};

}  // namespace kestrune
