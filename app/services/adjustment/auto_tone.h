#pragma once
// Automatic levels on premultiplied RGBA8 pixels: each colour channel is stretched so that the
// darkest and lightest clip fraction of the alpha-weighted histogram of its straight values
// land on 0 and 255, per channel or on the three channels summed, and optionally balanced so
// that the three stretched channel means meet (gains kept within 0.7..1.4). A pure function:
// it runs on a worker with its own copy of the pixels.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestrune {

struct AutoToneRequest {
  std::vector<std::uint8_t> pixels;  // premultiplied RGBA8, row-major, 4 bytes a pixel
  int width = 0;
  int height = 0;
  bool perChannel = false;
  bool neutralize = false;
  double clipFraction = 0.0025;
};

// A new byte array of the request's length; fully transparent pixels come out (0, 0, 0, 0) and
// alpha is kept. No weight at all: a copy of the input.
std::vector<std::uint8_t> computeAutoToneRgba(const AutoToneRequest& request);

// Alpha-weighted bins: a pixel of alpha a adds a to the bin of its straight value.
using AutoToneHistogram = std::array<std::uint64_t, 256>;

// (low, high): the first bin whose running sum from the bottom exceeds `clip` (0 when none
// does) and the last bin whose running sum from the top exceeds it (255 when none does).
std::pair<int, int> histogramTails(const AutoToneHistogram& histogram, double clip);

}  // namespace kestrune
