#pragma once
// "shaders/water_reflection.frag": the rippled, mirrored reflection of a source rectangle of a
// body image, drawn into an output rectangle whose top edge is the waterline. Output row y
// shows the body row y / stretch above the bottom of the source rectangle, moved by a wave
// that grows with depth t = y / height: sideways by
//   ripple x t^0.8 x (0.55 sin(2 pi y / L + p0 + 0.35 k x + px) + 0.3 sin(2 pi y / (0.53 L) + p1 - 0.6 k x)
//                     + 0.15 sin(2 pi y / (0.29 L) + p2 + 1.1 k x + px)),
// L = wavelength x (1 + 2t), k = 2 pi / wavelength, px = 2 pi fract(seed x 0.6180339887), and
// vertically by ripple x 0.15 x t x sin(2 pi y / (0.7 wavelength) + p0 + 0.5 k x). Each row is
// also shifted by y x tan(skew) and widened by 1 + t x perspective / 2 about the centre x.
// Pixels whose source falls outside the body image are transparent; the source is read
// texel by texel (nearest), the vertical source held inside the source rectangle.
//   floats: 0, 1 output width, height; 2..5 source left, top, width, height (body pixels);
//           6 ripple (pixels), 7 wavelength (pixels); 8, 9, 10 the seed's three phases;
//           11 the seed; 12, 13 body image width, height; 14 perspective; 15 stretch;
//           16 tan(skew); 17 the centre x, from the output's left edge
//   sampler: 0 the body image
#include "toolkit/shaders/fragment_program.h"

namespace toolkit {

void registerWaterReflectionKernel();

}  // namespace toolkit
