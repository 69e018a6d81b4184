/*
 * Paints bodies through surface meshes and compares pixels: an unmoved mesh must give back the
 * body exactly, and a moved vertex may alter only the cells touching it. Unusable meshes are
 * covered too, by a throw or by a logged, empty result.
 */
#include "app/services/deform/surface_mesh_renderer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/services/deform/deform_test_layer_test.h"

namespace kestrune {
namespace {

using testing::asQImage;
using testing::DeformTestLayer;
using testing::drawn;
using testing::imageBody;
using testing::noiseImage;

// Uses the same gridRestPositions that paint takes its texture coordinates from, so an unmoved
// mesh maps the body onto itself; cols and rows count cells, hence the + 1.
SurfaceMesh restMesh(const Rect& box, int cols, int rows) {
  return SurfaceMesh{cols, rows, gridRestPositions(box, cols + 1, rows + 1)};
}

TEST(SurfaceMeshRenderer, RestGridReproducesTheBody) {
  // One cell on the box's corners (two triangles), and a grid too large for 16-bit indices,
  // drawn in bands of cell rows that must meet without a gap or an overlap.
  struct Case {
    const char* name;
    int size;
    int cells;
  };
  // 299 cells a side make 90000 vertices, above the 65536 limit, and take the band loop; one cell
  // makes 4 vertices and takes the single draw.
  for (const Case& c : {Case{"one cell", 48, 1}, Case{"banded 300 x 300 vertices", 300, 299}}) {
    SCOPED_TRACE(c.name);
    const Rect box{0, 0, double(c.size), double(c.size)};
    const auto layer = testing::imageLayer("a", box, c.size, c.size);
    const toolkit::Image body = noiseImage(c.size, c.size);
    const SurfaceMesh mesh = restMesh(box, c.cells, c.cells);
    const QImage out = drawn(c.size, c.size, [&](toolkit::Canvas& canvas) {
      SurfaceMeshRenderer::paint(canvas, *layer, mesh, imageBody(body, box));
    });
    EXPECT_EQ(out, asQImage(body));
  }
}

TEST(SurfaceMeshRenderer, MovingOnePointChangesOnlyTheCellsAroundIt) {
  const Rect box{0, 0, 64, 64};
  const auto layer = testing::imageLayer("a", box, 64, 64);
  const toolkit::Image body = noiseImage(64, 64);
  SurfaceMesh mesh = restMesh(box, 4, 4);
  auto paint = [&](const SurfaceMesh& m) {
    return drawn(64, 64, [&](toolkit::Canvas& c) {
      SurfaceMeshRenderer::paint(c, *layer, m, imageBody(body, box));
    });
  };
  const QImage before = paint(mesh);
  // Vertex (2, 2) at (32, 32) moves to (38, 27); its four cells span 16 .. 48 on both axes.
  const std::size_t v = 2 * (2 * 5 + 2);
  mesh.points[v] = 38;
  mesh.points[v + 1] = 27;
  const QImage after = paint(mesh);
  int changed = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      if (testing::pixelAt(before, x, y) == testing::pixelAt(after, x, y)) continue;
      ++changed;
      EXPECT_TRUE(x >= 16 && x < 48 && y >= 16 && y < 48) << x << "," << y;
    }
  }
  // Without this, a renderer that ignored the moved point would change no pixel and still pass the
  // loop.
  EXPECT_GT(changed, 200);
}

TEST(SurfaceMeshRenderer, PointsThatDoNotFitTheGridAreRefused) {
  const Rect box{0, 0, 16, 16};
  const DeformTestLayer layer("shape", "a", box);
  SurfaceMesh mesh = restMesh(box, 2, 2);
  // Drops one x, y pair, leaving 16 floats where 3 x 3 vertices need 18.
  mesh.points.resize(mesh.points.size() - 2);
  QImage image = testing::transparentImage(16, 16);
  toolkit::Canvas canvas(image);
  EXPECT_THROW(SurfaceMeshRenderer::paint(canvas, layer, mesh, [](toolkit::Canvas&) {}), std::invalid_argument);
}

TEST(SurfaceMeshRenderer, RowTooWideForTheIndicesDrawsNothingAndSaysSo) {
  const Rect box{0, 0, 16, 16};
  const DeformTestLayer layer("shape", "a", box);
  // 40001 columns give 65536 / 40001 - 1 = 0 cell rows per band, so paint returns before
  // rasterising and the body painter is not called.
  const SurfaceMesh mesh = restMesh(box, 40000, 1);
  testing::LogLines log;
  bool called = false;
  const QImage out = drawn(16, 16, [&](toolkit::Canvas& c) {
    SurfaceMeshRenderer::paint(c, layer, mesh, [&](toolkit::Canvas&) { called = true; });
  });
  EXPECT_FALSE(called);
  EXPECT_EQ(out, testing::transparentImage(16, 16));
  EXPECT_TRUE(log.has("40001 vertices across not drawn"));
}

}  // namespace
}  // namespace kestrune
