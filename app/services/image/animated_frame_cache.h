#pragma once
// The frames of animated image layers while they play. Each layer has one open frame stream,
// which walks its codec forwards frame by frame and keeps only the frame it stands on; only a
// step backwards reopens the codec. The cache answers the frame a painter asks for at once
// (the one decoded last while the wanted one is still being decoded, none before the first),
// decodes towards the wanted frame in the background and tells its listeners whenever a newer
// frame lands. A paint never waits. UI thread only.
#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/layers/animated_image/animated_image_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/services/image/animated_srgb_decode.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

class AnimatedFrameStream : public std::enable_shared_from_this<AnimatedFrameStream> {
 public:
  // A stream on the bytes, positioned before frame 0. Fails as the opener fails.
  static QCoro::Task<std::shared_ptr<AnimatedFrameStream>> open(ImageBytes bytes,
                                                                 AnimatedFrameCodecOpener opener = {});

  // Moves the stream onto frame `index` modulo the frame count: true once that frame is the
  // current one, false when the stream was disposed meanwhile or the animation has no frame.
  // Decode failures propagate.
  QCoro::Task<bool> seek(int index);
  // The codec's frame count.
  int frameCount() const { return frameCount_; }
  // `index` modulo the frame count, in 0 .. count - 1 (0 without frames).
  int wrapped(int index) const;
  void dispose();

  const ImageBytes& bytes() const { return bytes_; }
  bool mayCarryColorProfile() const { return mayCarryColorProfile_; }
  int nextIndex() const { return nextIndex_; }
  int currentIndex() const { return currentIndex_; }
  const std::optional<toolkit::Image>& currentFrame() const { return currentFrame_; }
  bool disposed() const { return disposed_; }
  // How often the codec was opened (1 after open, one more per rewind).
  int codecOpens() const { return codecOpens_; }

 private:
  AnimatedFrameStream(ImageBytes bytes, AnimatedFrameCodecOpener opener);

  ImageBytes bytes_;
  AnimatedFrameCodecOpener opener_;
  AnimatedFrameCodecPtr codec_;
  bool mayCarryColorProfile_ = false;
  int frameCount_ = 0;
  int nextIndex_ = 0;
  int currentIndex_ = -1;
  std::optional<toolkit::Image> currentFrame_{};
  bool disposed_ = false;
  int codecOpens_ = 0;
};

class AnimatedFrameCache : public toolkit::ChangeNotifier {
 public:
  static AnimatedFrameCache& instance();
  AnimatedFrameCache() = default;

  // The image to draw now for frame `index` of the layer's animation: that frame when the
  // stream stands on it, else the frame decoded last (none before the first); decoding towards
  // `index` starts when the stream does not stand on it. A layer whose animation bytes changed
  // starts over with a new stream.
  std::optional<toolkit::Image> frameFor(const AnimatedImageLayer& layer, int index);
  // Drops and closes the layer's entry.
  void remove(const std::string& layerId);
  // Drops and closes every entry.
  void clear();

  bool contains(const std::string& layerId) const { return entries_.count(layerId) != 0; }
  // The layer's open stream, or none.
  std::shared_ptr<const AnimatedFrameStream> streamOf(const std::string& layerId) const;
  bool isPumping(const std::string& layerId) const;

 private:
  struct Entry {
    ImageBytes bytes;
    std::shared_ptr<AnimatedFrameStream> stream;
    std::optional<int> wanted;
    bool pumping = false;
    bool closed = false;
    // The animation turned out to hold no frame: nothing is decoded for it again.
    bool frameless = false;
  };

  static void close(Entry& entry);
  QCoro::Task<void> pump(std::string layerId, std::shared_ptr<Entry> entry);

  std::unordered_map<std::string, std::shared_ptr<Entry>> entries_;
};

// Frames of the animated-frame cache for the layers' drawing.
void installAnimatedFrameHook();

}  // namespace kestrune
