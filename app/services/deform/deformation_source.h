#pragma once
// Every deformed layer body is drawn the same way: the undeformed body is painted into an
// offscreen raster with a 2-pixel margin, and the raster is drawn as the texture of a triangle
// mesh whose vertices sit at the deformed positions. This is the first half and what both
// halves share: the source rectangle, the raster's resolution per layer kind, the rasterising,
// the crash breadcrumb written before it, and the textured-mesh draw of the mesh renderers.
// UI thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/geometry.h"
#include "app/layers/editor_layer.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

// Draws the layer's undeformed body (with whatever is stacked inside it) in layer-local
// coordinates. Called at most once per rasterisation.
using BodyPainter = std::function<void(toolkit::Canvas& canvas)>;

// The margin around the body inside every deformation raster.
inline constexpr int kDeformationRasterMargin = 2;
// The longest side a deformation raster may have, margins included.
inline constexpr int kDeformationRasterMaxSide = 4096;

// The layer-local rectangle the renderers rasterise: the surface mesh's envelope; else the
// deformation bounds grown by a perspective warp's envelope (with planes) or else by the corners
// of a distort quad that moves.
Rect deformationSourceRect(const EditorLayer& layer);

// Raster pixels per layer unit for `rect`: the kind's source resolution (an image layer's
// visible source width over the rectangle's width; a smart object's current raster, without
// asking for a bake, by its placement's source width over the placement's width), else 2; 1 when
// that is not a positive finite number; limited so the raster with its margins fits 4096 pixels
// on its longer side; at least 0.001.
double rasterScaleFor(const EditorLayer& layer, const Rect& rect);

// round(extent * scale) half away from zero, or none when the product is not finite or falls
// outside 0 .. 2^30 (document doubles never become a size unchecked).
std::optional<int> checkedRasterExtent(double extent, double scale);

// The body painted through `painter` into a raster of (W + 4) x (H + 4) pixels, W and H the
// rectangle's size at rasterScaleFor, the body filling (2, 2, W, H) linearly. None (and the
// painter is not called) when W or H rounds to 0 or the rectangle is not finite. Failures of the
// painter propagate.
std::optional<toolkit::Image> rasterizeDeformationSource(const EditorLayer& layer, const Rect& rect,
                                                         const BodyPainter& painter);

// Where the body lies inside a deformation raster: (2, 2) to (width - 2, height - 2).
Rect rasterInnerRect(const toolkit::Image& raster);

// The deformations of the layer as the breadcrumb names them, joined by "+": "warp:<style>" or
// "warp:custom", "puppet", "distort", "surface", "perspective-warp".
std::string deformationKinds(const EditorLayer& layer);
// The type name of a layer kind ("image" -> "ImageLayer", "smartObject" -> "SmartObjectLayer").
std::string layerTypeName(const EditorLayer& layer);
// "deform <kinds> on <TypeName> raster=WxH" under the key id + "|" + kinds, written once per key.
void _noteDeformation(const EditorLayer& layer, int rasterWidth, int rasterHeight);

// The 4 x 4 identity, shared: the transform of every deformation image shader, so texture
// coordinates are raster pixels.
const toolkit::Matrix4& identityShaderMatrix();

// Draws `raster` as the texture of the triangles `indices` over `positions` (layer-local x, y
// pairs) sampling at `texCoords` (raster pixels, one pair per position): bilinear and clamped,
// from a box-prefiltered copy of the raster where the mesh shrinks it more than twofold.
// Throws std::invalid_argument for an odd number of position values or texture coordinates of
// another length.
void drawTexturedMesh(toolkit::Canvas& canvas, const toolkit::Image& raster, const std::vector<float>& positions,
                      const std::vector<float>& texCoords, const std::vector<std::uint16_t>& indices);
// The same shader and paint for several index runs over one set of vertices, drawn in order.
void drawTexturedMeshRuns(toolkit::Canvas& canvas, const toolkit::Image& raster, const std::vector<float>& positions,
                          const std::vector<float>& texCoords,
                          const std::vector<const std::vector<std::uint16_t>*>& runs);

// The raster averaged over factor x factor blocks (partial blocks at the right and bottom edges
// average what they hold): the stand-in for mipmapped sampling under strong minification.
toolkit::Image boxReduced(const toolkit::Image& raster, int factor);

}  // namespace kestrune
