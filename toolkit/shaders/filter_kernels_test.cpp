/*
 * The row kernels must produce exactly the bytes that their single-fragment versions give after
 * storeFragment, whichever path a row takes. Random premultiplied images are drawn through both,
 * over rows chosen to reach the eight-pixel lanes, the leftover pixels and the per-fragment
 * fallback. A last test checks the unsharp mask against values worked out by hand, since agreement
 * alone would not show that both are right.
 */
#include "toolkit/shaders/filter_kernels.h"
#include "toolkit/shaders/smart_sharpen_kernel.h"

#include <gtest/gtest.h>

#include <QPointF>

#include <random>
#include <vector>

namespace toolkit {
namespace {

// Premultiplied pixels of every alpha, transparent ones among them.
Image combinedImage(int w, int h, unsigned seed) {
  // The generator is seeded by the caller, so a failing pixel comes back on the next run.
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    // About one pixel in five is clear, a third of the rest are opaque, and the others take a
    // random alpha.
    const int a = rng() % 5 == 0 ? 0 : rng() % 3 == 0 ? 255 : static_cast<int>(rng() % 256);
    // Colour is drawn from 0 to a, which keeps the pixel validly premultiplied; at a = 0 the
    // modulus is 1 and the colour is 0.
    for (int k = 0; k < 3; ++k) px[i + k] = static_cast<std::uint8_t>(rng() % (a + 1));
    px[i + 3] = static_cast<std::uint8_t>(a);
  }
  return Image::fromPremultiplied(w, h, std::move(px));
}

// inputs() hands out pointers into this object, so the draw has to outlive the FragmentInputs made
// from it.
struct CombineDraw {
  std::vector<float> floats;
  Sampler samplers[2];
  FragmentInputs inputs() const { return {floats.data(), static_cast<int>(floats.size()), samplers, 2}; }
};

using CombineRowKernel = void (*)(const FragmentInputs&, const FragmentRow&, std::uint8_t*);
using CombineFragmentKernel = glsl::vec4 (*)(const FragmentInputs&, glsl::vec2);

// Counts matter as much as positions: 37 is four groups of eight and five left over, 29 is three
// groups and five, and 7 never fills a group. The row from -4.5 with 46 pixels runs past both
// sides of a 37-wide image.
void expectRowsAreSingleFragments(const FragmentInputs& in, CombineRowKernel row, CombineFragmentKernel one,
                                  const char* what) {
  // Straight rows (whole, from a column on, the bottom one) and rows the fast path leaves to the
  // fragments: past the edges, off the texel centres, stepping diagonally.
  for (const FragmentRow r : {FragmentRow{0.5, 3.5, 1, 0, 37}, FragmentRow{5.5, 22.5, 1, 0, 29},
                              FragmentRow{0.5, 0.5, 1, 0, 7}, FragmentRow{-4.5, 9.5, 1, 0, 46},
                              FragmentRow{0.25, 9.75, 1, 0, 20}, FragmentRow{2.5, 0.5, 0.5, 0.25, 30}}) {
    std::vector<std::uint8_t> fast(static_cast<std::size_t>(r.count) * 4);
    row(in, r, fast.data());
    for (int i = 0; i < r.count; ++i) {
      std::uint8_t px[4];
      // The position is computed as start plus i steps, the same expression the fallback in
      // combineRow uses, so rounding cannot differ between the two.
      storeFragment(one(in, glsl::vec2(QPointF(r.startX + i * r.stepX, r.startY + i * r.stepY))), px);
      for (int ch = 0; ch < 4; ++ch) {
        // The assertion leaves this helper at the first wrong byte, but the calling test goes on
        // with its next case.
        ASSERT_EQ(fast[static_cast<std::size_t>(i) * 4 + ch], px[ch])
            << what << " row " << r.startX << ", " << r.startY << " pixel " << i << " channel " << ch;
      }
    }
  }
}

TEST(FilterKernels, CombiningRowsGiveTheBytesOfSingleFragments) {
  const Image source = combinedImage(37, 23, 3);
  const Image blurred = combinedImage(37, 23, 4);
  // With linear filtering combineRow takes its fallback even for straight rows, so both paths are
  // compared on the same images.
  for (const SamplerFilter filter : {SamplerFilter::nearest, SamplerFilter::linear}) {
    struct Unsharp {
      float amount, threshold, knee;
    };
    // A knee of 0 selects the hard threshold, and only the third case goes through the smooth
    // ease-in.
    for (const Unsharp u : {Unsharp{1.5f, 0, 0}, Unsharp{3, 0, 0}, Unsharp{1.5f, 8 / 255.0f, 16 / 255.0f},
                            Unsharp{0.7f, 0.05f, 0}}) {
      CombineDraw d{{37, 23, u.amount, u.threshold, u.knee}, {Sampler(source, filter), Sampler(blurred, filter)}};
      expectRowsAreSingleFragments(d.inputs(), &unsharpMaskRow, &unsharpMaskFragment, "unsharp mask");
    }
    CombineDraw d{{37, 23}, {Sampler(source, filter), Sampler(blurred, filter)}};
    expectRowsAreSingleFragments(d.inputs(), &highPassRow, &highPassFragment, "high pass");
  }
}

TEST(FilterKernels, SmartSharpenRowsGiveTheBytesOfSingleFragments) {
  const Image source = combinedImage(37, 23, 5), removal = combinedImage(37, 23, 6);
  const Image shadow = combinedImage(37, 23, 7), light = combinedImage(37, 23, 8);
  const Image narrow = combinedImage(30, 23, 9);  // a tone image narrower than the draw
  // amount, noise threshold, shadow fade and width, highlight fade and width
  for (const std::vector<float>& p : {std::vector<float>{1.5f, 0, 0, 0, 0, 0}, std::vector<float>{3, 0.05f, 0, 0, 0, 0},
                                      std::vector<float>{1.7f, 0.02f, 0.5f, 0.4f, 0.25f, 0.3f}}) {
    // Width and height come first, then the six parameters, making eight floats.
    std::vector<float> floats{37, 23};
    floats.insert(floats.end(), p.begin(), p.end());
    for (const Image* tone : {&light, &narrow}) {
      const Sampler samplers[] = {Sampler(source, SamplerFilter::nearest), Sampler(removal, SamplerFilter::nearest),
                                  Sampler(shadow, SamplerFilter::nearest), Sampler(*tone, SamplerFilter::nearest)};
      expectRowsAreSingleFragments({floats.data(), static_cast<int>(floats.size()), samplers, 4}, &smartSharpenRow,
                                   &smartSharpenFragment, "smart sharpen");
    }
  }
}

TEST(FilterKernels, UnsharpMaskSharpensOnlyPastItsThreshold) {
  // Opaque grey 100 over a blurred 80: 100 + 1.5 x 20 = 130; a difference of 20 levels below a
  // threshold of 30 leaves it; a transparent pixel stays transparent.
  std::vector<std::uint8_t> src(9 * 4), blur(9 * 4);
  // Nine pixels make one group of eight and one left over: the clear pixel 4 sits inside the
  // group, and pixel 8 goes through the single-pixel code.
  for (int i = 0; i < 9; ++i) {
    const bool clear = i == 4;
    for (int k = 0; k < 3; ++k) {
      src[i * 4 + k] = clear ? 0 : 100;
      blur[i * 4 + k] = 80;
    }
    // Only the source is clear at pixel 4. The blurred copy stays opaque there, so the expected 0
    // shows that the output alpha comes from the source.
    src[i * 4 + 3] = clear ? 0 : 255;
    blur[i * 4 + 3] = 255;
  }
  const Image source = Image::fromPremultiplied(9, 1, src), blurred = Image::fromPremultiplied(9, 1, blur);
  for (const float threshold : {0.0f, 30 / 255.0f}) {
    CombineDraw d{{9, 1, 1.5f, threshold, 0},
           {Sampler(source, SamplerFilter::nearest), Sampler(blurred, SamplerFilter::nearest)}};
    std::uint8_t out[9 * 4];
    unsharpMaskRow(d.inputs(), {0.5, 0.5, 1, 0, 9}, out);
    for (int i = 0; i < 9; ++i) {
      const int expected = i == 4 ? 0 : threshold > 0 ? 100 : 130;
      EXPECT_EQ(out[i * 4], expected) << i << " threshold " << threshold;
      EXPECT_EQ(out[i * 4 + 3], i == 4 ? 0 : 255) << i;
    }
  }
}

}  // namespace
}  // namespace toolkit
