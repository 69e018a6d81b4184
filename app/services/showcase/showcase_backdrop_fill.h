#pragma once
// The picture on the studio backdrop: a photo cover-fitted to the output aspect, or a
// gradient, rasterised at a size whose longer side is 1536 pixels.
#include <QCoroTask>

#include <optional>
#include <string>

#include "app/core/fill_style.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

struct ShowcaseBackdropFillSize {
  int height = 1;
  int width = 1;
  bool operator==(const ShowcaseBackdropFillSize&) const = default;
};

// Longer side 1536; the other from the aspect (width over height), at least 1.
ShowcaseBackdropFillSize showcaseBackdropFillSize(double aspect);

// The part of a w × h source that fills the aspect: full height (centred across) when the
// source is wider than the aspect, else full width (centred down).
toolkit::Rect coverRect(double w, double h, double aspect);

// The decoded photo, or none when the file is missing or cannot be decoded (logged).
QCoro::Task<std::optional<toolkit::Image>> _readPhoto(std::string path);

// The photo when one is given and readable, else the gradient, else none.
QCoro::Task<std::optional<toolkit::Image>> buildShowcaseBackdropFill(std::optional<GradientFill> gradient,
                                                                     std::optional<std::string> imagePath,
                                                                     double aspect);

}  // namespace kestrune
