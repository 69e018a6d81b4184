#pragma once
// "shaders/extended_blend.frag": a layer composited onto its backdrop with a blend mode the
// canvas lacks, a blend-if range and channel switches; the result is the complete composite.
//   floats: 0, 1 width, height; 2 the mode's code (-1 normal; 0 linear burn, 1 linear dodge,
//           2 linear light, 3 vivid light, 4 pin light, 5 hard mix, 6 subtract, 7 divide,
//           8 darker colour, 9 lighter colour, 10 dissolve drawn as normal); 3 the blend-if
//           channel (0 grey, 1 red, 2 green, 3 blue; -1 no blend-if); 4..7 the layer's own range
//           and 8..11 the backdrop's range (low start, low end, high start, high end, 0..1);
//           12, 13, 14 red, green and blue on (1) or off (0)
//   samplers: 0 the backdrop, 1 the layer (the same size)
// Blend-if scales the layer's alpha by how far its own value lies inside its range and the
// backdrop's inside its; a channel that is off keeps the backdrop's value.
namespace toolkit {

void registerExtendedBlendKernel();

// The blended colour of one channel (straight colours 0..1) for a separable mode code.
float extendedBlendChannel(int mode, float backdrop, float source);
// How far `value` lies inside the range (lowStart, lowEnd, highStart, highEnd): 0 outside,
// fading in across the low end and out across the high end, 1 between.
float blendIfWeight(float value, float lowStart, float lowEnd, float highStart, float highEnd);

}  // namespace toolkit
