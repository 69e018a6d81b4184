#pragma once
// The blur region of the showcase frame: where its circles lie on a frame rectangle, which
// handle a pointer is over, the two edits a drag makes of the key, and the overlay painter
// that draws the outer circle, the dashed inner circle and the resize knob.
#include <optional>

#include "app/services/showcase/showcase_timeline.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

enum class ShowcaseRegionHandle { move, resize, draw };

struct ShowcaseRegionGeometry {
  toolkit::Offset center;
  double inner = 0;
  double outer = 0;
};

// The region of a key on a frame rectangle: the centre clamped into the frame, the outer
// radius 0.02 to 1.5 of the shorter side, the inner radius the outer one less the feather.
ShowcaseRegionGeometry showcaseRegionOnFrame(const toolkit::Rect& frame, const ShowcaseBlurKey& key);
// The knob on the outer circle, up and to the right of the centre.
toolkit::Offset showcaseRegionKnob(toolkit::Offset center, double radius);
// The knob or the outer ring resizes, the disc moves, the rest of the frame draws anew.
std::optional<ShowcaseRegionHandle> showcaseRegionHit(toolkit::Offset p, const toolkit::Rect& frame,
                                                      const ShowcaseBlurKey& key);
// The key with its outer radius reaching to p (not clamped).
ShowcaseBlurKey showcaseRegionThrough(const ShowcaseBlurKey& key, const toolkit::Rect& frame, toolkit::Offset p);
// The key with its centre at p (not clamped).
ShowcaseBlurKey showcaseRegionCentredAt(const ShowcaseBlurKey& key, const toolkit::Rect& frame, toolkit::Offset p);

struct ShowcaseRegionPainter {
  toolkit::Rect frame;
  ShowcaseBlurKey key;
  std::optional<ShowcaseRegionHandle> activeHandle;  // hovered or dragged

  // Clipped to the frame; the size is not used.
  void paint(toolkit::Canvas& canvas, toolkit::Size size) const;
  bool shouldRepaint(const ShowcaseRegionPainter& old) const;
};

}  // namespace kestrune
