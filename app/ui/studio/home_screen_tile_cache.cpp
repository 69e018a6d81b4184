/*
 * Draws app tiles from rasterised images where it can and by vector painting where it must. A text
 * key of app identity, finish, outline key, size bucket and liveness token either finds a tile
 * through index_ or leads to a new one. index_ points into the list tiles_, which is ordered by
 * last use, so the two and tileBytes_ must change together. Shadows live in a map of their own,
 * outside the byte budget, and are painted into tiles as well as directly.
 */
#include "app/ui/studio/home_screen_tile_cache.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <iterator>

#include "app/core/constants/home_screen_art_painter.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {


constexpr double kShadowInset = 46.08;  // 0.18 x 256
constexpr double kShadowTile = 256;

// to_chars writes the shortest text that reads back as the same double, so finite values that
// differ get different text; 32 characters hold the longest.
std::string numberText(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The finish by value: two sets with equal finishes share tiles, different ones never do.
std::string finishKey(const PlateFinish& f) {
  return numberText(f.depth) + "," + numberText(f.gloss) + "," + numberText(f.rimTop) + "," +
         numberText(f.rimBottom);
}

toolkit::Paint imagePaint() {
  toolkit::Paint p;
  p.filterQuality = toolkit::FilterQuality::medium;
  return p;
}

void drawWhole(toolkit::Canvas& canvas, const toolkit::Image& image, const toolkit::Rect& dst) {
  canvas.drawImageRect(image, toolkit::Rect::fromLTWH(0, 0, image.width(), image.height()), dst, imagePaint());
}

}  // namespace

bool homeScreenTileIsLive(const HomeScreenApp& app) { return app.art.liveness == MarkLiveness::live; }

int homeScreenTileBucket(double width) {
  for (int b : {64, 128, 256})
    if (b >= 2 * width) return b;
  return 512;
}

HomeScreenTileCache& HomeScreenTileCache::instance() {
  static HomeScreenTileCache* cache = new HomeScreenTileCache();  // lives for the process
  return *cache;
}

// Finds the app by its address, so an equal copy held elsewhere gets an empty key. The third dock
// app of the set with serial 5 becomes 5:d2.
std::string HomeScreenTileCache::appKey(const HomeScreenAppSetPtr& apps, const HomeScreenApp& app) {
  if (!apps) return {};
  std::string where;
  for (const auto* list : {&apps->grid, &apps->dock}) {
    const HomeScreenApp* first = list->data();
    // std::less orders pointers into unrelated arrays, which a plain < does not promise.
    if (!list->empty() && !std::less<const HomeScreenApp*>()(&app, first) &&
        std::less<const HomeScreenApp*>()(&app, first + list->size())) {
      where = (list == &apps->grid ? "g" : "d") + std::to_string(&app - list->data());
      break;
    }
  }
  if (where.empty()) return {};

  // A serial per set object: a set made later at the address of a released one gets a new
  // serial, so it never finds the tiles of the released set's apps.
  auto it = serials_.find(apps.get());
  // The address alone proves nothing once a set is released. When owner_before is false both ways,
  // the two pointers share one control block and so one owner.
  const bool same = it != serials_.end() && !it->second.owner.expired() &&
                    !it->second.owner.owner_before(apps) && !apps.owner_before(it->second.owner);
  if (!same) {
    // Dropping expired entries here keeps the map from growing with dead sets. Their tiles stay
    // until evicted, but no key reaches them again.
    for (auto e = serials_.begin(); e != serials_.end();) e = e->second.owner.expired() ? serials_.erase(e) : ++e;
    serials_[apps.get()] = SetSerial{apps, nextSerial_++};
    it = serials_.find(apps.get());
  }
  return std::to_string(it->second.serial) + ":" + where;
}

void HomeScreenTileCache::paint(toolkit::Canvas& canvas, const toolkit::Rect& box, const HomeScreenAppSetPtr& apps,
                                const HomeScreenApp& app, const PlateFinish& finish, std::size_t shapeKey,
                                const HomeScreenOutline& outline) {
  if (box.isEmpty() || !outline) return;
  const std::string who = homeScreenTileIsLive(app) ? std::string() : appKey(apps, app);
  if (who.empty()) {
    paintShadow(canvas, box, shapeKey, outline);
    paintHomeScreenApp(canvas, box, outline(box), app, finish);
    return;
  }
  const double w = box.width();
  const int bucket = homeScreenTileBucket(w);
  const std::string key = who + "|" + finishKey(finish) + "|" + std::to_string(shapeKey) + "|" +
                          std::to_string(bucket) + "|" + markLivenessToken(app.art.liveness, homeScreenNow());

  toolkit::Image image;
  if (auto found = index_.find(key); found != index_.end()) {
    // splice moves the node without invalidating its iterator, so index_ needs no update.
    tiles_.splice(tiles_.end(), tiles_, found->second);  // now the newest
    image = found->second->image;
  } else {
    image = rasterise(bucket, app, finish, shapeKey, outline);
    tiles_.push_back(Tile{key, image});
    index_[key] = std::prev(tiles_.end());
    tileBytes_ += image.byteCount();
    evict();
  }
  // The tile includes its margin, so the target grows by the same share: a box 64 wide becomes
  // 87.04, drawn from the 175 px tile of bucket 128.
  drawWhole(canvas, image, box.inflate(kMargin * w));
}

toolkit::Image HomeScreenTileCache::rasterise(int bucket, const HomeScreenApp& app, const PlateFinish& finish,
                                              std::size_t shapeKey, const HomeScreenOutline& outline) {
  const double b = bucket;
  const double c = kMargin * b;
  // Bucket 128 has a margin of 23.04 a side: 174.08, rounded up to 175 so that the margin is not
  // cut.
  const int side = int(std::ceil(b + 2 * c));
  const toolkit::Rect tileBox = toolkit::Rect::fromLTWH(c, c, b, b);
  toolkit::PictureRecorder recorder;
  {
    toolkit::Canvas canvas(recorder, toolkit::Rect::fromLTWH(0, 0, side, side));
    paintShadow(canvas, tileBox, shapeKey, outline);
    paintHomeScreenApp(canvas, tileBox, outline(tileBox), app, finish);
  }
  ++tilesRasterised_;
  return recorder.endRecording().toImageSync(side, side);
}

void HomeScreenTileCache::evict() {
  // Stops at one tile, so the newest survives even when it alone exceeds the budget. The bytes and
  // the index entry go first because both are read from the front tile, which pop_front destroys.
  while (tileBytes_ > budgetBytes_ && tiles_.size() > 1) {
    tileBytes_ -= tiles_.front().image.byteCount();
    index_.erase(tiles_.front().key);
    tiles_.pop_front();
  }
}

// The key alone picks the shadow, so callers must give different outlines different keys. The
// returned reference stays valid as the map grows, since unordered_map does not move its elements.
const toolkit::Image& HomeScreenTileCache::shadowFor(std::size_t shapeKey, const HomeScreenOutline& outline) {
  if (auto it = shadows_.find(shapeKey); it != shadows_.end()) return it->second;
  toolkit::PictureRecorder recorder;
  {
    toolkit::Canvas canvas(recorder, toolkit::Rect::fromLTWH(0, 0, kShadowSide, kShadowSide));
    toolkit::Paint p(toolkit::Color(0x38000000));
    p.maskFilter = toolkit::MaskFilter::blur(toolkit::BlurStyle::normal, 12.8);
    canvas.drawPath(outline(toolkit::Rect::fromLTWH(kShadowInset, kShadowInset, kShadowTile, kShadowTile)), p);
  }
  ++shadowsRasterised_;
  return shadows_.emplace(shapeKey, recorder.endRecording().toImageSync(kShadowSide, kShadowSide)).first->second;
}

void HomeScreenTileCache::paintShadow(toolkit::Canvas& canvas, const toolkit::Rect& box, std::size_t shapeKey,
                                      const HomeScreenOutline& outline) {
  if (box.isEmpty() || !outline) return;
  const toolkit::Image& shadow = shadowFor(shapeKey, outline);
  drawWhole(canvas, shadow, box.inflate(kMargin * box.width()).shift({0, 0.03 * box.height()}));
}

std::vector<std::string> HomeScreenTileCache::tileKeysOldestFirst() const {
  std::vector<std::string> keys;
  for (const auto& t : tiles_) keys.push_back(t.key);
  return keys;
}

void paintHomeScreenTileShadow(toolkit::Canvas& canvas, const toolkit::Rect& box, std::size_t shapeKey,
                               const HomeScreenOutline& outline) {
  HomeScreenTileCache::instance().paintShadow(canvas, box, shapeKey, outline);
}

}  // namespace kestrune
