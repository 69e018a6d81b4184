#pragma once
// Radiance RGBE files (".hdr") decoded into linear float RGB: the "#?RADIANCE" or "#?RGBE"
// signature, the standard orientation only (-Y H +X W), flat or new-style run-length
// encoded scanlines.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune::hdri {

// One equirectangular HDR picture: width x height pixels of three floats (R, G, B, linear
// radiance), row-major, row 0 at the top (the file's first scanline).
struct EquirectHdr {
  int width = 0;
  int height = 0;
  std::vector<float> pixels;  // width * height * 3

  const float* pixel(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
};

// A Radiance file (or an environment blob) that cannot be read; what() is the message.
class HdrFormatException : public std::runtime_error {
 public:
  explicit HdrFormatException(const std::string& message) : std::runtime_error(message) {}
  std::string toString() const { return std::string("HdrFormatException: ") + what(); }
};

// Header lines (the signature, the variables and the resolution line) longer than this many
// bytes are refused; real files keep theirs well below it.
constexpr std::size_t kMaxHdrHeaderLine = 512;

// Pictures larger than this a side are refused before anything is allocated for them.
constexpr int kMaxHdrSide = 16384;

EquirectHdr decodeRadianceHdr(std::span<const std::uint8_t> bytes);

}  // namespace kestrune::hdri
