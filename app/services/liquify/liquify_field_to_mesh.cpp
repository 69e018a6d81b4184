/*
 * Turns a JSON header and raw float bytes into a mesh in a fixed order: header checks, then length
 * checks on the bytes, then one sampling pass over the rest vertices. The grid sizes from the
 * header set both the byte length needed and the index of each cell. Both fields go through the
 * same sampler but are kept in different forms: the edit becomes absolute vertex positions, while
 * the face field stays a bare offset.
 */
#include "app/services/liquify/liquify_field_to_mesh.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "app/core/value_errors.h"

namespace kestrune {

namespace {

using Json = nlohmann::ordered_json;

int gridSize(const Json& field, const char* key) {
  const auto it = field.find(key);
  if (it == field.end() || !it->is_number_integer()) {
    throw ValueTypeError(std::string("liquify field \"") + key + "\" is not an integer");
  }
  // Unsigned and signed JSON integers are each compared in their own type, since
  // 18446744073709551615 read as signed would come out as -1. An unsigned zero passes here and is
  // caught by the second half of the next test.
  const bool fits = it->is_number_unsigned() ? it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX)
                                             : it->get<std::int64_t>() >= 1 && it->get<std::int64_t>() <= INT_MAX;
  if (!fits || it->get<std::int64_t>() < 1) {
    throw ValueRangeError(std::string("liquify field \"") + key + "\" is " + it->dump() + ", not 1 .. " +
                          std::to_string(INT_MAX));
  }
  return static_cast<int>(it->get<std::int64_t>());
}

// The cells' floats, copied out of the bytes (whatever their alignment) once they are known to
// hold gridW x gridH cells; extra bytes after the last cell are not read.
std::vector<float> fieldFloats(std::span<const std::uint8_t> bytes, int gridW, int gridH, const char* what) {
  const std::uint64_t cells = static_cast<std::uint64_t>(gridW) * static_cast<std::uint64_t>(gridH);
  // Dividing the length avoids multiplying the cell count by 8, which can overflow 64 bits. A 2 x
  // 2 grid given 31 bytes has 31 / 8 = 3 whole cells, fewer than 4, and is refused.
  if (cells > bytes.size() / 8) {
    throw ValueRangeError(std::string("liquify ") + what + " bytes length " + std::to_string(bytes.size()) +
                          " is short of " + std::to_string(gridW) + "x" + std::to_string(gridH) + " cells");
  }
  std::vector<float> floats(static_cast<std::size_t>(cells) * 2);
  static_assert(std::endian::native == std::endian::little, "field bytes are little-endian floats");
  std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
  return floats;
}

}  // namespace

LiquifyMesh LiquifyFieldToMesh::fromFieldJson(const Json& field, std::optional<std::span<const std::uint8_t>> faceBytes,
                                              std::span<const std::uint8_t> fieldBytes) {
  if (!field.is_object()) throw ValueTypeError("liquify field is not an object");
  const int gridW = gridSize(field, "gridW");
  const int gridH = gridSize(field, "gridH");
  const auto anchorIt = field.find("anchorRect");
  if (anchorIt == field.end() || !anchorIt->is_array()) throw ValueTypeError("liquify field \"anchorRect\" is not a list");
  if (anchorIt->size() < 4) throw ValueTypeError("liquify field \"anchorRect\" has fewer than four numbers");
  double a[4];
  for (int i = 0; i < 4; ++i) {
    const Json& v = (*anchorIt)[static_cast<std::size_t>(i)];
    if (!v.is_number()) throw ValueTypeError("liquify field \"anchorRect\" holds a value that is not a number");
    a[i] = v.get<double>();
  }
  bool isEnabled = true;
  if (const auto it = field.find("isEnabled"); it != field.end() && !it->is_null()) {
    if (!it->is_boolean()) throw ValueTypeError("liquify field \"isEnabled\" is not a boolean");
    isEnabled = it->get<bool>();
  }
  // The stored width and height become right and bottom edges: [4, 6, 30, 20] gives 4, 6, 34, 26.
  const Rect anchor{a[0], a[1], a[0] + a[2], a[1] + a[3]};

  const std::vector<float> values = fieldFloats(fieldBytes, gridW, gridH, "field");
  std::vector<float> faceValues;
  if (faceBytes) faceValues = fieldFloats(*faceBytes, gridW, gridH, "face field");

  const LiquifyMesh rest = LiquifyMesh::identity(anchor);
  const std::vector<float>& restPositions = rest.vertexRest();
  std::vector<float> displaced(restPositions.size());
  // Stays null when no face bytes are given, so the mesh gets no face delta instead of one full of
  // zeros.
  std::shared_ptr<std::vector<float>> face;
  if (faceBytes) face = std::make_shared<std::vector<float>>(restPositions.size());
  for (std::size_t i = 0; i + 1 < restPositions.size(); i += 2) {
    const double x = restPositions[i], y = restPositions[i + 1];
    const Point d = _bilinearSample(values, gridW, gridH, anchor, x, y);
    displaced[i] = static_cast<float>(x + d.x);
    displaced[i + 1] = static_cast<float>(y + d.y);
    if (face) {
      const Point f = _bilinearSample(faceValues, gridW, gridH, anchor, x, y);
      (*face)[i] = static_cast<float>(f.x);
      (*face)[i + 1] = static_cast<float>(f.y);
    }
  }
  return rest.copyWith(std::move(face), isEnabled, std::move(displaced));
}

Point LiquifyFieldToMesh::_bilinearSample(const std::vector<float>& field, int gridW, int gridH, const Rect& anchor,
                                          double x, double y) {
  const double width = anchor.width(), height = anchor.height();
  if (!(width > 0) || !(height > 0)) return {0, 0};
  // Maps x to cell-centre coordinates, where whole numbers are centres. With two cells over a
  // width of 2 from left 0, x = 0.5 gives u = 0, the first centre, and x = 1 gives 0.5, halfway to
  // the second.
  const double u = (x - anchor.left) / width * gridW - 0.5;
  const double v = (y - anchor.top) / height * gridH - 0.5;
  // The negated comparisons also turn away NaN. This has to come before the casts to int below,
  // which are undefined for NaN or values beyond an int.
  if (!(u >= 0) || !(v >= 0) || u > gridW - 1 || v > gridH - 1) return {0, 0};
  const double fu = std::floor(u), fv = std::floor(v);
  // At u = gridW - 1 the right neighbour would be one past the row; the clamp makes it the last
  // cell again, and tx is 0 there, so it adds nothing.
  const int x0 = std::clamp(static_cast<int>(fu), 0, gridW - 1), x1 = std::clamp(x0 + 1, 0, gridW - 1);
  const int y0 = std::clamp(static_cast<int>(fv), 0, gridH - 1), y1 = std::clamp(y0 + 1, 0, gridH - 1);
  const double tx = u - fu, ty = v - fv;
  auto cell = [&](int cx, int cy, int c) {
    return static_cast<double>(field[2 * (static_cast<std::size_t>(cx) + static_cast<std::size_t>(gridW) * cy) + c]);
  };
  Point out;
  for (int c = 0; c < 2; ++c) {
    // The four weights sum to 1, so a constant field comes back unchanged. For tx = 0.25 and ty =
    // 0.5 they are 0.375, 0.125, 0.375 and 0.125.
    const double value = (1 - tx) * (1 - ty) * cell(x0, y0, c) + tx * (1 - ty) * cell(x1, y0, c) +
                         (1 - tx) * ty * cell(x0, y1, c) + tx * ty * cell(x1, y1, c);
    (c == 0 ? out.x : out.y) = value;
  }
  return out;
}

}  // namespace kestrune
