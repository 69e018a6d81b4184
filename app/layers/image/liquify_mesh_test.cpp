/*
 * Checks the liquify mesh from construction to storage. Meshes come from identity or, for small
 * and faulty grids, from fromJson, and copyWith derives variants from them. The checks cover what
 * copies share, the composed positions, the signature, the rest test and the stored header and
 * bytes. Several expectations compare addresses rather than values, because sharing grids between
 * copies is part of the behaviour. In the flat grids, index 2 * v is the x of vertex v and 2 * v +
 * 1 its y, with vertices numbered row by row.
 */
#include "app/layers/image/liquify_mesh.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/value_errors.h"

namespace kestrune {
namespace {

// Hashes the characters alone; strlen leaves out the terminating zero, which would change the
// result.
std::uint64_t hashOf(const char* text) {
  return liquifyHash63(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

TEST(LiquifyMesh, IdentitySpansTheAnchorWith256By256Vertices) {
  const LiquifyMesh mesh = LiquifyMesh::identity(Rect{0, 0, 1200, 800});
  EXPECT_EQ(mesh.gridW(), 256);
  EXPECT_EQ(mesh.gridH(), 256);
  // 256 x 256 vertices with two floats each make 131072.
  ASSERT_EQ(mesh.vertexRest().size(), 131072u);
  EXPECT_EQ(mesh.vertexDisplaced(), mesh.vertexRest());
  // At rest the two grids are equal in value but are separate vectors.
  EXPECT_NE(&mesh.vertexDisplaced(), &mesh.vertexRest());
  // 255 x 255 cells of two triangles, three indices each, make 390150 indices.
  EXPECT_EQ(mesh.triangleIndices().size(), 255u * 255 * 6);
  EXPECT_TRUE(mesh.isEnabled());
  EXPECT_FALSE(mesh.faceDelta());
  // Column 255 of row 1 at (1200, 800 / 255).
  EXPECT_FLOAT_EQ(mesh.vertexRest()[2 * (256 + 255)], 1200);
  EXPECT_FLOAT_EQ(mesh.vertexRest()[2 * (256 + 255) + 1], 800.0f / 255);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the hash open.
  EXPECT_EQ(mesh.signature().rfind("256|256|1200.0|800.0|", 0), 0u) << mesh.signature();
}

TEST(LiquifyMesh, CopiesShareTheGridAndTakeTheGivenValues) {
  const LiquifyMesh rest = LiquifyMesh::identity(Rect{10, 20, 30, 40});
  std::vector<float> moved = rest.vertexRest();
  // Moves the x of vertex 0 from 10 to 11.5; the uniform face grid then adds 0.25, giving 11.75
  // for the composed x and 20.25 for the untouched y.
  moved[0] += 1.5f;
  auto face = std::make_shared<const std::vector<float>>(moved.size(), 0.25f);
  const LiquifyMesh withFace = rest.copyWith(face, false, moved);
  EXPECT_EQ(&withFace.vertexRest(), &rest.vertexRest());
  EXPECT_EQ(&withFace.triangleIndices(), &rest.triangleIndices());
  EXPECT_FALSE(withFace.isEnabled());
  // Compares the pointers, so the copy has to hold the very grid it was given, not an equal one.
  EXPECT_EQ(withFace.faceDelta(), face);
  EXPECT_FLOAT_EQ(withFace.vertexDisplacedComposed()[0], 10 + 1.5f + 0.25f);
  EXPECT_FLOAT_EQ(withFace.vertexDisplacedComposed()[1], 20 + 0.25f);
  // No face grid given keeps the current one.
  const LiquifyMesh again = withFace.copyWith(nullptr, true, rest.vertexRest());
  EXPECT_EQ(again.faceDelta(), face);
  // The displaced x is back at 10, and the kept face grid still adds its 0.25.
  EXPECT_FLOAT_EQ(again.vertexDisplacedComposed()[0], 10.25f);
  // Without a face grid the composed positions are the displaced ones themselves.
  EXPECT_EQ(&rest.vertexDisplacedComposed(), &rest.vertexDisplaced());
}

TEST(LiquifyMesh, CopyRefusesGridsOfAnotherSize) {
  const LiquifyMesh rest = LiquifyMesh::identity(Rect{0, 0, 4, 4});
  // The grid needs 131072 floats, so 10 are refused, for the displaced grid here and for the face
  // grid below.
  EXPECT_THROW(rest.copyWith(nullptr, true, std::vector<float>(10)), std::invalid_argument);
  auto shortFace = std::make_shared<const std::vector<float>>(10, 0.0f);
  EXPECT_THROW(rest.copyWith(shortFace, true, rest.vertexRest()), std::invalid_argument);
}

TEST(LiquifyMesh, SignatureFollowsTheComposedPositionsAndTheAnchorSizeOnly) {
  const LiquifyMesh a = LiquifyMesh::identity(Rect{0, 0, 100, 50});
  const LiquifyMesh elsewhere = LiquifyMesh::identity(Rect{0, 0, 100, 50}).copyWith(nullptr, false, a.vertexRest());
  EXPECT_EQ(a.signature(), elsewhere.signature());  // the flag is not part of it
  std::vector<float> nudged = a.vertexRest();
  // The y of vertex 40000, which is row 156, column 64. The signature hashes the bytes, so a shift
  // far too small to see still has to change it.
  nudged[2 * 40000 + 1] += 0.001f;
  EXPECT_NE(a.copyWith(nullptr, true, nudged).signature(), a.signature());
  auto face = std::make_shared<const std::vector<float>>(nudged.size(), 0.0f);
  std::vector<float> faceValues(nudged.size(), 0.0f);
  faceValues[7] = 0.5f;
  // Both copies have a face grid and differ in one float, the y of vertex 3, so the difference can
  // come only from the face values.
  EXPECT_NE(a.copyWith(std::make_shared<const std::vector<float>>(faceValues), true, a.vertexRest()).signature(),
            a.copyWith(face, true, a.vertexRest()).signature());
  // Same grid values over anchors of the same size at different places sign alike.
  const LiquifyMesh moved = LiquifyMesh::identity(Rect{500, 500, 600, 550});
  // The anchor is again 100 x 50 but lies at (500, 500). Taking over the displaced positions of
  // the first mesh leaves the anchor's place as the one difference, and the signature omits it.
  const LiquifyMesh sameValues = moved.copyWith(nullptr, true, a.vertexRest());
  EXPECT_EQ(sameValues.signature(), a.signature());
}

TEST(LiquifyMesh, HashIsFnv1aWithItsTopBitCleared) {
  // No bytes leave the start value as it is, and the null pointer is not read.
  EXPECT_EQ(liquifyHash63(nullptr, 0), 0x4bf29ce484222325ULL);
  // The constants are full 64-bit results with the top bit masked off. Clearing that bit after
  // each step or once at the end gives the same value, because neither XOR nor multiplication
  // carries anything from the top bit down into the lower 63.
  EXPECT_EQ(hashOf("a"), 0xaf63dc4c8601ec8cULL & 0x7fffffffffffffffULL);
  EXPECT_EQ(hashOf("foobar"), 0x85944171f73967e8ULL & 0x7fffffffffffffffULL);
}

using Json = nlohmann::ordered_json;

// Takes the sizes and the anchor as JSON values rather than numbers, so that a test can also pass
// text, fractions or a list of the wrong length.
Json header(Json gridW, Json gridH, Json anchor = Json::array({0, 0, 30, 20})) {
  return Json{{"assetRef", "liquify/L.mesh"}, {"gridW", gridW}, {"gridH", gridH}, {"anchorRect", anchor}};
}

// Copies the floats in the host's byte order, which equals the stored little-endian form on a
// little-endian machine.
std::vector<std::uint8_t> bytesOf(const std::vector<float>& floats) {
  std::vector<std::uint8_t> bytes(floats.size() * sizeof(float));
  std::memcpy(bytes.data(), floats.data(), bytes.size());
  return bytes;
}

// Reads a mesh from zero-filled buffers of the given lengths and turns the outcome into text: the
// kind of error, a colon and its message, or "read" on success. An exception of another type
// passes through and fails the calling test.
std::string failureOf(const Json& h, std::size_t gridBytes, std::optional<std::size_t> faceBytes = std::nullopt) {
  const std::vector<std::uint8_t> grid(gridBytes);
  const std::vector<std::uint8_t> face(faceBytes.value_or(0));
  try {
    // No face length means no face grid at all, whereas a length of 0 passes an empty one.
    if (faceBytes) {
      LiquifyMesh::fromJson(h, grid, std::span<const std::uint8_t>(face));
    } else {
      LiquifyMesh::fromJson(h, grid);
    }
  } catch (const LiquifyMeshStateError& e) {
    return std::string("state: ") + e.what();
  } catch (const ValueRangeError& e) {
    return std::string("range: ") + e.what();
  } catch (const ValueTypeError& e) {
    return std::string("type: ") + e.what();
  }
  return "read";
}

TEST(LiquifyMesh, AssetPathsNameTheLayer) {
  EXPECT_EQ(LiquifyMesh::assetRefForLayer("a1"), "liquify/a1.mesh");
  EXPECT_EQ(LiquifyMesh::faceAssetRefForLayer("a1"), "liquify/a1.face.mesh");
}

TEST(LiquifyMesh, HeaderAndGridBytesRoundTrip) {
  const LiquifyMesh rest = LiquifyMesh::identity(Rect{5, 6, 65, 46});
  std::vector<float> moved = rest.vertexRest();
  // Marks one x in the displaced grid (vertex 300) and one y in the face grid (vertex 301), so
  // that swapped grids or components would show after reading back.
  moved[2 * 300] += 3.25f;
  std::vector<float> face(moved.size(), 0.0f);
  face[2 * 301 + 1] = -1.5f;
  const LiquifyMesh mesh = rest.copyWith(std::make_shared<const std::vector<float>>(face), false, moved);

  // The rectangle is built from its edges but stored with its size: 65 - 5 = 60 wide and 46 - 6 =
  // 40 high.
  const Json json = mesh.toJson("liquify/L.mesh", std::string("liquify/L.face.mesh"));
  EXPECT_EQ(json.dump(),
            R"({"assetRef":"liquify/L.mesh","gridW":256,"gridH":256,"anchorRect":[5.0,6.0,60.0,40.0],)"
            R"("isEnabled":false,"faceAssetRef":"liquify/L.face.mesh"})");
  // The bytes are views of the mesh's own grids.
  EXPECT_EQ(mesh.toBytes().data(), reinterpret_cast<const std::uint8_t*>(mesh.vertexDisplaced().data()));
  ASSERT_TRUE(mesh.toFaceBytes());
  EXPECT_EQ(mesh.toBytes().size(), 256u * 256 * 8);

  const std::vector<std::uint8_t> gridCopy(mesh.toBytes().begin(), mesh.toBytes().end());
  // The two calls return separate optionals, but both spans point into the mesh's own face grid,
  // so the iterators form one valid range.
  const std::vector<std::uint8_t> faceCopy(mesh.toFaceBytes()->begin(), mesh.toFaceBytes()->end());
  const LiquifyMesh back = LiquifyMesh::fromJson(json, gridCopy, std::span<const std::uint8_t>(faceCopy));
  EXPECT_EQ(back.gridW(), 256);
  EXPECT_EQ(back.anchorRect(), (Rect{5, 6, 65, 46}));
  EXPECT_FALSE(back.isEnabled());
  EXPECT_EQ(back.vertexRest(), rest.vertexRest());
  EXPECT_EQ(back.vertexDisplaced(), moved);
  ASSERT_TRUE(back.faceDelta());
  EXPECT_EQ(*back.faceDelta(), face);
  EXPECT_EQ(back.triangleIndices().size(), 255u * 255 * 6);
  EXPECT_EQ(back.signature(), mesh.signature());
}

TEST(LiquifyMesh, ReadsSmallGridsWithoutFaceAndEnabledByDefault) {
  // A 3 x 2 grid over (10, 20, 30 x 40), its displaced grid given as raw floats.
  std::vector<float> displaced = gridRestPositions(Rect{10, 20, 40, 60}, 3, 2);
  // Moves the x of vertex 2, the right end of the first row, from 40 to 99.
  displaced[4] = 99;
  const LiquifyMesh mesh = LiquifyMesh::fromJson(header(3, 2, Json::array({10, 20, 30, 40})), bytesOf(displaced));
  EXPECT_TRUE(mesh.isEnabled());
  EXPECT_FALSE(mesh.faceDelta());
  EXPECT_FALSE(mesh.toFaceBytes());
  // The columns are 30 / 2 = 15 apart and the two rows 40 apart.
  EXPECT_EQ(mesh.vertexRest(), (std::vector<float>{10, 20, 25, 20, 40, 20, 10, 60, 25, 60, 40, 60}));
  EXPECT_EQ(mesh.vertexDisplaced(), displaced);
  // Each cell gives top left, top right, bottom left, then bottom left, top right, bottom right.
  // The first cell has corners 0, 1, 3, 4 and the second 1, 2, 4, 5.
  EXPECT_EQ(mesh.triangleIndices(), (std::vector<std::uint16_t>{0, 1, 3, 3, 1, 4, 1, 2, 4, 4, 2, 5}));
  EXPECT_FALSE(mesh.isZero());
  // Without a face grid no face path is written, even when one is given.
  EXPECT_FALSE(mesh.toJson("a", std::string("b")).contains("faceAssetRef"));
  EXPECT_TRUE(mesh.toJson("a").at("isEnabled").get<bool>());
}

TEST(LiquifyMesh, BytesOfAnotherLengthFailWithTheirMessages) {
  // 256 x 256 vertices of 8 bytes need 524288, so this is one byte short.
  EXPECT_EQ(failureOf(header(256, 256), 524287),
            "state: liquify mesh displaced bytes length 524287 != expected 524288 for 256x256 grid");
  // A 4 x 3 grid needs 12 x 8 = 96 bytes. The displaced grid has them, so the check reaches the
  // face grid.
  EXPECT_EQ(failureOf(header(4, 3), 96, 95), "state: liquify mesh face delta bytes length 95 != expected 96 for 4x3 grid");
  EXPECT_EQ(failureOf(header(4, 3), 97), "state: liquify mesh displaced bytes length 97 != expected 96 for 4x3 grid");
  EXPECT_EQ(failureOf(header(4, 3), 96, 96), "read");
}

TEST(LiquifyMesh, RefusesGridsAndAnchorsOutsideWhatItCanDraw) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Json header;
    const char* kind;
  };
  // The size limit lies between two of these rows: 257 x 256 is 65792 vertices and too many, while
  // 32768 x 2 is exactly 65536 and passes on to the length check.
  const Case cases[] = {
      {"one column", header(1, 4), "range"},
      {"zero rows", header(4, 0), "range"},
      {"negative", header(-3, 4), "range"},
      {"beyond 16-bit indices", header(257, 256), "range"},
      {"huge", header(Json(std::uint64_t{1} << 40), 2), "range"},
      {"largest grid", header(65536 / 2, 2), "state"},  // allowed: only the bytes are short
      {"infinite anchor", header(4, 4, Json::array({0, 0, inf, 10})), "range"},
      {"fraction", header(4.5, 4), "type"},
      {"text", header("4", 4), "type"},
      {"short anchor", header(4, 4, Json::array({0, 0, 10})), "type"},
      {"anchor text", header(4, 4, Json::array({0, 0, "10", 10})), "type"},
  };
  for (const Case& c : cases) {
    // Eight bytes fit none of these grids, so a "range" or "type" result also shows that the
    // header is checked before the length of the bytes.
    const std::string got = failureOf(c.header, 8);
    EXPECT_EQ(got.substr(0, got.find(':')), c.kind) << c.name << ": " << got;
  }
  Json noWidth = header(4, 4);
  noWidth.erase("gridW");
  EXPECT_EQ(failureOf(noWidth, 8).substr(0, 4), "type");
  // The 32 bytes are right for a 2 x 2 grid, which leaves the flag as the only thing to refuse.
  Json badFlag = header(2, 2);
  badFlag["isEnabled"] = "yes";
  EXPECT_EQ(failureOf(badFlag, 32).substr(0, 4), "type");
}

TEST(LiquifyMesh, IsZeroWithinTheRestTolerance) {
  const LiquifyMesh rest = LiquifyMesh::identity(Rect{0, 0, 1200, 800});
  EXPECT_TRUE(rest.isZero());
  auto withFace = [&](float value) {
    std::vector<float> face(rest.vertexRest().size(), 0.0f);
    face[1001] = value;
    return rest.copyWith(std::make_shared<const std::vector<float>>(face), true, rest.vertexRest());
  };
  EXPECT_FALSE(withFace(0.0002f).isZero());
  EXPECT_TRUE(withFace(0.00005f).isZero());
  // A comparison with NaN is false, so the rest test has to treat a value it cannot place within
  // the tolerance as moved.
  EXPECT_FALSE(withFace(std::numeric_limits<float>::quiet_NaN()).isZero());
  std::vector<float> moved = rest.vertexRest();
  // The y of vertex 38, in the first row, where the rest value is 0; the tiny step is therefore
  // not lost to float rounding.
  moved[77] += 0.00005f;
  EXPECT_TRUE(rest.copyWith(nullptr, true, moved).isZero());
  moved[77] += 0.01f;
  EXPECT_FALSE(rest.copyWith(nullptr, true, moved).isZero());
}

TEST(LiquifyMesh, SignatureIsStableAcrossRuns) {
  // A fixed 2 x 2 grid: the signature depends on nothing but its values.
  const std::vector<float> displaced{0, 0, 1, 0, 0, 1, 1.5f, 1};
  const LiquifyMesh mesh = LiquifyMesh::fromJson(header(2, 2, Json::array({0, 0, 1, 1})), bytesOf(displaced));
  const std::vector<std::uint8_t> bytes = bytesOf(displaced);
  // Without a face grid the composed positions are the displaced ones, so hashing the input bytes
  // gives the last part of the signature.
  EXPECT_EQ(mesh.signature(), "2|2|1.0|1.0|" + std::to_string(liquifyHash63(bytes.data(), bytes.size())));
  // The literal catches a change in the hash itself, which the line above would miss because both
  // of its sides would change together.
  EXPECT_EQ(mesh.signature(), "2|2|1.0|1.0|1396899851944541733");
}

}  // namespace
}  // namespace kestrune
