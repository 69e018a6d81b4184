/*
 * Turns the visible pixels of image layers into polygons that text can wrap around, and keeps them
 * by layer id. polygonsFor answers from an entry whose key still matches; otherwise it stores an
 * empty entry and starts a trace. The trace rasterises a recording of the layer, outlines its
 * rows, scales the outlines back and fills the entry if the key is unchanged. It then raises the
 * revision and tells the listeners, so a caller that got none can ask again. ensure waits for the
 * traces of a whole layer tree.
 */
#include "app/services/image/wrap_contour_cache.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "app/core/log.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/layers/text_wrap/apply_text_wrap.h"
#include "app/services/image/image_layer_cache.h"
#include "app/services/mask/layer_mask_cache.h"

namespace kestrune {

namespace {

// Empty until setBodyPainter is called; startTrace treats an empty painter as a failed trace.
WrapContourCache::BodyPainter& bodyPainter() {
  static WrapContourCache::BodyPainter painter;
  return painter;
}

// Two absent images are equal, and two present ones are equal when they share pixels; contents are
// not compared.
bool sameImage(const std::optional<toolkit::Image>& a, const std::optional<toolkit::Image>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || a->sharesPixelsWith(*b);
}

}  // namespace

// ---- row hulls -----------------------------------------------------------------------------------

WrapPolygon dropCollinear(const WrapPolygon& points) {
  if (points.size() < 4) return points;
  // The first and last points are kept in any case; only those between are tested, each against
  // the last point kept and its own successor.
  WrapPolygon kept{points.front()};
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    const Point prev = kept.back();
    const Point p = points[i];
    const Point next = points[i + 1];
    const double dx = next.x - prev.x, dy = next.y - prev.y;
    const double length = std::hypot(dx, dy);
    // When prev and next coincide there is no line to measure from, so the point is kept and the
    // division by zero avoided.
    if (length != 0) {
      const double cross = dx * (p.y - prev.y) - dy * (p.x - prev.x);
      // The cross product over the length is the distance of p from the line prev to next. From
      // (10,0) over (10,1) to (9,1) it is 1/1.41, about 0.71, so a one-pixel step is smoothed
      // away; with next at (8,1) it is 2/2.24, about 0.89, and the corner stays.
      if (std::abs(cross) / length <= 0.75) continue;
    }
    kept.push_back(p);
  }
  kept.push_back(points.back());
  return kept;
}

// Takes one span per row, from its first to its last pixel that is at least half opaque, so gaps
// inside a row are filled. Each unbroken run of rows with a span becomes one polygon, and an empty
// row separates two.
std::vector<WrapPolygon> rowHullPolygons(const std::uint8_t* rgba, int width, int height) {
  struct Span {
    int first, end;  // [first, end)
  };
  // The max keeps a negative height from turning into a huge unsigned size.
  std::vector<std::optional<Span>> spans(std::size_t(std::max(height, 0)));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba + std::size_t(y) * std::size_t(width) * 4;
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x) {
      if (row[std::size_t(x) * 4 + 3] >= 128) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first >= 0) spans[std::size_t(y)] = Span{first, last + 1};
  }
  std::vector<WrapPolygon> polygons;
  for (int y = 0; y < height;) {
    if (!spans[std::size_t(y)]) {
      ++y;
      continue;
    }
    int bottom = y;
    while (bottom + 1 < height && spans[std::size_t(bottom + 1)]) ++bottom;
    WrapPolygon polygon;
    polygon.reserve(std::size_t(bottom - y + 1) * 4);
    // Goes down the left edges and back up the right ones, two corners per row. Rows 0 and 1 with
    // spans [2,5) and [1,5) give eight points, which dropCollinear reduces to (2,0), (1,2), (5,2),
    // (5,0).
    for (int r = y; r <= bottom; ++r) {
      polygon.push_back({double(spans[std::size_t(r)]->first), double(r)});
      polygon.push_back({double(spans[std::size_t(r)]->first), double(r + 1)});
    }
    for (int r = bottom; r >= y; --r) {
      polygon.push_back({double(spans[std::size_t(r)]->end), double(r + 1)});
      polygon.push_back({double(spans[std::size_t(r)]->end), double(r)});
    }
    polygons.push_back(dropCollinear(polygon));
    y = bottom + 1;
  }
  return polygons;
}

// ---- the cache -----------------------------------------------------------------------------------

bool WrapContourCache::ContourKey::operator==(const ContourKey& other) const {
  // Picture and mask alpha are compared by shared pixels, which spares reading them; the same
  // picture decoded anew counts as a change.
  return picture.sharesPixelsWith(other.picture) && cropRect == other.cropRect && size == other.size &&
         mask == other.mask && sameImage(maskAlpha, other.maskAlpha);
}

void WrapContourCache::setBodyPainter(BodyPainter painter) { bodyPainter() = std::move(painter); }

WrapContourCache::TraceSize WrapContourCache::traceSizeFor(const Rect& bounds) {
  const double w = bounds.width(), h = bounds.height();
  const double longer = std::max(w, h);
  // Written as a negation so that NaN is caught too, along with zero and negative sizes.
  if (!(longer > 0) || !std::isfinite(longer)) return {};
  const double s = kRasterSide / longer;
  // The longer side is exactly the raster side; the shorter rounds up, ignoring the last
  // bits the division leaves.
  const auto side = [&](double v) { return v == longer ? kRasterSide : std::max(1, int(std::ceil(v * s - 1e-9))); };
  // A box of 400 by 100 gets kRasterSide by a quarter of it, rounded up. Very thin layers still
  // get one pixel on the short side.
  return {side(w), side(h), s};
}

// Traces hold self_ weakly; when the cache goes, so does the shared pointer, and a late trace
// finds nothing to lock.
WrapContourCache::WrapContourCache() : self_(std::make_shared<WrapContourCache*>(this)) {
  maskListener_ = LayerMaskCache::instance().addListener([this] { maskLanded(); });
}

WrapContourCache::~WrapContourCache() { LayerMaskCache::instance().removeListener(maskListener_); }

WrapContourCache& WrapContourCache::instance() {
  // Never destroyed: documents' notifiers stop listening to it as late as the process ends.
  static WrapContourCache* cache = new WrapContourCache();
  return *cache;
}

std::optional<WrapContourCache::ContourKey> WrapContourCache::keyOf(const EditorLayer& layer) const {
  // Smart objects have no raster to trace yet: they wrap around their box.
  const auto* image = dynamic_cast<const ImageLayer*>(&layer);
  if (!image) return std::nullopt;
  std::optional<toolkit::Image> picture = ImageLayerCache::instance().get(layer.id);
  if (!picture) return std::nullopt;
  const Rect b = layer.bounds();
  ContourKey key{std::move(*picture), image->cropRect(), toolkit::Size(b.width(), b.height()), image->fields().mask,
                 std::nullopt};
  // The alpha is part of the key, so when a different one is in place the next key no longer
  // matches and polygonsFor traces again.
  if (key.mask) key.maskAlpha = LayerMaskCache::instance().getEffectiveAlpha(layer.id, *key.mask);
  return key;
}

std::optional<std::vector<WrapPolygon>> WrapContourCache::polygonsFor(const EditorLayer& layer) {
  std::optional<ContourKey> key = keyOf(layer);
  if (!key) return std::nullopt;
  // A matching entry may still have no polygons, as while its trace runs. The caller then gets
  // none, and no second trace is started.
  if (const auto it = entries_.find(layer.id); it != entries_.end() && it->second.key == *key) {
    return it->second.polygons;
  }
  // Stored before the trace starts, because trace and traceFailed look the entry up and compare
  // its key.
  entries_[layer.id] = Entry{*key, layer.mask() != nullptr, std::nullopt};
  startTrace(layer, *key);
  return std::nullopt;
}

void WrapContourCache::startTrace(const EditorLayer& layer, const ContourKey& key) {
  // Tells the traces of one layer apart, so an older one that ends late does not remove the record
  // of a newer one.
  const std::uint64_t token = ++nextToken_;
  const Rect bounds = layer.bounds();
  const TraceSize size = traceSizeFor(bounds);
  if (size.width == 0) {
    pending_.erase(layer.id);  // nothing to trace: the entry stays without polygons
    return;
  }
  toolkit::Picture picture;
  try {
    toolkit::PictureRecorder recorder;
    {
      toolkit::Canvas canvas(recorder);
      // Maps the layer's box to the raster, its left top corner at the origin; trace undoes both
      // steps.
      canvas.scale(size.scale, size.scale);
      canvas.translate(-bounds.left, -bounds.top);
      const BodyPainter& paint = bodyPainter();
      // Caught just below, where the entry is dropped, so a call made after a painter is installed
      // tries again.
      if (!paint) throw std::runtime_error("no body painter is installed");
      paint(canvas, layer, toolkit::Size(bounds.width(), bounds.height()));
    }
    picture = recorder.endRecording();
  } catch (const std::exception& e) {
    pending_.erase(layer.id);
    traceFailed(layer.id, key, e.what());
    return;
  }
  // Recorded before the start, since the trace may finish before start returns and erase its
  // record. That is why the record is looked up again before the future is put in it.
  pending_[layer.id] = Pending{token, {}};
  auto future = toolkit::SharedFuture<bool>::start(trace(self_, layer.id, std::move(picture), size, bounds, key, token));
  if (const auto it = pending_.find(layer.id); it != pending_.end() && it->second.token == token) {
    it->second.trace = std::move(future);
  }
}

// Takes its inputs by value and the cache only weakly, so it can outlive both the layer and the
// cache.
QCoro::Task<bool> WrapContourCache::trace(std::weak_ptr<WrapContourCache*> self, std::string layerId,
                                          toolkit::Picture picture, TraceSize size, Rect bounds, ContourKey key,
                                          std::uint64_t token) {
  std::optional<toolkit::Image> raster;
  std::string error;
  try {
    auto rasterising = picture.toImage(size.width, size.height);
    raster = co_await std::move(rasterising);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  const auto alive = self.lock();
  if (!alive) co_return false;
  WrapContourCache& cache = **alive;
  bool stored = false;
  if (raster && raster->width() == size.width && raster->height() == size.height && raster->premultipliedData()) {
    const auto it = cache.entries_.find(layerId);
    // If the layer was removed or its key changed during the rasterising, the polygons are
    // dropped.
    if (it != cache.entries_.end() && it->second.key == key) {
      std::vector<WrapPolygon> polygons = rowHullPolygons(raster->premultipliedData(), size.width, size.height);
      for (WrapPolygon& polygon : polygons) {
        // Back from raster to layer coordinates: x = 20 at scale 2 with left 50 becomes 20 / 2 +
        // 50 = 60.
        for (Point& p : polygon) p = Point{p.x / size.scale + bounds.left, p.y / size.scale + bounds.top};
      }
      it->second.polygons = std::move(polygons);
      stored = true;
    }
  } else if (!raster) {
    cache.traceFailed(layerId, key, error);
  }
  if (const auto it = cache.pending_.find(layerId); it != cache.pending_.end() && it->second.token == token) {
    cache.pending_.erase(it);
  }
  // Told last, after the pending record is gone, so a listener that calls back finds the polygons
  // in place.
  if (stored) {
    ++cache.revision_;
    cache.notifyListeners();
  }
  co_return stored;
}

void WrapContourCache::traceFailed(const std::string& layerId, const ContourKey& key, const std::string& error) {
  Log("text wrap").debug("WrapContourCache: contour for " + layerId + " failed: " + error);
  // Without the entry the next polygonsFor starts afresh; an entry with another key belongs to a
  // newer trace and stays.
  if (const auto it = entries_.find(layerId); it != entries_.end() && it->second.key == key) entries_.erase(it);
}

// Contour mode on a group passes down to its children through inherited. A hidden layer is skipped
// along with everything inside it.
void WrapContourCache::collect(const LayerList& layers, bool inherited, std::vector<toolkit::SharedFuture<bool>>& out) {
  for (const EditorLayerPtr& layer : layers) {
    if (!layer->isVisible) continue;
    const TextWrap* wrap = layer->textWrap();
    const bool flag = inherited || (wrap && wrap->mode == TextWrapMode::contour);
    if (dynamic_cast<const GroupLayer*>(layer.get())) {
      if (const LayerList* children = layer->groupChildren()) collect(*children, flag, out);
      continue;
    }
    if (!flag) continue;
    if (!dynamic_cast<const ImageLayer*>(layer.get()) && !dynamic_cast<const SmartObjectLayer*>(layer.get())) continue;
    // Called for its effect of starting a trace when one is needed; the polygons themselves are
    // not used here.
    polygonsFor(*layer);
    if (const auto it = pending_.find(layer->id); it != pending_.end() && it->second.trace.valid()) {
      out.push_back(it->second.trace);
    }
  }
}

QCoro::Task<void> WrapContourCache::ensure(LayerList layers) {
  // Holds copies of the futures, so changes to pending_ during the waits do not disturb the loop.
  std::vector<toolkit::SharedFuture<bool>> traces;
  collect(layers, false, traces);
  for (const auto& trace : traces) {
    auto waiting = trace.get();
    co_await std::move(waiting);  // a trace reports its own failure and never fails
  }
}

void WrapContourCache::maskLanded() {
  // Entries are left as they are: the raised revision makes callers ask again, and keyOf then
  // picks up the new alpha.
  const bool anyMasked = std::any_of(entries_.begin(), entries_.end(), [](const auto& kv) { return kv.second.masked; });
  if (!anyMasked) return;
  ++revision_;
  notifyListeners();
}

// A trace still running for the layer finds no entry at its end and stores nothing. Listeners are
// not told.
void WrapContourCache::remove(const std::string& layerId) {
  pending_.erase(layerId);
  if (entries_.erase(layerId) > 0) ++revision_;
}

void WrapContourCache::clear() {
  pending_.clear();
  // Tested before the entries go, so clearing an empty cache leaves the revision unchanged.
  if (!entries_.empty()) ++revision_;
  entries_.clear();
}

// The callback may start traces, and gives none for a layer whose trace is still running; the
// revision handed over with it grows once polygons are stored.
LayerList applyTextWrapCached(const LayerList& layers) {
  WrapContourCache& cache = WrapContourCache::instance();
  return applyTextWrap(layers, cache.revision(),
                       [&cache](const EditorLayer& layer) { return cache.polygonsFor(layer); });
}

}  // namespace kestrune
