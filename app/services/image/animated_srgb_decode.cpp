/*
 * Decodes animated pictures with QImageReader, away from the calling thread. Opening a codec
 * builds a reader over the encoded bytes on a worker, and each request for a frame then runs one
 * read there, which checks the size, decodes, converts to premultiplied sRGB pixels and adds the
 * delay. The reader moves forwards, so after the last frame it is rebuilt over the same bytes.
 * Codec and running read share ownership of the reader, and a mutex keeps two reads from
 * overlapping.
 */
#include "app/services/image/animated_srgb_decode.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/async/worker.h"
#include "toolkit/raster/image_codec.h"

namespace kestrune {
namespace {

// The pixel limit of the decoder, per frame.
std::int64_t animatedFramePixelLimit() { return toolkit::DecodeOptions{}.maxPixels; }

toolkit::Image canvasImageOf(QImage image) {
  // An image without a valid colour space, or already in sRGB, keeps its colour values.
  if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb)) {
    image.convertToColorSpace(QColorSpace::SRgb);
  }
  const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const int width = pixels.width();
  const int height = pixels.height();
  std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
  // Copying row by row packs the pixels tightly, whatever the QImage's own bytes per line are.
  for (int y = 0; y < height; ++y) {
    std::memcpy(rgba.data() + std::size_t(y) * width * 4, pixels.constScanLine(y), std::size_t(width) * 4);
  }
  return toolkit::Image::fromPremultiplied(width, height, std::move(rgba));
}

// The reader over the bytes, reopened after the last frame. Touched by one worker at a time.
class QtAnimatedReader {
 public:
  explicit QtAnimatedReader(ImageBytes bytes)
      : bytes_(std::move(bytes)),
        data_(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes_->data()), qsizetype(bytes_->size()))) {
    restart();
    if (!reader_->canRead()) {
      throw toolkit::RasterError("the animation cannot be read: " + reader_->errorString().toStdString());
    }
    // A negative count, which is how Qt reports an error, becomes 0: the file then opens but has
    // no frames.
    count_ = std::max(0, reader_->imageCount());
  }

  int frameCount() const { return count_; }

  AnimatedFrame readNext() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) throw toolkit::RasterError("the animation holds no frame");
    // With five frames, the sixth call finds next_ at 5 and starts again at frame 0.
    if (next_ >= count_) restart();
    const QSize size = reader_->size();
    // Checked before read(), so an oversized frame fails before its pixels are decoded. The
    // product is taken in 64 bits, and a size the reader does not know is left to read() to judge.
    if (size.isValid() && std::int64_t(size.width()) * size.height() > animatedFramePixelLimit()) {
      throw toolkit::RasterError("animation frame " + std::to_string(next_ + 1) + " of " +
                                 std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                                 " pixels is above the decoder's limit");
    }
    QImage image = reader_->read();
    if (image.isNull()) {
      throw toolkit::RasterError("animation frame " + std::to_string(next_ + 1) +
                                 " cannot be decoded: " + reader_->errorString().toStdString());
    }
    // Asked after read(), this is the time to wait before the following frame, which is how long
    // the frame just read is shown.
    const int delay = std::max(0, reader_->nextImageDelay());
    ++next_;
    return AnimatedFrame{canvasImageOf(std::move(image)), delay};
  }

 private:
  void restart() {
    // The reader points at the old buffer, so it has to go before that buffer is replaced.
    reader_.reset();
    buffer_ = std::make_unique<QBuffer>();
    buffer_->setData(data_);
    buffer_->open(QIODevice::ReadOnly);
    reader_ = std::make_unique<QImageReader>(buffer_.get());
    reader_->setDecideFormatFromContent(true);
    // Qt takes this limit in MiB and reads 0 as no limit. At four bytes a pixel, 1,048,576 pixels
    // give 4 + 1 = 5; the added one makes up for the rounding down, and the cap keeps the value
    // within an int.
    reader_->setAllocationLimit(
        int(std::min<std::int64_t>(animatedFramePixelLimit() * 4 / (1 << 20) + 1, std::int64_t{1} << 30)));
    next_ = 0;
  }

  // data_ views these bytes without copying them, so bytes_ must stay declared first: it is then
  // set before data_ and destroyed after it. The same order lets reader_ go before buffer_.
  ImageBytes bytes_;
  QByteArray data_;
  std::unique_ptr<QBuffer> buffer_;
  std::unique_ptr<QImageReader> reader_;
  int count_ = 0;
  int next_ = 0;
  std::mutex mutex_;
};

class QtAnimatedFrameCodec final : public AnimatedFrameCodec {
 public:
  explicit QtAnimatedFrameCodec(std::shared_ptr<QtAnimatedReader> reader) : reader_(std::move(reader)) {}

  int frameCount() const override { return reader_->frameCount(); }

  QCoro::Task<AnimatedFrame> getNextFrame() override {
    // The worker holds the reader, so a codec dropped meanwhile leaves the read intact.
    QCoro::Task<AnimatedFrame> reading =
        toolkit::runOnWorker("animated frame decode", [reader = reader_] { return reader->readNext(); });
    co_return co_await std::move(reading);
  }

 private:
  std::shared_ptr<QtAnimatedReader> reader_;
};

}  // namespace

QCoro::Task<AnimatedFrameCodecPtr> openAnimatedFrameCodec(ImageBytes bytes) {
  // Thrown inside a coroutine, so the error reaches whoever awaits the task, not the call itself.
  if (!bytes || bytes->empty()) throw std::invalid_argument("no animation bytes");
  QCoro::Task<std::shared_ptr<QtAnimatedReader>> opening = toolkit::runOnWorker(
      "animated codec open", [bytes] { return std::make_shared<QtAnimatedReader>(bytes); });
  std::shared_ptr<QtAnimatedReader> reader = co_await std::move(opening);
  co_return std::make_shared<QtAnimatedFrameCodec>(std::move(reader));
}

}  // namespace kestrune
