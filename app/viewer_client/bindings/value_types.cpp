/*
 * Turns the client's value types into readable text and converts matrices, usage flags and texture
 * formats to or from the engine's forms. Most enum overloads of toString pass a name array to
 * memberName, which indexes it by the enum's engine number, so the order of each array must follow
 * the enum's values. The matrix functions map between a flat column-major array and the engine's
 * nested columns.
 */
#include "app/viewer_client/bindings/value_types.h"

#include <functional>
#include <sstream>
#include <stdexcept>

namespace kestrune::viewer {
namespace {

// Builds "Enum.MEMBER" by position: with the LightType names, ordinal 3 gives
// "LightType.FOCUSED_SPOT". An ordinal outside the array does not throw but prints as its number,
// so 9 gives "LightType.9".
template <std::size_t N>
std::string memberName(const char* enumName, const std::array<const char*, N>& names, int32_t ordinal) {
  std::string out = enumName;
  out += '.';
  if (ordinal >= 0 && static_cast<std::size_t>(ordinal) < N) {
    out += names[static_cast<std::size_t>(ordinal)];
  } else {
    out += std::to_string(ordinal);
  }
  return out;
}

// Turns each entry of the format list into a string literal followed by a comma; the array's size
// is then deduced from the number of entries.
#define KESTRUNE_NAME(name) #name,
constexpr std::array kTextureFormatNames{KESTRUNE_TEXTURE_FORMATS(KESTRUNE_NAME)};
#undef KESTRUNE_NAME
// An entry's position is its format number, and the size also bounds textureFormatFromEngine. The
// assertion catches an added or dropped entry, but not two swapped ones.
static_assert(kTextureFormatNames.size() == 109);

// Formats 3 as "3.0" but leaves "0.5" and "1e+20" alone; the 'n' in the search set keeps "nan" and
// "inf" from gaining a suffix.
std::string decimal(double v) {
  std::ostringstream out;
  // Seventeen significant digits let any finite double be read back exactly, at the price of 0.1
  // printing as 0.10000000000000001.
  out.precision(17);
  out << v;
  std::string text = out.str();
  // Integral values keep a fractional part, as numbers print in messages elsewhere.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

// Combines the usages with OR, so repeats and order do not matter and an empty list gives 0.
uint16_t textureUsageFlags(std::initializer_list<TextureUsage> usages) {
  uint16_t flags = 0;
  for (TextureUsage u : usages) flags |= static_cast<uint16_t>(u);
  return flags;
}

TextureFormat textureFormatFromEngine(uint32_t value) {
  // The value is unsigned, so one upper bound is enough: 108 is the last number accepted and 109
  // throws. Without the check, the cast would yield a format that has no name.
  if (value >= kTextureFormatNames.size()) {
    throw std::out_of_range("Unknown texture format number " + std::to_string(value));
  }
  return static_cast<TextureFormat>(value);
}

std::string toString(LightType v) {
  return memberName("LightType", std::array{"SUN", "DIRECTIONAL", "POINT", "FOCUSED_SPOT", "SPOT"}, engineValue(v));
}
std::string toString(ShadowType v) {
  return memberName("ShadowType", std::array{"PCF", "VSM", "DPCF", "PCSS", "PCFd"}, engineValue(v));
}
std::string toString(QualityLevel v) {
  return memberName("QualityLevel", std::array{"LOW", "MEDIUM", "HIGH", "ULTRA"}, engineValue(v));
}
std::string toString(BlendMode v) {
  return memberName("BlendMode", std::array{"opaque", "transparent"}, engineValue(v));
}
std::string toString(TextureSamplerType v) {
  return memberName("TextureSamplerType",
                    std::array{"SAMPLER_2D", "SAMPLER_2D_ARRAY", "SAMPLER_CUBEMAP", "SAMPLER_EXTERNAL",
                               "SAMPLER_3D", "SAMPLER_CUBEMAP_ARRAY"},
                    engineValue(v));
}
std::string toString(TextureFormat v) { return memberName("TextureFormat", kTextureFormatNames, engineValue(v)); }
std::string toString(TextureMinFilter v) {
  return memberName("TextureMinFilter",
                    std::array{"NEAREST", "LINEAR", "NEAREST_MIPMAP_NEAREST", "LINEAR_MIPMAP_NEAREST",
                               "NEAREST_MIPMAP_LINEAR", "LINEAR_MIPMAP_LINEAR"},
                    engineValue(v));
}
std::string toString(TextureMagFilter v) {
  return memberName("TextureMagFilter", std::array{"NEAREST", "LINEAR"}, engineValue(v));
}
std::string toString(PixelDataFormat v) {
  return memberName("PixelDataFormat",
                    std::array{"R", "R_INTEGER", "RG", "RG_INTEGER", "RGB", "RGB_INTEGER", "RGBA", "RGBA_INTEGER"},
                    engineValue(v));
}
std::string toString(PixelDataType v) {
  return memberName("PixelDataType",
                    std::array{"UBYTE", "BYTE", "USHORT", "SHORT", "UINT", "INT", "HALF", "FLOAT", "COMPRESSED",
                               "UINT_10F_11F_11F_REV", "USHORT_565", "UINT_2_10_10_10_REV"},
                    engineValue(v));
}
std::string toString(TextureUsage v) {
  // Usages are flags to be ORed together, not positions in a list, so they are matched by case. A
  // combined mask matches no single case and prints as its number.
  switch (v) {
    case TextureUsage::TEXTURE_USAGE_COLOR_ATTACHMENT: return "TextureUsage.TEXTURE_USAGE_COLOR_ATTACHMENT";
    case TextureUsage::TEXTURE_USAGE_DEPTH_ATTACHMENT: return "TextureUsage.TEXTURE_USAGE_DEPTH_ATTACHMENT";
    case TextureUsage::TEXTURE_USAGE_STENCIL_ATTACHMENT: return "TextureUsage.TEXTURE_USAGE_STENCIL_ATTACHMENT";
    case TextureUsage::TEXTURE_USAGE_UPLOADABLE: return "TextureUsage.TEXTURE_USAGE_UPLOADABLE";
    case TextureUsage::TEXTURE_USAGE_SAMPLEABLE: return "TextureUsage.TEXTURE_USAGE_SAMPLEABLE";
    case TextureUsage::TEXTURE_USAGE_BLIT_SRC: return "TextureUsage.TEXTURE_USAGE_BLIT_SRC";
    case TextureUsage::TEXTURE_USAGE_GEN_MIPMAPPABLE: return "TextureUsage.TEXTURE_USAGE_GEN_MIPMAPPABLE";
  }
  return "TextureUsage." + std::to_string(static_cast<int>(v));
}
std::string toString(SceneAssetType v) {
  return memberName("SceneAssetType", std::array{"gltf", "geometry", "light", "skybox", "ibl", "image", "gizmo"},
                    engineValue(v));
}
std::string toString(AndroidTextureSource v) {
  return memberName("AndroidTextureSource", std::array{"surfaceTexture"}, engineValue(v));
}

std::size_t LinearColor::hashCode() const {
  // XOR ignores channel order, so (1, 0, 0) and (0, 1, 0) share a hash; telling such colours apart
  // is left to the equality comparison.
  std::hash<double> h;
  return h(r) ^ h(g) ^ h(b);
}

std::string LinearColor::toString() const {
  // For example, channels 1, 0.5 and 0 give "LinearColor(1.0, 0.5, 0.0)".
  return "LinearColor(" + decimal(r) + ", " + decimal(g) + ", " + decimal(b) + ")";
}

double4x4 matrix4ToDouble4x4(const Matrix4& matrix) {
  double4x4 out{};
  // Element k goes to column k / 4, row k % 4: element 13, the y translation, lands in col[3][1].
  for (std::size_t k = 0; k < 16; ++k) out.col[k / 4][k % 4] = matrix.m[k];
  return out;
}

Matrix4 double4x4ToMatrix4(const double4x4& value) {
  std::array<double, 16> values{};
  // Uses the same index mapping in the other direction, so a matrix converted to the engine's form
  // and back keeps every element in place.
  for (std::size_t k = 0; k < 16; ++k) values[k] = value.col[k / 4][k % 4];
  return Matrix4::fromColumnMajor(values);
}

}  // namespace kestrune::viewer
