/*
 * Turns an image into a noisy copy in one pass over its RGBA bytes. addNoise copies the pixels,
 * packs them with a seed made from the size, and awaits addNoiseBytes on a worker. There a single
 * NoiseRandom feeds every sample in pixel order, so the order and number of draws are part of the
 * result.
 */
#include "app/imaging/noise/add_noise.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/core/isolate.h"

namespace kestrune {

namespace {

// A deterministic stream of uniform reals in [0, 1): splitmix64 over the seed, 53 bits a draw.
class NoiseRandom {
 public:
  explicit NoiseRandom(std::int64_t seed) : state_(static_cast<std::uint64_t>(seed)) {}
  double next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits fill a double exactly, so the largest draw is 1 - 2^-53 and never 1; the
    // logarithm in the Gaussian branch relies on that.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
  }

 private:
  std::uint64_t state_;
};

// Half away from zero, for the values >= 0 this kernel rounds.
int roundToInt(double v) { return static_cast<int>(std::lround(v)); }

// Adds three noise values to the colour of one pixel of alpha `alpha` at byte position `at`.
void applyNoise(Bytes& bytes, std::size_t at, int alpha, double noiseR, double noiseG, double noiseB) {
  if (alpha == 0) return;
  const double noise[3] = {noiseR, noiseG, noiseB};
  for (int k = 0; k < 3; ++k) {
    std::uint8_t& b = bytes[at + static_cast<std::size_t>(k)];
    if (alpha == 255) {
      b = static_cast<std::uint8_t>(roundToInt(std::clamp(b + noise[k], 0.0, 255.0)));
    } else {
      // 60 at alpha 120 is a straight 127.5; noise of 20 makes it 147.5, stored as round(69.4) =
      // 69.
      const double v = std::clamp(b * 255.0 / alpha + noise[k], 0.0, 255.0);
      b = static_cast<std::uint8_t>(std::clamp(roundToInt(v * alpha / 255.0), 0, alpha));
    }
  }
}

}  // namespace

std::int64_t addNoiseSeed(int width, int height) {
  return (static_cast<std::int64_t>(width) * 73856093) ^ (static_cast<std::int64_t>(height) * 19349663);
}

Bytes addNoiseBytes(AddNoiseArgs args) {
  NoiseRandom random(args.seed);
  const double a = args.amount * 255;
  auto sample = [&random, a, gaussian = args.gaussian]() {
    if (!gaussian) return (2 * random.next() - 1) * a;
    const double u1 = random.next();
    const double u2 = random.next();
    // Box-Muller: 1 - u1 lies in (0, 1], so the logarithm stays finite. An amount of 0.2 gives a =
    // 51 and a deviation of 25.5.
    return std::sqrt(-2 * std::log(1 - u1)) * std::cos(2 * std::numbers::pi * u2) * a / 2;
  };
  Bytes& bytes = args.bytes;
  for (std::size_t at = 0; at + 3 < bytes.size(); at += 4) {
    const int alpha = bytes[at + 3];
    if (args.monochromatic) {
      const double n = sample();
      applyNoise(bytes, at, alpha, n, n, n);
    } else {
      // Separate statements fix the order R, G, B; as call arguments the draws would have no
      // specified order.
      const double r = sample();
      const double g = sample();
      const double b = sample();
      applyNoise(bytes, at, alpha, r, g, b);
    }
  }
  return std::move(args.bytes);
}

QCoro::Task<toolkit::Image> addNoise(toolkit::Image image, NoiseDistribution distribution, bool monochromatic,
                                     FilterRunContext context, double amount) {
  const std::uint8_t* pixels = image.premultipliedData();
  if (!pixels) throw FilterRefusal(kFilterCouldNotRead);
  const int width = image.width(), height = image.height();
  Bytes bytes(pixels, pixels + image.byteCount());
  if (amount > 0.001) {
    AddNoiseArgs args{std::move(bytes), amount, distribution == NoiseDistribution::gaussian, monochromatic,
                      addNoiseSeed(width, height)};
    QCoro::Task<Bytes> job =
        runIsolated([args = std::move(args)]() mutable { return addNoiseBytes(std::move(args)); }, "addNoise");
    bytes = co_await std::move(job);
  }
  // Asked outside the branch, so a run too faint to add noise can still be cancelled.
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
  co_return toolkit::Image::fromPremultiplied(width, height, std::move(bytes));
}

}  // namespace kestrune
