#pragma once
// HSB/HSL: the three colour channels of every pixel read as the components of one colour model
// (RGB, HSB or HSL) and written as those of another, so that, say, hue lands in red.
#include <QCoroTask>

#include <cmath>
#include <string>

#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

enum class HsbHslMode { rgb, hsb, hsl };
// "HsbHslMode." + the value's name.
std::string toString(HsbHslMode value);

// A straight channel value v (0 .. 255) under alpha a: v for a = 255, else (a v + 127) div 255.
inline int premultiply(int v, int a) { return a == 255 ? v : (a * v + 127) / 255; }

// A real value in byte units made a byte: 0 at or below 0 (and for not-a-number), 255 at or
// above 255, else rounded half away from zero.
inline int byteRound(double x) {
  if (!(x > 0)) return 0;
  if (x >= 255) return 255;
  return static_cast<int>(std::lround(x));
}

// The output rows of one band (halo 0).
Bytes hsbHslRows(const BandSlice& slice, HsbHslMode input, HsbHslMode output);
BandFunction hsbHslBand(HsbHslMode input, HsbHslMode output);

// Over CPU bands; the failures of runPixelateBands.
QCoro::Task<toolkit::Image> hsbHsl(toolkit::Image image, HsbHslMode input, HsbHslMode output,
                                   FilterRunContext context);

}  // namespace kestrune
