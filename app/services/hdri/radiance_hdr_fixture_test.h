#pragma once
// Radiance HDR files written in code: the header, flat RGBE scanlines and new-style
// run-length scanlines, for the decoder's tests and the input campaign's base files.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::hdri::radiance_testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes header(int width, int height, const std::string& extra = "FORMAT=32-bit_rle_rgbe\n") {
  return text("#?RADIANCE\n" + extra + "\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n");
}

// Flat scanlines: RGBE per pixel.
inline Bytes flatFile(int width, int height, const std::vector<std::array<std::uint8_t, 4>>& pixels) {
  Bytes b = header(width, height);
  for (const auto& p : pixels) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// New-style run-length scanlines written the usual way: runs of equal bytes as runs, the
// rest as literal spans.
inline Bytes rleFile(int width, int height, const std::vector<std::array<std::uint8_t, 4>>& pixels) {
  Bytes b = header(width, height);
  for (int y = 0; y < height; ++y) {
    b.insert(b.end(), {2, 2, static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width & 0xFF)});
    for (int c = 0; c < 4; ++c) {
      std::vector<std::uint8_t> plane;
      for (int x = 0; x < width; ++x) plane.push_back(pixels[static_cast<std::size_t>(y) * width + x][c]);
      std::size_t x = 0;
      while (x < plane.size()) {
        std::size_t run = 1;
        while (x + run < plane.size() && run < 127 && plane[x + run] == plane[x]) ++run;
        if (run >= 3) {
          b.push_back(static_cast<std::uint8_t>(128 + run));
          b.push_back(plane[x]);
          x += run;
        } else {
          std::size_t literal = 0;
          while (x + literal < plane.size() && literal < 128) {
            const std::size_t at = x + literal;
            if (at + 2 < plane.size() && plane[at] == plane[at + 1] && plane[at] == plane[at + 2]) break;
            ++literal;
          }
          b.push_back(static_cast<std::uint8_t>(literal));
          b.insert(b.end(), plane.begin() + static_cast<long>(x), plane.begin() + static_cast<long>(x + literal));
          x += literal;
        }
      }
    }
  }
  return b;
}

}  // namespace kestrune::hdri::radiance_testing
