/*
 * Finds small bright spots in a picture and adds them to a blurred one as discs of light. A pixel
 * counts when it outshines a ring of eight neighbours three pixels or so away; its excess light is
 * spread over a disc of the blur radius at that place. The search works on plain bytes and can run
 * as an isolated job, while the drawing records the blurred image and the discs into one picture
 * and renders that.
 */
#include "app/imaging/blur/blur_gallery/bokeh.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/core/isolate.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

// The ring of neighbours: (round(3 cos(i pi / 4)), round(3 sin(i pi / 4))).
constexpr int kRing[8][2] = {{3, 0}, {2, 2}, {0, 3}, {-2, 2}, {-3, 0}, {-2, -2}, {0, -3}, {2, -2}};

struct Candidate {
  double score;
  std::size_t order;  // scan position: equal scores keep it
  BokehSprite sprite;
};

std::vector<BokehSprite> _findJob(const BokehFindArgs& args) { return findBokehSprites(args); }

}  // namespace

std::vector<BokehSprite> findBokehSprites(const BokehFindArgs& args) {
  const int w = args.width, h = args.height;
  // The negated test also turns a NaN amount away.
  if (w <= 0 || h <= 0 || !(args.amount > 0)) return {};
  const std::size_t count = static_cast<std::size_t>(w) * h;
  std::vector<float> luma(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &args.bytes[i * 4];
    luma[i] = static_cast<float>((0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255);
  }
  std::vector<Candidate> found;
  for (int y = 0; y < h; ++y) {
    // The ring's rows, clamped to the image.
    const float* rows[8];
    // Clamping makes a pixel in the outermost row or column its own neighbour, so its excess is 0
    // and it never becomes a sprite.
    for (int k = 0; k < 8; ++k) rows[k] = &luma[static_cast<std::size_t>(std::clamp(y + kRing[k][1], 0, h - 1)) * w];
    const std::size_t rowStart = static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const std::size_t i = rowStart + x;
      if (args.bytes[i * 4 + 3] == 0) continue;
      const double e = luma[i];
      double m = 0;
      for (int k = 0; k < 8; ++k) m = std::max(m, static_cast<double>(rows[k][std::clamp(x + kRing[k][0], 0, w - 1)]));
      const double diff = e - m;
      if (!(diff > 0)) continue;
      const double f = e > 0 ? diff / e : 0;
      const double o = args.amount * 40 * std::pow(e, 2.2);
      const double score = diff * o;
      // Drops faint spots before the radius is worked out. At amount 1, luma 0.1 over a ring of
      // 0.05 scores about 0.05 * 0.25 = 0.013 and goes.
      if (score < 0.02) continue;
      const double r = args.geometry.radiusAt({x + 0.5, y + 0.5});
      // Also rejects NaN and keeps the division by r * r below away from 0.
      if (!(r >= 1)) continue;
      // The light is shared over the disc's area: o = 40 gives 0.127 at radius 10 but 0.032 at
      // radius 20.
      const double t = o / (std::numbers::pi * r * r);
      const std::uint8_t* p = &args.bytes[i * 4];
      // Color stretches a channel's distance from the grey excess. With diff 0.4 and f 0.5, a
      // channel of 255 gives 0.5 at color 0 and 0.1 * 2 + 0.4 = 0.6 at color 1, before t.
      auto light = [&](int c) { return std::clamp(((c / 255.0 * f - diff) * (args.color + 1) + diff) * t, 0.0, 1.0); };
      found.push_back({score, i, {x + 0.5, y + 0.5, r, light(p[0]), light(p[1]), light(p[2])}});
    }
  }
  // partial_sort is not stable, so the scan position settles ties and keeps the choice repeatable.
  const auto first = [](const Candidate& a, const Candidate& b) {
    return a.score != b.score ? a.score > b.score : a.order < b.order;
  };
  const std::size_t kept = std::min<std::size_t>(found.size(), kMaxBokehSprites);
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept), found.end(), first);
  std::vector<BokehSprite> sprites;
  sprites.reserve(kept);
  for (std::size_t k = 0; k < kept; ++k) sprites.push_back(found[k].sprite);
  return sprites;
}

QCoro::Task<std::vector<BokehSprite>> findBokehSpritesIsolated(BokehFindArgs args) {
  QCoro::Task<std::vector<BokehSprite>> job =
      runIsolated([args = std::move(args)]() { return _findJob(args); }, "gallery_bokeh");
  std::vector<BokehSprite> sprites = co_await std::move(job);
  co_return sprites;
}

QCoro::Task<toolkit::Image> drawBokehSprites(toolkit::Image blurred, std::vector<BokehSprite> sprites) {
  const int width = blurred.width(), height = blurred.height();
  toolkit::Picture picture;
  {
    toolkit::PictureRecorder recorder;
    toolkit::Canvas canvas(recorder);
    canvas.drawImage(blurred, {0, 0}, toolkit::Paint());
    toolkit::Paint disc;
    disc.blendMode = toolkit::BlendMode::plus;
    disc.isAntiAlias = true;
    auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    for (const BokehSprite& s : sprites) {
      // The largest channel serves as alpha, so the divisions stay within 0 to 1: (0.5, 0.25, 0)
      // becomes colour (255, 128, 0) at alpha 128. Black sprites are skipped, which avoids
      // dividing by 0.
      const double a = std::max({s.r, s.g, s.b});
      if (!(a > 0)) continue;
      // Straight colour at alpha a: the premultiplied colour added is (r, g, b, a).
      disc.color = toolkit::Color::fromARGB(byte(a), byte(s.r / a), byte(s.g / a), byte(s.b / a));
      canvas.drawCircle({s.x, s.y}, s.radius, disc);
    }
    picture = recorder.endRecording();
  }
  QCoro::Task<toolkit::Image> drawing = picture.toImage(width, height);
  toolkit::Image out = co_await std::move(drawing);
  co_return out;
}

}  // namespace kestrune
