/*
 * Decodes frames of animated layers asynchronously, so a caller gets the picture at hand, or none,
 * without waiting. The installed hook passes requests to frameFor, which keeps one entry per layer
 * id, records the wanted index and starts a pump. The pump opens the stream, seeks until it stands
 * on the latest wanted frame and notifies listeners after each landing, so they can ask again. A
 * stream reads its codec forward, and going back means opening it anew. Closing sets flags that
 * suspended coroutines check when they resume.
 */
#include "app/services/image/animated_frame_cache.h"

#include <exception>
#include <utility>

#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/imaging/image_decoding.h"
#include "toolkit/async/detach.h"

namespace kestrune {
namespace {

const Log kAnimatedFrameLog("image");

}  // namespace

// ---- AnimatedFrameStream

AnimatedFrameStream::AnimatedFrameStream(ImageBytes bytes, AnimatedFrameCodecOpener opener)
    : bytes_(std::move(bytes)), opener_(opener ? std::move(opener) : AnimatedFrameCodecOpener(openAnimatedFrameCodec)) {
  if (bytes_) mayCarryColorProfile_ = kestrune::mayCarryColorProfile(*bytes_);
}

QCoro::Task<std::shared_ptr<AnimatedFrameStream>> AnimatedFrameStream::open(ImageBytes bytes,
                                                                             AnimatedFrameCodecOpener opener) {
  std::shared_ptr<AnimatedFrameStream> stream(new AnimatedFrameStream(std::move(bytes), std::move(opener)));
  QCoro::Task<AnimatedFrameCodecPtr> opening = stream->opener_(stream->bytes_);
  stream->codec_ = co_await std::move(opening);
  stream->codecOpens_ = 1;
  // A null codec counts as zero frames, which makes seek() refuse and the pump mark the entry
  // frameless.
  stream->frameCount_ = stream->codec_ ? stream->codec_->frameCount() : 0;
  co_return stream;
}

int AnimatedFrameStream::wrapped(int index) const {
  if (frameCount_ <= 0) return 0;
  // The remainder keeps the sign of index: of five frames, 7 gives 2, while -1 gives -1 and then
  // 4.
  const int target = index % frameCount_;
  return target < 0 ? target + frameCount_ : target;
}

// Needs one seek at a time, since codec_ and nextIndex_ change across suspensions; the cache's
// pumping flag sees to that.
QCoro::Task<bool> AnimatedFrameStream::seek(int index) {
  const std::shared_ptr<AnimatedFrameStream> self = shared_from_this();  // alive until the seek ends
  if (disposed_) co_return false;
  const int n = frameCount_;
  // An animation without frames has nothing to stand on.
  if (n <= 0 || !codec_) co_return false;
  const int target = wrapped(index);
  if (target == currentIndex_ && currentFrame_) co_return true;

  // With frame 4 due next, a target of 1 means reopening and reading 0 and 1. After the last frame
  // nextIndex_ is already 0, so looping round needs no reopening.
  if (target < nextIndex_) {
    codec_.reset();
    QCoro::Task<AnimatedFrameCodecPtr> opening = opener_(bytes_);
    AnimatedFrameCodecPtr reopened = co_await std::move(opening);
    if (disposed_) co_return false;
    codec_ = std::move(reopened);
    ++codecOpens_;
    nextIndex_ = 0;
  }

  while (true) {
    // A local copy, because dispose() may reset codec_ while the read is suspended.
    const AnimatedFrameCodecPtr codec = codec_;
    QCoro::Task<AnimatedFrame> reading = codec->getNextFrame();
    AnimatedFrame frame = co_await std::move(reading);
    const int i = nextIndex_;
    nextIndex_ = (i + 1) % n;
    if (disposed_) co_return false;
    if (i != target) continue;  // a skipped frame
    toolkit::Image image = std::move(frame.image);
    if (mayCarryColorProfile_) {
      QCoro::Task<toolkit::Image> normalising = normalizeToSrgb(std::move(image));
      image = co_await std::move(normalising);
      // Checked again after this wait, or a disposed stream would take hold of a picture once
      // more.
      if (disposed_) co_return false;
    }
    // Picture and index change together after the last suspension, so a reader in between still
    // sees the previous matching pair.
    currentFrame_ = std::move(image);
    currentIndex_ = target;
    co_return true;
  }
}

void AnimatedFrameStream::dispose() {
  if (disposed_) return;
  disposed_ = true;
  currentFrame_.reset();
  codec_.reset();
}

// ---- AnimatedFrameCache

AnimatedFrameCache& AnimatedFrameCache::instance() {
  static AnimatedFrameCache* cache = new AnimatedFrameCache();  // lives for the process
  return *cache;
}

void AnimatedFrameCache::close(Entry& entry) {
  // The flag matters while the stream is still opening: there is nothing to dispose yet, and the
  // pump disposes it on arrival.
  entry.closed = true;
  if (entry.stream) entry.stream->dispose();
}

std::optional<toolkit::Image> AnimatedFrameCache::frameFor(const AnimatedImageLayer& layer, int index) {
  auto it = entries_.find(layer.id);
  if (it != entries_.end() && it->second->bytes != layer.animationBytes()) {
    close(*it->second);
    entries_.erase(it);
    it = entries_.end();
  }
  if (it == entries_.end()) {
    auto entry = std::make_shared<Entry>();
    entry->bytes = layer.animationBytes();
    it = entries_.emplace(layer.id, std::move(entry)).first;
  }
  const std::shared_ptr<Entry> entry = it->second;
  if (entry->frameless) return std::nullopt;
  const std::shared_ptr<AnimatedFrameStream>& stream = entry->stream;
  if (stream && stream->currentFrame() && stream->currentIndex() == stream->wrapped(index)) {
    return stream->currentFrame();
  }
  std::optional<toolkit::Image> previous = stream ? stream->currentFrame() : std::nullopt;
  // Set before the pump starts. If one is already running, the new call returns at once and the
  // running loop picks up this index, skipping requests overwritten meanwhile.
  entry->wanted = index;
  toolkit::detach(pump(layer.id, entry), "animated frame pump");
  return previous;
}

QCoro::Task<void> AnimatedFrameCache::pump(std::string layerId, std::shared_ptr<Entry> entry) {
  if (entry->pumping) co_return;
  entry->pumping = true;
  try {
    if (!entry->stream) {
      QCoro::Task<std::shared_ptr<AnimatedFrameStream>> opening = AnimatedFrameStream::open(entry->bytes);
      std::shared_ptr<AnimatedFrameStream> stream = co_await std::move(opening);
      if (entry->closed) {
        stream->dispose();
        entry->pumping = false;
        co_return;
      }
      entry->stream = std::move(stream);
    }
    if (entry->stream->frameCount() <= 0) {
      // Set before the throw, so frameFor answers none from now on and starts no further pump.
      entry->frameless = true;
      throw std::runtime_error("the animation holds no frame");
    }
    while (!entry->closed && entry->wanted) {
      const std::shared_ptr<AnimatedFrameStream> stream = entry->stream;
      if (stream->wrapped(*entry->wanted) == stream->currentIndex()) break;
      QCoro::Task<bool> seeking = stream->seek(*entry->wanted);
      const bool landed = co_await std::move(seeking);
      if (!landed || entry->closed) break;
      // A listener may call frameFor from here; pumping is still true, so that only updates wanted
      // for the next round.
      notifyListeners();
    }
  } catch (...) {
    kAnimatedFrameLog.debug("AnimatedFrameCache: decode failed for " + layerId + " (" +
                            exceptionText(std::current_exception()) + ")");
  }
  // Reached after a failure too, so a later request can try again.
  entry->pumping = false;
}

void AnimatedFrameCache::remove(const std::string& layerId) {
  const auto it = entries_.find(layerId);
  if (it == entries_.end()) return;
  // A running pump holds its own reference to the entry, so erasing alone would not stop it.
  close(*it->second);
  entries_.erase(it);
}

void AnimatedFrameCache::clear() {
  for (auto& [id, entry] : entries_) close(*entry);
  entries_.clear();
}

std::shared_ptr<const AnimatedFrameStream> AnimatedFrameCache::streamOf(const std::string& layerId) const {
  const auto it = entries_.find(layerId);
  // Also null while the stream is still opening.
  return it == entries_.end() ? nullptr : it->second->stream;
}

bool AnimatedFrameCache::isPumping(const std::string& layerId) const {
  const auto it = entries_.find(layerId);
  return it != entries_.end() && it->second->pumping;
}

void installAnimatedFrameHook() {
  setAnimatedFrameHook([](const AnimatedImageLayer& layer, int index) {
    return AnimatedFrameCache::instance().frameFor(layer, index);
  });
}

}  // namespace kestrune
