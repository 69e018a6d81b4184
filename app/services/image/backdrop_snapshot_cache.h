#pragma once
// The snapshots of what lies below a layer (its siblings below painted again offscreen) for the
// layers that composite against it: glass and magnifier layers, custom blends and adjustment
// layers. Keyed by the identities of the layers below (layers are immutable values, so any
// edit below makes a new key and a stale snapshot is never found again) and held within a
// memory budget, least recently used first out. The images handed out are shared handles: an
// entry evicted while a paint still draws its image only drops the cache's reference.
//
// The cache empties itself whenever the generator rasters, the live image-replace previews or
// the live deformation patches change, since a layer below may then look different without
// being a new object. UI thread only.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

// A number that names one object for as long as it lives (never its address, which a later
// object may take over); the null pointer has 0. UI thread only.
std::uint64_t objectSerialOf(const std::shared_ptr<const void>& object);

class BackdropSnapshotCache : public toolkit::ChangeNotifier {
 public:
  // 192 MiB; the two most recent entries stay even above it.
  static constexpr std::int64_t kBudgetBytes = 201'326'592;
  // A whole-world snapshot above scale 1 holds at most about this many pixels.
  static constexpr double kMaxWorldPixels = 32'000'000;

  static BackdropSnapshotCache& instance();
  ~BackdropSnapshotCache();
  BackdropSnapshotCache(const BackdropSnapshotCache&) = delete;
  BackdropSnapshotCache& operator=(const BackdropSnapshotCache&) = delete;

  // The image under the key, which becomes the most recent; none on a miss.
  std::optional<toolkit::Image> get(const std::string& key);
  // Stores the image as the most recent entry (replacing one under the key), then lets go of
  // the least recent ones while the total is over the budget and more than two remain.
  void put(const std::string& key, toolkit::Image image);
  // Lets go of the image under the key, when there is one.
  void erase(const std::string& key);
  // Lets go of every image; tells the listeners.
  void clear();

  // ceil(width) "x" ceil(height) of the world, "@" and the scale with three decimals when it is
  // not 1, "|" and the purpose when there is one, then "|" and the serials of the key objects
  // in hexadecimal, joined by ".".
  static std::string keyFor(toolkit::Size size, const std::vector<std::shared_ptr<const void>>& keyObjects,
                            const std::string& purpose, double scale);
  // The scale of a whole-world snapshot: the export scale held to 0.5 .. the scale at which the
  // world holds kMaxWorldPixels (1 .. 4); 1 outside an export and for an empty world.
  static double resolveRasterScale(toolkit::Size size);

  std::int64_t totalBytes() const { return totalBytes_; }
  std::size_t entryCount() const { return entries_.size(); }
  // The keys from the least to the most recent.
  std::vector<std::string> keys() const;

 private:
  BackdropSnapshotCache();

  struct Entry {
    toolkit::Image image;
    std::int64_t cost = 0;
  };
  // Least recent first; the index finds a key's place in it.
  std::list<std::pair<std::string, Entry>> entries_;
  std::unordered_map<std::string, std::list<std::pair<std::string, Entry>>::iterator> index_;
  std::int64_t totalBytes_ = 0;
  std::size_t generatorListener_ = 0;
  std::size_t replaceListener_ = 0;
  std::size_t deformListener_ = 0;
};

// The cache entries one flatten stored: its backdrop snapshots (BackdropSnapshotCache) and its
// layers' effect passes (LayerEffectCache).
struct FlattenKeptEntries {
  std::vector<std::string> snapshots;
  std::vector<std::string> effectPasses;
};

// While one lives on a thread, the paints that keep out of the caches (flattens) keep their
// backdrop snapshots in BackdropSnapshotCache and their layers' effect passes in
// LayerEffectCache as well, under keys of their own: apart from the editor's, whose paints
// leave out a layer being edited in place and whose passes are keyed by layer id alone. A
// later flatten finds them there while the layers are the same objects. The keys it stored are
// listed in `stored`, so that a render that is thrown away (painted while something it needed
// was still missing) can take what it kept with it.
class FlattenSnapshotKeeping {
 public:
  explicit FlattenSnapshotKeeping(FlattenKeptEntries& stored);
  ~FlattenSnapshotKeeping();
  FlattenSnapshotKeeping(const FlattenSnapshotKeeping&) = delete;
  FlattenSnapshotKeeping& operator=(const FlattenSnapshotKeeping&) = delete;

  // The innermost one living on this thread, or null.
  static FlattenSnapshotKeeping* current();
  void noteStored(const std::string& key) { stored_.snapshots.push_back(key); }
  void noteStoredEffectPass(const std::string& key) { stored_.effectPasses.push_back(key); }

 private:
  FlattenSnapshotKeeping* previous_;
  FlattenKeptEntries& stored_;
};

// Lets go of the snapshots and effect passes under the keys, and of the lists.
void forgetKeptSnapshots(FlattenKeptEntries& stored);

}  // namespace kestrune
