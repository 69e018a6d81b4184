#pragma once
// A recorded display list: replays into any canvas and rasterises into images.
#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/async/cancellation.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace toolkit {

class Canvas;

struct RecordedOp {
  std::string name;  // the canvas call: "save", "saveLayer", "drawRect", "restore", ...
  std::function<void(Canvas&)> replay;
};

// A transparent width x height image with `draw` run on a canvas over it (the null image for an
// empty size). The canvas draws straight into the image's bytes.
Image drawToImageSync(int width, int height, const std::function<void(Canvas&)>& draw);

class Picture {
 public:
  Picture() = default;
  void playback(Canvas& canvas) const;
  // Rasterises at (0, 0) into a transparent width x height image.
  Image toImageSync(int width, int height) const;
  // The same on a worker thread; resumes on the caller's thread. With a token, a job that a
  // worker picks up after the token was cancelled draws nothing and fails with CancelledError.
  QCoro::Task<Image> toImage(int width, int height, std::optional<CancellationToken> cancel = std::nullopt) const;
  std::optional<Rect> cullRect() const { return cull_; }

  // Inspection for tests: the names of the recorded calls in order.
  std::vector<std::string> opNames() const;
  std::size_t opCount() const { return ops_ ? ops_->size() : 0; }
  bool isEmpty() const { return opCount() == 0; }

 private:
  friend class PictureRecorder;
  std::shared_ptr<const std::vector<RecordedOp>> ops_;
  std::optional<Rect> cull_;
};

class PictureRecorder {
 public:
  PictureRecorder() = default;
  bool isRecording() const { return recording_ && recording_->open; }
  // Finishes the recording; the canvas made on this recorder draws nothing afterwards.
  Picture endRecording();

  // Shared with the recording canvas, so either may go first.
  struct Recording {
    std::vector<RecordedOp> ops;
    std::optional<Rect> cull;
    bool open = true;
  };
  std::shared_ptr<Recording> beginRecording(std::optional<Rect> cull);

 private:
  std::shared_ptr<Recording> recording_;
};

}  // namespace toolkit
