#pragma once
// Texture paths of materials and bevel patterns turned into decoded images, kept for the life
// of the process. A path names its source by its form, tested in this order:
//   "user:" + 64 lower-case hex digits   a user pattern of the user pattern store
//   "cloud:" + an element id             the installed cloud loader
//   "library:" + a file path             a regular file on disk
//   anything else                        an application asset key ("assets/...")
// An asset that cannot be read is replaced by a procedural 512 x 512 picture (wood, marble or
// grey noise, by words in the path), so an asset path never fails; the other sources fail
// with MaterialTextureUnavailable. One load per path runs at a time. A failed cloud load holds
// requestLoad back for 30 seconds; a failed library file is not read again until `clear`.
// UI thread only.
#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

struct EffectPassParts;

// A texture of a user pattern, cloud or library source that cannot be had.
class MaterialTextureUnavailable : public std::runtime_error {
 public:
  MaterialTextureUnavailable(std::string path, std::string cause);
  const std::string& path() const { return path_; }
  const std::string& cause() const { return cause_; }

 private:
  std::string path_;
  std::string cause_;
};

class MaterialTextureCache : public toolkit::ChangeNotifier {
 public:
  // The encoded bytes of a cloud element, or none when they cannot be had.
  using CloudLoader = std::function<QCoro::Task<std::optional<std::vector<std::uint8_t>>>(std::string elementId)>;
  // Wall-clock microseconds.
  using Clock = std::function<std::int64_t()>;

  static constexpr std::int64_t kCloudRetryMicros = 30'000'000;
  // Library and asset files above this many bytes are refused before they are read.
  static constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{256} << 20;
  static constexpr std::int64_t kMaxPixels = std::int64_t{16384} * 16384;
  static constexpr int kProceduralSide = 512;

  static MaterialTextureCache& instance();

  // The stored image; starts nothing.
  std::optional<toolkit::Image> get(const std::string& path) const;
  bool contains(const std::string& path) const { return images_.count(path) != 0; }
  // Starts a load unless the image is stored, a load of the path runs, a cloud load failed less
  // than 30 s ago or a library load failed since the last `clear`; the outcome is dropped.
  void requestLoad(const std::string& path);
  // The image: the stored one, the running load, or a new load whatever failed before. Fails
  // with MaterialTextureUnavailable.
  QCoro::Task<toolkit::Image> ensure(std::string path);
  // Forgets the remembered failures: the next request tries those paths again.
  void clear();

  static bool isLibraryPath(std::string_view path) { return path.rfind("library:", 0) == 0; }
  static bool isCloudPath(std::string_view path) { return path.rfind("cloud:", 0) == 0; }
  static std::string cloudElementId(std::string_view path) { return std::string(path.substr(6)); }

  void setCloudLoader(CloudLoader loader) { cloudLoader_ = std::move(loader); }
  bool hasCloudLoader() const { return static_cast<bool>(cloudLoader_); }

  // The procedural picture for an asset path that cannot be read.
  static toolkit::Image generateProcedural(const std::string& path);

  bool isLoading(const std::string& path) const { return inFlight_.count(path) != 0; }

  // Tests: a clock, the folder that holds "assets" (the application's when empty), and back to
  // empty with no loader.
  void setClockForTesting(Clock clock) { clock_ = std::move(clock); }
  void setAssetRootForTesting(std::filesystem::path root) { assetRoot_ = std::move(root); }
  void resetForTesting();

 private:
  MaterialTextureCache() = default;
  QCoro::Task<toolkit::Image> _loadAndCache(std::string path);
  QCoro::Task<toolkit::Image> _fetchAndDecode(std::string path);
  QCoro::Task<toolkit::Image> _loadAsset(std::string key);
  std::filesystem::path assetRoot() const;
  std::int64_t now() const;

  std::map<std::string, toolkit::Image> images_;
  std::map<std::string, toolkit::SharedFuture<toolkit::Image>> inFlight_;
  std::map<std::string, std::int64_t> failedAt_;  // cloud paths
  std::set<std::string> failedLibrary_;           // library paths, until clear
  CloudLoader cloudLoader_;
  Clock clock_;
  std::filesystem::path assetRoot_;
};

// The effect renderer's texture slots (colour maps, bevel patterns, seamless tiles and the
// texture-lighting readiness) and the seamless pattern cache's source, all through this cache.
void installMaterialTextures(EffectPassParts& parts);

}  // namespace kestrune
