/*
 * Scatters pixels band by band: diffuse hands the image to the band runner, which calls
 * diffuseBand through the function that diffuseWork makes. A band first works out the luma of the
 * rows it holds, halo included, then hashes each position to choose the source pixel to copy. The
 * result depends on the pixels, mode, seed and origin alone, so bands share no state and the way
 * the image is cut does not show.
 */
#include "app/imaging/stylize/diffuse.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "app/imaging/kernels/cell_grid.h"
#include "app/imaging/stylize/stylize_basic.h"

namespace kestrune {

namespace {

// The neighbours in table order, as (column offset, row offset).
constexpr int kNeighbours[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

}  // namespace

std::string toString(DiffuseMode value) {
  switch (value) {
    case DiffuseMode::normal:
      return "DiffuseMode.normal";
    case DiffuseMode::darkenOnly:
      return "DiffuseMode.darkenOnly";
    case DiffuseMode::lightenOnly:
      return "DiffuseMode.lightenOnly";
    case DiffuseMode::anisotropic:
      return "DiffuseMode.anisotropic";
  }
  return "DiffuseMode.normal";
}

int lumaAt(const std::uint8_t* pixel) {
  const int a = pixel[3];
  return stylizeLuma(unpremultiply(pixel[0], a), unpremultiply(pixel[1], a), unpremultiply(pixel[2], a));
}

Bytes diffuseBand(const BandSlice& slice, DiffuseMode mode, std::int64_t seed, std::int64_t originX,
                  std::int64_t originY) {
  if (slice.width <= 0 || slice.end <= slice.start) return {};
  const std::int64_t w = slice.width;
  // Only the low 32 bits of the seed take part.
  const std::uint32_t g = mix32(static_cast<std::uint32_t>(seed));
  Bytes out(static_cast<std::size_t>(w * (slice.end - slice.start) * 4));
  // The luma of every pixel the slice holds, worked out once.
  const SliceRows held = sliceRows(slice);
  std::vector<int> luma(static_cast<std::size_t>((held.sliceEnd - held.sliceTop) * w));
  for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = lumaAt(slice.bytes.data() + i * 4);
  // Pixel index in the slice of (x, y), both clamped to the image.
  auto at = [&](std::int64_t x, std::int64_t y) { return slice.rowStart(y) + std::clamp<std::int64_t>(x, 0, w - 1); };
  std::uint8_t* o = out.data();
  for (std::int64_t y = slice.start; y < slice.end; ++y) {
    // Left of or above the origin the difference is negative; the cast wraps it modulo 2^32, so
    // padding needs no case of its own.
    const std::uint32_t rowHash = mix32(g ^ static_cast<std::uint32_t>(y - originY));
    for (std::int64_t x = 0; x < w; ++x, o += 4) {
      const std::uint32_t h = mix32(rowHash ^ static_cast<std::uint32_t>(x - originX));
      const std::int64_t self = at(x, y);
      auto neighbour = [&](int k) { return at(x + kNeighbours[k][0], y + kNeighbours[k][1]); };
      std::int64_t chosen = self;
      switch (mode) {
        case DiffuseMode::normal:
          // The low three bits name one of the eight table entries. At the image border clamping
          // can turn that entry into the pixel itself.
          chosen = neighbour(h & 7);
          break;
        case DiffuseMode::darkenOnly: {
          const std::int64_t n = neighbour(h & 7);
          if (luma[n] < luma[self]) chosen = n;
          break;
        }
        case DiffuseMode::lightenOnly: {
          const std::int64_t n = neighbour(h & 7);
          if (luma[n] > luma[self]) chosen = n;
          break;
        }
        case DiffuseMode::anisotropic: {
          std::int64_t index[8];
          int d[8], dmin = 256;
          for (int k = 0; k < 8; ++k) {
            index[k] = neighbour(k);
            d[k] = std::abs(luma[index[k]] - luma[self]);
            dmin = std::min(dmin, d[k]);
          }
          std::int64_t candidates[8];
          std::uint32_t count = 0;
          for (int k = 0; k < 8; ++k) {
            // With differences 3, 10, 11, 12 and four larger ones, dmin is 3 and the limit 11, so
            // three candidates stay. The neighbour that set dmin passes its own test, so count is
            // at least 1 and the modulo below never divides by zero.
            if (d[k] <= dmin + 8) candidates[count++] = index[k];
          }
          chosen = candidates[(h >> 3) % count];
          break;
        }
      }
      std::memcpy(o, slice.bytes.data() + chosen * 4, 4);
    }
  }
  return out;
}

BandFunction diffuseWork(DiffuseMode mode, std::int64_t seed, std::int64_t originX, std::int64_t originY) {
  return [=](const BandSlice& slice) { return diffuseBand(slice, mode, seed, originX, originY); };
}

QCoro::Task<toolkit::Image> diffuse(toolkit::Image image, DiffuseMode mode, std::int64_t originX,
                                    std::int64_t originY, FilterRunContext context, std::int64_t seed) {
  // The halo of 1 matches the reach of kNeighbours; a wider table would need a wider halo.
  return runPixelateBands(std::move(image), 1, std::move(context), diffuseWork(mode, seed, originX, originY));
}

}  // namespace kestrune
