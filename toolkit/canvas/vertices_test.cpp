#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <random>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/canvas/shader.h"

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

// A cols x rows grid of quads over the w x h rectangle, two triangles each, whose inner vertices
// are moved by up to `jitter` pixels (border vertices slide along their side only, so the grid
// keeps covering the rectangle). Every other inner vertex sits on a pixel centre, so edges run
// exactly through pixel centres too.
struct Grid {
  std::vector<Offset> positions;
  std::vector<std::uint16_t> indices;
};
Grid jitteredGrid(int w, int h, int cols, int rows, double jitter, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> shift(-jitter, jitter);
  Grid g;
  for (int j = 0; j <= rows; ++j) {
    for (int i = 0; i <= cols; ++i) {
      double x = double(w) * i / cols, y = double(h) * j / rows;
      const bool innerX = i > 0 && i < cols, innerY = j > 0 && j < rows;
      if (innerX) x += shift(random);
      if (innerY) y += shift(random);
      if ((i + j) % 2 == 0) {
        if (innerX) x = std::floor(x) + 0.5;
        if (innerY) y = std::floor(y) + 0.5;
      }
      g.positions.push_back({x, y});
    }
  }
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      const auto a = std::uint16_t(j * (cols + 1) + i), b = std::uint16_t(a + 1), c = std::uint16_t(a + cols + 1),
                 d = std::uint16_t(c + 1);
      // Alternate the diagonal, and the winding, from quad to quad.
      if ((i + j) % 2) g.indices.insert(g.indices.end(), {a, b, d, a, d, c});
      else g.indices.insert(g.indices.end(), {a, c, b, b, c, d});
    }
  }
  return g;
}

Image noiseImage(int w, int h, unsigned seed, bool translucent) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const std::uint8_t a = translucent ? std::uint8_t(random()) : 255;
    for (int c = 0; c < 3; ++c) px[i + c] = std::uint8_t(random() % (a + 1));
    px[i + 3] = a;
  }
  return Image::fromPremultiplied(w, h, std::move(px));
}

Paint imagePaint(const Image& image) {
  Paint paint;
  paint.shader = Shader::image(image, TileMode::clamp, TileMode::clamp, Matrix4(), FilterQuality::medium);
  return paint;
}

TEST(DrawVertices, TrianglesOfOneMeshAndOfSeveralDrawsCoverEveryPixelOnce) {
  // Odd sizes over several row bands, a half-transparent texture of one colour: a pixel two
  // triangles drew would be darker, one neither drew would keep the background.
  const std::vector<std::uint8_t> half = {0, 0, 128, 128};
  const Image blue = Image::fromPremultiplied(1, 1, half);
  struct Case {
    int w, h, cols, rows;
    double jitter;
    int draws;
  };
  for (const Case& k : {Case{45, 37, 7, 5, 2.5, 1}, Case{45, 37, 7, 5, 2.5, 3}, Case{17, 71, 3, 11, 1.9, 2},
                        Case{64, 33, 16, 8, 1.5, 1}}) {
    SCOPED_TRACE(::testing::Message() << k.w << "x" << k.h << " in " << k.draws << " draw(s)");
    const Grid g = jitteredGrid(k.w, k.h, k.cols, k.rows, k.jitter, unsigned(k.w * k.h));
    QImage target(k.w, k.h, QImage::Format_RGBA8888_Premultiplied);
    target.fill(QColor(255, 0, 0, 255));
    {
      Canvas canvas(target);
      const std::size_t triangles = g.indices.size() / 3;
      for (int d = 0; d < k.draws; ++d) {
        Vertices v;
        v.positions = g.positions;
        v.textureCoordinates.assign(g.positions.size(), Offset{0.5, 0.5});
        v.indices.assign(g.indices.begin() + std::ptrdiff_t(triangles * d / k.draws * 3),
                         g.indices.begin() + std::ptrdiff_t(triangles * (d + 1) / k.draws * 3));
        canvas.drawVertices(v, BlendMode::modulate, imagePaint(blue));
      }
    }
    // Blue at half over opaque red, once.
    const std::uint32_t once = pixel(target, 0, 0);
    EXPECT_EQ(once & 0xFFu, 127u);
    EXPECT_EQ(once >> 24, 255u);
    for (int y = 0; y < k.h; ++y) {
      for (int x = 0; x < k.w; ++x) ASSERT_EQ(pixel(target, x, y), once) << x << "," << y;
    }
  }
}

TEST(DrawVertices, AMeshAtRestReproducesItsTextureByteForByte) {
  // Texture coordinates equal to the positions, on odd sizes with rows in several bands.
  for (const bool translucent : {false, true}) {
    const int w = 53, h = 41;
    const Image texture = noiseImage(w, h, 3, translucent);
    Grid g = jitteredGrid(w, h, 6, 5, 0, 1);
    Vertices v;
    v.positions = g.positions;
    v.textureCoordinates = g.positions;
    v.indices = g.indices;
    const Image drawn = drawToImageSync(w, h, [&](Canvas& canvas) { canvas.drawVertices(v, BlendMode::modulate, imagePaint(texture)); });
    EXPECT_EQ(drawn.premultipliedBytes(), texture.premultipliedBytes()) << (translucent ? "translucent" : "opaque");
  }
}

// The image shader seen only through the custom shader interface: the canvas's generic path,
// one call per row run.
class ForwardingShader : public CustomShader {
 public:
  explicit ForwardingShader(Shader inner) : inner_(std::move(inner)) {}
  void shade(const QRect& r, const QTransform& deviceToLocal, std::uint8_t* out, int stride) const override {
    inner_.program()->shade(r, deviceToLocal, out, stride);
  }

 private:
  Shader inner_;
};

TEST(DrawVertices, ImageTexturedMeshesGiveTheBytesTheShaderGivesRunByRun) {
  // A folded mesh (later triangles over earlier ones) whose texture coordinates reach past the
  // image's edges, under a rotation and over a background, textured by an image shader read span
  // by span and by the same shader behind the plain program interface.
  const Image texture = noiseImage(23, 19, 9, true);
  Grid g = jitteredGrid(60, 50, 6, 5, 9, 4);
  Vertices v;
  v.positions = g.positions;
  std::mt19937 random(2);
  std::uniform_real_distribution<double> coordinate(-6, 30);
  for (std::size_t i = 0; i < g.positions.size(); ++i) v.textureCoordinates.push_back({coordinate(random), coordinate(random)});
  v.indices = g.indices;
  for (const TileMode tile : {TileMode::clamp, TileMode::repeated, TileMode::decal}) {
    for (const FilterQuality quality : {FilterQuality::none, FilterQuality::medium}) {
      SCOPED_TRACE(::testing::Message() << "tile " << int(tile) << " quality " << int(quality));
      const Shader shader = Shader::image(texture, tile, tile, Matrix4::diagonal3Values(1.5, 0.75), quality);
      QImage background(71, 67, QImage::Format_RGBA8888_Premultiplied);
      background.fill(QColor(40, 90, 160, 200));
      auto draw = [&](const Shader& s) {
        QImage target = background.copy();
        Canvas canvas(target);
        canvas.translate(8, 2);
        canvas.rotate(0.15);
        Paint paint;
        paint.shader = s;
        canvas.drawVertices(v, BlendMode::modulate, paint);
        return target;
      };
      const QImage direct = draw(shader), forwarded = draw(Shader::custom(std::make_shared<ForwardingShader>(shader)));
      ASSERT_EQ(direct, forwarded);
      EXPECT_NE(direct, background);
    }
  }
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
