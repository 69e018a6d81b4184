#include "app/services/image/image_layer_cache.h"

#include <exception>
#include <utility>

#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/layers/animated_image/animated_image_layer.h"
#include "app/layers/image/image_layer_hooks.h"
#include "app/services/image/image_decoding.h"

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

QCoro::Task<std::optional<toolkit::Image>> ImageLayerCache::decodeAndCache(std::string layerId, ImageBytes bytes) {
  const std::uint64_t token = raiseToken(layerId);
  std::vector<std::uint8_t> encoded = bytes ? *bytes : std::vector<std::uint8_t>();
  bytes.reset();
  std::optional<toolkit::Image> image;
  try {
    auto decoding = decoder_ ? decoder_(std::move(encoded)) : decodeSrgb(std::move(encoded));
    image = co_await std::move(decoding);
  } catch (...) {
    imageLayerCacheLog().debug("Failed to decode image for layer " + layerId + ": " + exceptionText(std::current_exception()));
    co_return std::nullopt;
  }
  if (_tokenOf(layerId) != token) co_return std::nullopt;  // a newer decode, store or removal won
  put(layerId, *image);
  co_return image;
}

void ImageLayerCache::put(const std::string& layerId, toolkit::Image image) {
  raiseToken(layerId);
  images_[layerId] = std::move(image);  // the image held before is let go here
  changed(layerId);
}

void ImageLayerCache::remove(const std::string& layerId) {
  raiseToken(layerId);
  images_.erase(layerId);
  changed(layerId);
}

void ImageLayerCache::clear() {
  images_.clear();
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

std::uint64_t ImageLayerCache::_tokenOf(const std::string& layerId) const {
  const auto it = tokens_.find(layerId);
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
