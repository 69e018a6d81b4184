#include "app/layers/image/liquify_mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace kestrune {
namespace {

std::uint64_t hashOf(const char* text) {
  return liquifyHash63(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

TEST(LiquifyMesh, IdentitySpansTheAnchorWith256By256Vertices) {
  const LiquifyMesh mesh = LiquifyMesh::identity(Rect{0, 0, 1200, 800});
  EXPECT_EQ(mesh.gridW(), 256);
  EXPECT_EQ(mesh.gridH(), 256);
  ASSERT_EQ(mesh.vertexRest().size(), 131072u);
  EXPECT_EQ(mesh.vertexDisplaced(), mesh.vertexRest());
  EXPECT_NE(&mesh.vertexDisplaced(), &mesh.vertexRest());
  EXPECT_EQ(mesh.triangleIndices().size(), 255u * 255 * 6);
  EXPECT_TRUE(mesh.isEnabled());
  EXPECT_FALSE(mesh.faceDelta());
  // Column 255 of row 1 at (1200, 800 / 255).
  EXPECT_FLOAT_EQ(mesh.vertexRest()[2 * (256 + 255)], 1200);
  EXPECT_FLOAT_EQ(mesh.vertexRest()[2 * (256 + 255) + 1], 800.0f / 255);
  EXPECT_EQ(mesh.signature().rfind("256|256|1200.0|800.0|", 0), 0u) << mesh.signature();
}

TEST(LiquifyMesh, CopiesShareTheGridAndTakeTheGivenValues) {
  const LiquifyMesh rest = LiquifyMesh::identity(Rect{10, 20, 30, 40});
  std::vector<float> moved = rest.vertexRest();
  moved[0] += 1.5f;
  auto face = std::make_shared<const std::vector<float>>(moved.size(), 0.25f);
  const LiquifyMesh withFace = rest.copyWith(face, false, moved);
  EXPECT_EQ(&withFace.vertexRest(), &rest.vertexRest());
  EXPECT_EQ(&withFace.triangleIndices(), &rest.triangleIndices());
  EXPECT_FALSE(withFace.isEnabled());
  EXPECT_EQ(withFace.faceDelta(), face);
  EXPECT_FLOAT_EQ(withFace.vertexDisplacedComposed()[0], 10 + 1.5f + 0.25f);
  EXPECT_FLOAT_EQ(withFace.vertexDisplacedComposed()[1], 20 + 0.25f);
  // No face grid given keeps the current one.
  const LiquifyMesh again = withFace.copyWith(nullptr, true, rest.vertexRest());
  EXPECT_EQ(again.faceDelta(), face);
  EXPECT_FLOAT_EQ(again.vertexDisplacedComposed()[0], 10.25f);
  // Without a face grid the composed positions are the displaced ones themselves.
  EXPECT_EQ(&rest.vertexDisplacedComposed(), &rest.vertexDisplaced());
}

TEST(LiquifyMesh, CopyRefusesGridsOfAnotherSize) {
  const LiquifyMesh rest = LiquifyMesh::identity(Rect{0, 0, 4, 4});
  EXPECT_THROW(rest.copyWith(nullptr, true, std::vector<float>(10)), std::invalid_argument);
  auto shortFace = std::make_shared<const std::vector<float>>(10, 0.0f);
  EXPECT_THROW(rest.copyWith(shortFace, true, rest.vertexRest()), std::invalid_argument);
}

TEST(LiquifyMesh, SignatureFollowsTheComposedPositionsAndTheAnchorSizeOnly) {
  const LiquifyMesh a = LiquifyMesh::identity(Rect{0, 0, 100, 50});
  const LiquifyMesh elsewhere = LiquifyMesh::identity(Rect{0, 0, 100, 50}).copyWith(nullptr, false, a.vertexRest());
  EXPECT_EQ(a.signature(), elsewhere.signature());  // the flag is not part of it
  std::vector<float> nudged = a.vertexRest();
  nudged[2 * 40000 + 1] += 0.001f;
  EXPECT_NE(a.copyWith(nullptr, true, nudged).signature(), a.signature());
  auto face = std::make_shared<const std::vector<float>>(nudged.size(), 0.0f);
  std::vector<float> faceValues(nudged.size(), 0.0f);
  faceValues[7] = 0.5f;
  EXPECT_NE(a.copyWith(std::make_shared<const std::vector<float>>(faceValues), true, a.vertexRest()).signature(),
            a.copyWith(face, true, a.vertexRest()).signature());
  // Same grid values over anchors of the same size at different places sign alike.
  const LiquifyMesh moved = LiquifyMesh::identity(Rect{500, 500, 600, 550});
  const LiquifyMesh sameValues = moved.copyWith(nullptr, true, a.vertexRest());
  EXPECT_EQ(sameValues.signature(), a.signature());
}

TEST(LiquifyMesh, HashIsFnv1aWithItsTopBitCleared) {
  EXPECT_EQ(liquifyHash63(nullptr, 0), 0x4bf29ce484222325ULL);
  EXPECT_EQ(hashOf("a"), 0xaf63dc4c8601ec8cULL & 0x7fffffffffffffffULL);
  EXPECT_EQ(hashOf("foobar"), 0x85944171f73967e8ULL & 0x7fffffffffffffffULL);
}

}  // namespace
}  // namespace kestrune
