#pragma once
// Reduce Noise: up to four optional stages over premultiplied RGBA8, one after another: JPEG
// block-edge smoothing (full resolution only), edge-preserving smoothing of single colour
// channels, edge-preserving smoothing of the luma, and a final pass that blurs the colour
// difference signals and sharpens the luma. Every stage keeps the alpha and writes colour no
// larger than it; transparent pixels stay transparent and weigh nothing.
#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// One colour channel's own smoothing, advanced mode.
struct ReduceNoiseChannel {
  double strength = 0;         // 0 to 10
  double preserveDetails = 0;  // 0 to 1
};

struct ReduceNoiseSettings {
  double strength = 0;         // 0 to 10
  double preserveDetails = 0;  // 0 to 1
  double colorNoise = 0;       // 0 to 1
  double sharpen = 0;          // 0 to 1
  bool removeJpegArtifacts = false;
  // Red, green and blue in that order (at most three are read); none in basic mode.
  std::optional<std::vector<ReduceNoiseChannel>> perChannel{};
};

// clamp(round(strength x 12 x (1 - 0.6 x preserve)), 0, 255), half away from zero.
int reduceNoiseThreshold(double strength, double preserveDetails);
// round(strength / 3 + 1).
int reduceNoiseRadius(double strength);

// One edge-preserving surface-blur pass: the channels of `mask` (1 red, 2 green, 4 blue).
struct ReduceNoisePass {
  int mask = 0;
  int radius = 0;
  int threshold = 0;
  bool operator==(const ReduceNoisePass&) const = default;
};

// The stages a run takes at a scale (image pixels per source unit).
struct ReduceNoisePlan {
  bool deblock = false;                        // only with the toggle on and a scale of at least 0.999
  std::vector<ReduceNoisePass> channelPasses;  // red, green, blue, each on the previous one's output
  std::optional<ReduceNoisePass> luma;         // on the luma plane (mask 1)
  // The final pass runs when either the colour radius is above 0 or sharpening is on.
  bool finalPass = false;
  int colorRadius = 0;       // round(colour noise x 6 x scale)
  int sharpenRadius = 0;     // max(round(scale), 1)
  double sharpenAmount = 0;  // sharpen x 0.4 x min(scale, 1); 0 when sharpening is off
  int finalHalo = 0;         // max(colour radius, sharpen radius when sharpening) x 3 + 1
};
ReduceNoisePlan planReduceNoise(const ReduceNoiseSettings& settings, double scale);

// Smooths the JPEG 8 x 8 block edges in place: block edges lie where (firstColumn + column) or
// (firstRow + row) is a multiple of 8, the grid of the content's own coordinates. Columns first,
// then rows on the result. A spot with a partly transparent pixel among the four is left alone.
void deblockJpegInPlace(Bytes& bytes, int width, int height, int firstColumn, int firstRow);

// The final pass of one band (halo planReduceNoise(...).finalHalo rows): colour differences
// blurred by alpha-weighted box passes of the colour radius, luma sharpened by the amount
// against its blur of the sharpen radius.
BandFunction reduceNoiseFinishWork(int colorRadius, int sharpenRadius, double sharpenAmount);

// The whole run. `firstColumn` and `firstRow` are the image's first column and row in content
// coordinates (0 or negative when the input is padded). FilterRefusal(kFilterCouldNotRead) when
// the pixels cannot be read; FilterCancelledSignal when the probe, asked after every stage, or a
// band run says stop.
QCoro::Task<toolkit::Image> reduceNoise(toolkit::Image image, ReduceNoiseSettings settings, int firstColumn,
                                        int firstRow, FilterRunContext context, double scale);

}  // namespace kestrune
