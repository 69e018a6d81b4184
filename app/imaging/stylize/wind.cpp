/*
 * Walks each row from the side the wind comes from, carrying one streak: the colour and luma of
 * the edge that started it, its length and what is left of it. A darker pixel is pulled toward
 * that colour, and a sharp enough drop in source luma starts a new streak. The streak state is
 * reset for every row, so a band needs no rows around it and the runner gets a halo of 0. Colours
 * are blended in straight form and premultiplied again with the pixel's own alpha, which never
 * changes.
 */
#include "app/imaging/stylize/wind.h"

#include <cmath>
#include <utility>
#include <vector>

#include "app/imaging/kernels/cell_grid.h"
#include "app/imaging/other/hsb_hsl.h"
#include "app/imaging/stylize/stylize_basic.h"

namespace kestrune {

std::string toString(WindMethod value) {
  switch (value) {
    case WindMethod::wind:
      return "WindMethod.wind";
    case WindMethod::blast:
      return "WindMethod.blast";
    case WindMethod::stagger:
      return "WindMethod.stagger";
  }
  return "WindMethod.wind";
}

// The band function multiplies both bounds by its scale, so blast at scale 0.5 draws streaks of 12
// to 48 image pixels.
WindReach windReach(WindMethod method) {
  switch (method) {
    case WindMethod::wind:
      return {6, 24};
    case WindMethod::blast:
      return {24, 96};
    case WindMethod::stagger:
      return {8, 32};
  }
  return {6, 24};
}

Bytes windBand(const BandSlice& slice, WindMethod method, bool fromRight, std::int64_t seed, std::int64_t originX,
               std::int64_t originY, double scale) {
  if (slice.width <= 0 || slice.end <= slice.start) return {};
  const std::int64_t w = slice.width;
  const WindReach reach = windReach(method);
  const double minLength = reach.shortest * scale, maxLength = reach.longest * scale;
  const std::uint32_t m = mix32(static_cast<std::uint32_t>(seed));
  Bytes out(static_cast<std::size_t>(w * (slice.end - slice.start) * 4));
  // The row's straight colours and luma, refilled for each row. They are never overwritten by
  // blended values, so edges are found in the source and a streak cannot start another from its
  // own fade.
  std::vector<int> red(static_cast<std::size_t>(w)), green(red.size()), blue(red.size()), luma(red.size());
  const std::int64_t step = fromRight ? -1 : 1;
  for (std::int64_t y = slice.start; y < slice.end; ++y) {
    const std::uint8_t* src = slice.bytes.data() + slice.rowStart(y) * 4;
    for (std::int64_t x = 0; x < w; ++x) {
      const int a = src[x * 4 + 3];
      red[x] = unpremultiply(src[x * 4], a);
      green[x] = unpremultiply(src[x * 4 + 1], a);
      blue[x] = unpremultiply(src[x * 4 + 2], a);
      luma[x] = stylizeLuma(red[x], green[x], blue[x]);
    }
    const std::int64_t row = y - originY;
    // The shift by 2 groups content rows in fours: rows 0 to 3 get no phase, rows 4 to 7 get 0.5,
    // and so on in turn.
    const double phase = method == WindMethod::stagger && ((row >> 2) & 1) ? 0.5 : 0.0;
    const std::uint32_t rowHash = mix32(m ^ static_cast<std::uint32_t>(row));
    // The streak: its colour and luma, its length and what is left of it.
    int rs = 0, gs = 0, bs = 0, streakLuma = 0;
    double length = 1, remaining = 0;
    std::uint8_t* o = out.data() + (y - slice.start) * w * 4;
    for (std::int64_t i = 0; i < w; ++i) {
      const std::int64_t x = fromRight ? w - 1 - i : i;
      const int a = src[x * 4 + 3];
      int r = red[x], g = green[x], b = blue[x];
      // The running streak is applied before the edge check, so a pixel that starts a new streak
      // is still drawn under the old one.
      if (remaining > 0) {
        // The first pixel after the edge has remaining equal to length, so blast starts at the
        // full edge colour and wind at 0.85 of the way to it; both then fall evenly.
        const double f = method == WindMethod::stagger ? 1.0
                         : method == WindMethod::blast ? remaining / length
                                                       : 0.85 * remaining / length;
        if (luma[x] < streakLuma) {
          r = static_cast<int>(std::lround(r + (rs - r) * f));
          g = static_cast<int>(std::lround(g + (gs - g) * f));
          b = static_cast<int>(std::lround(b + (bs - b) * f));
        }
        // Brighter pixels use up the streak too, although they are not changed. A length of 6.4
        // spans 7 pixels, as the last one is reached with 0.4 left.
        remaining -= 1;
      }
      const std::int64_t next = x + step;
      // A drop of 12 starts nothing and one of 13 does. The last condition keeps an edge more than
      // 1 darker than the running streak from replacing it, and the range check comes first
      // because `next` is used as an index.
      if (next >= 0 && next < w && luma[x] - luma[next] >= 13 && luma[x] >= streakLuma - 1) {
        // The column counts from the content origin, so the hash moves with the content. Taking
        // the fraction wraps the phase: 0.7 + 0.5 becomes 0.2, which for stagger at scale 1 gives
        // 0.2 x 24 + 8 = 12.8 pixels.
        const double t = mix32(rowHash ^ static_cast<std::uint32_t>(x - originX)) / 4294967296.0 + phase;
        length = (t - std::floor(t)) * (maxLength - minLength) + minLength;
        remaining = length;
        rs = red[x], gs = green[x], bs = blue[x];
        streakLuma = luma[x];
      } else if (remaining <= 0) {
        // Once a streak has run out its luma must not linger, or dimmer edges further along the
        // row could not start their own.
        streakLuma = 0;
      }
      std::uint8_t* p = o + x * 4;
      p[0] = static_cast<std::uint8_t>(premultiply(r, a));
      p[1] = static_cast<std::uint8_t>(premultiply(g, a));
      p[2] = static_cast<std::uint8_t>(premultiply(b, a));
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

BandFunction windWork(WindMethod method, bool fromRight, std::int64_t seed, std::int64_t originX,
                      std::int64_t originY, double scale) {
  return [=](const BandSlice& slice) { return windBand(slice, method, fromRight, seed, originX, originY, scale); };
}

QCoro::Task<toolkit::Image> wind(toolkit::Image image, bool fromRight, WindMethod method, std::int64_t originX,
                                 std::int64_t originY, FilterRunContext context, double scale, std::int64_t seed) {
  // No coroutine is needed here: the runner's task is returned directly and owns the moved image
  // and the bound settings.
  return runPixelateBands(std::move(image), 0, std::move(context),
                          windWork(method, fromRight, seed, originX, originY, scale));
}

}  // namespace kestrune
