/*
 * Checks how KTX 1 and KTX 2 data is loaded, mostly against files that cmgen makes once for the
 * whole suite. Suite setup writes them into a directory of its own and suite teardown deletes it.
 * In between, the tests read a file back as bytes, open a bundle from those bytes, then query or
 * upload it. The last two tests build their bytes by hand, so they do not depend on cmgen.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <filament/Texture.h>

#include "engine_test_support.h"
#include "rendering/geometry_builders.h"
#include "scene/scene_asset.h"
#include "ktx_fixture.h"

using namespace corvane::testing;
namespace fs = std::filesystem;

namespace {

using corvane::testing::readFile;

class KtxTest : public EngineFixture {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run side by side out of each other's directory.
    dir = fs::temp_directory_path() / ("corvane_ktx_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The result is kept rather than asserted here: tests that read a generated file check it
    // first, and those with handmade bytes can still run.
    generated = corvane::testing::makeKtxFixtures(CORVANE_CMGEN, dir);
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  // The nine coefficients cmgen printed next to the file, in file order.
  static std::vector<float> printedHarmonics() {
    std::ifstream in(dir / "out" / "sh.txt");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Needs digits on both sides of a decimal point, so whole numbers in the text are skipped,
    // while "-0.25" comes out as one match with its sign.
    const std::regex number(R"(-?[0-9]+\.[0-9]+)");
    std::vector<float> values;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
      values.push_back(std::stof(it->str()));
    return values;
  }

  // Static because suite setup fills it before any test object exists.
  static inline fs::path dir;
  static inline bool generated = false;
};

TEST_F(KtxTest, CubeMapFromCmgenYieldsItsNineCoefficientsAndACubeTexture) {
  ASSERT_TRUE(generated) << "cmgen did not make the fixture";
  const auto bytes = readFile(dir / "out" / "out_ibl.ktx");
  TKtx1Bundle* bundle = Ktx1Bundle_create(bytes.data(), uint32_t(bytes.size()));
  ASSERT_NE(bundle, nullptr);
  EXPECT_TRUE(Ktx1Bundle_isCubemap(bundle));

  float sh[27];
  Ktx1Bundle_getSphericalHarmonics(bundle, sh);
  const std::vector<float> printed = printedHarmonics();
  // Nine coefficients with three colour channels each make 27 numbers.
  ASSERT_GE(printed.size(), 27u);
  for (int i = 0; i < 27; ++i) {
    // The fixed part of the tolerance covers values near zero and the other part grows with the
    // value: for a printed 2.0 the limit is 3e-5.
    EXPECT_NEAR(sh[i], printed[size_t(i)], 1e-5f + 1e-5f * std::abs(printed[size_t(i)])) << i;
  }
  EXPECT_GT(sh[0], sh[2]);  // the warm sky: more red than blue in the constant term
  // A call without an output array has to be tolerated.
  Ktx1Bundle_getSphericalHarmonics(bundle, nullptr);

  // The callbacks below capture nothing, so whatever they write to needs static storage.
  static Completions uploaded;
  static Completions created;
  static TTexture* texture;
  Ktx1Reader_createTextureRenderThread(
      engine, bundle, 4294967295u, [](int32_t id) { uploaded.add(id); },
      [](TTexture* t) {
        texture = t;
        created.add(t != nullptr);
      });
  // The callback stores `texture` before it counts itself, so the pointer may be read once this
  // wait returns.
  ASSERT_TRUE(created.waitFor(1));
  ASSERT_NE(texture, nullptr);
  onRenderThread([&] {
    EXPECT_EQ(texture->getTarget(), filament::Texture::Sampler::SAMPLER_CUBEMAP);
    EXPECT_EQ(Texture_getWidth(texture), 16u);
    // A full mip chain from 16 pixels: 16, 8, 4, 2, 1.
    EXPECT_EQ(Texture_getLevels(texture), 5u);
    Engine_flushAndWait(engine);
    return 0;
  });
  ASSERT_TRUE(uploaded.waitFor(1));
  EXPECT_EQ(uploaded.values[0], -1);  // the request id, passed back as a signed value
  Ktx1Bundle_destroy(bundle);
}

TEST_F(KtxTest, SkyboxFileWithoutHarmonicsGivesZeros) {
  ASSERT_TRUE(generated);
  const auto bytes = readFile(dir / "out" / "out_skybox.ktx");
  TKtx1Bundle* bundle = Ktx1Bundle_create(bytes.data(), uint32_t(bytes.size()));
  ASSERT_NE(bundle, nullptr);
  float sh[27];
  // Prefilled with a non-zero value, so zeros afterwards prove that the call wrote all 27 entries.
  std::fill(std::begin(sh), std::end(sh), 5.0f);
  Ktx1Bundle_getSphericalHarmonics(bundle, sh);
  for (float v : sh) EXPECT_EQ(v, 0.0f);
  Ktx1Bundle_destroy(bundle);
}

TEST_F(KtxTest, ShortForeignAndTruncatedDataMakeNoBundle) {
  ASSERT_TRUE(generated);
  const auto bytes = readFile(dir / "out" / "out_ibl.ktx");
  // One byte less than the 64-byte KTX 1 header.
  EXPECT_EQ(Ktx1Bundle_create(bytes.data(), 63), nullptr);
  std::vector<uint8_t> foreign = bytes;
  foreign[1] = 'X';
  EXPECT_EQ(Ktx1Bundle_create(foreign.data(), uint32_t(foreign.size())), nullptr);
  // Sizes inside the file that run past its end are refused, not read.
  EXPECT_EQ(Ktx1Bundle_create(bytes.data(), uint32_t(bytes.size() / 2)), nullptr);
  EXPECT_EQ(Ktx1Bundle_create(nullptr, 100), nullptr);
  Ktx1Bundle_destroy(nullptr);
}

TEST_F(KtxTest, SingleFaceFileIsNoCubeMap) {
  // A 1x1 RGBA8 2D texture with one level.
  std::vector<uint8_t> file(64 + 4 + 4, 0);
  const uint8_t id[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  std::memcpy(file.data(), id, 12);
  // The 13 words take up bytes 12 to 63, right behind the identifier. The image size follows at
  // 64, and four zero bytes of pixel data end the 72-byte file.
  const uint32_t header[13] = {0x04030201, 0x1401, 1, 0x1908, 0x8058, 0x1908, 1, 1, 0, 0, 1, 1, 0};
  std::memcpy(file.data() + 12, header, sizeof header);
  const uint32_t imageSize = 4;
  std::memcpy(file.data() + 64, &imageSize, 4);
  TKtx1Bundle* bundle = Ktx1Bundle_create(file.data(), uint32_t(file.size()));
  ASSERT_NE(bundle, nullptr);
  EXPECT_FALSE(Ktx1Bundle_isCubemap(bundle));
  Ktx1Bundle_destroy(bundle);
}

TEST_F(KtxTest, Ktx2IsRefusedWithBothFailureLines) {
  const uint8_t ktx2[] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  onRenderThread([&] {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Ktx2Reader_createTexture(engine, ktx2, sizeof ktx2), nullptr);
    // Matching only the end lets other output come before these two lines.
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ::testing::EndsWith("Failed to load with sRGB transfer function\n"
                                    "Failed to load with LINEAR transfer function\n"));
    return 0;
  });
}

}  // namespace
