#pragma once
// A number held to a range for values read from documents, where NaN must not slip through.

namespace kestrune {

// v held to lo..hi; NaN gives lo.
inline double heldOrLow(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

}  // namespace kestrune
