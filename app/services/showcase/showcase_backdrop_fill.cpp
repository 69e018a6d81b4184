/*
 * Rasterises the studio backdrop from a photo or, failing that, a gradient. The output size and
 * the crop are both worked out from the same aspect, so the photo is scaled without distortion. A
 * photo that is missing, fails to decode or decodes to a null image leads to the gradient, and
 * without a gradient the result is empty.
 */
#include "app/services/showcase/showcase_backdrop_fill.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <vector>

#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/imaging/image_decoding.h"
#include "app/services/showcase/showcase_screen_media.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

const Log kShowcaseBackdropFillLog("showcase");
constexpr int kLongSide = 1536;

}  // namespace

ShowcaseBackdropFillSize showcaseBackdropFillSize(double aspect) {
  // The struct lists height before width. An aspect of 16:9 gives 1536 / 1.778 = 864 high; an
  // aspect of 5000 rounds to 0 and is raised to 1.
  if (aspect >= 1) return {std::max(1, int(std::lround(kLongSide / aspect))), kLongSide};
  return {kLongSide, std::max(1, int(std::lround(aspect * kLongSide)))};
}

toolkit::Rect coverRect(double w, double h, double aspect) {
  // A 4000 × 3000 source at 9:16 has ratio 1.33 > 0.5625, so it keeps its height, is cut to 1687.5
  // wide and starts at x = 1156.25.
  if (w / h > aspect) {
    const double width = aspect * h;
    return toolkit::Rect::fromLTWH((w - width) / 2, 0, width, h);
  }
  const double height = w / aspect;
  return toolkit::Rect::fromLTWH(0, (h - height) / 2, w, height);
}

QCoro::Task<std::optional<toolkit::Image>> _readPhoto(std::string path) {
  std::error_code missing;
  // With the error code overload, a path that cannot be checked counts as missing instead of
  // throwing, and returns without a log line.
  if (!std::filesystem::exists(path, missing)) co_return std::nullopt;
  try {
    QCoro::Task<toolkit::Image> decoding = decodeImageSrgb(readShowcasePictureFile(path));
    // Awaiting inside the try block lets errors from the decoding task reach the handler below as
    // well.
    toolkit::Image image = co_await std::move(decoding);
    co_return image;
  } catch (...) {
    kShowcaseBackdropFillLog.info("backdrop photo " + path + ": " + exceptionText(std::current_exception()));
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<toolkit::Image>> buildShowcaseBackdropFill(std::optional<GradientFill> gradient,
                                                                     std::optional<std::string> imagePath,
                                                                     double aspect) {
  const ShowcaseBackdropFillSize size = showcaseBackdropFillSize(aspect);
  const toolkit::Rect target = toolkit::Rect::fromLTWH(0, 0, size.width, size.height);
  if (imagePath) {
    QCoro::Task<std::optional<toolkit::Image>> reading = _readPhoto(*imagePath);
    std::optional<toolkit::Image> photo = co_await std::move(reading);
    if (photo && !photo->isNull()) {
      toolkit::PictureRecorder recorder;
      {
        toolkit::Canvas canvas(recorder);
        toolkit::Paint paint;
        paint.filterQuality = toolkit::FilterQuality::medium;
        canvas.drawImageRect(*photo, coverRect(photo->width(), photo->height(), aspect), target, paint);
      }
      QCoro::Task<toolkit::Image> rasterising = recorder.endRecording().toImage(size.width, size.height);
      toolkit::Image drawn = co_await std::move(rasterising);
      co_return drawn;
    }
  }
  if (!gradient) co_return std::nullopt;
  toolkit::PictureRecorder recorder;
  {
    toolkit::Canvas canvas(recorder);
    toolkit::Paint paint;
    // The gradient is laid out over the full target, so its geometry follows the output size.
    paint.shader = gradient->toCanvasGradient(target);
    canvas.drawRect(target, paint);
  }
  QCoro::Task<toolkit::Image> rasterising = recorder.endRecording().toImage(size.width, size.height);
  toolkit::Image drawn = co_await std::move(rasterising);
  co_return drawn;
}

}  // namespace kestrune
