#pragma once
// Content rasters of smart objects: the embedded layers painted into one image of at most
// 4096 pixels on the longer side (content is never enlarged), through the settled render that
// paints again while bevel fields or stroke outlines land. The page painter that draws the
// content layers is installed at start-up (it lives with the editor's painters). UI thread only.
#include <QCoroTask>

#include <functional>

#include "app/layers/editor_layer.h"
#include "app/layers/smart_object/smart_object_source.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

inline constexpr double kSmartObjectMaxRasterSide = 4096;

// Paints sibling layers onto a canvas whose world runs from (0, 0) to `size`, without the layer
// raster caches and without backdrop snapshots.
using SmartObjectContentPainter =
    std::function<void(toolkit::Canvas& canvas, const LayerList& layers, toolkit::Size size)>;
void setSmartObjectContentPainter(SmartObjectContentPainter painter);

// The pixel size of a content raster: the content size times min(4096 / w, 4096 / h, 1), each
// side rounded and at least 1.
toolkit::Size smartObjectRasterSize(toolkit::Size contentSize);

// One render of the content raster; fails when no content painter is installed.
QCoro::Task<toolkit::Image> bakeOnce(SmartObjectSourcePtr source);

// The content raster, rendered until it is settled; intermediate renders are let go.
QCoro::Task<toolkit::Image> bakeSmartObject(SmartObjectSourcePtr source);

}  // namespace kestrune
