#pragma once
// The focus overlay drawn over the 3D view while focus editing is on: a crosshair on the
// focus point, an aperture ring with its knob, and the focus-offset ruler with the
// depth-of-field band, the f-stop / offset read-out and the near and far tags.
#include <optional>
#include <string>

#include "app/services/showcase/showcase_focus.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/paragraph.h"

namespace kestrune {

struct ShowcaseFocusPainter {
  double offsetM = 0;  // the lens key's focus offset: the ruler's centre value
  bool fine = false;   // 0.1 mm ruler steps instead of 1 mm
  std::optional<double> nearOffsetM;  // near sharpness limit minus the focus distance (not positive)
  std::optional<double> farOffsetM;   // far limit minus the focus distance (may be infinite)
  std::string nearLabel;
  std::string farLabel;
  toolkit::Offset center;  // the focus point in the viewport
  double ringRadius = kShowcaseMinRingRadius;
  double fStop = 4;
  toolkit::TextStyle textStyle;  // the ambient style every text starts from
  std::optional<ShowcaseFocusHandle> activeHandle;

  // The size is not used: the overlay is placed by `center`.
  void paint(toolkit::Canvas& canvas, toolkit::Size size) const;
  bool shouldRepaint(const ShowcaseFocusPainter& old) const;
};

}  // namespace kestrune
