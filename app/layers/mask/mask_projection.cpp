/*
 * Finds the mask that applies to a layer and maps its anchor from source space onto the layer's
 * box; maskDestRectOf takes the source that activeMaskOf returns.
 */
#include "app/layers/mask/mask_projection.h"

#include "app/layers/base/layer_rects.h"

namespace kestrune {

namespace mask_projection_detail {

// Written so that NaN sizes count as degenerate.
bool hasArea(const Rect& r) { return r.width() > 0 && r.height() > 0; }

}  // namespace mask_projection_detail

std::optional<ActiveMask> activeMaskOf(const EditorLayer& layer) {
  const LayerMask* mask = layer.mask();
  if (!mask || !mask->isEnabled) return std::nullopt;
  const Rect source = layer.maskSourceRect(*mask);
  // An infinite width passes hasArea, so finiteness is tested as well.
  if (!mask_projection_detail::hasArea(source) || !isFiniteRect(source)) return std::nullopt;
  return ActiveMask{*mask, source};
}

Rect maskDestRectOf(const EditorLayer& layer, const LayerMask& mask, const Rect& source) {
  if (!mask_projection_detail::hasArea(source)) return Rect{};
  const Rect& a = mask.anchorRect;
  if (layer.masksInPageSpace()) return finiteOrEmpty(a);
  const Rect b = layer.bounds();
  // Source 0, 0, 400, 200 on an 800 by 400 box gives factors of 2: anchor 100, 50, 200, 100 lands
  // on 200, 100, 400, 200.
  const double sx = b.width() / source.width();
  const double sy = b.height() / source.height();
  const double left = b.left + (a.left - source.left) * sx;
  const double top = b.top + (a.top - source.top) * sy;
  return finiteOrEmpty(Rect{left, top, left + a.width() * sx, top + a.height() * sy});
}

}  // namespace kestrune
