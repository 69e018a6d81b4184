#pragma once
// The decoded pictures of app-icon backdrops, by the path the studio stored: one decode per
// path, failed paths remembered until the cache is cleared, listeners told when a load ends.
#include <QCoroTask>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class AppIconBackdropImageCache {
 public:
  // Pictures larger than this many pixels, or files larger than this many bytes, are not
  // loaded (they count as failed).
  static constexpr std::int64_t kMaxPixels = std::int64_t{8192} * 8192;
  static constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{256} << 20;

  // The process-wide cache, created on first use. UI thread only.
  static AppIconBackdropImageCache& instance();

  // The decoded picture of a stored path, or none.
  std::optional<toolkit::Image> imageFor(const std::string& path) const;
  bool isLoading(const std::string& path) const;
  bool hasFailed(const std::string& path) const;

  // Starts loading a path that is neither decoded, loading nor failed; the load runs to its
  // end whether or not the task is awaited. The task ends when that path's load has ended
  // (at once for a decoded or failed path) and tells whether the path is decoded. Requests
  // during a load share it.
  QCoro::Task<bool> requestLoad(std::string path);

  // Forgets every picture and every failure; loads in flight go on and store what they
  // find. Listeners are not told.
  void clear();

  // Told after every load that ended, decoded or failed.
  toolkit::Subscription addListener(std::function<void()> listener);

  // Loads started since the process began (each decodes its file once).
  std::size_t loadsStarted() const { return loadsStarted_; }

 private:
  AppIconBackdropImageCache() = default;
  QCoro::Task<bool> load(std::string path);
  void notifyListeners();

  std::map<std::string, toolkit::Image> images_;
  std::map<std::string, toolkit::SharedFuture<bool>> loading_;
  std::set<std::string> failed_;
  std::map<std::uint64_t, std::function<void()>> listeners_;
  std::uint64_t nextListener_ = 0;
  std::size_t loadsStarted_ = 0;
};

}  // namespace kestrune
