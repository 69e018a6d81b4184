#pragma once
// The rasters of generator layers, baked away from the paint path. A paint asks for a layer's
// raster and gets at once what the cache shows for the layer (possibly an older raster, or none)
// while the wanted one bakes; at most two bakes run at a time across all layers, first come
// first served; a layer has at most one bake loop, and results that went stale during their
// bake are thrown away. One previous raster per layer is kept, so going back to the previous
// size or recipe is instant. The export bakes to completion with bakeNow.
//
// One process-wide cache on the UI event loop; listeners are told when a shown raster changes
// through a bake. Images handed out are the cache's, borrowed for the current paint.
#include <QCoroTask>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/layers/generator/generator_recipe.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/timers.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

// Whether the raster's label font can be drawn now, for the font term of a chart's key: true
// when the family is empty, ships with the program, or is installed and already loaded into the
// text engine. Installed at start-up by the font registries; without it the term is empty.
using GeneratorFontReadyHook = std::function<bool(const std::string& family)>;
void setGeneratorFontReadyHook(GeneratorFontReadyHook hook);

class GeneratorRasterCache {
 public:
  static constexpr int kBakeSlots = 2;

  static GeneratorRasterCache& instance();
  GeneratorRasterCache(const GeneratorRasterCache&) = delete;
  GeneratorRasterCache& operator=(const GeneratorRasterCache&) = delete;

  // The recipe's signature, the font term ("|font=1" or "|font=0" for a recipe with a label
  // font once the font hook is installed, else empty), "|", width, "x", height.
  static std::string keyFor(const GeneratorRecipe& recipe, int width, int height);

  // The raster to draw now for the layer, or none; never waits. Records the wanted raster, shows
  // the previous raster again when it is the wanted one, and otherwise starts the layer's bake
  // loop (after the calling paint returns) unless one runs or the wanted raster's last bake
  // failed.
  std::optional<toolkit::Image> imageFor(const std::string& layerId, const GeneratorRecipePtr& recipe, int width,
                                         int height);
  // Bakes the wanted raster and completes once it is shown (at once when it already is, or is
  // the previous raster). A bake error reaches the caller; the cache stays as it was. A recipe
  // no family bakes is logged and leaves the cache as it was.
  QCoro::Task<void> bakeNow(std::string layerId, GeneratorRecipePtr recipe, int width, int height);

  std::optional<std::string> displayedKeyFor(const std::string& layerId) const;
  // Some layer has a shown raster or a request.
  bool hasAnyRaster() const { return !rasters_.empty() || !requests_.empty(); }

  // A layer marked as scrubbing is painted at its draft size until the mark ends.
  void markScrubbing(const std::string& layerId, std::chrono::milliseconds duration);
  bool isScrubbing(const std::string& layerId) const { return scrubTimers_.count(layerId) > 0; }
  void stopScrubbing(const std::string& layerId);

  // Forgets the layer: its rasters, keys, request and scrub mark. A bake still running for it
  // throws its result away.
  void remove(const std::string& layerId);
  // Forgets every layer. Running bakes finish and throw their results away.
  void clear();

  std::size_t addListener(std::function<void()> listener) { return listeners_.addListener(std::move(listener)); }
  void removeListener(std::size_t id) { listeners_.removeListener(id); }

  // How a raster is baked (bakeGeneratorRecipe by default); tests hold bakes with their own. An
  // empty function restores the default.
  using Baker = std::function<QCoro::Task<std::optional<toolkit::Image>>(GeneratorRecipePtr recipe, int width,
                                                                          int height)>;
  void setBakerForTesting(Baker baker);
  // Bakes holding a slot now, and bakes waiting for one.
  int activeBakes() const { return activeBakes_; }
  std::size_t waitingBakes() const { return slotWaiters_.size(); }

 private:
  GeneratorRasterCache();

  struct Shown {
    toolkit::Image image;
    std::string key;
  };
  struct BakeRequest {
    std::string key;
    GeneratorRecipePtr recipe;
    int width = 1;
    int height = 1;
  };

  bool _recallPrevious(const std::string& layerId, const std::string& key);
  void _retire(const std::string& layerId);
  void show(const std::string& layerId, toolkit::Image image, const std::string& key);
  QCoro::Task<void> _acquireSlot();
  void _releaseSlot();
  QCoro::Task<std::optional<toolkit::Image>> bake(const BakeRequest& request);
  QCoro::Task<void> _bakeLoop(std::string layerId);

  std::map<std::string, Shown> rasters_;
  std::map<std::string, Shown> previousRasters_;
  std::map<std::string, BakeRequest> requests_;
  std::set<std::string> bakingIds_;
  // The key whose last bake failed, per layer: not baked again from a paint until another raster
  // is asked for.
  std::map<std::string, std::string> failedKeys_;
  std::map<std::string, std::unique_ptr<toolkit::OneShotTimer>> scrubTimers_;
  int activeBakes_ = 0;
  std::deque<toolkit::Completer<void>> slotWaiters_;
  toolkit::ChangeNotifier listeners_;
  Baker baker_;
};

}  // namespace kestrune
