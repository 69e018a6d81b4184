#pragma once
// An immutable picture of premultiplied RGBA8 pixels, row-major, 4 bytes per pixel.
// Copies share the pixel store, so images pass cheaply between threads.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace toolkit {

class Image {
 public:
  Image() = default;  // the null image, 0 x 0

  // Takes premultiplied RGBA bytes; size must be width * height * 4.
  static Image fromPremultiplied(int width, int height, std::vector<std::uint8_t> rgba);
  // Shares a pixel store the caller promises never to write again (no copy).
  static Image fromSharedPremultiplied(int width, int height, std::shared_ptr<const std::vector<std::uint8_t>> rgba);
  // Premultiplies straight-alpha RGBA bytes; size must be width * height * 4.
  static Image fromStraight(int width, int height, const std::uint8_t* rgba);
  static Image fromStraight(int width, int height, const std::vector<std::uint8_t>& rgba);
  // The same, premultiplied in place in the store it is given: no second copy of the pixels.
  static Image fromStraight(int width, int height, std::vector<std::uint8_t>&& rgba);
  // Hands `write` a fresh store of width * height premultiplied pixels (rows of width * 4
  // bytes) that reads transparent everywhere, and keeps what it wrote as the image (no copy).
  // A large store is not cleared by hand: its pages come zeroed as they are first written.
  static Image fromFreshPixels(int width, int height, const std::function<void(std::uint8_t* rgba)>& write);
  // Keeps a store of width * height * 4 bytes, every one of which its writer has filled and is
  // done with, as the image (no copy). A store the heap hands out again comes warm and uncleared.
  static Image fromFilledBytes(int width, int height, std::unique_ptr<std::uint8_t[]> rgba);

  int width() const { return width_; }
  int height() const { return height_; }
  bool isNull() const { return width_ == 0 || height_ == 0; }
  std::size_t byteCount() const { return static_cast<std::size_t>(width_) * height_ * 4; }

  // Premultiplied pixels, valid while this image (or a copy) lives; nullptr when null.
  const std::uint8_t* premultipliedData() const { return pixels_.get(); }
  std::vector<std::uint8_t> premultipliedBytes() const;
  std::vector<std::uint8_t> straightBytes() const;

  // How many images hold this pixel store (0 for the null image): lets a caller see that
  // nobody else kept a copy.
  long shareCount() const { return pixels_ ? pixels_.use_count() : 0; }

  // Same pixel store (not a pixel comparison).
  bool sharesPixelsWith(const Image& other) const { return pixels_ == other.pixels_; }

 private:
  Image(int w, int h, std::shared_ptr<const std::uint8_t> px) : width_(w), height_(h), pixels_(std::move(px)) {}
  int width_ = 0;
  int height_ = 0;
  // The first byte of the store; the pointer owns whatever holds the bytes (a vector or a
  // fresh block).
  std::shared_ptr<const std::uint8_t> pixels_;
};

// Premultiplies / un-premultiplies RGBA bytes in place (rounding to nearest).
void premultiplyInPlace(std::uint8_t* rgba, std::size_t pixelCount);
void unpremultiplyInPlace(std::uint8_t* rgba, std::size_t pixelCount);
// Writes the straight form of `pixelCount` premultiplied pixels at `from` to `to` in one pass:
// the same bytes as copying them and un-premultiplying the copy in place. The two ranges must
// not overlap.
void unpremultiplyInto(const std::uint8_t* from, std::uint8_t* to, std::size_t pixelCount);

}  // namespace toolkit
