// A 2048 x 2048 liquify bake through the 256 x 256 mesh and a 12-plane perspective-warp draw of a
// 2048 x 2048 image layer (whole, and its textured draw alone), each beside libvips' mapim
// executing the same inverse map (computed once from the same triangles, bilinear), at the same
// thread count on both sides (the argument: 1 and 8).
#include <benchmark/benchmark.h>
#include <vips/vips8>

#include <QImage>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "app/layers/editor_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/services/deform/deformation_source.h"
#include "app/services/liquify/liquify_mesh_painter.h"
#include "app/services/perspective_warp/perspective_warp_mesh.h"
#include "app/services/perspective_warp/perspective_warp_renderer.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace {

using namespace kestrune;

constexpr int kSize = 2048;

toolkit::Image noise(int w, int h) {
  std::mt19937 random(11);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(random());
  return toolkit::Image::fromPremultiplied(w, h, std::move(rgba));
}

// A swirl about the centre pushing the grid up to about 60 pixels.
LiquifyMesh swirledMesh() {
  const LiquifyMesh rest = LiquifyMesh::identity(Rect{0, 0, kSize, kSize});
  std::vector<float> moved = rest.vertexRest();
  for (std::size_t i = 0; i < moved.size(); i += 2) {
    const double dx = moved[i] - kSize / 2.0, dy = moved[i + 1] - kSize / 2.0;
    const double r = std::sqrt(dx * dx + dy * dy) / (kSize / 2.0);
    const double a = 0.06 * std::exp(-3 * r * r);
    moved[i] = static_cast<float>(kSize / 2.0 + dx * std::cos(a) - dy * std::sin(a));
    moved[i + 1] = static_cast<float>(kSize / 2.0 + dx * std::sin(a) + dy * std::cos(a));
  }
  return rest.copyWith(nullptr, true, std::move(moved));
}

// 4 x 3 planes over a 5 x 4 lattice of points, each pin nudged off its rest point.
PerspectiveWarpSpec twelvePlanes() {
  std::vector<Point> rest, pins;
  for (int j = 0; j <= 3; ++j) {
    for (int i = 0; i <= 4; ++i) {
      const Point p{i / 4.0, j / 3.0};
      rest.push_back(p);
      pins.push_back({p.x + 0.03 * std::sin(3.0 * i + j), p.y + 0.03 * std::cos(2.0 * j + i)});
    }
  }
  std::vector<PwPlane> planes;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 4; ++i) {
      const int a = j * 5 + i;
      planes.push_back(PwPlane{a, a + 1, a + 6, a + 5});
    }
  }
  return PerspectiveWarpSpec(rest, pins, planes);
}

// An image layer of a kSize x kSize picture in a box of that size: its deformation raster has
// one pixel a unit.
const ImageLayer& benchLayer() {
  static const ImageLayer layer(LayerCommon{.id = "bench", .name = "bench", .bounds = Rect{0, 0, kSize, kSize}}, nullptr,
                                kSize, kSize, "bench.png");
  return layer;
}

// The map the triangles draw: at every covered output pixel centre, the texture coordinate
// interpolated over its triangle (later triangles over earlier ones), minus the half pixel that
// puts vips' sample points on pixel centres; far outside the source where nothing is drawn.
std::vector<float> inverseMap(const std::vector<float>& pos, const std::vector<float>& tex,
                              const std::vector<std::uint16_t>& idx, int w, int h) {
  std::vector<float> map(static_cast<std::size_t>(w) * h * 2, -1e6f);
  for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
    const int a = idx[t], b = idx[t + 1], c = idx[t + 2];
    const double ax = pos[2 * a], ay = pos[2 * a + 1], bx = pos[2 * b], by = pos[2 * b + 1];
    const double cx = pos[2 * c], cy = pos[2 * c + 1];
    const double area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    if (std::abs(area) < 1e-12) continue;
    const int x0 = std::max(0, int(std::floor(std::min({ax, bx, cx})))), x1 = std::min(w - 1, int(std::ceil(std::max({ax, bx, cx}))));
    const int y0 = std::max(0, int(std::floor(std::min({ay, by, cy})))), y1 = std::min(h - 1, int(std::ceil(std::max({ay, by, cy}))));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        const double wa = ((bx - px) * (cy - py) - (cx - px) * (by - py)) / area;
        const double wb = ((cx - px) * (ay - py) - (ax - px) * (cy - py)) / area;
        const double wc = 1 - wa - wb;
        if (wa < 0 || wb < 0 || wc < 0) continue;
        float* m = &map[(static_cast<std::size_t>(y) * w + x) * 2];
        m[0] = static_cast<float>(wa * tex[2 * a] + wb * tex[2 * b] + wc * tex[2 * c] - 0.5);
        m[1] = static_cast<float>(wa * tex[2 * a + 1] + wb * tex[2 * b + 1] + wc * tex[2 * c + 1] - 0.5);
      }
    }
  }
  return map;
}

// Our thread pool and vips' workers at the same count.
void useThreads(const benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  QThreadPool::globalInstance()->setMaxThreadCount(threads);
  vips_concurrency_set(threads);
}

struct VipsMapping {
  toolkit::Image source;
  std::vector<float> map;
  int width = 0, height = 0;
};

void runVips(benchmark::State& state, const VipsMapping& m) {
  useThreads(state);
  vips_cache_set_max(0);
  const vips::VImage src = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(m.source.premultipliedData()),
                                                         m.source.byteCount(), m.source.width(), m.source.height(), 4,
                                                         VIPS_FORMAT_UCHAR);
  const vips::VImage index = vips::VImage::new_from_memory(const_cast<float*>(m.map.data()), m.map.size() * sizeof(float),
                                                           m.width, m.height, 2, VIPS_FORMAT_FLOAT);
  for (auto _ : state) {
    const vips::VImage out =
        src.mapim(index, vips::VImage::option()->set("interpolate", vips::VInterpolate::new_from_name("bilinear")));
    std::size_t size = 0;
    void* bytes = out.write_to_memory(&size);
    benchmark::DoNotOptimize(bytes);
    g_free(bytes);
  }
}

const LiquifyMesh& liquifyMesh() {
  static const LiquifyMesh mesh = swirledMesh();
  return mesh;
}

const toolkit::Image& sourceImage() {
  static const toolkit::Image image = noise(kSize, kSize);
  return image;
}

void BM_LiquifyBake_Ours(benchmark::State& state) {
  useThreads(state);
  for (auto _ : state) {
    toolkit::Image baked = LiquifyMeshPainter::bakeToImageSync(liquifyMesh(), sourceImage());
    benchmark::DoNotOptimize(baked);
  }
}

void BM_LiquifyBake_VipsMapim(benchmark::State& state) {
  static const VipsMapping m = [] {
    const LiquifyMesh& mesh = liquifyMesh();
    return VipsMapping{sourceImage(),
                       inverseMap(mesh.vertexDisplacedComposed(), mesh.vertexRest(), mesh.triangleIndices(), kSize, kSize),
                       kSize, kSize};
  }();
  runVips(state, m);
}

BodyPainter imageBody() {
  return [](toolkit::Canvas& canvas) {
    canvas.drawImageRect(sourceImage(), toolkit::Rect::fromLTWH(0, 0, kSize, kSize),
                         toolkit::Rect::fromLTWH(0, 0, kSize, kSize), toolkit::Paint());
  };
}

void BM_Perspective12Planes_Ours(benchmark::State& state) {
  useThreads(state);
  const ImageLayer& layer = benchLayer();
  const PerspectiveWarpSpec spec = twelvePlanes();
  QImage target(kSize, kSize, QImage::Format_RGBA8888_Premultiplied);
  for (auto _ : state) {
    target.fill(Qt::transparent);
    toolkit::Canvas canvas(target);
    PerspectiveWarpRenderer::paint(canvas, layer, spec, imageBody());
  }
}

// The textured draw alone, from the body raster and the stitched mesh made once: the work the
// inverse map does on vips' side.
void BM_Perspective12Planes_DrawOnly(benchmark::State& state) {
  useThreads(state);
  const ImageLayer& layer = benchLayer();
  const Rect rect{0, 0, kSize, kSize};
  const toolkit::Image raster = *rasterizeDeformationSource(layer, rect, imageBody());
  const PwMesh mesh = perspectiveWarpMesh(twelvePlanes(), rect);
  const std::vector<float> tex = PerspectiveWarpRenderer::_texCoords(mesh.restPositions, rect, raster);
  QImage target(kSize, kSize, QImage::Format_RGBA8888_Premultiplied);
  for (auto _ : state) {
    target.fill(Qt::transparent);
    toolkit::Canvas canvas(target);
    drawTexturedMesh(canvas, raster, mesh.positions, tex, mesh.indices);
  }
}

void BM_Perspective12Planes_VipsMapim(benchmark::State& state) {
  static const VipsMapping m = [] {
    const ImageLayer& layer = benchLayer();
    const Rect rect{0, 0, kSize, kSize};
    const toolkit::Image raster = *rasterizeDeformationSource(layer, rect, imageBody());
    const PwMesh mesh = perspectiveWarpMesh(twelvePlanes(), rect);
    const std::vector<float> tex = PerspectiveWarpRenderer::_texCoords(mesh.restPositions, rect, raster);
    return VipsMapping{raster, inverseMap(mesh.positions, tex, mesh.indices, kSize, kSize), kSize, kSize};
  }();
  runVips(state, m);
}

BENCHMARK(BM_LiquifyBake_Ours)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LiquifyBake_VipsMapim)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Perspective12Planes_Ours)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Perspective12Planes_DrawOnly)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Perspective12Planes_VipsMapim)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
