/*
 * Checks the render family at two levels. RecordingRender puts a recorder in place of the render
 * kernel, so tests can compare the composite, region, parameter record and seed each filter sends
 * without painting anything. The last two tests leave the kernel alone and look at the pixels that
 * come out. Declarations and the slider mapping are checked directly. Expected numbers assume the
 * 64 x 64 picture and an input scale of 1.
 */
#include "app/imaging/filters/specs/render_filter_specs.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/generators/pixel/clouds_generator.h"
#include "app/generators/pixel/fibers_generator.h"
#include "app/generators/pixel/lens_flare_generator.h"
#include "app/imaging/filters/specs/family_spec_test_support.h"

namespace kestrune {
namespace {

using toolkit::Image;
using toolkit::testing::await;

const FilterSpec& render(const std::string& id) { return specById(kRenderFilterSpecs(), id); }

FilterValuePtr colour(std::uint32_t argb) { return std::make_shared<ColorValue>(argb); }

// What one call of the render kernel was handed.
struct RenderCall {
  // Kept as the text toString gives, so the expectations compare against names such as
  // "RenderComposite.plus".
  std::string composite;
  RenderRegion region;
  // Shares ownership of the record, which therefore outlives the run and can be inspected
  // afterwards.
  GeneratorParamsPtr params;
  std::int64_t seed = -1;
};

// Installs its recorder on construction and collects calls in the order the runs make them. The
// kernel lambda holds this, so the object must not be copied or moved while the lambda is
// installed.
struct RecordingRender {
  KernelSeam seam;
  std::vector<RenderCall> calls;
  RecordingRender() {
    seam->renderFilterImage = [this](Image image, RenderComposite composite, RenderRegion region,
                                     GeneratorParamsPtr params, FilterRunContext, std::int64_t seed) {
      calls.push_back({toString(composite), region, std::move(params), seed});
      // The runner awaits an image, so the recorder has to answer with one for the run to finish.
      return answerImage(image);
    };
  }
  void run(const std::string& id, const FilterInput& input, const FilterValues& values) {
    // Waits for the run to complete, so its call is already in the list when this returns.
    await(render(id).run(input, values, FilterRunContext{}));
  }
};

TEST(RenderSpecs, DeclareFourListedSpecsWithoutMargins) {
  struct Expected {
    const char* id;
    const char* title;
    bool adjustable;
    std::vector<std::string> params;
  };
  const std::vector<Expected> expected = {
      {"clouds", "Clouds", false, {"seed", "foreground", "background"}},
      {"difference_clouds", "Difference Clouds", false, {"seed", "foreground", "background"}},
      {"fibers", "Fibers", true, {"variance", "strength", "foreground", "background", "seed"}},
      {"lens_flare", "Lens Flare", true, {"center", "brightness", "color"}},
  };
  // An assertion rather than an expectation, because the loop indexes both lists by the same
  // counter and would read past the shorter one.
  ASSERT_EQ(kRenderFilterSpecs().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const FilterSpec& s = *kRenderFilterSpecs()[i];
    expectDeclared(s, expected[i].id, expected[i].title, expected[i].adjustable, expected[i].params);
    EXPECT_FALSE(s.readyCheck) << s.id;
    EXPECT_FALSE(s.outset) << s.id;
    // The two preview checks are complementary: the flare must hold AutoPreview, and the other
    // three FullResPreview.
    EXPECT_EQ(std::holds_alternative<AutoPreview>(s.preview), s.id == "lens_flare") << s.id;
    EXPECT_EQ(std::holds_alternative<FullResPreview>(s.preview), s.id != "lens_flare") << s.id;
  }
  // The static casts check nothing at run time; they rely on the parameter positions listed in the
  // table above, such as index 1 being the foreground colour of clouds.
  const auto& fg = static_cast<const ColorParam&>(*render("clouds").params[1]);
  EXPECT_EQ(fg.initial, 0xFF000000u);
  EXPECT_EQ(fg.source, FilterColorSource::foreground);
  const auto& bg = static_cast<const ColorParam&>(*render("fibers").params[3]);
  EXPECT_EQ(bg.initial, 0xFFFFFFFFu);
  EXPECT_EQ(bg.source, FilterColorSource::background);
  const auto& tint = static_cast<const ColorParam&>(*render("lens_flare").params[2]);
  EXPECT_EQ(tint.initial, 0xFFFFF0D0u);
  // The flare's colour has no source, unlike the foreground and background colours, so its initial
  // value stands alone.
  EXPECT_FALSE(tint.source);
  const auto& centre = static_cast<const PointParam&>(*render("lens_flare").params[0]);
  EXPECT_EQ(centre.initialX, 0.35);
  EXPECT_FALSE(centre.isCentre);
  // The seed slider is the pixelate family's.
  const auto& seed = static_cast<const SliderParam&>(*render("clouds").params[0]);
  EXPECT_EQ(seed.max, 999999);
  EXPECT_EQ(seed.initial, 1);
}

TEST(RenderSpecs, FibersUnitMapsTheSliderOntoZeroToOne) {
  // Both ends, both initial slider values, the midpoint 31.5 / 63 = 0.5, and one value beyond each
  // end to show the clamp.
  for (const auto& [x, unit] : std::vector<std::pair<double, double>>{
           {1, 0}, {64, 1}, {16, 15.0 / 63}, {4, 3.0 / 63}, {32.5, 0.5}, {0, 0}, {100, 1}}) {
    EXPECT_DOUBLE_EQ(fibersUnit(x), unit) << x;
  }
}

TEST(RenderSpecs, CloudsAndFibersRenderOverTheLayersFrameRoundedIntoTheImage) {
  FilterInput input = wholeImageInput(familyPicture(), 1);
  input.frameRect = {-5.4, 10.5, 40.2, 90};  // partly outside the 64 x 64 image
  RecordingRender k;
  // The seed of 7.5 is deliberately not whole: the kernel must receive 8. The background is left
  // at its initial white.
  k.run("clouds", input, withValues(render("clouds"), {{"foreground", colour(0xFF112233)}, {"seed", numberValue(7.5)}}));
  k.run("difference_clouds", input, render("difference_clouds").defaults());
  k.run("fibers", input, withValues(render("fibers"), {{"variance", numberValue(64)}, {"background", colour(0xFF445566)}}));
  ASSERT_EQ(k.calls.size(), 3u);
  // From the frame above: left -5.4 is held to 0, top 10.5 rounds to 11, right 40.2 rounds to 40
  // and bottom 90 is held to 64.
  const RenderRegion region{0, 11, 40, 64};
  EXPECT_EQ(k.calls[0].composite, "RenderComposite.replace");
  EXPECT_EQ(k.calls[0].region, region);
  EXPECT_EQ(k.calls[0].seed, 8);
  const auto* clouds = dynamic_cast<const CloudsParams*>(k.calls[0].params.get());
  // dynamic_cast gives null for a record of another generator, so this has to stop the test before
  // the pointer is read.
  ASSERT_TRUE(clouds);
  CloudsParams expected;
  expected.scale = 0.3;
  expected.octaves = 5;
  expected.roughness = 0.5;
  expected.fgColor = 0xFF112233;
  expected.bgColor = 0xFFFFFFFF;
  expected.difference = false;
  EXPECT_EQ(*clouds, expected);

  // The same clouds, the difference taken by the kernel against the layer.
  EXPECT_EQ(k.calls[1].composite, "RenderComposite.difference");
  EXPECT_EQ(k.calls[1].region, region);
  EXPECT_EQ(k.calls[1].seed, 1);
  const auto* difference = dynamic_cast<const CloudsParams*>(k.calls[1].params.get());
  ASSERT_TRUE(difference);
  // The second run used the defaults, so only the foreground differs from the first record: black
  // in place of the chosen colour.
  expected.fgColor = 0xFF000000;
  EXPECT_EQ(*difference, expected);

  EXPECT_EQ(k.calls[2].composite, "RenderComposite.replace");
  EXPECT_EQ(k.calls[2].region, region);
  const auto* fibers = dynamic_cast<const FibersParams*>(k.calls[2].params.get());
  ASSERT_TRUE(fibers);
  EXPECT_DOUBLE_EQ(fibers->variance, 1);
  // Strength was not set, so this is the initial slider value 4 after mapping.
  EXPECT_DOUBLE_EQ(fibers->strength, 3.0 / 63);
  EXPECT_EQ(fibers->fgColor, 0xFF000000);
  EXPECT_EQ(fibers->bgColor, 0xFF445566);
}

TEST(RenderSpecs, LensFlareCoversTheImageWithItsCentreThroughTheVisibleRectangle) {
  // Padding of 10 on the left and 4 at the top, more on the other sides: the layer's middle
  // (20, 20) in source units is (30, 24) in the image, not the image's middle.
  FilterInput input = wholeImageInput(familyPicture(), 1);
  // The source rectangle spans 64 units over 64 pixels, so one unit is one pixel and only the
  // offsets of 10 and 4 matter.
  input.sourceRect = {-10, -4, 54, 60};
  input.visibleRect = {0, 0, 40, 40};
  input.frameRect = input.visibleRect;
  RecordingRender k;
  const FilterSpec& flare = render("lens_flare");
  k.run("lens_flare", input,
        withValues(flare, {{"center", std::make_shared<PointValue>(0.5, 0.5)}, {"brightness", numberValue(300)}, {"color", colour(0xFF0000FF)}}));
  k.run("lens_flare", input, flare.defaults());
  ASSERT_EQ(k.calls.size(), 2u);
  EXPECT_EQ(k.calls[0].composite, "RenderComposite.plus");
  // The region is the full image although the layer's frame is just 40 x 40.
  EXPECT_EQ(k.calls[0].region, (RenderRegion{0, 0, 64, 64}));
  EXPECT_EQ(k.calls[0].seed, 0);
  const auto* p = dynamic_cast<const LensFlareParams*>(k.calls[0].params.get());
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->centerX, 30.0 / 64);
  EXPECT_DOUBLE_EQ(p->centerY, 24.0 / 64);
  EXPECT_DOUBLE_EQ(p->brightness, 2.4);
  EXPECT_EQ(p->color, 0xFF0000FF);
  const auto* d = dynamic_cast<const LensFlareParams*>(k.calls[1].params.get());
  ASSERT_TRUE(d);
  EXPECT_DOUBLE_EQ(d->brightness, 0.8);
  // The initial centre of 0.35 goes the same way: 14 units into the visible rectangle plus 10 of
  // padding is pixel 24.
  EXPECT_DOUBLE_EQ(d->centerX, (0.35 * 40 + 10) / 64);
  EXPECT_EQ(k.calls[1].seed, 0);
}

TEST(RenderSpecs, EveryFilterRunsItsGeneratorOnANewImage) {
  // No recorder is installed here, so each spec goes through the kernel that really paints.
  const FilterInput input = wholeImageInput(familyPicture(), 1);
  for (const FilterSpecPtr& spec : kRenderFilterSpecs()) {
    SCOPED_TRACE(spec->id);
    const Image out = runAndCheckFresh(*spec, input, spec->defaults());
    // Catches a run that answers with a plain copy of its input.
    EXPECT_NE(out.premultipliedBytes(), input.image.premultipliedBytes());
  }
}

TEST(RenderSpecs, RealRunsKeepTransparencyAndAnEmptyFrame) {
  // The left half transparent, the right half opaque.
  std::vector<std::uint8_t> px(64 * 64 * 4, 0);
  for (int y = 0; y < 64; ++y) {
    for (int x = 32; x < 64; ++x) {
      std::uint8_t* p = &px[(y * 64 + x) * 4];
      p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 255;
    }
  }
  const Image half = Image::fromPremultiplied(64, 64, px);
  const std::vector<std::uint8_t> out =
      runAndCheckFresh(render("difference_clouds"), wholeImageInput(half, 1), render("difference_clouds").defaults())
          .premultipliedBytes();
  bool opaqueChanged = false;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const std::size_t i = (y * 64 + x) * 4;
      if (x < 32) {
        // All four bytes must stay 0, not just alpha: a premultiplied pixel with alpha 0 cannot
        // carry colour.
        ASSERT_EQ(std::vector<std::uint8_t>(out.begin() + i, out.begin() + i + 4), std::vector<std::uint8_t>(4, 0))
            << x << ", " << y;
      } else {
        ASSERT_EQ(out[i + 3], 255);
        // Gathered over the whole half, since a difference may leave single pixels as they were;
        // one changed pixel is enough.
        opaqueChanged = opaqueChanged || out[i] != 200 || out[i + 1] != 100 || out[i + 2] != 50;
      }
    }
  }
  EXPECT_TRUE(opaqueChanged);

  // A frame without width leaves the layer as it is.
  FilterInput flat = wholeImageInput(familyPicture(), 1);
  // Left and right are both 20, so the frame has height but no width.
  flat.frameRect = {20, 0, 20, 64};
  EXPECT_EQ(runAndCheckFresh(render("clouds"), flat, render("clouds").defaults()).premultipliedBytes(),
            flat.image.premultipliedBytes());
}

}  // namespace
}  // namespace kestrune
