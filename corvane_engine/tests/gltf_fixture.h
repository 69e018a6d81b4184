#pragma once
// A small glTF model made in memory for the engine tests: a textured unit cube
// (corners at -0.5 and 0.5) with two morph targets, a two-joint skin and one
// animation, under named nodes.
//
// Node tree, in document order (which is also the order of the loader's entities):
//   0 "Root"  children 1, 2
//   1 "Cube"  mesh "CubeMesh", skin 0
//   2 "Bone0" children 3                (joint 0, at the origin)
//   3 "Bone1" translation (0, 0.5, 0)   (joint 1; drives every corner with y > 0)
// The material "Painted" is unlit and takes its colour from a 4x4 PNG whose left
// half is kLeftColor and right half kRightColor; the cube's front face (+z) maps
// u = x + 0.5, so seen from +z its left half shows kLeftColor.
// The animation "Wave" lasts 1 s: Bone1 turns from identity to 90 degrees about z,
// and the cube's morph weights go from (0, 0) to (1, 0.5).
// Morph target "Grow" moves every corner to twice its position; "Lift" moves every
// corner up by 0.5.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testing {

inline constexpr const char* kFixtureNodeNames[] = {"Root", "Cube", "Bone0", "Bone1"};
inline constexpr size_t kFixtureNodeCount = 4;
inline constexpr const char* kFixtureRootName = "Root";
inline constexpr const char* kFixtureMeshNodeName = "Cube";
inline constexpr const char* kFixtureMeshName = "CubeMesh";
inline constexpr const char* kFixtureMaterialName = "Painted";
inline constexpr const char* kFixtureJointNames[] = {"Bone0", "Bone1"};
inline constexpr size_t kFixtureJointCount = 2;
inline constexpr size_t kFixtureSkinCount = 1;
inline constexpr const char* kFixtureAnimationName = "Wave";
inline constexpr size_t kFixtureAnimationCount = 1;
inline constexpr float kFixtureAnimationDuration = 1.0f;
inline constexpr const char* kFixtureMorphTargetNames[] = {"Grow", "Lift"};
inline constexpr size_t kFixtureMorphTargetCount = 2;
inline constexpr size_t kFixtureVertexCount = 24;
inline constexpr size_t kFixtureIndexCount = 36;
inline constexpr float kFixtureHalfExtent = 0.5f;
inline constexpr std::array<uint8_t, 3> kLeftColor = {230, 20, 20};
inline constexpr std::array<uint8_t, 3> kRightColor = {20, 20, 230};

// The model as one GLB file: everything, the PNG included, in its binary chunk.
std::vector<uint8_t> makeFixtureGlb();

// The model as a .gltf JSON document whose binary buffer and PNG image are named by
// the given URIs; `bin` and `png` hold the bytes those URIs stand for. An empty
// image URI keeps the PNG inside the binary buffer; kEmbedAsDataUri for either URI
// writes those bytes into the document as a base64 data: URI.
inline constexpr const char* kEmbedAsDataUri = "data:";
struct FixtureGltf {
  std::vector<uint8_t> json;
  std::vector<uint8_t> bin;
  std::vector<uint8_t> png;
};
FixtureGltf makeFixtureGltf(const std::string& binUri, const std::string& imageUri);

// "data:<mime>;base64,..." for the bytes.
std::string dataUri(const std::vector<uint8_t>& bytes, const char* mime);

// The 4x4 texture as a PNG file.
std::vector<uint8_t> makeFixturePng();

}  // namespace corvane::testing
