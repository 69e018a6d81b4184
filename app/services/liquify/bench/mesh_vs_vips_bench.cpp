// A 2048 x 2048 liquify bake through the 256 x 256 mesh and a 12-plane perspective-warp draw of a
// 2048 x 2048 image layer (whole, and its textured draw alone), each beside libvips' mapim
// executing the same inverse map (computed once from the same triangles, bilinear), at the same
// thread count on both sides (the argument: 1 and 8); then each side by side with mapim at 1
// and 8 threads, taking turns after a warm-up, outputs compared first.
// The side-by-side harness comes first: it includes vips, whose glib headers name a member
// `signals`, which Qt defines as a keyword.
#include "toolkit/testing/vips_mapim_peer.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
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
void useThreads(int threads) {
  QThreadPool::globalInstance()->setMaxThreadCount(threads);
  vips_concurrency_set(threads);
}
void useThreads(const benchmark::State& state) { useThreads(static_cast<int>(state.range(0))); }

struct VipsMapping {
  toolkit::Image source;
  std::vector<float> map;
  int width = 0, height = 0;
};

toolkit::testing::VipsPixels vipsMapim(const VipsMapping& m) {
  const vips::VImage index = vips::VImage::new_from_memory(const_cast<float*>(m.map.data()), m.map.size() * sizeof(float),
                                                           m.width, m.height, 2, VIPS_FORMAT_FLOAT);
  return toolkit::testing::vipsMapimBilinear(m.source, index);
}

void runVips(benchmark::State& state, const VipsMapping& m) {
  useThreads(state);
  for (auto _ : state) benchmark::DoNotOptimize(vipsMapim(m));
}

const LiquifyMesh& liquifyMesh() {
  static const LiquifyMesh mesh = swirledMesh();
  return mesh;
}

const toolkit::Image& sourceImage() {
  static const toolkit::Image image = noise(kSize, kSize);
  return image;
}

toolkit::Image liquifyOurs() { return LiquifyMeshPainter::bakeToImageSync(liquifyMesh(), sourceImage()); }

void BM_LiquifyBake_Ours(benchmark::State& state) {
  useThreads(state);
  for (auto _ : state) benchmark::DoNotOptimize(liquifyOurs());
}

const VipsMapping& liquifyMapping() {
  static const VipsMapping m = [] {
    const LiquifyMesh& mesh = liquifyMesh();
    return VipsMapping{sourceImage(),
                       inverseMap(mesh.vertexDisplacedComposed(), mesh.vertexRest(), mesh.triangleIndices(), kSize, kSize),
                       kSize, kSize};
  }();
  return m;
}

void BM_LiquifyBake_VipsMapim(benchmark::State& state) { runVips(state, liquifyMapping()); }

BodyPainter imageBody() {
  return [](toolkit::Canvas& canvas) {
    canvas.drawImageRect(sourceImage(), toolkit::Rect::fromLTWH(0, 0, kSize, kSize),
                         toolkit::Rect::fromLTWH(0, 0, kSize, kSize), toolkit::Paint());
  };
}

// The whole perspective-warp draw into `target`, cleared first.
void perspectiveOurs(QImage& target) {
  static const PerspectiveWarpSpec spec = twelvePlanes();
  target.fill(Qt::transparent);
  toolkit::Canvas canvas(target);
  PerspectiveWarpRenderer::paint(canvas, benchLayer(), spec, imageBody());
}

// The body raster and the stitched mesh, made once.
struct PerspectiveDraw {
  toolkit::Image raster;
  PwMesh mesh;
  std::vector<float> tex;
};

const PerspectiveDraw& perspectiveDraw() {
  static const PerspectiveDraw draw = [] {
    const Rect rect{0, 0, kSize, kSize};
    PerspectiveDraw d{*rasterizeDeformationSource(benchLayer(), rect, imageBody()),
                      perspectiveWarpMesh(twelvePlanes(), rect), {}};
    d.tex = PerspectiveWarpRenderer::_texCoords(d.mesh.restPositions, rect, d.raster);
    return d;
  }();
  return draw;
}

// The textured draw alone into `target`, cleared first: the work the inverse map does on vips'
// side.
void perspectiveDrawOnly(QImage& target) {
  const PerspectiveDraw& d = perspectiveDraw();
  target.fill(Qt::transparent);
  toolkit::Canvas canvas(target);
  drawTexturedMesh(canvas, d.raster, d.mesh.positions, d.tex, d.mesh.indices);
}

const VipsMapping& perspectiveMapping() {
  static const VipsMapping m = [] {
    const PerspectiveDraw& d = perspectiveDraw();
    return VipsMapping{d.raster, inverseMap(d.mesh.positions, d.tex, d.mesh.indices, kSize, kSize), kSize, kSize};
  }();
  return m;
}

void BM_Perspective12Planes_Ours(benchmark::State& state) {
  useThreads(state);
  QImage target(kSize, kSize, QImage::Format_RGBA8888_Premultiplied);
  for (auto _ : state) perspectiveOurs(target);
}

void BM_Perspective12Planes_DrawOnly(benchmark::State& state) {
  useThreads(state);
  perspectiveDraw();
  QImage target(kSize, kSize, QImage::Format_RGBA8888_Premultiplied);
  for (auto _ : state) perspectiveDrawOnly(target);
}

void BM_Perspective12Planes_VipsMapim(benchmark::State& state) { runVips(state, perspectiveMapping()); }

BENCHMARK(BM_LiquifyBake_Ours)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LiquifyBake_VipsMapim)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Perspective12Planes_Ours)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Perspective12Planes_DrawOnly)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Perspective12Planes_VipsMapim)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// How far our output and vips' lie apart (the largest 256 when vips wrote nothing).
toolkit::testing::ByteDifference apart(const std::uint8_t* ours, const toolkit::testing::VipsPixels& theirs) {
  if (!theirs) return {0, 256};
  return toolkit::testing::byteDifference(ours, theirs.get(), std::size_t(kSize) * kSize * 4);
}

// The largest level apart of our draws and mapim's. The perspective draws lie a level apart at
// most (the bilinear taps rounded on each side); the liquify bake differs by up to 127 levels on
// a few pixels (mean 0.04).
constexpr int kLiquifyTolerance = 127;
constexpr int kPerspectiveTolerance = 1;

void sideBySide() {
  namespace tt = toolkit::testing;
  std::printf("\n== side by side (taking turns after a warm-up, 7 rounds, the same thread count each)\n");
  const std::string size = std::to_string(kSize) + " x " + std::to_string(kSize);
  for (int threads : {1, 8}) {
    useThreads(threads);
    const std::string at = ", " + std::to_string(threads) + " thread(s)";
    tt::comparedRow("liquify bake " + size + at, "vips mapim bilinear",
                    apart(liquifyOurs().premultipliedData(), vipsMapim(liquifyMapping())), kLiquifyTolerance,
                    [] { benchmark::DoNotOptimize(liquifyOurs()); },
                    [] { benchmark::DoNotOptimize(vipsMapim(liquifyMapping())); }, 7);
    QImage target(kSize, kSize, QImage::Format_RGBA8888_Premultiplied);
    perspectiveOurs(target);
    tt::comparedRow("perspective warp 12 planes " + size + at, "vips mapim bilinear",
                    apart(target.constBits(), vipsMapim(perspectiveMapping())), kPerspectiveTolerance,
                    [&] { perspectiveOurs(target); }, [] { benchmark::DoNotOptimize(vipsMapim(perspectiveMapping())); },
                    7);
    perspectiveDrawOnly(target);
    tt::comparedRow("perspective warp 12 planes, draw only " + size + at, "vips mapim bilinear",
                    apart(target.constBits(), vipsMapim(perspectiveMapping())), kPerspectiveTolerance,
                    [&] { perspectiveDrawOnly(target); },
                    [] { benchmark::DoNotOptimize(vipsMapim(perspectiveMapping())); }, 7);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!toolkit::testing::startVips(argv[0], 8)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sideBySide();
  vips_shutdown();
  return toolkit::testing::disagreeingRows() ? 2 : 0;
}
