/*
 * Works out how much room filters need around the content and turns it into rectangles. Outsets of
 * the single entries are summed and capped, then scaled from content units to the layer's for the
 * paint rectangle. Separately, a side table remembers the padding of finished rasters, and
 * smartObjectDrawRects reads it to place such a raster. Both routes widen only the edges where the
 * placed source reaches the content's edge, so painted area and drawn raster agree on cropped
 * sides.
 */
#include "app/services/smart_object/smart_filter_outset.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "app/core/log.h"
#include "app/imaging/filters/filter_registry.h"
#include "app/imaging/filters/filter_wire.h"

namespace kestrune {

namespace {

struct PaddedEntry {
  toolkit::Image image;  // compared by its pixel store; forgotten once it is the last holder
  Insets padding;
};

std::vector<PaddedEntry>& paddingTable() {
  static std::vector<PaddedEntry> table;
  return table;
}

// Drops the entries of images nobody but the table holds any more.
void forgetLostPaddedImages() {
  auto& table = paddingTable();
  std::erase_if(table, [](const PaddedEntry& e) { return e.image.shareCount() <= 1; });
}

// Finds by shared pixels, so any copy of the handle leads to the same entry. The iterator is void
// once the table is changed or pruned, so callers prune first and look up afterwards.
std::vector<PaddedEntry>::iterator paddedEntryOf(const toolkit::Image& image) {
  auto& table = paddingTable();
  return std::find_if(table.begin(), table.end(), [&](const PaddedEntry& e) { return e.image.sharesPixelsWith(image); });
}

// Callers divide by the source's width and height, so they must stop at an empty one.
bool placedIsEmpty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Which edges of the content the placed source reaches (within half a unit).
struct ReachedEdges {
  bool left, top, right, bottom;
};
// For content 100 wide, a source from 0.4 to 99.6 reaches both sides, while one from 10 to 90
// reaches neither.
ReachedEdges edgesReached(const Rect& src, toolkit::Size content) {
  return {src.left <= 0.5, src.top <= 0.5, src.right >= content.width - 0.5, src.bottom >= content.height - 0.5};
}

Insets onReachedEdges(const Insets& insets, const ReachedEdges& edges) {
  return {edges.left ? insets.left : 0, edges.top ? insets.top : 0, edges.right ? insets.right : 0,
          edges.bottom ? insets.bottom : 0};
}

Rect grownBy(const Rect& r, const Insets& by, double kx, double ky) {
  return {r.left - by.left * kx, r.top - by.top * ky, r.right + by.right * kx, r.bottom + by.bottom * ky};
}

// Infinite, NaN and negative amounts count as no outset, so one odd value cannot spoil the sum.
double usableOutset(double n) { return std::isfinite(n) && n > 0 ? n : 0; }

Insets radialBlurOutset(const FilterValues& values, toolkit::Size content) {
  const double w = content.width, h = content.height;
  const PointValue& centre = values.point("center");
  const double cx = centre.x() * w, cy = centre.y() * h;
  if (values.choice("method") == "zoom") {
    // Amount 50 gives l = 0.75 and m = 1/3; with the centre in the middle of a width of 300, left
    // and right each get 150 / 3 = 50.
    const double l = 1 - values.number("amount") / 200;
    const double m = l > 0 ? 1 / l - 1 : 1;
    return {cx * m, cy * m, (w - cx) * m, (h - cy) * m};
  }
  // The farthest corner sweeps a circle of radius d around the centre, and each side needs what
  // the circle covers beyond it. For 300 x 400 with a middle centre d is 250, so left gets 250 -
  // 150 = 100 and top 250 - 200 = 50.
  const double d = std::max({std::hypot(cx, cy), std::hypot(w - cx, cy), std::hypot(cx, h - cy), std::hypot(w - cx, h - cy)});
  return {std::max(0.0, d - cx), std::max(0.0, d - cy), std::max(0.0, d - (w - cx)), std::max(0.0, d - (h - cy))};
}

}  // namespace

void setSmartFilterPadding(const toolkit::Image& image, const Insets& insets) {
  forgetLostPaddedImages();
  if (image.isNull()) return;
  auto it = paddedEntryOf(image);
  if (insets.isZero()) {
    if (it != paddingTable().end()) paddingTable().erase(it);
    return;
  }
  if (it != paddingTable().end()) {
    it->padding = insets;
  } else {
    paddingTable().push_back({image, insets});
  }
}

Insets smartFilterPaddingOf(const toolkit::Image& image) {
  forgetLostPaddedImages();
  if (image.isNull()) return {};
  auto it = paddedEntryOf(image);
  return it != paddingTable().end() ? it->padding : Insets{};
}

void releaseSmartFilterImage(toolkit::Image& image) {
  // The table's own handle goes only when this was the last other holder.
  if (image.shareCount() == 2) {
    auto it = paddedEntryOf(image);
    if (it != paddingTable().end()) paddingTable().erase(it);
  }
  image = toolkit::Image();
}

Insets smartFilterEntryOutset(const SmartFilterEntry& entry, toolkit::Size contentSize) {
  if (!entry.enabled()) return {};
  const auto* filter = dynamic_cast<const FilterSmartEntry*>(&entry);
  if (!filter) return {};
  const FilterSpecPtr spec = filterSpecById(filter->specId());
  if (!spec) return {};
  try {
    // This filter's reach differs by side and depends on the content's size, so it does not go
    // through the spec's single number.
    if (spec->id == "radial_blur") {
      const Insets o = radialBlurOutset(filter->values(), contentSize);
      return {usableOutset(o.left), usableOutset(o.top), usableOutset(o.right), usableOutset(o.bottom)};
    }
    if (!spec->outset) return {};
    const std::optional<double> n = spec->outset(filter->values());
    if (!n) return {};
    const double side = usableOutset(*n);
    // The rule gives one amount, used on all four sides.
    return {side, side, side, side};
  } catch (const std::exception& error) {
    Log("smartFilters").debug("Smart filter " + entry.id() + " outset unknown - " + error.what());
    return {};
  }
}

// The cap is the longer side for all four: with content 100 x 50, outsets of 40 and 80 sum to 120
// and become 100, at top and bottom too.
Insets smartFilterOutsets(const SmartFilterList& entries, toolkit::Size contentSize) {
  Insets sum;
  for (const SmartFilterEntryPtr& entry : entries) sum = sum + smartFilterEntryOutset(*entry, contentSize);
  const double cap = std::max(contentSize.width, contentSize.height);
  return {std::min(sum.left, cap), std::min(sum.top, cap), std::min(sum.right, cap), std::min(sum.bottom, cap)};
}

std::optional<Rect> smartFilterPaintRect(const SmartObjectLayer& layer) {
  if (!layer.source()) return std::nullopt;
  const toolkit::Size content = layer.source()->contentSize();
  const Insets s = smartFilterOutsets(layer.smartFilters(), content);
  if (s.isZero()) return std::nullopt;
  const SmartObjectPlacement placed = smartObjectPlacement(layer.bounds(), layer.fit(), content);
  if (placedIsEmpty(placed.src)) return std::nullopt;
  const Insets counted = onReachedEdges(s, edgesReached(placed.src, content));
  // Outsets are in content units and the result is in the layer's: 200 units drawn 100 wide give
  // kx = 0.5, so an outset of 20 adds 10.
  const double kx = placed.dst.width() / placed.src.width();
  const double ky = placed.dst.height() / placed.src.height();
  return grownBy(placed.dst, counted, kx, ky);
}

SmartObjectPlacement smartObjectDrawRects(const SmartObjectLayer& layer, const toolkit::Image& image) {
  const Insets p = smartFilterPaddingOf(image);
  // The image includes its padding: 120 x 70 with 10 on each side holds content of 100 x 50, and
  // the fit is computed for that.
  const toolkit::Size content(std::max(0.0, image.width() - p.left - p.right),
                              std::max(0.0, image.height() - p.top - p.bottom));
  SmartObjectPlacement placed = smartObjectPlacement(layer.bounds(), layer.fit(), content);
  if (p.isZero() || placedIsEmpty(placed.src)) return placed;
  const Insets counted = onReachedEdges(p, edgesReached(placed.src, content));
  const double kx = placed.dst.width() / placed.src.width();
  const double ky = placed.dst.height() / placed.src.height();
  // The content starts at (left, top) inside the image, so a source of 0 to 100 with padding 10
  // moves to 10 to 110. Growing it by the padding then gives 0 to 120, the whole image, while the
  // destination grows by the same padding scaled, so nothing is stretched.
  const Rect shifted{placed.src.left + p.left, placed.src.top + p.top, placed.src.right + p.left,
                     placed.src.bottom + p.top};
  return {grownBy(shifted, counted, 1, 1), grownBy(placed.dst, counted, kx, ky)};
}

}  // namespace kestrune
