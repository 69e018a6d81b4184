#pragma once
// Minimum and Maximum: every channel value becomes the smallest or largest value of its
// neighbourhood, a square or an approximate disc of a radius that may be fractional. Outside
// the image counts as the neutral value (255 for Minimum, 0 for Maximum). All four channels are
// worked alike on their premultiplied values.
//
// Square neighbourhoods take a horizontal and a vertical pass: up to a radius of 12 each takes
// its windows directly (a few operations a sample), beyond that a running extremum (three
// operations a sample whatever the radius). Round ones up to a radius of 16 take an exact disc;
// larger ones a disc of 16 followed by square and diagonal passes, an octagon. A fractional
// radius blends the results of the two whole radii around it.
#include <QCoroTask>

#include <string>

#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

enum class MinMaxOp { min, max };
// "MinMaxOp." + the value's name.
std::string toString(MinMaxOp value);

// The reaches of the passes that make a round neighbourhood of whole radius r.
struct RoundShape {
  int diagonal = 0;
  int disc = 0;
  int square = 0;
  bool operator==(const RoundShape&) const = default;
};
// r <= 16: a disc of r. Otherwise b = round((r - 16) x 0.96), p = round(b / (2 + sqrt 2)):
// diagonal p, disc 16, square b - 2p.
RoundShape roundShape(int r);

// The output rows of one band (halo floor(radius) + 1). A radius below 0 (or not a number) is 0.
Bytes minMaxRows(const BandSlice& slice, MinMaxOp op, bool round, double radius);
BandFunction minMaxBand(MinMaxOp op, bool round, double radius);

// Over CPU bands; the failures of runPixelateBands.
QCoro::Task<toolkit::Image> minMax(toolkit::Image image, MinMaxOp op, bool round, FilterRunContext context,
                                   double radius);

}  // namespace kestrune
