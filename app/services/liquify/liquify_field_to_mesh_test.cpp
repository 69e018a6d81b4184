/*
 * Checks the field reader from its refusals to its sampled values, through the public entry point
 * alone. Small headers and byte buffers are built by two helpers, and the resulting mesh is
 * compared with its own rest positions, so the expected values need no stored reference data. The
 * sampling cases recompute the cell-centre mapping independently of the reader and count vertices
 * on both sides of the band's edge.
 */
#include "app/services/liquify/liquify_field_to_mesh.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/core/value_errors.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// The default anchor is 2 x 2 at the origin, so a 2 x 2 field has cells one unit wide with centres
// at 0.5 and 1.5.
Json header(int w, int h, Json anchor = Json::array({0, 0, 2, 2})) {
  return Json{{"gridW", w}, {"gridH", h}, {"anchorRect", std::move(anchor)}};
}

// gridW x gridH cells of (dx, dy) = value(cell x, cell y), as little-endian float bytes.
std::vector<std::uint8_t> fieldBytes(int w, int h, const std::function<Point(int, int)>& value) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 8);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Point d = value(x, y);
      const float f[2] = {static_cast<float>(d.x), static_cast<float>(d.y)};
      // Cells are laid out row by row at 8 bytes each: in a field 3 wide, cell (1, 1) starts at
      // byte (1 * 3 + 1) * 8 = 32. The floats are copied in the machine's own byte order, which
      // the reader requires to be little-endian.
      std::memcpy(&bytes[(static_cast<std::size_t>(y) * w + x) * 8], f, 8);
    }
  }
  return bytes;
}

TEST(LiquifyFieldToMesh, RefusesMalformedHeadersWithTheReadersErrors) {
  const std::vector<std::uint8_t> bytes = fieldBytes(2, 2, [](int, int) { return Point{}; });
  // Tells which of the two exception types a row expects: type for a missing or mistyped key,
  // range for an integer outside 1 .. INT_MAX.
  enum Kind { type, range };
  struct Case {
    const char* name;
    Json field;
    Kind kind;
  };
  // Both helpers take the header by value, so each row alters a copy and the valid header stays
  // intact for the next.
  auto without = [](Json j, const char* key) {
    j.erase(key);
    return j;
  };
  auto with = [](Json j, const char* key, Json v) {
    j[key] = std::move(v);
    return j;
  };
  const Json ok = header(2, 2);
  // Each row breaks one thing. The value 2.0 is stored as a floating-point number, so it counts as
  // a wrong type although it is whole. 4294967296 is 2^32, which would become 0 if cut to 32 bits,
  // and the largest unsigned value exercises the unsigned branch of the size check.
  const Case cases[] = {
      {"not an object", Json::array({1, 2}), type},
      {"no gridW", without(ok, "gridW"), type},
      {"gridW a text", with(ok, "gridW", "2"), type},
      {"gridW with a fraction", with(ok, "gridW", 2.0), type},
      {"gridW null", with(ok, "gridW", nullptr), type},
      {"no gridH", without(ok, "gridH"), type},
      {"gridW zero", with(ok, "gridW", 0), range},
      {"gridH negative", with(ok, "gridH", -3), range},
      {"gridW beyond an int", with(ok, "gridW", 4294967296LL), range},
      {"gridW huge unsigned", with(ok, "gridW", 18446744073709551615ULL), range},
      {"no anchorRect", without(ok, "anchorRect"), type},
      {"anchorRect an object", with(ok, "anchorRect", Json::object()), type},
      {"anchorRect of three", with(ok, "anchorRect", Json::array({0, 0, 2})), type},
      {"anchorRect holding a text", with(ok, "anchorRect", Json::array({0, "0", 2, 2})), type},
      {"isEnabled a number", with(ok, "isEnabled", 1), type},
      {"isEnabled a text", with(ok, "isEnabled", "true"), type},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected exception is a compile-time argument of the macro, hence one branch for each
    // kind.
    if (c.kind == type) {
      EXPECT_THROW(LiquifyFieldToMesh::fromFieldJson(c.field, std::nullopt, bytes), ValueTypeError);
    } else {
      EXPECT_THROW(LiquifyFieldToMesh::fromFieldJson(c.field, std::nullopt, bytes), ValueRangeError);
    }
  }
}

TEST(LiquifyFieldToMesh, RefusesBytesShortOfTheGridBeforeReadingThem) {
  const std::vector<std::uint8_t> full = fieldBytes(2, 2, [](int, int) { return Point{1, 1}; });
  // One byte less than the 32 that 2 x 2 cells need, so the last dy is incomplete.
  const std::vector<std::uint8_t> shortBytes(full.begin(), full.end() - 1);
  EXPECT_THROW(LiquifyFieldToMesh::fromFieldJson(header(2, 2), std::nullopt, shortBytes), ValueRangeError);
  // The field bytes are complete here, so the refusal can only come from the face bytes' own
  // length check.
  EXPECT_THROW(LiquifyFieldToMesh::fromFieldJson(header(2, 2), std::span<const std::uint8_t>(shortBytes), full),
               ValueRangeError);
  // gridW x gridH x 8 beyond 64 bits is refused by its length check, not allocated.
  EXPECT_THROW(LiquifyFieldToMesh::fromFieldJson(header(2147483647, 2147483647), std::nullopt, full), ValueRangeError);
  // Longer bytes are fine: what follows the last cell is not read.
  std::vector<std::uint8_t> longer = full;
  // Thirteen extra bytes are not a whole number of cells, so this also shows that the length need
  // not be a multiple of 8.
  longer.resize(full.size() + 13, 0xff);
  EXPECT_NO_THROW(LiquifyFieldToMesh::fromFieldJson(header(2, 2), std::nullopt, longer));
}

TEST(LiquifyFieldToMesh, EnabledFlagAsStoredAndZeroFieldAtRest) {
  const std::vector<std::uint8_t> zeros = fieldBytes(3, 2, [](int, int) { return Point{}; });
  struct Case {
    const char* name;
    Json isEnabled;
    bool expected;
  };
  // The first two rows hold the same JSON null; the name decides whether the key is written at
  // all, which separates an absent flag from a null one.
  for (const Case& c : {Case{"absent", Json(), true}, Case{"null", Json(nullptr), true}, Case{"false", Json(false), false},
                        Case{"true", Json(true), true}}) {
    SCOPED_TRACE(c.name);
    Json field = header(3, 2, Json::array({4, 6, 30, 20}));
    if (std::string(c.name) != "absent") field["isEnabled"] = c.isEnabled;
    const LiquifyMesh mesh = LiquifyFieldToMesh::fromFieldJson(field, std::nullopt, zeros);
    EXPECT_EQ(mesh.isEnabled(), c.expected);
    EXPECT_EQ(mesh.anchorRect(), (Rect{4, 6, 34, 26}));
    EXPECT_EQ(mesh.gridW(), 256);
    // Exact equality holds because a float widened to double, increased by zero and narrowed again
    // is the same float.
    EXPECT_EQ(mesh.vertexDisplaced(), mesh.vertexRest());
    EXPECT_FALSE(mesh.faceDelta());
  }
}

TEST(LiquifyFieldToMesh, SamplesBetweenCellCentresAndLeavesTheRimAtRest) {
  // A field linear in the cell index: bilinear sampling reproduces it exactly between the first
  // and last cell centres, dx = u and dy = 2 v in cell-centre coordinates. A field larger than
  // the mesh is sampled the same way.
  struct Case {
    const char* name;
    int grid;
    double scale;
  };
  // The small scale keeps the larger field's displacements modest: its last cell has dx = 299 *
  // 0.01 = 2.99, and dy is twice that.
  for (const Case& c : {Case{"2 x 2 field", 2, 1.0}, Case{"300 x 300 field", 300, 0.01}}) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes =
        fieldBytes(c.grid, c.grid, [&](int x, int y) { return Point{x * c.scale, 2 * y * c.scale}; });
    const LiquifyMesh mesh = LiquifyFieldToMesh::fromFieldJson(header(c.grid, c.grid), std::nullopt, bytes);
    const std::vector<float>& rest = mesh.vertexRest();
    const std::vector<float>& moved = mesh.vertexDisplaced();
    int inside = 0, rim = 0;
    for (std::size_t i = 0; i < rest.size(); i += 2) {
      // The anchor starts at 0 and is 2 wide, so this is the reader's mapping with those numbers
      // put in. For 300 cells the first centre lies at x = 1/300, which leaves only a thin rim.
      const double u = rest[i] / 2 * c.grid - 0.5, v = rest[i + 1] / 2 * c.grid - 0.5;
      const bool within = u >= 0 && v >= 0 && u <= c.grid - 1 && v <= c.grid - 1;
      const double dx = within ? u * c.scale : 0, dy = within ? 2 * v * c.scale : 0;
      ASSERT_NEAR(moved[i], rest[i] + dx, 1e-5) << i;
      ASSERT_NEAR(moved[i + 1], rest[i + 1] + dy, 1e-5) << i;
      (within ? inside : rim)++;
    }
    // These counts guard against a run in which every vertex falls on one side, where half of the
    // expectation would go untested.
    EXPECT_GT(inside, 1000);
    EXPECT_GT(rim, 500);
  }
}

TEST(LiquifyFieldToMesh, OneCellFieldAndZeroAnchorLeaveTheMeshAtRest) {
  const std::vector<std::uint8_t> one = fieldBytes(1, 1, [](int, int) { return Point{5, 5}; });
  // Only the anchor's exact centre would take the one cell; the 256 x 256 grid has no vertex there.
  const LiquifyMesh single = LiquifyFieldToMesh::fromFieldJson(header(1, 1, Json::array({0, 0, 100, 100})), std::nullopt, one);
  // With one cell the band shrinks to u = 0 and v = 0, the point (50, 50), so the displacement of
  // 5 reaches no vertex.
  EXPECT_EQ(single.vertexDisplaced(), single.vertexRest());
  const std::vector<std::uint8_t> ones = fieldBytes(4, 4, [](int, int) { return Point{3, -2}; });
  // The anchor is 0 wide and 10 high: one side without extent is enough to make every sample (0,
  // 0), even though all cells hold a displacement.
  const LiquifyMesh flat = LiquifyFieldToMesh::fromFieldJson(header(4, 4, Json::array({5, 5, 0, 10})), std::nullopt, ones);
  EXPECT_EQ(flat.vertexDisplaced(), flat.vertexRest());
}

TEST(LiquifyFieldToMesh, FaceFieldComposesOnTopAndBytesNeedNoAlignment) {
  const std::vector<std::uint8_t> field = fieldBytes(2, 2, [](int, int) { return Point{0.5, 0.25}; });
  const std::vector<std::uint8_t> face = fieldBytes(2, 2, [](int, int) { return Point{-0.125, 1}; });
  // Both handed over one byte into a buffer, off any float alignment.
  std::vector<std::uint8_t> shifted(1 + field.size() + face.size());
  // The field takes bytes 1 to 32 and the face field bytes 33 to 64; both starts are odd.
  std::memcpy(shifted.data() + 1, field.data(), field.size());
  std::memcpy(shifted.data() + 1 + field.size(), face.data(), face.size());
  const std::span<const std::uint8_t> all(shifted);
  const LiquifyMesh mesh =
      LiquifyFieldToMesh::fromFieldJson(header(2, 2), all.subspan(1 + field.size()), all.subspan(1, field.size()));
  ASSERT_TRUE(mesh.faceDelta());
  const std::vector<float>& rest = mesh.vertexRest();
  const std::vector<float>& composed = mesh.vertexDisplacedComposed();
  // Vertex (row 128, column 128) lies between the cell centres: rest + field + face.
  const std::size_t v = 2 * (128 * 256 + 128);
  // Both fields are constant, so mixing cells returns their values unchanged, and x moves by 0.5 -
  // 0.125 = 0.375 in total.
  EXPECT_FLOAT_EQ(composed[v], rest[v] + 0.5f - 0.125f);
  EXPECT_FLOAT_EQ(composed[v + 1], rest[v + 1] + 0.25f + 1);
  EXPECT_FLOAT_EQ((*mesh.faceDelta())[v], -0.125f);
  // The corner vertex lies outside the band: no displacement of either kind.
  EXPECT_EQ(composed[0], rest[0]);
  // At the corner u = 0 / 2 * 2 - 0.5 = -0.5, below the first centre, which gives an exact zero.
  EXPECT_EQ((*mesh.faceDelta())[0], 0.0f);
}

}  // namespace
}  // namespace kestrune
