#include "app/services/hdri/radiance_hdr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

namespace kestrune::hdri {
namespace {

// Entry 0 is black; entry e is 2^(e - 136), exact powers of two.
const std::array<double, 256>& exponentScale() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    t[0] = 0.0;
    for (int e = 1; e < 256; ++e) t[e] = std::ldexp(1.0, e - 136);
    return t;
  }();
  return table;
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The bytes up to the next line feed, each taken as one Latin-1 character; a carriage
  // return stays part of the line. A line longer than kMaxHdrHeaderLine is refused.
  std::string readLine() {
    const std::size_t stop = std::min(bytes_.size(), pos_ + kMaxHdrHeaderLine + 1);
    std::size_t end = pos_;
    while (end < stop && bytes_[end] != 10) ++end;
    if (end == stop) {
      if (end - pos_ > kMaxHdrHeaderLine) {
        throw HdrFormatException("Header line longer than " + std::to_string(kMaxHdrHeaderLine) + " bytes");
      }
      throw HdrFormatException("Header ended without a newline");
    }
    std::string line;
    line.reserve(end - pos_);
    for (std::size_t i = pos_; i < end; ++i) line += static_cast<char>(bytes_[i]);
    pos_ = end + 1;
    return line;
  }

  // One scanline into the four planes (R, G, B, E) of `planes`, each `width` bytes.
  void readScanline(int width, std::uint8_t* planes) {
    const std::size_t n = bytes_.size();
    const std::size_t w = static_cast<std::size_t>(width);
    if (pos_ + 4 > n) throw HdrFormatException("File ended mid-scanline");
    const std::uint8_t* p = bytes_.data() + pos_;
    if (width >= 8 && width <= 32767 && p[0] == 2 && p[1] == 2 && (p[2] << 8 | p[3]) == width) {
      std::size_t at = pos_ + 4;
      for (int plane = 0; plane < 4; ++plane) {
        std::uint8_t* out = planes + plane * w;
        std::size_t filled = 0;
        while (filled < w) {
          if (at >= n) throw HdrFormatException("File ended mid-scanline");
          const unsigned count = bytes_[at++];
          if (count == 0) throw HdrFormatException("Zero-length span in a scanline");
          if (count <= 128) {
            if (filled + count > w) throw HdrFormatException("Literal span overruns the scanline");
            if (n - at < count) throw HdrFormatException("File ended mid-scanline");
            std::copy(bytes_.begin() + static_cast<long>(at), bytes_.begin() + static_cast<long>(at + count),
                      out + filled);
            at += count;
            filled += count;
          } else {
            const unsigned run = count - 128;
            if (filled + run > w) throw HdrFormatException("Run overruns the scanline");
            if (at >= n) throw HdrFormatException("File ended mid-scanline");
            std::fill(out + filled, out + filled + run, bytes_[at++]);
            filled += run;
          }
        }
      }
      pos_ = at;
      return;
    }
    if (p[0] == 1 && p[1] == 1 && p[2] == 1) throw HdrFormatException("Old-style RLE files are not supported");
    if (n - pos_ < w * 4) throw HdrFormatException("File ended mid-scanline");
    for (std::size_t x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) planes[c * w + x] = p[x * 4 + c];
    }
    pos_ += w * 4;
  }

  std::size_t remaining() const { return bytes_.size() - pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// The blanks of the resolution line: space, tab, line feed, vertical tab, form feed and
// carriage return.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The two numbers of "-Y <height> +X <width>", with one or more blanks between the parts and
// any blanks after the width; none for a line of another shape. One pass, no backtracking.
std::optional<std::pair<std::string, std::string>> resolutionNumbers(std::string_view line) {
  std::size_t at = 0;
  const auto word = [&](std::string_view w) {
    if (line.substr(at, w.size()) != w) return false;
    at += w.size();
    return true;
  };
  const auto blanks = [&] {
    const std::size_t from = at;
    while (at < line.size() && isBlank(line[at])) ++at;
    return at > from;
  };
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < line.size() && isDigit(line[at])) ++at;
    return std::string(line.substr(from, at - from));
  };
  if (!word("-Y") || !blanks()) return std::nullopt;
  std::string height = digits();
  if (height.empty() || !blanks() || !word("+X") || !blanks()) return std::nullopt;
  std::string width = digits();
  if (width.empty()) return std::nullopt;
  blanks();
  if (at != line.size()) return std::nullopt;
  return std::pair{std::move(height), std::move(width)};
}

int parseDimension(const std::string& digits) {
  // Digits only (the pattern says so); a number too long for an int fails like the
  // integer parser does.
  try {
    std::size_t used = 0;
    const long long value = std::stoll(digits, &used);
    if (used != digits.size() || value > 0x7fffffff) throw std::out_of_range("");
    return static_cast<int>(value);
  } catch (const std::exception&) {
    throw HdrFormatException("Invalid radix-10 number: " + digits);
  }
}

}  // namespace

EquirectHdr decodeRadianceHdr(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  const std::string first = reader.readLine();
  if (!first.starts_with("#?RADIANCE") && !first.starts_with("#?RGBE")) {
    throw HdrFormatException("Not a Radiance file");
  }
  bool ended = false;
  for (int i = 0; i < 256; ++i) {
    if (reader.readLine().empty()) {
      ended = true;
      break;
    }
  }
  if (!ended) throw HdrFormatException("Header has no end");

  const auto numbers = resolutionNumbers(reader.readLine());
  if (!numbers) throw HdrFormatException("Unsupported scanline orientation");
  const int height = parseDimension(numbers->first);
  const int width = parseDimension(numbers->second);
  if (width < 1 || height < 1) throw HdrFormatException("Empty image");

  // Sizes come from the file: refuse what no real environment needs, and rows that the bytes
  // left cannot hold even at their most compressed, before allocating for them. A file short
  // by less than one scanline is left to the scanline reader, which names where it ended.
  if (width > kMaxHdrSide || height > kMaxHdrSide) {
    throw HdrFormatException("Image larger than " + std::to_string(kMaxHdrSide) + " x " +
                             std::to_string(kMaxHdrSide) + " pixels");
  }
  const std::uint64_t w = static_cast<std::uint64_t>(width);
  const std::uint64_t smallestScanline =
      width >= 8 && width <= 32767 ? std::min<std::uint64_t>(w * 4, 4 + 4 * 2 * ((w + 126) / 127)) : w * 4;
  if (smallestScanline * static_cast<std::uint64_t>(height - 1) > reader.remaining()) {
    throw HdrFormatException("File too short for a " + std::to_string(width) + " x " + std::to_string(height) +
                             " image");
  }

  EquirectHdr image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(w) * height * 3);
  std::vector<std::uint8_t> planes(static_cast<std::size_t>(w) * 4);
  const auto& scale = exponentScale();
  for (int y = 0; y < height; ++y) {
    reader.readScanline(width, planes.data());
    float* out = image.pixels.data() + static_cast<std::size_t>(y) * w * 3;
    const std::uint8_t* r = planes.data();
    const std::uint8_t* g = r + w;
    const std::uint8_t* b = g + w;
    const std::uint8_t* e = b + w;
    for (std::size_t x = 0; x < w; ++x) {
      const double s = scale[e[x]];
      out[x * 3] = static_cast<float>(r[x] * s);
      out[x * 3 + 1] = static_cast<float>(g[x] * s);
      out[x * 3 + 2] = static_cast<float>(b[x] * s);
    }
  }
  return image;
}

}  // namespace kestrune::hdri
