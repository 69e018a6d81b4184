#include "app/services/deform/distort_mesh_renderer.h"

#include <gtest/gtest.h>

#include "app/services/deform/deform_test_layer_test.h"

namespace kestrune {
namespace {

using testing::alphaAt;
using testing::DeformTestLayer;
using testing::drawn;
using testing::imageBody;
using testing::pixelAt;

// Red over the top half of the box, blue over the bottom half.
BodyPainter halves(const Rect& box) {
  return [box](toolkit::Canvas& canvas) {
    const double mid = (box.top + box.bottom) / 2;
    canvas.drawRect(toolkit::Rect::fromLTRB(box.left, box.top, box.right, mid), toolkit::Paint(toolkit::Color(0xFFFF0000)));
    canvas.drawRect(toolkit::Rect::fromLTRB(box.left, mid, box.right, box.bottom), toolkit::Paint(toolkit::Color(0xFF0000FF)));
  };
}

constexpr std::uint32_t kDistortMeshRendererRed = 0xFF0000FF;   // RGBA8888 bytes read as a little-endian word
constexpr std::uint32_t kDistortMeshRendererBlue = 0xFFFF0000;

TEST(DistortMeshRenderer, BowTieQuadFoldsItsRightHalfUpsideDown) {
  // The right corners trade places: the grid's columns turn over as u passes 1/2, so the right
  // half shows the body flipped and the middle column narrows to a point.
  const Rect box{0, 0, 64, 64};
  const DeformTestLayer layer("shape", "a", box);
  DistortQuad bowTie;
  bowTie.topRight = {1, 1};
  bowTie.bottomRight = {1, 0};
  const QImage out =
      drawn(64, 64, [&](toolkit::Canvas& c) { DistortMeshRenderer::paint(c, layer, bowTie, halves(box)); });
  EXPECT_EQ(pixelAt(out, 4, 8), kDistortMeshRendererRed);    // left half upright
  EXPECT_EQ(pixelAt(out, 4, 56), kDistortMeshRendererBlue);
  EXPECT_EQ(pixelAt(out, 59, 8), kDistortMeshRendererBlue);  // right half flipped
  EXPECT_EQ(pixelAt(out, 59, 56), kDistortMeshRendererRed);
  EXPECT_EQ(alphaAt(out, 32, 8), 0);      // nothing above and below the crossing
  EXPECT_EQ(alphaAt(out, 32, 56), 0);
}

TEST(DistortMeshRenderer, ConcaveQuadStaysInsideItsCornersOnTheLayersBounds) {
  // A dent at the bottom-right corner: the body covers the quad's bilinear patch, never the
  // corner region the dent leaves, and never the deformation bounds beyond the box.
  const Rect box{10, 10, 74, 74};
  const DeformTestLayer layer("shape", "a", box);
  DistortQuad dent;
  dent.bottomRight = {0.4, 0.4};
  const QImage out = drawn(84, 84, [&](toolkit::Canvas& c) {
    DistortMeshRenderer::paint(c, layer, dent, halves(box));
  });
  EXPECT_EQ(pixelAt(out, 14, 14), kDistortMeshRendererRed);   // top-left corner stays
  EXPECT_EQ(pixelAt(out, 12, 66), kDistortMeshRendererBlue);  // bottom-left corner stays
  EXPECT_EQ(alphaAt(out, 70, 70), 0);      // the dented corner is empty
  EXPECT_EQ(alphaAt(out, 5, 5), 0);
}

TEST(DistortMeshRenderer, IdentityGridReproducesTheBody) {
  const Rect box{0, 0, 40, 30};
  const auto layer = testing::imageLayer("a", box, 40, 30);
  const toolkit::Image body = testing::noiseImage(40, 30);
  const QImage out = drawn(40, 30, [&](toolkit::Canvas& c) {
    DistortMeshRenderer::paint(c, *layer, DistortQuad{}, imageBody(body, box));
  });
  EXPECT_EQ(out, testing::asQImage(body));
}

TEST(DistortMeshRenderer, EmptyBoundsOrUnrasterisableBodyDrawsNothing) {
  DistortQuad dent;
  dent.bottomRight = {0.4, 0.4};
  for (const Rect& box : {Rect{5, 5, 5, 20}, Rect{0, 0, 0.2, 0.2}}) {
    const DeformTestLayer layer("text", "a", box);
    bool called = false;
    const QImage out = drawn(8, 8, [&](toolkit::Canvas& c) {
      DistortMeshRenderer::paint(c, layer, dent, [&](toolkit::Canvas&) { called = true; });
    });
    EXPECT_FALSE(called);
    EXPECT_EQ(out, testing::transparentImage(8, 8));
  }
}

}  // namespace
}  // namespace kestrune
