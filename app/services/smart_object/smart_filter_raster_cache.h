#pragma once
// The filtered rasters of smart objects, by layer id: the smart-filter runner's result for one
// content raster and one filter list, both known by identity. A raster made from another
// content raster or list is stale: it is still shown while its successor bakes. A newer bake of
// a layer supersedes an older one, whose result is let go when it lands. Listeners are told
// when a raster lands. UI thread only.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/layers/smart_object/smart_filter_entry.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/services/smart_object/smart_filter_runner.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

class SmartFilterRasterCache : public toolkit::ChangeNotifier {
 public:
  static SmartFilterRasterCache& instance();

  // The filtered raster to show for the layer over `content`: none when no entry is enabled or
  // nothing was made yet; a stale one while a bake for this content and list runs. With
  // `request` a bake starts when the held raster is not current; without it nothing starts.
  std::optional<toolkit::Image> resolve(const SmartObjectLayer& layer, const toolkit::Image& content, bool request);
  // Ends once the raster for the layer's current content raster and list is held, at once
  // when none is needed (no enabled entry, no content raster yet, or it is current).
  QCoro::Task<void> ensureCurrent(const SmartObjectLayer& layer);
  // The ids of the entries that failed in the raster held for the id.
  std::set<std::string> failedIdsOf(const std::string& id) const;
  // Lets every raster go, forgets every bake and drops the tone-curve strips of every scope.
  void clear();
  // Lets the id's raster go, forgets its bake and drops its tone-curve strip.
  void remove(const std::string& id);

  // The tone-curve scope of a layer id: "smart-filter:" + id.
  static std::string _scope(const std::string& id) { return "smart-filter:" + id; }

  // Tests: how filter lists are run from now on; none restores runSmartFilters.
  using Runner = std::function<QCoro::Task<SmartFilterRunResult>(toolkit::Image image, toolkit::Size contentSize,
                                                                 std::string scopeKey, SmartFilterList entries)>;
  void setRunnerForTesting(Runner runner) { runner_ = std::move(runner); }

 private:
  SmartFilterRasterCache() = default;
  toolkit::SharedFuture<bool> _start(const SmartObjectLayer& layer, const toolkit::Image& content);
  QCoro::Task<bool> _run(std::string id, std::uint64_t serial, toolkit::Image handle, toolkit::Size contentSize,
                         SmartFilterList entries);

  struct Entry {
    toolkit::Image image;
    toolkit::Image content;  // the content raster it was made from (compared by identity)
    SmartFilterList entries;
    std::set<std::string> failedIds;
  };
  struct Bake {
    toolkit::Image content;
    SmartFilterList entries;
    toolkit::SharedFuture<bool> completion;
    std::uint64_t serial = 0;
  };
  std::map<std::string, Entry> entries_;
  std::map<std::string, Bake> bakes_;
  std::set<std::string> scopes_;
  std::uint64_t nextSerial_ = 0;
  Runner runner_;
};

}  // namespace kestrune
