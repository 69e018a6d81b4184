#pragma once
// The inverse of a 4x4 matrix.
#include <optional>

#include "toolkit/canvas/geometry.h"

namespace toolkit {

// The inverse by cofactors; none when the determinant is 0 or not a finite number.
std::optional<Matrix4> invertMatrix4(const Matrix4& matrix);

}  // namespace toolkit
