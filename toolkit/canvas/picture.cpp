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
#include "toolkit/core/huge_pages.h"

namespace toolkit {

void Picture::playback(Canvas& canvas) const {
  if (!ops_) return;
  for (const RecordedOp& op : *ops_) op.replay(canvas);
}

Image drawToImageSync(int width, int height, const std::function<void(Canvas&)>& draw) {
  if (width <= 0 || height <= 0) return Image();
  const std::size_t size = std::size_t(width) * height * 4;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  adviseHugePages(bytes.data(), size);
  bytes.resize(size);
  {
    QImage img(bytes.data(), width, height, width * 4, QImage::Format_RGBA8888_Premultiplied);
    Canvas canvas(img);
    draw(canvas);
  }
  return Image::fromPremultiplied(width, height, std::move(bytes));
}

Image Picture::toImageSync(int width, int height) const {
  return drawToImageSync(width, height, [this](Canvas& canvas) { playback(canvas); });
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
