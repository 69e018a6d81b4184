#pragma once
// "shaders/distort.frag": seven geometric distortions of a frame of the image, each an inverse
// map from an output pixel to the source position it shows, read bilinearly.
//   floats: 0, 1 source width, height; 2, 3, 4, 5 frame left, top, right, bottom (whole
//           pixels); 6, 7 centre; 8 kind (0 twirl, 1 pinch, 2 spherize, 3 zigzag, 4 polar,
//           5 offset table, 6 displace); 9 edges (0 wrap, 1 repeat); 10 to 13 the kind's
//           parameters; 14 to 17 unused; 18, 19 offset-table width, height; 20, 21
//           displacement-map width, height
//   samplers: 0 the source; 1 the offset table (one RGBA8 pixel per offset, rows first);
//             2 the displacement map
// Pixels outside the frame are the source's own. Inside it, a position outside the frame reads
// the frame wrapped around (wrap) or its edge pixels (repeat); so do the bilinear neighbours.
// A position that is not a number leaves the pixel as it was.
namespace toolkit {

// The program's name and the counts its kernel reads.
struct DistortProgram {
  static constexpr const char* kAsset = "shaders/distort.frag";
  static constexpr int kFloatCount = 22;
  static constexpr int kSamplerCount = 3;
};

void registerDistortKernel();

}  // namespace toolkit
