#pragma once
// The content rasters of smart objects, by layer id: baked asynchronously on demand, one bake
// per content version of a layer and one per source object (copies of a smart object share the
// raster), kept until a newer version lands or the layer goes. Painting only reads; listeners
// are told when a raster lands. UI thread only.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/layers/smart_object/smart_object_layer.h"
#include "app/layers/smart_object/smart_object_source.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

class SmartObjectRasterCache : public toolkit::ChangeNotifier {
 public:
  static SmartObjectRasterCache& instance();

  // Starts the bake of the layer's content unless its raster for this version (and source) is
  // held or on its way; a copy sharing a held raster of the same source and version gets a
  // handle on it at once. Returns at once.
  void ensureBaked(const SmartObjectLayer& layer);
  // The raster held for the id, or none. Borrowed until the next change of the cache.
  std::optional<toolkit::Image> get(const std::string& id) const;
  // True when the raster held for the layer was baked from its source at its content version.
  bool holdsCurrent(const SmartObjectLayer& layer) const;
  // Stores a raster made elsewhere (the cache owns it from now on), forgets a pending bake of
  // the id and tells the listeners; answers the raster it replaced (the caller lets it go).
  std::optional<toolkit::Image> put(const std::string& id, toolkit::Image image, std::int64_t contentVersion,
                                    SmartObjectSourcePtr source);
  // Lets every raster go and forgets every pending bake; bakes still running let their result
  // go when they land.
  void clear();
  void remove(const std::string& id);

  // Tests: how content rasters are baked from now on; none restores bakeSmartObject.
  using Baker = std::function<QCoro::Task<toolkit::Image>(SmartObjectSourcePtr source)>;
  void setBakerForTesting(Baker baker) { baker_ = std::move(baker); }

 private:
  SmartObjectRasterCache() = default;
  QCoro::Task<void> _bake(std::string id, SmartObjectSourcePtr source, std::int64_t version);

  struct Entry {
    toolkit::Image image;
    std::int64_t version = 0;
    SmartObjectSourcePtr source;
  };
  struct InFlight {
    toolkit::SharedFuture<toolkit::Image> bake;
    std::uint64_t serial = 0;
  };
  std::map<std::string, Entry> entries_;
  std::map<std::string, std::int64_t> pending_;
  std::map<const SmartObjectSource*, InFlight> inFlight_;
  std::uint64_t nextSerial_ = 0;
  Baker baker_;
};

}  // namespace kestrune
