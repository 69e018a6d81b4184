/*
 * Checks the painter's helpers on plain values, then the painter itself by drawing a small square
 * and reading pixels back. The painter tests share the process-wide shader and field cache, so the
 * fixture resets both around each test. Since a draw that lacks something leaves the canvas blank,
 * these tests paint more than once or supply the missing program, field or gloss beforehand.
 */
#include "app/services/effects/bevel_emboss_painter.h"

#include <QCoreApplication>

#include <numbers>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/core/fill_style.h"
#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "app/services/effects/bevel_field_cache.h"
#include "app/services/effects/bevel_shader.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {


std::shared_ptr<const BevelEmbossEffect> bevelWith(BevelEmbossFields fields) {
  return std::make_shared<BevelEmbossEffect>(EffectCommon{.id = "bevel"}, std::move(fields));
}

LayerEffectPtr strokeWith(double width, StrokePosition position, double offset = 0) {
  return std::make_shared<StrokeEffect>(EffectCommon{.id = "stroke"},
                                        StrokeFields{.width = width, .position = position, .offset = offset});
}

// The rows sit on both sides of a step: 30 + 2 stays at 32 while 31 + 2 goes to 64, and a sum of
// exactly 64 is not rounded up again. The last row has its stroke edge inside the body and still
// gets the least pad.
TEST(BevelFieldPad, ComesInStepsOf32) {
  struct Case {
    BevelStyle style;
    BevelTechnique technique;
    double size;
    double strokeOuter;
    int pad;
  };
  const Case cases[] = {
      {BevelStyle::inner, BevelTechnique::smooth, 5, 0, 32},          // nothing outside: the least pad
      {BevelStyle::outer, BevelTechnique::chiselHard, 30, 0, 32},     // 30 + 2 fits 32
      {BevelStyle::outer, BevelTechnique::chiselHard, 31, 0, 64},     // 31 + 2 does not
      {BevelStyle::outer, BevelTechnique::smooth, 40, 0, 64},         // 40 + 14 + 2
      {BevelStyle::emboss, BevelTechnique::chiselSoft, 100, 0, 64},   // 50 + 12 + 2 fits 64 exactly
      {BevelStyle::strokeEmboss, BevelTechnique::smooth, 5, 70, 96},  // the stroke's edge: 70 + 1.75 + 2
      {BevelStyle::strokeEmboss, BevelTechnique::smooth, 5, -9, 32},
  };
  for (const Case& c : cases) {
    const auto bevel = bevelWith({.style = c.style, .technique = c.technique, .size = c.size});
    EXPECT_EQ(bevelFieldPad(*bevel, c.strokeOuter), c.pad) << "size " << c.size;
  }
}

TEST(BevelPassBlendMode, EveryExtendedModeMapsToACanvasMode) {
  const std::pair<ExtendedBlendMode, toolkit::BlendMode> table[] = {
      {ExtendedBlendMode::linearDodge, toolkit::BlendMode::plus},   {ExtendedBlendMode::linearBurn, toolkit::BlendMode::multiply},
      {ExtendedBlendMode::linearLight, toolkit::BlendMode::hardLight}, {ExtendedBlendMode::vividLight, toolkit::BlendMode::hardLight},
      {ExtendedBlendMode::pinLight, toolkit::BlendMode::hardLight},  {ExtendedBlendMode::hardMix, toolkit::BlendMode::hardLight},
      {ExtendedBlendMode::subtract, toolkit::BlendMode::difference}, {ExtendedBlendMode::divide, toolkit::BlendMode::colorDodge},
      {ExtendedBlendMode::darkerColor, toolkit::BlendMode::darken},  {ExtendedBlendMode::lighterColor, toolkit::BlendMode::lighten},
      {ExtendedBlendMode::dissolve, toolkit::BlendMode::srcOver},
  };
  // A mode added to the list of extended modes without a row here fails at this count.
  ASSERT_EQ(std::size(table), extendedBlendModes().size());
  for (const auto& [extended, canvas] : table) {
    EXPECT_EQ(LayerEffectRenderer::bevelPassBlendMode(ExtendedBlend{extended}), canvas) << extendedBlendModeName(extended);
  }
  EXPECT_EQ(LayerEffectRenderer::bevelPassBlendMode(NativeBlend{toolkit::BlendMode::overlay}), toolkit::BlendMode::overlay);
}

TEST(BevelStrokeBand, TheFirstStrokesEdges) {
  EXPECT_EQ(LayerEffectRenderer::bevelStrokeBand(EffectList()), std::make_pair(0.0, 0.0));
  // The first stroke gives 1 - 4 = -3 and -3 + 4 = 1. The second would give 0 to 10, so the result
  // shows that it is ignored.
  const EffectList effects({strokeWith(4, StrokePosition::inside, 1), strokeWith(10, StrokePosition::outside)});
  EXPECT_EQ(LayerEffectRenderer::bevelStrokeBand(effects), std::make_pair(-3.0, 1.0));
  EXPECT_EQ(LayerEffectRenderer::bevelStrokeBand(EffectList({strokeWith(6, StrokePosition::center)})),
            std::make_pair(-3.0, 3.0));
}

// The text is pinned because the cache cuts the layer id out of keys of this form when a layer is
// removed.
TEST(BevelFieldKey, LayerScaleAndPad) {
  EXPECT_EQ(LayerEffectRenderer::bevelFieldKey(_BevelContext{"layer", "sig", 2, {}}, 64), "layer|bevel@2.00|p64");
}

// The painter against the process's field cache and kernel, on a 40 px square silhouette.
class BevelPainterTest : public ::testing::Test {
 protected:
  const _BevelContext context{"bevel-layer", "sig-1", 1, {}};
  toolkit::Image silhouette = [] {
    // Transparent except for an opaque white square of 24 pixels, from 8 up to but not including
    // 32, so its edges lie well inside the image.
    std::vector<std::uint8_t> rgba(40 * 40 * 4, 0);
    for (int y = 8; y < 32; ++y)
      for (int x = 8; x < 32; ++x)
        for (int c = 0; c < 4; ++c) rgba[(static_cast<std::size_t>(y) * 40 + x) * 4 + c] = 255;
    return toolkit::Image::fromPremultiplied(40, 40, std::move(rgba));
  }();
  // Both singletons outlive a test, so a program or field left by an earlier one would change what
  // a first paint draws.
  BevelPainterTest() {
    BevelShader::instance().resetForTesting();
    BevelFieldCache::instance().clear();
  }
  ~BevelPainterTest() override {
    BevelShader::instance().resetForTesting();
    BevelFieldCache::instance().clear();
  }
  toolkit::Image paint(const BevelEmbossEffect& bevel) {
    return toolkit::drawToImageSync(100, 100, [&](toolkit::Canvas& canvas) {
      LayerEffectRenderer::paintBevelFromField(canvas, bevel, silhouette, {30, 30}, context, EffectList());
    });
  }
  static const std::uint8_t* at(const toolkit::Image& image, int x, int y) {
    return image.premultipliedData() + (static_cast<std::size_t>(y) * image.width() + x) * 4;
  }
  // Looks at alpha only: in premultiplied pixels, alpha 0 leaves no colour either.
  static bool blank(const toolkit::Image& image) {
    for (std::size_t i = 3; i < image.byteCount(); i += 4)
      if (image.premultipliedData()[i] != 0) return false;
    return true;
  }
  // Pad 32 holds for the bevels painted here; one that needs more gets another key, and
  // waitForField would not see its field.
  std::string fieldKey() const { return LayerEffectRenderer::bevelFieldKey(context, 32); }
  void waitForField() {
    ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return BevelFieldCache::instance().isFresh(fieldKey(), "sig-1"); }));
  }
};

// Light from straight above (angle 90 degrees); the body's square is at (38, 38) to (62, 62).
BevelEmbossFields litFromTop() {
  return {.size = 5, .angle = std::numbers::pi / 2, .highlightBlend = NativeBlend{toolkit::BlendMode::srcOver},
          .shadowBlend = NativeBlend{toolkit::BlendMode::srcOver}, .highlightOpacity = 1, .shadowOpacity = 1};
}

// Each paint gets one stage further: the first loads the program and returns before asking for a
// field, the second requests the field, and the third draws.
TEST_F(BevelPainterTest, DrawsOnceTheProgramAndTheFieldAreThere) {
  const auto bevel = bevelWith(litFromTop());
  EXPECT_TRUE(blank(paint(*bevel)));  // the program is loaded on the first draw
  EXPECT_TRUE(BevelShader::instance().isLoaded());
  EXPECT_TRUE(blank(paint(*bevel)));  // the field is computed off the paint
  waitForField();
  // The edge probes lie about 2 pixels inside the edges at 38 and 62, within the bevel's size of
  // 5; the middle is 12 pixels away from them.
  const toolkit::Image out = paint(*bevel);
  // The top edge takes the white highlight, the bottom edge the black shadow.
  const std::uint8_t* top = at(out, 50, 40);
  const std::uint8_t* bottom = at(out, 50, 59);
  EXPECT_GT(top[3], 100);
  EXPECT_EQ(top[0], top[3]);  // white
  EXPECT_GT(bottom[3], 100);
  EXPECT_EQ(bottom[0], 0);  // black
  EXPECT_EQ(at(out, 50, 50)[3], 0);  // the flat middle
  EXPECT_EQ(at(out, 10, 10)[3], 0);  // outside the body

  // Highlight opacity 0: only the shadow pass.
  auto fields = litFromTop();
  // Opacity is not part of the field's key or signature, so the field already computed serves this
  // paint without another wait.
  fields.highlightOpacity = 0;
  const toolkit::Image shadowOnly = paint(*bevelWith(fields));
  EXPECT_EQ(at(shadowOnly, 50, 40)[3], 0);
  EXPECT_GT(at(shadowOnly, 50, 59)[3], 100);
}

TEST_F(BevelPainterTest, ASizeOfZeroDrawsNothingAndAsksForNoField) {
  // Loaded first, so that a missing program cannot be what keeps the canvas blank.
  toolkit::testing::await(BevelShader::instance().preload());
  auto fields = litFromTop();
  fields.size = 0;
  EXPECT_TRUE(blank(paint(*bevelWith(fields))));
  // True only if the field is neither there nor being computed, so nothing was requested.
  EXPECT_TRUE(BevelFieldCache::instance().needsField(fieldKey(), "sig-1"));
}

TEST_F(BevelPainterTest, AFieldOfAnotherSizeIsNotUsed) {
  toolkit::testing::await(BevelShader::instance().preload());
  const auto bevel = bevelWith(litFromTop());
  paint(*bevel);
  waitForField();
  // With 2 pixels more on each side the body is 44 wide and needs a field of 108. The new
  // signature makes lookup fall back to the old field of 104, which the size check must turn down.
  silhouette = LayerEffectRenderer::paddedImage(silhouette, 2);  // the body grew; its field is stale
  const toolkit::Image out = toolkit::drawToImageSync(100, 100, [&](toolkit::Canvas& canvas) {
    LayerEffectRenderer::paintBevelFromField(canvas, *bevel, silhouette, {30, 30},
                                             _BevelContext{"bevel-layer", "sig-2", 1, {}}, EffectList());
  });
  EXPECT_TRUE(blank(out));
}

TEST_F(BevelPainterTest, AFailedProgramLoadIsNoReasonForASettledRenderToTryAgain) {
  // This loader throws, and the draw stops before it notes a field, so the watch holds one wait
  // and no fields. Its result then rests on that wait alone.
  BevelShader::instance().resetForTesting([]() -> toolkit::FragmentProgram { throw std::runtime_error("gone"); });
  BevelFieldCache& fields = BevelFieldCache::instance();
  auto watch = fields.openWatch();
  EXPECT_TRUE(blank(paint(*bevelWith(litFromTop()))));
  fields.closeWatch(watch);
  ASSERT_EQ(watch->waits.size(), 1u);
  EXPECT_FALSE(toolkit::testing::await(fields.whenWatchSettled(watch)));

  // A program that loads is progress.
  BevelShader::instance().resetForTesting();
  auto second = fields.openWatch();
  paint(*bevelWith(litFromTop()));
  fields.closeWatch(second);
  ASSERT_EQ(second->waits.size(), 1u);
  EXPECT_TRUE(toolkit::testing::await(fields.whenWatchSettled(second)));
}

TEST_F(BevelPainterTest, AGlossStillDecodingIsWaitedForThenUsed) {
  toolkit::testing::await(BevelShader::instance().preload());
  auto fields = litFromTop();
  fields.glossContour = EffectContour({{0, 0}, {0.5, 0.9}, {1, 1}});
  const auto bevel = bevelWith(fields);
  paint(*bevel);
  // The field has to land first. Otherwise the watched paint would stop at the field and not reach
  // the gloss.
  waitForField();
  BevelFieldCache& cache = BevelFieldCache::instance();
  // With the field fresh no field is noted in this watch, so the true result below comes from the
  // gloss load.
  auto watch = cache.openWatch();
  EXPECT_TRUE(blank(paint(*bevel)));
  cache.closeWatch(watch);
  ASSERT_EQ(watch->waits.size(), 1u);
  EXPECT_TRUE(toolkit::testing::await(cache.whenWatchSettled(watch)));
  EXPECT_FALSE(blank(paint(*bevel)));
}

}  // namespace
}  // namespace kestrune
