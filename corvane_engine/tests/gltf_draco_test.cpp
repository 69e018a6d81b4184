// Draco-compressed meshes load through the loader: a textured square, encoded
// here, draws like the test model's front face.
#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>
#include <nlohmann/json.hpp>

#include "gltf_test_support.h"
#include "scene/gltf_scene_asset.h"

namespace {

using namespace corvane::testing;

// A square from -0.5 to 0.5 in x and y at z = 0.5 (where the cube's front face
// is), u = x + 0.5, compressed with Draco and wrapped in a .gltf document that
// carries everything as data: URIs.
std::vector<uint8_t> dracoSquare() {
  // Six face corners go in, but corners 0 and 2 lie on the shared diagonal and appear in both
  // triangles. The builder can merge equal corners, so the accessor counts in the document are
  // read from the finished mesh instead of being written as constants.
  draco::TriangleSoupMeshBuilder builder;
  builder.Start(2);
  const int position = builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
  const int uv = builder.AddAttribute(draco::GeometryAttribute::TEX_COORD, 2, draco::DT_FLOAT32);
  const float corners[4][3] = {{-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f},
                               {-0.5f, 0.5f, 0.5f}};
  // v runs downwards in glTF, so the bottom corners get v = 1: corner 0 at (-0.5, -0.5) maps to
  // (0, 1), and corner 2 at (0.5, 0.5) to (1, 0).
  const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  // Both triangles run counter-clockwise seen from +z, which is glTF's front side. Reversing one
  // would turn it away from a camera in front.
  const int faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int f = 0; f < 2; ++f) {
    builder.SetAttributeValuesForFace(position, draco::FaceIndex(f), corners[faces[f][0]],
                                      corners[faces[f][1]], corners[faces[f][2]]);
    builder.SetAttributeValuesForFace(uv, draco::FaceIndex(f), uvs[faces[f][0]], uvs[faces[f][1]],
                                      uvs[faces[f][2]]);
  }
  std::unique_ptr<draco::Mesh> mesh = builder.Finalize();
  // A fatal ASSERT needs a void function, so a failure is recorded here and an empty vector
  // returned. The test stops on that empty result.
  EXPECT_NE(mesh, nullptr);
  if (!mesh) return {};
  // No quantization is asked for, so the float positions and uvs are not rounded to a coarser
  // grid.
  draco::Encoder encoder;
  encoder.SetEncodingMethod(draco::MESH_SEQUENTIAL_ENCODING);
  draco::EncoderBuffer encoded;
  EXPECT_TRUE(encoder.EncodeMeshToBuffer(*mesh, &encoded).ok());
  const std::vector<uint8_t> bin(encoded.data(), encoded.data() + encoded.size());

  using nlohmann::json;
  // The accessors carry no buffer view: they only describe the decoded data, whose bytes come from
  // the view named in the extension. The attribute numbers inside the extension are Draco's unique
  // ids, not accessor indices, so they are taken from the mesh. The index count is num_faces() *
  // 3, which is 2 * 3 = 6 here.
  const json document = {
      {"asset", {{"version", "2.0"}}},
      {"extensionsUsed", {"KHR_draco_mesh_compression", "KHR_materials_unlit"}},
      {"extensionsRequired", {"KHR_draco_mesh_compression"}},
      {"scene", 0},
      {"scenes", {{{"nodes", {0}}}}},
      {"nodes", {{{"name", "Square"}, {"mesh", 0}}}},
      {"meshes",
       {{{"primitives",
          {{{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 1}}},
            {"indices", 2},
            {"material", 0},
            {"extensions",
             {{"KHR_draco_mesh_compression",
               {{"bufferView", 0},
                {"attributes",
                 {{"POSITION", mesh->attribute(position)->unique_id()},
                  {"TEXCOORD_0", mesh->attribute(uv)->unique_id()}}}}}}}}}}}}},
      {"materials",
       {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}},
         {"extensions", {{"KHR_materials_unlit", json::object()}}}}}},
      {"textures", {{{"source", 0}, {"sampler", 0}}}},
      {"samplers", {{{"magFilter", 9728}, {"minFilter", 9728}}}},
      {"images", {{{"uri", dataUri(makeFixturePng(), "image/png")}}}},
      {"buffers", {{{"byteLength", bin.size()}, {"uri", dataUri(bin, "application/octet-stream")}}}},
      {"bufferViews", {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", bin.size()}}}},
      {"accessors",
       {{{"componentType", 5126}, {"count", mesh->num_points()}, {"type", "VEC3"},
         {"min", {-0.5, -0.5, 0.5}}, {"max", {0.5, 0.5, 0.5}}},
        {{"componentType", 5126}, {"count", mesh->num_points()}, {"type", "VEC2"}},
        {{"componentType", 5125}, {"count", mesh->num_faces() * 3}, {"type", "SCALAR"}}}},
  };
  const std::string text = document.dump();
  return std::vector<uint8_t>(text.begin(), text.end());
}

class GltfDracoTest : public GltfEngineFixture {};

TEST_F(GltfDracoTest, ACompressedSquareLoadsAndDrawsItsTexture) {
  const std::vector<uint8_t> gltf = dracoSquare();
  ASSERT_FALSE(gltf.empty());
  TSceneAsset* asset = load(gltf, 1);
  ASSERT_NE(asset, nullptr);
  // x spans -0.5 to 0.5, so half the extent is 0.5.
  const Aabb3 box = SceneAsset_getBoundingBox(asset);
  EXPECT_NEAR(box.halfExtentX, 0.5f, 1e-5f);
  // The kept document reads the compressed file too (for nodes and names).
  EXPECT_NE(static_cast<corvane::GltfSceneAsset*>(asset)->sourceDocument(), nullptr);
  // The asset and its instance 0 must resolve the node name to the same entity, not to two copies.
  EXPECT_EQ(SceneAsset_getInstance(asset, 0)->findEntityByName("Square"),
            asset->findEntityByName("Square"));
  expectFrontFace(renderFromFront(asset));
}

}  // namespace
