/*
 * Wraps RGBA8 byte stores as shared, read-only images and converts pixels between premultiplied
 * and straight alpha. The factories refuse a negative size, turn a zero width or height into the
 * null image, and otherwise hand their store to a shared pointer aimed at its first byte, together
 * with whatever frees it. Straight input is premultiplied before it becomes an image, and the
 * straight form is worked out again on request.
 */
#include "toolkit/canvas/image.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "toolkit/canvas/parallel.h"
#include "toolkit/core/zeroed_bytes.h"

namespace toolkit {
namespace {
// Signs are tested first, because a negative int cast to size_t would turn into a huge count. A 2
// x 2 image needs 16 bytes, so 15 throws.
void checkSize(int w, int h, std::size_t bytes) {
  if (w < 0 || h < 0) throw std::invalid_argument("Image: negative size");
  // Widened before multiplying: 32768 x 16384 x 4 is 2^31, one more than a 32-bit int holds.
  const std::size_t need = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  if (bytes != need) {
    throw std::invalid_argument("Image: expected " + std::to_string(need) + " bytes, got " +
                                std::to_string(bytes));
  }
}
}  // namespace

Image Image::fromPremultiplied(int width, int height, std::vector<std::uint8_t> rgba) {
  checkSize(width, height, rgba.size());
  if (width == 0 || height == 0) return Image();
  auto store = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
  // Read before the move below empties `store`. The aliasing shared_ptr then points at the bytes
  // while owning the vector.
  const std::uint8_t* first = store->data();
  return Image(width, height, std::shared_ptr<const std::uint8_t>(std::move(store), first));
}

Image Image::fromSharedPremultiplied(int width, int height, std::shared_ptr<const std::vector<std::uint8_t>> rgba) {
  checkSize(width, height, rgba ? rgba->size() : 0);
  // A null store with a nonzero size has already thrown above, since it counts as 0 bytes.
  if (width == 0 || height == 0 || !rgba) return Image();
  const std::uint8_t* first = rgba->data();
  return Image(width, height, std::shared_ptr<const std::uint8_t>(std::move(rgba), first));
}

Image Image::fromFilledBytes(int width, int height, std::unique_ptr<std::uint8_t[]> rgba) {
  if (width < 0 || height < 0) throw std::invalid_argument("Image: negative size");
  if (width == 0 || height == 0 || !rgba) return Image();
  // The array deleter is named because a shared_ptr to a single byte would call delete, not
  // delete[].
  return Image(width, height, std::shared_ptr<const std::uint8_t>(rgba.release(), std::default_delete<std::uint8_t[]>()));
}

Image Image::fromStraight(int width, int height, const std::uint8_t* rgba) {
  // A negative side counts as 0 here so that nothing is read from `rgba`; fromPremultiplied then
  // throws for it.
  const std::size_t n = static_cast<std::size_t>(width < 0 ? 0 : width) * (height < 0 ? 0 : height);
  std::vector<std::uint8_t> px(rgba, rgba + n * 4);
  premultiplyInPlace(px.data(), n);
  return fromPremultiplied(width, height, std::move(px));
}

Image Image::fromStraight(int width, int height, const std::vector<std::uint8_t>& rgba) {
  checkSize(width, height, rgba.size());
  return fromStraight(width, height, rgba.data());
}

Image Image::fromStraight(int width, int height, std::vector<std::uint8_t>&& rgba) {
  // Checked before the pixels change, so a throw leaves the caller's vector as it was.
  checkSize(width, height, rgba.size());
  premultiplyInPlace(rgba.data(), rgba.size() / 4);
  return fromPremultiplied(width, height, std::move(rgba));
}

Image Image::fromFreshPixels(int width, int height, const std::function<void(std::uint8_t* rgba)>& write) {
  if (width < 0 || height < 0) throw std::invalid_argument("Image: negative size");
  if (width == 0 || height == 0) return Image();
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  ZeroedBytes store = allocateZeroedBytes(bytes);
  // A large picture is drawn whole: its pages come in on the pool at once instead of one fault
  // at a time on the drawing thread wherever its first operation is not drawn in bands.
  populatePagesInParallel(store.get(), bytes);
  write(store.get());
  // The deleter goes along into the shared_ptr, which must free the block the way it was
  // allocated.
  const ZeroedBytesRelease release = store.get_deleter();
  return Image(width, height, std::shared_ptr<const std::uint8_t>(store.release(), release));
}

std::vector<std::uint8_t> Image::premultipliedBytes() const {
  const std::uint8_t* p = pixels_.get();
  return p ? std::vector<std::uint8_t>(p, p + byteCount()) : std::vector<std::uint8_t>();
}

std::vector<std::uint8_t> Image::straightBytes() const {
  std::vector<std::uint8_t> px = premultipliedBytes();
  unpremultiplyInPlace(px.data(), px.size() / 4);
  return px;
}

void premultiplyInPlace(std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    const unsigned a = p[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) {
      // For colour 100 at alpha 128, v is 12928, v >> 8 is 50, and 12978 >> 8 gives 50.
      const unsigned v = p[c] * a + 128;
      p[c] = static_cast<std::uint8_t>((v + (v >> 8)) >> 8);  // exact round(v * a / 255)
    }
  }
}

namespace {

// The straight form of one premultiplied pixel that is neither opaque nor clear.
inline void unpremultiplyPixel(const std::uint8_t* from, std::uint8_t* to, unsigned a) {
  for (int c = 0; c < 3; ++c) {
    // Adding a / 2 rounds to nearest, and `a` must not be 0. Colour 100 at alpha 128 gives 25564 /
    // 128 = 199, so a straight 200 may come back one lower.
    const unsigned v = (from[c] * 255u + a / 2) / a;
    // A colour above its alpha is not valid premultiplied data and would pass 255: 200 at alpha
    // 128 gives 398.
    to[c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
  }
  to[3] = static_cast<std::uint8_t>(a);
}

}  // namespace

void unpremultiplyInPlace(std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    const unsigned a = p[3];
    if (a == 255) continue;
    // Clear pixels have no colour to recover, and dividing by their alpha would be a division by
    // zero.
    if (a == 0) {
      p[0] = p[1] = p[2] = 0;
      continue;
    }
    unpremultiplyPixel(p, p, a);
  }
}

void unpremultiplyInto(const std::uint8_t* from, std::uint8_t* to, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    // A run of opaque pixels is copied whole: a screen picture is mostly opaque.
    std::size_t run = i;
    while (run < n && from[run * 4 + 3] == 255) ++run;
    if (run > i) {
      std::memcpy(to + i * 4, from + i * 4, (run - i) * 4);
      i = run;
      continue;
    }
    const std::uint8_t* s = from + i * 4;
    std::uint8_t* d = to + i * 4;
    const unsigned a = s[3];
    if (a == 0) {
      d[0] = d[1] = d[2] = d[3] = 0;
    } else {
      unpremultiplyPixel(s, d, a);
    }
    ++i;
  }
}

}  // namespace toolkit
