/*
 * Convolves the colour of a picture with a 5 x 5 integer kernel, band by band. customKernel starts
 * runPixelateBands with a band function that holds its own copy of the weights, scale and offset,
 * and customKernelRows turns one slice into the finished rows of its band. The sums run on
 * straight colour. Alpha stays out of them: the centre pixel's alpha is kept and the result is
 * premultiplied by it again.
 */
#include "app/services/image/other/custom_kernel.h"

#include <algorithm>
#include <utility>

#include "app/services/image/other/hsb_hsl.h"

namespace kestrune {

Bytes customKernelRows(const BandSlice& slice, const CustomWeights& weights, int scale, int offset) {
  const int w = static_cast<int>(slice.width), h = static_cast<int>(slice.height);
  const int y0 = static_cast<int>(slice.start), y1 = static_cast<int>(slice.end);
  Bytes out(static_cast<std::size_t>(w) * static_cast<std::size_t>(std::max(y1 - y0, 0)) * 4, 0);
  if (w <= 0 || y1 <= y0) return out;
  // Scale 0 would divide by zero: it counts as 1, the neutral scale.
  const double divisor = scale == 0 ? 1.0 : static_cast<double>(scale);
  const StraightRows straight = straightRows(slice);
  const std::uint8_t* s = straight.straightBytes.data();
  struct Tap {
    int k, l;
    std::int64_t weight;
  };
  // Zero weights are dropped, so a sparse kernel pays only for its nonzero taps. Index 7 becomes k
  // = 1, l = 2: the row above, same column.
  std::vector<Tap> taps;
  for (int i = 0; i < 25; ++i) {
    if (weights[static_cast<std::size_t>(i)] != 0) taps.push_back({i / 5, i % 5, weights[static_cast<std::size_t>(i)]});
  }
  std::int64_t rows[5];
  std::vector<int> cols(static_cast<std::size_t>(w) * 5);
  for (int x = 0; x < w; ++x) {
    // Columns past the side repeat the edge column: at x = 0 the five are 0, 0, 0, 1, 2.
    for (int l = 0; l < 5; ++l) cols[static_cast<std::size_t>(x) * 5 + l] = std::clamp(x + l - 2, 0, w - 1);
  }
  for (int y = y0; y < y1; ++y) {
    for (int k = 0; k < 5; ++k) rows[k] = slice.rowStart(std::clamp(y + k - 2, 0, h - 1));
    const std::int64_t centre = slice.rowStart(y);
    std::uint8_t* o = out.data() + static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(w) * 4;
    for (int x = 0; x < w; ++x, o += 4) {
      const int a = s[static_cast<std::size_t>(centre + x) * 4 + 3];
      // The output starts zeroed, so a transparent centre stays four zero bytes.
      if (a == 0) continue;
      std::int64_t sum[3] = {0, 0, 0};
      for (const Tap& t : taps) {
        const std::uint8_t* q =
            s + static_cast<std::size_t>(rows[t.k] + cols[static_cast<std::size_t>(x) * 5 + t.l]) * 4;
        sum[0] += t.weight * q[0];
        sum[1] += t.weight * q[1];
        sum[2] += t.weight * q[2];
      }
      for (int ch = 0; ch < 3; ++ch) {
        // Sum 600 with scale 4 and offset 8 gives 158.
        const double v = static_cast<double>(sum[ch]) / divisor + offset;
        o[ch] = static_cast<std::uint8_t>(premultiply(byteRound(v), a));
      }
      o[3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

BandFunction customKernelBand(CustomWeights weights, int scale, int offset) {
  return [weights, scale, offset](const BandSlice& slice) { return customKernelRows(slice, weights, scale, offset); };
}

QCoro::Task<toolkit::Image> customKernel(toolkit::Image image, CustomWeights weights, int offset,
                                         FilterRunContext context, int scale) {
  // The halo of 2 is the kernel's reach above and below its centre row.
  QCoro::Task<toolkit::Image> running =
      runPixelateBands(std::move(image), 2, std::move(context), customKernelBand(weights, scale, offset));
  toolkit::Image out = co_await std::move(running);
  co_return out;
}

}  // namespace kestrune
