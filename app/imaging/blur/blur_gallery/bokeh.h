#pragma once
// Bokeh: after an iris or tilt-shift pin has blurred an image, small bright spots of the unblurred
// source grow into discs of light as large as the local blur radius. The spots are found on a
// background worker over the source's bytes; the discs are then added over the blurred image.
#include <QCoroTask>

#include <vector>

#include "app/imaging/blur/blur_gallery/gallery_geometry.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// One disc of light.
struct BokehSprite {
  double x = 0;       // centre in image pixels (a pixel centre)
  double y = 0;
  double radius = 0;  // pixels
  double r = 0;       // premultiplied light added per pixel of the disc, 0..1
  double g = 0;
  double b = 0;
  bool operator==(const BokehSprite&) const = default;
};

// The search's input; the worker owns its copy.
struct BokehFindArgs {
  Bytes bytes;  // premultiplied RGBA8 of the source, before the pin's blur
  int width = 0;
  int height = 0;
  LensPinGeometry geometry;
  double amount = 0;  // bokeh, 0..1
  double color = 0;   // bokeh colour, 0..1
};

inline constexpr int kMaxBokehSprites = 20000;

// The spots: pixels strictly brighter than the ring of eight neighbours three pixels away, with a
// score (excess brightness x energy) of at least 0.02 and a blur radius of at least 1 there; the
// highest scores first (equal scores in scan order), at most kMaxBokehSprites of them.
std::vector<BokehSprite> findBokehSprites(const BokehFindArgs& args);

// findBokehSprites on the worker "gallery_bokeh".
QCoro::Task<std::vector<BokehSprite>> findBokehSpritesIsolated(BokehFindArgs args);

// A new image of the blurred image's size: the blurred image with every sprite added as an
// anti-aliased disc (plus blend). The blurred image stays the caller's.
QCoro::Task<toolkit::Image> drawBokehSprites(toolkit::Image blurred, std::vector<BokehSprite> sprites);

}  // namespace kestrune
