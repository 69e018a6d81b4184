#pragma once
// The two programs of the blur gallery's passes.
//
// "shaders/blur_gallery_spin.frag": the rotational blur of one spin pin.
//   floats: 0, 1 width, height; 2 image row of the band's top line; 3, 4 centre; 5, 6 axis (unit
//           vector of the pin's rotation); 7, 8 rx, ry (pixels); 9 feather; 10 spin angle (radians)
//   sampler: 0 the source (bilinear)
//
// "shaders/blur_gallery_lens.frag": the variable-radius blur of one iris or tilt-shift pin.
//   floats: 0, 1 width, height; 2 image row of the band's top line; 3, 4 origin (the negated
//           content origin, pixels); 5 tilt-shift (1) or iris (0); 6, 7 centre; 8, 9 axis; 10 rx
//           (iris half-width, tilt-shift focus half-width); 11 ry (iris half-height, tilt-shift
//           transition width); 12 exponent; 13 inner; 14 maxBlur; 15 distortion; 16 symmetric;
//           17 number of taps
//   samplers: 0 the source, 1 to 6 the pyramid levels of factors 2 to 64 (the level of factor f
//             holds the source at 1 / max(f / 2, 1) of its size, blurred by f source pixels),
//             all bilinear; 7 the 256 x 256 noise texture (nearest)
namespace toolkit {

// The programs' names and the counts their kernels read.
struct GallerySpinProgram {
  static constexpr const char* kAsset = "shaders/blur_gallery_spin.frag";
  static constexpr int kFloatCount = 11;
  static constexpr int kSamplerCount = 1;
};
struct GalleryLensProgram {
  static constexpr const char* kAsset = "shaders/blur_gallery_lens.frag";
  static constexpr int kFloatCount = 18;
  static constexpr int kSamplerCount = 8;
};

void registerGallerySpinKernel();
void registerGalleryLensKernel();

}  // namespace toolkit
