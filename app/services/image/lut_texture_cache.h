#pragma once
// The decoded colour lookup tables that grading reads, by LUT id: a built-in table from the
// application's assets ("assets/luts/<id>.png", retired ids through their successors), or a user
// table, taken from the bytes an open document carries first and from the user LUT library
// after that. Painting reads what is loaded and asks for the rest without waiting (the listeners
// are told when a table lands); bakes and exports wait (ensure). A table that does not load is
// not tried again for a while (or until clear), so a paint loop never reloads it. UI thread only.
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

class LutTextureCache : public toolkit::ChangeNotifier {
 public:
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // How long a table that did not load is left alone.
  static constexpr std::chrono::seconds kFailureMemory{30};
  // A table image above this many pixels is refused before it is decoded.
  static constexpr std::int64_t kMaxPixels = 16'777'216;

  static LutTextureCache& instance();
  ~LutTextureCache();
  LutTextureCache(const LutTextureCache&) = delete;
  LutTextureCache& operator=(const LutTextureCache&) = delete;

  // The loaded table of an id, or none.
  std::optional<toolkit::Image> get(const std::string& id) const;
  bool isPending(const std::string& id) const { return pending_.count(id) > 0; }
  // Whether a load of the id failed within the failure memory.
  bool recentlyFailed(const std::string& id) const;

  // The table of an id: at once when loaded; none at once while a failure is remembered;
  // otherwise the load (shared with every caller that asks meanwhile).
  QCoro::Task<std::optional<toolkit::Image>> ensure(std::string id);
  // Starts the load of an id that is neither loaded, loading nor remembered as failed.
  void requestLoad(const std::string& id);

  // A user LUT that an open document carries: its name there and its PNG.
  struct CarriedLut {
    std::string name;
    Bytes bytes;
  };
  // The carried PNG answers for the id before the library does. Forgets a remembered failure
  // of the id; null bytes are ignored.
  void putCarriedLut(const std::string& id, CarriedLut lut);
  std::optional<CarriedLut> carriedLutFor(const std::string& id) const;
  Bytes carriedBytesFor(const std::string& id) const;

  // Forgets every failure, the carried bytes and the user tables loaded (a document may have
  // brought them); built-in tables stay. Loads running now store nothing. Tells nobody.
  void clear();

  // Tests: the time source of the failure memory (none restores the steady clock).
  void setClockForTesting(Clock clock) { clock_ = std::move(clock); }

 private:
  LutTextureCache();
  QCoro::Task<std::optional<toolkit::Image>> _loadAndCache(std::string id);
  toolkit::SharedFuture<std::optional<toolkit::Image>> startLoad(const std::string& id);
  static QCoro::Task<std::optional<toolkit::Image>> _resolveAndDecode(std::string id, Bytes carried);
  static QCoro::Task<std::optional<toolkit::Image>> run(LutTextureCache* self, std::string id, Bytes carried,
                                                        std::uint64_t generation);
  std::chrono::steady_clock::time_point now() const;
  void forgetUserFailures();

  std::map<std::string, toolkit::Image> loaded_;
  std::map<std::string, toolkit::SharedFuture<std::optional<toolkit::Image>>> pending_;
  std::map<std::string, std::chrono::steady_clock::time_point> failedAt_;
  std::map<std::string, CarriedLut> carried_;
  std::uint64_t generation_ = 0;
  Clock clock_;
  std::size_t libraryListener_ = 0;
};

// Gives image layers their grading textures: LUT tables from this cache and tone-curve strips
// from ToneCurveLutCache, read at once and asked for without waiting.
void installAdjustmentTextureHooks();

}  // namespace kestrune
