#pragma once
// Add Noise: seeded random noise, uniform or Gaussian, added to the straight colour of every
// visible pixel, the same value to all three channels (monochromatic) or one per channel. The
// seed comes from the image size, so an image gets the same noise every time (and so does any
// other image of that size). Alpha never changes.
#include <QCoroTask>

#include <cstdint>

#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/filters/noise_distribution.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// The worker's message: the image's bytes (changed in place and handed back), the amount as a
// fraction (1 = 100 %), the distribution, the monochromatic flag and the seed.
struct AddNoiseArgs {
  Bytes bytes;
  double amount = 0;
  bool gaussian = false;
  bool monochromatic = true;
  std::int64_t seed = 0;
};

// (width x 73856093) XOR (height x 19349663), in 64 bits.
std::int64_t addNoiseSeed(int width, int height);

// Spread a = amount x 255: uniform noise in [-a, a), Gaussian of standard deviation a / 2. Every
// pixel draws its samples (one when monochromatic, else R, G and B), transparent ones too, so the
// noise at a pixel depends only on its position and the seed. Opaque bytes become
// round(clamp(byte + noise)); partly transparent ones get the noise on their straight colour,
// premultiplied back and kept at most the alpha; transparent pixels stay as they are.
Bytes addNoiseBytes(AddNoiseArgs args);

// The image with noise added on a worker; an amount of 0.001 or less leaves the bytes as they
// are (the image is still made anew). FilterRefusal(kFilterCouldNotRead) when the pixels cannot
// be read; FilterCancelledSignal when the probe, asked once the noise is in, says stop.
QCoro::Task<toolkit::Image> addNoise(toolkit::Image image, NoiseDistribution distribution, bool monochromatic,
                                     FilterRunContext context, double amount);

}  // namespace kestrune
