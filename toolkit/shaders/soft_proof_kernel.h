#pragma once
// "shaders/soft_proof.frag": an image as it would print through a CMYK profile, read from the
// profile's lookup textures. Each texture samples the RGB cube on a 64 x 64 x 64 grid laid out
// as 64 tiles of 64 x 64 in a 512 x 512 image (tile column b mod 8, tile row b div 8, red to
// the right and green downwards inside a tile).
//   floats: 0, 1 width, height; 2 mode (0 the proofed colour, 1 the proofed colour with the
//           out-of-gamut colours covered by the warning colour, 2..5 the cyan, magenta, yellow
//           or black ink alone, drawn in its ink colour on white); 3 warning opacity;
//           4-6 warning colour (red, green, blue); 7-18 the ink colours (cyan, magenta, yellow,
//           black, three channels each)
//   samplers: 0 source, 1 proofed colour, 2 gamut mask (white outside the gamut),
//             3 cyan, magenta and yellow ink amounts, 4 black ink amount
// Colours are read through the cube trilinearly; the result keeps the source's alpha.
namespace toolkit {

void registerSoftProofKernel();

}  // namespace toolkit
