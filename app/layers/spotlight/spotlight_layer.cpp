/*
 * Draws a dimming overlay over the whole page with a rectangular or oval hole at the layer's box.
 * The page is first converted to layer coordinates, because drawing happens there while the
 * overlay must cover the page however the layer is transformed. The raster bounds use the same
 * conversion.
 */
#include "app/layers/spotlight/spotlight_layer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/core/held_number.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/render_context.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/matrix_inverse.h"

namespace kestrune {

namespace {

SpotlightFields heldFields(SpotlightFields f) {
  f.darkness = heldOrLow(f.darkness, 0, 1);
  f.feather = heldOrLow(f.feather, 0, 400);
  return f;
}

}  // namespace

// Fields pass through heldFields on construction, so render reads the held darkness and feather.
SpotlightLayer::SpotlightLayer(LayerCommon common, SpotlightFields fields)
    : EditorLayer(std::move(common)), fields_(heldFields(fields)) {}

Rect SpotlightLayer::documentRectInLocal(toolkit::Size pageSize) const {
  const Rect page{0, 0, pageSize.width, pageSize.height};
  const std::optional<toolkit::Matrix4> inverse = toolkit::invertMatrix4(transform);
  // Without an inverse there is no way back to local coordinates, and the page rectangle is used
  // as it is.
  if (!inverse) return page;
  const auto& m = inverse->m;
  std::vector<Point> corners;
  for (const auto& [x, y] : {std::pair{page.left, page.top}, std::pair{page.right, page.top},
                             std::pair{page.left, page.bottom}, std::pair{page.right, page.bottom}}) {
    corners.push_back({m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13]});
  }
  // For a rotated layer this box is larger than the page but still covers it.
  return boundsOfPoints(corners);
}

Rect SpotlightLayer::rasterBounds() const {
  const Rect own = paintBounds();
  const std::optional<toolkit::Size> page = CanvasRenderContext::instance().pageSize();
  if (!page) return own;
  return grownToInclude(own, documentRectInLocal(*page));
}

void SpotlightLayer::render(toolkit::Canvas& canvas, toolkit::Size pageSize) const {
  const toolkit::Rect box = canvasRect(bounds());
  if (!(box.width() > 0) || !(box.height() > 0)) return;
  const toolkit::Rect page = canvasRect(documentRectInLocal(pageSize));
  // The separate layer confines dstOut to the overlay; drawn directly, the hole would erase the
  // artwork beneath.
  canvas.saveLayer(page.inflate(2 + fields_.feather), toolkit::Paint());
  canvas.drawRect(page, toolkit::Paint(fields_.overlayColor.withOpacity(fields_.darkness)));
  // dstOut uses only the source's alpha, so the white itself never shows.
  toolkit::Paint hole(toolkit::Color(0xFFFFFFFF));
  hole.blendMode = toolkit::BlendMode::dstOut;
  if (fields_.feather > 0) hole.maskFilter = toolkit::MaskFilter::blur(toolkit::BlurStyle::normal, fields_.feather);
  if (fields_.shapeType == ShapeType::rectangle) {
    canvas.drawRect(box, hole);
  } else {
    canvas.drawOval(box, hole);
  }
  canvas.restore();
}

EditorLayerPtr SpotlightLayer::copyWith(const LayerCommonChanges& changes) const {
  return copiedWith(*this, changes, MaterialInCopies::ignored);
}

}  // namespace kestrune
