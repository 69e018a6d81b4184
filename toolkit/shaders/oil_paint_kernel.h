#pragma once
// "shaders/oil_paint.frag": one of the two passes of the oil-paint look, drawn in bands.
//   floats: 0, 1 width, height of the pass input; 2 the band's top image row; 3 pass (0 the
//           strokes, 1 the clean-up and the light); 4 stroke length (pixels); 5 taps on each side
//           of a stroke; 6 bristle detail, 0..1; 7 clean-up length (pixels); 8, 9 the direction
//           the light comes from (cos, -sin of its angle: y downwards); 10 shine, 0..1;
//           11 lighting (1 on, 0 off); 12, 13 the shift that takes image pixels to content
//           pixels; 14 bristle fineness (1 / thickness in pixels)
//   samplers: 0 the pass input (linear); 1 the flow field over the whole image at its own size
//             (linear: R, G the doubled stroke angle as cos and sin around 0.5, B the
//             anisotropy); 2 a 256 x 256 noise tile (nearest; its red channel is used)
// Colours stay premultiplied; coverage is carried along the strokes with the colour.
namespace toolkit {

// The program's name and the counts its kernel reads.
struct OilPaintProgram {
  static constexpr const char* kAsset = "shaders/oil_paint.frag";
  static constexpr int kFloatCount = 15;
  static constexpr int kSamplerCount = 3;
};

void registerOilPaintKernel();

}  // namespace toolkit
