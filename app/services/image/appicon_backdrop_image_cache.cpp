#include "app/services/image/appicon_backdrop_image_cache.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "app/services/platform/file_dialog_service.h"
#include "toolkit/async/worker.h"
#include "toolkit/raster/image_codec.h"

namespace kestrune {

namespace {

namespace fs = std::filesystem;

// The file's first frame, or none when it cannot be read or decoded within the bounds.
// Runs on a worker; never throws.
std::optional<toolkit::Image> readAndDecode(const fs::path& file) {
  try {
    std::optional<std::vector<std::uint8_t>> bytes = BookmarkStore::withAccess(file, [&file]() {
      std::optional<std::vector<std::uint8_t>> out;
      std::error_code ec;
      const auto size = fs::file_size(file, ec);
      if (ec || size == 0 || size > AppIconBackdropImageCache::kMaxFileBytes) return out;
      std::ifstream in(file, std::ios::binary);
      if (!in) return out;
      std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
      in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
      if (in.gcount() != static_cast<std::streamsize>(data.size())) return out;
      out = std::move(data);
      return out;
    });
    if (!bytes) return std::nullopt;
    toolkit::DecodeOptions options;
    options.maxPixels = AppIconBackdropImageCache::kMaxPixels;
    options.applyOrientation = true;
    toolkit::DecodedImage decoded = toolkit::decodeImage(*bytes, options);
    if (decoded.image.isNull()) return std::nullopt;
    return std::move(decoded.image).toCanvasImage();
  } catch (...) {
    return std::nullopt;  // unreadable or undecodable: the path is marked failed
  }
}

}  // namespace

AppIconBackdropImageCache& AppIconBackdropImageCache::instance() {
  static AppIconBackdropImageCache* cache = new AppIconBackdropImageCache();  // lives for the process
  return *cache;
}

std::optional<toolkit::Image> AppIconBackdropImageCache::imageFor(const std::string& path) const {
  auto it = images_.find(path);
  if (it == images_.end()) return std::nullopt;
  return it->second;
}

bool AppIconBackdropImageCache::isLoading(const std::string& path) const { return loading_.count(path) != 0; }

bool AppIconBackdropImageCache::hasFailed(const std::string& path) const { return failed_.count(path) != 0; }

QCoro::Task<bool> AppIconBackdropImageCache::requestLoad(std::string path) {
  if (images_.count(path)) co_return true;
  if (failed_.count(path)) co_return false;
  toolkit::SharedFuture<bool> pending;
  if (auto it = loading_.find(path); it != loading_.end()) {
    pending = it->second;
  } else {
    loading_[path] = toolkit::SharedFuture<bool>();  // the path is loading before the load starts
    pending = toolkit::SharedFuture<bool>::start(load(path));
    // A load that ended already has left the loading set; only a running one is kept there.
    if (auto again = loading_.find(path); again != loading_.end()) again->second = pending;
  }
  QCoro::Task<bool> result = pending.get();
  const bool decoded = co_await std::move(result);
  co_return decoded;
}

QCoro::Task<bool> AppIconBackdropImageCache::load(std::string path) {
  ++loadsStarted_;
  const fs::path file = BookmarkStore::resolve(path).value_or(fs::path(path));
  QCoro::Task<std::optional<toolkit::Image>> work =
      toolkit::runOnWorker("backdrop picture", [file]() { return readAndDecode(file); });
  std::optional<toolkit::Image> image;
  try {
    image = co_await std::move(work);
  } catch (...) {
    image.reset();
  }
  loading_.erase(path);
  const bool decoded = image.has_value();
  if (decoded) {
    images_[path] = std::move(*image);  // under the path as stored, not as resolved
  } else {
    failed_.insert(path);
  }
  notifyListeners();
  co_return decoded;
}

void AppIconBackdropImageCache::clear() {
  images_.clear();
  failed_.clear();
}

toolkit::Subscription AppIconBackdropImageCache::addListener(std::function<void()> listener) {
  const std::uint64_t id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return toolkit::Subscription([this, id] { listeners_.erase(id); });
}

void AppIconBackdropImageCache::notifyListeners() {
  // A listener may add or remove listeners while being told.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, l] : listeners_) ids.push_back(id);
  for (std::uint64_t id : ids) {
    auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;
    std::function<void()> l = it->second;
    l();
  }
}

}  // namespace kestrune
