#include "toolkit/canvas/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/parallel.h"
#include "toolkit/canvas/picture.h"

using toolkit::Image;

namespace {

// The byte offset of the first byte that is not zero, or -1.
long firstNonZeroByte(const Image& image) {
  const std::uint8_t* p = image.premultipliedData();
  const std::uint8_t* end = p + image.byteCount();
  const std::uint8_t* hit = std::find_if(p, end, [](std::uint8_t b) { return b != 0; });
  return hit == end ? -1 : long(hit - p);
}

}  // namespace

TEST(Image, StraightRoundTripKeepsOpaqueAndClearsTransparent) {
  const std::vector<std::uint8_t> straight = {255, 128, 0, 255,  200, 100, 50, 128,  9, 9, 9, 0};
  Image img = Image::fromStraight(3, 1, straight);
  auto pm = img.premultipliedBytes();
  EXPECT_EQ((std::vector<std::uint8_t>(pm.begin(), pm.begin() + 4)),
            (std::vector<std::uint8_t>{255, 128, 0, 255}));
  EXPECT_EQ(pm[4], 100);  // round(200 * 128 / 255)
  EXPECT_EQ(pm[5], 50);
  EXPECT_EQ(pm[6], 25);
  auto back = img.straightBytes();
  EXPECT_NEAR(back[4], 200, 1);
  EXPECT_NEAR(back[5], 100, 1);
  EXPECT_NEAR(back[6], 50, 1);
  EXPECT_EQ(back[8], 0);  // fully transparent colour is not kept
  EXPECT_EQ(back[11], 0);
}

TEST(Image, RejectsWrongByteCount) {
  EXPECT_THROW(Image::fromPremultiplied(2, 2, std::vector<std::uint8_t>(15)), std::invalid_argument);
  EXPECT_TRUE(Image::fromPremultiplied(0, 0, {}).isNull());
}

TEST(Image, CopiesSharePixels) {
  Image a = Image::fromPremultiplied(1, 1, {1, 2, 3, 4});
  Image b = a;
  EXPECT_TRUE(a.sharesPixelsWith(b));
  EXPECT_EQ(b.premultipliedData()[2], 3);
}

// A fresh image reads transparent at every size, small (heap) and large (mapped) alike, also when
// it is made right after an image of the same size was painted and let go: memory that comes
// back never shows old pixels.
TEST(Image, FreshPixelsReadTransparentEveryTime) {
  const std::pair<int, int> sizes[] = {{1, 1}, {7, 3}, {640, 480}, {1024, 1024}, {1500, 1001}, {2048, 2048}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(::testing::Message() << w << " x " << h);
    for (int round = 0; round < 3; ++round) {
      {
        const Image painted = Image::fromFreshPixels(w, h, [&](std::uint8_t* rgba) {
          EXPECT_EQ(std::find_if(rgba, rgba + std::size_t(w) * h * 4, [](std::uint8_t b) { return b != 0; }),
                    rgba + std::size_t(w) * h * 4);
          std::memset(rgba, 0xA5, std::size_t(w) * h * 4);
        });
        ASSERT_EQ(painted.width(), w);
        EXPECT_EQ(painted.premultipliedData()[painted.byteCount() - 1], 0xA5);
      }
      const Image fresh = Image::fromFreshPixels(w, h, [](std::uint8_t*) {});
      EXPECT_EQ(firstNonZeroByte(fresh), -1);
      {
        const Image drawn = toolkit::drawToImageSync(w, h, [](toolkit::Canvas& c) {
          c.drawPaint(toolkit::Paint(toolkit::Color(0xFF3366CC)));
        });
        EXPECT_EQ(drawn.premultipliedData()[drawn.byteCount() - 1], 0xFF);
      }
      const Image blank = toolkit::drawToImageSync(w, h, [](toolkit::Canvas&) {});
      ASSERT_EQ(blank.height(), h);
      EXPECT_EQ(firstNonZeroByte(blank), -1);
    }
  }
  EXPECT_TRUE(Image::fromFreshPixels(0, 5, [](std::uint8_t*) { FAIL() << "nothing to write"; }).isNull());
  EXPECT_THROW(Image::fromFreshPixels(-1, 5, [](std::uint8_t*) {}), std::invalid_argument);
}

// An image over a shared store keeps the store alive and counts its holders.
TEST(Image, SharedStoreStaysWithTheImage) {
  auto store = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{9, 8, 7, 6});
  Image a = Image::fromSharedPremultiplied(1, 1, store);
  EXPECT_EQ(a.premultipliedData(), store->data());
  EXPECT_EQ(a.shareCount(), 2);
  store.reset();
  EXPECT_EQ(a.shareCount(), 1);
  EXPECT_EQ(a.premultipliedBytes(), (std::vector<std::uint8_t>{9, 8, 7, 6}));
}

// Bringing a buffer's pages in changes none of its bytes: not those written before, nor the
// zeros of a fresh mapping, nor those of an unaligned buffer's first and last pages; sizes
// under the threshold and a null pointer are left alone.
TEST(Image, PopulatedPagesKeepTheirBytes) {
  for (const std::size_t bytes : {std::size_t(1) << 20, (std::size_t(4) << 20) + 12345, std::size_t(26) << 20}) {
    SCOPED_TRACE(bytes);
    std::vector<std::uint8_t> written(bytes + 64);
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = std::uint8_t(i * 131 + 7);
    const std::vector<std::uint8_t> before = written;
    toolkit::populatePagesInParallel(written.data() + 17, bytes);  // an unaligned start
    EXPECT_EQ(written, before);
    std::vector<std::uint8_t> reserved;
    reserved.reserve(bytes);
    toolkit::populatePagesInParallel(reserved.data(), reserved.capacity());
    reserved.assign(before.begin(), before.begin() + long(bytes));
    EXPECT_TRUE(std::equal(reserved.begin(), reserved.end(), before.begin()));
  }
  toolkit::populatePagesInParallel(nullptr, std::size_t(64) << 20);
}

// The one-pass conversion gives the bytes of a copy un-premultiplied in place: every colour
// level under every alpha (clear, opaque and every level between), and runs of opaque pixels
// cut by others at every position, the run at the end too.
TEST(Image, UnpremultiplyIntoMatchesCopyThenUnpremultiplyInPlace) {
  std::vector<std::uint8_t> every;
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned c = 0; c <= a; ++c) every.insert(every.end(), {std::uint8_t(c), std::uint8_t(a - c), std::uint8_t(c / 2), std::uint8_t(a)});
  }
  struct Case {
    const char* name;
    std::vector<std::uint8_t> premultiplied;
  };
  const Case cases[] = {
      {"clear, with colour left in it", {0, 0, 0, 0, 7, 3, 1, 0}},
      {"opaque", {255, 0, 128, 255, 1, 2, 3, 255}},
      {"half transparent", {64, 32, 128, 128, 100, 50, 25, 128, 127, 127, 127, 127}},
      {"opaque runs cut by others", {9, 8, 7, 255, 10, 20, 30, 40, 5, 6, 7, 255, 4, 4, 4, 255, 0, 0, 0, 0, 1, 1, 1, 255}},
      {"every level under every alpha", every},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = c.premultiplied.size() / 4;
    std::vector<std::uint8_t> twoPass = c.premultiplied;
    toolkit::unpremultiplyInPlace(twoPass.data(), n);
    std::vector<std::uint8_t> onePass(c.premultiplied.size(), 0xAB);
    toolkit::unpremultiplyInto(c.premultiplied.data(), onePass.data(), n);
    EXPECT_EQ(onePass, twoPass);
    // A count short of the whole writes nothing past it.
    std::vector<std::uint8_t> part(c.premultiplied.size(), 0xAB);
    toolkit::unpremultiplyInto(c.premultiplied.data(), part.data(), n - 1);
    EXPECT_TRUE(std::equal(part.begin(), part.end() - 4, twoPass.begin()));
    EXPECT_EQ(std::vector<std::uint8_t>(part.end() - 4, part.end()), std::vector<std::uint8_t>(4, 0xAB));
  }
}
