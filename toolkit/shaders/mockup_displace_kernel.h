#pragma once
// "shaders/mockup_displace.frag": pushes the pixels of an image by a displacement map laid over
// a rectangle of it.
//   floats: 0, 1 source width, height; 2, 3, 4, 5 map rect left, top, width, height (source
//           pixels); 6, 7 map width, height; 8 strength (source pixels)
//   samplers: 0 the source; 1 the map
// Inside the map rect the map, read bilinearly, gives the shift of each output pixel: red for x
// and green for y, each an 8-bit level whose middle (128) moves nothing and whose ends move by
// about +-strength, weighed by the map's alpha. The output reads the source bilinearly at the
// shifted position, clamped to its edges. Outside the rect (and with an empty rect or no map)
// the pixel is the source's own.
namespace toolkit {

void registerMockupDisplaceKernel();

}  // namespace toolkit
