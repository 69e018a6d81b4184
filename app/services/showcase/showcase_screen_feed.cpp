/*
 * Serves still frames from a running video by walking one decoder reader forward, and makes
 * smaller copies of very large videos. Each frame request or close swaps its own one-shot into
 * `chain_` and waits for the previous one, so the reader, the current frame and the frame read
 * ahead are touched by one queued operation at a time. A request passes from `videoFrameAt`
 * through `_request` to `_frameAt`, which reopens or reads on as needed, and then reads one frame
 * ahead. `generation_` tells a waiting request that something newer has arrived. The proxy class
 * is separate: it shares one copying job per path and keeps the answer.
 */
#include "app/services/showcase/showcase_screen_feed.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/core/app_data_directory.h"
#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/core/sha1.h"
#include "app/viewer_client/viewer/one_shot.h"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

const Log& showcaseScreenFeedLog() {
  static const Log l("showcase");
  return l;
}

// NaN passes because every comparison with it is false. `showcaseCoverCrop` then keeps the whole
// frame, so with a NaN aspect the budgets apply to the uncropped picture.
bool positiveOrNan(double a) { return !(a <= 0); }

QCoro::Task<VideoClipReader> nativeOpen(std::string path, int maxEdge, std::int64_t startMs) {
  QCoro::Task<VideoClipReader> opening = NativeVideoDecoder::open(std::move(path), maxEdge, startMs);
  VideoClipReader reader = co_await std::move(opening);
  co_return reader;
}

QCoro::Task<fs::path> proxyFolder() {
  QCoro::Task<fs::path> resolving = AppDataDirectory::resolve();
  const fs::path base = co_await std::move(resolving);
  co_return fs::path(base.string() + "/showcase/screen_proxies");
}

}  // namespace

ShowcaseCrop showcaseCoverCrop(int h, int w, double a) {
  if (w <= 0 || h <= 0 || !(a > 0)) return {h, w, 0, 0};
  // A frame wider than the aspect loses width, otherwise height. For 1920 x 1080 and an aspect of
  // 0.5 the width becomes 540 and x is (1920 - 540) / 2 = 690. The clamp keeps at least one pixel
  // for extreme aspects.
  if (double(w) / double(h) > a) {
    const double width = std::round(double(h) * a);
    const int cw = int(std::clamp(width, 1.0, double(w)));
    return {h, cw, (w - cw) / 2, 0};
  }
  const double height = std::round(double(w) / a);
  const int ch = int(std::clamp(height, 1.0, double(h)));
  return {ch, w, 0, (h - ch) / 2};
}

ShowcaseRgba cropRgba(const ShowcaseRgba& rgba, int width, int height, const ShowcaseCrop& crop) {
  // Computed in 64 bits, with negative sides counted as zero, so large sides can't overflow an int
  // before the size check.
  const std::uint64_t frameBytes = std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0)) * 4u;
  if (!rgba || rgba->size() < frameBytes) throw std::invalid_argument("cropRgba: fewer bytes than the frame holds");
  // The same shared buffer is handed back without copying, which works because its bytes are
  // const.
  if (crop.x == 0 && crop.y == 0 && crop.w == width && crop.h == height) return rgba;
  // The sums are widened to 64 bits so that a large offset plus a side can't wrap round and pass
  // the check.
  if (crop.x < 0 || crop.y < 0 || crop.w < 0 || crop.h < 0 || std::int64_t(crop.x) + crop.w > width ||
      std::int64_t(crop.y) + crop.h > height) {
    throw std::invalid_argument("cropRgba: the crop lies outside the frame");
  }
  auto out = std::make_shared<std::vector<std::uint8_t>>(std::uint64_t(crop.w) * std::uint64_t(crop.h) * 4u);
  const std::uint64_t rowBytes = std::uint64_t(crop.w) * 4u;
  for (int row = 0; row < crop.h; ++row) {
    const std::uint64_t from = (std::uint64_t(width) * std::uint64_t(crop.y + row) + std::uint64_t(crop.x)) * 4u;
    std::copy_n(rgba->data() + from, rowBytes, out->data() + std::uint64_t(row) * rowBytes);
  }
  return out;
}

int showcaseDecodeMaxEdge(int e, std::int64_t p, int h, int w, double a) {
  if (e <= 0 || w <= 0 || h <= 0) return 0;
  const ShowcaseCrop crop = showcaseCoverCrop(h, w, a);
  const int longer = std::max(crop.w, crop.h);
  // The edge budget limits the crop, but the result is the longer edge of the whole frame. A 3840
  // x 2160 source at aspect 0.5 has a 1080 x 2160 crop; with `e` = 1080 the scale is 0.5 and the
  // answer 1920. If `p` is 518400, the square root of 518400 / 8294400 gives 0.25, which is
  // smaller and wins: 960.
  double g = e < longer ? double(e) / double(longer) : 1.0;
  if (p > 0) g = std::min(g, std::sqrt(double(p) / (double(h) * double(w))));
  // Rounding down keeps the result from exceeding either budget. A scale of 1 falls through to 0,
  // so the source is never enlarged.
  if (g < 1) return int(std::floor(double(std::max(h, w)) * g));
  return 0;
}

std::int64_t showcaseClipTime(const VideoScreen& source, std::int64_t tMs, std::optional<std::int64_t> durationMs) {
  // With a start of 1500, a shot time of 5000 and a duration of 4000, the sum is 6500: a looping
  // clip shows 2500, any other holds at 3999. The loop wraps to the beginning of the clip, not to
  // `startMs`. Without a known duration the sum is returned unbounded.
  const std::int64_t t = std::max<std::int64_t>(tMs, 0) + std::max<std::int64_t>(source.startMs, 0);
  if (!durationMs || *durationMs <= 0) return t;
  if (source.end == ShowcaseClipEnd::loop) return t % *durationMs;
  return std::min(t, *durationMs - 1);
}

// ---- the feed ----

ShowcaseScreenFeed::ShowcaseScreenFeed(OpenFunction open, int defaultMaxEdge)
    : open_(open ? std::move(open) : OpenFunction(&nativeOpen)), defaultMaxEdge_(defaultMaxEdge) {
  chain_ = std::make_shared<viewer::OneShot>();
  // The chain begins completed, so the first request has nothing to wait for.
  chain_->complete();
}

// The feed must be owned by a shared_ptr, because `_request` and `_closeAfter` call
// `shared_from_this()`, which throws otherwise.
std::shared_ptr<ShowcaseScreenFeed> ShowcaseScreenFeed::create(OpenFunction open, int defaultMaxEdge) {
  return std::make_shared<ShowcaseScreenFeed>(std::move(open), defaultMaxEdge);
}

// Budgets can be turned into a decode edge only once an open has reported the source size; until
// then, or without a usable budget or aspect, the default applies. The result is compared with
// `currentMaxEdge_` to decide on a reopen.
int ShowcaseScreenFeed::_wantedMaxEdge(int edgeBudget, std::int64_t pixelBudget, double aspect) const {
  if (edgeBudget > 0 && positiveOrNan(aspect) && sourceSize_) {
    return showcaseDecodeMaxEdge(edgeBudget, pixelBudget, sourceSize_->height, sourceSize_->width, aspect);
  }
  return defaultMaxEdge_;
}

std::int64_t ShowcaseScreenFeed::_clipTime(const VideoScreen& source, std::int64_t tMs) const {
  return showcaseClipTime(source, tMs, duration_);
}

// A reader opened at a time starts at the frame nearest to it, which can be the one after the
// time; opened a frame-duration earlier it starts at or before the frame of that time, and
// reading on from there finds that frame.
std::int64_t ShowcaseScreenFeed::_startBefore(std::int64_t clipMs) const {
  const double fps = fps_ > 0 ? fps_ : 30.0;
  // At 24 fps a frame lasts 41.67 ms, rounded up to 42, so a reopen for 1000 starts at 958.
  // Rounding down could start just after the wanted frame.
  return std::max<std::int64_t>(0, clipMs - std::int64_t(std::ceil(1000.0 / fps)));
}

QCoro::Task<std::optional<ShowcaseScreenFrame>> ShowcaseScreenFeed::videoFrameAt(VideoScreen source, std::int64_t tMs,
                                                                                 int edgeBudget,
                                                                                 std::int64_t pixelBudget,
                                                                                 double aspect) {
  // The number and the place in the chain are both taken before the first suspension, so the queue
  // order is the call order and earlier requests still waiting become outdated at once.
  const std::uint64_t generation = ++generation_;
  auto before = chain_;
  auto mine = std::make_shared<viewer::OneShot>();
  chain_ = mine;
  auto request = _request(generation, std::move(before), std::move(mine), std::move(source), tMs, edgeBudget,
                          pixelBudget, aspect);
  std::optional<ShowcaseScreenFrame> frame = co_await std::move(request);
  co_return frame;
}

QCoro::Task<std::optional<ShowcaseScreenFrame>> ShowcaseScreenFeed::_request(
    std::uint64_t generation, std::shared_ptr<viewer::OneShot> before, std::shared_ptr<viewer::OneShot> mine,
    VideoScreen source, std::int64_t tMs, int edgeBudget, std::int64_t pixelBudget, double aspect) {
  // Keeps the feed alive across the suspensions below, even if the caller lets go of it.
  auto self = shared_from_this();
  try {
    auto waiting = before->wait();
    co_await std::move(waiting);
  } catch (...) {
  }
  std::optional<ShowcaseScreenFrame> answer;
  // Checked after the wait, since newer calls may have come in meanwhile. The path must match so
  // that a frame of another clip is never returned; after `close()` has cleared `openPath_`, the
  // answer is none.
  if (generation != generation_) {
    if (openPath_ && *openPath_ == source.path) answer = current_;
    mine->complete();
    co_return answer;
  }
  // The error text is carried out of the handler because `co_await` is not allowed inside a catch
  // block, and dropping the reader needs one.
  std::optional<std::string> failure;
  try {
    auto framing = _frameAt(source, tMs, edgeBudget, pixelBudget, aspect);
    answer = co_await std::move(framing);
  } catch (...) {
    failure = exceptionText(std::current_exception());
  }
  if (failure) {
    showcaseScreenFeedLog().info("ShowcaseScreenFeed: " + source.path + " failed: " + *failure);
    try {
      // The path and `firstTime_` survive the drop, so the next request for this clip finds no
      // reader and reopens one.
      auto dropping = _drop();
      co_await std::move(dropping);
    } catch (...) {
    }
    mine->complete();
    co_return std::nullopt;
  }
  // Reads one frame ahead while still holding the queue, so the next request can start from
  // `next_`. It is skipped when a newer request is waiting. A failure here is only logged, as the
  // answer is already settled.
  if (generation == generation_ && reader_ && !next_ && !ended_) {
    std::optional<std::string> aheadFailure;
    try {
      auto reading = _read();
      next_ = co_await std::move(reading);
    } catch (...) {
      aheadFailure = exceptionText(std::current_exception());
    }
    if (aheadFailure) showcaseScreenFeedLog().info("ShowcaseScreenFeed: read ahead failed: " + *aheadFailure);
  }
  // Every way out must complete `mine`; otherwise all later requests and closes would wait
  // forever.
  mine->complete();
  co_return answer;
}

QCoro::Task<std::optional<ShowcaseScreenFrame>> ShowcaseScreenFeed::_frameAt(VideoScreen source, std::int64_t tMs,
                                                                             int edgeBudget, std::int64_t pixelBudget,
                                                                             double aspect) {
  // A new path, or any path after a close, forgets the clock, duration and size of the previous
  // clip, which `_drop` alone leaves in place.
  if (!openPath_ || *openPath_ != source.path) {
    auto dropping = _drop();
    co_await std::move(dropping);
    openPath_ = source.path;
    readerPath_ = source.path;
    duration_.reset();
    firstTime_.reset();
    sourceSize_.reset();
  }
  if (!firstTime_) {
    {
      // The first open of a clip probes it from the start with the default edge: it yields the
      // source size and duration, and its first frame fixes `firstTime_`. Clip times and budgets
      // can't be worked out before that.
      auto reopening = _reopen(0, defaultMaxEdge_);
      co_await std::move(reopening);
    }
    {
      auto reading = _read();
      next_ = co_await std::move(reading);
    }
    if (!next_) co_return std::nullopt;
    const std::int64_t clip = _clipTime(source, tMs);
    // The probing reader is kept, with its first frame waiting in `next_`, when the clip time is 0
    // and the decode edge already fits.
    if (!(clip < 1 && _wantedMaxEdge(edgeBudget, pixelBudget, aspect) == currentMaxEdge_)) {
      auto reopening = _reopen(_startBefore(clip), _wantedMaxEdge(edgeBudget, pixelBudget, aspect));
      co_await std::move(reopening);
    }
  } else if (!(reader_ && _wantedMaxEdge(edgeBudget, pixelBudget, aspect) == currentMaxEdge_)) {
    auto reopening = _reopen(_startBefore(_clipTime(source, tMs)), _wantedMaxEdge(edgeBudget, pixelBudget, aspect));
    co_await std::move(reopening);
  }
  // Worked out after the reopening above, which may have learned the duration that looping and
  // holding depend on.
  std::int64_t clip = _clipTime(source, tMs);
  // Readers only move forward, so an earlier time needs a new one. A loop gets here too when it
  // wraps, for example from 3990 to 10.
  if (current_ && clip < current_->timeMs) {
    auto reopening = _reopen(_startBefore(clip), currentMaxEdge_);
    co_await std::move(reopening);
    clip = _clipTime(source, tMs);
  }
  // Advances until a frame lies after the clip time, then puts that frame back in `next_`. With
  // frames at 0, 33 and 67 and a time of 50, the answer is 33 and 67 waits; asking for 50 again
  // decodes nothing. At the end of the clip the last frame stays current.
  while (!ended_) {
    std::optional<ShowcaseScreenFrame> frame;
    if (next_) {
      frame = std::move(next_);
    } else {
      auto reading = _read(clip);
      frame = co_await std::move(reading);
    }
    // A moved-from optional still counts as holding a value, so it has to be emptied explicitly.
    next_.reset();
    if (!frame) break;
    // Without a current frame the first one read is accepted even if it is late, so a reopen that
    // lands after the time still shows something.
    if (current_ && clip < frame->timeMs) {
      next_ = std::move(frame);
      break;
    }
    current_ = std::move(frame);
  }
  // A copy: a member handed to co_return would be moved out of the feed.
  std::optional<ShowcaseScreenFrame> answer = current_;
  co_return answer;
}

QCoro::Task<std::optional<ShowcaseScreenFrame>> ShowcaseScreenFeed::_read(std::optional<std::int64_t> target) {
  if (!reader_) co_return std::nullopt;
  const VideoClipReader reader = *reader_;
  const double fps = reader.info().fps > 0 ? reader.info().fps : 30.0;
  std::int64_t skip = 0;
  // The target is moved back to the file's own clock and made one frame earlier, so the frame
  // covering it isn't passed over. Target 1000, first time 80 and 25 fps give 1040.
  if (target && firstTime_) skip = *target + *firstTime_ - std::int64_t(std::ceil(1000.0 / fps));
  auto reading = reader.next(skip >= 1 ? skip : 0);
  std::optional<VideoFrame> frame = co_await std::move(reading);
  if (!frame) {
    ended_ = true;
    co_return std::nullopt;
  }
  // Set once per clip and kept across reopens, so readers started midway report times on the same
  // clock. With a first stamp of 80, a frame stamped 120 has the time 40.
  if (!firstTime_) firstTime_ = frame->ptsMs;
  ShowcaseScreenFrame out;
  out.rgba = std::make_shared<const std::vector<std::uint8_t>>(std::move(frame->rgba));
  out.width = reader.width();
  out.height = reader.height();
  out.timeMs = frame->ptsMs - *firstTime_;
  co_return out;
}

QCoro::Task<void> ShowcaseScreenFeed::_reopen(std::int64_t startMs, int maxEdge) {
  {
    // The old reader is closed before the new one opens, so the feed holds at most one. This also
    // clears the frames and `ended_`.
    auto dropping = _drop();
    co_await std::move(dropping);
  }
  // `startMs` is a clip time, so the first stamp is added to get the file's time. `readerPath_` is
  // used because a close may clear `openPath_` while this request is still running.
  auto opening = open_(readerPath_, maxEdge, startMs + firstTime_.value_or(0));
  VideoClipReader reader = co_await std::move(opening);
  reader_ = reader;
  currentMaxEdge_ = maxEdge;
  fps_ = reader.info().fps;
  if (reader.info().sourceWidth > 0 && reader.info().sourceHeight > 0) {
    sourceSize_ = SourceSize{reader.info().sourceHeight, reader.info().sourceWidth};
  }
  if (reader.info().durationMs > 0) duration_ = reader.info().durationMs;
}

QCoro::Task<void> ShowcaseScreenFeed::_drop() {
  // All state is cleared before the suspension, so the feed is already consistent if closing the
  // old reader throws.
  std::optional<VideoClipReader> old = std::move(reader_);
  reader_.reset();
  current_.reset();
  next_.reset();
  ended_ = false;
  if (old) {
    auto closing = old->close();
    co_await std::move(closing);
  }
}

QCoro::Task<void> ShowcaseScreenFeed::close() {
  // Raising the generation and clearing the path take effect immediately, while the reader itself
  // waits its turn in the queue. A request made after this queues behind the close and opens the
  // clip afresh.
  ++generation_;
  openPath_.reset();
  auto before = chain_;
  auto mine = std::make_shared<viewer::OneShot>();
  chain_ = mine;
  auto closing = _closeAfter(std::move(before), std::move(mine));
  co_await std::move(closing);
}

QCoro::Task<void> ShowcaseScreenFeed::_closeAfter(std::shared_ptr<viewer::OneShot> before,
                                                  std::shared_ptr<viewer::OneShot> mine) {
  auto self = shared_from_this();
  try {
    auto waiting = before->wait();
    co_await std::move(waiting);
  } catch (...) {
  }
  try {
    auto dropping = _drop();
    co_await std::move(dropping);
  } catch (...) {
  }
  mine->complete();
}

// ---- preview copies ----

ShowcaseScreenProxies::ShowcaseScreenProxies(OpenFunction open, Transcode transcode, Folder folder)
    : open_(open ? std::move(open) : OpenFunction(&nativeOpen)),
      transcode_(transcode ? std::move(transcode) : Transcode(&ShowcaseScreenProxies::_transcodeNative)),
      folder_(folder ? std::move(folder) : Folder(&proxyFolder)) {}

ShowcaseScreenProxies& ShowcaseScreenProxies::instance() {
  // Never destroyed, so copying jobs still suspended at exit keep a valid object.
  static ShowcaseScreenProxies* const proxies = new ShowcaseScreenProxies();
  return *proxies;
}

QCoro::Task<std::optional<std::string>> ShowcaseScreenProxies::prepare(std::string path) {
  auto it = pending_.find(path);
  // The job is stored under its path, so calls made during or after the work share its result
  // instead of starting another.
  if (it == pending_.end()) {
    it = pending_.emplace(path, toolkit::SharedFuture<std::optional<std::string>>::start(_make(path))).first;
  }
  const toolkit::SharedFuture<std::optional<std::string>> pending = it->second;
  auto getting = pending.get();
  std::optional<std::string> copy = co_await std::move(getting);
  co_return copy;
}

// Answers at once and starts nothing; it finds a copy only after `_make` has succeeded for that
// path.
std::optional<std::string> ShowcaseScreenProxies::readyCopyOf(const std::string& path) const {
  if (auto it = ready_.find(path); it != ready_.end()) return it->second;
  return std::nullopt;
}

QCoro::Task<std::optional<std::string>> ShowcaseScreenProxies::_make(std::string path) {
  std::optional<std::string> failure;
  try {
    std::error_code ec;
    if (!fs::exists(path, ec)) co_return std::nullopt;
    // Opened just to learn the source size, and closed again before any transcoding begins.
    auto opening = open_(path, 0, 0);
    const VideoClipReader reader = co_await std::move(opening);
    const int sourceWidth = reader.info().sourceWidth;
    const int sourceHeight = reader.info().sourceHeight;
    {
      auto closing = reader.close();
      co_await std::move(closing);
    }
    // Exactly 4096 still counts as small; 4097 gets a copy. Unreported sizes of 0 end here too.
    if (std::max(sourceWidth, sourceHeight) <= 4096) co_return std::nullopt;
    const QFileInfo file(QString::fromStdString(path));
    // Size and modification time are part of the key, so an edited video gets a new file name
    // instead of matching a copy of its earlier contents.
    const std::string key = path + "|" + std::to_string(file.size()) + "|" +
                            std::to_string(file.lastModified().toMSecsSinceEpoch());
    Sha1 sha;
    sha.add(key);
    const std::string name = sha.close();
    auto resolving = folder_();
    const fs::path folder = co_await std::move(resolving);
    const std::string copy = folder.string() + "/" + name + ".mp4";
    // A copy left by an earlier run is reused without transcoding.
    if (!fs::exists(copy, ec)) {
      fs::create_directories(folder);
      auto transcoding = transcode_(path, copy, 2048);
      const bool made = co_await std::move(transcoding);
      if (!made) co_return std::nullopt;
    }
    ready_[path] = copy;
    co_return copy;
  } catch (...) {
    failure = exceptionText(std::current_exception());
  }
  showcaseScreenFeedLog().info("[showcase] preview copy of " + path + ": " + *failure);
  co_return std::nullopt;
}

QCoro::Task<bool> ShowcaseScreenProxies::_transcodeNative(std::string path, std::string out, int maxEdge) {
  std::optional<std::string> platformFailure;
  try {
    const toolkit::MethodChannel c = NativeVideoDecoder::channel("transcodeProxy");
    toolkit::EncodableMap args;
    args.insert_or_assign(std::string("path"), path);
    args.insert_or_assign(std::string("out"), out);
    args.insert_or_assign(std::string("maxEdge"), std::int32_t{maxEdge});
    auto call = c.invokeMethod(std::string("transcodeProxy"), toolkit::EncodableValue(std::move(args)));
    co_await std::move(call);
  } catch (const toolkit::MissingPluginException&) {
    co_return false;
  } catch (const toolkit::PlatformException& e) {
    platformFailure = e.message ? *e.message : e.code;
  }
  if (platformFailure) {
    showcaseScreenFeedLog().info("[showcase] proxy for " + path + " failed: " + *platformFailure);
    co_return false;
  }
  std::error_code ec;
  // Success is judged by the output file, not by the value the call returns.
  co_return fs::exists(out, ec);
}

}  // namespace kestrune
