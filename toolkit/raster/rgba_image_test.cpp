/*
 * Exercises the pixel buffer on tiny images whose results can be worked out by hand. Most layout
 * tests number the pixels in the red channel and compare grids of those numbers, so a misplaced
 * pixel shows at once. The others check bounds and size errors, conversion to and from canvas
 * images, and the arithmetic of the resize filters.
 */
#include "toolkit/raster/rgba_image.h"

#include <gtest/gtest.h>

#include "toolkit/canvas/image.h"
#include "toolkit/raster/image_codec.h"

namespace toolkit {
namespace {

// A w x h image whose red channel numbers the pixels 1, 2, 3 ... row by row.
RgbaImage numberedRgba(int w, int h) {
  RgbaImage img(w, h);
  for (int y = 0; y < h; ++y) {
    // Red is one byte, so the numbers stay distinct only for images of up to 255 pixels. The other
    // channels are the same everywhere.
    for (int x = 0; x < w; ++x) img.setPixel(x, y, {static_cast<std::uint8_t>(1 + y * w + x), 7, 9, 255});
  }
  return img;
}

// Only red is compared through this grid; a test that cares about the other channels has to
// compare whole images or pixels.
std::vector<std::vector<int>> reds(const RgbaImage& img) {
  std::vector<std::vector<int>> rows(static_cast<std::size_t>(img.height()));
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) rows[static_cast<std::size_t>(y)].push_back(img.pixel(x, y).r);
  }
  return rows;
}

using Grid = std::vector<std::vector<int>>;

TEST(RgbaImage, ExifOrientationsTurnTheStoredPixelsUpright) {
  // Stored 2 x 3:  1 2 / 3 4 / 5 6.
  const RgbaImage stored = numberedRgba(2, 3);
  // Orientations 5 to 8 swap the sides, so their grids have 2 rows of 3. The values 0 and 9 lie
  // outside 1 to 8 and must leave the picture as stored.
  const std::vector<std::pair<int, Grid>> cases = {
      {1, {{1, 2}, {3, 4}, {5, 6}}},
      {2, {{2, 1}, {4, 3}, {6, 5}}},
      {3, {{6, 5}, {4, 3}, {2, 1}}},
      {4, {{5, 6}, {3, 4}, {1, 2}}},
      {5, {{1, 3, 5}, {2, 4, 6}}},
      {6, {{5, 3, 1}, {6, 4, 2}}},
      {7, {{6, 4, 2}, {5, 3, 1}}},
      {8, {{2, 4, 6}, {1, 3, 5}}},
      {0, {{1, 2}, {3, 4}, {5, 6}}},
      {9, {{1, 2}, {3, 4}, {5, 6}}},
  };
  for (const auto& [orientation, expected] : cases) {
    EXPECT_EQ(reds(applyExifOrientation(stored, orientation)), expected) << "orientation " << orientation;
  }
}

TEST(RgbaImage, RotationsAndFlipsCompose) {
  const RgbaImage img = numberedRgba(3, 2);
  // The source is 1 2 3 / 4 5 6. A clockwise turn makes its left column, read from the bottom up,
  // the top row: 4 1.
  EXPECT_EQ(reds(img.rotated(1)), (Grid{{4, 1}, {5, 2}, {6, 3}}));
  EXPECT_EQ(reds(img.rotated(-1)), (Grid{{3, 6}, {2, 5}, {1, 4}}));
  EXPECT_EQ(img.rotated(4), img);
  EXPECT_EQ(img.rotated(1).rotated(3), img);
  // This compares all four channels, as do the other checks on whole images here.
  EXPECT_EQ(img.rotated(2), img.flippedHorizontally().flippedVertically());
  EXPECT_EQ(img.transposed().transposed(), img);
}

TEST(RgbaImage, CropKeepsThePartInsideTheImage) {
  const RgbaImage img = numberedRgba(4, 3);
  EXPECT_EQ(reds(img.cropped(1, 1, 2, 2)), (Grid{{6, 7}, {10, 11}}));
  // Columns -5 to 1 and rows 2 to 11 are asked for; only columns 0 and 1 of the last row exist.
  EXPECT_EQ(reds(img.cropped(-5, 2, 7, 10)), (Grid{{9, 10}}));
  EXPECT_TRUE(img.cropped(4, 0, 2, 2).isNull());
  EXPECT_TRUE(img.cropped(0, 0, 0, 3).isNull());
  // The right edge would be 4294966000, beyond a 32-bit int, so this fails if the edges are not
  // computed in 64 bits.
  EXPECT_TRUE(img.cropped(2147483000, 2147483000, 2147483000, 5).isNull());
}

TEST(RgbaImage, PixelAccessAndSizesAreChecked) {
  RgbaImage img(2, 2);
  EXPECT_EQ(img.stride(), 8);
  EXPECT_EQ(img.pixel(1, 1), (Rgba{0, 0, 0, 0}));
  EXPECT_THROW(img.pixel(2, 0), RasterError);
  EXPECT_THROW(img.setPixel(0, -1, {}), RasterError);
  EXPECT_THROW(RgbaImage(-1, 3), RasterError);
  // One byte short of the 2 * 2 * 4 = 16 needed.
  EXPECT_THROW(RgbaImage(2, 2, std::vector<std::uint8_t>(15)), RasterError);
  // A row alone would take 2^32 bytes, so the size is refused before anything is allocated.
  EXPECT_THROW(RgbaImage(1 << 30, 1 << 30), RasterError);
  EXPECT_THROW(img.resized(0, 4, ResizeFilter::box), RasterError);
}

TEST(RgbaImage, CanvasImageConversionPremultipliesAndBack) {
  RgbaImage img(2, 1);
  img.setPixel(0, 0, {200, 100, 50, 128});
  img.setPixel(1, 0, {10, 20, 30, 255});
  const Image canvas = img.toCanvasImage();
  ASSERT_EQ(canvas.width(), 2);
  const std::uint8_t* pre = canvas.premultipliedData();
  EXPECT_EQ(pre[0], 100);  // round(200 * 128 / 255)
  // 100 * 128 / 255 is 50.2, which rounds to 50.
  EXPECT_EQ(pre[1], 50);
  EXPECT_EQ(pre[3], 128);
  EXPECT_EQ(pre[4], 10);
  const RgbaImage back = RgbaImage::fromCanvasImage(canvas);
  // An opaque pixel comes back exactly, as premultiplying by 255 / 255 changes nothing.
  EXPECT_EQ(back.pixel(1, 0), (Rgba{10, 20, 30, 255}));
  // Rounding to bytes loses precision at partial alpha: 100 * 255 / 128 is about 199, hence the
  // tolerance.
  EXPECT_NEAR(back.pixel(0, 0).r, 200, 2);
  EXPECT_NEAR(back.pixel(0, 0).g, 100, 2);
  EXPECT_TRUE(RgbaImage::fromCanvasImage(Image()).isNull());
}

TEST(RgbaImage, AMovedConversionKeepsThePixelStoreAndGivesTheSamePixels) {
  RgbaImage img(3, 2);
  for (int x = 0; x < 3; ++x) {
    // Gives alphas 10, 70 and 130, so the premultiplied bytes differ from the straight ones.
    img.setPixel(x, 0, {200, 100, 50, static_cast<std::uint8_t>(60 * x + 10)});
    img.setPixel(x, 1, {1, 2, 3, 255});
  }
  // The copying conversion has to come first, because the moving one below empties img.
  const Image copied = img.toCanvasImage();
  // Taken before the move, to show afterwards that the canvas image holds this very buffer.
  const std::uint8_t* store = img.data();
  const Image moved = std::move(img).toCanvasImage();
  EXPECT_EQ(moved.premultipliedData(), store) << "the pixels were copied";
  EXPECT_EQ(moved.premultipliedBytes(), copied.premultipliedBytes());
  EXPECT_TRUE(img.isNull());  // NOLINT(bugprone-use-after-move): what is left is empty
  EXPECT_TRUE(RgbaImage().toCanvasImage().isNull());
}

TEST(RgbaImage, BoxShrinkAveragesTheCoveredArea) {
  RgbaImage img(4, 2);
  const int values[2][4] = {{0, 100, 200, 40}, {50, 150, 0, 80}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) img.setPixel(x, y, {static_cast<std::uint8_t>(values[y][x]), 0, 0, 255});
  }
  // Both axes halve, so every output pixel covers exactly one 2 x 2 block with equal weights.
  const RgbaImage half = img.resized(2, 1, ResizeFilter::box);
  EXPECT_EQ(half.pixel(0, 0).r, 75);  // (0 + 100 + 50 + 150) / 4
  EXPECT_EQ(half.pixel(1, 0).r, 80);  // (200 + 40 + 0 + 80) / 4
}

TEST(RgbaImage, ResizeFiltersKeepFlatAreasFlatAndDoNotBleedTransparentColour) {
  for (ResizeFilter f : {ResizeFilter::nearest, ResizeFilter::bilinear, ResizeFilter::cubic, ResizeFilter::box}) {
    RgbaImage flat(7, 5);
    flat.fill({30, 60, 90, 255});
    // One size shrinks 7 x 5 and the other enlarges it, both by uneven ratios, so the weights vary
    // from pixel to pixel and must still add up to 1.
    for (auto [w, h] : {std::pair{3, 2}, std::pair{15, 11}}) {
      const RgbaImage r = flat.resized(w, h, f);
      ASSERT_EQ(r.width(), w);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) ASSERT_EQ(r.pixel(x, y), (Rgba{30, 60, 90, 255}));
      }
    }
    // Left half opaque red, right half transparent green: no green may show up.
    RgbaImage half(8, 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 8; ++x) half.setPixel(x, y, x < 4 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 0});
    }
    // Going from 8 columns to 3, the middle pixel spans about 2.67 to 5.33 and so straddles the
    // border at 4.
    const RgbaImage r = half.resized(3, 1, f);
    for (int x = 0; x < 3; ++x) {
      // Fully transparent results are left out because nearest copies pixels unchanged and may
      // rightly return the transparent green.
      if (r.pixel(x, 0).a > 0) {
        EXPECT_EQ(r.pixel(x, 0).g, 0) << "filter " << static_cast<int>(f);
      }
    }
  }
}

TEST(RgbaImage, BilinearEnlargingInterpolatesBetweenCentres) {
  RgbaImage img(2, 1);
  img.setPixel(0, 0, {0, 0, 0, 255});
  img.setPixel(1, 0, {200, 0, 0, 255});
  // At 0.25 the weights are 0.75 and 0.25, which gives 0.25 * 200 = 50.
  const RgbaImage r = img.resized(4, 1, ResizeFilter::bilinear);
  // Output centres at source x = -0.25, 0.25, 0.75, 1.25 (edges clamp).
  EXPECT_EQ(reds(r), (Grid{{0, 50, 150, 200}}));
  const RgbaImage n = img.resized(4, 1, ResizeFilter::nearest);
  EXPECT_EQ(reds(n), (Grid{{0, 0, 200, 200}}));
}

}  // namespace
}  // namespace toolkit
