#pragma once
// Smoothed signed distance fields of layer bodies for the bevel and emboss effect, computed
// on a background worker and kept as 16-bit fixed-point textures (up to three per field
// key), and the watches through which a settled render learns what it did without.
//
// Painting never waits: lookup answers with what is held now (the fresh field, else the
// newest older one of the key, else nothing) and request starts the work; listeners are
// told on the UI thread when a field lands. Everything here is used from the UI thread.
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "toolkit/async/completer.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/async/timers.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// ---- the field codec (pure; runs on a worker) -------------------------------------------

struct BevelFieldInput {
  std::vector<std::uint8_t> rgba;  // 8-bit RGBA, 4 bytes per pixel
  int width = 0;
  int height = 0;
};

// Distance in pixels to the body's edge from its alpha: negative inside, positive outside;
// a partly covered pixel is placed on the edge by its coverage.
std::vector<float> bevelSignedDistance(const std::vector<std::uint8_t>& rgba, int width, int height);
// bevelSignedDistance smoothed by two 1-4-6-4-1 binomial blurs.
std::vector<float> bevelSmoothedDistance(const std::vector<std::uint8_t>& rgba, int width, int height);
// 4 bytes a value: v = clamp(round((d + 1024) * 32), 0, 65535); red v >> 8, green v & 255,
// blue 0, alpha 255.
std::vector<std::uint8_t> packBevelField(const std::vector<float>& field);
// packBevelField(bevelSmoothedDistance(...)). Throws std::invalid_argument when the bytes
// are not width x height x 4.
std::vector<std::uint8_t> bevelFieldRgba(const BevelFieldInput& input);

// ---- watches -------------------------------------------------------------------------------

// What a settled render needed and did not have: fields it found missing or stale (field
// key -> signature) and resources it had to do without (their loads).
struct BevelWatch {
  std::map<std::string, std::string> noted;
  std::vector<toolkit::SharedFuture<bool>> waits;
};

// Completes with the future's value or failure, or with onTimeout() once `limit` (10 s)
// has passed without one, whichever comes first; a timeout is logged. The later outcome is
// ignored.
template <typename T>
QCoro::Task<T> settleTimeout(QCoro::Task<T> future, std::function<T()> onTimeout,
                             std::chrono::milliseconds limit = std::chrono::seconds(10));

// ---- the cache -----------------------------------------------------------------------------

class BevelFieldCache {
 public:
  // Turns the padded body's RGBA bytes into the packed field bytes (the same size). The
  // default runs bevelFieldRgba on the worker pool; tests inject their own.
  using Executor =
      std::function<QCoro::Task<std::vector<std::uint8_t>>(std::vector<std::uint8_t> rgba, int width, int height)>;

  // Bodies above this many pixels are refused before their pixels are read back.
  static constexpr std::int64_t kMaxFieldPixels = std::int64_t(1) << 25;
  static constexpr std::size_t kFieldsPerKey = 3;

  explicit BevelFieldCache(Executor executor = {}, std::int64_t maxFieldPixels = kMaxFieldPixels);
  ~BevelFieldCache();
  BevelFieldCache(const BevelFieldCache&) = delete;
  BevelFieldCache& operator=(const BevelFieldCache&) = delete;

  static BevelFieldCache& instance();

  // prefix + "|bevel@" + the scale with two decimals.
  static std::string keyFor(const std::string& prefix, double scale);

  // The fresh field, else the newest field of the key, else none. Lent for one draw.
  std::optional<toolkit::Image> lookup(const std::string& fieldKey, const std::string& signature) const;
  // No fresh field, and neither the running nor the queued computation is for the signature.
  bool needsField(const std::string& fieldKey, const std::string& signature) const;
  // Computes the field of the padded body, or (while one runs for the key) queues it in
  // place of the queued one. The cache takes the image.
  void request(const std::string& fieldKey, const std::string& signature, toolkit::Image paddedBody);
  // A landed field of the key was computed from the signature.
  bool isFresh(const std::string& fieldKey, const std::string& signature) const;

  // Records the pair in every open watch unless its field is fresh.
  void noteNeeded(const std::string& fieldKey, const std::string& signature);
  // With a watch open: calls start and records its load in every open watch. With none,
  // start is not called.
  void noteWait(const std::function<QCoro::Task<void>()>& start);
  std::shared_ptr<BevelWatch> openWatch();
  void closeWatch(const std::shared_ptr<BevelWatch>& watch);

  // Completes once every pair is settled: its field is fresh, or nothing computes it.
  QCoro::Task<void> whenNotedSettled(std::map<std::string, std::string> noted);
  // True when the watch noted a field or one of its waits succeeded (failed waits count
  // for nothing), once all of them are over.
  QCoro::Task<bool> whenWatchSettled(std::shared_ptr<BevelWatch> watch);

  // Drops every field and queued request and forgets every running computation.
  void clear();
  // The same for the field keys of one layer.
  void remove(const std::string& layerId);

  // Called on the UI thread after a field lands.
  toolkit::Subscription addListener(std::function<void()> listener);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

namespace bevel_field_detail {
void logSettleTimeout(std::chrono::milliseconds limit);

template <typename T>
QCoro::Task<void> forward(QCoro::Task<T> future, toolkit::Completer<T> done, std::shared_ptr<toolkit::OneShotTimer> timer) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(future);
      if (done.complete()) timer->cancel();
    } else {
      T value = co_await std::move(future);
      if (done.complete(std::move(value))) timer->cancel();
    }
  } catch (...) {
    if (done.completeError(std::current_exception())) timer->cancel();
  }
}
}  // namespace bevel_field_detail

template <typename T>
QCoro::Task<T> settleTimeout(QCoro::Task<T> future, std::function<T()> onTimeout, std::chrono::milliseconds limit) {
  toolkit::Completer<T> done("settle wait");
  QCoro::Task<T> result = done.future();
  auto timer = std::make_shared<toolkit::OneShotTimer>();
  timer->start(limit, [done, onTimeout = std::move(onTimeout), limit] {
    if (done.isCompleted()) return;
    bevel_field_detail::logSettleTimeout(limit);
    try {
      if constexpr (std::is_void_v<T>) {
        onTimeout();
        done.complete();
      } else {
        done.complete(onTimeout());
      }
    } catch (...) {
      done.completeError(std::current_exception());
    }
  });
  toolkit::detach(bevel_field_detail::forward<T>(std::move(future), done, timer), "settle wait");
  return result;
}

}  // namespace kestrune
