/*
 * Adds seeded noise to an image's premultiplied bytes wherever the gallery's pins blur.
 * galleryNoisePass copies the pixels and settings into one argument object and hands it to a
 * worker, which shares no pixels with the caller. There galleryNoiseBytes weighs each visible
 * pixel by the pins, draws values from NoiseField, and adds them to the straight colour before
 * premultiplying again. NoiseField keeps no running state, so a value depends only on seed,
 * settings, channel and position, not on the order of the pixels.
 */
#include "app/imaging/blur/blur_gallery/gallery_noise.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/core/isolate.h"
#include "app/imaging/filters/filter_refusal.h"
#include "app/imaging/kernels/cell_grid.h"

namespace kestrune {

namespace {

// mix32(mix32(mix32(s) ^ a) ^ b) over the low 32 bits of each value.
inline std::uint32_t chain(std::uint32_t s, std::int64_t a, std::int64_t b) {
  // The casts wrap modulo 2^32, so positions left of or above the content hash as well: -1 becomes
  // 4294967295.
  return mix32(mix32(mix32(s) ^ static_cast<std::uint32_t>(a)) ^ static_cast<std::uint32_t>(b));
}

// Dividing by 2^32 gives 0 up to but never 1, which the logarithm in the Gaussian case relies on.
inline double unitOf(std::uint32_t h) { return h / 4294967296.0; }

// The noise values of one run: channel c's hash streams start at seed x 4 + c, + 8 for the second
// Gaussian draw and + 16 for the grain lattice.
class NoiseField {
 public:
  // Seed 1 gives base 4: channels 0 to 3 use streams 4 to 7, the second Gaussian draw 12 to 15 and
  // the lattice 20 to 23. The cell side runs from 1 pixel at size 0 to 4 pixels at size 1.
  explicit NoiseField(const GalleryNoiseArgs& args)
      : type_(args.type), roughness_(args.roughness), cell_(args.size * 3 + 1),
        base_(static_cast<std::uint32_t>(static_cast<std::uint64_t>(args.seed) * 4u)) {}

  double unit(std::int64_t x, std::int64_t y, int c) const { return unitOf(chain(base_ + c, y, x)); }

  double signedValue(std::int64_t x, std::int64_t y, int c) const {
    switch (type_) {
      case GalleryNoiseType::uniform: return 2 * unit(x, y, c) - 1;
      case GalleryNoiseType::gaussian: {
        const double u1 = unit(x, y, c);
        const double u2 = unitOf(chain(base_ + c + 8, y, x));
        // Box-Muller: two uniform draws make one normal value, halved to a standard deviation of
        // 0.5. 1 - u1 is never 0, so the logarithm stays finite. Unlike the other types, the
        // result can pass 1 in size.
        return std::sqrt(-2 * std::log(1 - u1)) * std::cos(2 * std::numbers::pi * u2) / 2;
      }
      case GalleryNoiseType::grain: {
        const double cx = x / cell_, cy = y / cell_;
        // Floor, not a cast, which would round negative positions towards zero: with cells of 4, x
        // = -1 lies in cell -1 at fx 0.75.
        const double fi = std::floor(cx), fj = std::floor(cy);
        const auto i = static_cast<std::int64_t>(fi), j = static_cast<std::int64_t>(fj);
        const double fx = cx - fi, fy = cy - fj;
        const std::uint32_t s = base_ + c + 16;
        auto corner = [s](std::int64_t a, std::int64_t b) { return 2 * unitOf(chain(s, b, a)) - 1; };
        // Bilinear blend of the four corners. Neighbouring cells hash the same shared corners, so
        // no seams appear between them.
        const double lattice = (corner(i, j) * (1 - fx) + corner(i + 1, j) * fx) * (1 - fy) +
                               (corner(i, j + 1) * (1 - fx) + corner(i + 1, j + 1) * fx) * fy;
        // Roughness trades the smooth lattice for independent noise per pixel; at 1 only the
        // latter is left.
        return lattice * (1 - roughness_) + (2 * unit(x, y, c) - 1) * roughness_;
      }
    }
    return 0;
  }

 private:
  GalleryNoiseType type_;
  double roughness_;
  double cell_;
  std::uint32_t base_;
};

inline std::uint8_t store(double straight, int alpha) {
  const double v = std::clamp(straight, 0.0, 255.0);
  // A premultiplied channel may not exceed its alpha, hence the upper bound. Straight 200 at alpha
  // 128 is stored as 100.
  return static_cast<std::uint8_t>(std::clamp<long>(std::lround(v * alpha / 255), 0, alpha));
}

}  // namespace

std::string toString(GalleryNoiseType type) {
  switch (type) {
    case GalleryNoiseType::uniform: return "GalleryNoiseType.uniform";
    case GalleryNoiseType::gaussian: return "GalleryNoiseType.gaussian";
    case GalleryNoiseType::grain: return "GalleryNoiseType.grain";
  }
  return "GalleryNoiseType.grain";
}

double galleryNoiseWeight(Point p, const std::vector<LensPinGeometry>& lenses,
                          const std::vector<SpinPinGeometry>& spins) {
  double w = 0;
  for (const LensPinGeometry& lens : lenses) {
    // The test also keeps the division from a zero maxBlur.
    if (lens.maxBlur > 0) w = std::max(w, lens.radiusAt(p) / lens.maxBlur);
  }
  for (const SpinPinGeometry& spin : spins) {
    // With feather 0.25 the weight is 1 up to rho 0.75, one half at 0.875 and 0 from the ellipse
    // outwards.
    if (spin.angle > 0) w = std::max(w, 1 - rampStep(1 - spin.feather, 1, spin.rhoAt(p)));
  }
  return std::clamp(w, 0.0, 1.0);
}

Bytes galleryNoiseBytes(GalleryNoiseArgs args) {
  const NoiseField noise(args);
  const int width = args.width, height = args.height;
  // A channel whose share is 0 adds exactly nothing: it is not computed.
  const bool mono = args.color < 1, colour = args.color > 0;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = args.bytes.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, p += 4) {
      const int a = p[3];
      // Alpha is a divisor further down.
      if (a == 0) continue;
      const double w = galleryNoiseWeight({x + 0.5, y + 0.5}, args.lenses, args.spins);
      if (!(w > 0)) continue;
      // Hashing the position relative to the content ties the pattern to it: with content starting
      // at pixel 10, originX is -10 and that pixel hashes as 0.
      const std::int64_t nx = static_cast<std::int64_t>(x) + args.originX;
      const std::int64_t ny = static_cast<std::int64_t>(y) + args.originY;
      const double m = mono ? noise.signedValue(nx, ny, 0) : 0;
      double n[3] = {0, 0, 0};
      if (colour) {
        for (int c = 0; c < 3; ++c) n[c] = noise.signedValue(nx, ny, c + 1);
      }
      double straight[3];
      for (int c = 0; c < 3; ++c) straight[c] = p[c] * 255.0 / a;
      const double luma = (0.2126 * straight[0] + 0.7152 * straight[1] + 0.0722 * straight[2]) / 255;
      // Highlights act only above a brightness of 0.75. At 0.875, h is 0.5, so highlights 0 halves
      // the noise there and removes it on white.
      const double s = std::clamp((luma - 0.75) / 0.25, 0.0, 1.0);
      const double h = s * s * (3 - 2 * s);
      // Full amount and weight give a swing of 32 levels out of 255 for a noise value of 1.
      const double k = args.amount * 32 * w * ((args.highlights - 1) * h + 1);
      for (int c = 0; c < 3; ++c) {
        p[c] = store(straight[c] + ((1 - args.color) * m + args.color * n[c]) * k, a);
      }
    }
  }
  // A member of a parameter is not moved on return by itself; without the move all the pixels
  // would be copied.
  return std::move(args.bytes);
}

QCoro::Task<toolkit::Image> galleryNoisePass(toolkit::Image image, std::vector<LensPinGeometry> lenses, Point origin,
                                             FilterRunContext context, std::int64_t seed,
                                             std::vector<SpinPinGeometry> spins, double amount, double color,
                                             double highlights, double roughness, double size,
                                             GalleryNoiseType type) {
  const std::uint8_t* pixels = image.premultipliedData();
  if (!pixels) throw FilterRefusal(kFilterCouldNotRead);
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
  GalleryNoiseArgs args;
  // The image stays untouched; the worker writes to this copy.
  args.bytes.assign(pixels, pixels + image.byteCount());
  args.width = image.width();
  args.height = image.height();
  args.originX = static_cast<int>(std::lround(origin.x));
  args.originY = static_cast<int>(std::lround(origin.y));
  args.lenses = std::move(lenses);
  args.spins = std::move(spins);
  args.type = type;
  args.amount = amount;
  args.size = size;
  args.roughness = roughness;
  args.color = color;
  args.highlights = highlights;
  args.seed = seed;
  // The lambda is mutable so that it can move the arguments, pixels included, on into the call.
  QCoro::Task<Bytes> job = runIsolated([args = std::move(args)]() mutable { return galleryNoiseBytes(std::move(args)); },
                                       "gallery_noise");
  Bytes bytes = co_await std::move(job);
  // The worker is not interrupted by a cancel; its finished result is dropped here instead.
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
  co_return toolkit::Image::fromPremultiplied(image.width(), image.height(), std::move(bytes));
}

}  // namespace kestrune
