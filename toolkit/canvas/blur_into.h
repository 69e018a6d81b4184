#pragma once
// The Gaussian blur of one image written into another (the blur itself is in filters.h).
#include <QImage>

#include "toolkit/canvas/shader.h"

namespace toolkit {

// The blur gaussianBlur gives `source` in place, written into `target`, an image of the same
// size and depth: the first pass reads the source, so no copy of it is made first. A target of
// another size or depth is left alone.
void gaussianBlur(const QImage& source, QImage& target, double sigmaX, double sigmaY,
                  TileMode tileMode = TileMode::decal);

}  // namespace toolkit
