#pragma once
// The pixel side of showcase exports: the export frame's size, the frame times of a video,
// the sub-pixel jitter of the averaged renders, and the two linear-light resolvers (the
// 2 x 2 box filter of a twice-size render and the average of jittered renders) with the
// lookup tables they share.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/services/export/showcase_export_resolution.h"
#include "app/services/showcase/showcase_settings.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// The frame of an export: the resolution's short side as given, the other side from the
// aspect, rounded (halves away from zero) and made even by dropping its lowest bit.
toolkit::Size showcaseExportSize(ShowcaseAspect aspect, ShowcaseExportResolution resolution);

// n = round(duration x fps / 1000) + 1 times in whole milliseconds, each round(i x 1000 / fps)
// clamped to the duration; the last one is the duration. A duration of 0 gives {0}.
std::vector<std::int64_t> showcaseFrameTimes(std::int64_t durationMs, int fps);

// The frame times a video export renders and writes: showcaseFrameTimes(durationMs, fps), or
// only the first of them while the end-to-end tests hold videos to a few frames.
std::vector<std::int64_t> showcaseVideoFrameTimes(std::int64_t durationMs, int fps);
// Exists for the end-to-end tests alone, whose exports check the whole path (render, encode,
// container, the file read back) rather than a video's length, and whose 1080p frames each cost
// the software renderer about a second: from now on a video export renders the first `frames`
// frame times of its showcase (at least one), or every one of them again for none. The showcase's
// length and its settings are left as they are. Nothing a person, a project file, a setting or an
// MCP request reaches calls it: the journeys' harness does in its own process, and so does the
// journeys' build of the program (a test executable of its own) as it starts.
void setShowcaseVideoFrameLimitForTests(std::optional<int> frames);

// sRGB byte to linear light (256 entries) and linear light in 1/4095 steps back to an sRGB
// byte (4096 entries); made once, on first use.
const std::array<double, 256>& srgbToLinearTable();
const std::array<std::uint8_t, 4096>& linearToSrgbTable();

// Pixel offsets of the averaged renders, in order.
extern const std::array<std::pair<double, double>, 8> kShowcaseJitter8;
extern const std::array<std::pair<double, double>, 4> kShowcaseJitter4;

// The projection of a render shifted by (x, y) pixels of a width x height frame:
// translation (2x / width, 2y / height, 0) times `projection`.
toolkit::Matrix4 showcaseJitteredProjection(const toolkit::Matrix4& projection, double x, double y, int width,
                                            int height);

// Each factor x factor block of `rgba` (width x height pixels) averaged in linear light;
// alpha 255. A factor of 1 answers the input unchanged. Throws std::invalid_argument for a
// factor below 1, a size that is not a multiple of the factor and a buffer of another size.
std::vector<std::uint8_t> showcaseDownsample(std::vector<std::uint8_t> rgba, int width, int height, int factor);

// The per-byte average of equally sized RGBA buffers in linear light; alpha 255. Throws
// std::invalid_argument without samples or for samples of different or odd sizes.
std::vector<std::uint8_t> showcaseResolveSamples(const std::vector<std::vector<std::uint8_t>>& samples);

}  // namespace kestrune
