// A 2048 x 2048 image layer drawn through a bulge warp into a 2048 x 2048 canvas, per frame: the
// whole paintBody (rasterising the body, building the 24 x 24 grid, the textured draw) and the
// textured draw alone (figures only).
#include <benchmark/benchmark.h>

#include <QImage>

#include "app/layers/editor_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/warp/warp_spec.h"
#include "app/services/deform/deformation_source.h"
#include "app/services/warp/warp_renderer.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace {

using namespace kestrune;

WarpSpec bulge() {
  WarpSpec spec;
  spec.style = WarpStyle::bulge;
  spec.bend = 0.5;
  return spec;
}

// An image layer of a 2048 x 2048 picture in a box of that size, warped: its deformation raster
// has one pixel a unit.
const ImageLayer& benchLayer() {
  static const ImageLayer layer = [] {
    ImageLayerFields fields;
    fields.warp = std::make_shared<const WarpSpec>(bulge());
    return ImageLayer(LayerCommon{.id = "bench", .bounds = Rect{0, 0, 2048, 2048}}, nullptr, 2048, 2048, "bench.png",
                      std::move(fields));
  }();
  return layer;
}

void body(toolkit::Canvas& canvas) {
  canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, 2048, 2048), toolkit::Paint(toolkit::Color(0xFF3366CC)));
  for (int i = 0; i < 16; ++i) {
    canvas.drawRect(toolkit::Rect::fromLTWH(i * 128, 0, 64, 2048), toolkit::Paint(toolkit::Color(0xFFFFCC00)));
  }
}

void BM_WarpPaintBody2048(benchmark::State& state) {
  const ImageLayer& layer = benchLayer();
  QImage target(2048, 2048, QImage::Format_RGBA8888_Premultiplied);
  for (auto _ : state) {
    target.fill(Qt::transparent);
    toolkit::Canvas canvas(target);
    WarpRenderer::paintBody(canvas, layer, body);
  }
  state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}

void BM_WarpMeshDraw2048(benchmark::State& state) {
  const ImageLayer& layer = benchLayer();
  const Rect rect = deformationSourceRect(layer);
  const std::optional<toolkit::Image> raster = rasterizeDeformationSource(layer, rect, body);
  const WarpVertices mesh = WarpRenderer::_buildVertices(rect, *layer.warp(), *raster);
  QImage target(2048, 2048, QImage::Format_RGBA8888_Premultiplied);
  for (auto _ : state) {
    target.fill(Qt::transparent);
    toolkit::Canvas canvas(target);
    drawTexturedMesh(canvas, *raster, mesh.positions, mesh.texCoords, *mesh.indices);
  }
  state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}

BENCHMARK(BM_WarpPaintBody2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpMeshDraw2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
