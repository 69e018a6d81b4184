#pragma once
// A number held to a range for values read from documents, where NaN must not slip through.

namespace kestrune {

// v held to lo..hi; NaN gives lo.
inline double heldOrLow(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

// v held to lo..hi; NaN gives hi (a stored parameter that is not a number draws at its upper
// bound).
inline double heldOrHigh(double v, double lo, double hi) {
  if (!(v <= hi)) return hi;
  return v < lo ? lo : v;
}

}  // namespace kestrune
