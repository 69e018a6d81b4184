/*
 * Turns texture paths into decoded images and keeps each success in a map that later lookups read
 * without waiting. Both requestLoad and ensure lead to _loadAndCache, which joins a running load
 * of the path or starts one. The load calls _fetchAndDecode, which picks the source by the form of
 * the path, obtains the bytes and hands them to the bounded decoder. Asset keys go through
 * _loadAsset and end in a picture painted from fixed seeds when no asset can be used. Disk reads
 * run on workers that hold copies of their inputs and touch none of the maps.
 * installMaterialTextures connects the cache to the effect renderer and the seamless pattern
 * cache.
 */
#include "app/services/effects/material_texture_cache.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <utility>

#include "app/core/asset_bundle.h"
#include "app/core/exception_text.h"
#include "app/core/file_io.h"
#include "app/core/random/seeded_random.h"
#include "app/services/effects/layer_effect_renderer.h"
#include "app/services/effects/material_renderer.h"
#include "app/services/image/bounded_decode.h"
#include "app/services/patterns/pattern_ref.h"
#include "app/services/patterns/seamless_tile.h"
#include "app/services/patterns/user_pattern_store.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/worker.h"
#include "toolkit/canvas/path.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

using TextureBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Empty text gives an empty vector, not a null pointer, so null stays free to mean "no usable
// asset" in _loadAsset.
TextureBytes textureBytesOf(std::string text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

// Whether `inner` lies inside the folder `outer` (both canonical).
bool liesWithin(const fs::path& inner, const fs::path& outer) {
  // Compares whole path components, not characters: with outer /r/assets, the inner path
  // /r/assets2/x.png fails at "assets2", though its text begins with the same letters.
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  // Equal paths give false, since the folder itself is not a file inside it.
  return i != inner.end();
}

// ---- procedural pictures

void fillProceduralRect(toolkit::Canvas& canvas, const toolkit::Rect& rect, toolkit::Color color) {
  toolkit::Paint paint(color);
  canvas.drawRect(rect, paint);
}

void paintProceduralNoise(toolkit::Canvas& canvas, const toolkit::Rect& rect) {
  const toolkit::Color base(0xFF888888);
  fillProceduralRect(canvas, rect, base);
  SeededRandom random(6);
  const double w = rect.width(), h = rect.height();
  // For the 512 x 512 picture this is 262144 / 40 = 6553.6, rounded to 6554 specks.
  const int specks = static_cast<int>(std::lround(w * h / 40));
  for (int i = 0; i < specks; ++i) {
    // Each draw has its own statement, which fixes the order of the random sequence. As arguments
    // of one call their order would be unspecified in C++, and the same seed could paint another
    // picture.
    const double x = random.nextDouble() * w;
    const double y = random.nextDouble() * h;
    const double v = (random.nextDouble() - 0.5) * 0.35;
    toolkit::Paint speck(MaterialRenderer::shade(base, v).withOpacity(0.5));
    canvas.drawRect(toolkit::Rect::fromLTWH(x, y, 2.5, 2.5), speck);
  }
}

void paintProceduralWood(toolkit::Canvas& canvas, const toolkit::Rect& rect, toolkit::Color color, std::int64_t seed) {
  fillProceduralRect(canvas, rect, color);
  SeededRandom random(seed);
  const double w = rect.width(), h = rect.height();
  // Draws of 0 to 5 give 12 to 17 bands; 16 bands on a height of 512 are 32 pixels each.
  const int n = static_cast<int>(random.nextInt(6)) + 12;
  const double band = h / n;
  for (int i = 0; i < n; ++i) {
    const double d = random.nextDouble() * 0.25 - 0.05;
    toolkit::Paint fill(MaterialRenderer::shade(color, -d).withOpacity(0.7));
    // Covers the upper 55% of the band, so the plain base colour shows in the rest and the grain
    // line at 50% runs near the lower edge of the fill.
    canvas.drawRect(toolkit::Rect::fromLTRB(0, i * band, w, i * band + 0.55 * band), fill);
    const double y0 = i * band + 0.5 * band;
    toolkit::Path grain;
    grain.moveTo(0, y0);
    for (int j = 1; j <= 24; ++j) {
      // The offset is measured from the fixed y0 and does not add up along the line. The sine
      // gives up to 0.18 of a band and the jitter up to 0.04, so a 32 pixel band strays about 7
      // pixels at most; adding i shifts the wave from band to band.
      grain.lineTo(w * j / 24, y0 + std::sin(0.7 * j + i) * band * 0.18 + (random.nextDouble() - 0.5) * band * 0.08);
    }
    toolkit::Paint line(MaterialRenderer::shade(color, -0.25).withOpacity(0.55));
    line.style = toolkit::PaintingStyle::stroke;
    line.strokeWidth = 1.2;
    canvas.drawPath(grain, line);
  }
}

void paintProceduralMarble(toolkit::Canvas& canvas, const toolkit::Rect& rect, toolkit::Color base, std::int64_t seed,
                           toolkit::Color vein) {
  fillProceduralRect(canvas, rect, base);
  SeededRandom random(seed);
  const double w = rect.width(), h = rect.height();
  const int veins = static_cast<int>(random.nextInt(4)) + 6;
  for (int i = 0; i < veins; ++i) {
    double y = random.nextDouble() * h;
    toolkit::Path path;
    path.moveTo(0, y);
    for (int j = 1; j <= 60; ++j) {
      // Unlike the wood grain, y builds on its last value, so a vein wanders. One step moves it by
      // at most 9 + 4.5 = 13.5 pixels, and nothing clamps it to the picture.
      y = y + (random.nextDouble() - 0.5) * 18 + std::sin(0.18 * j + 1.4 * i) * 4.5;
      path.lineTo(w * j / 60, y);
    }
    const double width = random.nextDouble() * 1.5 + 1;
    toolkit::Paint stroke(vein.withOpacity(random.nextDouble() * 0.25 + 0.35));
    stroke.style = toolkit::PaintingStyle::stroke;
    stroke.strokeWidth = width;
    canvas.drawPath(path, stroke);
  }
  // Painted after the veins, so the blurred blotches also tint them slightly.
  for (int i = 0; i < 30; ++i) {
    const double x = random.nextDouble() * w;
    const double y = random.nextDouble() * h;
    const double radius = random.nextDouble() * 80 + 18;
    const double t = random.nextInt(2) != 0 ? 0.05 : -0.05;
    toolkit::Paint blotch(MaterialRenderer::shade(base, t).withOpacity(0.18));
    blotch.maskFilter = toolkit::MaskFilter::blur(toolkit::BlurStyle::normal, 22);
    canvas.drawCircle({x, y}, radius, blotch);
  }
}

// ---- the seamless pattern cache's source

class MaterialTextureSeamlessSource final : public SeamlessPatternSource {
 public:
  // The pattern key is used unchanged as a texture path, so a seamless tile and a material texture
  // with the same path draw on one stored image.
  std::optional<toolkit::Image> cachedImage(const std::string& key) override {
    return MaterialTextureCache::instance().get(key);
  }
  QCoro::Task<toolkit::Image> ensureImage(std::string key) override {
    return MaterialTextureCache::instance().ensure(std::move(key));
  }
};

// Completes when the path's load is over, whatever its outcome.
QCoro::Task<void> settleMaterialTexture(std::string path) {
  try {
    auto loading = MaterialTextureCache::instance().ensure(std::move(path));
    co_await std::move(loading);
  } catch (...) {
    // The caller looks again and finds no image.
  }
}

// The exception is dropped here, so completion says nothing about success; the caller learns the
// outcome from lookup or isReady afterwards.
QCoro::Task<void> settleSeamlessPattern(std::string key) {
  try {
    auto building = SeamlessPatternCache::instance().ensure(std::move(key));
    co_await std::move(building);
  } catch (...) {
  }
}

}  // namespace

// The base class is initialised before the members, so the message is built while path and cause
// still hold their text; only then are they moved.
MaterialTextureUnavailable::MaterialTextureUnavailable(std::string path, std::string cause)
    : std::runtime_error("MaterialTextureUnavailable: " + path + " is not available (" + cause + ")"),
      path_(std::move(path)),
      cause_(std::move(cause)) {}

// The object is held by pointer, so no destructor runs at process exit and code that runs late can
// still reach the cache.
MaterialTextureCache& MaterialTextureCache::instance() {
  static MaterialTextureCache* cache = new MaterialTextureCache();  // never disposed
  return *cache;
}

std::int64_t MaterialTextureCache::now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<toolkit::Image> MaterialTextureCache::get(const std::string& path) const {
  const auto it = images_.find(path);
  if (it == images_.end()) return std::nullopt;
  return it->second;
}

void MaterialTextureCache::requestLoad(const std::string& path) {
  // An entry in any of the three containers makes the request do nothing. A failed library path
  // leaves its set through clear or through a later ensure that succeeds.
  if (images_.count(path) || inFlight_.count(path) || failedLibrary_.count(path)) return;
  // With a failure at 1,000,000,000, a request at 1,010,000,000 is dropped (10,000,000 is below
  // 30,000,000) and one at 1,031,000,000 loads. The old entry stays until a new failure overwrites
  // it or a success erases it.
  if (const auto failed = failedAt_.find(path); failed != failedAt_.end() && now() - failed->second < kCloudRetryMicros) {
    return;
  }
  // The lambda captures nothing on purpose of lifetime: its closure dies when requestLoad returns,
  // while the coroutine may still be suspended. Parameters live in the coroutine frame, captures
  // would dangle.
  auto loading = [](MaterialTextureCache* self, std::string p) -> QCoro::Task<void> {
    try {
      auto load = self->_loadAndCache(std::move(p));
      co_await std::move(load);
    } catch (...) {
      // Remembered by the load where it must be; painters draw without the image.
    }
  };
  toolkit::detach(loading(this, path), "material texture " + path);
}

QCoro::Task<toolkit::Image> MaterialTextureCache::ensure(std::string path) {
  if (const auto it = images_.find(path); it != images_.end()) {
    const toolkit::Image image = it->second;
    co_return image;
  }
  // A QCoro task runs at once up to its first suspension, so when ensure returns to its caller the
  // load is already registered or finished. A failure passes through the co_await to the caller.
  auto loading = _loadAndCache(std::move(path));
  toolkit::Image image = co_await std::move(loading);
  co_return image;
}

QCoro::Task<toolkit::Image> MaterialTextureCache::_loadAndCache(std::string path) {
  toolkit::SharedFuture<toolkit::Image> load;
  // Later callers wait on the same shared future, so one read and one decode serve them all and
  // they receive the same image or the same exception.
  if (const auto running = inFlight_.find(path); running != inFlight_.end()) {
    load = running->second;
  } else {
    auto body = [](MaterialTextureCache* self, std::string p) -> QCoro::Task<toolkit::Image> {
      std::exception_ptr failure;
      try {
        auto fetching = self->_fetchAndDecode(p);
        toolkit::Image image = co_await std::move(fetching);
        // The image is stored and the running entry removed before listeners are told, so a
        // listener that calls get finds the image and isLoading already answers false.
        self->images_[p] = image;
        self->inFlight_.erase(p);
        self->failedAt_.erase(p);
        self->failedLibrary_.erase(p);
        self->notifyListeners();
        co_return image;
      } catch (...) {
        failure = std::current_exception();
      }
      // The entry must go on failure too, or later callers would join the finished load and get
      // its old exception instead of a new attempt.
      self->inFlight_.erase(p);
      // Only cloud and library failures are remembered. A user pattern that was not registered is
      // looked up again on the next request.
      if (isCloudPath(p)) self->failedAt_[p] = self->now();
      if (isLibraryPath(p)) self->failedLibrary_.insert(p);
      std::rethrow_exception(failure);
    };
    // The body can finish inside this call, as it does for an unregistered user pattern, and has
    // then already erased its entry. Adding one afterwards would leave it behind for good, with
    // isLoading stuck at true.
    load = toolkit::SharedFuture<toolkit::Image>::start(body(this, path));
    // A load that is over already (a failure found before any wait) is not entered.
    if (!load.isReady()) inFlight_.emplace(path, load);
  }
  auto waiting = load.get();
  toolkit::Image image = co_await std::move(waiting);
  co_return image;
}

QCoro::Task<toolkit::Image> MaterialTextureCache::_fetchAndDecode(std::string path) {
  // At most one flag is true. With none, the path is an asset key, even one that starts with
  // "user:" but is rejected by isUserPatternRef, and it skips the error wrapping below.
  const bool userPattern = isUserPatternRef(path);
  const bool cloud = !userPattern && isCloudPath(path);
  const bool library = !userPattern && !cloud && isLibraryPath(path);
  if (!userPattern && !cloud && !library) {
    auto asset = _loadAsset(path);
    toolkit::Image image = co_await std::move(asset);
    co_return image;
  }
  std::exception_ptr failure;
  try {
    TextureBytes bytes;
    if (userPattern) {
      bytes = UserPatternStore::instance().bytesFor(path);
      if (!bytes) throw std::logic_error("user pattern not registered");
    } else if (cloud) {
      std::optional<std::vector<std::uint8_t>> fetched;
      // Without an installed loader, fetched stays empty and the path fails as if the loader had
      // found nothing, which also starts the 30 second hold.
      if (cloudLoader_) {
        auto fetching = cloudLoader_(cloudElementId(path));
        fetched = co_await std::move(fetching);
      }
      if (!fetched) throw std::logic_error("cloud texture unavailable");
      bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*fetched));
    } else {
      // A regular file within the byte bound only: a FIFO, a device or a socket is refused
      // before anything waits on it.
      const fs::path file(path.substr(8));
      // The path begins after the eight characters of "library:". The worker captures its own
      // copy, because it runs beside this coroutine on another thread.
      auto reading = toolkit::runOnWorker("library texture", [file] {
        return textureBytesOf(storage_io::readFile(file, kMaxFileBytes));
      });
      bytes = co_await std::move(reading);
    }
    // A small file can describe a huge picture, so the byte bound does not limit the decoded size;
    // the pixel bound of 16384 x 16384 = 268,435,456 does.
    auto decoding = decodeFirstFrameBounded(bytes, kMaxPixels);
    toolkit::Image image = co_await std::move(decoding);
    co_return image;
  } catch (...) {
    // Whatever went wrong above leaves as one exception type, with the original text kept as the
    // cause in parentheses.
    failure = std::current_exception();
  }
  throw MaterialTextureUnavailable(path, exceptionText(failure));
}

fs::path MaterialTextureCache::assetRoot() const {
  // When no override is set and the root bundle is not a FileAssetBundle, the result is an empty
  // path, and _loadAsset then paints every key.
  if (!assetRoot_.empty()) return assetRoot_;
  const auto bundle = std::dynamic_pointer_cast<const FileAssetBundle>(rootAssetBundle());
  return bundle ? bundle->root() : fs::path();
}

QCoro::Task<toolkit::Image> MaterialTextureCache::_loadAsset(std::string key) {
  // Resolved inside the assets folder only: absolute keys, ".." and links that lead out of it
  // give the procedural picture, as a missing asset does.
  const fs::path root = assetRoot();
  // Root and key are captured by value for the worker thread. Null stands for each kind of refusal
  // or read failure, so the code after the wait has one case to handle.
  auto reading = toolkit::runOnWorker("texture asset", [root, key]() -> TextureBytes {
    const fs::path relative(key);
    // has_root_name catches a Windows path such as "C:x", which is relative but would replace the
    // root when joined to it.
    if (root.empty() || key.empty() || relative.is_absolute() || relative.has_root_name()) return nullptr;
    for (const auto& part : relative) {
      if (part == "..") return nullptr;
    }
    std::error_code ec;
    // Both paths are made canonical because liesWithin compares components literally, and links
    // must be followed before that. A file that does not exist sets ec, and a key such as
    // "outside.png" resolves beside the assets folder and is refused.
    const fs::path folder = fs::canonical(root / "assets", ec);
    if (ec) return nullptr;
    const fs::path file = fs::canonical(root / relative, ec);
    if (ec || !liesWithin(file, folder)) return nullptr;
    try {
      return textureBytesOf(storage_io::readFile(file, kMaxFileBytes));
    } catch (...) {
      return nullptr;
    }
  });
  const TextureBytes bytes = co_await std::move(reading);
  if (bytes) {
    std::optional<toolkit::Image> decoded;
    try {
      auto decoding = decodeFirstFrameBounded(bytes, kMaxPixels);
      decoded = co_await std::move(decoding);
    } catch (...) {
      // Undecodable: painted instead.
    }
    if (decoded && !decoded->isNull()) co_return *decoded;
  }
  // The painted picture is returned as a success, so _loadAndCache stores it under the key and
  // later calls get it without looking at the disk again.
  co_return generateProcedural(key);
}

toolkit::Image MaterialTextureCache::generateProcedural(const std::string& path) {
  std::string lower = path;
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes of
  // non-ASCII paths can be where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto has = [&](const char* word) { return lower.find(word) != std::string::npos; };
  const int side = kProceduralSide;
  const toolkit::Rect rect = toolkit::Rect::fromLTWH(0, 0, side, side);
  toolkit::PictureRecorder recorder;
  {
    // The inner scope destroys the canvas before endRecording is called on its recorder.
    toolkit::Canvas canvas(recorder, rect);
    // Tests run from specific to general, since "wood_oak" also contains "wood".
    // "marble_white_black.png" has both "marble" and "black" and gets the black marble, while
    // "oak.png" matches no test and becomes noise.
    if (has("wood_oak")) {
      paintProceduralWood(canvas, rect, toolkit::Color(0xFFB8956A), 1);
    } else if (has("wood_walnut") || has("walnut")) {
      paintProceduralWood(canvas, rect, toolkit::Color(0xFF6B4A35), 2);
    } else if (has("wood")) {
      paintProceduralWood(canvas, rect, toolkit::Color(0xFF8E6B47), 3);
    } else if (has("marble_black") || (has("marble") && has("black"))) {
      paintProceduralMarble(canvas, rect, toolkit::Color(0xFF2C2A2A), 4, toolkit::Color(0xFFD8D2C8));
    } else if (has("marble")) {
      paintProceduralMarble(canvas, rect, toolkit::Color(0xFFF0EFEB), 5, toolkit::Color(0xFFA89E92));
    } else {
      paintProceduralNoise(canvas, rect);
    }
  }
  return recorder.endRecording().toImageSync(side, side);
}

// Stored images and running loads are kept; a load that is still running and fails after this call
// is remembered again.
void MaterialTextureCache::clear() {
  failedAt_.clear();
  failedLibrary_.clear();
}

// Listeners are not removed here, so a test must take back its own.
void MaterialTextureCache::resetForTesting() {
  images_.clear();
  inFlight_.clear();
  failedAt_.clear();
  failedLibrary_.clear();
  cloudLoader_ = {};
  clock_ = {};
  assetRoot_.clear();
}

void installMaterialTextures(EffectPassParts& parts) {
  parts.materialTexture = [](const std::string& path) { return MaterialTextureCache::instance().get(path); };
  parts.requestMaterialTexture = [](const std::string& path) { MaterialTextureCache::instance().requestLoad(path); };
  // The reference is copied into the coroutine's by-value parameter, so the caller's string need
  // not outlive the wait.
  parts.ensureMaterialTexture = [](const std::string& path) { return settleMaterialTexture(path); };
  parts.seamlessPattern = [](const std::string& key) { return SeamlessPatternCache::instance().lookup(key); };
  parts.seamlessPatternReady = [](const std::string& key) { return SeamlessPatternCache::instance().isReady(key); };
  parts.ensureSeamlessPattern = [](const std::string& key) { return settleSeamlessPattern(key); };
  parts.textureLightingLoaded = [] { return TextureLightingShader::instance().isLoaded(); };
  // This sets the source of the process-wide pattern cache, not a slot of parts, so it affects
  // every user of that cache.
  SeamlessPatternCache::instance().setSource(std::make_shared<MaterialTextureSeamlessSource>());
}

}  // namespace kestrune
