#pragma once
// How far a smart object's filters draw beyond its content, and how a filtered raster is
// placed: the padding an image of the smart-filter runner carries outside the content area,
// the outset each entry needs (in content units), the layer's enlarged paint rectangle, and
// the source and destination rectangles with which the layer body draws a raster. UI thread
// only.
#include <optional>

#include "app/core/geometry.h"
#include "app/layers/smart_object/smart_filter_entry.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/layers/smart_object/smart_object_source.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// Left, top, right, bottom amounts outside a rectangle.
struct Insets {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  bool isZero() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  Insets operator+(const Insets& o) const { return {left + o.left, top + o.top, right + o.right, bottom + o.bottom}; }
  Insets operator*(double k) const { return {left * k, top * k, right * k, bottom * k}; }
  bool operator==(const Insets&) const = default;
};

// The padding side table "smartFilterPadding": how many pixels of an image lie outside the
// content area on each side. An image without an entry has zero padding; storing zero removes
// the entry. Entries go once every other holder has let the image go (the table looks for
// them at each use), and at once through releaseSmartFilterImage.
void setSmartFilterPadding(const toolkit::Image& image, const Insets& insets);
Insets smartFilterPaddingOf(const toolkit::Image& image);
// Lets an image of the runner go: forgets its padding and drops the handle.
void releaseSmartFilterImage(toolkit::Image& image);

// The outset one entry needs around the content, in content units: zero for a disabled entry,
// an entry that is not a filter, an unknown spec or a spec without an outset rule.
Insets smartFilterEntryOutset(const SmartFilterEntry& entry, toolkit::Size contentSize);
// The side-wise sum over the list, each side at most max(content width, content height).
Insets smartFilterOutsets(const SmartFilterList& entries, toolkit::Size contentSize);

// The rectangle, in the layer's coordinates, that the smart object covers with its outsets
// drawn; none when the outsets are zero or nothing of the content is placed. An edge of the
// content that the fit cuts off (cover) gets no outset.
std::optional<Rect> smartFilterPaintRect(const SmartObjectLayer& layer);

// Where the layer body draws `image` (a content raster or a filtered raster with its padding):
// the placement of the raster's content, widened on the edges that reach the content's edge by
// the padding there.
SmartObjectPlacement smartObjectDrawRects(const SmartObjectLayer& layer, const toolkit::Image& image);

}  // namespace kestrune
