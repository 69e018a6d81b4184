/*
 * Reduces noise in up to four stages, each working on the bytes the one before it left: JPEG
 * deblocking, surface blur of single channels, surface blur of the luma, and a final pass that
 * blurs colour differences and sharpens luma. planReduceNoise turns the settings and scale into
 * radii, thresholds and the choice of stages; reduceNoise then runs that plan in order. Deblocking
 * and the merging of smoothed luma run as isolated jobs over the whole image, the other work in
 * bands. Cancellation surfaces as FilterCancelledSignal, either from the probe asked between
 * stages or from a band run that returns no bytes.
 */
#include "app/imaging/noise/reduce_noise.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <utility>

#include "app/core/isolate.h"
#include "app/imaging/blur/surface_blur.h"

namespace kestrune {

namespace {

// BT.709 luma weights and the colour-difference scales.
constexpr double kLumaR = 0.2126, kLumaG = 0.7152, kLumaB = 0.0722;
// These are 2 x (1 - kLumaB) and 2 x (1 - kLumaR), which keep Cb and Cr within +-127.5. finishRows
// divides by them and later multiplies by the same values, so both directions must change
// together.
constexpr double kCbScale = 1.8556, kCrScale = 1.5748;

int roundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

// A straight colour value 0 .. 255 premultiplied by `alpha` and kept at most the alpha.
std::uint8_t premultiplied(double value, int alpha) {
  // Only the upper end is limited here. Callers clamp the value to 0 .. 255 first, as a negative
  // one would wrap in the cast to a byte.
  return static_cast<std::uint8_t>(std::min(roundHalfAway(value * alpha / 255.0), alpha));
}

void throwIfCancelled(const FilterRunContext& context) {
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
}

// -- JPEG deblocking --------------------------------------------------------------------------

// The edge filter across the block edge between pixels p0 and q0 (byte offsets), with p1 and q1
// the pixels beyond them (p1 may be p0 itself, q1 q0 itself, at the image's edges).
void filterEdge(Bytes& bytes, std::size_t p1, std::size_t p0, std::size_t q0, std::size_t q1) {
  // At alpha 255 the premultiplied bytes equal the straight colour, so the filter can work on them
  // directly.
  if (bytes[p1 + 3] != 255 || bytes[p0 + 3] != 255 || bytes[q0 + 3] != 255 || bytes[q1 + 3] != 255) return;
  // Half away from zero of n / 8.
  auto eighth = [](int n) { return n < 0 ? -((-n + 4) / 8) : (n + 4) / 8; };
  for (std::size_t ch = 0; ch < 3; ++ch) {
    const int a = bytes[p1 + ch], c = bytes[p0 + ch], d = bytes[q0 + ch], b = bytes[q1 + ch];
    // Only a small step between two flat sides counts as a block edge; a step of 24 or more, or a
    // change of 6 or more beside it, is kept as picture detail. For 100, 100, 108, 108 the step is
    // 8, so e = 3 and g = 1, and the four become the ramp 101, 103, 105, 107.
    if (c == d || std::abs(d - c) >= 24 || std::abs(a - c) >= 6 || std::abs(b - d) >= 6) continue;
    const int diff = d - c;
    const int e = eighth(3 * diff), g = eighth(diff);
    bytes[p0 + ch] = static_cast<std::uint8_t>(std::clamp(c + e, 0, 255));
    bytes[q0 + ch] = static_cast<std::uint8_t>(std::clamp(d - e, 0, 255));
    // When p1 is p0 itself, this write would replace the stronger correction just stored there;
    // the same goes for q1 and q0.
    if (p1 != p0) bytes[p1 + ch] = static_cast<std::uint8_t>(std::clamp(a + g, 0, 255));
    if (q1 != q0) bytes[q1 + ch] = static_cast<std::uint8_t>(std::clamp(b - g, 0, 255));
  }
}

// -- Luma stage ---------------------------------------------------------------------------------

double lumaOf(const std::uint8_t* px) {
  // The alpha must not be 0; lumaPlaneRows tests it before calling.
  const double k = 255.0 / px[3];
  return px[0] * k * kLumaR + px[1] * k * kLumaG + px[2] * k * kLumaB;
}

// The band's luma as the red byte of premultiplied pixels of the same alpha (green and blue 0),
// so the surface blur can smooth it as one channel.
Bytes lumaPlaneRows(const BandSlice& slice) {
  const std::size_t w = static_cast<std::size_t>(slice.width);
  Bytes out(w * static_cast<std::size_t>(slice.end - slice.start) * 4, 0);
  for (std::int64_t y = slice.start; y < slice.end; ++y) {
    // rowStart counts pixels within the slice, hence the factor 4, while the output begins at the
    // band's own first row.
    const std::uint8_t* in = &slice.bytes[static_cast<std::size_t>(slice.rowStart(y)) * 4];
    std::uint8_t* o = &out[static_cast<std::size_t>(y - slice.start) * w * 4];
    for (std::size_t x = 0; x < w; ++x, in += 4, o += 4) {
      const int alpha = in[3];
      o[3] = static_cast<std::uint8_t>(alpha);
      if (alpha > 0) o[0] = static_cast<std::uint8_t>(std::clamp(roundHalfAway(lumaOf(in) * alpha / 255), 0, alpha));
    }
  }
  return out;
}

// Moves every pixel's colour by the difference between its smoothed luma and its own.
Bytes applyLuma(const Bytes& source, const Bytes& smoothed) {
  Bytes out(source.size(), 0);
  for (std::size_t i = 0; i + 3 < source.size(); i += 4) {
    const int alpha = source[i + 3];
    out[i + 3] = static_cast<std::uint8_t>(alpha);
    if (alpha == 0) continue;
    const double k = 255.0 / alpha;
    const double r = source[i] * k, g = source[i + 1] * k, b = source[i + 2] * k;
    // The weights add up to 1, so adding one delta to all three channels shifts the luma by
    // exactly that delta and keeps the differences between channels, unless a clamp cuts in. With
    // an opaque pixel of luma 100 smoothed to 110, each channel rises by 10. Scaling the smoothed
    // byte by k relies on the luma plane having the source's alpha.
    const double delta = smoothed[i] * k - (kLumaR * r + kLumaG * g + kLumaB * b);
    out[i] = premultiplied(std::clamp(r + delta, 0.0, 255.0), alpha);
    out[i + 1] = premultiplied(std::clamp(g + delta, 0.0, 255.0), alpha);
    out[i + 2] = premultiplied(std::clamp(b + delta, 0.0, 255.0), alpha);
  }
  return out;
}

// -- Final pass ---------------------------------------------------------------------------------

// Box passes of radius r over float planes. The running sums are 64-bit fixed point with 2^-shift
// resolution: as fine as a double's at these magnitudes, and exact, so a row's sum does not
// depend on where the band's slice begins and any banding gives the same bytes.
class BoxPasses {
 public:
  // The shift leaves room for the largest window sum: values up to 2^9 times 2r + 1 terms stay
  // below 2^62. For r = 3 the 7 terms take 3 bits, so the shift is 50. A larger value range would
  // need a smaller shift.
  explicit BoxPasses(int r)
      : r_(r), shift_(62 - 9 - std::bit_width(static_cast<unsigned>(2 * r + 1))),
        unit_(std::ldexp(1.0, shift_)), scale_(1.0 / (unit_ * (2 * r + 1))) {}

  // The plane in fixed point. Its values stay within +-512 (straight colour, its differences and
  // weights up to 1).
  void toFixed(const float* source, std::size_t n, std::vector<std::int64_t>& fixed) const {
    fixed.resize(n);
    // Multiplying by a power of two is exact in a double, so the rounding to an integer is the
    // only loss.
    for (std::size_t i = 0; i < n; ++i) fixed[i] = std::llrint(static_cast<double>(source[i]) * unit_);
  }

  // Per row: target[k] = mean of source columns k - r .. k + r clamped to the row.
  void horizontal(const std::int64_t* source, int width, int rows, float* target) const {
    for (int y = 0; y < rows; ++y) {
      const std::int64_t* s = source + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      float* t = target + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      std::int64_t sum = 0;
      // The window for column 0, with the edge pixel repeated for columns outside the row: at r =
      // 2, column 0 counts three times. The row needs at least one pixel.
      for (int j = -r_; j <= r_; ++j) sum += s[std::clamp(j, 0, width - 1)];
      for (int k = 0; k < width; ++k) {
        t[k] = static_cast<float>(static_cast<double>(sum) * scale_);
        // Slides the window on by one: the column entering on the right is added, the one leaving
        // on the left dropped, so the cost per pixel does not grow with r.
        sum += s[std::min(k + r_ + 1, width - 1)] - s[std::max(k - r_, 0)];
      }
    }
  }

  // Per column, the same down the rows of the slice, rows clamped to it.
  void vertical(const std::int64_t* source, int width, int rows, float* target,
                std::vector<std::int64_t>& acc) const {
    const std::size_t w = static_cast<std::size_t>(width);
    // One running sum per column, all advanced together, so memory is read row by row instead of
    // jumping down each column.
    acc.assign(w, 0);
    for (int j = -r_; j <= r_; ++j) {
      const std::int64_t* s = source + static_cast<std::size_t>(std::clamp(j, 0, rows - 1)) * w;
      for (std::size_t x = 0; x < w; ++x) acc[x] += s[x];
    }
    for (int i = 0; i < rows; ++i) {
      float* t = target + static_cast<std::size_t>(i) * w;
      for (std::size_t x = 0; x < w; ++x) t[x] = static_cast<float>(static_cast<double>(acc[x]) * scale_);
      const int in = std::min(i + r_ + 1, rows - 1), out = std::max(i - r_, 0);
      // Both ends can clamp to the same row, as in a slice of one row; the update would then add
      // zero.
      if (in == out) continue;
      const std::int64_t* a = source + static_cast<std::size_t>(in) * w;
      const std::int64_t* b = source + static_cast<std::size_t>(out) * w;
      for (std::size_t x = 0; x < w; ++x) acc[x] += a[x] - b[x];
    }
  }

 private:
  // Members are initialised in the order declared here: unit_ needs shift_, and scale_ needs
  // unit_.
  const int r_;
  const int shift_;
  const double unit_, scale_;
};

// The band's working memory: three float planes of the slice's size, a fixed-point plane and the
// column sums.
struct FinishScratch {
  std::vector<float> p, q, t;
  std::vector<std::int64_t> fixed, acc;
};

// The alpha-weighted blur of `values` (radius r, three box passes each way); where no weight
// reaches a pixel its value stays.
void blurWeighted(std::vector<float>& values, const std::vector<float>& weights, int width, int rows, int r,
                  FinishScratch& s) {
  const std::size_t n = values.size();
  s.p.resize(n);
  s.q.assign(weights.begin(), weights.end());
  s.t.resize(n);
  // Weighting by alpha keeps the zeros stored for transparent pixels from bleeding into their
  // neighbours. A value of 40 at weight 1 averaged with a transparent 0 gives 20, the weights
  // average 0.5, and 20 / 0.5 is 40 again.
  for (std::size_t i = 0; i < n; ++i) s.p[i] = values[i] * weights[i];
  const BoxPasses box(r);
  for (int pass = 0; pass < 3; ++pass) {
    // Values and weights must go through the same passes, or their quotient below would not be a
    // weighted mean. The horizontal result is put back into fixed point because both directions
    // read only that form.
    for (std::vector<float>* plane : {&s.p, &s.q}) {
      box.toFixed(plane->data(), n, s.fixed);
      box.horizontal(s.fixed.data(), width, rows, s.t.data());
      box.toFixed(s.t.data(), n, s.fixed);
      box.vertical(s.fixed.data(), width, rows, plane->data(), s.acc);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (s.q[i] > 0.000001f) values[i] = s.p[i] / s.q[i];
  }
}

// Converts every row the slice holds, halo included, to luma, colour differences and alpha weight,
// so the blurs can see past the band. Only the rows from slice.start up to slice.end are turned
// back into bytes.
Bytes finishRows(const BandSlice& slice, int colorRadius, int sharpenRadius, double amount) {
  const int width = static_cast<int>(slice.width);
  const SliceRows held = sliceRows(slice);
  const int rows = static_cast<int>(held.sliceEnd - held.sliceTop);
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
  std::vector<float> Y(n), Cb(n), Cr(n), W(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* px = &slice.bytes[i * 4];
    const int alpha = px[3];
    if (alpha == 0) {
      Y[i] = Cb[i] = Cr[i] = W[i] = 0;
      continue;
    }
    const double k = 255.0 / alpha;
    const double r = px[0] * k, g = px[1] * k, b = px[2] * k;
    const double y = kLumaR * r + kLumaG * g + kLumaB * b;
    Y[i] = static_cast<float>(y);
    Cb[i] = static_cast<float>((b - y) / kCbScale);
    Cr[i] = static_cast<float>((r - y) / kCrScale);
    W[i] = static_cast<float>(alpha / 255.0);
  }
  FinishScratch scratch;
  if (colorRadius > 0) {
    blurWeighted(Cb, W, width, rows, colorRadius, scratch);
    blurWeighted(Cr, W, width, rows, colorRadius, scratch);
  }
  std::vector<float> Ys;
  if (amount > 0) {
    // Blurred in a copy, since the sharpening below needs the original luma beside the smoothed
    // one.
    Ys = Y;
    blurWeighted(Ys, W, width, rows, sharpenRadius, scratch);
  }
  const std::size_t w = static_cast<std::size_t>(width);
  Bytes out(w * static_cast<std::size_t>(slice.end - slice.start) * 4, 0);
  for (std::int64_t y = slice.start; y < slice.end; ++y) {
    const std::size_t row = static_cast<std::size_t>(y - held.sliceTop) * w;
    std::uint8_t* o = &out[static_cast<std::size_t>(y - slice.start) * w * 4];
    for (std::size_t x = 0; x < w; ++x, o += 4) {
      const std::size_t i = row + x;
      const int alpha = slice.bytes[i * 4 + 3];
      if (alpha == 0) continue;
      // Unsharp masking: the difference from the blurred luma is added back in part. With Y = 120,
      // Ys = 110 and an amount of 0.1 the luma becomes 121.
      const double luma = amount > 0 ? Y[i] + (static_cast<double>(Y[i]) - Ys[i]) * amount : Y[i];
      const double r = Cr[i] * kCrScale + luma;
      const double b = Cb[i] * kCbScale + luma;
      // Green is not stored but solved from the luma equation. It uses r and b before they are
      // clamped, as clipped values would push their excess into green.
      const double g = (luma - kLumaR * r - kLumaB * b) / kLumaG;
      o[0] = premultiplied(std::clamp(r, 0.0, 255.0), alpha);
      o[1] = premultiplied(std::clamp(g, 0.0, 255.0), alpha);
      o[2] = premultiplied(std::clamp(b, 0.0, 255.0), alpha);
      o[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return out;
}

// One surface-blur pass over the whole image; a cancelled band run throws.
QCoro::Task<Bytes> edgePreserving(Bytes bytes, int width, int height, ReduceNoisePass pass, FilterRunContext context) {
  // The radius is passed twice: to the blur itself, and as the halo of rows each band needs beyond
  // its own.
  QCoro::Task<std::optional<Bytes>> running = runInBands(bytes, width, height, pass.radius,
                                                         surfaceBlurWork(pass.mask, pass.radius, pass.threshold),
                                                         context.isCancelled);
  std::optional<Bytes> result = co_await std::move(running);
  if (!result) throw FilterCancelledSignal::instance();
  co_return std::move(*result);
}

}  // namespace

int reduceNoiseThreshold(double strength, double preserveDetails) {
  // Strength 6 with preserveDetails 0.6 gives 72 x 0.64 = 46.08, so 46. Full preservation still
  // leaves 40 % of the threshold, and a result of 0 makes the planner drop the pass.
  const double t = std::round(strength * 12 * (1 - 0.6 * preserveDetails));
  return static_cast<int>(std::clamp(t, 0.0, 255.0));
}

// Strength 6 gives 3 pixels at full scale, strength 10 gives 4.
int reduceNoiseRadius(double strength) { return roundHalfAway(strength / 3 + 1); }

ReduceNoisePlan planReduceNoise(const ReduceNoiseSettings& settings, double scale) {
  ReduceNoisePlan plan;
  // The filter looks for edges every 8 pixels, a spacing that a reduced image no longer has. The
  // limit of 0.999 tolerates a scale a hair below 1.
  plan.deblock = settings.removeJpegArtifacts && scale >= 0.999;
  auto pass = [scale](double strength, double preserve, int mask) {
    // The radius is a distance and shrinks with the image, down to 1 at least: 3 at scale 0.5 is
    // 1.5, rounded to 2. The threshold compares colour values, so it does not scale.
    return ReduceNoisePass{mask, std::max(roundHalfAway(reduceNoiseRadius(strength) * scale), 1),
                           reduceNoiseThreshold(strength, preserve)};
  };
  if (settings.perChannel) {
    const std::vector<ReduceNoiseChannel>& channels = *settings.perChannel;
    for (std::size_t i = 0; i < std::min<std::size_t>(channels.size(), 3); ++i) {
      const ReduceNoiseChannel& c = channels[i];
      if (c.strength > 0 && reduceNoiseThreshold(c.strength, c.preserveDetails) > 0) {
        // Entry i sets mask bit i, giving 1, 2 or 4; entries after the third are ignored.
        plan.channelPasses.push_back(pass(c.strength, c.preserveDetails, 1 << i));
      }
    }
  }
  if (settings.strength > 0 && reduceNoiseThreshold(settings.strength, settings.preserveDetails) > 0) {
    // The red mask matches lumaPlaneRows, which stores the luma in the red byte.
    plan.luma = pass(settings.strength, settings.preserveDetails, kSurfaceRed);
  }
  // colorNoise 0.45 gives 2.7, so 3 at full scale, and 1 at half scale. A product below 0.5 rounds
  // to 0 and turns the colour blur off.
  plan.colorRadius = roundHalfAway(settings.colorNoise * 6 * scale);
  const bool sharpen = settings.sharpen > 0;
  plan.finalPass = plan.colorRadius > 0 || sharpen;
  if (plan.finalPass) {
    plan.sharpenRadius = std::max(roundHalfAway(scale), 1);
    plan.sharpenAmount = sharpen ? settings.sharpen * 0.4 * std::min(scale, 1.0) : 0;
    // Three box passes of radius r reach 3r rows, so a radius of 3 asks for 10 rows with the spare
    // one. A smaller halo would let the clamping at a slice's edge show as seams between bands.
    plan.finalHalo = std::max(plan.colorRadius, sharpen ? plan.sharpenRadius : 0) * 3 + 1;
  }
  return plan;
}

void deblockJpegInPlace(Bytes& bytes, int width, int height, int firstColumn, int firstRow) {
  const std::size_t w = static_cast<std::size_t>(width);
  auto at = [w](int x, int y) { return (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4; };
  for (int i = 1; i < width; ++i) {
    // firstColumn places the image's column 0 on the block grid: with 3, the edges fall at i = 5,
    // 13 and so on. The sum is taken in 64 bits so that a large offset cannot overflow.
    if ((static_cast<std::int64_t>(firstColumn) + i) % 8 != 0) continue;
    const int p1 = i == 1 ? i - 1 : i - 2, q1 = i == width - 1 ? i : i + 1;
    for (int y = 0; y < height; ++y) filterEdge(bytes, at(p1, y), at(i - 1, y), at(i, y), at(q1, y));
  }
  // This second sweep reads bytes the first has already changed, so swapping the two loops could
  // alter the result where block edges cross.
  for (int i = 1; i < height; ++i) {
    if ((static_cast<std::int64_t>(firstRow) + i) % 8 != 0) continue;
    const int p1 = i == 1 ? i - 1 : i - 2, q1 = i == height - 1 ? i : i + 1;
    for (int x = 0; x < width; ++x) filterEdge(bytes, at(x, p1), at(x, i - 1), at(x, i), at(x, q1));
  }
}

BandFunction reduceNoiseFinishWork(int colorRadius, int sharpenRadius, double sharpenAmount) {
  // The numbers are captured by value, so the function does not depend on the plan they came from.
  return [colorRadius, sharpenRadius, sharpenAmount](const BandSlice& slice) {
    return finishRows(slice, colorRadius, sharpenRadius, sharpenAmount);
  };
}

QCoro::Task<toolkit::Image> reduceNoise(toolkit::Image image, ReduceNoiseSettings settings, int firstColumn,
                                        int firstRow, FilterRunContext context, double scale) {
  const std::uint8_t* pixels = image.premultipliedData();
  if (!pixels) throw FilterRefusal(kFilterCouldNotRead);
  const int width = image.width(), height = image.height();
  // The stages work on this copy; if the plan holds none, it goes into the new image unchanged.
  Bytes bytes(pixels, pixels + image.byteCount());
  throwIfCancelled(context);
  const ReduceNoisePlan plan = planReduceNoise(settings, scale);

  if (plan.deblock) {
    QCoro::Task<Bytes> job = runIsolated(
        [bytes = std::move(bytes), width, height, firstColumn, firstRow]() mutable {
          deblockJpegInPlace(bytes, width, height, firstColumn, firstRow);
          return std::move(bytes);
        },
        "reduceNoise deblock");
    bytes = co_await std::move(job);
    // The isolated job is not given the probe, so a cancellation during it is noticed only here.
    throwIfCancelled(context);
  }
  for (const ReduceNoisePass& pass : plan.channelPasses) {
    QCoro::Task<Bytes> smoothing = edgePreserving(std::move(bytes), width, height, pass, context);
    bytes = co_await std::move(smoothing);
    throwIfCancelled(context);
  }
  if (plan.luma) {
    // The bytes are not moved away here, because applyLuma still needs the original colours. The
    // halo is 0 as each luma value depends on its own pixel alone.
    QCoro::Task<std::optional<Bytes>> planeRun =
        runInBands(bytes, width, height, 0, lumaPlaneRows, context.isCancelled);
    std::optional<Bytes> plane = co_await std::move(planeRun);
    if (!plane) throw FilterCancelledSignal::instance();
    QCoro::Task<Bytes> smoothing = edgePreserving(std::move(*plane), width, height, *plan.luma, context);
    Bytes smoothed = co_await std::move(smoothing);
    throwIfCancelled(context);
    QCoro::Task<Bytes> job = runIsolated(
        [bytes = std::move(bytes), smoothed = std::move(smoothed)]() { return applyLuma(bytes, smoothed); },
        "reduceNoise luma");
    bytes = co_await std::move(job);
    throwIfCancelled(context);
  }
  if (plan.finalPass) {
    QCoro::Task<std::optional<Bytes>> finishing =
        runInBands(bytes, width, height, plan.finalHalo,
                   reduceNoiseFinishWork(plan.colorRadius, plan.sharpenRadius, plan.sharpenAmount),
                   context.isCancelled);
    std::optional<Bytes> finished = co_await std::move(finishing);
    if (!finished) throw FilterCancelledSignal::instance();
    bytes = std::move(*finished);
  }
  // Catches a cancellation that arrives as the final pass completes, before the image is built.
  if (plan.luma || plan.finalPass) throwIfCancelled(context);
  co_return toolkit::Image::fromPremultiplied(width, height, std::move(bytes));
}

}  // namespace kestrune
