#pragma once
// Mezzotint: every colour channel of every pixel becomes full (its alpha) or nothing, by a
// seeded 10-bit threshold shared by all pixels of one pattern element: a square dot, a run
// along a row or a run along either diagonal. The pattern is measured from the content origin,
// so padding moves nothing, and its elements grow with the input scale.
#include <QCoroTask>

#include <cstdint>
#include <string>

#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// Indices 0 to 3 are dots, 4 to 6 lines, 7 to 9 strokes.
enum class MezzotintType {
  fineDots,
  mediumDots,
  grainyDots,
  coarseDots,
  shortLines,
  mediumLines,
  longLines,
  shortStrokes,
  mediumStrokes,
  longStrokes,
};
// "MezzotintType." + the value's name.
std::string toString(MezzotintType type);

// The band function (no halo needed): w x (end - start) x 4 bytes. A type index outside 0 .. 9
// is taken as fineDots. FilterRefusal(kFilterCouldNotRead) when the origin or the scale gives
// no integer pixel coordinates or element sizes.
Bytes mezzotintBand(const BandSlice& slice, int typeIndex, std::int64_t seed, double originX, double originY,
                    double scale);
BandFunction mezzotintWork(int typeIndex, std::int64_t seed, double originX, double originY, double scale);

// The kernel over CPU bands. FilterRefusal(kFilterCouldNotRead) when the pixels cannot be read
// or the origin or scale cannot be measured in whole pixels; FilterCancelledSignal when the probe
// stops the run.
QCoro::Task<toolkit::Image> mezzotint(toolkit::Image image, FilterRunContext context, std::int64_t seed,
                                      MezzotintType type, double originX, double originY, double scale);

}  // namespace kestrune
