/*
 * Builds pixel buffers from sizes, bytes or canvas images, and crops, mirrors, turns and resamples
 * them. Both sizing constructors run the same size check and collapse an image with a zero side to
 * 0 x 0. The geometric operations leave their source unchanged and write into a new image.
 * Resizing either picks nearest pixels directly or builds a weight table per axis, filters rows
 * into premultiplied floats, then filters columns and divides the alpha back out.
 */
#include "toolkit/raster/rgba_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "toolkit/canvas/image.h"

namespace toolkit {
namespace {

// The signs are tested before the casts, since a negative int would turn into a huge unsigned
// value. A zero side passes and gives 0 bytes.
std::size_t checkedByteCount(int width, int height) {
  if (width < 0 || height < 0) {
    throw RasterError("Image size " + std::to_string(width) + " x " + std::to_string(height) +
                      " is negative");
  }
  // Two non-negative ints multiply to less than 2^62, so the product times 4 still fits in 64
  // bits.
  const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  // A row must stay addressable with int strides.
  if (static_cast<std::uint64_t>(width) * 4 > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ||
      bytes > std::numeric_limits<std::size_t>::max() / 2) {
    // A width of 536870912 or more ends here even when the height is 0, as width * 4 then exceeds
    // the largest int.
    throw RasterError("Image size " + std::to_string(width) + " x " + std::to_string(height) +
                      " is too large");
  }
  return static_cast<std::size_t>(bytes);
}

// One output sample of a separable resampler: weights over source indices [first, first+n).
struct Taps {
  // Weight k applies to source index first + k.
  int first = 0;
  // Scaled by makeTaps to add up to 1, so that a flat area keeps its value.
  std::vector<float> weights;
};

double triangle(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

double catmullRom(double x) {
  x = std::fabs(x);
  if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
  if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
  return 0.0;
}

// Both sizes must be positive: dstSize is a divisor, and the clamps need srcSize - 1 to be at
// least 0. resized checks this before it calls.
std::vector<Taps> makeTaps(int srcSize, int dstSize, ResizeFilter filter) {
  std::vector<Taps> taps(static_cast<std::size_t>(dstSize));
  const double scale = static_cast<double>(srcSize) / dstSize;  // source pixels per output pixel
  for (int i = 0; i < dstSize; ++i) {
    Taps& t = taps[static_cast<std::size_t>(i)];
    if (filter == ResizeFilter::box) {
      // Overlap of the output pixel's footprint [i*scale, (i+1)*scale) with each source pixel.
      const double lo = i * scale, hi = (i + 1) * scale;
      // Shrinking 5 pixels to 2 gives a scale of 2.5. Output 0 covers [0, 2.5), so sources 0, 1
      // and 2 overlap it by 1, 1 and 0.5, which normalise to 0.4, 0.4 and 0.2.
      const int first = std::clamp(static_cast<int>(std::floor(lo)), 0, srcSize - 1);
      // Ceil minus one leaves out a pixel that only touches the right edge: hi = 2.0 gives last =
      // 1. The lower bound of the clamp keeps at least one tap.
      const int last = std::clamp(static_cast<int>(std::ceil(hi)) - 1, first, srcSize - 1);
      t.first = first;
      for (int s = first; s <= last; ++s) {
        const double w = std::min<double>(hi, s + 1) - std::max<double>(lo, s);
        t.weights.push_back(static_cast<float>(std::max(w, 0.0)));
      }
    } else {
      // Reach of the kernel in source pixels before it is stretched.
      const double support = filter == ResizeFilter::cubic ? 2.0 : 1.0;
      const double stretch = std::max(1.0, scale);  // widen the kernel when shrinking
      // Pixel centres lie half a pixel after their index, hence the two shifts. Shrinking 4 to 2
      // puts output 0 at 0.5, midway between sources 0 and 1.
      const double centre = (i + 0.5) * scale - 0.5;
      // Floor plus one and ceil minus one skip indices exactly at the kernel's ends, where the
      // weight is 0. A centre of 0.25 with reach 1 gives taps 0 and 1.
      const int first = static_cast<int>(std::floor(centre - support * stretch)) + 1;
      const int last = static_cast<int>(std::ceil(centre + support * stretch)) - 1;
      // Out-of-range taps fold onto the edge pixel (clamp-to-edge).
      const int lo = std::clamp(first, 0, srcSize - 1);
      const int hi = std::clamp(last, 0, srcSize - 1);
      t.first = lo;
      t.weights.assign(static_cast<std::size_t>(hi - lo + 1), 0.0f);
      // This runs over the unclamped range, so that weight beyond the border is kept. With a
      // centre of -0.25 and the triangle, taps -1 (0.25) and 0 (0.75) both add to source 0.
      for (int s = first; s <= last; ++s) {
        const double x = (s - centre) / stretch;
        const double w = filter == ResizeFilter::cubic ? catmullRom(x) : triangle(x);
        t.weights[static_cast<std::size_t>(std::clamp(s, 0, srcSize - 1) - lo)] += static_cast<float>(w);
      }
    }
    double sum = 0;
    for (float w : t.weights) sum += w;
    // Weights without a positive total cannot be normalised, so source index first is taken whole.
    if (sum <= 0) {
      t.weights.assign(1, 1.0f);
    } else {
      for (float& w : t.weights) w = static_cast<float>(w / sum);
    }
  }
  return taps;
}

// Clamping comes before the cast, which would otherwise wrap: 260 becomes 255, not 4.
std::uint8_t toByte(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

RgbaImage::RgbaImage(int width, int height) : width_(width), height_(height) {
  pixels_.assign(checkedByteCount(width, height), 0);
  // A request for 0 x 5 becomes 0 x 0, so that null images compare equal whatever size was asked
  // for.
  if (isNull()) width_ = height_ = 0, pixels_.clear();
}

// The vector is taken over before its length is checked, so a caller who moved it in has lost the
// bytes if this throws.
RgbaImage::RgbaImage(int width, int height, std::vector<std::uint8_t> rgba)
    : width_(width), height_(height), pixels_(std::move(rgba)) {
  const std::size_t need = checkedByteCount(width, height);
  if (pixels_.size() != need) {
    throw RasterError("RGBA image of " + std::to_string(width) + " x " + std::to_string(height) +
                      " needs " + std::to_string(need) + " bytes, got " +
                      std::to_string(pixels_.size()));
  }
  if (isNull()) width_ = height_ = 0, pixels_.clear();
}

RgbaImage RgbaImage::fromCanvasImage(const Image& image) {
  if (image.isNull()) return RgbaImage();
  return RgbaImage(image.width(), image.height(), image.straightBytes());
}

Image RgbaImage::toCanvasImage() const& {
  if (isNull()) return Image();
  return Image::fromStraight(width_, height_, pixels_);
}

Image RgbaImage::toCanvasImage() && {
  if (isNull()) return Image();
  // takeBytes zeroes both members, and the order in which arguments are evaluated is not fixed, so
  // the size is saved first.
  const int width = width_, height = height_;
  return Image::fromStraight(width, height, std::move(*this).takeBytes());
}

// Zeroing the size together with giving up the store leaves a consistent null image behind.
std::vector<std::uint8_t> RgbaImage::takeBytes() && {
  width_ = height_ = 0;
  return std::move(pixels_);
}

Rgba RgbaImage::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    throw RasterError("Pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                      ") is outside the " + std::to_string(width_) + " x " +
                      std::to_string(height_) + " image");
  }
  const std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void RgbaImage::setPixel(int x, int y, Rgba v) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    throw RasterError("Pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                      ") is outside the " + std::to_string(width_) + " x " +
                      std::to_string(height_) + " image");
  }
  std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * 4;
  p[0] = v.r, p[1] = v.g, p[2] = v.b, p[3] = v.a;
}

// The store's length is a multiple of 4, so whole pixels are written; a null image has no bytes
// and is left alone.
void RgbaImage::fill(Rgba v) {
  for (std::size_t i = 0; i < pixels_.size(); i += 4) {
    pixels_[i] = v.r, pixels_[i + 1] = v.g, pixels_[i + 2] = v.b, pixels_[i + 3] = v.a;
  }
}

RgbaImage RgbaImage::cropped(int x, int y, int w, int h) const {
  // 64-bit edges so that huge rectangles cannot overflow.
  const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
  // A negative width counts as 0 and so gives an empty result. For x = -5 and w = 7 the right edge
  // is 2, which leaves columns 0 and 1.
  const std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(x) + std::max(w, 0), width_);
  const std::int64_t y1 = std::min<std::int64_t>(static_cast<std::int64_t>(y) + std::max(h, 0), height_);
  // Returning here keeps negative differences away from the constructor, which throws on them.
  if (x1 <= x0 || y1 <= y0) return RgbaImage();
  RgbaImage out(static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
  for (int r = 0; r < out.height_; ++r) {
    std::memcpy(out.row(r), row(static_cast<int>(y0) + r) + x0 * 4, static_cast<std::size_t>(out.stride()));
  }
  return out;
}

RgbaImage RgbaImage::flippedHorizontally() const {
  RgbaImage out(width_, height_);
  for (int y = 0; y < height_; ++y) {
    const std::uint32_t* src = reinterpret_cast<const std::uint32_t*>(row(y));
    std::uint32_t* dst = reinterpret_cast<std::uint32_t*>(out.row(y));
    // Reversing 32-bit units moves whole pixels and keeps the order of the four channels inside
    // each.
    std::reverse_copy(src, src + width_, dst);
  }
  return out;
}

RgbaImage RgbaImage::flippedVertically() const {
  RgbaImage out(width_, height_);
  for (int y = 0; y < height_; ++y) {
    std::memcpy(out.row(y), row(height_ - 1 - y), static_cast<std::size_t>(stride()));
  }
  return out;
}

RgbaImage RgbaImage::transposed() const {
  RgbaImage out(height_, width_);
  for (int y = 0; y < out.height_; ++y) {
    std::uint32_t* dst = reinterpret_cast<std::uint32_t*>(out.row(y));
    for (int x = 0; x < out.width_; ++x) {
      // out(x, y) = in(y, x), so the output column selects the source row.
      std::memcpy(dst + x, row(x) + static_cast<std::size_t>(y) * 4, 4);
    }
  }
  return out;
}

RgbaImage RgbaImage::rotated(int quarterTurns) const {
  // The remainder of a negative number is negative in C++: -1 % 4 is -1, and adding 4 before the
  // second remainder gives 3, one turn counter-clockwise.
  const int turns = ((quarterTurns % 4) + 4) % 4;
  if (turns == 0) return *this;
  if (turns == 2) {
    RgbaImage out(width_, height_);
    const std::uint32_t* src = reinterpret_cast<const std::uint32_t*>(data());
    // With no padding between rows, a half turn is the whole pixel sequence read backwards.
    std::reverse_copy(src, src + static_cast<std::size_t>(width_) * height_,
                      reinterpret_cast<std::uint32_t*>(out.data()));
    return out;
  }
  RgbaImage out(height_, width_);
  for (int y = 0; y < out.height_; ++y) {
    std::uint32_t* dst = reinterpret_cast<std::uint32_t*>(out.row(y));
    for (int x = 0; x < out.width_; ++x) {
      // Clockwise: out(x, y) = in(y, H-1-x); counter-clockwise: out(x, y) = in(W-1-y, x).
      const int sx = turns == 1 ? y : width_ - 1 - y;
      // For a 3 x 2 source turned clockwise, out(0, 0) reads in(0, 1), the bottom-left pixel.
      const int sy = turns == 1 ? height_ - 1 - x : x;
      std::memcpy(dst + x, row(sy) + static_cast<std::size_t>(sx) * 4, 4);
    }
  }
  return out;
}

RgbaImage RgbaImage::resized(int w, int h, ResizeFilter filter) const {
  if (w <= 0 || h <= 0) {
    throw RasterError("Cannot resize to " + std::to_string(w) + " x " + std::to_string(h));
  }
  if (isNull()) throw RasterError("Cannot resize a null image");
  RgbaImage out(w, h);
  if (filter == ResizeFilter::nearest) {
    std::vector<int> xs(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
      // Takes the source pixel under the output pixel's centre, (x + 0.5) * width_ / w, in
      // integers. Enlarging 2 to 4 gives columns 0, 0, 1, 1. The list serves every row.
      xs[static_cast<std::size_t>(x)] =
          std::min(width_ - 1, static_cast<int>((static_cast<std::int64_t>(x) * 2 + 1) * width_ / (2 * w)));
    }
    for (int y = 0; y < h; ++y) {
      const int sy = std::min(height_ - 1, static_cast<int>((static_cast<std::int64_t>(y) * 2 + 1) * height_ / (2 * h)));
      const std::uint8_t* src = row(sy);
      std::uint8_t* dst = out.row(y);
      for (int x = 0; x < w; ++x) std::memcpy(dst + x * 4, src + xs[static_cast<std::size_t>(x)] * 4, 4);
    }
    return out;
  }

  const std::vector<Taps> tx = makeTaps(width_, w, filter);
  const std::vector<Taps> ty = makeTaps(height_, h, filter);
  // Horizontal pass into premultiplied floats, one row per source row.
  std::vector<float> mid(static_cast<std::size_t>(w) * height_ * 4);
  std::vector<float> pre(static_cast<std::size_t>(width_) * 4);
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* src = row(y);
    for (int x = 0; x < width_; ++x) {
      const float a = src[x * 4 + 3] / 255.0f;
      pre[x * 4 + 0] = src[x * 4 + 0] * a;
      pre[x * 4 + 1] = src[x * 4 + 1] * a;
      pre[x * 4 + 2] = src[x * 4 + 2] * a;
      // Alpha stays on the 0..255 scale; only the colours are multiplied by the 0..1 fraction.
      pre[x * 4 + 3] = src[x * 4 + 3];
    }
    // Rows of mid are w pixels wide, already the output width, while their number is still
    // height_.
    float* m = mid.data() + static_cast<std::size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      const Taps& t = tx[static_cast<std::size_t>(x)];
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = pre.data() + (t.first + static_cast<int>(k)) * 4;
        const float wgt = t.weights[k];
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * wgt;
      }
      for (int c = 0; c < 4; ++c) m[x * 4 + c] = acc[c];
    }
  }
  // Vertical pass, back to straight alpha.
  std::vector<float> acc(static_cast<std::size_t>(w) * 4);
  for (int y = 0; y < h; ++y) {
    const Taps& t = ty[static_cast<std::size_t>(y)];
    // The accumulator row is reused, so the previous output row must be cleared.
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const float* m = mid.data() + static_cast<std::size_t>(t.first + static_cast<int>(k)) * w * 4;
      const float wgt = t.weights[k];
      for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += m[i] * wgt;
    }
    std::uint8_t* dst = out.row(y);
    for (int x = 0; x < w; ++x) {
      const float a = std::clamp(acc[x * 4 + 3], 0.0f, 255.0f);
      const std::uint8_t alpha = toByte(a);
      dst[x * 4 + 3] = alpha;
      // An alpha that rounds to 0 gets black as its colour, and this exit also keeps a zero out of
      // the division below.
      if (alpha == 0) {
        dst[x * 4 + 0] = dst[x * 4 + 1] = dst[x * 4 + 2] = 0;
        continue;
      }
      // Uses the alpha before rounding, which went through the same weights as the colours. Red
      // 200 at alpha 127.5 was stored as 100, and 100 * (255 / 127.5) gives 200 again.
      const float unpremul = 255.0f / a;
      for (int c = 0; c < 3; ++c) dst[x * 4 + c] = toByte(acc[x * 4 + c] * unpremul);
    }
  }
  return out;
}

}  // namespace toolkit
