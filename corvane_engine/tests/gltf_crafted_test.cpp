// Crafted glTF documents whose accessors, views, buffers or indices do not fit
// their bytes: each is refused with one log line before the loader sees it, and
// the engine goes on loading sound models in the same process.
#include <algorithm>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gltf_test_support.h"
#include "ktx_fixture.h"

namespace {

using namespace corvane::testing;
using ::testing::HasSubstr;

size_t countOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

class GltfCraftedTest : public GltfEngineFixture {};

TEST_F(GltfCraftedTest, EachCraftedGlbIsRefusedWithOneLineAndASoundModelStillLoads) {
  // What the log line names for each file: the first part that does not fit.
  const struct {
    const char* file;
    const char* names;
  } cases[] = {
      {"163_acc7_count_0.glb", "accessor 7"},
      {"176_acc7_ctype_5125.glb", "accessor 7"},
      {"182_acc7_type_MAT4.glb", "accessor 7"},
      {"281_view0_off_2147483632.glb", "buffer view 0"},
      {"288_view0_stride_2147483647.glb", "byteStride"},
      {"363_view7_stride_252.glb", "accessor 7"},
      {"422_bin_missing.glb", "Refused glTF document"},
      {"424_indices_4294967295.glb", "accessor 7: index 65535"},
      {"426_indices_24.glb", "accessor 7: index 24"},
      {"4_acc0_count_2147483647.glb", "accessor 0"},
      {"645_glb_mutation_82.glb", "accessor 8: has no buffer view"},
      {"709_glb_mutation_146.glb", "Refused glTF document"},
      {"73_acc3_count_2147483647.glb", "accessor 3"},
      {"96_acc4_count_2147483647.glb", "accessor 4"},
      // A negative offset: one parser drops it and sees 0, the loader's reads 2^64 - 8.
      {"12_acc0_offset_-4.glb", "accessors[0].byteOffset is -4"},
      {"283_view0_off_-8.glb", "bufferViews[0].byteOffset is -8"},
      {"305_view2_off_-8.glb", "bufferViews[2].byteOffset is -8"},
      {"316_view3_off_-8.glb", "bufferViews[3].byteOffset is -8"},
      {"327_view4_off_-8.glb", "bufferViews[4].byteOffset is -8"},
      {"338_view5_off_-8.glb", "bufferViews[5].byteOffset is -8"},
      {"349_view6_off_-8.glb", "bufferViews[6].byteOffset is -8"},
      // No scene, and a buffer not at hand: the loader reads the scenes before any resource.
      {"no_scenes_external_buffer.gltf", "the document has no scene"},
  };
  const std::filesystem::path folder = std::filesystem::path(CORVANE_TESTDATA) / "crafted_gltf";
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = readFile(folder / c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    ::testing::internal::CaptureStdout();
    TSceneAsset* asset = load(bytes);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(asset, nullptr) << c.file;
    EXPECT_EQ(countOf(log, "Refused glTF document"), 1u) << c.file << "\n" << log;
    EXPECT_THAT(log, HasSubstr(c.names)) << c.file;
  }
  TSceneAsset* good = load(makeFixtureGlb());
  ASSERT_NE(good, nullptr);
  expectFrontFace(renderFromFront(good));
}

TEST_F(GltfCraftedTest, AnExternalBufferIsCheckedWhenItsResourcesAreLoaded) {
  FixtureGltf sound = makeFixtureGltf("model.bin", "");
  // The index view of the fixture starts at byte 1824; its first index now names a
  // vertex the primitive does not have.
  FixtureGltf broken = sound;
  ASSERT_GT(broken.bin.size(), 1826u);
  const uint16_t beyond = 500;
  std::memcpy(broken.bin.data() + 1824, &beyond, 2);

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load(broken.json, 1, {{"model.bin", broken.bin}}), nullptr);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(resourcesLoaded);
  EXPECT_EQ(countOf(log, "Refused glTF document"), 1u) << log;
  EXPECT_THAT(log, HasSubstr("index 500"));

  // A buffer shorter than it declares is refused too.
  FixtureGltf shortened = sound;
  shortened.bin.resize(sound.bin.size() / 2);
  EXPECT_EQ(load(shortened.json, 1, {{"model.bin", shortened.bin}}), nullptr);

  TSceneAsset* good = load(sound.json, 1, {{"model.bin", sound.bin}});
  ASSERT_NE(good, nullptr);
  EXPECT_TRUE(resourcesLoaded);
}

uint32_t crc32Of(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The fixture's PNG, broken in ways that keep its length, so it can replace the
// original inside a GLB's binary chunk.
struct BrokenPicture {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* says;  // part of the refusal
};
std::vector<BrokenPicture> brokenPictures() {
  const std::vector<uint8_t> png = makeFixturePng();
  std::vector<BrokenPicture> out;
  {
    // IHDR declares 16384 x 16384 (its CRC made to match): the data cannot hold it.
    std::vector<uint8_t> huge = png;
    for (size_t at : {16u, 20u}) huge[at] = 0, huge[at + 1] = 0, huge[at + 2] = 0x40, huge[at + 3] = 0;
    const uint32_t crc = crc32Of(huge.data() + 12, 17);
    for (int k = 0; k < 4; ++k) huge[29 + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
    out.push_back({"declares 16384 x 16384", huge, "cannot hold the 16384 x 16384 image"});
  }
  {
    std::vector<uint8_t> corrupt = png;
    corrupt[corrupt.size() - 20] ^= 0x5A;  // inside IDAT: its CRC no longer matches
    out.push_back({"corrupt", corrupt, "PNG data is invalid"});
  }
  out.push_back({"not a picture", std::vector<uint8_t>(png.size(), 'x'), "Unknown image format"});
  return out;
}

TEST_F(GltfCraftedTest, AnImageTheDecodersRefuseFailsTheDocumentWithOneLineNamingIt) {
  const std::vector<uint8_t> png = makeFixturePng();
  const std::vector<uint8_t> glb = makeFixtureGlb();
  const auto inGlb = std::search(glb.begin(), glb.end(), png.begin(), png.end());
  ASSERT_NE(inGlb, glb.end());
  const FixtureGltf external = makeFixtureGltf("model.bin", "tex.png");
  const FixtureGltf dataUriModel = makeFixtureGltf("model.bin", kEmbedAsDataUri);
  const std::string soundUri = dataUri(png, "image/png");
  const std::string dataUriJson(dataUriModel.json.begin(), dataUriModel.json.end());
  ASSERT_NE(dataUriJson.find(soundUri), std::string::npos);

  for (const BrokenPicture& picture : brokenPictures()) {
    ASSERT_EQ(picture.bytes.size(), png.size());
    std::vector<uint8_t> brokenGlb = glb;
    std::copy(picture.bytes.begin(), picture.bytes.end(), brokenGlb.begin() + (inGlb - glb.begin()));
    std::string brokenJson = dataUriJson;
    brokenJson.replace(brokenJson.find(soundUri), soundUri.size(), dataUri(picture.bytes, "image/png"));
    const struct {
      const char* where;
      std::function<TSceneAsset*()> load;
      const char* names;
    } placements[] = {
        {"in the GLB", [&] { return load(brokenGlb); }, "image 0"},
        {"as a data: URI", [&] { return load(std::vector<uint8_t>(brokenJson.begin(), brokenJson.end()), 1,
                                             {{"model.bin", dataUriModel.bin}}); },
         "image 0"},
        {"as a file", [&] { return load(external.json, 1, {{"model.bin", external.bin}, {"tex.png", picture.bytes}}); },
         "image 0 (\"tex.png\")"},
    };
    for (const auto& p : placements) {
      ::testing::internal::CaptureStdout();
      EXPECT_EQ(p.load(), nullptr) << picture.name << " " << p.where;
      const std::string log = ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(countOf(log, "Refused glTF document"), 1u) << picture.name << " " << p.where << "\n" << log;
      EXPECT_THAT(log, HasSubstr(std::string(p.names) + ": ")) << picture.name << " " << p.where;
      EXPECT_THAT(log, HasSubstr(picture.says)) << picture.name << " " << p.where;
    }
  }
  // The sound picture loads in every placement.
  EXPECT_NE(load(glb), nullptr);
  EXPECT_NE(load(dataUriModel.json, 1, {{"model.bin", dataUriModel.bin}}), nullptr);
  TSceneAsset* good = load(external.json, 1, {{"model.bin", external.bin}, {"tex.png", external.png}});
  ASSERT_NE(good, nullptr);
  expectFrontFace(renderFromFront(good));
}

TEST_F(GltfCraftedTest, AFailingTangentJobFailsTheLoadInsteadOfEndingTheProcess) {
  // Normals without positions: the loader's tangent job, on a job thread, meets a
  // precondition of the geometry library, which throws.
  const FixtureGltf sound = makeFixtureGltf("model.bin", "");
  std::string text(sound.json.begin(), sound.json.end());
  const std::string position = "\"POSITION\":";
  for (size_t at = text.find(position); at != std::string::npos; at = text.find(position)) {
    const size_t end = text.find_first_of(",}", at);
    text.erase(at, end - at + (text[end] == ',' ? 1 : 0));
  }
  ASSERT_EQ(text.find("POSITION"), std::string::npos);
  for (int attempt = 0; attempt < 3; ++attempt) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(load(std::vector<uint8_t>(text.begin(), text.end()), 1, {{"model.bin", sound.bin}}), nullptr);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(resourcesLoaded);
    EXPECT_EQ(countOf(log, "Refused glTF document"), 1u) << log;
    EXPECT_THAT(log, HasSubstr("the loader failed computing tangents"));
  }
  TSceneAsset* good = load(sound.json, 1, {{"model.bin", sound.bin}});
  ASSERT_NE(good, nullptr);
  expectFrontFace(renderFromFront(good));
}

}  // namespace
