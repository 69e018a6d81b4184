#pragma once
// Layer documents into pictures: the document half of the export service. A document is
// flattened into one image at a scale or a target size after every cache its painters read
// without waiting has been filled, through the settled render that paints again when bevel
// fields or traced outlines landed late. It lives above the document state it reads; the
// encoders stay in services/export. UI thread only.
#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/layers/editor_layer.h"
#include "app/layers/render_context.h"
#include "app/layers/watermark_settings.h"
#include "app/services/image/backdrop_snapshot_cache.h"
#include "app/state/editor_document_state.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// The document painted into an image: target width x target height (each rounded to the
// nearest integer) when a target size is given, else the canvas size times `scale`, rounded
// likewise. Masks decoded meanwhile stay cached until it ends, and the painters' export
// scale is the larger of the two factors while the layers paint; both are put back on every
// path, also when a layer, a cache step or the rasterisation fails (the error goes on to the
// caller).
QCoro::Task<toolkit::Image> flattenLayers(EditorDocumentState document, SpatialRenderContext renderContext = {},
                                          double scale = 1.0, std::optional<toolkit::Size> targetSize = std::nullopt);

// One render of the settle loop: the caches warmed, text wrapped around the traced outlines
// of its obstacles, the picture recorded with the watermark painted last, and rasterised. The
// backdrop snapshots and effect passes it paints stay in their caches for later flattens of the
// same layers (their keys added to `keptSnapshots`, when given) unless a bevel field or a
// resource it drew was still missing.
QCoro::Task<toolkit::Image> _flattenLayers(EditorDocumentState document, SpatialRenderContext renderContext,
                                           double scale, std::optional<toolkit::Size> targetSize,
                                           std::shared_ptr<FlattenKeptEntries> keptSnapshots = nullptr);

// The logo the document's watermark draws: from the watermark logo cache when the watermark
// has content and names a logo; none otherwise, or when the logo's bytes are missing or do not
// decode (the watermark then draws its text alone).
QCoro::Task<std::optional<toolkit::Image>> ensureWatermarkLogo(WatermarkSettings watermark);

// Fills, and waits for, what the document's layers need of the caches that painters only
// read: collage slots, masks, gradient, adjustment and ripple programs, the frost noise and
// programs of glass, texture images and the lighting program, bevel texture patterns, animated
// posters, image decodes and generator rasters. Errors of the steps that are not
// best effort end the prewarm.
QCoro::Task<void> prewarmExportCaches(EditorDocumentState document);

// The layers in prewarm order: depth first, each layer before its children, into groups (the
// group added to the ancestors) and into smart-object contents (same ancestors).
struct WarmWalkEntry {
  std::vector<EditorLayerPtr> ancestors;  // outermost first
  EditorLayerPtr layer;
};
std::vector<WarmWalkEntry> walkForWarm(const LayerList& layers);

}  // namespace kestrune
