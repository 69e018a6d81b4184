#include "toolkit/canvas/picture.h"

#include <QImage>
#include <cstring>

#if __has_include("toolkit/async/worker.h")
#include "toolkit/async/worker.h"
#define TOOLKIT_PICTURE_USE_WORKER 1
#else
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#endif
#include "toolkit/canvas/canvas.h"

namespace toolkit {

void Picture::playback(Canvas& canvas) const {
  if (!ops_) return;
  for (const RecordedOp& op : *ops_) op.replay(canvas);
}

Image drawToImageSync(int width, int height, const std::function<void(Canvas&)>& draw) {
  if (width <= 0 || height <= 0) return Image();
  return Image::fromFreshPixels(width, height, [&](std::uint8_t* rgba) {
    QImage img(rgba, width, height, width * 4, QImage::Format_RGBA8888_Premultiplied);
    Canvas canvas(img);
    draw(canvas);
  });
}

Image Picture::toImageSync(int width, int height) const {
  return drawToImageSync(width, height, [this](Canvas& canvas) { playback(canvas); });
}

QCoro::Task<Image> Picture::toImage(int width, int height, std::optional<CancellationToken> cancel) const {
  // The job shares the immutable display list. It and the task are named locals, awaited
  // apart from co_return: GCC 12 runs the destructors of a lambda temporary inside
  // "co_return co_await" twice, which let go of the display list once too often and freed
  // it while a copy of the picture still held it.
  // The token is read when a worker starts the job: a drawing nobody wants any more that
  // waited behind others costs nothing.
  auto job = [self = *this, width, height, cancel = std::move(cancel)] {
    if (cancel) cancel->throwIfCancelled();
    return self.toImageSync(width, height);
  };
#ifdef TOOLKIT_PICTURE_USE_WORKER
  QCoro::Task<Image> drawing = runOnWorker("picture to image", std::move(job));
  Image image = co_await std::move(drawing);
#else
  QFuture<Image> drawing = QtConcurrent::run(std::move(job));
  Image image = co_await drawing;
#endif
  co_return image;
}

std::vector<std::string> Picture::opNames() const {
  std::vector<std::string> names;
  if (ops_)
    for (const RecordedOp& op : *ops_) names.push_back(op.name);
  return names;
}

std::shared_ptr<PictureRecorder::Recording> PictureRecorder::beginRecording(std::optional<Rect> cull) {
  if (recording_ && recording_->open) recording_->open = false;  // a second canvas replaces the first
  recording_ = std::make_shared<Recording>();
  recording_->cull = cull;
  return recording_;
}

Picture PictureRecorder::endRecording() {
  Picture p;
  if (!recording_) return p;
  recording_->open = false;
  p.ops_ = std::make_shared<const std::vector<RecordedOp>>(std::move(recording_->ops));
  p.cull_ = recording_->cull;
  recording_.reset();
  return p;
}

}  // namespace toolkit
