/*
 * Converts pixels between RGB, HSB and HSL, with the three components carried in the colour bytes.
 * The hsbHsl task hands a band function to the band runner, and each band is copied and rewritten
 * in place. A pixel is made straight, scaled to 0 .. 1, turned into RGB whatever the input model,
 * then into the output model, and premultiplied again. Hue is stored as a fraction of a full turn.
 */
#include "app/imaging/other/hsb_hsl.h"

#include <algorithm>
#include <utility>

namespace kestrune {

std::string toString(HsbHslMode value) {
  switch (value) {
    case HsbHslMode::rgb:
      return "HsbHslMode.rgb";
    case HsbHslMode::hsb:
      return "HsbHslMode.hsb";
    case HsbHslMode::hsl:
      return "HsbHslMode.hsl";
  }
  // Reached only by a value outside the enumerators, as the switch returns for each named one.
  return "HsbHslMode.rgb";
}

namespace {

struct Rgb {
  double r, g, b;
};

// The colour of hue h (0 .. 1; 1 counts as 0), chroma c and offset m.
Rgb fromHue(double h, double c, double m) {
  // Needed because a hue byte of 255 arrives as exactly 1, the same point on the circle as 0.
  if (h >= 1) h = 0;
  const double h6 = 6 * h;
  // The middle channel ramps up and down between sectors: h = 1/12 gives h6 = 0.5 and x = c / 2,
  // so the colour is (c, c / 2, 0) before the offset.
  const double x = c * (1 - std::abs(std::fmod(h6, 2.0) - 1));
  Rgb v;
  if (h6 < 1) v = {c, x, 0};
  else if (h6 < 2) v = {x, c, 0};
  else if (h6 < 3) v = {0, c, x};
  else if (h6 < 4) v = {0, x, c};
  else if (h6 < 5) v = {x, 0, c};
  else v = {c, 0, x};
  return {v.r + m, v.g + m, v.b + m};
}

// Expects mx and d to be the largest channel and the spread of c; comparing with == works because
// mx is a copy of one channel. Greys have no hue and return 0, which also avoids dividing by zero.
double hueOf(const Rgb& c, double mx, double d) {
  if (d == 0) return 0;
  double h;
  if (mx == c.r) {
    h = (c.g - c.b) / d;
    // Between magenta and red, green is below blue and the quotient is negative; a full turn of 6
    // brings it back into range.
    if (h < 0) h += 6;
  } else if (mx == c.g) {
    h = (c.b - c.r) / d + 2;
  } else {
    h = (c.r - c.g) / d + 4;
  }
  return h / 6;
}

}  // namespace

Bytes hsbHslRows(const BandSlice& slice, HsbHslMode input, HsbHslMode output) {
  const std::size_t rowLen = static_cast<std::size_t>(slice.width) * 4;
  // The slice's bytes begin at row sliceTop, so the band's first row is found relative to that.
  const std::size_t first = static_cast<std::size_t>(slice.start - slice.sliceTop) * rowLen;
  const std::size_t count = static_cast<std::size_t>(slice.end - slice.start) * rowLen;
  Bytes out(slice.bytes.begin() + static_cast<std::ptrdiff_t>(first),
            slice.bytes.begin() + static_cast<std::ptrdiff_t>(first + count));
  // Returning before the loop keeps the bytes exact, including any colour held under alpha 0.
  if (input == output) return out;
  for (std::size_t i = 0; i < out.size(); i += 4) {
    std::uint8_t* p = &out[i];
    const int a = p[3];
    if (a == 0) {
      p[0] = p[1] = p[2] = 0;
      continue;
    }
    const double c0 = unpremultiply(p[0], a) / 255.0, c1 = unpremultiply(p[1], a) / 255.0,
                 c2 = unpremultiply(p[2], a) / 255.0;
    Rgb c{c0, c1, c2};
    if (input == HsbHslMode::hsb) {
      const double chroma = c1 * c2;
      c = fromHue(c0, chroma, c2 - chroma);
    } else if (input == HsbHslMode::hsl) {
      // Chroma peaks at half lightness and shrinks to 0 at black and white: l = 0.25 with full
      // saturation gives 0.5, and the channels then run from 0 to 0.5.
      const double chroma = (1 - std::abs(2 * c2 - 1)) * c1;
      c = fromHue(c0, chroma, c2 - chroma / 2);
    }
    const double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b}), d = mx - mn;
    double o[3] = {c.r, c.g, c.b};
    if (output == HsbHslMode::hsb) {
      o[0] = hueOf(c, mx, d);
      o[1] = mx == 0 ? 0 : d / mx;
      o[2] = mx;
    } else if (output == HsbHslMode::hsl) {
      const double l = (mx + mn) / 2;
      o[0] = hueOf(c, mx, d);
      // Black and white would make the divisor 0, but their spread is 0 too and they take the
      // other branch. The cap absorbs rounding just above 1.
      o[1] = d > 0 ? std::min(1.0, d / (1 - std::abs(2 * l - 1))) : 0;
      o[2] = l;
    }
    for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(premultiply(byteRound(o[k] * 255), a));
  }
  return out;
}

BandFunction hsbHslBand(HsbHslMode input, HsbHslMode output) {
  return [input, output](const BandSlice& slice) { return hsbHslRows(slice, input, output); };
}

QCoro::Task<toolkit::Image> hsbHsl(toolkit::Image image, HsbHslMode input, HsbHslMode output,
                                   FilterRunContext context) {
  // Halo 0, because a pixel depends on no neighbour.
  QCoro::Task<toolkit::Image> running =
      runPixelateBands(std::move(image), 0, std::move(context), hsbHslBand(input, output));
  toolkit::Image out = co_await std::move(running);
  co_return out;
}

}  // namespace kestrune
