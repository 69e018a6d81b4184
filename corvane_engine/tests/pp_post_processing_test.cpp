// Post-processed views render graded pixels on the software GL driver.
#include <cmath>
#include <cstdlib>

#include <filament/Engine.h>
#include <filament/Texture.h>

#include "engine_test_support.h"
#include "rendering/geometry_builders.h"
#include "scene/scene_asset.h"
#include "pp_render_support.h"
#include "rendering/color_grading_state.h"
#include "rendering/post_processing_driver.h"

using namespace corvane;
using namespace corvane::testing;
using corvane::rendering::ColorGradingBuilder;
using corvane::rendering::ToneMapper;

namespace {

TEST(FramebufferFetchOverride, DisablesBothExtensionsAndKeepsWhatWasThere) {
  using rendering::extensionOverrideWithoutFramebufferFetch;
  // Null is what getenv gives for an unset variable; the result then has no leading space.
  EXPECT_EQ(extensionOverrideWithoutFramebufferFetch(nullptr),
            "-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent");
  EXPECT_EQ(extensionOverrideWithoutFramebufferFetch("+GL_ARB_foo"),
            "+GL_ARB_foo -GL_EXT_shader_framebuffer_fetch "
            "-GL_EXT_shader_framebuffer_fetch_non_coherent");
  // Applying it twice adds nothing.
  const std::string once = extensionOverrideWithoutFramebufferFetch("GL_ARB_foo");
  EXPECT_EQ(extensionOverrideWithoutFramebufferFetch(once.c_str()), once);
  // An extension the user names explicitly keeps the user's choice.
  EXPECT_EQ(extensionOverrideWithoutFramebufferFetch("+GL_EXT_shader_framebuffer_fetch"),
            "+GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent");
}

TEST(FramebufferFetchOverride, IsInTheEnvironmentOnceTheLibraryIsLoaded) {
  const char* value = std::getenv("MESA_EXTENSION_OVERRIDE");
  ASSERT_NE(value, nullptr);
  // The function returns its input unchanged only when both extension names already appear in it,
  // so equality shows the override is in place whatever else the variable holds.
  EXPECT_EQ(rendering::extensionOverrideWithoutFramebufferFetch(value), value);
}

struct PostCase {
  // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  bool fxaa;
  bool renderTarget;
};

class PostProcessedView : public EngineFixture, public ::testing::WithParamInterface<PostCase> {};

// A grey sky through the linear tone mapper comes out sRGB-encoded: graded, neither
// black nor the raw linear value.
TEST_P(PostProcessedView, GreySkyComesOutGraded) {
  const PostCase& c = GetParam();
  TRenderTarget* target = nullptr;
  TColorGrading* grading = nullptr;
  onRenderThread([&] {
    if (c.renderTarget) {
      // Without this the target stays null, and the null is what renderAndReadPixels gets in the
      // swap chain cases.
      target = makeColorDepthTarget(64);
      View_setRenderTarget(view, target);
    }
    ToneMapper* linear = ToneMapper_createLinear(engine);
    grading = ColorGrading_create(engine, linear);
    // The tone mapper is needed only while the grading is created, so it can go before the first
    // frame is drawn.
    ToneMapper_destroy(linear);
    View_setColorGrading(view, grading);
    View_setPostProcessing(view, true);
    // Dithering would add per-pixel noise to values that are compared within 3 steps.
    View_setDitheringEnabled(view, false);
    View_setAntiAliasing(view, false, c.fxaa, false);
    Scene_setSkybox(scene, Engine_buildColoredSkybox(engine, 0.18f, 0.18f, 0.18f, 1.0f));
    return 0;
  });
  std::vector<uint8_t> pixels = renderAndReadPixels(target);
  // 0.18 encodes to about 0.461, and 0.461 * 255 rounds to 118. The raw linear value would give
  // 46, far outside the tolerance of 3.
  const int expected = int(std::lround(rendering::srgbEncode(0.18f) * 255.0f));  // 118
  for (int y : {0, 32, 63}) {
    for (int x : {0, 32, 63}) {
      // Four bytes per pixel in rows of 64: pixel (63, 63) starts at (63 * 64 + 63) * 4 = 16380,
      // the last four of 16384 bytes.
      const size_t at = (size_t(y) * 64 + size_t(x)) * 4;
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(pixels[at + ch], expected, 3) << x << "," << y << " channel " << ch;
      }
      EXPECT_EQ(pixels[at + 3], 255);
    }
  }
  onRenderThread([&] {
    // The view must let go of the grading before it is destroyed, or it would keep pointing at a
    // dead object.
    View_setColorGrading(view, nullptr);
    ColorGrading_destroy(engine, grading);
    return 0;
  });
}

INSTANTIATE_TEST_SUITE_P(Paths, PostProcessedView,
                         ::testing::Values(PostCase{"FxaaIntoSwapChain", true, false},
                                           PostCase{"FxaaIntoRenderTarget", true, true},
                                           PostCase{"NoAntiAliasingIntoSwapChain", false, false},
                                           PostCase{"NoAntiAliasingIntoRenderTarget", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The effects showcases use run through the same post-processing: a small quad far
// brighter than white blooms into its surroundings, and an out-of-focus edge blurs.
class PostProcessingEffects : public RenderFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    // Setting up the target needs an engine, so this is skipped when the base set-up left none.
    // True turns post-processing on, which both effects depend on.
    if (engine) useRenderTarget(true);
  }
};

TEST_P(PostProcessingEffects, BloomSpreadsHighlightsOnlyWhenOn) {
  const bool bloom = GetParam();
  TMaterialInstance* bright = onRenderThread([&] {
    TMaterialInstance* mi = Material_createInstance(Material_createGizmoMaterial(engine));
    // Eight times white, so the highlight still holds energy above the displayable range for bloom
    // to spread.
    MaterialInstance_setParameterFloat4(mi, "baseColorFactor", 8.0, 8.0, 8.0, 1.0);
    View_setBloom(view, bloom, 0.5f);
    return mi;
  });
  addQuad(bright, -0.1f, -0.1f, 0.1f, 0.1f, -1.0f);  // pixels 29 to 35
  const auto p = render();
  EXPECT_GT(pixel(p, 32, 32)[0], 240) << "the highlight itself";
  // With x from -1 to 1 over 64 pixels, the quad's edges fall at 0.9 * 32 = 28.8 and 1.1 * 32 =
  // 35.2. Pixel 41 is therefore outside the quad, and light there has to come from bloom.
  const int halo = pixel(p, 41, 32)[0];
  if (bloom) {
    EXPECT_GT(halo, 10) << "six pixels beside the highlight";
  } else {
    EXPECT_LE(halo, 1) << "six pixels beside the highlight";
  }
  // Bloom may reach the corner faintly, hence the looser limit of 40; without it the corner must
  // stay black within one step.
  EXPECT_LE(pixel(p, 2, 2)[0], bloom ? 40 : 1) << "far corner";
}

TEST_P(PostProcessingEffects, DepthOfFieldBlursAnEdgeFarFromTheFocusDistance) {
  const bool blur = GetParam();
  TMaterialInstance* white = onRenderThread([&] {
    // Replaces the orthographic projection that useRenderTarget set. At 1 m a 45 degree view
    // reaches only tan(22.5 degrees) = 0.41 to each side, so a quad reaching out to 2 overfills
    // the left half and its edge at x = 0 lands on column 32.
    Camera_setProjectionFromFov(camera, 45.0, 1.0, 0.1, 100.0, 0);
    Camera_setExposure(camera, 1.0f, 1.0f / 125.0f, 100.0f);  // a wide aperture
    Camera_setFocusDistance(camera, 20.0f);
    View_setDepthOfField(view, blur, 4.0f, 0.01f, true, 0, 0);
    return Material_createInstance(Material_createSilhouetteMaterial(engine));
  });
  // The left half of the view at 1 m, far nearer than the focus at 20 m.
  addQuad(white, -2.0f, -2.0f, 0.0f, 2.0f, -1.0f);
  const auto p = render();
  // Columns 10 and 54 each lie 22 columns from the edge. These two limits hold with the effect on
  // as well, so the blur must stay local to the edge instead of washing out the whole frame.
  EXPECT_GT(pixel(p, 10, 32)[0], 200) << "well inside the quad";
  EXPECT_LT(pixel(p, 54, 32)[0], 40) << "well outside the quad";
  // Just outside the edge (column 32): light spills over only when blurred.
  const int beside = pixel(p, 34, 32)[0];
  if (blur) {
    EXPECT_GT(beside, 20);
  } else {
    EXPECT_LE(beside, 1);
  }
}

// The false run is the control: the same scene with the effect off shows that the spilled light
// comes from the effect and not from the geometry.
INSTANTIATE_TEST_SUITE_P(Effect, PostProcessingEffects, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace
