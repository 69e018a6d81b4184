/*
 * Holds logo bytes by asset id and the images decoded from them. putBytes starts a decode that
 * nobody waits for, while ensure decodes for a caller who does. Both suspend while decoding and
 * afterwards compare the shared pointer they started with to the one stored now, so a result for
 * replaced bytes is dropped. clear() also raises a generation number that background decodes
 * check.
 */
#include "app/services/image/watermark_logo_cache.h"

#include <QCoroTimer>

#include <chrono>
#include <exception>

#include "app/core/log.h"
#include "app/imaging/image_decoding.h"

namespace kestrune {

namespace {

const Log& watermarkLogoCacheLog() {
  static const Log l("watermark");
  return l;
}

}  // namespace

WatermarkLogoCache& WatermarkLogoCache::instance() {
  static WatermarkLogoCache cache;
  return cache;
}

void WatermarkLogoCache::putBytes(const std::string& assetId, std::vector<std::uint8_t> bytes) {
  // Shared, so a running decode keeps its bytes alive after they are replaced or cleared; the
  // pointer also serves as their version.
  auto stored = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  bytes_[assetId] = stored;
  images_.erase(assetId);
  decoding_.erase(assetId);
  notify();
  decode(assetId, std::move(stored));  // runs on by itself
}

QCoro::Task<void> WatermarkLogoCache::decode(std::string assetId, Bytes bytes) {
  const std::uint64_t generation = generation_;
  // Hands control back to the event loop, so putBytes returns before any decoding. Of two puts in
  // a row, the first decode wakes to find newer bytes and ends at the checks below.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (generation != generation_ || decoding_.count(assetId)) co_return;
  auto current = bytes_.find(assetId);
  // Compares pointers, not contents: equal bytes put twice still count as newer.
  if (current == bytes_.end() || current->second != bytes) co_return;  // newer bytes took over
  decoding_.insert(assetId);
  std::optional<toolkit::Image> image;
  try {
    QCoro::Task<toolkit::Image> decoding = decodeImageSrgb(*bytes);
    image = co_await std::move(decoding);
  } catch (const std::exception& e) {
    watermarkLogoCacheLog().debug("logo " + assetId + " does not decode: " + e.what());
  }
  // After a clear() the mark in decoding_ may belong to a later put, so it is left alone.
  if (generation != generation_) co_return;
  decoding_.erase(assetId);
  current = bytes_.find(assetId);
  if (image && current != bytes_.end() && current->second == bytes) {
    images_[assetId] = std::move(*image);
    notify();
  }
}

QCoro::Task<std::optional<toolkit::Image>> WatermarkLogoCache::ensure(std::string assetId) {
  // A copy: QCoro moves whatever co_return is given, which would empty the cache.
  if (auto it = images_.find(assetId); it != images_.end()) co_return toolkit::Image(it->second);
  auto found = bytes_.find(assetId);
  if (found == bytes_.end()) co_return std::nullopt;
  const Bytes bytes = found->second;
  std::optional<toolkit::Image> image;
  try {
    QCoro::Task<toolkit::Image> decoding = decodeImageSrgb(*bytes);
    image = co_await std::move(decoding);
  } catch (const std::exception& e) {
    watermarkLogoCacheLog().debug("logo " + assetId + " does not decode: " + e.what());
    co_return std::nullopt;
  }
  auto current = bytes_.find(assetId);
  // The bytes may have been replaced, or another decode may have landed, during the wait. Then the
  // answer is whatever image is held now, which is none if the newer bytes are not decoded yet.
  if (current != bytes_.end() && current->second == bytes && !images_.count(assetId)) {
    images_[assetId] = *image;
    notify();
    co_return image;
  }
  co_return imageFor(assetId);
}

WatermarkLogoCache::Bytes WatermarkLogoCache::bytesFor(const std::string& assetId) const {
  auto it = bytes_.find(assetId);
  return it == bytes_.end() ? nullptr : it->second;
}

std::optional<toolkit::Image> WatermarkLogoCache::imageFor(const std::string& assetId) const {
  auto it = images_.find(assetId);
  if (it == images_.end()) return std::nullopt;
  return it->second;
}

void WatermarkLogoCache::clear() {
  // Listeners are kept; only the logos go.
  ++generation_;
  images_.clear();
  bytes_.clear();
  decoding_.clear();
}

std::size_t WatermarkLogoCache::addListener(std::function<void()> listener) {
  const std::size_t id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void WatermarkLogoCache::removeListener(std::size_t id) { listeners_.erase(id); }

void WatermarkLogoCache::notify() {
  // Iterates over a copy, so a listener may add or remove listeners during the call; one removed
  // in this round is still called in it.
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) listener();
}

}  // namespace kestrune
