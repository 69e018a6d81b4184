#pragma once
// The extrude's solid side: copies of the silhouette (grown by the layer's outside strokes)
// stepped away from the body along the effect's direction, the farthest first, darkening with
// distance and coloured by the effect's fill. Drawn into an outer pass beneath the body.
#include <optional>
#include <utility>
#include <vector>

#include "toolkit/canvas/blend.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/image.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

class ExtrudeEffect;

class ExtrudePass {
 public:
  static void paintExtrude(toolkit::Canvas& canvas, const ExtrudeEffect& effect, const toolkit::Image& silhouette,
                            toolkit::Offset bodyOffset, toolkit::BlendMode blendMode,
                            const std::optional<toolkit::Path>& tracedContour, double strokeReach);

  // The image grown by `radius`: drawn at every shift of the dilation list into an image `pad`
  // (ceil(radius) + 1) larger on every side. Answers the image and the pad.
  static std::pair<toolkit::Image, int> _dilatedSilhouette(const toolkit::Image& image, double radius);
  // The image with the traced edge path filled and stroked 2 |radius| wide (cut away when the
  // radius is negative), in an image `pad` larger on every side.
  static std::pair<toolkit::Image, int> grownSilhouette(const toolkit::Image& image, const toolkit::Path& path,
                                                         double radius);
  // The grey level of copy n of e: round((1 - n / e x shade) x 255).
  static int levelFor(int n, int copies, double shade);
};

}  // namespace kestrune
