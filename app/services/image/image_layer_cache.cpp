/*
 * Serves decoded pictures by layer id and fills the map through a coroutine that looks first for a
 * picture held from the same bytes, then for a running decode of them, and only then starts one.
 * After the wait, the result is stored only if the id's token has not moved. Pictures enter the
 * map only through put, which also raises the token, cuts the id's tie to its former bytes and
 * notifies; store then ties the id to the new bytes. The maps have no lock, so calls and resumed
 * coroutines must share one thread.
 */
#include "app/services/image/image_layer_cache.h"

#include <exception>
#include <utility>

#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/imaging/image_decoding.h"
#include "app/layers/animated_image/animated_image_layer.h"
#include "app/layers/image/image_layer_hooks.h"

namespace kestrune {

namespace {

const Log& imageLayerCacheLog() {
  static const Log l("image layer cache");
  return l;
}

QCoro::Task<toolkit::Image> decodeSrgb(std::vector<std::uint8_t> bytes) {
  auto decoding = decodeImageSrgb(std::move(bytes));
  co_return co_await std::move(decoding);
}

QCoro::Task<void> warmPoster(std::string layerId, ImageBytes posterBytes) {
  ImageLayerCache& cache = ImageLayerCache::instance();
  // Leaving here also spares the id's token, so a replacement picture still being decoded for it
  // is not displaced by the poster.
  if (cache.contains(layerId)) co_return;
  auto decoding = cache.decodeAndCache(std::move(layerId), std::move(posterBytes));
  co_await std::move(decoding);
}

}  // namespace

ImageLayerCache& ImageLayerCache::instance() {
  static ImageLayerCache cache;
  return cache;
}

std::optional<toolkit::Image> ImageLayerCache::get(const std::string& layerId) const {
  const auto it = images_.find(layerId);
  if (it == images_.end()) return std::nullopt;
  return it->second;
}

bool ImageLayerCache::contains(const std::string& layerId) const { return images_.count(layerId) > 0; }

QCoro::Task<ImageLayerCache::Decoded> ImageLayerCache::decode(ImageBytes bytes) {
  std::vector<std::uint8_t> encoded = bytes ? *bytes : std::vector<std::uint8_t>();
  // The decoder works on its own copy, so this coroutine gives up its share of the source bytes
  // before waiting. Null bytes reach the decoder as an empty vector.
  bytes.reset();
  try {
    auto decoding = decoder_ ? decoder_(std::move(encoded)) : decodeSrgb(std::move(encoded));
    toolkit::Image image = co_await std::move(decoding);
    co_return Decoded{std::move(image), {}};
  } catch (...) {
    co_return Decoded{std::nullopt, exceptionText(std::current_exception())};
  }
}

std::optional<toolkit::Image> ImageLayerCache::heldPictureOf(const ImageBytes& bytes) const {
  if (!bytes) return std::nullopt;
  const auto [from, to] = idsByBytes_.equal_range(bytes.get());
  for (auto it = from; it != to; ++it) {
    const auto source = decodedFrom_.find(it->second);
    const auto image = images_.find(it->second);
    // The address alone is not enough: freed bytes leave it to others.
    if (source != decodedFrom_.end() && source->second.bytes.lock() == bytes && image != images_.end()) {
      return image->second;
    }
  }
  return std::nullopt;
}

QCoro::Task<std::optional<toolkit::Image>> ImageLayerCache::decodeAndCache(std::string layerId, ImageBytes bytes) {
  // Raised before the lookup, so even a request answered from a held picture beats older decodes
  // of the id.
  const std::uint64_t token = raiseToken(layerId);
  if (std::optional<toolkit::Image> held = heldPictureOf(bytes)) {
    store(layerId, *held, bytes);
    co_return held;
  }
  toolkit::SharedFuture<Decoded> decoding;
  if (bytes) {
    if (auto it = running_.find(bytes.get()); it != running_.end() && it->second.bytes.lock() == bytes) {
      decoding = it->second.decoded;
    }
  }
  if (!decoding.valid()) {
    decoding = toolkit::SharedFuture<Decoded>::start(decode(bytes));
    if (bytes) running_[bytes.get()] = Running{bytes, decoding};
  }
  QCoro::Task<Decoded> waiting = decoding.get();
  const Decoded decoded = co_await std::move(waiting);
  if (bytes) {
    // The first waiter to resume removes the finished entry. If a new decode of the same bytes has
    // been filed since, it is not ready yet and stays.
    if (auto it = running_.find(bytes.get()); it != running_.end() && it->second.decoded.isReady()) running_.erase(it);
  }
  if (!decoded.image) {
    imageLayerCacheLog().debug("Failed to decode image for layer " + layerId + ": " + decoded.error);
    co_return std::nullopt;
  }
  // If request A set token 1 and request B then set 2, A finds 2 here and stores nothing,
  // whichever finishes first.
  if (tokenOf(layerId) != token) co_return std::nullopt;  // a newer decode, store or removal won
  store(layerId, *decoded.image, bytes);
  co_return decoded.image;
}

void ImageLayerCache::store(const std::string& layerId, toolkit::Image image, const ImageBytes& from) {
  // Must come before the two lines that file the source, because put clears the id's source
  // record.
  put(layerId, std::move(image));
  if (!from) return;
  decodedFrom_[layerId] = Source{from, from.get()};
  idsByBytes_.emplace(from.get(), layerId);
}

void ImageLayerCache::put(const std::string& layerId, toolkit::Image image) {
  raiseToken(layerId);
  // Without this, a picture put directly would pass for the decode of the former bytes, and
  // heldPictureOf would hand it to other ids.
  forgetSource(layerId);
  images_[layerId] = std::move(image);  // the image held before is let go here
  changed(layerId);
}

void ImageLayerCache::remove(const std::string& layerId) {
  raiseToken(layerId);
  forgetSource(layerId);
  images_.erase(layerId);
  changed(layerId);
}

void ImageLayerCache::forgetSource(const std::string& layerId) {
  const auto source = decodedFrom_.find(layerId);
  if (source == decodedFrom_.end()) return;
  // Found by the address it was filed under, whether or not the bytes still live.
  for (auto [it, to] = idsByBytes_.equal_range(source->second.filedAt); it != to; ++it) {
    if (it->second == layerId) {
      idsByBytes_.erase(it);
      // An id is filed at most once under its address, and the erased iterator must not be
      // advanced.
      break;
    }
  }
  decodedFrom_.erase(source);
}

void ImageLayerCache::clear() {
  images_.clear();
  decodedFrom_.clear();
  idsByBytes_.clear();
  // Tokens are raised, not erased: restarting at 1 could match a decode that began with token 1
  // before the clear. Running decodes are left to finish and then find their token outdated.
  for (auto& [id, token] : tokens_) ++token;
  listeners_.notifyListeners();
}

std::size_t ImageLayerCache::addListener(std::function<void()> listener) {
  return listeners_.addListener(std::move(listener));
}

void ImageLayerCache::removeListener(std::size_t id) { listeners_.removeListener(id); }

std::size_t ImageLayerCache::addLayerListener(std::function<void(const std::string&)> listener) {
  return layerListeners_.addListener(std::move(listener));
}

void ImageLayerCache::removeLayerListener(std::size_t id) { layerListeners_.removeListener(id); }

void ImageLayerCache::setDecoderForTesting(Decoder decoder) { decoder_ = std::move(decoder); }

std::uint64_t ImageLayerCache::tokenOf(const std::string& layerId) const {
  const auto it = tokens_.find(layerId);
  // 0 stands for an id never raised; raiseToken starts at 1, so no decode holds 0.
  return it == tokens_.end() ? 0 : it->second;
}

std::uint64_t ImageLayerCache::raiseToken(const std::string& layerId) { return ++tokens_[layerId]; }

void ImageLayerCache::changed(const std::string& layerId) {
  layerListeners_.notifyListeners(layerId);
  listeners_.notifyListeners();
}

QCoro::Task<void> warmAnimatedPoster(const AnimatedImageLayer& layer) {
  // The layer's values are taken before anything waits, so the caller's layer may go away.
  return warmPoster(layer.id, layer.posterBytes());
}

void installImageLayerCacheHook() {
  setDecodedLayerImageHook([](const std::string& layerId) { return ImageLayerCache::instance().get(layerId); });
}

}  // namespace kestrune
