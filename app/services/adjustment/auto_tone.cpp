#include "app/services/adjustment/auto_tone.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "app/core/huge_pages.h"

namespace kestrune {

static_assert(std::endian::native == std::endian::little, "auto tone reads pixels as little-endian words");

namespace {

// straightOf[a][v]: the straight value of stored value v under alpha a (a = 1..254):
// min(255, floor((v x 255 + floor(a / 2)) / a)).
struct StraightTable {
  std::array<std::array<std::uint8_t, 256>, 256> values{};
  StraightTable() {
    for (int a = 1; a < 255; ++a) {
      for (int v = 0; v < 256; ++v) {
        values[a][v] = static_cast<std::uint8_t>(std::min(255, (v * 255 + a / 2) / a));
      }
    }
  }
};

const StraightTable& straightTable() {
  static const StraightTable table;
  return table;
}

struct ToneHistograms {
  std::array<AutoToneHistogram, 3> channel{};
  std::uint64_t weight = 0;
};

std::uint32_t wordAt(const std::uint8_t* px, std::size_t i) {
  std::uint32_t w;
  std::memcpy(&w, px + i * 4, 4);
  return w;
}

// Opaque pixels are counted (each weighs 255), the others add their alpha, so the sums stay
// exact for any image size. Pixels are read as little-endian words: R in the low byte.
ToneHistograms histogramsOf(const std::uint8_t* px, std::size_t count) {
  // Two counting sets, one for even and one for odd pixels, keep neighbouring equal values
  // from waiting on each other's increments.
  std::array<std::array<std::uint32_t, 256>, 6> opaque{};
  ToneHistograms out;
  const auto& straight = straightTable().values;
  const auto partial = [&](std::uint32_t w) {
    const unsigned a = w >> 24;
    if (a == 0) return;
    const auto& row = straight[a];
    out.channel[0][row[w & 0xFF]] += a;
    out.channel[1][row[(w >> 8) & 0xFF]] += a;
    out.channel[2][row[(w >> 16) & 0xFF]] += a;
    out.weight += a;
  };
  // One pixel into the counting set that starts at `set` (0 or 3), or by its weight.
  const auto add = [&](std::uint32_t w, int set) {
    if (w >> 24 != 0xFF) return partial(w);
    ++opaque[set][w & 0xFF];
    ++opaque[set + 1][(w >> 8) & 0xFF];
    ++opaque[set + 2][(w >> 16) & 0xFF];
  };
  std::size_t i = 0;
  for (; i + 1 < count; i += 2) {
    add(wordAt(px, i), 0);
    add(wordAt(px, i + 1), 3);
  }
  if (i < count) add(wordAt(px, i), 0);
  std::uint64_t opaqueCount = 0;
  for (int k = 0; k < 256; ++k) opaqueCount += static_cast<std::uint64_t>(opaque[0][k]) + opaque[3][k];
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 256; ++k) {
      out.channel[c][k] += 255ull * (static_cast<std::uint64_t>(opaque[c][k]) + opaque[c + 3][k]);
    }
  }
  out.weight += 255ull * opaqueCount;
  return out;
}

struct ChannelStretch {
  int lo = 0;
  int hi = 255;
  double at(int k) const {
    if (hi <= lo) return k;
    return std::clamp((k - lo) * 255.0 / (hi - lo), 0.0, 255.0);
  }
};

}  // namespace

std::pair<int, int> histogramTails(const AutoToneHistogram& histogram, double clip) {
  int low = 0;
  double sum = 0;
  for (int i = 0; i < 256; ++i) {
    sum += static_cast<double>(histogram[i]);
    if (sum > clip) {
      low = i;
      break;
    }
  }
  int high = 255;
  sum = 0;
  for (int j = 255; j >= 0; --j) {
    sum += static_cast<double>(histogram[j]);
    if (sum > clip) {
      high = j;
      break;
    }
  }
  return {low, high};
}

std::vector<std::uint8_t> computeAutoToneRgba(const AutoToneRequest& request) {
  const std::size_t count = std::min(request.pixels.size() / 4,
                                     static_cast<std::size_t>(std::max(0, request.width)) *
                                         static_cast<std::size_t>(std::max(0, request.height)));
  const std::uint8_t* in = request.pixels.data();
  const ToneHistograms h = histogramsOf(in, count);
  if (h.weight == 0) return request.pixels;

  std::array<ChannelStretch, 3> stretch{};
  const double w = static_cast<double>(h.weight);
  if (request.perChannel) {
    const double clip = std::round(w * request.clipFraction);
    for (int c = 0; c < 3; ++c) {
      const auto [lo, hi] = histogramTails(h.channel[c], clip);
      stretch[c] = {lo, hi};
    }
  } else {
    AutoToneHistogram sum{};
    for (int k = 0; k < 256; ++k) sum[k] = h.channel[0][k] + h.channel[1][k] + h.channel[2][k];
    const auto [lo, hi] = histogramTails(sum, std::round(w * 3 * request.clipFraction));
    stretch.fill({lo, hi});
  }

  std::array<double, 3> gain{1, 1, 1};
  if (request.neutralize) {
    std::array<double, 3> mean{};
    for (int c = 0; c < 3; ++c) {
      double total = 0;
      for (int k = 0; k < 256; ++k) total += stretch[c].at(k) * static_cast<double>(h.channel[c][k]);
      mean[c] = total / w;
    }
    const double m = (mean[0] + mean[1] + mean[2]) / 3;
    for (int c = 0; c < 3; ++c) {
      if (mean[c] > 1e-6) gain[c] = std::clamp(m / mean[c], 0.7, 1.4);
    }
  }

  std::array<std::array<std::uint8_t, 256>, 3> table{};
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 256; ++k) {
      table[c][k] = static_cast<std::uint8_t>(std::round(std::clamp(stretch[c].at(k) * gain[c], 0.0, 255.0)));
    }
  }

  // Opaque pixels map through word tables: each colour byte to its place in the output word.
  std::array<std::array<std::uint32_t, 256>, 3> placed{};
  for (int k = 0; k < 256; ++k) {
    placed[0][k] = table[0][k];
    placed[1][k] = static_cast<std::uint32_t>(table[1][k]) << 8;
    placed[2][k] = static_cast<std::uint32_t>(table[2][k]) << 16;
  }
  std::vector<std::uint8_t> out = hugePageVector<std::uint8_t>(request.pixels.size());
  std::uint8_t* o = out.data();
  const auto& straight = straightTable().values;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t w = wordAt(in, i);
    const unsigned a = w >> 24;
    std::uint32_t result;
    if (a == 255) {
      result = placed[0][w & 0xFF] | placed[1][(w >> 8) & 0xFF] | placed[2][(w >> 16) & 0xFF] | 0xFF000000u;
    } else if (a == 0) {
      result = 0;
    } else {
      const auto& row = straight[a];
      result = (a << 24);
      for (int c = 0; c < 3; ++c) {
        const unsigned t = table[c][row[(w >> (8 * c)) & 0xFF]];
        result |= ((t * a + 127) / 255) << (8 * c);
      }
    }
    std::memcpy(o + i * 4, &result, 4);
  }
  // Bytes past the last whole pixel of the size are kept as they came.
  if (count * 4 < request.pixels.size()) {
    std::memcpy(o + count * 4, in + count * 4, request.pixels.size() - count * 4);
  }
  return out;
}

}  // namespace kestrune
