/*
 * Holds the mesh painter to exact pixels: noise images drawn through resting and shifted meshes
 * are compared with their sources, and the vertex mapping is checked on plain numbers. The drawing
 * tests lay an identity mesh over the full size of their source, so any difference in the output
 * comes from the moved vertices or the destination.
 */
#include "app/services/liquify/liquify_mesh_painter.h"

#include <gtest/gtest.h>

#include "app/services/deform/deform_test_layer_test.h"

namespace kestrune {
namespace {

using testing::asQImage;
using testing::noiseImage;
using testing::pixelAt;

TEST(LiquifyMeshPainter, MeshAtRestReproducesTheSource) {
  const toolkit::Image source = noiseImage(61, 37);
  const LiquifyMesh mesh = LiquifyMesh::identity(Rect{0, 0, 61, 37});
  const toolkit::Image baked = LiquifyMeshPainter::bakeToImageSync(mesh, source);
  ASSERT_EQ(baked.width(), 61);
  ASSERT_EQ(baked.height(), 37);
  // Compared without a tolerance, so a triangle seam or a resampled pixel fails the test.
  EXPECT_EQ(baked.premultipliedBytes(), source.premultipliedBytes());
}

TEST(LiquifyMeshPainter, DisplacedVerticesCarryTheirPixels) {
  // Every vertex 3 pixels to the right: the picture moves with them and leaves the first
  // three columns empty.
  const toolkit::Image source = noiseImage(40, 24);
  const LiquifyMesh rest = LiquifyMesh::identity(Rect{0, 0, 40, 24});
  std::vector<float> moved = rest.vertexRest();
  // Positions lie as x, y pairs, so stepping by 2 from index 0 moves only the x values.
  for (std::size_t i = 0; i < moved.size(); i += 2) moved[i] += 3;
  const QImage out = asQImage(LiquifyMeshPainter::bakeToImageSync(rest.copyWith(nullptr, true, moved), source));
  const QImage in = asQImage(source);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 3; ++x) ASSERT_EQ(testing::alphaAt(out, x, y), 0) << x << "," << y;
    // Output column 3 shows source column 0 and column 39 shows column 36; the last three source
    // columns fall outside the 40-pixel image.
    for (int x = 3; x < 40; ++x) ASSERT_EQ(pixelAt(out, x, y), pixelAt(in, x - 3, y)) << x << "," << y;
  }
}

TEST(LiquifyMeshPainter, PaintsIntoTheDestinationFromTheAnchor) {
  // The anchor covers source pixels (0, 0, 20, 10); drawn into (5, 5, 25, 15) on a larger canvas.
  const toolkit::Image source = noiseImage(20, 10);
  const LiquifyMesh mesh = LiquifyMesh::identity(Rect{0, 0, 20, 10});
  const QImage out = testing::drawn(30, 20, [&](toolkit::Canvas& c) {
    LiquifyMeshPainter::paint(c, Rect{5, 5, 25, 15}, mesh, source);
  });
  const QImage in = asQImage(source);
  EXPECT_EQ(pixelAt(out, 5, 5), pixelAt(in, 0, 0));
  // The right and bottom edges are exclusive: 25 - 5 = 20 columns match the anchor's 20, so (24,
  // 14) is the last source pixel and column 25 stays empty.
  EXPECT_EQ(pixelAt(out, 24, 14), pixelAt(in, 19, 9));
  EXPECT_EQ(testing::alphaAt(out, 4, 5), 0);
  EXPECT_EQ(testing::alphaAt(out, 25, 14), 0);
}

TEST(LiquifyMeshPainter, LongSourcesBakeWithinTheRasterCap) {
  const toolkit::Image source = noiseImage(5000, 10);
  const LiquifyMesh mesh = LiquifyMesh::identity(Rect{0, 0, 5000, 10});
  const toolkit::Image baked = LiquifyMeshPainter::bakeToImageSync(mesh, source);
  EXPECT_EQ(baked.width(), 4096);
  // The height follows the width's scale: 10 * 4096 / 5000 = 8.19, which gives 8 rows.
  EXPECT_EQ(baked.height(), 8);
  EXPECT_TRUE(LiquifyMeshPainter::bakeToImageSync(mesh, toolkit::Image()).isNull());
}

TEST(LiquifyMeshPainter, ScalesVerticesFromTheAnchorToTheDestination) {
  const std::vector<float> positions{10, 20, 30, 60, 20, 40};
  // Rects are left, top, right, bottom. The last pair lies halfway: (20 - 10) / 20 * 100 = 50 and
  // (40 - 20) / 40 * 200 = 100.
  EXPECT_EQ(LiquifyMeshPainter::scaleVerticesToDest(positions, Rect{10, 20, 30, 60}, Rect{0, 0, 100, 200}),
            (std::vector<float>{0, 0, 100, 200, 50, 100}));
  // No width, no height and a right edge left of the left one; each gives one zero per input
  // value.
  for (const Rect& degenerate : {Rect{10, 20, 10, 60}, Rect{10, 20, 30, 20}, Rect{10, 20, 5, 60}}) {
    EXPECT_EQ(LiquifyMeshPainter::scaleVerticesToDest(positions, degenerate, Rect{0, 0, 100, 200}),
              std::vector<float>(6, 0.0f));
  }
}

}  // namespace
}  // namespace kestrune
