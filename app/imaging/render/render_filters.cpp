/*
 * Draws generated pixels into a rectangle of a premultiplied picture, replacing it, taking the
 * difference or adding. The rectangle is rounded to whole pixels, the generator fills a buffer of
 * just that size, and each buffer row is then blended into a copy of the picture. The coroutine
 * runs this work in an isolated job and asks for cancellation before it starts and after it ends.
 */
#include "app/imaging/render/render_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/core/isolate.h"
#include "app/generators/run_generator.h"

namespace kestrune {

namespace {

// NaN is caught first because clamp would pass it through and converting it to int is undefined.
// Clamping before the conversion keeps huge and infinite values in range.
int roundedEdge(double v, int most) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(std::round(v), 0.0, static_cast<double>(most)));
}

// One generated row into its image row.
void compositeRow(std::uint8_t* image, const std::uint8_t* generated, int pixels, int composite) {
  switch (composite) {
    case 0: std::copy(generated, generated + std::size_t(pixels) * 4, image); return;
    case 1:
      // Works on the straight colour and scales back by alpha, which is kept; the generated alpha
      // is not used. With a = 128, s = 200 and a generated 50 the byte becomes (128 x 150 + 127) /
      // 255 = 75, and it can never exceed a.
      for (int k = 0; k < pixels; ++k, image += 4, generated += 4) {
        const int a = image[3];
        if (a == 0) continue;
        for (int c = 0; c < 3; ++c) {
          const int s = unpremultiply(image[c], a);
          image[c] = static_cast<std::uint8_t>((a * std::abs(s - generated[c]) + 127) / 255);
        }
      }
      return;
    default:
      // Adds alpha along with colour and stops at 255, so premultiplied inputs give a
      // premultiplied result.
      for (int k = 0; k < pixels * 4; ++k) image[k] = static_cast<std::uint8_t>(std::min(255, image[k] + generated[k]));
      return;
  }
}

}  // namespace

RenderRegion renderFrameOf(const toolkit::Rect& rect, int width, int height) {
  return {roundedEdge(rect.left, width), roundedEdge(rect.top, height), roundedEdge(rect.right, width),
          roundedEdge(rect.bottom, height)};
}

Bytes renderFilterPixels(const Bytes& rgba, int width, GeneratorParamsPtr params, std::int64_t seed,
                         RenderRegion region, int composite) {
  Bytes out = rgba;
  if (width <= 0) return out;
  const int height = static_cast<int>(rgba.size() / (std::size_t(width) * 4));
  // Only pixels of the image are written, whatever region comes in.
  const int left = std::clamp(region.left, 0, width), right = std::clamp(region.right, 0, width);
  const int top = std::clamp(region.top, 0, height), bottom = std::clamp(region.bottom, 0, height);
  const int w = right - left, h = bottom - top;
  // An inverted or empty region leaves the copy unchanged, and the generator is not run.
  if (w <= 0 || h <= 0) return out;
  const std::vector<std::uint8_t> generated = runGenerator(GenContext{w, h, seed, std::move(params)});
  if (generated.size() != std::size_t(w) * h * 4) {
    throw std::runtime_error("the generator gave " + std::to_string(generated.size()) + " bytes for " +
                             std::to_string(w) + " x " + std::to_string(h) + " pixels");
  }
  for (int i = 0; i < h; ++i) {
    compositeRow(&out[(std::size_t(top + i) * width + left) * 4], &generated[std::size_t(i) * w * 4], w, composite);
  }
  return out;
}

QCoro::Task<toolkit::Image> renderFilterImage(toolkit::Image image, RenderComposite composite, RenderRegion region,
                                              GeneratorParamsPtr params, FilterRunContext context, std::int64_t seed) {
  const std::uint8_t* pixels = image.premultipliedData();
  if (!pixels) throw FilterRefusal(kFilterCouldNotRead);
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
  const int width = image.width(), height = image.height();
  // The job owns a copy of the pixels, so it does not depend on the image or on this coroutine's
  // locals.
  QCoro::Task<Bytes> job = runIsolated(
      [bytes = Bytes(pixels, pixels + image.byteCount()), width, params = std::move(params), seed, region,
       code = static_cast<int>(composite)]() mutable {
        return renderFilterPixels(bytes, width, std::move(params), seed, region, code);
      },
      "render filter");
  Bytes result = co_await std::move(job);
  // The probe is not passed to the job, so a cancellation during the run is noticed only here and
  // discards the result.
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
  co_return toolkit::Image::fromPremultiplied(width, height, std::move(result));
}

}  // namespace kestrune
