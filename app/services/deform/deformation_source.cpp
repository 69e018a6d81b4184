/*
 * Paints a layer's undeformed body into an offscreen raster and draws such a raster as the texture
 * of a triangle mesh. rasterizeDeformationSource takes a rectangle, such as the one
 * deformationSourceRect gives, picks the scale, checks both extents, leaves a breadcrumb and only
 * then records the body. The mesh draw starts from a finished raster, measures how far the mesh
 * shrinks it and may swap in a box-averaged copy. The margin constant ties the halves together:
 * rasterInnerRect gives back the area that the rasteriser filled.
 */
#include "app/services/deform/deformation_source.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "app/core/constants/app_icon_masks.h"
#include "app/core/native_crash_report.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/distort/distort_quad.h"
#include "app/layers/generator/generator_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/perspective_warp/perspective_warp_spec.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_spec.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/canvas/shader.h"

namespace kestrune {

namespace {

Rect grownToPoint(Rect r, Point p) {
  return Rect{std::min(r.left, p.x), std::min(r.top, p.y), std::max(r.right, p.x), std::max(r.bottom, p.y)};
}

// Source pixels over layer units, when both are above 0.
std::optional<double> resolution(double pixels, double units) {
  if (pixels > 0 && units > 0) return pixels / units;
  return std::nullopt;
}

// What the kind's own pixels give: none for kinds drawn from vectors or text.
std::optional<double> sourceResolution(const EditorLayer& layer, const Rect& rect) {
  // The C++ type decides here, not kindName, so a layer that merely carries the name "image" ends
  // with none. Only widths count: 3000 visible source pixels over 1000 units give 3.
  if (const auto* image = dynamic_cast<const ImageLayer*>(&layer)) {
    return resolution(image->visibleSrcRect().width(), rect.width());
  }
  if (const auto* smart = dynamic_cast<const SmartObjectLayer*>(&layer)) {
    const SmartObjectRasterHooks& hooks = smartObjectRasterHooks();
    if (!hooks.rasterFor) return std::nullopt;
    const std::optional<toolkit::Image> raster = hooks.rasterFor(*smart, false);
    if (!raster) return std::nullopt;
    // The divisor is the placement's own destination width, not `rect`: a source 300 wide placed
    // 600 wide gives 0.5, however wide the source rectangle is.
    const SmartObjectPlacement placement =
        hooks.drawRects ? hooks.drawRects(*smart, *raster)
                        : smartObjectPlacement(smart->bounds(), smart->fit(), toolkit::Size(raster->width(), raster->height()));
    return resolution(placement.src.width(), placement.dst.width());
  }
  if (const auto* generator = dynamic_cast<const GeneratorLayer*>(&layer)) {
    return resolution(generator->rasterSize().width, rect.width());
  }
  return std::nullopt;
}

}  // namespace

Rect deformationSourceRect(const EditorLayer& layer) {
  if (const std::optional<Rect> mesh = layer.surfaceMeshEnvelope()) return *mesh;
  Rect r = layer.deformationBounds();
  // A warp with planes returns here, so the quad's corners add nothing to it; one without planes
  // falls through to the quad.
  if (const PerspectiveWarpSpec* perspective = layer.perspectiveWarp(); perspective && !perspective->planes().empty()) {
    return unionOf(r, perspective->envelope(layer.bounds()));
  }
  if (const DistortQuad* quad = layer.distortQuad(); quad && !quad->isIdentity()) {
    for (const Point& corner : quad->toLocalCorners(layer.bounds())) r = grownToPoint(r, corner);
  }
  return r;
}

double rasterScaleFor(const EditorLayer& layer, const Rect& rect) {
  double scale = sourceResolution(layer, rect).value_or(2);
  // The negated comparison also catches NaN. A missing resolution has already become 2 above, so 1
  // is left for values that exist but cannot be used, such as infinity.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  const double m = std::max(rect.width(), rect.height());
  // The margins come off the limit first: a longer side of 1000 units may have at most 4092 / 1000
  // = 4.092 pixels a unit, which makes 4092 body pixels and 4096 with both margins.
  if (m > 0) scale = std::min(scale, (kDeformationRasterMaxSide - 2 * kDeformationRasterMargin) / m);
  return std::max(scale, 0.001);
}

std::optional<int> checkedRasterExtent(double extent, double scale) {
  const double v = extent * scale;
  if (!std::isfinite(v)) return std::nullopt;
  const double rounded = std::round(v);  // halves away from zero
  // The range is tested while the value is still a double, because casting one that does not fit
  // an int is undefined. Stopping at 2^30 also leaves room to add the margins. A result of 0
  // passes here and is refused by rasterizeDeformationSource.
  if (rounded < 0 || rounded > double(1 << 30)) return std::nullopt;
  return static_cast<int>(rounded);
}

std::optional<toolkit::Image> rasterizeDeformationSource(const EditorLayer& layer, const Rect& rect,
                                                         const BodyPainter& painter) {
  if (!isFiniteRect(rect)) return std::nullopt;
  const double s = rasterScaleFor(layer, rect);
  const std::optional<int> w = checkedRasterExtent(rect.width(), s);
  const std::optional<int> h = checkedRasterExtent(s, rect.height());
  if (!w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  const int fullW = *w + 2 * kDeformationRasterMargin, fullH = *h + 2 * kDeformationRasterMargin;
  // Noted after the size checks, so a refused rectangle leaves no note, and before any drawing, so
  // the note is already made if painting brings the process down.
  if (NativeCrashReport::enabled()) _noteDeformation(layer, fullW, fullH);

  toolkit::PictureRecorder recorder;
  toolkit::Picture picture;
  {
    toolkit::Canvas canvas(recorder, toolkit::Rect::fromLTWH(0, 0, fullW, fullH));
    canvas.translate(kDeformationRasterMargin, kDeformationRasterMargin);
    // The scale is worked out again from the rounded sizes, for each axis on its own, so that the
    // body ends on a whole pixel: 50.3 units at 2 round to 101 pixels and are drawn at 101 / 50.3.
    canvas.scale(*w / rect.width(), *h / rect.height());
    canvas.translate(-rect.left, -rect.top);
    try {
      painter(canvas);
    } catch (...) {
      // The recording is ended on this path too, while its canvas still exists, and the painter's
      // exception then goes on unchanged.
      recorder.endRecording();
      throw;
    }
    picture = recorder.endRecording();
  }
  return picture.toImageSync(fullW, fullH);
}

Rect rasterInnerRect(const toolkit::Image& raster) {
  const double m = kDeformationRasterMargin;
  return Rect{m, m, raster.width() - m, raster.height() - m};
}

std::string deformationKinds(const EditorLayer& layer) {
  std::vector<std::string> kinds;
  // Identity warps, puppets and quads are left out, but a perspective warp is named whenever it is
  // present, even without planes. The fixed order matters because the result is part of the
  // breadcrumb's key.
  if (const WarpSpec* warp = layer.warp(); warp && !warp->isIdentity()) {
    kinds.push_back(warp->lattice ? std::string("warp:custom") : std::string("warp:") + warpStyleName(warp->style));
  }
  if (const PuppetSpec* puppet = layer.puppet(); puppet && !puppet->isIdentity()) kinds.emplace_back("puppet");
  if (const DistortQuad* quad = layer.distortQuad(); quad && !quad->isIdentity()) kinds.emplace_back("distort");
  if (layer.surfaceMeshEnvelope()) kinds.emplace_back("surface");
  if (layer.perspectiveWarp()) kinds.emplace_back("perspective-warp");
  std::string out;
  for (const std::string& k : kinds) out += (out.empty() ? "" : "+") + k;
  return out;
}

std::string layerTypeName(const EditorLayer& layer) {
  const std::string_view kind = layer.kindName();
  if (kind.starts_with("kept:")) return "KeptLayerRecord";
  std::string out;
  bool upper = true;
  for (const char c : kind) {
    // An underscore is dropped and raises the next letter: vector_icon becomes VectorIconLayer.
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out + "Layer";
}

void _noteDeformation(const EditorLayer& layer, int rasterWidth, int rasterHeight) {
  const std::string kinds = deformationKinds(layer);
  // The raster size is in the text but not in the key, so the same layer with the same
  // deformations is not noted again at a new size.
  NativeCrashReport::note(layer.id + "|" + kinds, "deform " + kinds + " on " + layerTypeName(layer) + " raster=" +
                                                      std::to_string(rasterWidth) + "x" + std::to_string(rasterHeight));
}

const toolkit::Matrix4& identityShaderMatrix() {
  static const toolkit::Matrix4 identity = toolkit::Matrix4::identity();
  return identity;
}

toolkit::Image boxReduced(const toolkit::Image& raster, int factor) {
  if (factor <= 1 || raster.isNull()) return raster;
  const int w = raster.width(), h = raster.height();
  const int rw = (w + factor - 1) / factor, rh = (h + factor - 1) / factor;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(rw) * rh * 4);
  const std::uint8_t* src = raster.premultipliedData();
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(rw) * 4);
  for (int by = 0; by < rh; ++by) {
    std::fill(sums.begin(), sums.end(), 0u);
    const int y0 = by * factor, y1 = std::min(h, y0 + factor);
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* row = src + static_cast<std::size_t>(y) * w * 4;
      for (int x = 0; x < w; ++x) {
        std::uint32_t* s = &sums[static_cast<std::size_t>(x / factor) * 4];
        for (int c = 0; c < 4; ++c) s[c] += row[4 * x + c];
      }
    }
    for (int bx = 0; bx < rw; ++bx) {
      // Edge blocks divide by the pixels they really hold, and adding half the count rounds to
      // nearest: 10 + 20 + 30 + 41 = 101 over 4 pixels gives (101 + 2) / 4 = 25.
      const int count = (std::min(w, (bx + 1) * factor) - bx * factor) * (y1 - y0);
      for (int c = 0; c < 4; ++c) {
        out[(static_cast<std::size_t>(by) * rw + bx) * 4 + c] =
            static_cast<std::uint8_t>((sums[static_cast<std::size_t>(bx) * 4 + c] + count / 2) / count);
      }
    }
  }
  return toolkit::Image::fromPremultiplied(rw, rh, std::move(out));
}

namespace {

// How much the mesh shrinks the raster, along one axis: the square root of the ratio of the
// triangles' area in raster pixels to their area on the canvas's device.
double minification(const toolkit::Canvas& canvas, const std::vector<toolkit::Offset>& positions,
                    const std::vector<toolkit::Offset>& tex, const std::vector<const std::vector<std::uint16_t>*>& runs) {
  const QTransform ctm = canvas.getTransform().toQt();
  double texArea = 0, deviceArea = 0;
  for (const auto* run : runs) {
    for (std::size_t t = 0; t + 2 < run->size(); t += 3) {
      const std::uint16_t a = (*run)[t], b = (*run)[t + 1], c = (*run)[t + 2];
      if (a >= positions.size() || b >= positions.size() || c >= positions.size()) continue;
      auto area = [](QPointF p, QPointF q, QPointF r) {
        // This is twice the triangle's area; the 2 cancels in the ratio. The absolute value keeps
        // mirrored triangles from cancelling the others.
        return std::abs((q.x() - p.x()) * (r.y() - p.y()) - (r.x() - p.x()) * (q.y() - p.y()));
      };
      texArea += area(tex[a].toQt(), tex[b].toQt(), tex[c].toQt());
      deviceArea += area(ctm.map(positions[a].toQt()), ctm.map(positions[b].toQt()), ctm.map(positions[c].toQt()));
    }
  }
  if (!(deviceArea > 0) || !(texArea > 0)) return 1;
  return std::sqrt(texArea / deviceArea);
}

}  // namespace

void drawTexturedMeshRuns(toolkit::Canvas& canvas, const toolkit::Image& raster, const std::vector<float>& positions,
                          const std::vector<float>& texCoords,
                          const std::vector<const std::vector<std::uint16_t>*>& runs) {
  if (positions.size() % 2 != 0) throw std::invalid_argument("mesh positions must be x, y pairs");
  if (texCoords.size() != positions.size()) {
    throw std::invalid_argument("mesh texture coordinates must match the positions in length");
  }
  toolkit::Vertices vertices;
  vertices.mode = toolkit::VertexMode::triangles;
  const std::size_t n = positions.size() / 2;
  vertices.positions.reserve(n);
  vertices.textureCoordinates.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    vertices.positions.push_back({positions[2 * i], positions[2 * i + 1]});
    vertices.textureCoordinates.push_back({texCoords[2 * i], texCoords[2 * i + 1]});
  }
  // Strong minification samples a box-prefiltered copy, whose pixels are `factor` raster pixels
  // wide: the texture coordinates shrink with it.
  const double shrink = minification(canvas, vertices.positions, vertices.textureCoordinates, runs);
  // Rounding down leaves the bilinear filter a remaining shrink below 1.5, as 3.7 leaves 3.7 / 3 =
  // 1.23. A 64 x 64 raster over 8 x 8 device pixels has an area ratio of 64, so shrink and factor
  // are 8.
  const int factor = shrink >= 2 ? static_cast<int>(std::floor(shrink)) : 1;
  const toolkit::Image texture = factor > 1 ? boxReduced(raster, factor) : raster;
  if (factor > 1) {
    for (toolkit::Offset& t : vertices.textureCoordinates) t = {t.dx / factor, t.dy / factor};
  }

  toolkit::Paint paint;
  paint.isAntiAlias = true;
  paint.filterQuality = toolkit::FilterQuality::medium;
  paint.shader = toolkit::Shader::image(texture, toolkit::TileMode::clamp, toolkit::TileMode::clamp,
                                        identityShaderMatrix(), toolkit::FilterQuality::medium);
  for (const auto* run : runs) {
    vertices.indices = *run;
    forgetImageShader(canvas);
    canvas.drawVertices(vertices, toolkit::BlendMode::srcOver, paint);
  }
  forgetImageShader(canvas);
}

void drawTexturedMesh(toolkit::Canvas& canvas, const toolkit::Image& raster, const std::vector<float>& positions,
                      const std::vector<float>& texCoords, const std::vector<std::uint16_t>& indices) {
  drawTexturedMeshRuns(canvas, raster, positions, texCoords, {&indices});
}

}  // namespace kestrune
