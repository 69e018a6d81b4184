#include <gtest/gtest.h>

#include <QImage>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace toolkit {
namespace {

std::uint32_t pixel(const QImage& image, int x, int y) {
  return reinterpret_cast<const std::uint32_t*>(image.constScanLine(y))[x];
}

Vertices triangles(std::vector<Offset> positions) {
  Vertices v;
  v.positions = std::move(positions);
  return v;
}

TEST(DrawVertices, EveryMeshStartsFromClearWorkingMemory) {
  // The working memory of one draw is kept for the next on the same thread: a smaller mesh
  // after a larger one must not pick up the larger one's coverage or colour.
  QImage big(64, 64, QImage::Format_RGBA8888_Premultiplied);
  big.fill(Qt::transparent);
  {
    Canvas canvas(big);
    canvas.drawVertices(triangles({{0, 0}, {64, 0}, {0, 64}, {64, 0}, {64, 64}, {0, 64}}), BlendMode::srcOver,
                        Paint(Color(0xFFFF0000)));
  }
  ASSERT_EQ(pixel(big, 60, 60), 0xFF0000FFu);
  QImage small(32, 32, QImage::Format_RGBA8888_Premultiplied);
  small.fill(Qt::transparent);
  {
    Canvas canvas(small);
    canvas.drawVertices(triangles({{0, 0}, {32, 0}, {0, 32}}), BlendMode::srcOver, Paint(Color(0xFF0000FF)));
  }
  EXPECT_EQ(pixel(small, 2, 2), 0xFFFF0000u);
  EXPECT_EQ(pixel(small, 30, 30), 0u);
  EXPECT_EQ(pixel(small, 20, 20), 0u);
}

TEST(DrawToImageSync, DrawsOnATransparentImageOfTheSize) {
  const Image image = drawToImageSync(5, 3, [](Canvas& canvas) {
    canvas.drawRect(Rect::fromLTWH(1, 1, 2, 1), Paint(Color(0xFF00FF00)));
  });
  ASSERT_EQ(image.width(), 5);
  ASSERT_EQ(image.height(), 3);
  const std::vector<std::uint8_t> bytes = image.premultipliedBytes();
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool inside = y == 1 && (x == 1 || x == 2);
      const std::uint8_t* p = &bytes[(y * 5 + x) * 4];
      EXPECT_EQ(p[1], inside ? 255 : 0) << x << "," << y;
      EXPECT_EQ(p[3], inside ? 255 : 0) << x << "," << y;
    }
  }
  EXPECT_TRUE(drawToImageSync(0, 4, [](Canvas&) { ADD_FAILURE() << "drawn on an empty size"; }).isNull());
}

}  // namespace
}  // namespace toolkit
