/*
 * Checks the numbers, texts and equality rules of the values and wrappers that pass between the
 * client and the engine library. Expected enumeration numbers are written as literals, so a member
 * inserted ahead of a pinned one makes a test fail instead of quietly changing what is sent. The
 * later tests cover colours, the matrix conversions in both directions and equality of native
 * handles. The tests share no state of their own, so their order does not matter.
 */
#include "app/viewer_client/bindings/value_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/viewer_client/bindings/native_handle.h"

using namespace kestrune::viewer;

// SRGB_ALPHA_BPTC_UNORM is the last of 109 formats, so its 108 holds only while exactly as many
// members precede it. UNUSED has to keep its place at 33 as well: without it DEPTH32F would slide
// from 37 to 36.
TEST(EngineNumbers, EnumerationsTravelAsTheRenderersNumbers) {
  struct Case {
    int32_t sent;
    int32_t expected;
  };
  const Case cases[] = {
      {engineValue(LightType::DIRECTIONAL), 1},
      {engineValue(LightType::SPOT), 4},
      {engineValue(ShadowType::PCSS), 3},
      {engineValue(QualityLevel::LOW), 0},
      {engineValue(QualityLevel::MEDIUM), 1},
      {engineValue(QualityLevel::HIGH), 2},
      {engineValue(BlendMode::opaque), 0},
      {engineValue(BlendMode::transparent), 1},
      {engineValue(TextureSamplerType::SAMPLER_2D), 0},
      {engineValue(TextureFormat::RGBA8), 30},
      {engineValue(TextureFormat::SRGB8_A8), 31},
      {engineValue(TextureFormat::UNUSED), 33},
      {engineValue(TextureFormat::DEPTH32F), 37},
      {engineValue(TextureFormat::DEPTH24_STENCIL8), 38},
      {engineValue(TextureFormat::SRGB_ALPHA_BPTC_UNORM), 108},
      {engineValue(TextureMinFilter::LINEAR_MIPMAP_LINEAR), 5},
      {engineValue(TextureMagFilter::LINEAR), 1},
      {engineValue(PixelDataFormat::RGBA), 6},
      {engineValue(PixelDataType::UBYTE), 0},
      {engineValue(SceneAssetType::gltf), 0},
      {engineValue(SceneAssetType::geometry), 1},
      {engineValue(SceneAssetType::gizmo), 6},
  };
  for (const auto& c : cases) EXPECT_EQ(c.sent, c.expected);
}

TEST(EngineNumbers, UsageSetsAreTheOrOfTheirBits) {
  EXPECT_EQ(textureUsageFlags({}), 0);
  // 0x10 | 0x1 | 0x40 = 0x51. The usages are listed out of bit order, which must not affect the
  // result.
  EXPECT_EQ(textureUsageFlags({TextureUsage::TEXTURE_USAGE_SAMPLEABLE, TextureUsage::TEXTURE_USAGE_COLOR_ATTACHMENT,
                               TextureUsage::TEXTURE_USAGE_BLIT_SRC}),
            0x51);
  EXPECT_EQ(textureUsageFlags({TextureUsage::TEXTURE_USAGE_SAMPLEABLE, TextureUsage::TEXTURE_USAGE_DEPTH_ATTACHMENT,
                               TextureUsage::TEXTURE_USAGE_BLIT_SRC}),
            0x52);
  // 0x200 | 0x8 | 0x4 = 0x20c, which needs more than 8 bits: a set narrowed to one byte would come
  // back as 0x0c.
  EXPECT_EQ(textureUsageFlags({TextureUsage::TEXTURE_USAGE_GEN_MIPMAPPABLE, TextureUsage::TEXTURE_USAGE_UPLOADABLE,
                               TextureUsage::TEXTURE_USAGE_STENCIL_ATTACHMENT}),
            0x20c);
}

TEST(EngineNumbers, FormatsReadBackByPositionAndUnknownNumbersAreRefused) {
  EXPECT_EQ(textureFormatFromEngine(30), TextureFormat::RGBA8);
  EXPECT_EQ(textureFormatFromEngine(108), TextureFormat::SRGB_ALPHA_BPTC_UNORM);
  EXPECT_EQ(toString(textureFormatFromEngine(0)), "TextureFormat.R8");
  // The first number past the last member, 108, so a bound that is off by one fails here.
  EXPECT_THROW(textureFormatFromEngine(109), std::out_of_range);
}

// Texts keep the exact spelling of the member, such as the small d of PCFd and the small x of
// 10x10.
TEST(EngineNumbers, MembersPrintAsEnumerationDotMember) {
  EXPECT_EQ(toString(LightType::DIRECTIONAL), "LightType.DIRECTIONAL");
  EXPECT_EQ(toString(ShadowType::PCFd), "ShadowType.PCFd");
  EXPECT_EQ(toString(BlendMode::transparent), "BlendMode.transparent");
  EXPECT_EQ(toString(TextureFormat::RGBA8), "TextureFormat.RGBA8");
  EXPECT_EQ(toString(TextureFormat::DEPTH32F), "TextureFormat.DEPTH32F");
  EXPECT_EQ(toString(TextureFormat::RGBA_ASTC_10x10), "TextureFormat.RGBA_ASTC_10x10");
  EXPECT_EQ(toString(TextureUsage::TEXTURE_USAGE_BLIT_SRC), "TextureUsage.TEXTURE_USAGE_BLIT_SRC");
  EXPECT_EQ(toString(SceneAssetType::ibl), "SceneAssetType.ibl");
  EXPECT_EQ(toString(PixelDataType::UINT_2_10_10_10_REV), "PixelDataType.UINT_2_10_10_10_REV");
}

TEST(LinearColor, EqualityHashAndText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  LinearColor white{1, 1, 1};
  EXPECT_EQ(white, (LinearColor{1, 1, 1}));
  EXPECT_EQ(white.hashCode(), (LinearColor{1, 1, 1}).hashCode());
  EXPECT_FALSE(white == (LinearColor{1, 1, 0.5}));
  // Both hold NaN in r but are separate objects. NaN never equals NaN, so a == b is false, while a
  // == a is settled by the address comparison before a component is read.
  LinearColor a{nan, 0, 0};
  LinearColor b{nan, 0, 0};
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a == a);
  EXPECT_EQ((LinearColor{1, 0.25, 0}).toString(), "LinearColor(1.0, 0.25, 0.0)");
}

TEST(Double4x4, IdentityAndTranslationKeepColumnMajorOrder) {
  double4x4 identity = matrix4ToDouble4x4(Matrix4::identity());
  // k counts column by column: column k / 4, row k % 4. The diagonal therefore falls on 0, 5, 10
  // and 15, the multiples of 5.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(identity.col[k / 4][k % 4], (k % 5 == 0) ? 1.0 : 0.0) << k;
  EXPECT_TRUE(double4x4ToMatrix4(identity).isIdentity());

  double4x4 t = matrix4ToDouble4x4(Matrix4::translationValues(1, 2, 3));
  EXPECT_EQ(t.col[3][0], 1);
  EXPECT_EQ(t.col[3][1], 2);
  EXPECT_EQ(t.col[3][2], 3);
  double4x4 arbitrary{};
  // Sixteen different values, so a transposed conversion cannot pass: col[1][2] is k = 6 and holds
  // 9.0, while its mirror col[2][1] is k = 9 and holds 13.5.
  for (int k = 0; k < 16; ++k) arbitrary.col[k / 4][k % 4] = k * 1.5;
  Matrix4 back = double4x4ToMatrix4(arbitrary);
  EXPECT_EQ(back(2, 1), arbitrary.col[1][2]);  // row 2 of column 1
  EXPECT_EQ(matrix4ToDouble4x4(back).col[1][3], arbitrary.col[1][3]);
}

namespace {
// Two unrelated wrapper types around a bare address, so equality can be tried across types without
// an engine. Neither owns what it points to.
struct Wrapper : NativeHandle {
  explicit Wrapper(const void* h) : handle(h) {}
  const void* getNativeHandle() const override { return handle; }
  const void* handle;
};
struct OtherWrapper : NativeHandle {
  explicit OtherWrapper(const void* h) : handle(h) {}
  const void* getNativeHandle() const override { return handle; }
  const void* handle;
};
}  // namespace

TEST(NativeHandle, WrappersOfOneEngineObjectAreEqual) {
  // The integers only provide two distinct addresses; their values play no part.
  int objectA = 0, objectB = 0;
  Wrapper a1(&objectA), a2(&objectA), b(&objectB);
  OtherWrapper a3(&objectA);
  EXPECT_TRUE(a1 == a2);
  EXPECT_EQ(a1.hashCode(), a2.hashCode());
  EXPECT_TRUE(a1 == a3);  // identity is the engine object, whatever wraps it
  EXPECT_FALSE(a1 == b);
  EXPECT_FALSE(a1.equals(nullptr));
}
