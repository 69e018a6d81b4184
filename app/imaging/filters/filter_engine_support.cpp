#include "app/imaging/filters/filter_engine_support.h"

#include <utility>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

VisibilityRule whenChoice(std::string paramId, std::string optionId) {
  return [paramId = std::move(paramId), optionId = std::move(optionId)](const FilterValues& values) {
    return values.choice(paramId) == optionId;
  };
}

QCoro::Task<void> ensureShaderReady(std::function<bool()> isReady, std::function<QCoro::Task<void>()> preload) {
  try {
    auto loading = preload();
    co_await std::move(loading);
  } catch (...) {
    // Only the readiness answer counts.
  }
  if (!isReady()) throw FilterRefusal(kFilterCouldNotStart);
}

QCoro::Task<toolkit::Image> copyImage(toolkit::Image image) {
  toolkit::Picture picture;
  {
    toolkit::PictureRecorder recorder;
    toolkit::Canvas canvas(recorder);
    canvas.drawImage(image, {0, 0}, toolkit::Paint());
    picture = recorder.endRecording();
  }
  // The picture is this frame's own and goes with it, whether or not the conversion succeeds.
  QCoro::Task<toolkit::Image> drawing = picture.toImage(image.width(), image.height());
  toolkit::Image copy = co_await std::move(drawing);
  co_return copy;
}

}  // namespace kestrune
