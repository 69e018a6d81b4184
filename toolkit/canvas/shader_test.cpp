#include "toolkit/canvas/shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace toolkit {
namespace {

int referenceTile(int i, int n, TileMode mode) {
  switch (mode) {
    case TileMode::clamp: return std::clamp(i, 0, n - 1);
    case TileMode::repeated: return ((i % n) + n) % n;
    case TileMode::mirror: {
      const int m = ((i % (2 * n)) + 2 * n) % (2 * n);
      return m < n ? m : 2 * n - 1 - m;
    }
    case TileMode::decal: return i >= 0 && i < n ? i : -1;
  }
  return -1;
}

// The image shader pixel by pixel in its plainest form: QTransform::map of every pixel centre,
// every tap through the tile mode, bilinear per channel in doubles rounded half up.
std::vector<std::uint8_t> referenceShade(const Image& img, TileMode tx, TileMode ty, const Matrix4& m, FilterQuality q,
                                         const QRect& r, const QTransform& deviceToLocal) {
  std::vector<std::uint8_t> out(std::size_t(r.width()) * r.height() * 4);
  const QTransform t = deviceToLocal * m.toQt().inverted();
  const int w = img.width(), h = img.height();
  const auto* px = reinterpret_cast<const std::uint32_t*>(img.premultipliedData());
  auto fetch = [&](int x, int y) -> std::uint32_t {
    const int ix = referenceTile(x, w, tx), iy = referenceTile(y, h, ty);
    return ix < 0 || iy < 0 ? 0u : px[std::size_t(iy) * w + ix];
  };
  auto* row = reinterpret_cast<std::uint32_t*>(out.data());
  for (int y = 0; y < r.height(); ++y) {
    for (int x = 0; x < r.width(); ++x, ++row) {
      const QPointF p = t.map(QPointF(r.x() + x + 0.5, r.y() + y + 0.5));
      if (q == FilterQuality::none) {
        *row = fetch(int(std::floor(p.x())), int(std::floor(p.y())));
        continue;
      }
      const double fx = p.x() - 0.5, fy = p.y() - 0.5;
      const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
      const double ax = fx - x0, ay = fy - y0;
      const std::uint32_t c00 = fetch(x0, y0), c10 = fetch(x0 + 1, y0), c01 = fetch(x0, y0 + 1), c11 = fetch(x0 + 1, y0 + 1);
      std::uint32_t res = 0;
      for (int ch = 0; ch < 4; ++ch) {
        auto g = [ch](std::uint32_t c) { return double((c >> (8 * ch)) & 0xff); };
        const double v = (g(c00) * (1 - ax) + g(c10) * ax) * (1 - ay) + (g(c01) * (1 - ax) + g(c11) * ax) * ay;
        res |= std::uint32_t(std::clamp(int(v + 0.5), 0, 255)) << (8 * ch);
      }
      *row = res;
    }
  }
  return out;
}

TEST(ImageShader, ShadesEveryTransformTypeAndTileModeAsThePlainFormDoes) {
  std::mt19937 random(5);
  std::vector<std::uint8_t> rgba(17 * 11 * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const std::uint8_t a = std::uint8_t(random());
    for (int c = 0; c < 3; ++c) rgba[i + c] = std::uint8_t(random() % (a + 1));
    rgba[i + 3] = a;
  }
  const Image img = Image::fromPremultiplied(17, 11, std::move(rgba));
  // Device-to-local maps of every QTransform type, including values within Qt's fuzzy zero of
  // the next simpler type, and the image matrices the painters use.
  const QTransform maps[] = {
      QTransform(),
      QTransform::fromTranslate(3.25, -1.5),
      QTransform::fromScale(0.37, 1.9) * QTransform::fromTranslate(2, 4),
      QTransform(1 + 1e-13, 0, 0, 1, 0.5, 0.25),
      QTransform(0.8, 1e-13, -1e-13, 1.2, 0.1, 0.2),
      QTransform().rotate(33) * QTransform::fromTranslate(7, -3),
      QTransform(0.9, 0.3, -0.2, 1.1, 1.5, -2.5),
      QTransform(1, 0.001, 0, 0.002, 1, 0.0005, 0, 0, 1),
  };
  const Matrix4 images[] = {Matrix4::identity(), Matrix4::translationValues(-2, 3) * Matrix4::diagonal3Values(0.5, 1.5)};
  const TileMode modes[] = {TileMode::clamp, TileMode::repeated, TileMode::mirror, TileMode::decal};
  // Beyond the image on every side, and rows that read it without reaching its edges.
  for (const QRect& area : {QRect(-9, -6, 40, 30), QRect(2, 2, 11, 6)})
  for (const QTransform& map : maps) {
    for (const Matrix4& m : images) {
      for (const TileMode tx : modes) {
        for (const FilterQuality q : {FilterQuality::none, FilterQuality::medium}) {
          const TileMode ty = modes[(int(tx) + 1) % 4];
          const Shader shader = Shader::image(img, tx, ty, m, q);
          std::vector<std::uint8_t> out(std::size_t(area.width()) * area.height() * 4);
          shader.shade(area, map, out.data(), area.width() * 4);
          ASSERT_EQ(out, referenceShade(img, tx, ty, m, q, area, map)) << "tile " << int(tx) << " quality " << int(q);
        }
      }
    }
  }
}


// A vertical or horizontal linear gradient under no transform, a translation or a scale is
// shaded a row (or a column) at a time: every pixel as shading it on its own gives, in every
// tile mode, with ends inside, outside and on the shaded rows, and with a local matrix.
TEST(GradientShader, AxisGradientsShadeAsPixelByPixel) {
  const QTransform maps[] = {QTransform(), QTransform::fromTranslate(-3.25, 7.5), QTransform::fromScale(0.37, -2.5),
                             QTransform::fromScale(3, 0.5) * QTransform::fromTranslate(11, -4)};
  const TileMode modes[] = {TileMode::clamp, TileMode::repeated, TileMode::mirror, TileMode::decal};
  const std::vector<Color> colors{Color(0x33000000), Color(0x00000000), Color(0x4D000000), Color(0xFF2A3040)};
  const std::vector<double> stops{0, 0.35, 0.8, 1};
  const Matrix4 shift = Matrix4::translationValues(2, -1) * Matrix4::diagonal3Values(1.5, 0.75);
  struct Ends {
    Offset from, to;
  };
  const Ends ends[] = {{{5, -8}, {5, 21}},  {{5, 12}, {5, 4}},   {{-4, 3}, {30, 3}}, {{17, 0}, {9, 0}},
                       {{0.5, 0}, {0.5, 0.25}}, {{6, 6}, {6, 6}}, {{2, 1}, {2.5, 9}}};
  const QRect areas[] = {QRect(-6, -5, 37, 29), QRect(3, 2, 1, 9), QRect(0, 4, 13, 1)};
  for (const QTransform& map : maps)
    for (const TileMode mode : modes)
      for (const Ends& e : ends)
        for (const bool local : {false, true})
          for (const QRect& area : areas) {
            const Matrix4* m = local ? &shift : nullptr;
            const Shader shader = Shader::linear(e.from, e.to, colors, stops, mode, m);
            std::vector<std::uint8_t> whole(std::size_t(area.width()) * area.height() * 4);
            shader.shade(area, map, whole.data(), area.width() * 4);
            std::vector<std::uint8_t> single(4);
            for (int y = 0; y < area.height(); ++y)
              for (int x = 0; x < area.width(); ++x) {
                shader.shade(QRect(area.x() + x, area.y() + y, 1, 1), map, single.data(), 4);
                ASSERT_EQ(0, std::memcmp(single.data(), &whole[(std::size_t(y) * area.width() + x) * 4], 4))
                    << "mode " << int(mode) << " at " << x << ", " << y << " of " << area.width() << " x "
                    << area.height() << (local ? " with a local matrix" : "");
              }
          }
}

}  // namespace
}  // namespace toolkit
