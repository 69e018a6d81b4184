#pragma once
// Frame-by-frame decoding of animated pictures (GIF, WebP): a codec over the encoded bytes that
// hands out one whole frame at a time, in order, starting over after the last. Each frame is
// bounded by the decoder's pixel limit before its pixels are taken and is converted to sRGB
// when it carries a colour profile, as single pictures are decoded. The reads run on a worker;
// one codec serves one reader at a time (each read is awaited before the next is asked).
#include <QCoroTask>

#include <functional>
#include <memory>

#include "app/layers/image/image_layer.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

struct AnimatedFrame {
  toolkit::Image image;
  int durationMs = 0;  // how long the frame is shown
};

class AnimatedFrameCodec {
 public:
  virtual ~AnimatedFrameCodec() = default;
  // The frames of the animation (0 for a file the decoder finds no frame in).
  virtual int frameCount() const = 0;
  // The next frame: frame 0 first, after the last one frame 0 again. Fails with
  // toolkit::RasterError for a frame that cannot be decoded or is above the pixel limit.
  virtual QCoro::Task<AnimatedFrame> getNextFrame() = 0;
};

using AnimatedFrameCodecPtr = std::shared_ptr<AnimatedFrameCodec>;

// A codec on the bytes. Fails with toolkit::RasterError for bytes no decoder reads, and with
// std::invalid_argument for null or empty bytes.
QCoro::Task<AnimatedFrameCodecPtr> openAnimatedFrameCodec(ImageBytes bytes);

// Opens a codec on bytes (the decoder above unless a test gives another).
using AnimatedFrameCodecOpener = std::function<QCoro::Task<AnimatedFrameCodecPtr>(ImageBytes bytes)>;

}  // namespace kestrune
