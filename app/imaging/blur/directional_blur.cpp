/*
 * Blurs an image along a line, around a centre or towards a centre, and offers a small binomial
 * softening. Long blurs are not sampled tap by tap: uniformAverage chains two-tap draws, each fed
 * with the result before it, so the number of taps doubles with every draw. The shader draws share
 * one program, reached through DirectionalBlurShader::_draw, which waits for it to load and binds
 * its inputs. motionBlur pads the image first and crops it last; when the taps stay within single
 * rows or columns it runs the same chain as CPU line passes in bands instead. The shader chains
 * ask for cancellation before each draw.
 */
#include "app/imaging/blur/directional_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "app/imaging/filter_engine.h"
#include "app/imaging/kernels/band_runner.h"
#include "app/imaging/shader_wrappers.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

using toolkit::Image;
using U = toolkit::DirectionalBlurUniforms;

// Caps a chain at 2^14 = 16384 taps. A path longer than 16384 spacings keeps that count and its
// taps move further apart.
constexpr int kMaxPasses = 14;

// Stops a chain by throwing, so it has effect only between draws: one already started is awaited
// first. An empty isCancelled means the run cannot be cancelled here.
void checkCancel(const FilterRunContext& context) {
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
}

template <typename Draw>
toolkit::Picture record(Draw&& draw) {
  toolkit::PictureRecorder recorder;
  {
    // The inner block destroys the canvas before endRecording is called on its recorder.
    toolkit::Canvas canvas(recorder);
    draw(canvas);
  }
  return recorder.endRecording();
}

// The picture goes with this frame on every path.
QCoro::Task<Image> render(toolkit::Picture picture, int width, int height) {
  QCoro::Task<Image> drawing = picture.toImage(width, height);
  Image image = co_await std::move(drawing);
  co_return image;
}

}  // namespace

// The mode is the position of the alternative inside the BlurMotion variant, so reordering the
// variant changes the number the kernel receives.
int motionMode(const BlurMotion& motion) { return static_cast<int>(motion.index()); }

// Built on the first call and then shared by every draw; the lambdas in _ensureReady can hold a
// reference to it because it lives until the program ends.
DirectionalBlurShader& DirectionalBlurShader::instance() {
  static DirectionalBlurShader shader;
  return shader;
}

// The lookup result is dereferenced at once, so a program must be registered under U::kAsset
// before the first call of instance().
DirectionalBlurShader::DirectionalBlurShader()
    : KernelShaderWrapper(*kernelProgramFor(U::kAsset), &toolkit::registerDirectionalBlurKernel) {}

toolkit::DirectionalBlurUniforms DirectionalBlurShader::uniformsFor(const Image& image, bool jitter,
                                                                    const BlurMotion& motion, double a, double b) {
  U u;
  u.sourceWidth = image.width();
  u.sourceHeight = image.height();
  u.mode = motionMode(motion);
  // Only the fields of the chosen motion are filled: a direction for a translation, a centre for
  // the other two. The else branch takes whatever is not a translation or a spin to be a zoom, so
  // a fourth motion would make std::get throw here.
  if (const auto* t = std::get_if<TranslateMotion>(&motion)) {
    u.directionX = t->direction.dx;
    u.directionY = t->direction.dy;
  } else {
    const toolkit::Offset c = std::holds_alternative<SpinMotion>(motion) ? std::get<SpinMotion>(motion).center
                                                                          : std::get<ZoomMotion>(motion).center;
    u.centerX = c.dx;
    u.centerY = c.dy;
  }
  u.tapA = a;
  u.tapB = b;
  u.jitter = jitter ? 1 : 0;
  return u;
}

std::shared_ptr<toolkit::FragmentShader> DirectionalBlurShader::_build(const Image& image, bool jitter,
                                                                      const BlurMotion& motion, const Image& noise,
                                                                      double a, double b) const {
  const auto values = uniformsFor(image, jitter, motion, a, b).slotValues();
  // The order is the sampler order of the program: image first, noise second. The image is read
  // linearly because taps fall between texels; the noise is read as single, unblended texels.
  const KernelSampler samplers[] = {{image, toolkit::SamplerFilter::linear}, {noise, toolkit::SamplerFilter::nearest}};
  return build(values, samplers);
}

QCoro::Task<void> DirectionalBlurShader::_ensureReady() {
  DirectionalBlurShader& program = instance();
  QCoro::Task<void> checking =
      ensureShaderReady([&program] { return program.isLoaded(); }, [&program] { return program.preload(); });
  co_await std::move(checking);
}

QCoro::Task<Image> DirectionalBlurShader::_draw(Image image, BlurMotion motion, bool jitter, double a, double b) {
  QCoro::Task<void> ready = _ensureReady();
  co_await std::move(ready);
  // The noise is fetched for draws without jitter too, since _build binds both samplers whatever
  // the flag says.
  QCoro::Task<Image> noising = FrostNoiseTexture::instance().ensure();
  const Image noise = co_await std::move(noising);
  auto shader = instance()._build(image, jitter, motion, noise, a, b);
  // _build can give no shader even after the program has loaded; that ends the filter with a
  // refusal rather than a null draw.
  if (!shader) throw FilterRefusal(kFilterCouldNotStart);
  QCoro::Task<Image> drawing = FilterEngine::_drawShader(std::move(shader), image.width(), image.height());
  Image out = co_await std::move(drawing);
  co_return out;
}

int uniformAveragePasses(double pathLength, double spacing) {
  // The divisor is ln 2, so n is log2(pathLength / spacing) rounded up, the number of doublings
  // that brings the tap distance down to `spacing` or less. A path of 6 at spacing 1 gives log2(6)
  // = 2.58, so 3 passes and 8 taps 0.75 apart. A path no longer than the spacing gives n <= 0 and
  // still gets one pass.
  const double n = std::ceil(std::log(pathLength / spacing) / 0.6931471805599453);
  if (!(n >= 1)) return 1;  // also NaN
  return static_cast<int>(std::min<double>(n, kMaxPasses));
}

// Averages the image over the offsets a .. b of the motion. The passes build an average centred on
// offset 0, and a last draw moves it to the middle of the range. lengthScale turns an offset into
// pixels and serves only to choose the number of passes; the taps themselves stay in the motion's
// own unit.
QCoro::Task<Image> uniformAverage(Image image, BlurMotion motion, FilterRunContext context, double a, double b,
                                  double spacing, double lengthScale) {
  QCoro::Task<void> ready = DirectionalBlurShader::_ensureReady();
  co_await std::move(ready);
  const double d = a - b;
  const double length = std::abs(d) * lengthScale;
  // Paths under half a pixel are answered with a copy, without the shift below. Written as a
  // negation so that a NaN length lands here too.
  if (!(length >= 0.5)) {
    Image copy = co_await copyImage(image);
    co_return copy;
  }
  const int passes = uniformAveragePasses(length, spacing);
  const double g = std::ldexp(1.0, passes);
  Image current = image;  // the input until the first draw; intermediates go when replaced
  for (int i = 0; i < passes; ++i) {
    checkCancel(context);
    // Half the tap distance d / g, doubled on each pass, so all sign combinations together form an
    // even comb. With a = 3, b = -3 there are 3 passes, g = 8 and t = 0.375, 0.75, 1.5: eight
    // equal taps from -2.625 to 2.625, 0.75 apart.
    const double t = d / g * std::ldexp(1.0, i) / 2;
    QCoro::Task<Image> drawing = twoTapPass(current, motion, -t, t);
    current = co_await std::move(drawing);
  }
  // Zero for a range symmetric about 0, as motion and spin blurs have, which saves a draw.
  // Otherwise both taps are put at m, so their mean is one sample and the draw only shifts.
  const double m = (a + b) / 2;
  if (m == 0) co_return current;
  checkCancel(context);
  QCoro::Task<Image> shifting = twoTapPass(current, motion, m, m);
  Image shifted = co_await std::move(shifting);
  co_return shifted;
}

QCoro::Task<Image> twoTapPass(Image image, BlurMotion motion, double a, double b) {
  QCoro::Task<Image> drawing = DirectionalBlurShader::_draw(std::move(image), std::move(motion), false, a, b);
  Image out = co_await std::move(drawing);
  co_return out;
}

QCoro::Task<Image> jitterPass(Image image, BlurMotion motion, double a, double b) {
  QCoro::Task<Image> drawing = DirectionalBlurShader::_draw(std::move(image), std::move(motion), true, a, b);
  Image out = co_await std::move(drawing);
  co_return out;
}

namespace {

using toolkit::texel::Axis;

// The taps of one translate draw along an axis: each tap's lower texel offset and weight.
struct AxisTaps {
  // For each tap, i0 is the lower of the two texels it lies between, relative to the pixel, and w
  // is the weight used to blend it with texel i0 + 1.
  Axis a, b;
};

// The draws uniformAverage makes of a translation over offsets a .. b (spacing 1, scale 1), as
// taps along one axis, when none of their taps moves across it: `along` and `across` are the
// direction's parts along and across that axis. Worked as the program works them, in floats,
// at a texel centre.
std::optional<std::vector<AxisTaps>> axisDraws(double along, double across, double a, double b) {
  // The pass count, t and m below repeat the arithmetic of uniformAverage and must change together
  // with it, or straight angles would blur differently from slanted ones. The test for very short
  // paths is not repeated; motionBlur calls this with a distance of at least 1.
  const float alongF = static_cast<float>(along), acrossF = static_cast<float>(across);
  std::vector<AxisTaps> draws;
  auto add = [&](double ta, double tb) {
    const float fa = static_cast<float>(ta), fb = static_cast<float>(tb);
    const Axis crossA = toolkit::texel::locate(0, 0.0f + fa * acrossF);
    const Axis crossB = toolkit::texel::locate(0, 0.0f + fb * acrossF);
    // Both taps must sit exactly on the line, at texel 0 with weight 0. The located position
    // decides, not the angle, because cos of 90 degrees comes out near 6e-17 in doubles rather
    // than 0.
    if (crossA.i0 != 0 || crossA.w != 0 || crossB.i0 != 0 || crossB.w != 0) return false;
    draws.push_back({toolkit::texel::locate(0, 0.0f + fa * alongF), toolkit::texel::locate(0, 0.0f + fb * alongF)});
    return true;
  };
  const double d = a - b;
  const int passes = uniformAveragePasses(std::abs(d), 1);
  const double g = std::ldexp(1.0, passes);
  for (int i = 0; i < passes; ++i) {
    const double t = d / g * std::ldexp(1.0, i) / 2;
    if (!add(-t, t)) return std::nullopt;
  }
  const double m = (a + b) / 2;
  if (m != 0 && !add(m, m)) return std::nullopt;
  return draws;
}

// How far, in texels, the draws reach from a pixel.
int reachOf(const std::vector<AxisTaps>& draws) {
  int reach = 0;
  // Each draw reads the result of the one before, so the reaches add up. For a distance of 6 the
  // taps at 0.375, 0.75 and 1.5 reach 1, 1 and 2 texels, 4 in all.
  for (const AxisTaps& t : draws) reach += std::max({std::abs(t.a.i0), std::abs(t.a.i0 + 1), std::abs(t.b.i0), std::abs(t.b.i0 + 1)});
  return reach;
}

// Rows of the source padded to `paddedW` by repeating their edge pixels (`left` of them before
// the row), through the draws, cropped back: the draws along rows of the padded image.
void motionRows(const BandView& view, const std::vector<AxisTaps>& draws, int paddedW, int left, std::uint8_t* out) {
  const int w = static_cast<int>(view.width);
  const std::size_t rowLen = static_cast<std::size_t>(w) * 4;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(paddedW) * 4), next(line.size());
  for (std::int64_t y = view.start; y < view.end; ++y) {
    const std::uint8_t* src = view.rows + static_cast<std::size_t>(y - view.sliceTop) * rowLen;
    for (int p = 0; p < left; ++p) std::memcpy(&line[static_cast<std::size_t>(p) * 4], src, 4);
    std::memcpy(&line[static_cast<std::size_t>(left) * 4], src, rowLen);
    for (int p = left + w; p < paddedW; ++p) std::memcpy(&line[static_cast<std::size_t>(p) * 4], src + rowLen - 4, 4);
    for (const AxisTaps& t : draws) {
      // Each draw reads `line` and writes `next`; the swap leaves the newest result in `line`,
      // whether the number of draws is odd or even.
      toolkit::directionalLinePass(line.data(), paddedW, t.a, t.b, next.data());
      line.swap(next);
    }
    std::memcpy(out + static_cast<std::size_t>(y - view.start) * rowLen, &line[static_cast<std::size_t>(left) * 4], rowLen);
  }
}

// The same down the columns of the source padded to `paddedH` (`top` rows above it): the band's
// rows and `reach` padded rows either side, a strip of columns at a time. Past the padded image
// a draw repeats its edge row, as the draws do; past the part held, rows are wrong only within
// the reach of its ends, where no band row lies.
void motionColumns(const BandView& view, const std::vector<AxisTaps>& draws, int paddedH, int top, int reach,
                   std::uint8_t* out) {
  constexpr int kStrip = 64;
  const int w = static_cast<int>(view.width), h = static_cast<int>(view.height);
  const std::size_t rowLen = static_cast<std::size_t>(w) * 4;
  // `first` and `last` are rows of the padded image, where image row y lies at y + top. The part
  // held goes no further than `reach` beyond the band, which is why motionBlur passes the same
  // number as the halo.
  const int first = std::max(0, static_cast<int>(view.start) + top - reach);
  const int last = std::min(paddedH, static_cast<int>(view.end) + top + reach);
  const int rows = last - first;
  // A row of the strip over the last one reads four bytes past its pixels, which it weighs 0.
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(rows) * kStrip * 4 + 16), next(strip.size());
  for (int x0 = 0; x0 < w; x0 += kStrip) {
    const int count = std::min(kStrip, w - x0);
    const std::size_t stripLen = static_cast<std::size_t>(count) * 4;
    // Rows are packed at stripLen, which is shorter for the last strip when the width is no
    // multiple of 64. The clamp repeats the end rows of the part held.
    auto at = [&](std::vector<std::uint8_t>& b, int q) { return b.data() + static_cast<std::size_t>(std::clamp(q, 0, rows - 1)) * stripLen; };
    for (int q = 0; q < rows; ++q) {
      // Padded rows above or below the image map to its first or last row, which builds the
      // padding without storing a padded image.
      const int y = std::clamp(first + q - top, 0, h - 1);
      std::memcpy(at(strip, q), view.rows + static_cast<std::size_t>(y - view.sliceTop) * rowLen + static_cast<std::size_t>(x0) * 4, stripLen);
    }
    for (const AxisTaps& t : draws) {
      for (int q = 0; q < rows; ++q) {
        // Each tap blends row i0 with the row under it by its weight w. The two zeros leave the
        // samples unmoved sideways.
        toolkit::directionalTapMeans(at(strip, q + t.a.i0), at(strip, q + t.a.i0 + 1), at(strip, q + t.b.i0),
                                     at(strip, q + t.b.i0 + 1), at(next, q), static_cast<int>(stripLen), 0, 0, t.a.w,
                                     t.b.w);
      }
      strip.swap(next);
    }
    for (std::int64_t y = view.start; y < view.end; ++y) {
      // Example with top = 7, reach = 7 and a band starting at row 100: `first` is 100, so image
      // row 100 is read from strip row 7, past the rows the held end may have spoiled.
      std::memcpy(out + static_cast<std::size_t>(y - view.start) * rowLen + static_cast<std::size_t>(x0) * 4,
                  at(strip, static_cast<int>(y) + top - first), stripLen);
    }
  }
}

}  // namespace

QCoro::Task<Image> motionBlur(Image image, FilterRunContext context, double angle, double distance) {
  // A distance below 1, or NaN, changes nothing and gives a copy.
  if (!(distance >= 1)) {
    Image copy = co_await copyImage(image);
    co_return copy;
  }
  const int w = image.width(), h = image.height();
  const double t = angle * std::numbers::pi / 180;
  // The sine is negated because y grows downwards: an angle of 90 points up, to about (0, -1).
  const toolkit::Offset direction(std::cos(t), -std::sin(t));
  // The blur reaches half the distance to either side, so each axis is padded by its share of
  // that, rounded up, plus 2 pixels per side. At angle 0 and distance 10, padX is 5, left is 7 and
  // paddedW is w + 14, while padY is 0 and paddedH is h + 4.
  const int padX = static_cast<int>(std::ceil(std::abs(std::cos(t)) * distance / 2));
  const int padY = static_cast<int>(std::ceil(std::abs(std::sin(t)) * distance / 2));
  const int left = padX + 2, top = padY + 2;
  const int paddedW = w + 2 * padX + 4, paddedH = h + 2 * padY + 4;
  // Along a row or a column every draw takes its samples from that line alone: the draws run
  // as straight passes over the lines of the padded image, band by band, the same bytes.
  if (image.premultipliedData() && w > 0 && h > 0) {
    const auto rows = axisDraws(direction.dx, direction.dy, distance / 2, -distance / 2);
    // Columns are tried only when rows fail, with the direction's parts swapped so that y is the
    // axis along the line.
    const auto columns = rows ? std::nullopt : axisDraws(direction.dy, direction.dx, distance / 2, -distance / 2);
    if (rows || columns) {
      QCoro::Task<void> ready = DirectionalBlurShader::_ensureReady();
      co_await std::move(ready);
      BandWriter band;
      // Stays 0 for rows, since each output row depends on its own source row alone.
      int halo = 0;
      if (rows) {
        band = [draws = *rows, paddedW, left](const BandView& view, std::uint8_t* out) {
          motionRows(view, draws, paddedW, left, out);
        };
      } else {
        halo = reachOf(*columns);
        band = [draws = *columns, paddedH, top, halo](const BandView& view, std::uint8_t* out) {
          motionColumns(view, draws, paddedH, top, halo, out);
        };
      }
      QCoro::Task<Image> running = writePixelateBands(image, halo, std::move(context), std::move(band));
      Image out = co_await std::move(running);
      co_return out;
    }
  }
  toolkit::Picture padding = record([&](toolkit::Canvas& canvas) {
    toolkit::Paint paint;
    // Clamping fills the margin with the nearest edge pixels, so the blur does not draw in
    // transparency from outside. The whole-pixel shift without filtering copies the image
    // unchanged to (left, top), where the crop later finds it.
    paint.shader = toolkit::Shader::image(image, toolkit::TileMode::clamp, toolkit::TileMode::clamp,
                                          toolkit::Matrix4::translationValues(left, top), toolkit::FilterQuality::none);
    canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, paddedW, paddedH), paint);
  });
  QCoro::Task<Image> padding_ = render(std::move(padding), paddedW, paddedH);
  Image padded = co_await std::move(padding_);
  QCoro::Task<Image> averaging =
      uniformAverage(padded, TranslateMotion{direction}, context, distance / 2, -distance / 2, 1, 1);
  padded = Image();  // the average holds it while it needs it
  Image blurred = co_await std::move(averaging);
  toolkit::Picture crop = record([&](toolkit::Canvas& canvas) {
    toolkit::Paint paint;
    paint.filterQuality = toolkit::FilterQuality::none;
    canvas.drawImageRect(blurred, toolkit::Rect::fromLTWH(left, top, w, h), toolkit::Rect::fromLTWH(0, 0, w, h), paint);
  });
  blurred = Image();  // the recording holds it until the crop is drawn
  QCoro::Task<Image> cropping = render(std::move(crop), w, h);
  Image out = co_await std::move(cropping);
  co_return out;
}

QCoro::Task<Image> radialBlur(Image image, toolkit::Offset center, RadialMethod method, RadialQuality quality,
                              FilterRunContext context, double amount) {
  if (!(amount >= 0.01)) {
    Image copy = co_await copyImage(image);
    co_return copy;
  }
  const double w = image.width(), h = image.height();
  double farthest = 0;
  for (const toolkit::Offset corner : {toolkit::Offset(0, 0), toolkit::Offset(w, 0), toolkit::Offset(0, h),
                                       toolkit::Offset(w, h)}) {
    // The farthest corner moves most in a spin or zoom, so sizing the passes by its distance keeps
    // the taps nearer the centre closer together still. The centre may lie outside the image.
    farthest = std::max(farthest, std::hypot(corner.dx - center.dx, corner.dy - center.dy));
  }
  BlurMotion motion;
  double a, b;
  if (method == RadialMethod::zoom) {
    motion = ZoomMotion{center};
    a = 0;
    // Zoom offsets are logarithms of a scale, so the offsets of chained passes add while their
    // scales multiply. At amount 100, b = ln 0.5, about -0.693, and uniformAverage shifts by half
    // of it. The logarithm needs an amount below 200.
    b = std::log(1 - amount / 200);
  } else {
    motion = SpinMotion{center};
    // The amount is the full angle in degrees, split evenly to both sides: 10 gives about 0.0873
    // and -0.0873 radians.
    a = amount / 2 * std::numbers::pi / 180;
    b = -a;
  }
  if (quality == RadialQuality::draft) {
    // One draw, asked before like every other draw.
    checkCancel(context);
    // Draft makes this one jittered draw whatever the amount, so neither the spacing nor the
    // farthest distance plays a part.
    QCoro::Task<Image> drawing = jitterPass(image, motion, b, a);
    Image out = co_await std::move(drawing);
    co_return out;
  }
  // Largest tap distance in pixels at the farthest corner, until the pass cap is hit. A spin of 10
  // degrees with that corner 500 pixels away covers about 87 pixels: 8 passes at 0.5, 6 at 2.
  const double spacing = quality == RadialQuality::best ? 0.5 : 2;
  QCoro::Task<Image> averaging = uniformAverage(image, motion, context, a, b, spacing, farthest);
  Image out = co_await std::move(averaging);
  co_return out;
}

QCoro::Task<Image> binomialBlur(Image image, int rounds, FilterRunContext context) {
  QCoro::Task<void> ready = DirectionalBlurShader::_ensureReady();
  co_await std::move(ready);
  if (rounds <= 0) {
    Image copy = co_await copyImage(image);
    co_return copy;
  }
  Image current = image;
  for (int r = 0; r < rounds; ++r) {
    for (const toolkit::Offset axis : {toolkit::Offset(1, 0), toolkit::Offset(0, 1)}) {
      checkCancel(context);
      // Taps half a pixel to either side each average two neighbours, so one draw weighs the
      // pixels 1/4, 1/2, 1/4 along its axis. Two rounds give 1, 4, 6, 4, 1 over 16 on each axis,
      // at two draws per round.
      QCoro::Task<Image> drawing = twoTapPass(current, TranslateMotion{axis}, -0.5, 0.5);
      current = co_await std::move(drawing);
    }
  }
  co_return current;
}

}  // namespace kestrune
