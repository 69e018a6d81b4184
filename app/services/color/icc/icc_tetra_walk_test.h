#pragma once
// Tetrahedral interpolation in a unit cube written as a walk: from the low corner towards the
// high one, one axis at a time in decreasing order of the fractions, adding each step's change
// times its fraction. The tests' oracles use it.
#include <algorithm>
#include <array>

namespace kestrune::testing {

// `at(corner)`: the value at the cube corner of offsets (0 or 1) along the three axes.
template <typename At>
double tetraWalk(const std::array<double, 3>& fraction, At at) {
  std::array<int, 3> order{0, 1, 2};
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return fraction[a] > fraction[b]; });
  std::array<int, 3> corner{0, 0, 0};
  double previous = at(corner);
  double value = previous;
  for (int axis : order) {
    corner[axis] = 1;
    const double next = at(corner);
    value += (next - previous) * fraction[axis];
    previous = next;
  }
  return value;
}

}  // namespace kestrune::testing
