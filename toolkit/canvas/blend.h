#pragma once
// The 29 blend modes and the pixel kernels that composite premultiplied RGBA8 with them.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace toolkit {

// The order is the stored index of a mode.
enum class BlendMode {
  clear, src, dst, srcOver, dstOver, srcIn, dstIn, srcOut, dstOut, srcATop, dstATop, xor_, plus,
  modulate, screen, overlay, darken, lighten, colorDodge, colorBurn, hardLight, softLight,
  difference, exclusion, multiply, hue, saturation, color, luminosity
};
inline constexpr int kBlendModeCount = 29;

const char* blendModeName(BlendMode mode);  // "srcOver", "xor", ...
std::optional<BlendMode> blendModeFromName(std::string_view name);

using Rgba8 = std::array<std::uint8_t, 4>;  // premultiplied R, G, B, A

// One premultiplied source pixel over one premultiplied destination pixel.
Rgba8 blendPixel(BlendMode mode, Rgba8 src, Rgba8 dst);

// Composites `count` pixels in place: dst = dst + coverage * (blend(src, dst) - dst).
// srcStep is 4 for a row of source pixels or 0 for one constant pixel; coverage may be null
// (full coverage everywhere).
void blendRow(BlendMode mode, const std::uint8_t* src, int srcStep, const std::uint8_t* coverage,
              std::uint8_t* dst, int count);

}  // namespace toolkit
