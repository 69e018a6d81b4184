#pragma once
// The small values and enumerations the viewer client exchanges with its callers and sends
// to the engine library. Every enumeration travels as the renderer's own number for the
// member: its ordinal, except the texture usages (bit values) and the scene asset types
// (numbers given by the engine library).
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/viewer_client/bindings/engine_handles.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune::viewer {

enum class LightType : int32_t { SUN, DIRECTIONAL, POINT, FOCUSED_SPOT, SPOT };
enum class ShadowType : int32_t { PCF, VSM, DPCF, PCSS, PCFd };
enum class QualityLevel : int32_t { LOW, MEDIUM, HIGH, ULTRA };
enum class BlendMode : int32_t { opaque, transparent };
enum class TextureSamplerType : int32_t {
  SAMPLER_2D,
  SAMPLER_2D_ARRAY,
  SAMPLER_CUBEMAP,
  SAMPLER_EXTERNAL,
  SAMPLER_3D,
  SAMPLER_CUBEMAP_ARRAY
};

#define KESTRUNE_TEXTURE_FORMATS(X)                                                                    \
  X(R8) X(R8_SNORM) X(R8UI) X(R8I) X(STENCIL8) X(R16F) X(R16UI) X(R16I) X(RG8) X(RG8_SNORM) X(RG8UI)   \
  X(RG8I) X(RGB565) X(RGB9_E5) X(RGB5_A1) X(RGBA4) X(DEPTH16) X(RGB8) X(SRGB8) X(RGB8_SNORM) X(RGB8UI) \
  X(RGB8I) X(DEPTH24) X(R32F) X(R32UI) X(R32I) X(RG16F) X(RG16UI) X(RG16I) X(R11F_G11F_B10F) X(RGBA8)  \
  X(SRGB8_A8) X(RGBA8_SNORM) X(UNUSED) X(RGB10_A2) X(RGBA8UI) X(RGBA8I) X(DEPTH32F) X(DEPTH24_STENCIL8) \
  X(DEPTH32F_STENCIL8) X(RGB16F) X(RGB16UI) X(RGB16I) X(RG32F) X(RG32UI) X(RG32I) X(RGBA16F)           \
  X(RGBA16UI) X(RGBA16I) X(RGB32F) X(RGB32UI) X(RGB32I) X(RGBA32F) X(RGBA32UI) X(RGBA32I) X(EAC_R11)   \
  X(EAC_R11_SIGNED) X(EAC_RG11) X(EAC_RG11_SIGNED) X(ETC2_RGB8) X(ETC2_SRGB8) X(ETC2_RGB8_A1)          \
  X(ETC2_SRGB8_A1) X(ETC2_EAC_RGBA8) X(ETC2_EAC_SRGBA8) X(DXT1_RGB) X(DXT1_RGBA) X(DXT3_RGBA)          \
  X(DXT5_RGBA) X(DXT1_SRGB) X(DXT1_SRGBA) X(DXT3_SRGBA) X(DXT5_SRGBA) X(RGBA_ASTC_4x4)                 \
  X(RGBA_ASTC_5x4) X(RGBA_ASTC_5x5) X(RGBA_ASTC_6x5) X(RGBA_ASTC_6x6) X(RGBA_ASTC_8x5)                 \
  X(RGBA_ASTC_8x6) X(RGBA_ASTC_8x8) X(RGBA_ASTC_10x5) X(RGBA_ASTC_10x6) X(RGBA_ASTC_10x8)              \
  X(RGBA_ASTC_10x10) X(RGBA_ASTC_12x10) X(RGBA_ASTC_12x12) X(SRGB8_ALPHA8_ASTC_4x4)                    \
  X(SRGB8_ALPHA8_ASTC_5x4) X(SRGB8_ALPHA8_ASTC_5x5) X(SRGB8_ALPHA8_ASTC_6x5) X(SRGB8_ALPHA8_ASTC_6x6)  \
  X(SRGB8_ALPHA8_ASTC_8x5) X(SRGB8_ALPHA8_ASTC_8x6) X(SRGB8_ALPHA8_ASTC_8x8)                           \
  X(SRGB8_ALPHA8_ASTC_10x5) X(SRGB8_ALPHA8_ASTC_10x6) X(SRGB8_ALPHA8_ASTC_10x8)                        \
  X(SRGB8_ALPHA8_ASTC_10x10) X(SRGB8_ALPHA8_ASTC_12x10) X(SRGB8_ALPHA8_ASTC_12x12) X(RED_RGTC1)        \
  X(SIGNED_RED_RGTC1) X(RED_GREEN_RGTC2) X(SIGNED_RED_GREEN_RGTC2) X(RGB_BPTC_SIGNED_FLOAT)            \
  X(RGB_BPTC_UNSIGNED_FLOAT) X(RGBA_BPTC_UNORM) X(SRGB_ALPHA_BPTC_UNORM)

#define KESTRUNE_ENUM_MEMBER(name) name,
enum class TextureFormat : int32_t { KESTRUNE_TEXTURE_FORMATS(KESTRUNE_ENUM_MEMBER) };
#undef KESTRUNE_ENUM_MEMBER

enum class TextureMinFilter : int32_t {
  NEAREST,
  LINEAR,
  NEAREST_MIPMAP_NEAREST,
  LINEAR_MIPMAP_NEAREST,
  NEAREST_MIPMAP_LINEAR,
  LINEAR_MIPMAP_LINEAR
};
enum class TextureMagFilter : int32_t { NEAREST, LINEAR };
enum class PixelDataFormat : int32_t { R, R_INTEGER, RG, RG_INTEGER, RGB, RGB_INTEGER, RGBA, RGBA_INTEGER };
enum class PixelDataType : int32_t {
  UBYTE,
  BYTE,
  USHORT,
  SHORT,
  UINT,
  INT,
  HALF,
  FLOAT,
  COMPRESSED,
  UINT_10F_11F_11F_REV,
  USHORT_565,
  UINT_2_10_10_10_REV
};
enum class TextureUsage : uint16_t {
  TEXTURE_USAGE_COLOR_ATTACHMENT = 0x1,
  TEXTURE_USAGE_DEPTH_ATTACHMENT = 0x2,
  TEXTURE_USAGE_STENCIL_ATTACHMENT = 0x4,
  TEXTURE_USAGE_UPLOADABLE = 0x8,
  TEXTURE_USAGE_SAMPLEABLE = 0x10,
  TEXTURE_USAGE_BLIT_SRC = 0x40,
  TEXTURE_USAGE_GEN_MIPMAPPABLE = 0x200
};
enum class SceneAssetType : int32_t { gltf = 0, geometry = 1, light = 2, skybox = 3, ibl = 4, image = 5, gizmo = 6 };
enum class AndroidTextureSource : int32_t { surfaceTexture };

// The number the engine library takes for a member.
template <typename E>
constexpr int32_t engineValue(E member) {
  return static_cast<int32_t>(member);
}

// A set of usages as the 16-bit OR of their bits; 0 for none.
uint16_t textureUsageFlags(std::initializer_list<TextureUsage> usages);

// The member at an engine number read back (Texture_getFormat); throws std::out_of_range for a
// number outside the declaration.
TextureFormat textureFormatFromEngine(uint32_t value);

// "LightType.DIRECTIONAL": the enumeration's name, a point and the member's name.
std::string toString(LightType v);
std::string toString(ShadowType v);
std::string toString(QualityLevel v);
std::string toString(BlendMode v);
std::string toString(TextureSamplerType v);
std::string toString(TextureFormat v);
std::string toString(TextureMinFilter v);
std::string toString(TextureMagFilter v);
std::string toString(PixelDataFormat v);
std::string toString(PixelDataType v);
std::string toString(TextureUsage v);
std::string toString(SceneAssetType v);
std::string toString(AndroidTextureSource v);

// A colour in linear light.
struct LinearColor {
  double r = 0;
  double g = 0;
  double b = 0;

  // Component-wise, so two colours with a NaN component differ; an object equals itself.
  bool operator==(const LinearColor& o) const { return this == &o || (r == o.r && g == o.g && b == o.b); }
  std::size_t hashCode() const;
  std::string toString() const;
};

struct Viewport {
  int width = 0;
  int height = 0;
  bool operator==(const Viewport&) const = default;
};

using Matrix4 = toolkit::Matrix4;

double4x4 matrix4ToDouble4x4(const Matrix4& matrix);
Matrix4 double4x4ToMatrix4(const double4x4& value);

}  // namespace kestrune::viewer
