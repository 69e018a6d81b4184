#pragma once
// A mutable straight-alpha RGBA8 pixel buffer for heavy pixel work on any thread:
// row-major, 4 bytes per pixel, stride = width * 4, no padding.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace toolkit {

class Image;

// Every failure of this library (bad arguments, undecodable or oversized data, encoder
// errors) is reported with this exception; what() is a readable sentence.
class RasterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class ResizeFilter {
  nearest,   // pixel replication / decimation
  bilinear,  // triangle filter, widened when shrinking so it does not alias
  cubic,     // Catmull-Rom, widened when shrinking
  box,       // area average: the mean of the covered source area (meant for shrinking)
};

class RgbaImage {
 public:
  RgbaImage() = default;  // null, 0 x 0
  // Transparent black pixels. Throws RasterError for negative or unaddressable sizes.
  RgbaImage(int width, int height);
  // Takes straight RGBA bytes; size must be width * height * 4.
  RgbaImage(int width, int height, std::vector<std::uint8_t> rgba);

  // Un-premultiplies the canvas image's pixels.
  static RgbaImage fromCanvasImage(const Image& image);
  // Premultiplies into an immutable canvas image.
  Image toCanvasImage() const&;
  // The same without a copy: the pixels move into the image, premultiplied where they are.
  Image toCanvasImage() &&;

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return width_ * 4; }
  bool isNull() const { return width_ == 0 || height_ == 0; }
  std::size_t byteCount() const { return pixels_.size(); }

  std::uint8_t* data() { return pixels_.data(); }
  const std::uint8_t* data() const { return pixels_.data(); }
  std::uint8_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * stride(); }
  const std::uint8_t* row(int y) const {
    return pixels_.data() + static_cast<std::size_t>(y) * stride();
  }
  const std::vector<std::uint8_t>& bytes() const { return pixels_; }
  std::vector<std::uint8_t> takeBytes() &&;

  // Bounds-checked; throws RasterError outside the image.
  Rgba pixel(int x, int y) const;
  void setPixel(int x, int y, Rgba value);
  void fill(Rgba value);

  // The part of the rectangle that lies inside the image (null when none does).
  RgbaImage cropped(int x, int y, int width, int height) const;
  RgbaImage flippedHorizontally() const;  // mirror left-right
  RgbaImage flippedVertically() const;    // mirror top-bottom
  // Clockwise by quarterTurns * 90 degrees; any integer, negative turns counter-clockwise.
  RgbaImage rotated(int quarterTurns) const;
  // Mirror over the main diagonal (width and height swap).
  RgbaImage transposed() const;
  // Colour is filtered premultiplied, so fully transparent pixels do not bleed into their
  // neighbours. Throws RasterError for a non-positive size.
  RgbaImage resized(int width, int height, ResizeFilter filter) const;

  friend bool operator==(const RgbaImage& a, const RgbaImage& b) {
    return a.width_ == b.width_ && a.height_ == b.height_ && a.pixels_ == b.pixels_;
  }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace toolkit
