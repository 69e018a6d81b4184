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

Image Picture::toImageSync(int width, int height) const {
  if (width <= 0 || height <= 0) return Image();
  QImage img(width, height, QImage::Format_RGBA8888_Premultiplied);
  img.fill(0);
  {
    Canvas canvas(img);
    playback(canvas);
  }
  std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    std::memcpy(bytes.data() + std::size_t(y) * width * 4, img.constScanLine(y), std::size_t(width) * 4);
  return Image::fromPremultiplied(width, height, std::move(bytes));
}

QCoro::Task<Image> Picture::toImage(int width, int height) const {
  Picture self = *this;  // shares the immutable display list with the worker
#ifdef TOOLKIT_PICTURE_USE_WORKER
  co_return co_await runOnWorker("picture to image", [self, width, height] { return self.toImageSync(width, height); });
#else
  co_return co_await QtConcurrent::run([self, width, height] { return self.toImageSync(width, height); });
#endif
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
