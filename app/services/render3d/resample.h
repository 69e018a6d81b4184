#pragma once
// Scaling rendered frames down and finding the ground footprint of what was drawn.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune::render3d {

// Area-weighted box filter of RGBA8 from sw x sh to dw x dh; equal sizes return the input.
std::vector<std::uint8_t> downsampleRgba(std::vector<std::uint8_t> rgba, int srcWidth, int srcHeight, int dstWidth,
                                         int dstHeight);

// [bottomRow, minX, maxX] of the pixels with alpha above 8: the lowest such row, and the
// column range over it and the rows up to 4 % of the height above it. None when nothing
// is drawn.
std::optional<std::array<int, 3>> scanSilhouette(const std::vector<std::uint8_t>& rgba, int width, int height);

}  // namespace kestrune::render3d
