#pragma once
// "shaders/tone_brush.frag": dodging or burning an image under a brush stroke.
//   floats: 0, 1 width, height; 2 mode (0 dodge: lighter, 1 burn: darker); 3 range (0 the
//           shadows, 1 the midtones, 2 the highlights); 4 exposure, 0..1
//   samplers: 0 source, 1 the stroke (its alpha is how much of the brush each pixel got)
// The change at a pixel is exposure x stroke coverage x how much the pixel's luminance belongs
// to the range; the source's alpha is kept.
namespace toolkit {

void registerToneBrushKernel();

}  // namespace toolkit
