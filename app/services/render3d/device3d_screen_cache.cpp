/*
 * Turns a layer's encoded screen picture into pixels for the renderer, one decode at a time per
 * layer. ensure compares the request with the stored entry and starts decode, which awaits the
 * image, paints the cut-out, copies the pixels out and stores them with the bytes and cut-out they
 * came from. A decode carries the epoch it started under and changes the maps only if that still
 * holds. A failure is recorded apart from the entries, so an older texture survives it.
 */
#include "app/services/render3d/device3d_screen_cache.h"

#include <exception>

#include "app/core/constants/app_icon_masks.h"
#include "app/core/throttled_log.h"
#include "app/services/image/bounded_decode.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/picture.h"

namespace kestrune::render3d {

namespace {

ThrottledLog& screenLog() {
  static ThrottledLog log("device3d");
  return log;
}

}  // namespace

toolkit::Image screenWithCutout(const toolkit::Image& frame, ScreenCutout cutout) {
  // A null frame is passed through, so decode can still recognise it as a failure after this call.
  if (cutout == ScreenCutout::none || frame.isNull()) return frame;
  const int w = frame.width(), h = frame.height();
  return toolkit::drawToImageSync(w, h, [&](toolkit::Canvas& canvas) {
    canvas.drawImage(frame, {0, 0}, toolkit::Paint());
    toolkit::Paint black(toolkit::Color(0xFF000000));
    canvas.drawPath(screenCutoutPath(cutout, toolkit::Rect::fromLTWH(0, 0, w, h)), black);
  });
}

Device3DScreenCache& Device3DScreenCache::instance() {
  static Device3DScreenCache cache;
  return cache;
}

std::shared_ptr<const TexturePixels> Device3DScreenCache::get(const std::string& layerId) const {
  const auto it = entries_.find(layerId);
  return it == entries_.end() ? nullptr : it->second.texture;
}

bool Device3DScreenCache::isCurrent(const std::string& layerId, const AssetBytes& bytes, ScreenCutout cutout) const {
  const auto it = entries_.find(layerId);
  return it != entries_.end() && it->second.bytes == bytes && it->second.cutout == cutout;
}

bool Device3DScreenCache::failedFor(const std::string& layerId, const AssetBytes& bytes, ScreenCutout cutout) const {
  const auto it = failed_.find(layerId);
  return it != failed_.end() && it->second.first == bytes && it->second.second == cutout;
}

void Device3DScreenCache::ensure(const std::string& layerId, const AssetBytes& bytes, ScreenCutout cutout) {
  if (!bytes) {
    entries_.erase(layerId);
    return;
  }
  const auto it = entries_.find(layerId);
  // Bytes are compared as the same object, so an equal copy in another object is decoded again,
  // and so is a change of cut-out alone.
  if (it != entries_.end() && it->second.bytes == bytes && it->second.cutout == cutout) return;
  if (decoding_.count(layerId)) return;
  // The mark goes in before the coroutine starts, since decode may complete before it returns. The
  // epoch is the layer's count plus the global one: with 2 and 1 it is 3, and as both only rise, a
  // remove or a clear makes the sum differ.
  decoding_.insert(layerId);
  (void)decode(layerId, bytes, cutout, epochs_[layerId] + clearEpoch_);
}

QCoro::Task<void> Device3DScreenCache::decode(std::string layerId, AssetBytes bytes, ScreenCutout cutout,
                                              std::uint64_t epoch) {
  std::shared_ptr<TexturePixels> texture;
  try {
    QCoro::Task<toolkit::Image> decoding =
        decoder_ ? decoder_(bytes) : decodeFirstFrameBounded(bytes, kMaxScreenPixels);
    const toolkit::Image frame = screenWithCutout(co_await std::move(decoding), cutout);
    if (!frame.isNull()) {
      texture = std::make_shared<TexturePixels>();
      texture->rgba = frame.premultipliedBytes();
      texture->width = frame.width();
      texture->height = frame.height();
    }
  } catch (const std::exception& error) {
    if (epoch == epochs_[layerId] + clearEpoch_) {
      decoding_.erase(layerId);
      failed_[layerId] = {bytes, cutout};
    }
    screenLog().debug(layerId, "Device3D screen decode failed for " + layerId + ": " + error.what());
    co_return;
  }
  // A remove or clear since the start: the texture is of a layer that is gone.
  if (epoch != epochs_[layerId] + clearEpoch_) co_return;
  decoding_.erase(layerId);
  // A null image raises no exception but counts as a failure too; listeners are not told, since
  // the texture in use has not changed.
  if (!texture) {
    failed_[layerId] = {bytes, cutout};
    co_return;
  }
  failed_.erase(layerId);
  // Stores the bytes and cut-out this decode began with, not those of a request turned away
  // meanwhile, so the next ensure sees the difference and decodes again.
  entries_[layerId] = Entry{std::move(texture), bytes, cutout};
  listeners_.notifyListeners();
}

void Device3DScreenCache::remove(const std::string& layerId) {
  screenLog().forget(layerId);
  entries_.erase(layerId);
  decoding_.erase(layerId);
  failed_.erase(layerId);
  ++epochs_[layerId];
}

void Device3DScreenCache::clear() {
  screenLog().clear();
  entries_.clear();
  decoding_.clear();
  failed_.clear();
  ++clearEpoch_;
}

}  // namespace kestrune::render3d
