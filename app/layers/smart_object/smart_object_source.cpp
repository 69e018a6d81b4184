/*
 * Builds the shared content records of smart objects and works out which part of the content is
 * drawn where. Placement is pure arithmetic on a box, a fit and a size. The name functions turn
 * the fit into its stored text and back, with cover as the fallback in both directions.
 */
#include "app/layers/smart_object/smart_object_source.h"

#include <algorithm>

#include "app/layers/smart_object/identity_serial.h"

namespace kestrune {

// Each construction takes a new serial, so two sources with equal fields still differ in identity.
SmartObjectSource::SmartObjectSource(toolkit::Size contentSize, LayerList content, std::int64_t contentVersion,
                                     std::optional<std::string> originFileName, std::optional<std::string> placedId)
    : contentSize_(contentSize),
      content_(std::move(content)),
      contentVersion_(contentVersion),
      originFileName_(std::move(originFileName)),
      placedId_(std::move(placedId)),
      serial_(nextIdentitySerial()) {}

SmartObjectSourcePtr SmartObjectSource::create(toolkit::Size contentSize, LayerList content,
                                               std::int64_t contentVersion, std::optional<std::string> originFileName,
                                               std::optional<std::string> placedId) {
  return std::make_shared<const SmartObjectSource>(contentSize, std::move(content), contentVersion,
                                                   std::move(originFileName), std::move(placedId));
}

std::string_view smartObjectFitName(SmartObjectFit fit) {
  switch (fit) {
    case SmartObjectFit::contain:
      return "contain";
    case SmartObjectFit::stretch:
      return "stretch";
    case SmartObjectFit::cover:
      // Leaving the switch here lets a value outside the enumerators end in "cover" as well.
      break;
  }
  return "cover";
}

SmartObjectFit smartObjectFitFromName(std::string_view name) {
  if (name == "contain") return SmartObjectFit::contain;
  if (name == "stretch") return SmartObjectFit::stretch;
  return SmartObjectFit::cover;
}

SmartObjectPlacement smartObjectPlacement(const Rect& box, SmartObjectFit fit, toolkit::Size contentSize) {
  const double w = contentSize.width, h = contentSize.height;
  const double bw = box.width(), bh = box.height();
  // The negated form also catches NaN, for which w <= 0 would be false, and it keeps zero out of
  // the divisions below.
  if (!(w > 0) || !(h > 0) || !(bw > 0) || !(bh > 0)) return {Rect{}, box};
  switch (fit) {
    case SmartObjectFit::cover: {
      const double aspect = bw / bh;
      double sw = w, sh = h;
      // Content of 80 x 80 in a 200 x 100 box has ratio 1 against 2, so the height is cut to 80 /
      // 2 = 40, from y 20 to 60.
      if (w / h > aspect) {
        sw = aspect * h;
      } else {
        sh = w / aspect;
      }
      const double left = (w - sw) / 2, top = (h - sh) / 2;
      return {Rect{left, top, left + sw, top + sh}, box};
    }
    case SmartObjectFit::contain: {
      const double s = std::min(bw / w, bh / h);
      const double left = box.left + (bw - w * s) / 2, top = box.top + (bh - h * s) / 2;
      return {Rect{0, 0, w, h}, Rect{left, top, left + w * s, top + h * s}};
    }
    case SmartObjectFit::stretch:
      break;
  }
  return {Rect{0, 0, w, h}, box};
}

}  // namespace kestrune
