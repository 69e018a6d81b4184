#pragma once
// The neighbour tiles of the home-screen mocks rasterised once per size bucket and drawn as
// one image each, with one blurred drop shadow per tile outline. Process-wide, kept by a
// byte budget (least recently used first out), never emptied by the document-wide clear.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/constants/home_screen_art.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

// The outline of a tile in a box.
using HomeScreenOutline = std::function<toolkit::Path(const toolkit::Rect&)>;

// True when the app's art shows the running time (never cached).
bool homeScreenTileIsLive(const HomeScreenApp& app);

// The raster size of tiles drawn `width` wide: the smallest of 64, 128 and 256 that is at
// least twice the width, else 512.
int homeScreenTileBucket(double width);

class HomeScreenTileCache {
 public:
  static constexpr std::size_t kBudgetBytes = 25165824;  // 24 MiB of RGBA pixels
  static constexpr double kMargin = 0.18;                // of the tile side, around every tile
  static constexpr int kShadowSide = 349;                // ceil(256 + 2 x 46.08)

  // The process-wide cache, created on first use. UI thread only.
  static HomeScreenTileCache& instance();

  // A cache of its own (the painters use the process-wide one); `budgetBytes` bounds the
  // bytes of the kept tiles.
  explicit HomeScreenTileCache(std::size_t budgetBytes = kBudgetBytes) : budgetBytes_(budgetBytes) {}
  HomeScreenTileCache(const HomeScreenTileCache&) = delete;
  HomeScreenTileCache& operator=(const HomeScreenTileCache&) = delete;

  // Paints `app` (a member of `apps`) with its shadow into `box`, from its cached tile where
  // one serves. A live app is painted directly every time; so is an app that `apps` does not
  // hold. Nothing for an empty box.
  void paint(toolkit::Canvas& canvas, const toolkit::Rect& box, const HomeScreenAppSetPtr& apps,
             const HomeScreenApp& app, const PlateFinish& finish, std::size_t shapeKey,
             const HomeScreenOutline& outline);

  // The drop shadow of a tile of that outline in `box`. Nothing for an empty box.
  void paintShadow(toolkit::Canvas& canvas, const toolkit::Rect& box, std::size_t shapeKey,
                   const HomeScreenOutline& outline);

  // Inspection.
  std::size_t tileCount() const { return tiles_.size(); }
  std::size_t tileBytes() const { return tileBytes_; }
  std::size_t shadowCount() const { return shadows_.size(); }
  std::size_t tilesRasterised() const { return tilesRasterised_; }
  std::size_t shadowsRasterised() const { return shadowsRasterised_; }
  std::vector<std::string> tileKeysOldestFirst() const;

 private:
  struct Tile {
    std::string key;
    toolkit::Image image;
  };

  // The key part that names one app of one set for as long as the set lives; empty when the
  // set does not hold the app.
  std::string appKey(const HomeScreenAppSetPtr& apps, const HomeScreenApp& app);
  toolkit::Image rasterise(int bucket, const HomeScreenApp& app, const PlateFinish& finish, std::size_t shapeKey,
                           const HomeScreenOutline& outline);
  const toolkit::Image& shadowFor(std::size_t shapeKey, const HomeScreenOutline& outline);
  void evict();

  struct SetSerial {
    std::weak_ptr<const HomeScreenAppSet> owner;
    std::uint64_t serial = 0;
  };
  std::unordered_map<const HomeScreenAppSet*, SetSerial> serials_;
  std::uint64_t nextSerial_ = 1;

  std::list<Tile> tiles_;  // least recently used first
  std::unordered_map<std::string, std::list<Tile>::iterator> index_;
  std::size_t budgetBytes_;
  std::size_t tileBytes_ = 0;
  std::unordered_map<std::size_t, toolkit::Image> shadows_;
  std::size_t tilesRasterised_ = 0;
  std::size_t shadowsRasterised_ = 0;
};

// The shadow of a tile, painted by the process-wide cache.
void paintHomeScreenTileShadow(toolkit::Canvas& canvas, const toolkit::Rect& box, std::size_t shapeKey,
                               const HomeScreenOutline& outline);

}  // namespace kestrune
