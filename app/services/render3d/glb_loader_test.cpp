/*
 * Builds small GLB files in memory, runs them through GlbLoader::parse (once through the
 * asynchronous load) and checks the resulting Scene3D or the way the load fails. GlbBuilder
 * collects views, accessors, meshes and nodes, and its doc can be edited before bytes() packs it;
 * withJson packs a bare document instead. The tests keep the kinds of failure apart:
 * Glb3DException with an exact message for unsupported content, GlbFormatError for bad JSON
 * structure or hierarchies, std::out_of_range for references and reads outside the data, and the
 * codec's own error for images. The last test needs no file and samples a hand-made TexturePixels.
 */
#include "app/services/render3d/glb_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/services/render3d/glb_fixture_test.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/raster/image_codec.h"

namespace kestrune::render3d {
namespace {

using nlohmann::json;
using testing::addTriangle;
using testing::GlbBuilder;
using testing::glbBytes;

// Turns the outcome of a parse into text so that tables can compare it. Only Glb3DException is
// caught: another exception type leaves the function and fails the test, and "(loaded)" equals
// none of the expected messages.
std::string refusal(const std::vector<std::uint8_t>& bytes) {
  try {
    GlbLoader::parse(bytes);
  } catch (const Glb3DException& e) {
    return e.message();
  }
  return "(loaded)";
}

std::vector<std::uint8_t> withJson(json doc, std::optional<std::vector<std::uint8_t>> bin = std::nullopt) {
  return glbBytes(doc.dump(), bin);
}

TEST(GlbLoader, EveryRefusalHasItsMessage) {
  std::vector<std::uint8_t> header = glbBytes("{}", std::nullopt);
  // The first 12 bytes are the file header (magic, version, total length), so no chunk follows it.
  header.resize(12);
  std::vector<std::uint8_t> truncated = glbBytes("{}", std::nullopt);
  truncated[12] += 1;  // the JSON chunk reaches one byte past the end
  std::vector<std::uint8_t> badMagic = glbBytes("{}", std::nullopt);
  badMagic[0] = 'x';

  // The positions are valid and share view 0 with the float accessor that serves as indices, so
  // the load gets past them and stops at the index type.
  GlbBuilder floatIndices;
  const int fpos = floatIndices.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
  floatIndices.addNode({{"mesh", floatIndices.addMesh({{"attributes", {{"POSITION", floatIndices.addAccessor(0, 5126, 3)}}},
                                                        {"indices", fpos}})}});
  GlbBuilder intPositions;
  intPositions.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
  // 5123 is UNSIGNED_SHORT. The bytes underneath are still the floats added above; the declared
  // type alone causes the refusal.
  intPositions.addNode({{"mesh", intPositions.addMesh({{"attributes", {{"POSITION", intPositions.addAccessor(0, 5123, 3)}}}})}});
  GlbBuilder strip;
  json stripPrim = addTriangle(strip);
  // Mode 5 is a triangle strip in glTF.
  stripPrim["mode"] = 5;
  strip.addNode({{"mesh", strip.addMesh(stripPrim)}});
  // A primitive without POSITION draws no message of its own; the refusal comes from the scene
  // ending up without a mesh.
  GlbBuilder noPosition;
  noPosition.addNode({{"mesh", noPosition.addMesh({{"attributes", json::object()}})}});

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  // In these initialisers a list of name and value pairs becomes a JSON object, and one more pair
  // of braces makes an array holding that object. Dropping a level would turn `buffers` into an
  // object and test something else.
  const Case cases[] = {
      {"11 bytes", std::vector<std::uint8_t>(11, 0), "File too small for GLB."},
      {"bad magic", badMagic, "Not a GLB file (bad magic). Only .glb is supported."},
      {"truncated chunk", truncated, "Truncated GLB chunk."},
      {"header only", header, "GLB has no JSON chunk."},
      {"buffer without BIN", withJson({{"buffers", {{{"byteLength", 4}}}}}), "Missing BIN chunk for buffer."},
      {"external buffer", withJson({{"buffers", {{{"uri", "body.bin"}, {"byteLength", 4}}}}}),
       "External buffer URIs are not supported (GLB only)."},
      {"external image",
       withJson({{"materials", {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}}},
                 {"textures", {{{"source", 0}}}},
                 {"images", {{{"uri", "wallpaper.png"}}}}}),
       "External image URIs are not supported (GLB only)."},
      {"strip primitive", strip.bytes(), "Only triangle primitives are supported."},
      {"integer positions", intPositions.bytes(), "Unexpected accessor componentType 5123 (want float)."},
      {"float indices", floatIndices.bytes(), "Unsupported index componentType 5126."},
      {"nothing emitted", noPosition.bytes(), "No triangle meshes found in the model."},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.bytes), c.message) << c.name;
  // what() carries the type name in front, while message() is the bare text that refusal()
  // compares.
  EXPECT_STREQ(Glb3DException("x").what(), "Glb3DException: x");
}

// Puts several faults into one file, so the message that comes out shows which stage runs first.
TEST(GlbLoader, BuffersFailBeforeMaterialsAndMaterialsBeforeMeshes) {
  GlbBuilder b;
  json prim = addTriangle(b);
  // Mode 1 is lines, a fault that would be reported only once the meshes are read.
  prim["mode"] = 1;
  b.addNode({{"mesh", b.addMesh(prim)}});
  b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
  b.doc["textures"] = {{{"source", 0}}};
  b.doc["images"] = {{{"uri", "a.png"}}};
  // The image fault wins over the line primitive, which puts materials before meshes.
  EXPECT_EQ(refusal(b.bytes()), "External image URIs are not supported (GLB only).");
  // A third fault joins the two that are still there, and it must now be the one reported.
  b.doc["buffers"].push_back({{"uri", "more.bin"}});
  EXPECT_EQ(refusal(b.bytes()), "External buffer URIs are not supported (GLB only).");
}

TEST(GlbLoader, AFileOverTheSizeBoundIsRefusedBeforeParsing) {
  // Left uninitialised: the size alone refuses it, so no page is touched.
  const std::size_t size = GlbLoader::kMaxFileBytes + 1;
  // A std::vector would write zeros over the whole block, and refusal() takes a vector, so this
  // test uses a raw array and its own try block.
  std::unique_ptr<std::uint8_t[]> big(new std::uint8_t[size]);
  try {
    GlbLoader::parse(std::span<const std::uint8_t>(big.get(), size));
    // Without this a parse that returned normally would pass the test unnoticed.
    ADD_FAILURE() << "loaded";
  } catch (const Glb3DException& e) {
    EXPECT_EQ(e.message(), "GLB file is larger than 256 MiB.");
  }
}

TEST(GlbLoader, LoadsABoxBodyAndAScreenQuad) {
  Scene3D scene = toolkit::blockingWait(GlbLoader::load(testing::boxAndScreenGlb()));
  ASSERT_EQ(scene.meshes.size(), 2u);
  ASSERT_EQ(scene.materials.size(), 2u);
  // 72 floats are 24 vertices, four for each of the six faces, and 36 indices are 12 triangles.
  // The quad's 8 uv floats below are four vertices of two.
  EXPECT_EQ(scene.meshes[0]->positions.size(), 72u);
  EXPECT_EQ(scene.meshes[0]->indices.size(), 36u);
  EXPECT_EQ(scene.meshes[1]->materialIndex, 1);
  EXPECT_EQ(scene.meshes[1]->uvs.size(), 8u);
  EXPECT_EQ(scene.materials[0].name, "Body");
  EXPECT_NEAR(scene.materials[0].baseG, 77 / 255.0, 1e-12);  // round(0.3 x 255) = 77
  EXPECT_DOUBLE_EQ(scene.materials[0].metallic, 0.5);
  EXPECT_DOUBLE_EQ(scene.materials[0].roughness, 0.4);
  EXPECT_EQ(scene.guessScreenMaterialIndex(), 1);
  // The bounds are doubles widened from float positions. -0.2f widened is not the double -0.2, so
  // the float literal is needed for this comparison to hold.
  EXPECT_DOUBLE_EQ(scene.bounds.min[2], -0.2f);
  EXPECT_DOUBLE_EQ(scene.bounds.max[2], 0.21f);
  EXPECT_NEAR(scene.center()[2], (0.21f - 0.2f) / 2, 1e-9);
  const double dz = (0.21f + 0.2f) / 2.0;
  // 1 and 4 are the squared half extents on the other two axes. With dz = 0.205 the radius is
  // about 2.245.
  EXPECT_NEAR(scene.boundingRadius(), std::sqrt(1 + 4 + dz * dz), 1e-9);
}

TEST(GlbLoader, ChunkHeaderWordsAndPaddingFollowTheContainer) {
  GlbBuilder b;
  b.addNode({{"mesh", b.addMesh(addTriangle(b))}});
  // The document is dumped by hand here instead of through bytes(), so the buffer entry has to be
  // written by hand too.
  b.doc["buffers"] = {{{"byteLength", b.bin.size()}}};
  std::string text = b.doc.dump();
  // Whitespace after the closing brace is still valid JSON, so the chunk can be lengthened without
  // changing what it says.
  text += "  ";
  while (text.size() % 4 != 3) text.push_back(' ');  // a JSON chunk of 4k + 3 bytes
  auto bytes = glbBytes(text, b.bin, /*padJson=*/false);
  // Header words are 32-bit little-endian, so these are the low bytes of the version at offset 4
  // and of the total length at offset 8. The load must succeed with both altered.
  bytes[4] = 1;   // version 1
  bytes[8] = 7;   // a wrong total length
  Scene3D scene = GlbLoader::parse(bytes);
  EXPECT_EQ(scene.meshes.size(), 1u);
  // Trailing bytes shorter than a chunk header are ignored.
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(GlbLoader::parse(bytes).meshes.size(), 1u);
}

// Also covers the defaults: the document has no byteOffset, no accessor type, no indices, no
// materials and no scenes, and still gives one complete mesh.
TEST(GlbLoader, ADataUriBufferNeedsNoBinChunk) {
  const float pos[9] = {0, 0, 0, 2, 0, 0, 0, 3, 0};
  const QByteArray raw(reinterpret_cast<const char*>(pos), sizeof pos);
  json doc = {{"buffers", {{{"uri", "data:application/octet-stream;base64," + raw.toBase64().toStdString()}, {"byteLength", 36}}}},
              {"bufferViews", {{{"buffer", 0}, {"byteLength", 36}}}},
              {"accessors", {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}}}},
              {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}}}}}}},
              {"nodes", {{{"mesh", 0}}}}};
  Scene3D scene = GlbLoader::parse(withJson(doc));
  ASSERT_EQ(scene.meshes.size(), 1u);
  // Element 7 is y of vertex 2 (2 * 3 + 1), the only 3 in the data.
  EXPECT_EQ(scene.meshes[0]->positions[7], 3.0f);
  // Without an index accessor the vertices are taken in order, three per triangle.
  EXPECT_EQ(scene.meshes[0]->indices, (std::vector<std::uint32_t>{0, 1, 2}));
  // A file without materials receives the default one, so index 0 on the mesh is valid.
  EXPECT_EQ(scene.materials.size(), 1u);
  EXPECT_EQ(scene.materials[0].name, "default");
  EXPECT_EQ(scene.meshes[0]->materialIndex, 0);
  EXPECT_DOUBLE_EQ(scene.bounds.max[0], 2);
  EXPECT_DOUBLE_EQ(scene.bounds.max[1], 3);
}

TEST(GlbLoader, InterleavedViewsAndTightlyPackedIndices) {
  GlbBuilder b;
  // Position and normal interleaved, 24 bytes per vertex.
  const std::vector<float> inter = {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 5, 5, 5, 0, 0, 1};
  // 24 floats of 4 bytes make 96 bytes, which is four vertices at a stride of 24.
  const int view = b.addView(inter.data(), inter.size() * 4, 24);
  const int pos = b.addAccessor(view, 5126, 4);
  // The offset of 12 skips the three position floats; the stride of the shared view then leads
  // from normal to normal.
  const int nrm = b.addAccessor(view, 5126, 4, 12);
  // UNSIGNED_SHORT indices in a view that claims a stride of 4: still read 2 bytes apart.
  const std::vector<std::uint16_t> idx = {3, 1, 2, 0, 1, 2};
  // If the stride were obeyed, the reads would give 3, 2, 1 and then run past the 12 bytes of the
  // view.
  const int iview = b.addView(idx.data(), idx.size() * 2, 4);
  const int ind = b.addAccessor(iview, 5123, 6);
  // UNSIGNED_BYTE and UNSIGNED_INT index accessors.
  const std::uint8_t bytes8[3] = {2, 1, 0};
  const int i8 = b.addAccessor(b.addView(bytes8, 3), 5121, 3);
  const std::uint32_t bytes32[3] = {1, 2, 3};
  const int i32 = b.addAccessor(b.addView(bytes32, 12), 5125, 3);
  // Each primitive becomes a mesh of its own, in file order, and all three read the same position
  // accessor.
  b.doc["meshes"] = {{{"primitives",
                       {{{"attributes", {{"POSITION", pos}, {"NORMAL", nrm}}}, {"indices", ind}},
                        {{"attributes", {{"POSITION", pos}}}, {"indices", i8}},
                        {{"attributes", {{"POSITION", pos}}}, {"indices", i32}}}}}};
  b.addNode({{"mesh", 0}});
  Scene3D scene = GlbLoader::parse(b.bytes());
  ASSERT_EQ(scene.meshes.size(), 3u);
  const Mesh3D& m = *scene.meshes[0];
  EXPECT_EQ(m.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5}));
  EXPECT_EQ(m.normals, (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{3, 1, 2, 0, 1, 2}));
  EXPECT_EQ(scene.meshes[1]->indices, (std::vector<std::uint32_t>{2, 1, 0}));
  EXPECT_EQ(scene.meshes[2]->indices, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST(GlbLoader, ReadsOutsideABufferAreRangeErrors) {
  struct Case {
    const char* name;
    json accessor;
  };
  // The buffer holds 36 bytes, three vertices of 12. Four vertices need 48, and one vertex at
  // offset 28 ends at 40. 4294967297 is 2^32 + 1, which cut to 32 bits would be 1 and seem to fit,
  // so the range check has to work on the full value.
  const Case cases[] = {
      {"one float too many", {{"bufferView", 0}, {"componentType", 5126}, {"count", 4}}},
      {"offset past the end", {{"bufferView", 0}, {"componentType", 5126}, {"count", 1}, {"byteOffset", 28}}},
      {"a count that overflows 32 bits", {{"bufferView", 0}, {"componentType", 5126}, {"count", 4294967297LL}}},
      {"negative count", {{"bufferView", 0}, {"componentType", 5126}, {"count", -1}}},
  };
  for (const Case& c : cases) {
    GlbBuilder b;
    b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
    // Replaces the valid accessor that addFloats made; the mesh below refers to it by index 0.
    b.doc["accessors"][0] = c.accessor;
    b.addNode({{"mesh", b.addMesh({{"attributes", {{"POSITION", 0}}}})}});
    EXPECT_THROW(GlbLoader::parse(b.bytes()), std::out_of_range) << c.name;
  }
  GlbBuilder indices;
  indices.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
  const std::uint16_t two[2] = {0, 1};
  // Three 2-byte indices need 6 bytes, but the view has 4 and lies at the end of the data.
  indices.addAccessor(indices.addView(two, 4), 5123, 3);
  indices.addNode({{"mesh", indices.addMesh({{"attributes", {{"POSITION", 0}}}, {"indices", 1}})}});
  EXPECT_THROW(GlbLoader::parse(indices.bytes()), std::out_of_range);
}

TEST(GlbLoader, MalformedOrIncompleteJsonEndsTheLoad) {
  // 0xC3 opens a two-byte UTF-8 sequence, and 0x28 is not a continuation byte. Everything else in
  // the text is valid JSON, so the encoding alone must end the load.
  const std::string badUtf8 = "{\"asset\":{\"version\":\"2.0\"},\"x\":\"\xC3\x28\"}";
  EXPECT_THROW(GlbLoader::parse(glbBytes(badUtf8, std::nullopt)), GlbFormatError);
  // Valid JSON, but the root is an array and not an object.
  EXPECT_THROW(GlbLoader::parse(glbBytes("[1, 2]", std::nullopt)), GlbFormatError);
  EXPECT_THROW(GlbLoader::parse(glbBytes("{\"nodes\": [", std::nullopt)), GlbFormatError);
  EXPECT_THROW(GlbLoader::parse(withJson({{"scenes", {json::object()}}})), GlbFormatError);  // scene without "nodes"
  EXPECT_THROW(GlbLoader::parse(withJson({{"nodes", 3}})), GlbFormatError);
  // The structure is fine here, but mesh 0 does not exist. A dangling index counts as a range
  // error, not as a format error.
  EXPECT_THROW(GlbLoader::parse(withJson({{"nodes", {{{"mesh", 0}}}}})), std::out_of_range);
}

TEST(GlbLoader, NodeMatricesFlattenIntoWorldSpace) {
  GlbBuilder b;
  const int mesh = b.addMesh(addTriangle(b));
  // A file without "scenes": node 1 is a root and also node 0's child, so it is emitted twice.
  b.addNode({{"translation", {10, 0, 0}}, {"children", {1}}});
  // 16 numbers win over translation; column-major, so the last column translates by (0, 5, 0).
  b.addNode({{"mesh", mesh}, {"matrix", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 5, 0, 1}}, {"translation", {99, 99, 99}}});
  // 12 numbers are no matrix: TRS with a quarter turn about +z and scale 3.
  const double h = std::sqrt(0.5);
  b.addNode({{"mesh", mesh}, {"matrix", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}}, {"translation", {0, 0, 7}},
             {"rotation", {0, 0, h, h}}, {"scale", {3, 3, 3}}});
  Scene3D scene = GlbLoader::parse(b.bytes());
  ASSERT_EQ(scene.meshes.size(), 3u);
  // Node 0 then its child node 1 (10 + 2x), then node 1 as a root (2x), then node 2.
  const auto& viaParent = scene.meshes[0]->positions;
  // Element 3 is x of vertex 1. The node's own matrix doubles it first and the parent's
  // translation is added after that.
  EXPECT_FLOAT_EQ(viaParent[3], 12);  // (1, 0, 0) -> 2 + 10
  // Vertex 0 sits at the origin, so its y is the translation of the matrix alone; 99 here would
  // mean that the translation field had been used.
  EXPECT_FLOAT_EQ(viaParent[1], 5);
  const auto& asRoot = scene.meshes[1]->positions;
  EXPECT_FLOAT_EQ(asRoot[3], 2);
  EXPECT_FLOAT_EQ(asRoot[7], 7);  // (0, 1, 0) -> (0, 2 + 5, 0)
  const auto& trs = scene.meshes[2]->positions;
  // Scale comes first, then rotation, then translation: (1, 0, 0) becomes (3, 0, 0), then (0, 3,
  // 0), then (0, 3, 7).
  EXPECT_NEAR(trs[3], 0, 1e-6);  // (1, 0, 0) turned to (0, 3, 7)
  EXPECT_NEAR(trs[4], 3, 1e-6);
  EXPECT_NEAR(trs[5], 7, 1e-6);
  // Normals take the 3 x 3 part and are normalised again.
  EXPECT_NEAR(scene.meshes[1]->normals[2], 1, 1e-6);
  EXPECT_NEAR(scene.meshes[2]->normals[2], 1, 1e-6);
}

TEST(GlbLoader, HierarchiesThatCannotBeFlattenedAreFormatErrors) {
  struct Case {
    const char* name;
    int nodes;
    int childCopies;
    bool cycle;
  };
  // A cycle; a chain deeper than 256 levels; ten levels that each share the next node four
  // times (4^10 paths).
  const Case cases[] = {{"cycle", 3, 1, true}, {"300 deep", 300, 1, false}, {"shared 10 deep", 11, 4, false}};
  for (const Case& c : cases) {
    GlbBuilder b;
    const int mesh = b.addMesh(addTriangle(b));
    for (int i = 0; i < c.nodes; ++i) {
      json node = {{"mesh", mesh}};
      // The last node points back to node 0 in the cycle case and has no child otherwise.
      const int next = i + 1 < c.nodes ? i + 1 : (c.cycle ? 0 : -1);
      // The vector holds childCopies entries that all name the same node: with 4 copies, node 0
      // lists {1, 1, 1, 1}.
      if (next >= 0) node["children"] = std::vector<int>(c.childCopies, next);
      b.addNode(node);
    }
    // Names node 0 as the only root. Without scenes the other nodes would be roots as well, and
    // the depth and path counts would no longer be those of the table.
    b.doc["scenes"] = {{{"nodes", {0}}}};
    EXPECT_THROW(GlbLoader::parse(b.bytes()), GlbFormatError) << c.name;
  }
}

TEST(GlbLoader, MaterialFactorsAndDefaults) {
  GlbBuilder b;
  json prims = json::array();
  // The primitives ask for materials 7, 0 and 1, and the one added after the loop asks for none.
  // The file has four materials, so 7 is out of range.
  for (int material : {7, 0, 1}) prims.push_back(addTriangle(b, material));
  json noMaterial = addTriangle(b);
  prims.push_back(noMaterial);
  b.doc["meshes"] = {{{"primitives", prims}}};
  b.addNode({{"mesh", 0}});
  b.doc["materials"] = {
      {{"name", "Screen_Glass"}, {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0.5, 0, 1}}}}},
      {{"pbrMetallicRoughness", json::object()}},
      {{"name", "OLED panel"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.1, 0.1, 0.1}}}}, {"emissiveFactor", {1, 1, 1}}},
      {{"name", "Trim"}}};
  Scene3D scene = GlbLoader::parse(b.bytes());
  ASSERT_EQ(scene.materials.size(), 4u);
  const Material3D& first = scene.materials[0];
  EXPECT_EQ(first.baseR, 1);
  // Factors are rounded to 8 bits: 0.5 * 255 = 127.5 becomes 128.
  EXPECT_EQ(first.baseG, 128 / 255.0);
  EXPECT_EQ(first.baseB, 0);
  EXPECT_EQ(first.baseA, 1);
  EXPECT_EQ(scene.materials[1].name, "material");
  // A pbrMetallicRoughness block that leaves the factors out takes glTF's defaults of 1. A
  // material without the block, like index 3 below, keeps Material3D's 0 and 0.8.
  EXPECT_EQ(scene.materials[1].metallic, 1);
  EXPECT_EQ(scene.materials[1].roughness, 1);
  EXPECT_EQ(scene.materials[2].baseR, 1);  // three numbers: opaque white
  EXPECT_EQ(scene.materials[2].baseA, 1);
  EXPECT_EQ(scene.materials[3].metallic, 0);
  EXPECT_EQ(scene.materials[3].roughness, 0.8);
  std::vector<int> indices;
  for (const auto& m : scene.meshes) indices.push_back(m->materialIndex);
  EXPECT_EQ(indices, (std::vector<int>{3, 0, 1, 3}));  // 7 and none become the last
  EXPECT_EQ(scene.guessScreenMaterialIndex(), 0);
  scene.materials[0].name = "Bezel";
  EXPECT_EQ(scene.guessScreenMaterialIndex(), 2);  // "oled panel"
  scene.materials[2].name = "Glass";
  EXPECT_EQ(scene.guessScreenMaterialIndex(), std::nullopt);
}

TEST(GlbLoader, AnEmbeddedImageBecomesTheBaseColourTexture) {
  toolkit::RgbaImage img(2, 2);
  img.setPixel(0, 0, {255, 0, 0, 255});
  img.setPixel(1, 0, {0, 255, 0, 255});
  img.setPixel(0, 1, {0, 0, 255, 255});
  // The only translucent pixel, there to show premultiplication: 200 * 128 / 255 is about 100.
  img.setPixel(1, 1, {200, 100, 50, 128});
  const auto png = toolkit::encodePng(img);
  GlbBuilder b;
  b.addNode({{"mesh", b.addMesh(addTriangle(b, 0))}});
  const int view = b.addView(png.data(), png.size());
  b.doc["images"] = {{{"bufferView", view}, {"mimeType", "image/jpeg"}}};  // the codec sniffs the bytes
  b.doc["textures"] = {{{"source", 0}}};
  b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
  Scene3D scene = GlbLoader::parse(b.bytes());
  const Material3D& m = scene.materials[0];
  ASSERT_TRUE(m.baseColorPixels);
  EXPECT_EQ(m.baseColorPixels->width, 2);
  // Pixel (1, 1) is the fourth of the 2 x 2 image, so its bytes start at 4 * 3 and its alpha is 3
  // further on.
  EXPECT_EQ(m.baseColorPixels->rgba[4 * 3 + 3], 128);
  EXPECT_NEAR(m.baseColorPixels->rgba[4 * 3], 100, 1);  // premultiplied
  EXPECT_FALSE(m.baseColorImage.isNull());
  scene.dispose();
  EXPECT_TRUE(scene.materials[0].baseColorImage.isNull());
  int rgb[3];
  // u = 0.2 gives column floor(0.4) = 0 and v = 0.7 gives row floor(1.4) = 1, which is the blue
  // pixel.
  scene.materials[0].baseColorPixels->sampleRgb(rgb, 0.2, 0.7);  // still usable after dispose
  EXPECT_EQ(rgb[2], 255);

  // An undecodable image ends the load with the codec's error.
  b.bin[b.doc["bufferViews"][view]["byteOffset"].get<std::size_t>()] ^= 0xFF;
  EXPECT_THROW(GlbLoader::parse(b.bytes()), toolkit::RasterError);
}

TEST(TexturePixels, NearestAndBilinearLookupsClampToTheEdge) {
  TexturePixels t;
  t.width = 2;
  t.height = 2;
  // The red values are 10 and 50 in the top row, 90 and 130 in the bottom row.
  t.rgba = {10, 20, 30, 255, 50, 60, 70, 255, 90, 100, 110, 255, 130, 140, 150, 255};
  struct Case {
    double u, v;
    bool bilinear;
    std::array<int, 3> rgb;
  };
  // Texel centres lie at 0.25 and 0.75. (0.5, 0.5) is therefore the mean of all four texels, red
  // 280 / 4 = 70, and (0.375, 0.25) is a quarter of the way along the top row, red 10 * 0.75 + 50
  // * 0.25 = 20. Coordinates such as (-3, 7) or (2, -1) land on a corner texel.
  const Case cases[] = {
      {1.0, 1.0, false, {130, 140, 150}},   {0.0, 0.0, false, {10, 20, 30}},
      {0.49, 0.51, false, {90, 100, 110}},  {-3, 7, false, {90, 100, 110}},
      {0.0, 0.0, true, {10, 20, 30}},       {0.5, 0.5, true, {70, 80, 90}},
      {0.5, 0.25, true, {30, 40, 50}},      {2.0, -1.0, true, {50, 60, 70}},
      {0.375, 0.25, true, {20, 30, 40}},
  };
  for (const Case& c : cases) {
    int out[3];
    if (c.bilinear) t.sampleRgbBilinear(out, c.u, c.v);
    else t.sampleRgb(out, c.u, c.v);
    EXPECT_EQ((std::array<int, 3>{out[0], out[1], out[2]}), c.rgb) << c.u << "," << c.v << (c.bilinear ? " bilinear" : "");
  }
}

}  // namespace
}  // namespace kestrune::render3d
