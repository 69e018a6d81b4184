/*
 * Tests the bake's steps on small inputs with results known by hand, then whole bakes of synthetic
 * pictures. Local helpers undo the packing and walk the KTX bytes, so texels can be compared as
 * plain numbers within the precision of the packed format. The file layout is checked at fixed
 * byte offsets, and the engine library, loaded at run time, reads the same bytes as a second
 * opinion that does not depend on these helpers.
 */
#include "app/services/hdri/ibl_bake.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "corvane_engine/corvane_engine.h"

namespace kestrune::hdri {
namespace {

using namespace ibl_detail;

// Uniform pictures give exact expectations: averaging, filtering and lookups must all return the
// input value.
EquirectHdr iblBakeUniform(int w, int h, float r, float g, float b) {
  EquirectHdr image{w, h, {}};
  for (int i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), {r, g, b});
  return image;
}

double lum(const float* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

// Reverses packUFloat for one channel.
double unpack(std::uint32_t word, int m) {
  const std::uint32_t mantissa = word & ((1u << m) - 1);
  const int e = static_cast<int>(word >> m);
  // Exponent 0 marks a subnormal without the implied 1: word 32 with m = 6 is 32 * 2^-20 = 2^-15.
  // Exponent 31 needs no branch because packUFloat stops at 30.
  if (e == 0) return std::ldexp(static_cast<double>(mantissa), -14 - m);
  return std::ldexp(1.0 + mantissa / std::ldexp(1.0, m), e - 15);
}

// Blue fills the top ten bits, so the shift alone isolates it.
std::array<double, 3> unpackTexel(std::uint32_t word) {
  return {unpack(word & 0x7FF, 6), unpack((word >> 11) & 0x7FF, 6), unpack(word >> 22, 5)};
}

// Copying the bytes avoids a misaligned read. They are taken in host order, so the expected values
// hold on a little-endian machine.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

struct KtxLayout {
  std::uint32_t faceSize = 0;
  std::uint32_t levels = 0;
  std::string keyValue;
  std::vector<std::vector<std::uint32_t>> faces;  // per level, all six faces
};

// Reads the fields at the offsets where writeKtx puts them, with the key and its text starting at
// byte 68. It expects a single key/value entry.
KtxLayout readKtx(const std::vector<std::uint8_t>& b) {
  KtxLayout k;
  k.faceSize = le32(b, 36);
  k.levels = le32(b, 56);
  const std::uint32_t kvBytes = le32(b, 60);
  const std::uint32_t kvLength = le32(b, 64);
  k.keyValue.assign(reinterpret_cast<const char*>(b.data()) + 68, kvLength);
  // kvBytes counts its own 4-byte length field, so the first level starts at 64 plus kvBytes, not
  // 68 plus it.
  std::size_t at = 64 + kvBytes;
  for (std::uint32_t level = 0; level < k.levels; ++level) {
    const std::uint32_t imageSize = le32(b, at);
    at += 4;
    // imageSize covers one face, so the word count is multiplied by six.
    std::vector<std::uint32_t> words(imageSize / 4 * 6);
    std::memcpy(words.data(), b.data() + at, words.size() * 4);
    at += words.size() * 4;
    k.faces.push_back(std::move(words));
  }
  // Ending exactly at the last byte shows that the sizes in the file agree with its content.
  EXPECT_EQ(at, b.size());
  return k;
}

TEST(IblBakeSteps, PackedSmallFloats) {
  struct Case {
    int bits;
    double value;
    std::uint32_t word;
  };
  // 0x7BF is exponent 30 with all six mantissa bits set, and 0x3DF is the same with five. Larger
  // finite values and infinity must land there, not on the pattern for infinity.
  const Case cases[] = {
      {6, 1.0, 15u << 6},
      {6, 65024, 0x7BF},
      {6, 1e9, 0x7BF},
      {6, INFINITY, 0x7BF},
      {5, 64512, 0x3DF},
      {6, std::ldexp(1.0, -15), 32},  // subnormal
      {6, 0, 0},
      {6, -3, 0},
      {6, NAN, 0},
      {6, 2.0, 16u << 6},
      {6, 1.5, (15u << 6) | 32},
      {6, 1.9999, 16u << 6},  // the mantissa rounds up into the next exponent
      {5, 0.5, 14u << 5},
  };
  for (const Case& c : cases) EXPECT_EQ(packUFloat(c.bits, c.value), c.word) << c.value << " / " << c.bits;
}

TEST(IblBakeSteps, NumbersOfTheShText) {
  // Covers both sides of each switch of form: 1e-6 stays plain while 1.2345e-07 does not, and
  // 999999.5 moves to the exponent form because it rounds up to 1e+06.
  const std::pair<double, const char*> cases[] = {
      {0, "0"},          {0.5, "0.5"},          {1234567, "1.23457e+06"}, {0.00000012345, "1.2345e-07"},
      {0.000012, "0.000012"}, {12, "12"},      {-0.25, "-0.25"},          {999999.5, "1e+06"},
      {123456, "123456"}, {0.1234567, "0.123457"}, {1e-6, "0.000001"},   {-2.5e10, "-2.5e+10"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(formatG(value), expected) << value;
}

TEST(IblBakeSteps, RadicalInverseReversesTheBits) {
  EXPECT_EQ(radicalInverse(0), 0.0);
  EXPECT_EQ(radicalInverse(1), 0.5);
  EXPECT_EQ(radicalInverse(2), 0.25);
  EXPECT_EQ(radicalInverse(3), 0.75);
  // The top bit moves to the lowest place, which gives the smallest step, 2^-32.
  EXPECT_EQ(radicalInverse(0x80000000u), 1.0 / 4294967296.0);
}

TEST(IblBakeSteps, PyramidsHalveWideSourcesAndStopUnderNinePixelsHigh) {
  const Pyramid big = Pyramid::from(iblBakeUniform(4096, 2048, 1, 1, 1));
  ASSERT_EQ(big.levels.front().width, 1024);
  EXPECT_EQ(big.levels.front().height, 512);
  EXPECT_EQ(big.levels.back().width, 16);
  EXPECT_EQ(big.levels.back().height, 8);
  // Widths 1024, 512, 256, 128, 64, 32 and 16.
  EXPECT_EQ(big.levels.size(), 7u);
  EXPECT_EQ(big.levelAtMost().width, 128);

  // One halving brings the width under 1024 and leaves a height of 4, under 9, so this pyramid has
  // a single level.
  const Pyramid odd = Pyramid::from(iblBakeUniform(1025, 9, 2, 2, 2));
  EXPECT_EQ(odd.levels.front().width, 512);  // the last column dropped
  EXPECT_EQ(odd.levels.front().height, 4);
  // A tall, one-pixel-wide picture stops halving instead of making an empty level.
  const Pyramid thin = Pyramid::fromTop(Level{1, 64, std::vector<float>(64 * 3, 1.f)});
  EXPECT_EQ(thin.levels.size(), 1u);
  // The lod lies past the single level, so both lookups of the blend fall on it and the value
  // comes back unchanged.
  EXPECT_EQ(thin.sample(3.5, {0, 0, 1})[0], 1.0);
}

TEST(IblBakeSteps, LookupsWrapAcrossTheSeamAndClampAtThePoles) {
  // Eight columns: red in the first, blue in the last, black between.
  Level level{8, 4, std::vector<float>(8 * 4 * 3, 0.f)};
  for (int y = 0; y < 4; ++y) {
    level.rgb[(y * 8 + 0) * 3 + 0] = 1;
    level.rgb[(y * 8 + 7) * 3 + 2] = 1;
  }
  Pyramid p;
  p.levels.push_back(level);
  // Straight back (-Z) is the seam u = 0 / 1: half the first column, half the last.
  const auto back = p.sample(0, {0, 0, -1});
  // Here u is 0 and the pixel coordinate is -0.5, halfway between column -1, which wraps to 7, and
  // column 0.
  EXPECT_NEAR(back[0], 0.5, 1e-9);
  EXPECT_NEAR(back[2], 0.5, 1e-9);
  // The centre column looks along +Z and is black here.
  EXPECT_NEAR(p.sample(0, {0, 0, 1})[0], 0.0, 1e-9);
  // Straight up reads the top row (clamped), and a direction beyond the pole still reads it.
  const auto up = p.sample(0, {0, 1, 0});
  const auto beyond = p.sample(0, {0, 1.5, 0});
  // y = 1.5 is clamped to 1 before asin, so the two lookups match exactly.
  EXPECT_EQ(up, beyond);
}

void expectLightFileLayout(const ShowcaseIblBake& bake) {
  const std::vector<std::uint8_t>& b = bake.ktx;
  const std::uint32_t l = le32(b, 64);
  // 64 bytes of header and 4 of key/value length, then the padded text; the loop adds each level's
  // size field and its six faces.
  std::size_t expected = 68 + (l + 3) / 4 * 4;
  for (int n : {256, 128, 64, 32, 16}) expected += 4 + 6 * static_cast<std::size_t>(n) * n * 4;
  EXPECT_EQ(b.size(), expected);
  const std::uint8_t id[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_EQ(std::memcmp(b.data(), id, 12), 0);
  const std::pair<std::size_t, std::uint32_t> fields[] = {{12, 0x04030201}, {16, 0x8C3A}, {20, 1},   {24, 0x1907},
                                                          {28, 0x8C3A},     {32, 0x8C3A}, {36, 256}, {40, 256},
                                                          {44, 0},          {48, 0},      {52, 6},   {56, 5}};
  for (const auto& [offset, value] : fields) EXPECT_EQ(le32(b, offset), value) << offset;
  EXPECT_EQ(le32(b, 60), (l + 3) / 4 * 4 + 4);
}

TEST(IblBake, AUniformGreyBakesToItsNormalisedValueEverywhere) {
  const float g = 0.4f;
  // 256 pixels wide, so the harmonics come from the first halving, 128 x 64, and not from the
  // picture itself.
  const EquirectHdr image = iblBakeUniform(256, 128, g, g, g);
  const ShowcaseIblBake bake = bakeShowcaseIblFrom(image);
  const double k = 0.72 / g;
  expectLightFileLayout(bake);

  const Sh raw = projectSh(Pyramid::from(image).levelAtMost());
  EXPECT_NEAR(raw[0] * 1.0, g, 2e-3);  // irradiance / pi of a uniform sphere is its value
  // The higher bands of a constant cancel over the sphere; the tolerance covers the coarse sum
  // over pixels.
  for (int i = 3; i < 27; ++i) EXPECT_NEAR(raw[i], 0.0, 2e-3) << i;
  EXPECT_NEAR(bake.directionalRatio, 0.0, 1e-2);

  // The text under "sh" holds S' (luminance 0.72 in the first triple), as the engine reads it.
  const KtxLayout ktx = readKtx(bake.ktx);
  ASSERT_EQ(ktx.levels, 5u);
  EXPECT_EQ(ktx.faceSize, 256u);
  // The length is given because the key ends in a zero byte, where a plain literal would stop.
  ASSERT_TRUE(ktx.keyValue.starts_with(std::string("sh\0", 3)));
  float first[3];
  ASSERT_EQ(std::sscanf(ktx.keyValue.c_str() + 3, "%f %f %f", &first[0], &first[1], &first[2]), 3);
  EXPECT_NEAR(lum(first), 0.72, 1e-3);

  for (std::uint32_t level = 0; level < 5; ++level) {
    const std::size_t n = 256u >> level;
    ASSERT_EQ(ktx.faces[level].size(), 6 * n * n);
    // 97 shares no factor with the power-of-two face sizes, so the checked texels spread over
    // different rows and columns.
    for (std::size_t i = 0; i < ktx.faces[level].size(); i += 97) {
      const auto rgb = unpackTexel(ktx.faces[level][i]);
      // The tolerance leaves room for packing: near 0.72 blue has steps of 1/64, an error of up to
      // about 1 percent.
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(rgb[c], k * g, k * g * 0.035) << "level " << level << " texel " << i;
    }
  }
}

// The engine library's own KTX 1 reader takes both files as cube maps and reads the same
// nine coefficients from the light.
void expectTheEngineReads(const std::vector<std::uint8_t>& lightKtx, const Sh& expected,
                          const std::vector<std::uint8_t>& skyBytes) {
  void* engine = dlopen(CORVANE_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(engine, nullptr) << dlerror();
  // The functions are found by name at run time and take their types from the engine's header, so
  // a changed signature there carries over to these calls.
  auto create = reinterpret_cast<decltype(&Ktx1Bundle_create)>(dlsym(engine, "Ktx1Bundle_create"));
  auto destroy = reinterpret_cast<decltype(&Ktx1Bundle_destroy)>(dlsym(engine, "Ktx1Bundle_destroy"));
  auto isCubemap = reinterpret_cast<decltype(&Ktx1Bundle_isCubemap)>(dlsym(engine, "Ktx1Bundle_isCubemap"));
  auto harmonics = reinterpret_cast<decltype(&Ktx1Bundle_getSphericalHarmonics)>(
      dlsym(engine, "Ktx1Bundle_getSphericalHarmonics"));
  // Stops here if a symbol is missing, before a null pointer could be called.
  ASSERT_TRUE(create && destroy && isCubemap && harmonics);

  TKtx1Bundle* light = create(lightKtx.data(), static_cast<std::uint32_t>(lightKtx.size()));
  ASSERT_NE(light, nullptr);
  EXPECT_TRUE(isCubemap(light));
  float sh[27] = {};
  harmonics(light, sh);
  // The coefficients pass through text of six significant digits, so the allowed error is
  // relative; the small constant covers values near zero.
  for (int i = 0; i < 27; ++i) EXPECT_NEAR(sh[i], expected[i], std::abs(expected[i]) * 1e-5 + 1e-7) << i;
  destroy(light);

  TKtx1Bundle* sky = create(skyBytes.data(), static_cast<std::uint32_t>(skyBytes.size()));
  ASSERT_NE(sky, nullptr);
  EXPECT_TRUE(isCubemap(sky));
  // Both bundles are destroyed before dlclose, since the code that frees them lives in the
  // library.
  destroy(sky);
  dlclose(engine);
}

TEST(IblBake, ABrightSpotIsClampedInTheLightButNotInTheNormalisedSky) {
  EquirectHdr image = iblBakeUniform(64, 32, 0.5f, 0.5f, 0.5f);
  // A 2 x 2 sun straight ahead (+Z, the centre of the picture) at 10000.
  for (int y = 15; y <= 16; ++y) {
    for (int x = 31; x <= 32; ++x) {
      float* p = &image.pixels[(static_cast<std::size_t>(y) * 64 + x) * 3];
      p[0] = p[1] = p[2] = 10000.f;
    }
  }
  // The four sun pixels cover well under 5 percent of the sphere, so the 95th percentile stays at
  // 0.5 and the limit is 25.
  const Level clampedTop = clamped(Pyramid::from(image).levels.front(), 50);
  EXPECT_NEAR(clampedTop.rgb[(16 * 64 + 32) * 3], 0.5f * 50, 1e-3);  // limited to 50 x the 95th percentile
  EXPECT_EQ(clampedTop.rgb[0], 0.5f);                                  // the rest untouched

  const ShowcaseIblBake light = bakeShowcaseIblFrom(image);
  const Normalized n = normalized(Pyramid::from(image), 50.0, 0.72);
  const KtxLayout lightKtx = readKtx(light.ktx);
  // +Z face (index 4), centre texel of level 0: the clamped sun, scaled by k.
  const std::size_t centre = 4 * 256 * 256 + 128 * 256 + 128;
  // The clamped sun is about 25 before scaling; an unclamped one would be near 10000 and far over
  // this bound.
  EXPECT_LT(unpackTexel(lightKtx.faces[0][centre])[0], 26 * n.k);
  EXPECT_GT(unpackTexel(lightKtx.faces[0][centre])[0], 5 * n.k);
  // The key light points at the sun, from the unclamped first band.
  EXPECT_GT(light.keyDirection[2], 0.99);
  // The ratio is also taken before clamping, where the small sun outweighs the even grey.
  EXPECT_GT(light.directionalRatio, 0.5);

  const KtxLayout sky = readKtx(bakeShowcaseSkyFrom(image, 50.0, 0.72));
  ASSERT_EQ(sky.levels, 1u);
  EXPECT_EQ(sky.faceSize, 768u);
  const std::size_t skyCentre = 4 * 768 * 768 + 384 * 768 + 384;
  // Bilinear sample exactly between the four sun pixels: full brightness, times k.
  EXPECT_NEAR(unpackTexel(sky.faces[0][skyCentre])[0], 10000 * n.k, 10000 * n.k * 0.02);
  const std::vector<std::uint8_t> rawSkyBytes = bakeShowcaseSkyFrom(image, std::nullopt, std::nullopt);
  const KtxLayout rawSky = readKtx(rawSkyBytes);
  EXPECT_NEAR(unpackTexel(rawSky.faces[0][skyCentre])[0], 10000, 10000 * 0.02);
  EXPECT_NEAR(unpackTexel(rawSky.faces[0][0])[1], 0.5, 0.01);
  // The sky's SH text is nine lines of three zeros.
  std::string zeros;
  for (int i = 0; i < 9; ++i) zeros += "0 0 0\n";
  // Both zero bytes, after the key and after the text, belong to the stored value and are compared
  // too.
  EXPECT_EQ(sky.keyValue, std::string("sh\0", 3) + zeros + std::string(1, '\0'));

  // n was made with the same clamp and target as the bake, so its coefficients are those written
  // into the file.
  expectTheEngineReads(light.ktx, n.sh, rawSkyBytes);
}

TEST(IblBakeSteps, AnEmptyLightKeepsItsFactorAndAWhiteKeyFromAbove) {
  // A black picture has a clamp limit of 0 and no ambient light, so it passes through the clamp
  // unchanged and takes the fallback factor.
  const Normalized n = normalized(Pyramid::from(iblBakeUniform(32, 16, 0, 0, 0)), 50.0, 0.72);
  EXPECT_EQ(n.k, 1.0);
  std::array<double, 3> color{};
  EXPECT_EQ(keyDirectionFrom(n.sh, &color), (std::array<double, 3>{0, 1, 0}));
  EXPECT_EQ(color, (std::array<double, 3>{1, 1, 1}));
  EXPECT_EQ(directionalOf(n.sh), 0.0);
}

TEST(IblBake, BrokenBytesFailWithTheDecodersException) {
  // The line lacks a Radiance signature, so decoding has to fail before any baking starts.
  const std::vector<std::uint8_t> junk{'n', 'o', 'p', 'e', '\n'};
  EXPECT_THROW(bakeShowcaseIbl(junk), HdrFormatException);
  EXPECT_THROW(bakeShowcaseSky(junk, 50.0, 0.72), HdrFormatException);
}

}  // namespace
}  // namespace kestrune::hdri
