/*
 * Turns a blur key given in fractions of the frame into pixel values and paints a frame that is
 * sharp around a point and blurred away from it. ShowcaseRegionBlurParams does the conversion and
 * supplies the filter and the radial mask; paintShowcaseRegionBlur combines them in nested canvas
 * layers. regionBlurredPixels runs that same painting on raw pixels in a worker, so its result
 * follows the same geometry.
 */
#include "app/services/showcase/showcase_region_blur.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/core/isolate.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

ShowcaseRegionBlurParams ShowcaseRegionBlurParams::of(toolkit::Size size, const ShowcaseBlurKey& key) {
  const double w = size.width, h = size.height;
  const double r = std::clamp(key.radius(), 0.02, 1.5);
  const double s = std::min(w, h);
  ShowcaseRegionBlurParams p;
  p.sigma = std::clamp(key.strength(), 0.0, 0.05) * h;
  p.center = toolkit::Offset(std::clamp(key.cx(), 0.0, 1.0) * w, std::clamp(key.cy(), 0.0, 1.0) * h);
  p.outerRadius = r * s;
  // Feather 0 makes both radii equal, a hard edge; feather 1 starts the ramp at the centre.
  p.innerRadius = p.outerRadius * (1 - std::clamp(key.feather(), 0.0, 1.0));
  return p;
}

toolkit::ImageFilter ShowcaseRegionBlurParams::filter() const {
  return toolkit::ImageFilter::blur(sigma, sigma, toolkit::TileMode::clamp);
}

toolkit::Shader ShowcaseRegionBlurParams::mask(toolkit::Offset offset) const {
  // The position of the inner circle along the gradient: 324 / 540 = 0.6, so the mask is clear up
  // to 0.6 and ramps to black at 1. The guard avoids dividing by zero on an empty frame.
  const double q = outerRadius <= 0 ? 0.0 : std::clamp(innerRadius / outerRadius, 0.0, 1.0);
  const toolkit::Color clear(0x00000000), black(0xFF000000);
  return toolkit::Shader::radial(toolkit::Offset(center.dx + offset.dx, center.dy + offset.dy),
                                 std::max(outerRadius, 0.001), {clear, clear, black}, {0.0, q, 1.0},
                                 toolkit::TileMode::clamp);
}

// Calls content twice when there is a blur, so it must draw the same thing each time.
void paintShowcaseRegionBlur(toolkit::Canvas& canvas, toolkit::Size size, const ShowcaseBlurKey& key,
                             const std::function<void(toolkit::Canvas&)>& content) {
  // 1.
  const ShowcaseRegionBlurParams params = ShowcaseRegionBlurParams::of(size, key);
  content(canvas);
  // 2.
  if (!(params.sigma > 0)) return;
  // 3.
  const toolkit::Rect frame = toolkit::Rect::fromLTWH(0, 0, size.width, size.height);
  canvas.save();
  canvas.clipRect(frame);
  // This outer layer isolates the blurred copy: the mask below then erases only from it, not from
  // the sharp picture already on the canvas.
  canvas.saveLayer(frame, toolkit::Paint());
  toolkit::Paint blurred;
  blurred.imageFilter = params.filter();
  canvas.saveLayer(frame, blurred);
  content(canvas);
  // Closing the inner layer applies the blur and puts the result into the outer one.
  canvas.restore();
  // 4.
  toolkit::Paint keep;
  keep.shader = params.mask();
  // dstIn keeps the layer's pixels in proportion to the mask's alpha, so the blur fades out
  // towards the centre.
  keep.blendMode = toolkit::BlendMode::dstIn;
  canvas.drawRect(frame, keep);
  // Lays the masked blur over the sharp picture; the last restore then removes the clip.
  canvas.restore();
  canvas.restore();
}

QCoro::Task<std::vector<std::uint8_t>> regionBlurredPixels(std::vector<std::uint8_t> pixels, toolkit::Size size,
                                                           ShowcaseBlurKey key) {
  const int w = int(std::lround(size.width)), h = int(std::lround(size.height));
  // Four bytes per pixel, so 1920x1080 needs exactly 8294400 bytes.
  if (w <= 0 || h <= 0 || pixels.size() != std::size_t(w) * std::size_t(h) * 4) {
    throw std::invalid_argument("region blur: expected " + std::to_string(std::max(w, 0) * std::max(h, 0) * 4) +
                                " bytes, got " + std::to_string(pixels.size()));
  }
  // Recorded and rendered on a worker with its own copy of the pixels; the images are
  // values that free their pixels when the last copy goes, also on failure.
  QCoro::Task<std::vector<std::uint8_t>> blurring = runIsolated(
      [pixels = std::move(pixels), w, h, key]() {
        const toolkit::Image image = toolkit::Image::fromStraight(w, h, pixels);
        toolkit::PictureRecorder recorder;
        {
          // The inner scope ends the canvas before the recording is closed.
          toolkit::Canvas canvas(recorder, toolkit::Rect::fromLTWH(0, 0, w, h));
          paintShowcaseRegionBlur(canvas, toolkit::Size(w, h), key, [&image](toolkit::Canvas& c) {
            c.drawImage(image, toolkit::Offset(), toolkit::Paint());
          });
        }
        const toolkit::Picture picture = recorder.endRecording();
        return picture.toImageSync(w, h).straightBytes();
      },
      "showcase-region-blur");
  co_return co_await std::move(blurring);
}

}  // namespace kestrune
