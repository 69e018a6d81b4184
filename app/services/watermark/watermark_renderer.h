#pragma once
// Paints a document's watermark over a flattened image, in document units: a text (with a soft
// shadow), a logo, or the logo left of the text, placed at one of nine anchors, centred on a
// free point, or tiled over the whole image at an angle. The whole watermark is composited at
// the settings' opacity in one offscreen layer, so overlapping stamps do not add up.
#include <optional>
#include <vector>

#include "app/layers/watermark_settings.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class WatermarkRenderer {
 public:
  // A tiled watermark never draws more stamps than this, however small its steps.
  static constexpr int kMaxTiledStamps = 10'000;

  // Draws the watermark of the settings over an image of that size; the logo is used only
  // when the settings name one.
  static void paint(toolkit::Canvas& canvas, toolkit::Size imageSize, const WatermarkSettings& settings,
                    const std::optional<toolkit::Image>& logo = std::nullopt);

  // The stamp height: sizeFraction of the shorter side, held to 4 .. that side. None when the
  // shorter side is below 4 pixels (or the fraction is not a number): nothing is drawn then.
  static std::optional<double> unitFor(toolkit::Size imageSize, double sizeFraction);

  // The top-left corner of a stamp of `stamp` size at the anchor, `margin` from the edges.
  static toolkit::Offset anchorOrigin(WatermarkAnchor anchor, toolkit::Size stamp, double margin,
                                      toolkit::Size imageSize);

  // The top-left corners of the tiled stamps in the pattern's own (unrotated) space: rows from
  // -D down while above H + D, stamps from -D (odd rows shifted by half a step) while left of
  // W + D, D being the image's diagonal. Each step is at least one pixel, and at most
  // kMaxTiledStamps corners are given.
  static std::vector<toolkit::Offset> tiledOrigins(toolkit::Size imageSize, toolkit::Size stamp, double spacing);
};

}  // namespace kestrune
