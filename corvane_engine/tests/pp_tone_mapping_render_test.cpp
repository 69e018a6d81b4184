// Tone mappers rendered: a grey ramp drawn with the Image material through each
// curve, compared with the stored measurements and with the reference formulas.
#include <cmath>

#include <filament/ColorGrading.h>

#include "pp_render_support.h"
#include "rendering/color_grading_state.h"

using namespace corvane;
using namespace corvane::testing;
using corvane::rendering::ColorGradingBuilder;
using corvane::rendering::kRampPoints;
using corvane::rendering::ToneMapper;

namespace {

class ToneMappingRamp : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    if (!engine) return;
    useRenderTarget(true);
    onRenderThread([this] {
      std::vector<float> ramp;
      for (int i = 0; i < kRampPoints; ++i) {
        const float v = rendering::rampInput(i);
        ramp.insert(ramp.end(), {v, v, v, 1.0f});
      }
      rampTexture = floatTexture(engine, kRampPoints, 1, ramp);
      mi = imageInstance(engine, material, rampTexture);
      return 0;
    });
    addQuad(mi, -1.0f, -1.0f, 1.0f, 1.0f, 0.5f);
  }

  // The grey (red channel) of ramp point i in the rendered frame, 0 to 255.
  std::vector<int> renderRamp(TColorGrading* grading) {
    onRenderThread([&] {
      View_setColorGrading(view, grading);
      return 0;
    });
    const auto pixels = render();
    std::vector<int> greys;
    for (int i = 0; i < kRampPoints; ++i) {
      const int x = int((i + 0.5f) * kSize / kRampPoints);
      const auto p = pixel(pixels, x, kSize / 2);
      EXPECT_NEAR(p[1], p[0], 2) << "ramp point " << i << " is not grey";
      EXPECT_NEAR(p[2], p[0], 2) << "ramp point " << i << " is not grey";
      greys.push_back(p[0]);
    }
    return greys;
  }

  TTexture* rampTexture = nullptr;
  TMaterial* material = nullptr;
  TMaterialInstance* mi = nullptr;
};

// The curve table the substitution works from is what this Filament renders.
TEST_F(ToneMappingRamp, StoredCurveMeasurementsMatchTheRenderedRamp) {
  for (int curve : rendering::kCandidateCurves) {
    TColorGrading* grading = onRenderThread([&] {
      return filament::ColorGrading::Builder()
          .toneMapping(static_cast<filament::ColorGrading::ToneMapping>(curve))
          .build(*engine);
    });
    const std::vector<int> greys = renderRamp(grading);
    for (int i = 0; i < kRampPoints; ++i) {
      EXPECT_NEAR(greys[i], std::lround(rendering::measuredDisplayResponse(curve, i) * 255.0f), 2)
          << "curve " << curve << " ramp point " << i;
    }
    onRenderThread([&] {
      View_setColorGrading(view, nullptr);
      engine->destroy(grading);
      return 0;
    });
  }
}

// The generic tone mapper with its usual parameters is drawn by the curve nearest
// its formula, and the rendered greys follow that formula closely.
TEST_F(ToneMappingRamp, GenericToneMapperRendersCloseToItsFormula) {
  ToneMapper reference;
  reference.kind = rendering::ToneMapperKind::generic;
  TColorGrading* grading = onRenderThread([&] {
    ToneMapper* generic = ToneMapper_createGeneric(engine, reference.contrast, reference.midGrayIn,
                                                   reference.midGrayOut, reference.hdrMax);
    ColorGradingBuilder* b = ColorGradingBuilder_create();
    ColorGradingBuilder_toneMapper(b, generic);
    ::testing::internal::CaptureStdout();
    TColorGrading* g = ColorGradingBuilder_build(b, engine);
    ::testing::internal::GetCapturedStdout();
    ColorGradingBuilder_destroy(b);
    ToneMapper_destroy(generic);
    return g;
  });
  ASSERT_NE(grading, nullptr);
  const std::vector<int> greys = renderRamp(grading);
  for (int i = 0; i < kRampPoints; ++i) {
    const float expected =
        rendering::srgbEncode(rendering::referenceResponse(reference, rendering::rampInput(i))) * 255.0f;
    EXPECT_NEAR(greys[i], expected, 7.0f) << "ramp point " << i;
  }
  onRenderThread([&] {
    View_setColorGrading(view, nullptr);
    ColorGrading_destroy(engine, grading);
    return 0;
  });
}

}  // namespace
