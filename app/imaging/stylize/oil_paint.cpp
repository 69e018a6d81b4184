/*
 * Turns slider values into pixel lengths, finds the stroke direction at each point of the image,
 * and paints along those directions with a shader. oilPaint drives the run: it waits for the
 * program and the noise tile, gets the flow field from flowImage, then draws twice, the second
 * pass reading the finished result of the first. The field is computed on a shrunken copy, but
 * both passes draw at the full size and share the same flow, noise and parameters.
 */
#include "app/imaging/stylize/oil_paint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "app/core/isolate.h"
#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/kernels/band_pass.h"
#include "app/imaging/shader_wrappers.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/shaders/oil_paint_kernel.h"

namespace kestrune {

namespace {

// A Gaussian wider than this reaches across any flow field alike.
constexpr int kWidestRadius = 4096;
// The taps on each side of a stroke.
constexpr double kStrokeTaps = 8.0;

// Rounds halves away from zero, so 0.5 becomes 127.5 and then 128; the clamp holds values that
// rounding errors push just outside 0..1.
std::uint8_t unitByte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L)); }

}  // namespace

OilPaintParams OilPaintParams::from(double stylization, double cleanliness, double scale, double bristle, bool lighting,
                                    double angle, double shine, double originX, double originY, double inputScale) {
  OilPaintParams p;
  const double s = inputScale;
  // A stylization of 10 at input scale 2 gives (12 + 1) x 2 = 26 pixels. The floors keep the
  // lengths usable when the input scale is small.
  p.stylizationLength = std::max((stylization * 1.2 + 1) * s, 1.0);
  p.cleanlinessLength = std::max((cleanliness * 2 + 2) * s, 1.0);
  p.flowSigma = std::max((scale * 2 + 2) * s, 0.5);
  p.bristleDetail = bristle / 10;
  p.lighting = lighting;
  p.angle = angle;
  p.shine = shine / 10;
  p.shiftX = -originX;
  p.shiftY = -originY;
  // The slider may be 0, so it is held at 0.5 before dividing; the input scale itself has to be
  // above 0.
  p.inverseThickness = 1 / (std::max(scale, 0.5) * s);
  return p;
}

void _gaussian(std::vector<float>& values, int width, int height, double sigma) {
  // Written as a negation so that a sigma that is not a number is turned away too. The values are
  // then left as they were.
  if (width <= 0 || height <= 0 || !(sigma > 0) || !std::isfinite(sigma)) return;
  // Clamped while still a double, since converting a value too large for int is undefined. A sigma
  // of 0.5 gives radius 2 and five weights.
  const int r = static_cast<int>(std::clamp(std::ceil(3 * sigma), 1.0, static_cast<double>(kWidestRadius)));
  std::vector<float> weights(static_cast<std::size_t>(2 * r + 1));
  float total = 0;
  for (int i = -r; i <= r; ++i) {
    weights[i + r] = static_cast<float>(std::exp(-double(i) * i / (2 * sigma * sigma)));
    total += weights[i + r];
  }
  // With weights that add up to 1, a constant plane keeps its value.
  for (float& w : weights) w /= total;
  // The horizontal pass needs a second buffer: written in place, it would read neighbours that are
  // already smoothed.
  std::vector<float> tmp(values.size());
  for (int y = 0; y < height; ++y) {
    const float* row = values.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      double sum = 0;
      for (int i = -r; i <= r; ++i) sum += double(weights[i + r]) * row[std::clamp(x + i, 0, width - 1)];
      tmp[static_cast<std::size_t>(y) * width + x] = static_cast<float>(sum);
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double sum = 0;
      for (int i = -r; i <= r; ++i) {
        sum += double(weights[i + r]) * tmp[static_cast<std::size_t>(std::clamp(y + i, 0, height - 1)) * width + x];
      }
      values[static_cast<std::size_t>(y) * width + x] = static_cast<float>(sum);
    }
  }
}

Bytes oilFlowField(const Bytes& rgba, int width, int height, double sigma) {
  if (width <= 0 || height <= 0) return {};
  const std::size_t n = static_cast<std::size_t>(width) * height;
  std::vector<float> luma(n);
  for (std::size_t i = 0; i < n; ++i) {
    luma[i] = (0.299f * rgba[i * 4] + 0.587f * rgba[i * 4 + 1] + 0.114f * rgba[i * 4 + 2]) / 255.0f;
  }
  // Coordinates past the border read the nearest edge pixel, so the border itself makes no
  // gradient.
  auto at = [&](int x, int y) {
    return luma[static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * width + std::clamp(x, 0, width - 1)];
  };
  std::vector<float> jxx(n), jxy(n), jyy(n);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Sobel differences, right minus left and below minus above, with the middle row or column
      // counted twice.
      const float gx = (at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1)) -
                       (at(x - 1, y - 1) + 2 * at(x - 1, y) + at(x - 1, y + 1));
      const float gy = (at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1)) -
                       (at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1));
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      // Products rather than the gradients are smoothed: the two flanks of a thin line have
      // opposite signs and would cancel, while their squares add up.
      jxx[i] = gx * gx;
      jxy[i] = gx * gy;
      jyy[i] = gy * gy;
    }
  }
  // All three planes need the same sigma to stay one tensor. Without smoothing, a pixel with any
  // clear gradient would count as fully oriented.
  _gaussian(jxx, width, height, sigma);
  _gaussian(jxy, width, height, sigma);
  _gaussian(jyy, width, height, sigma);
  Bytes out(n * 4);
  // The planes are single precision; the direction is worked out in double, so that a flat area
  // (phi = 90 degrees) lands on the middle of its byte range rather than just below it.
  for (std::size_t i = 0; i < n; ++i) {
    const double xx = jxx[i], xy = jxy[i], yy = jyy[i];
    const double e = std::sqrt((xx - yy) * (xx - yy) + 4 * xy * xy);
    // The larger and smaller eigenvalue of the tensor: how strongly the brightness changes across
    // the edge and along it.
    const double l1 = (xx + yy + e) / 2, l2 = (xx + yy - e) / 2;
    // The eigenvector of the smaller eigenvalue, which points along the edge. A purely vertical
    // gradient, xx = 0 and yy = 4, gives l1 = 4 and the direction (4, 0), a horizontal stroke.
    double tx = l1 - xx, ty = -xy;
    // The vector vanishes on flat areas and also at an exactly vertical edge (xx = 4, the rest 0,
    // so l1 - xx = 0). Vertical is the right answer for the edge and a fixed choice for the flat
    // area.
    if (tx * tx + ty * ty < 1e-12) tx = 0, ty = 1;
    const double phi = std::atan2(ty, tx);
    // The test on the sum avoids 0 / 0 where there is no gradient.
    const double anisotropy = l1 + l2 > 1e-9 ? std::clamp((l1 - l2) / (l1 + l2), 0.0, 1.0) : 0.0;
    // A stroke at phi and one at phi + 180 degrees are the same. Doubling the angle gives them the
    // same bytes, so blending neighbouring pixels does not cancel them out.
    out[i * 4] = unitByte(std::cos(2 * phi) * 0.5 + 0.5);
    out[i * 4 + 1] = unitByte(std::sin(2 * phi) * 0.5 + 0.5);
    out[i * 4 + 2] = unitByte(anisotropy);
    out[i * 4 + 3] = 255;
  }
  return out;
}

QCoro::Task<toolkit::Image> flowImage(toolkit::Image image, double sigma) {
  if (!image.premultipliedData()) throw FilterRefusal(kFilterCouldNotRead);
  const int width = image.width(), height = image.height();
  // At most 1, so a small image is not enlarged. 3000 x 1500 gives 0.256 and a field of 768 x 384.
  const double a = std::min(static_cast<double>(kOilFlowSide) / std::max(std::max(width, height), 1), 1.0);
  const int fw = std::max(static_cast<int>(std::lround(width * a)), 1);
  const int fh = std::max(static_cast<int>(std::lround(height * a)), 1);
  Bytes bytes;
  {
    toolkit::Picture picture;
    {
      toolkit::PictureRecorder recorder;
      toolkit::Canvas canvas(recorder);
      toolkit::Paint paint;
      paint.filterQuality = toolkit::FilterQuality::medium;
      canvas.drawImageRect(image, toolkit::Rect::fromLTWH(0, 0, width, height), toolkit::Rect::fromLTWH(0, 0, fw, fh),
                           paint);
      picture = recorder.endRecording();
    }
    QCoro::Task<toolkit::Image> drawing = picture.toImage(fw, fh);
    const toolkit::Image small = co_await std::move(drawing);
    const std::uint8_t* pixels = small.premultipliedData();
    if (!pixels) throw FilterRefusal(kFilterCouldNotRead);
    // Copied out because the small image ends with this block, while the job needs the bytes
    // afterwards.
    bytes.assign(pixels, pixels + small.byteCount());
  }
  // Sigma shrinks with the image so that it spans the same part of the picture: 12 at a factor of
  // 0.256 becomes 3.072.
  const double scaled = sigma * a >= 0.5 ? sigma * a : 0.5;  // not-a-number too
  // The job owns its bytes and takes the sizes by value, so it depends on nothing in this frame.
  QCoro::Task<Bytes> job = runIsolated(
      [bytes = std::move(bytes), fw, fh, scaled]() { return oilFlowField(bytes, fw, fh, scaled); }, "oil flow field");
  Bytes flow = co_await std::move(job);
  co_return toolkit::Image::fromPremultiplied(fw, fh, std::move(flow));
}

OilPaintShader& OilPaintShader::instance() {
  static OilPaintShader shader;
  return shader;
}

OilPaintShader::OilPaintShader()
    : KernelShaderWrapper(*kernelProgramFor(toolkit::OilPaintProgram::kAsset), &toolkit::registerOilPaintKernel) {}

std::shared_ptr<toolkit::FragmentShader> OilPaintShader::build(const toolkit::Image& flow, const toolkit::Image& input,
                                                               const toolkit::Image& noise,
                                                               const OilPaintParams& params, int pass,
                                                               double bandTop) const {
  const double radians = params.angle * std::numbers::pi / 180;
  // The order is the program's slot order; moving an entry changes its meaning without any error
  // here. The minus on the sine suits rows that count downwards: an angle of 90 degrees gives (0,
  // -1), up in the image.
  const std::array<double, toolkit::OilPaintProgram::kFloatCount> floats = {
      double(input.width()),
      double(input.height()),
      bandTop,
      double(pass),
      params.stylizationLength,
      kStrokeTaps,
      params.bristleDetail,
      params.cleanlinessLength,
      std::cos(radians),
      -std::sin(radians),
      params.shine,
      params.lighting ? 1.0 : 0.0,
      params.shiftX,
      params.shiftY,
      params.inverseThickness};
  // The pass input comes before the flow field here, the reverse of the argument order.
  const std::array<KernelSampler, toolkit::OilPaintProgram::kSamplerCount> samplers = {
      KernelSampler{input, toolkit::SamplerFilter::linear}, KernelSampler{flow, toolkit::SamplerFilter::linear},
      KernelSampler{noise, toolkit::SamplerFilter::nearest}};
  return KernelShaderWrapper::build(floats, samplers);
}

// Image, parameters and context are taken by value, so they live in the coroutine's frame across
// every wait.
QCoro::Task<toolkit::Image> oilPaint(toolkit::Image image, OilPaintParams params, FilterRunContext context) {
  OilPaintShader& shader = OilPaintShader::instance();
  QCoro::Task<void> ready =
      ensureShaderReady([&shader] { return shader.isLoaded(); }, [&shader] { return shader.preload(); });
  // Has to finish before the first build, which gives no shader while the program is not loaded.
  co_await std::move(ready);
  QCoro::Task<toolkit::Image> noising = FrostNoiseTexture::instance().ensure();
  const toolkit::Image noise = co_await std::move(noising);
  // Images are handles: whatever this run made goes when the frame ends, on every path.
  QCoro::Task<toolkit::Image> flowing = flowImage(image, params.flowSigma);
  toolkit::Image flow = co_await std::move(flowing);
  // The callback may be empty, so it is tested before it is called.
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
  const int width = image.width(), height = image.height();
  QCoro::Task<toolkit::Image> strokes =
      drawInBands(height, width, kOilPaintBandPixels, context,
                  [&](double top) { return shader.build(flow, image, noise, params, 0, top); });
  toolkit::Image first = co_await std::move(strokes);
  QCoro::Task<toolkit::Image> finishing =
      drawInBands(height, width, kOilPaintBandPixels, context,
                  [&](double top) { return shader.build(flow, first, noise, params, 1, top); });
  toolkit::Image result = co_await std::move(finishing);
  first = toolkit::Image();
  flow = toolkit::Image();
  co_return result;
}

}  // namespace kestrune
