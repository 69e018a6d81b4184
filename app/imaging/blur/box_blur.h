#pragma once
// Box Blur and Average.
//
// The box blur averages the square window of radius r around every pixel with running sums, so a
// pixel costs the same whatever the radius; indices outside the image repeat the edge pixels. It
// runs in bands of rows on the band runner's workers. Average recolours every pixel with the
// alpha-weighted mean colour of the content area, keeping each pixel's alpha, in one background
// job.
#include <QCoroTask>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

inline constexpr const char* kNothingToAverage = "Nothing to average - the area is fully transparent";

// Every byte (alpha too) becomes round((window sum) / (2r + 1)^2), half away from zero, the
// window's indices clamped to the image. A radius below 1 answers the input.
Bytes boxBlurRgba(const Bytes& rgba, int width, int height, int radius);

// The box blur over CPU bands (halo: the radius). A radius below 1 answers copyImage;
// FilterRefusal(kFilterCouldNotRead) when the pixels cannot be read. It asks no cancel probe.
QCoro::Task<toolkit::Image> boxBlur(toolkit::Image image, int radius);

// The straight colour (R, G, B) of the pixels in `region` (image pixels; rows round(top) ..
// round(bottom) - 1, columns likewise, outside the image skipped) weighted by alpha, each
// clamp(round(sum(c) x 255 / sum(a)), 0, 255); none when the region holds no alpha.
std::optional<std::array<int, 3>> weightedMeanColour(std::span<const std::uint8_t> rgba, int width, int height,
                                                     Rect region);

// Every pixel of the input image takes the mean colour of the content area (input.imageFrame())
// under its own alpha. FilterRefusal(kFilterCouldNotRead) when the pixels cannot be read,
// FilterRefusal(kNothingToAverage) when the content area is fully transparent.
QCoro::Task<toolkit::Image> averageBlur(FilterInput input);

}  // namespace kestrune
