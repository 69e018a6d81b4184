// The kept glTF document: what it parses, and that it never reads a file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>

#include <tiny_gltf.h>

#include <nlohmann/json.hpp>

#include "gltf_fixture.h"
#include "scene/gltf_check.h"
#include "scene/gltf_resource_uri.h"
#include "scene/gltf_source.h"

namespace {

using namespace corvane;
using namespace corvane::testing;

// Checks the parser for the kept glTF document and the two gates around it: the scan that judges
// sizes, offsets and nesting in the raw text, and the rule for which resource URIs stay inside the
// model's folder. Documents come from the fixture or are written as text here, sometimes with one
// value replaced. They go to parseDocument with a map of resource bytes, and a null model comes
// with a message in the error string. No engine is involved.
TEST(GltfSourceTest, FixtureGlbParsesWithItsNodesSkinAnimationAndMorphTargetNames) {
  const std::vector<uint8_t> glb = makeFixtureGlb();
  std::string error;
  auto model = gltf::parseDocument(glb.data(), glb.size(), {}, &error);
  ASSERT_NE(model, nullptr) << error;
  ASSERT_EQ(model->nodes.size(), kFixtureNodeCount);
  for (size_t i = 0; i < kFixtureNodeCount; ++i) EXPECT_EQ(model->nodes[i].name, kFixtureNodeNames[i]);
  ASSERT_EQ(model->skins.size(), kFixtureSkinCount);
  // A skin lists its joints as node indices, so 2 and 3 stand for "Bone0" and "Bone1".
  EXPECT_EQ(model->skins[0].joints, (std::vector<int>{2, 3}));
  ASSERT_EQ(model->animations.size(), kFixtureAnimationCount);
  EXPECT_EQ(model->animations[0].name, kFixtureAnimationName);
  ASSERT_EQ(model->meshes.size(), 1u);
  // glTF has no field of its own for morph target names; by convention they stand in the mesh's
  // extras under "targetNames", in the order of the targets.
  const auto& names = model->meshes[0].extras.Get("targetNames");
  ASSERT_TRUE(names.IsArray());
  ASSERT_EQ(names.ArrayLen(), kFixtureMorphTargetCount);
  EXPECT_EQ(names.Get(0).Get<std::string>(), kFixtureMorphTargetNames[0]);
  EXPECT_EQ(model->meshes[0].primitives[0].targets.size(), kFixtureMorphTargetCount);
  // The embedded PNG and the binary chunk came through.
  ASSERT_EQ(model->buffers.size(), 1u);
  // Only a lower bound is checked, so the fixture's buffer layout can change without breaking this
  // test.
  EXPECT_GT(model->buffers[0].data.size(), 1000u);
  ASSERT_EQ(model->images.size(), 1u);
  // A buffer view index of 0 or more means that the image's bytes lie in the binary chunk. An
  // image named by URI would have no such index.
  EXPECT_GE(model->images[0].bufferView, 0);
}

TEST(GltfSourceTest, ExternalBuffersComeOnlyFromTheGivenResources) {
  // A real file at the path the URI names must not be read.
  const std::string path = ::testing::TempDir() + "corvane_fixture_buffer.bin";
  const FixtureGltf gltf = makeFixtureGltf(path, "");
  {
    std::ofstream file(path, std::ios::binary);
    // The file holds the true buffer bytes, so a parser that opened it would succeed. Only then
    // does the null result below prove that the disk was left alone.
    file.write(reinterpret_cast<const char*>(gltf.bin.data()), std::streamsize(gltf.bin.size()));
  }
  std::string error;
  EXPECT_EQ(gltf::parseDocument(gltf.json.data(), gltf.json.size(), {}, &error), nullptr);
  EXPECT_FALSE(error.empty());
  std::remove(path.c_str());

  const FixtureGltf relative = makeFixtureGltf("model%20data.bin", "");
  // The map is keyed by the URI as written, "%20" included. A key with a decoded space would not
  // match.
  auto model = gltf::parseDocument(relative.json.data(), relative.json.size(),
                                   {{"model%20data.bin", relative.bin}}, &error);
  ASSERT_NE(model, nullptr) << error;
  EXPECT_EQ(model->buffers[0].data, relative.bin);
}

TEST(GltfSourceTest, DataUriBuffersNeedNoResources) {
  const FixtureGltf gltf = makeFixtureGltf(kEmbedAsDataUri, kEmbedAsDataUri);
  std::string error;
  auto model = gltf::parseDocument(gltf.json.data(), gltf.json.size(), {}, &error);
  ASSERT_NE(model, nullptr) << error;
  // The base64 text must decode to the same bytes that went in, with no padding left at the end.
  EXPECT_EQ(model->buffers[0].data, gltf.bin);
}

// The shape of a Draco-compressed primitive: its accessors have no buffer views,
// their data being in the compressed stream the extension names.
std::string dracoShapedDocument() {
  // The buffer has only 4 bytes, while 4 uncompressed VEC3 float positions would take 48. A
  // successful parse therefore cannot depend on decoding the geometry.
  return R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_draco_mesh_compression"],)"
         R"("extensionsRequired":["KHR_draco_mesh_compression"],"scene":0,)"
         R"("scenes":[{"nodes":[0]}],"nodes":[{"name":"Square","mesh":0}],)"
         R"("meshes":[{"name":"SquareMesh","primitives":[{"attributes":{"POSITION":0},)"
         R"("indices":1,"extensions":{"KHR_draco_mesh_compression":)"
         R"({"bufferView":0,"attributes":{"POSITION":0}}}}]}],)"
         R"("buffers":[{"byteLength":4,"uri":"data:application/octet-stream;base64,AAAAAA=="}],)"
         R"("bufferViews":[{"buffer":0,"byteLength":4}],)"
         R"("accessors":[{"componentType":5126,"count":4,"type":"VEC3",)"
         R"("min":[0,0,0],"max":[1,1,0]},{"componentType":5125,"count":6,"type":"SCALAR"}]})";
}

TEST(GltfSourceTest, DracoCompressedPrimitivesStillGiveTheDocument) {
  const std::string text = dracoShapedDocument();
  std::string error;
  auto model = gltf::parseDocument(reinterpret_cast<const uint8_t*>(text.data()), text.size(), {},
                                   &error);
  ASSERT_NE(model, nullptr) << error;
  ASSERT_EQ(model->nodes.size(), 1u);
  EXPECT_EQ(model->nodes[0].name, "Square");
  EXPECT_EQ(model->meshes[0].name, "SquareMesh");

  // The same inside a GLB, whose JSON chunk is rewritten with the chunks after it
  // kept.
  std::string json = text;
  while (json.size() % 4) json.push_back(' ');
  const std::vector<uint8_t> bin = {1, 2, 3, 4};
  std::vector<uint8_t> glb;
  // GLB stores its numbers with the lowest byte first, so the bytes are written out one by one and
  // do not depend on the machine.
  auto put = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) glb.push_back(uint8_t(v >> (8 * k)));
  };
  // The 12-byte header is a magic number, the version and the total length. Two chunks follow,
  // each with a length, a type and its data, which accounts for the two 8s in the sum. The JSON
  // was padded to a multiple of 4 as the format demands, and the 4 binary bytes need no padding.
  put(0x46546C67);
  put(2);
  put(uint32_t(12 + 8 + json.size() + 8 + bin.size()));
  put(uint32_t(json.size()));
  put(0x4E4F534A);
  glb.insert(glb.end(), json.begin(), json.end());
  put(uint32_t(bin.size()));
  put(0x004E4942);
  glb.insert(glb.end(), bin.begin(), bin.end());
  model = gltf::parseDocument(glb.data(), glb.size(), {}, &error);
  ASSERT_NE(model, nullptr) << error;
  EXPECT_EQ(model->nodes[0].name, "Square");
}

TEST(GltfSourceTest, BytesThatAreNotGltfFailWithAMessage) {
  // The closing brace is missing, so the text already fails as JSON.
  const std::string junk = "{\"not\": \"gltf\"";
  std::string error;
  EXPECT_EQ(gltf::parseDocument(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), {},
                                &error),
            nullptr);
  EXPECT_FALSE(error.empty());
}

// The fixture document with one value written as given, exactly as given.
std::string withValue(const std::vector<std::string>& path, const std::string& written) {
  const FixtureGltf gltf = makeFixtureGltf(kEmbedAsDataUri, kEmbedAsDataUri);
  nlohmann::json document = nlohmann::json::parse(gltf.json.begin(), gltf.json.end());
  nlohmann::json* at = &document;
  for (const std::string& step : path) {
    // A step that starts with a digit indexes an array and any other step is an object key:
    // "accessors", "0", "count" leads to the first accessor's count. A missing key is created on
    // the way, which is how "sparse" and "extras" get into the document.
    at = !step.empty() && std::isdigit(static_cast<unsigned char>(step[0])) ? &(*at)[std::stoul(step)] : &(*at)[step];
  }
  *at = "@value@";
  std::string text = document.dump();
  // The placeholder is 9 characters long with its quotes. It is replaced in the finished text
  // because storing the value in the JSON object would lose its spelling: "2.4e1" would be written
  // back in another form.
  text.replace(text.find("\"@value@\""), 9, written);
  return text;
}

std::string rawFault(const std::string& text) {
  // An empty result means that no fault was found.
  return gltf::firstRawValueFault(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(GltfSourceTest, SizesAndOffsetsAreJudgedAsWrittenBeforeAnyParserReadsThem) {
  struct Case {
    std::vector<std::string> path;
    std::string written;
    const char* fault;  // the start of the fault; null: accepted
  };
  // Spelling counts as well as value: 24.0 and 2.4e1 both equal 24 and are still refused. The
  // largest accepted size is 4294967295, and one more is refused. Faults are also found inside
  // sparse accessors and extensions, while the same names under "extras" are ignored.
  const Case cases[] = {
      {{"bufferViews", "0", "byteOffset"}, "-8", "bufferViews[0].byteOffset is -8, not a non-negative integer"},
      {{"accessors", "1", "byteOffset"}, "-4", "accessors[1].byteOffset is -4"},
      {{"accessors", "0", "count"}, "24.5", "accessors[0].count is 24.5"},
      {{"accessors", "0", "count"}, "24.0", "accessors[0].count is 24.0"},
      {{"accessors", "0", "count"}, "2.4e1", "accessors[0].count is 2.4e1"},
      {{"bufferViews", "1", "byteLength"}, "4294967296", "bufferViews[1].byteLength is 4294967296"},
      {{"bufferViews", "1", "byteLength"}, "18446744073709551616", "bufferViews[1].byteLength is 18446744073709551616"},
      {{"bufferViews", "1", "byteStride"}, "\"12\"", "bufferViews[1].byteStride is a string"},
      {{"buffers", "0", "byteLength"}, "null", "buffers[0].byteLength is null"},
      {{"accessors", "0", "count"}, "[24]", "accessors[0].count is an array"},
      {{"accessors", "0", "sparse"}, R"({"count":1,"indices":{"bufferView":0,"byteOffset":-1,"componentType":5121},"values":{"bufferView":0}})",
       "accessors[0].sparse.indices.byteOffset is -1"},
      {{"extensions"}, R"({"EXT_meshopt_compression":{"byteStride":-2}})", "extensions.EXT_meshopt_compression.byteStride is -2"},
      // Within range, "-0", and what only applications read.
      {{"bufferViews", "1", "byteLength"}, "4294967295", nullptr},
      {{"bufferViews", "0", "byteOffset"}, "-0", nullptr},
      {{"accessors", "0", "extras"}, R"({"count":-1,"byteOffset":[1.5],"deeper":{"byteLength":"x"}})", nullptr},
  };
  for (const Case& c : cases) {
    const std::string text = withValue(c.path, c.written);
    const std::string fault = rawFault(text);
    if (c.fault) {
      // Searching backwards from position 0 can only match at the start, so this tests that the
      // message begins with the expected words.
      EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << c.written << ": " << fault;
      // The parse that the document check and the kept source use refuses it in the same words.
      std::string error;
      EXPECT_EQ(gltf::parseDocument(reinterpret_cast<const uint8_t*>(text.data()), text.size(), {}, &error), nullptr);
      EXPECT_EQ(error, fault);
    } else {
      EXPECT_EQ(fault, "") << c.written;
    }
  }
}

TEST(GltfSourceTest, DocumentsNestedDeeperThanTheLimitAreRefusedWithoutRecursion) {
  // "extras" are read whole by the document parser, one call per level.
  const auto nested = [](int levels) { return std::string(size_t(levels), '[') + std::string(size_t(levels), ']'); };
  // The document, its accessor list and the accessor take three levels, the extras the rest.
  EXPECT_EQ(rawFault(withValue({"accessors", "0", "extras"}, nested(gltf::kMaxDocumentDepth - 3))), "");
  // With the limit at 256, the three outer levels leave 253 for the extras, which the line above
  // accepts. One more makes 257 and is refused.
  EXPECT_NE(rawFault(withValue({"accessors", "0", "extras"}, nested(gltf::kMaxDocumentDepth - 2))).find("nests deeper than 256 levels"),
            std::string::npos);
  // 200000 levels would exhaust the stack of a parser that calls itself once per level. The test's
  // own JSON library never meets them, because withValue inserts them after the document has been
  // turned into text.
  const std::string deep = withValue({"asset", "extras"}, nested(200000));
  std::string error;
  EXPECT_EQ(gltf::parseDocument(reinterpret_cast<const uint8_t*>(deep.data()), deep.size(), {}, &error), nullptr);
  // The message gives the path of the value that nests too deeply, so it can be found in a large
  // document.
  EXPECT_NE(error.find("asset.extras"), std::string::npos) << error;
}

TEST(GltfResourceUriTest, OnlyPathsInsideTheModelFolderAreContained) {
  struct Case {
    const char* uri;
    const char* path;  // null: refused
  };
  // URIs are percent-decoded and backslashes turned into slashes before they are judged, so
  // "..%2Fsecret.bin" is caught like "../secret.bin". Only a whole ".." step counts, which leaves
  // "..data.bin" an ordinary name. Broken escapes, an encoded null character, drive letters,
  // schemes and the empty string are refused too.
  const Case cases[] = {
      {"buffer.bin", "buffer.bin"},
      {"textures/wood.png", "textures/wood.png"},
      {"my%20model.bin", "my model.bin"},
      {"a/./b.png", "a/./b.png"},
      {"..data.bin", "..data.bin"},
      {"sub\\tex.png", "sub/tex.png"},
      {"../secret.bin", nullptr},
      {"textures/../../secret.bin", nullptr},
      {"textures/..", nullptr},
      {"%2e%2e/secret.bin", nullptr},
      {"..%2Fsecret.bin", nullptr},
      {"..\\secret.bin", nullptr},
      {"/etc/passwd", nullptr},
      {"%2Fetc/passwd", nullptr},
      {"\\\\server\\share\\x.bin", nullptr},
      {"file:///etc/passwd", nullptr},
      {"http://example.com/x.bin", nullptr},
      {"C:/Windows/x.bin", nullptr},
      {"C%3A/x.bin", nullptr},
      {"data:application/octet-stream;base64,AAAA", nullptr},
      {"bad%zzescape.bin", nullptr},
      {"cut%2", nullptr},
      {"nul%00.bin", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto path = gltf::containedResourcePath(c.uri);
    if (c.path) {
      ASSERT_TRUE(path.has_value()) << c.uri;
      EXPECT_EQ(*path, c.path) << c.uri;
    } else {
      // If a URI is wrongly accepted, the message shows the path it turned into.
      EXPECT_FALSE(path.has_value()) << c.uri << " -> " << path.value_or("");
    }
  }
  // The scheme is compared without regard to case, and a text shorter than "data:" is simply not a
  // data URI.
  EXPECT_TRUE(gltf::isDataUri("DATA:image/png;base64,"));
  EXPECT_FALSE(gltf::isDataUri("dat"));
}

}  // namespace
