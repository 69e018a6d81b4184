#pragma once
// Rasters of the pages that linked smart objects stand for. This edition resolves no linked
// pages, so nothing fills the cache; the document resource disposer still clears it and drops
// removed layers from it, which ends their timers and completes whoever waits. UI thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/async/cancellation.h"
#include "toolkit/async/completer.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class LinkedPageRasterCache {
 public:
  static LinkedPageRasterCache& instance();

  // Empties every map, cancels every timer and completes every waiter not yet completed.
  void clear();
  // Drops the id from every map, cancels its timer and completes its waiters.
  void remove(const std::string& id);

 private:
  LinkedPageRasterCache() = default;
  void _completeWaiters(const std::string& id);

  std::map<std::string, toolkit::Image> entries_;
  // The page document states a raster was made from, is baking from and is wanted for.
  std::map<std::string, std::shared_ptr<const void>> bakedStates_;
  std::map<std::string, std::shared_ptr<const void>> bakingStates_;
  std::map<std::string, std::shared_ptr<const void>> wantedStates_;
  std::map<std::string, toolkit::CancellationToken> timers_;
  std::map<std::string, std::vector<toolkit::Completer<void>>> waiters_;
};

}  // namespace kestrune
