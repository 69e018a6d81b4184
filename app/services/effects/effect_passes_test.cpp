/*
 * Checks the effect passes from the inside out: the pass plan as text, the painters by the pixels
 * they leave on a 32 x 32 image, the renderer end to end, and the key tags as exact strings. Small
 * helpers build layers, effects and images, and the tests read the result back through Probe,
 * QImage or describe. Several tests swap the renderer's parts for a scope, so that hooks such as
 * texture lookup or map readiness answer from local variables. The effect cache, the bevel field
 * cache and the two shader holders are shared by the whole process, so tests that depend on their
 * state clear or reset them first, or read the state before they expect anything of it.
 */
#include "app/services/effects/effect_passes.h"

#include <QImage>

#include <set>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/kinds/color_overlay_effect.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/effects/kinds/reflection_effect.h"
#include "app/layers/effects/kinds/shadow_effects.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "app/core/number_text.h"
#include "app/core/fill_style.h"
#include "app/layers/gradient_fill/gradient_fill_layer.h"
#include "app/layers/material/layer_material.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/services/effects/bevel_emboss_painter.h"
#include "app/services/effects/bevel_field_cache.h"
#include "app/services/effects/image_serial.h"
#include "app/services/effects/bevel_shader.h"
#include "app/services/effects/contour_map_shader.h"
#include "app/services/effects/layer_effect_cache.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {
namespace {


// A body that fills its box with opaque blue.
class Box final : public EditorLayer {
 public:
  explicit Box(LayerCommon common) : EditorLayer(std::move(common)) {}
  std::string_view kindName() const override { return "box"; }
  void render(toolkit::Canvas& canvas, toolkit::Size) const override {
    // The box draws at its own bounds in document units and knows nothing of raster scale, so a
    // scaled raster has to come from the canvas transform. Its colour is pure blue: red or green
    // in a result must come from an effect, and a blue channel of 0 shows that the body itself was
    // not drawn there.
    const Rect b = bounds();
    canvas.drawRect(toolkit::Rect::fromLTRB(b.left, b.top, b.right, b.bottom), toolkit::Paint(toolkit::Color(0xFF0000FF)));
  }
  EditorLayerPtr copyWith(const LayerCommonChanges& c) const override { return copiedWith(*this, c); }
};

// The bounds are left, top, right, bottom, not a width and height: the default is a 16 x 16 box
// with 8 pixels free on every side of a 32 x 32 page, room enough to see a shadow outside it. By
// the same reading {8, 8, 8, 24} is a box of zero width.
Box boxWith(EffectList effects, double fillOpacity = 1, Rect bounds = {8, 8, 24, 24}) {
  return Box(LayerCommon{.id = "box", .fillOpacity = fillOpacity, .bounds = bounds, .effects = std::move(effects)});
}

EffectCommon common(const std::string& id, toolkit::BlendMode mode = toolkit::BlendMode::srcOver, bool enabled = true) {
  return EffectCommon{.id = id, .isEnabled = enabled, .blendMode = mode};
}
// The defaults give a black shadow straight under the body, for tests where only its presence or
// its mode matters. Tests that read pixels near an edge pass a blur of 0.5 or 0.01 so that the
// edge stays sharp enough to assert on.
LayerEffectPtr shadow(const std::string& id, toolkit::BlendMode mode = toolkit::BlendMode::srcOver, toolkit::Offset offset = {0, 0},
                      double blur = 1, double spread = 0) {
  return std::make_shared<DropShadowEffect>(
      common(id, mode), DropShadowFields{.fillStyle = solidFill(0xFF000000), .offset = offset, .blur = blur, .spread = spread});
}
LayerEffectPtr glow(const std::string& id, toolkit::BlendMode mode) {
  return std::make_shared<OuterGlowEffect>(common(id, mode), OuterGlowFields{.blur = 1});
}
LayerEffectPtr overlay(const std::string& id, toolkit::BlendMode mode = toolkit::BlendMode::srcOver, std::uint32_t argb = 0xFFFF0000) {
  return std::make_shared<ColorOverlayEffect>(common(id, mode), ColorOverlayFields{.fillStyle = solidFill(argb)});
}
// The stroke's offset is left at its default, and for such a stroke tracedStrokeContextFor gives
// no context. A test that needs a traced edge has to build its own stroke with an offset.
LayerEffectPtr stroke(const std::string& id) {
  return std::make_shared<StrokeEffect>(common(id), StrokeFields{.width = 1});
}
// A highlight opacity of 0 takes the highlight out of a hollow layer's plan, so the plan cases see
// the shadow's mode alone. With 0.5 the same bevel needs a highlight pass and a shadow pass.
LayerEffectPtr bevel(const std::string& id, double highlightOpacity, BlendChoice shadowBlend) {
  return std::make_shared<BevelEmbossEffect>(
      common(id), BevelEmbossFields{.shadowBlend = shadowBlend, .highlightOpacity = highlightOpacity});
}

// ---- plan -----------------------------------------------------------------------------------

// One pass written as "mode:[outer ids]/body/[interior ids]".
std::string describe(const std::vector<_CompositePass>& plan) {
  std::string out;
  for (const auto& pass : plan) {
    // Passes are parted by one space, in the order in which they are composited, so a change of
    // order fails the comparison as surely as a change of content.
    if (!out.empty()) out += " ";
    out += toolkit::blendModeName(pass.blendMode);
    out += ":[";
    for (const auto& e : pass.outerEffects) out += e->id + ",";
    out += "]";
    if (pass.includesBody) out += "body";
    out += "[";
    // Interior effects are written with their own mode as well as the pass's. In a hollow plan the
    // pass takes over the effect's mode and the copy is set to source-over: a multiply overlay "o"
    // reads "multiply:[][o@srcOver,]". Were the copy to keep its mode, the text would end in
    // "o@multiply" and the blend would be applied twice.
    for (const auto& e : pass.interiorEffects) out += e->id + "@" + toolkit::blendModeName(e->blendMode) + ",";
    out += "]";
  }
  return out;
}

// One row of the plan table: the effects, whether the layer is hollow, and the expected plan in
// the notation of describe. The name serves only to tell the rows apart in a failure message.
struct PlanCase {
  std::string name;
  EffectList effects;
  bool hollow;
  std::string plan;
};

TEST(EffectPassPlanTest, PlansAsTheTableSays) {
  // The rows pin the limits of the plan. Of four screen shadows the first three get a pass each
  // and the fourth falls back to a source-over pass before the body. Xor is no pass mode, so it
  // never splits anything. A solid layer keeps even a multiply overlay in its body pass, whose
  // interior list stays empty. A hollow layer that needs interior passes has no body pass at all:
  // its body text is missing from those rows.
  const std::vector<PlanCase> cases = {
      {"plain", {shadow("s"), overlay("o")}, false, "srcOver:[s,]body[]"},
      {"shadow, multiply glow, multiply overlay",
       {shadow("s"), glow("g", toolkit::BlendMode::multiply), overlay("o", toolkit::BlendMode::multiply)},
       false,
       "srcOver:[s,][] multiply:[g,][] srcOver:[]body[]"},
      {"four screens",
       {shadow("a", toolkit::BlendMode::screen), shadow("b", toolkit::BlendMode::screen), shadow("c", toolkit::BlendMode::screen),
        shadow("d", toolkit::BlendMode::screen)},
       false,
       "screen:[a,][] screen:[b,][] screen:[c,][] srcOver:[d,][] srcOver:[]body[]"},
      {"xor stays in the source-over pass", {shadow("x", toolkit::BlendMode::xor_)}, false, "srcOver:[x,]body[]"},
      {"hollow, all source-over", {shadow("s"), overlay("o"), stroke("k")}, true, "srcOver:[s,]body[]"},
      {"hollow overlay multiply and stroke", {overlay("o", toolkit::BlendMode::multiply), stroke("k")}, true,
       "multiply:[][o@srcOver,] srcOver:[][k@srcOver,]"},
      {"hollow bevel shadow multiply", {bevel("b", 0, NativeBlend{toolkit::BlendMode::multiply})}, true,
       "multiply:[][b@srcOver,]"},
      {"hollow bevel shadow source-over", {bevel("b", 0, NativeBlend{toolkit::BlendMode::srcOver})}, true, "srcOver:[]body[]"},
      {"hollow xor overlay", {overlay("o", toolkit::BlendMode::xor_)}, true, "srcOver:[]body[]"},
      {"special shadow on a hollow layer with a multiply overlay",
       {shadow("s", toolkit::BlendMode::screen), overlay("o", toolkit::BlendMode::multiply)},
       true,
       "screen:[s,][] multiply:[][o@srcOver,]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(EffectPasses::planCompositePasses(c.effects, c.hollow)), c.plan) << c.name;
  }
}

TEST(EffectPassPlanTest, HollowBevelCopiesSplitHighlightAndShadow) {
  // The helper sets no highlight mode, so the screen expected below is the bevel's default. Both
  // parts are visible and their modes differ from source-over, which is why one bevel turns into
  // two passes.
  const auto passes = EffectPasses::hollowInteriorPasses({bevel("b", 0.5, NativeBlend{toolkit::BlendMode::multiply})});
  ASSERT_TRUE(passes.has_value());
  ASSERT_EQ(passes->size(), 2u);
  // The highlight (screen) and the shadow (multiply), each alone with the other's opacity 0.
  EXPECT_EQ((*passes)[0].blendMode, toolkit::BlendMode::screen);
  EXPECT_EQ((*passes)[1].blendMode, toolkit::BlendMode::multiply);
  // The passes hold base-class pointers. A cast to a reference throws if the effect is no bevel,
  // so a wrong kind of copy fails the test here instead of being read as one.
  const auto& highlight = dynamic_cast<const BevelEmbossEffect&>(*(*passes)[0].interiorEffects[0]);
  const auto& shadowCopy = dynamic_cast<const BevelEmbossEffect&>(*(*passes)[1].interiorEffects[0]);
  EXPECT_EQ(highlight.shadowOpacity, 0);
  EXPECT_EQ(highlight.highlightOpacity, 0.5);
  // The pass already composites with screen, so the copy inside it must draw source-over. The same
  // holds for the shadow copy and its multiply.
  EXPECT_EQ(highlight.highlightBlend, BlendChoice(NativeBlend{toolkit::BlendMode::srcOver}));
  EXPECT_EQ(shadowCopy.highlightOpacity, 0);
  EXPECT_EQ(shadowCopy.shadowBlend, BlendChoice(NativeBlend{toolkit::BlendMode::srcOver}));
}

// ---- painters -------------------------------------------------------------------------------

// A 16 x 16 opaque blue square.
toolkit::Image square(int side = 16) {
  // Four bytes per pixel, all starting at zero, so the loop sets only blue and alpha. As alpha is
  // 255, the premultiplied values equal the plain ones. The cast comes before the multiplication
  // so that the size is computed in std::size_t and not in int.
  std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i + 2] = 255;
    px[i + 3] = 255;
  }
  return toolkit::Image::fromPremultiplied(side, side, std::move(px));
}

// Reads single pixels of an image as premultiplied bytes in the order red, green, blue, alpha,
// with rows following each other without padding. In a 32 pixel wide image the alpha of (24, 24)
// is byte (24 * 32 + 24) * 4 + 3 = 3171. Coordinates are not checked, so they must lie inside the
// image.
struct Probe {
  toolkit::Image image;
  int alpha(int x, int y) const { return image.premultipliedData()[(std::size_t(y) * image.width() + x) * 4 + 3]; }
  int channel(int x, int y, int c) const {
    return image.premultipliedData()[(std::size_t(y) * image.width() + x) * 4 + c];
  }
};

// Gives each drawing its own 32 x 32 image, with the painter's offsets counted from its top-left
// corner. Pixels the callback leaves alone have alpha 0, and many assertions rely on that to show
// that a painter kept off an area.
Probe paint32(const std::function<void(toolkit::Canvas&)>& draw) {
  return {toolkit::drawToImageSync(32, 32, draw)};
}

TEST(EffectPaintersTest, DropShadowFallsAtItsOffsetAndSpreads) {
  const auto body = square();
  const auto shadowed = paint32([&](toolkit::Canvas& c) {
    // The body lies at 4..20 and its shadow, moved by 6, at 10..26. So (24, 24) is in the shadow
    // only, while (6, 6) is in the body only and must stay clear: the painter adds the shadow and
    // leaves drawing the body to others.
    EffectPasses::paintOuterEffect(c, *shadow("s", toolkit::BlendMode::srcOver, {6, 6}, 0.5), body, {4, 4}, true, std::nullopt, 0,
                                   {});
  });
  EXPECT_GT(shadowed.alpha(24, 24), 200);  // inside the shifted square (10..26)
  EXPECT_EQ(shadowed.alpha(6, 6), 0);      // the body's own corner is not shadowed
  EXPECT_EQ(shadowed.channel(24, 24, 2), 0);  // black, not the body's blue

  // Here the offset is 0 and the blur next to nothing, so only the spread can move the edge. The
  // body covers 8..24. A spread of 3 widens that to 5..27, which takes in x = 6 but not x = 3,
  // while without spread x = 6 stays clear.
  const auto plain = paint32([&](toolkit::Canvas& c) {
    EffectPasses::paintOuterEffect(c, *shadow("s", toolkit::BlendMode::srcOver, {0, 0}, 0.01, 0), body, {8, 8}, true, std::nullopt, 0,
                                   {});
  });
  const auto spread = paint32([&](toolkit::Canvas& c) {
    EffectPasses::paintOuterEffect(c, *shadow("s", toolkit::BlendMode::srcOver, {0, 0}, 0.01, 3), body, {8, 8}, true, std::nullopt, 0,
                                   {});
  });
  EXPECT_EQ(plain.alpha(6, 16), 0);
  EXPECT_GT(spread.alpha(6, 16), 200);  // three pixels out to the left
  EXPECT_EQ(spread.alpha(3, 16), 0);
}

TEST(EffectPaintersTest, OverlayInnerShadowAndEmptyBodies) {
  const auto body = square();
  const auto overlaid = paint32([&](toolkit::Canvas& c) {
    // The body goes down first, as it would in a body pass. The opaque red overlay must then
    // replace its blue entirely, and alpha 0 at (4, 4) shows that the colour is cut to the body's
    // shape and does not fill the canvas.
    c.drawImage(body, {8, 8}, toolkit::Paint());
    EffectPasses::paintColorOverlay(c, dynamic_cast<const ColorOverlayEffect&>(*overlay("o")), body, {8, 8});
  });
  EXPECT_EQ(overlaid.channel(16, 16, 0), 255);
  EXPECT_EQ(overlaid.channel(16, 16, 2), 0);
  EXPECT_EQ(overlaid.alpha(4, 4), 0);

  // The body lies at 8..24 and the copy cut out of it, moved by 4, at 12..28. What remains is the
  // part of the body with x or y below 12: (9, 9) is in it, (20, 20) is not. The small blur keeps
  // the cut sharp, so the limits on alpha can be tight.
  auto inner = std::make_shared<InnerShadowEffect>(
      common("i"), InnerShadowFields{.fillStyle = solidFill(0xFF000000), .offset = {4, 4}, .blur = 0.01});
  const auto rim = paint32([&](toolkit::Canvas& c) { EffectPasses::paintInnerEffect(c, *inner, body, {8, 8}); });
  EXPECT_GT(rim.alpha(9, 9), 200);   // the top-left rim, uncovered by the shifted cut
  EXPECT_LT(rim.alpha(20, 20), 10);  // the inside, cut away
  EXPECT_EQ(rim.alpha(4, 4), 0);

  // A zero-sized body paints nothing and divides by nothing.
  const toolkit::Image empty;
  const auto none = paint32([&](toolkit::Canvas& c) {
    EffectPasses::paintOuterEffect(c, *shadow("s"), empty, {8, 8}, true, std::nullopt, 0, {});
    EffectPasses::paintInnerEffect(c, *inner, empty, {8, 8});
    EffectPasses::blitPassImage(c, empty, {0, 0}, toolkit::BlendMode::srcOver, 2, 1);
  });
  // ASSERT rather than EXPECT leaves the test at the first painted pixel; otherwise one stray fill
  // could report up to 1024 failures.
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(none.alpha(x, y), 0);
  }
  // Left and right are both 8, so the region has no width. The raster comes back as a null image,
  // the very kind of body that the painters above have to accept without drawing.
  const Box flat = boxWith({}, 1, {8, 8, 8, 24});
  EXPECT_TRUE(EffectPasses::rasterizeBodyRegion(flat, {32, 32}, {}, 1, toolkit::Rect::fromLTWH(8, 8, 0, 16)).isNull());
}

TEST(EffectPaintersTest, BlitScalesBackAndHoldsTheOpacity) {
  const auto body = square(16);
  // The image is in raster pixels and the canvas in page units, so the blit shrinks it by the
  // raster scale: 16 / 2 = 8 units a side. Without that step (12, 12) would be covered.
  const auto halved = paint32([&](toolkit::Canvas& c) { EffectPasses::blitPassImage(c, body, {2, 2}, toolkit::BlendMode::srcOver, 2, 1); });
  EXPECT_EQ(halved.alpha(5, 5), 255);
  EXPECT_EQ(halved.alpha(12, 12), 0);  // 16 pixels at scale 2 cover 8
  // An opacity outside 0..1 is held to the nearer end: 1.5 draws like 1 and -0.2 draws nothing.
  // Between them it scales alpha, 0.5 * 255 = 127.5, hence the tolerance of 2 around 128.
  const auto over = paint32([&](toolkit::Canvas& c) { EffectPasses::blitPassImage(c, body, {0, 0}, toolkit::BlendMode::srcOver, 1, 1.5); });
  EXPECT_EQ(over.alpha(4, 4), 255);
  const auto under = paint32([&](toolkit::Canvas& c) { EffectPasses::blitPassImage(c, body, {0, 0}, toolkit::BlendMode::srcOver, 1, -0.2); });
  EXPECT_EQ(under.alpha(4, 4), 0);
  const auto half = paint32([&](toolkit::Canvas& c) { EffectPasses::blitPassImage(c, body, {0, 0}, toolkit::BlendMode::srcOver, 1, 0.5); });
  EXPECT_NEAR(half.alpha(4, 4), 128, 2);
}

TEST(EffectPaintersTest, AReflectionGoesToItsPainterWithThePassModeAndTheLayerRect) {
  const auto body = square();
  const auto reflection = std::make_shared<ReflectionEffect>(common("r", toolkit::BlendMode::screen), ReflectionFields{});
  // Records what the painter was handed, so that the arguments can be checked after the drawing.
  // The effect is kept as a plain pointer, which stays valid because the reflection outlives the
  // list; comparing it shows that the very same effect arrived and not a copy.
  struct Call {
    const ReflectionEffect* effect;
    int width;
    toolkit::Offset offset;
    toolkit::BlendMode mode;
    toolkit::Rect rect;
  };
  std::vector<Call> calls;
  // Starts from the parts now in force and replaces one painter only, so whatever else
  // paintOuterEffect may call stays as it was.
  EffectPassParts parts = LayerEffectRenderer::parts();
  parts.paintReflection = [&](toolkit::Canvas& c, const ReflectionEffect& r, const toolkit::Image& image,
                              toolkit::Offset offset, toolkit::BlendMode mode, const toolkit::Rect& rect) {
    calls.push_back({&r, image.width(), offset, mode, rect});
    c.drawImage(image, offset, toolkit::Paint());
  };
  const toolkit::Rect layerRect = toolkit::Rect::fromLTWH(16, 16, 32, 32);
  {
    // The recording painter is in force for this block alone, and both calls are made inside it.
    // The block closes before the next set of parts is built, so the blank check below cannot
    // reach the recorder.
    const ScopedEffectPassParts scoped(parts);
    const auto drawn = paint32([&](toolkit::Canvas& c) {
      // The two calls differ only in the ownBlend flag. With true the effect has to apply its own
      // mode, so the painter receives screen; with false the pass image will be composited with
      // that mode later, so the painter receives source-over and the mode is not applied twice.
      EffectPasses::paintOuterEffect(c, *reflection, body, {4, 6}, true, std::nullopt, 0, layerRect);
      EffectPasses::paintOuterEffect(c, *reflection, body, {4, 6}, false, std::nullopt, 0, layerRect);
    });
    EXPECT_EQ(drawn.alpha(10, 10), 255);
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].effect, reflection.get());
  EXPECT_EQ(calls[0].width, body.width());
  EXPECT_EQ(calls[0].offset, toolkit::Offset(4, 6));
  EXPECT_EQ(calls[0].mode, toolkit::BlendMode::screen);  // drawn in a source-over pass with its own mode
  EXPECT_EQ(calls[1].mode, toolkit::BlendMode::srcOver);  // its own pass carries the mode
  EXPECT_EQ(calls[0].rect, layerRect);

  // Without a reflection painter the reflection draws nothing.
  EffectPassParts none = LayerEffectRenderer::parts();
  // An empty std::function throws when it is called, so this also shows that the painter is tested
  // before use.
  none.paintReflection = {};
  const ScopedEffectPassParts scoped(none);
  const auto blank = paint32([&](toolkit::Canvas& c) {
    EffectPasses::paintOuterEffect(c, *reflection, body, {4, 6}, true, std::nullopt, 0, layerRect);
  });
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(blank.alpha(x, y), 0);
  }
}

TEST(EffectPaintersTest, RasterizesTheRegionAtTheScale) {
  const Box box = boxWith({});
  // Bounds 8..24 at scale 2: 16..48; the region's top-left pixel is the image's.
  const auto image = EffectPasses::rasterizeBodyRegion(box, {32, 32}, {}, 2, toolkit::Rect::fromLTWH(16, 16, 32, 32));
  ASSERT_EQ(image.width(), 32);
  const Probe probe{image};
  EXPECT_EQ(probe.alpha(0, 0), 255);
  EXPECT_EQ(probe.alpha(31, 31), 255);
  EXPECT_EQ(probe.channel(10, 10, 2), 255);
}

// ---- through the renderer -------------------------------------------------------------------

TEST(EffectPassesRenderTest, ADropShadowAndAnOverlayShowOnThePage) {
  // The parts start empty, so whatever this render uses was put there by installEffectPasses. That
  // makes it a test of the installation as well as of the painters.
  EffectPassParts parts;
  installEffectPasses(parts);
  ScopedEffectPassParts scoped(std::move(parts));
  // The cache outlives single tests, and the layer id "box" is used throughout. Without clearing,
  // an earlier entry could be blitted and the first round would not draw afresh.
  LayerEffectCache::instance().clear();
  // The body covers 8..24 and its shadow 12..28. (12, 12) therefore shows the green overlay on the
  // body, (26, 26) the black shadow alone, and (4, 4) neither.
  const Box box = boxWith({shadow("s", toolkit::BlendMode::srcOver, {4, 4}, 0.5), overlay("o", toolkit::BlendMode::srcOver, 0xFF00FF00)});
  QImage target(32, 32, QImage::Format_RGBA8888_Premultiplied);
  for (int round = 0; round < 2; ++round) {  // drawn, then blitted from the cache
    // The target is wiped before each round, so the second round's pixels can only come from its
    // own blit.
    target.fill(Qt::transparent);
    {
      // The canvas lives in a block of its own, so that it has finished with the image before the
      // pixels are read.
      toolkit::Canvas canvas(target);
      LayerEffectRenderer::renderWithEffects(canvas, box, {32, 32}, false);
    }
    EXPECT_EQ(target.pixelColor(12, 12), QColor(0, 255, 0)) << round;  // the body under its overlay
    EXPECT_EQ(target.pixelColor(26, 26).alpha(), 255) << round;        // the shadow beyond it
    EXPECT_EQ(target.pixelColor(26, 26).green(), 0) << round;
    EXPECT_EQ(target.pixelColor(4, 4).alpha(), 0) << round;
  }
  LayerEffectCache::instance().clear();
}

// ---- key tags -------------------------------------------------------------------------------

TEST(EffectKeyTagsTest, TheEffectsHashFollowsWhatIsEnabled) {
  EXPECT_EQ(EffectPasses::effectsHash({}), "");
  const auto on = shadow("a");
  const auto off = std::make_shared<DropShadowEffect>(common("b", toolkit::BlendMode::srcOver, false), DropShadowFields{});
  // The effect "b" is disabled here and differs from the other disabled one in its blur alone. The
  // key must not change for it, or editing a hidden effect would needlessly throw away a cached
  // raster. Once enabled, the same effect has to change the key.
  const auto offChanged =
      std::make_shared<DropShadowEffect>(common("b", toolkit::BlendMode::srcOver, false), DropShadowFields{.blur = 30});
  const auto offEnabled = std::make_shared<DropShadowEffect>(common("b"), DropShadowFields{});
  const std::string base = EffectPasses::effectsHash({on, off});
  EXPECT_FALSE(base.empty());
  EXPECT_EQ(EffectPasses::effectsHash({on, offChanged}), base);
  EXPECT_NE(EffectPasses::effectsHash({on, offEnabled}), base);
  EXPECT_NE(EffectPasses::effectsHash({shadow("a", toolkit::BlendMode::srcOver, {0, 1})}), base);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

// A layer holding others, for the generations of a subtree.
class Folder final : public EditorLayer {
 public:
  // The folder takes over the list of children and paints nothing itself. Only its id and its
  // children matter to the tests that walk a group.
  Folder(std::string id, LayerList children) : EditorLayer(LayerCommon{.id = std::move(id)}), children_(std::move(children)) {}
  std::string_view kindName() const override { return "folder"; }
  void render(toolkit::Canvas&, toolkit::Size) const override {}
  // Hands out a pointer to the folder's own list, valid for as long as the folder lives. Through
  // it the tag functions recognise a group and go down into it.
  const LayerList* groupChildren() const override { return &children_; }
  EditorLayerPtr copyWith(const LayerCommonChanges& c) const override { return copiedWith(*this, c); }

 private:
  LayerList children_;
};

TEST(EffectKeyTagsTest, SubtreeGenerationsRunDepthFirst) {
  LayerEffectCache& cache = LayerEffectCache::instance();
  cache.clear();
  // Built from the inside out, since a folder takes its children on construction: G holds H and M,
  // and H holds L. Depth first gives G, H, L, M; going level by level would give G, H, M, L and
  // fail the comparison.
  const auto l = std::make_shared<Folder>("L", LayerList());
  const auto h = std::make_shared<Folder>("H", LayerList({l}));
  const auto m = std::make_shared<Folder>("M", LayerList());
  const Folder g("G", LayerList({h, m}));
  const std::string before = EffectPasses::subtreeGenerations(g);
  EXPECT_EQ(before, cache.generationTag("G") + "," + cache.generationTag("H") + "," + cache.generationTag("L") + "," +
                        cache.generationTag("M"));
  // L lies two levels below G, and invalidating it alone must still change G's text. Otherwise a
  // cached raster of the group would go on showing the old state of a layer deep inside it.
  cache.invalidateLayer("L");
  EXPECT_NE(EffectPasses::subtreeGenerations(g), before);
}

TEST(EffectKeyTagsTest, StrokeContextsFollowTheTracedEdgeAndTheOtherEffects) {
  // An offset of 3 makes this stroke follow a traced edge. The helper's plain stroke does not, and
  // so gets no context below.
  auto offsetStroke = std::make_shared<StrokeEffect>(common("k"), StrokeFields{.width = 2, .offset = 3});
  const Box box = boxWith({});
  EXPECT_FALSE(EffectPasses::tracedStrokeContextFor(box, {stroke("k")}, "", 1));
  const auto context = EffectPasses::tracedStrokeContextFor(box, {offsetStroke, shadow("s")}, "|g=1", 2);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->layerId, "box");
  EXPECT_EQ(context->rasterScale, 2);
  // The scale enters the edge key as "@" and its number, but only when it is not 1: the next line
  // has "box|body|0" for scale 1. The number goes through doubleText, so the expectation follows
  // that function's way of writing 2.
  EXPECT_EQ(EffectPasses::tracedEdgeKeyFor(*context), "box|body@" + doubleText(2) + "|0");
  EXPECT_EQ(EffectPasses::tracedEdgeKeyFor({"box", 1, ""}), "box|body|0");
  // The stroke's own settings do not change what is traced; the other effects and the source do.
  auto wider = std::make_shared<StrokeEffect>(common("k"), StrokeFields{.width = 9, .offset = 3});
  // Width 9 in place of 2 keeps the source key, so dragging the width need not trace the outline
  // again. Dropping the shadow or changing the source tag alters the key, because either may
  // change what is being traced.
  EXPECT_EQ(EffectPasses::tracedStrokeContextFor(box, {wider, shadow("s")}, "|g=1", 2)->sourceKey, context->sourceKey);
  EXPECT_NE(EffectPasses::tracedStrokeContextFor(box, {offsetStroke}, "|g=1", 2)->sourceKey, context->sourceKey);
  EXPECT_NE(EffectPasses::tracedStrokeContextFor(box, {offsetStroke, shadow("s")}, "|g=2", 2)->sourceKey,
            context->sourceKey);
  // The mark is 0 because no outline has been traced for this context; building a context does not
  // trace anything by itself.
  EXPECT_EQ(EffectPasses::strokeDashTagFor(*context), "|sd=" + context->sourceKey + ":0");
}

TEST(EffectKeyTagsTest, ContourMappedEffectsMarkTheKey) {
  auto centre = std::make_shared<InnerGlowEffect>(common("c"), InnerGlowFields{.source = GlowSource::center});
  auto edge = std::make_shared<InnerGlowEffect>(common("e"), InnerGlowFields{.source = GlowSource::edge});
  // A plain edge glow and a shadow do not go through the contour map, so they add nothing, not
  // even the "|ct=" prefix. The centre glow does, and in the second list it alone leaves a mark, 0
  // while the program is not loaded. The contour fixture resets the program after each of its
  // tests, so none of them leaves it loaded for this one.
  EXPECT_EQ(EffectPasses::contourTagFor({edge, shadow("s")}), "");
  EXPECT_EQ(EffectPasses::contourTagFor({centre, edge}), "|ct=0");
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

struct ContourPaintersTest : ::testing::Test {
  // Each test starts with the contour-map program unloaded, which the waiting checks need.
  // Resetting again afterwards keeps a loaded program, or a loader put in by a test, from reaching
  // tests outside the fixture.
  void SetUp() override { ContourMapShader::instance().resetForTesting(); }
  void TearDown() override { ContourMapShader::instance().resetForTesting(); }
};

TEST_F(ContourPaintersTest, ASatinWaitsForTheProgramThenDraws) {
  // Angle 0 moves the satin's copies sideways by 3 pixels, so the colour gathers at the left and
  // right edges. Inversion is off; with it on, the middle would be filled and the edges bare.
  auto satin = std::make_shared<SatinEffect>(common("t"), SatinFields{.fillStyle = solidFill(0xFFFF0000), .angleDeg = 0,
                                                                      .distance = 3, .size = 1, .invert = false});
  const auto body = square();
  auto paintSatin = [&] {
    return paint32([&](toolkit::Canvas& c) { EffectPasses::paintInnerEffect(c, *satin, body, {8, 8}); });
  };
  // The tag has to agree with what the painter does: 0 while the satin draws nothing, 1 once it
  // can draw. As the tag is part of the cache key, the blank render made while waiting is not
  // taken for the finished one.
  EXPECT_EQ(EffectPasses::contourTagFor({satin}), "|ct=0");
  const auto waiting = paintSatin();
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(waiting.alpha(x, y), 0);
  }
  toolkit::blockingWait(ContourMapShader::instance().preload());
  EXPECT_EQ(EffectPasses::contourTagFor({satin}), "|ct=1");
  const auto drawn = paintSatin();
  // The two bands differ near the left and right edges, not in the middle nor outside.
  EXPECT_GT(drawn.alpha(9, 16), 100);
  // In premultiplied pixels red equals alpha exactly when the colour is full red, so this checks
  // the tint whatever the strength of the band.
  EXPECT_EQ(drawn.channel(9, 16, 0), drawn.alpha(9, 16));
  EXPECT_LT(drawn.alpha(16, 16), 20);
  EXPECT_EQ(drawn.alpha(4, 16), 0);
}

TEST_F(ContourPaintersTest, InnerGlowFromTheCentreAndFromTheEdge) {
  toolkit::blockingWait(ContourMapShader::instance().preload());
  const auto body = square(24);
  auto glowFrom = [&](GlowSource source) {
    // The range of 0.4 sends the edge glow through the contour map too, so both sources are
    // compared on the same path. The 24 pixel body lies at 4..28: x = 4 is its left edge, (16, 16)
    // its centre and x = 2 outside it.
    auto glow = std::make_shared<InnerGlowEffect>(
        common("g"), InnerGlowFields{.fillStyle = solidFill(0xFFFFFFFF), .blur = 3, .source = source},
        GlowContourSettings{.range = 0.4});
    return paint32([&](toolkit::Canvas& c) { EffectPasses::paintInnerEffect(c, *glow, body, {4, 4}); });
  };
  const auto centre = glowFrom(GlowSource::center);
  const auto edge = glowFrom(GlowSource::edge);
  EXPECT_GT(centre.alpha(16, 16), 200);
  EXPECT_LT(centre.alpha(4, 16), centre.alpha(16, 16));
  EXPECT_GT(edge.alpha(4, 16), edge.alpha(16, 16));
  EXPECT_EQ(edge.alpha(2, 16), 0);  // cut to the body
}

TEST_F(ContourPaintersTest, AFailedProgramIsNotRetriedAndRendersNothing) {
  int loads = 0;
  ContourMapShader::instance().resetForTesting([&](const std::string&) -> toolkit::FragmentProgram {
    // Counted before the throw, so a failed attempt counts as well. The second preload must finish
    // without calling the loader again, which leaves the count at 1, and neither wait may pass the
    // exception on.
    ++loads;
    throw std::runtime_error("missing");
  });
  EXPECT_NO_THROW(toolkit::blockingWait(ContourMapShader::instance().preload()));
  EXPECT_NO_THROW(toolkit::blockingWait(ContourMapShader::instance().preload()));
  EXPECT_EQ(loads, 1);
  EXPECT_FALSE(ContourMapShader::instance().render(false, std::nullopt, square(), 0.5));
}

TEST_F(ContourPaintersTest, TheProgramGetsItsUniformsInOrder) {
  toolkit::blockingWait(ContourMapShader::instance().preload());
  // An amount ramp 0..1 across: from the edge it is turned round, the range stretches it.
  std::vector<std::uint8_t> px(256 * 4);
  // Pixel i is an opaque grey of value i, so the amount at x is x / 255 and the alpha that comes
  // out can be read as a function of x. The image is one row high, which is why alphaAt needs no
  // y.
  for (int i = 0; i < 256; ++i) {
    px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = static_cast<std::uint8_t>(i);
    px[i * 4 + 3] = 255;
  }
  const auto ramp = toolkit::Image::fromPremultiplied(256, 1, px);
  const auto plain = ContourMapShader::instance().render(false, std::nullopt, ramp, 0.5);
  const auto edge = ContourMapShader::instance().render(true, std::nullopt, ramp, 0.5);
  const auto inverted = ContourMapShader::instance().render(false, std::nullopt, ramp, 0.5, true);
  const auto narrow = ContourMapShader::instance().render(false, std::nullopt, ramp, 0.25);
  ASSERT_TRUE(plain && edge && inverted && narrow);
  auto alphaAt = [](const toolkit::Image& image, int x) { return image.premultipliedData()[x * 4 + 3]; };
  // A range of 0.5 leaves the amount as it is: 64 stays 64. Edge and inverted both turn it round,
  // 255 - 64 = 191. A range of 0.25 doubles it, 64 to 128, and 200 would become 400 and is held at
  // 255. Uniforms passed in the wrong order would upset at least one of these.
  EXPECT_NEAR(alphaAt(*plain, 64), 64, 1);
  EXPECT_NEAR(alphaAt(*edge, 64), 191, 1);
  EXPECT_NEAR(alphaAt(*inverted, 64), 191, 1);
  EXPECT_NEAR(alphaAt(*narrow, 64), 128, 2);
  EXPECT_EQ(alphaAt(*narrow, 200), 255);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

TEST(EffectKeyTagsTest, TheGradientTagHoldsTheWholePlacementAspectIncluded) {
  const auto ramp = GradientRamp::defaultRamp();
  // Only the aspect and the angle vary. Each call makes a new layer, so an equal tag for equal
  // values shows that the tag depends on the settings and not on the object.
  auto layerWith = [&](double aspect, double angle) {
    return GradientFillLayer(LayerCommon{.id = "g", .bounds = {0, 0, 10, 10}}, 1.0, ramp, GradientShape::radial, {0.5, 0.5},
                             angle, 1, false, false, GradientFillOptions{.aspect = aspect});
  };
  const std::string base = EffectPasses::gradientTagFor(layerWith(1, 0));
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // tag begins with "|gr=".
  EXPECT_EQ(base.rfind("|gr=", 0), 0u);
  EXPECT_NE(EffectPasses::gradientTagFor(layerWith(2, 0)), base);
  EXPECT_NE(EffectPasses::gradientTagFor(layerWith(1, 45)), base);
  EXPECT_EQ(EffectPasses::gradientTagFor(layerWith(1, 0)), base);
  // Layers and materials a tag does not concern give an empty text and leave their keys untouched.
  // The generator tag is empty here because no generator raster exists.
  EXPECT_EQ(EffectPasses::gradientTagFor(boxWith({})), "");
  EXPECT_EQ(EffectPasses::generatorTagFor(boxWith({})), "");
  EXPECT_EQ(EffectPasses::frostTagFor(nullptr), "");
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

TEST_F(ContourPaintersTest, ACurvedContourWaitsForItsLookupStrip) {
  toolkit::blockingWait(ContourMapShader::instance().preload());
  const ContourPreset* preset = contourPresetById("cone");
  ASSERT_NE(preset, nullptr);
  const std::optional<EffectContour> cone = preset->contour;
  auto satin = std::make_shared<SatinEffect>(common("t"), SatinFields{.angleDeg = 0, .distance = 3, .size = 1},
                                             GlowContourSettings{.contour = *cone});
  // The lookup strips belong to BevelShader, which the fixture does not reset. Another test in the
  // same process may already have built the strip for this contour, so the waiting state is
  // checked only if it is really missing.
  if (!BevelShader::instance().lutReady(*cone, false)) {
    EXPECT_EQ(EffectPasses::contourTagFor({satin}), "|ct=0");
    EXPECT_FALSE(EffectPasses::contourInputs(*cone, false).ready);
  }
  // The program is loaded already, so the strip is the one thing still wanting; the mark turns to
  // 1 as soon as it is there.
  toolkit::blockingWait(BevelShader::instance().ensureLut(*cone, false));
  EXPECT_EQ(EffectPasses::contourTagFor({satin}), "|ct=1");
  const auto inputs = EffectPasses::contourInputs(*cone, false);
  EXPECT_TRUE(inputs.ready);
  ASSERT_TRUE(inputs.lookup.has_value());
  EXPECT_EQ(inputs.lookup->width(), 256);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

// ---- texture, water, displacement and bevel tags -------------------------------------------

TEST(EffectKeyTagsTest, TheTextureTagMarksEachMapAndTheLightingProgram) {
  const toolkit::Image decoded = square(2);
  EffectPassParts parts;
  // Only the normal map counts as decoded; any other path gives no image and must show up as
  // pending. This lets one tag hold both states side by side.
  parts.materialTexture = [&](const std::string& path) -> std::optional<toolkit::Image> {
    if (path == "tex/normal.png") return decoded;
    return std::nullopt;
  };
  // The hook reads this variable by reference, so the test can load the lighting program halfway
  // through although the parts have been moved away. It is declared before the scoped parts and so
  // outlives them.
  bool lit = false;
  parts.textureLightingLoaded = [&] { return lit; };
  ScopedEffectPassParts scoped(std::move(parts));
  // Written in hexadecimal without prefix or padding, exactly as decodeTag has to write it. The
  // serial is taken from the same image that the hook returns, and copies of an image keep its
  // serial.
  const std::string serial = [&] {
    std::ostringstream s;
    s << std::hex << imageSerialOf(decoded);
    return s.str();
  }();

  const TextureMaterial plain(MaterialCommon{}, TextureMaterialFields{.textureAssetPath = "tex/colour.png"});
  EXPECT_EQ(EffectPasses::textureTagFor(&plain), "|t=pending");
  const TextureMaterial normalOnly(MaterialCommon{},
                                   TextureMaterialFields{.textureAssetPath = "tex/colour.png", .normalPath = "tex/normal.png"});
  // The program mark comes last and appears only with a normal map, since only then is the texture
  // lit. A colour map alone gives "|t=pending" and no "|ts=" at all.
  EXPECT_EQ(EffectPasses::textureTagFor(&normalOnly), "|t=pending|tn=" + serial + "|ts=0");
  const TextureMaterial full(MaterialCommon{}, TextureMaterialFields{.textureAssetPath = "tex/colour.png",
                                                                     .normalPath = "tex/normal.png",
                                                                     .armPath = "tex/arm.png"});
  lit = true;
  EXPECT_EQ(EffectPasses::textureTagFor(&full), "|t=pending|tn=" + serial + "|ta=pending|ts=1");
  // An arm map without a normal map is not lit and not part of the tag.
  const TextureMaterial armOnly(MaterialCommon{},
                                TextureMaterialFields{.textureAssetPath = "tex/colour.png", .armPath = "tex/arm.png"});
  EXPECT_EQ(EffectPasses::textureTagFor(&armOnly), "|t=pending");
  const GlassMaterial glass(MaterialCommon{}, GlassMaterialFields{});
  EXPECT_EQ(EffectPasses::textureTagFor(&glass), "");
  EXPECT_EQ(EffectPasses::textureTagFor(nullptr), "");
  EXPECT_EQ(EffectPasses::decodeTag("t", "tex/normal.png"), "|t=" + serial);
}

TEST(EffectKeyTagsTest, TheWaterTagFollowsTheFirstRippledReflection) {
  EffectPassParts parts;
  bool loaded = false;
  parts.waterReflectionLoaded = [&] { return loaded; };
  ScopedEffectPassParts scoped(std::move(parts));
  auto reflection = [](const std::string& id, ReflectionStyle style) {
    return std::make_shared<ReflectionEffect>(common(id), ReflectionFields{.style = style});
  };
  EXPECT_EQ(EffectPasses::waterShaderTagFor({shadow("s"), reflection("m", ReflectionStyle::mirror)}), "");
  // The style called water leaves no mark; ripple is the one that makes the tag depend on the
  // water program. In the next list the mirror comes first and is passed over, so the search goes
  // on to the first ripple instead of stopping at the first reflection.
  EXPECT_EQ(EffectPasses::waterShaderTagFor({reflection("w", ReflectionStyle::water)}), "");
  EXPECT_EQ(EffectPasses::waterShaderTagFor({reflection("m", ReflectionStyle::mirror), reflection("r", ReflectionStyle::ripple)}),
            "|wr=0");
  loaded = true;
  EXPECT_EQ(EffectPasses::waterShaderTagFor({reflection("r", ReflectionStyle::ripple)}), "|wr=1");
}

TEST(EffectKeyTagsTest, TheDisplacementTagNamesEachMapItsStrengthAndReadiness) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  auto smartWith = [&](const std::string& id, std::shared_ptr<const DisplacementSpec> displacement) {
    return std::make_shared<const SmartObjectLayer>(
        LayerCommon{.id = id, .bounds = {0, 0, 10, 10}},
        SmartObjectFields{.source = SmartObjectSource::create({10, 10}, {}), .sourceId = "src",
                          .displacement = std::move(displacement)});
  };
  const auto spec = std::make_shared<const DisplacementSpec>(bytes, Rect{0, 0, 10, 10}, 4);
  // The same map carried from a 10 x 10 box over to a 20 x 20 one. Its tag must differ from the
  // original's, or a resized layer would go on showing the old displacement.
  const auto sameBytesStronger = std::make_shared<const DisplacementSpec>(spec->mapped({0, 0, 10, 10}, {0, 0, 20, 20}));
  // The bytes equal those of the first map but sit in a buffer of their own. The tag still has to
  // change: maps are told apart by serial and not by content, which spares comparing the bytes.
  const auto otherBytes = std::make_shared<const DisplacementSpec>(
      std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3}), Rect{0, 0, 10, 10}, 4);

  EffectPassParts parts;
  std::set<std::string> ready;
  parts.displacementMapReady = [&](const std::string& layerId, const DisplacementSpec& d) {
    // Ready means that this layer has been prepared with this very map. Both parts are checked, so
    // a layer "d" holding another map does not pass as ready.
    return ready.count(layerId) > 0 && d.mapSerial() == spec->mapSerial();
  };
  ScopedEffectPassParts scoped(std::move(parts));

  const auto displaced = smartWith("d", spec);
  const std::string tag = EffectPasses::displacementTagFor(*displaced);
  // The entry reads id, "=", serial, ",", strength, mark and ";". The closing semicolon keeps the
  // entries of a group apart. Only the mark goes from "-" to "+" once the map is ready, which is
  // enough to have the layer drawn again.
  EXPECT_EQ(tag, "|dm=d=" + std::to_string(spec->mapSerial()) + "," + doubleText(4) + "-;");
  ready.insert("d");
  EXPECT_EQ(EffectPasses::displacementTagFor(*displaced), "|dm=d=" + std::to_string(spec->mapSerial()) + "," + doubleText(4) + "+;");
  EXPECT_NE(EffectPasses::displacementTagFor(*smartWith("d", otherBytes)), EffectPasses::displacementTagFor(*displaced));
  EXPECT_NE(EffectPasses::displacementTagFor(*smartWith("d", sameBytesStronger)),
            EffectPasses::displacementTagFor(*displaced));
  // Without a map: nothing; a group collects its children's in order.
  EXPECT_EQ(EffectPasses::displacementTagFor(*smartWith("p", nullptr)), "");
  EXPECT_EQ(EffectPasses::displacementTagFor(boxWith({})), "");
  // "p" has no map and leaves no trace, while "d" is found one folder further down. The prefix is
  // written once for the whole group and not once per folder, so the result equals the tag of "d"
  // alone.
  const Folder group("G", LayerList({smartWith("p", nullptr), std::make_shared<Folder>("H", LayerList({displaced}))}));
  EXPECT_EQ(EffectPasses::displacementTagFor(group), "|dm=d=" + std::to_string(spec->mapSerial()) + "," + doubleText(4) + "+;");
}

LayerEffectPtr reflectionNamed(const std::string& id, double gap) {
  return std::make_shared<ReflectionEffect>(common(id), ReflectionFields{.gap = gap});
}

TEST(EffectKeyTagsTest, BevelContextsFollowTheReflectionsTheSourceAndTheTransform) {
  LayerEffectCache::instance().clear();
  toolkit::Matrix4 moved;
  // The translation must come back as the context's world offset, in page units: it stays (30, -7)
  // although the raster scale is 2.
  moved.translate(30, -7);
  const Box box(LayerCommon{.id = "bx", .transform = moved, .bounds = {0, 0, 16, 16}});
  const auto b = bevel("b", 0.75, NativeBlend{toolkit::BlendMode::multiply});
  EXPECT_FALSE(EffectPasses::bevelFieldContextFor(box, {shadow("s"), stroke("k")}, "", 1));
  const auto context = EffectPasses::bevelFieldContextFor(box, {b, reflectionNamed("r", 2)}, "|g=1", 2);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->layerId, "bx");
  EXPECT_EQ(context->rasterScale, 2);
  EXPECT_EQ(context->worldOffset, toolkit::Offset(30, -7));
  // Other effects leave the source alone; reflections, the source tag and the generations do not.
  EXPECT_EQ(EffectPasses::bevelFieldContextFor(box, {b, shadow("s"), reflectionNamed("r", 2)}, "|g=1", 2)->sourceKey,
            context->sourceKey);
  EXPECT_NE(EffectPasses::bevelFieldContextFor(box, {b, reflectionNamed("r", 3)}, "|g=1", 2)->sourceKey, context->sourceKey);
  EXPECT_NE(EffectPasses::bevelFieldContextFor(box, {b, reflectionNamed("r", 2)}, "|g=2", 2)->sourceKey, context->sourceKey);
  // Kept for last, because a new generation changes the source key for good; made earlier, it
  // would turn the equality above into a mismatch.
  LayerEffectCache::instance().invalidateLayer("bx");
  EXPECT_NE(EffectPasses::bevelFieldContextFor(box, {b, reflectionNamed("r", 2)}, "|g=1", 2)->sourceKey, context->sourceKey);
  LayerEffectCache::instance().clear();
}

TEST(EffectKeyTagsTest, TheBevelTagMarksTheProgramFieldGlossPatternAndContour) {
  // The fields are layer id, source key, raster scale and world offset. The offset of (12, -3) is
  // what an unlinked pattern has to write into the tag.
  const _BevelContext context{"bt", "src", 1, {12, -3}};
  const ContourPreset* preset = contourPresetById("cone");
  ASSERT_NE(preset, nullptr);
  const EffectContour cone = preset->contour;
  EffectPassParts parts;
  // Both pattern hooks read this one flag, so readiness and image always agree, and the test can
  // switch them together later on.
  bool patternHeld = false;
  parts.seamlessPatternReady = [&](const std::string&) { return patternHeld; };
  parts.seamlessPattern = [&](const std::string&) -> std::optional<toolkit::Image> {
    if (!patternHeld) return std::nullopt;
    return square(4);
  };
  ScopedEffectPassParts scoped(std::move(parts));

  // A plain bevel: the program mark and one field mark.
  const std::string head = std::string("|bv=src:") + (BevelShader::instance().isLoaded() ? "1" : "0");
  EXPECT_EQ(EffectPasses::bevelTagFor(context, {bevel("b", 0.75, NativeBlend{toolkit::BlendMode::multiply})}), head + "0");
  // Gloss, an unlinked pattern and a contour each add their mark.
  BevelTexture texture{.pattern = "dots", .linkWithLayer = false};
  const auto rich = std::make_shared<BevelEmbossEffect>(
      common("r"), BevelEmbossFields{.glossContour = cone,
                                     .contour = BevelContour(true, cone),
                                     .texture = texture});
  const bool glossHeld = BevelShader::instance().glossReady(cone, false);
  const bool lutHeld = BevelShader::instance().lutReady(cone, false);
  // The marks follow the field mark in a fixed order: gloss "g" or "x", pattern "t" or "u",
  // contour "c" or "y". An unlinked pattern adds its world offset, since moving the layer shifts
  // the pattern under it: with all present the bevel reads "0gt@12,-3c".
  const std::string marks = std::string(glossHeld ? "g" : "x") + "u@" + doubleText(12) + "," + doubleText(-3) + (lutHeld ? "c" : "y");
  EXPECT_EQ(EffectPasses::bevelTagFor(context, {rich}), head + "0" + marks);
  patternHeld = true;
  toolkit::blockingWait(BevelShader::instance().ensureGloss(cone, false));
  toolkit::blockingWait(BevelShader::instance().ensureLut(cone, false));
  EXPECT_EQ(EffectPasses::bevelTagFor(context, {rich}), head + "0gt@" + doubleText(12) + "," + doubleText(-3) + "c");
  // A linked pattern carries no offset; a disabled texture or contour no mark.
  BevelTexture linked = texture;
  linked.linkWithLayer = true;
  BevelTexture off = texture;
  off.enabled = false;
  const auto linkedBevel = std::make_shared<BevelEmbossEffect>(common("l"), BevelEmbossFields{.texture = linked});
  const auto offBevel = std::make_shared<BevelEmbossEffect>(
      common("o"), BevelEmbossFields{.contour = BevelContour(false, cone), .texture = off});
  // Each bevel starts with its own field mark. The linked one adds "t" without an offset, as its
  // pattern moves with the layer; the one with texture and contour switched off adds nothing more
  // than its "0".
  EXPECT_EQ(EffectPasses::bevelTagFor(context, {linkedBevel, offBevel}), head + "0t" + "0");
}

TEST(EffectPassesRenderTest, ABevelLightsItsBodyOnceItsFieldLands) {
  EffectPassParts parts;
  installEffectPasses(parts);
  // installEffectPasses leaves the bevel painter to its owner, so it has to be installed
  // separately; without it the body would stay plain for ever.
  installBevelEmbossPainter(parts);
  ScopedEffectPassParts scoped(std::move(parts));
  LayerEffectCache::instance().clear();
  BevelFieldCache::instance().clear();
  toolkit::blockingWait(BevelShader::instance().preload());
  ASSERT_TRUE(BevelShader::instance().isLoaded());
  const auto lit = std::make_shared<BevelEmbossEffect>(
      common("b"), BevelEmbossFields{.size = 4, .useGlobalLight = false, .highlightOpacity = 1, .shadowOpacity = 1});
  const Box box = boxWith({lit}, 1, {0, 0, 32, 32});
  QImage target(32, 32, QImage::Format_RGBA8888_Premultiplied);
  auto paint = [&] {
    target.fill(Qt::transparent);
    toolkit::Canvas canvas(target);
    LayerEffectRenderer::renderWithEffects(canvas, box, {32, 32}, false);
  };
  // This first render does more than show the plain body: it makes the renderer note the field it
  // is missing, and the wait below is for that note.
  paint();
  // Before its field lands the body shows plain.
  EXPECT_EQ(target.pixelColor(16, 1), QColor(0, 0, 255));
  // The context and the pad must be what the renderer used: no source tag, scale 1 and, as there
  // is no stroke, an outer stroke reach of 0. Any difference gives another key, and the wait would
  // be for a field nobody asked for.
  const auto context = EffectPasses::bevelFieldContextFor(box, {lit}, "", 1);
  ASSERT_TRUE(context);
  const std::string fieldKey = LayerEffectRenderer::bevelFieldKey(*context, bevelFieldPad(*lit, 0));
  toolkit::blockingWait(BevelFieldCache::instance().whenNotedSettled({{fieldKey, context->sourceKey}}));
  ASSERT_TRUE(BevelFieldCache::instance().isFresh(fieldKey, context->sourceKey));
  paint();  // the key's field mark has changed: drawn again, not blitted from the cache
  // The light comes from the upper left: the top edge brightens, the bottom edge darkens, the
  // flat middle stays.
  const QColor top = target.pixelColor(16, 1);
  const QColor bottom = target.pixelColor(16, 30);
  // The body has no red of its own, so red at the top edge can only come from the highlight. At
  // the bottom its blue of 255 must have been darkened to below 200.
  EXPECT_GT(top.red(), 60);
  EXPECT_LT(bottom.blue(), 200);
  EXPECT_EQ(target.pixelColor(16, 16), QColor(0, 0, 255));
  LayerEffectCache::instance().clear();
  BevelFieldCache::instance().clear();
}

TEST(EffectPassesRenderTest, AnOuterBevelAndAStrokeEmbossShadeOutsideTheBody) {
  EffectPassParts parts;
  installEffectPasses(parts);
  installBevelEmbossPainter(parts);
  ScopedEffectPassParts scoped(std::move(parts));
  toolkit::blockingWait(BevelShader::instance().preload());
  ASSERT_TRUE(BevelShader::instance().isLoaded());
  for (const BevelStyle style : {BevelStyle::outer, BevelStyle::strokeEmboss}) {
    SCOPED_TRACE(testing::Message() << "style " << int(style));
    // Both styles use the layer id "box", so both caches are emptied before each round, and the
    // second style can pick up neither a raster nor a field of the first.
    LayerEffectCache::instance().clear();
    BevelFieldCache::instance().clear();
    const auto bevel = std::make_shared<BevelEmbossEffect>(
        common("b"), BevelEmbossFields{.style = style, .size = 4, .useGlobalLight = false, .highlightOpacity = 1,
                                       .shadowOpacity = 1});
    std::vector<LayerEffectPtr> list{bevel};
    // A stroke emboss shapes the stroke's band and needs a stroke to work on. This one lies wholly
    // outside the body, 4 pixels wide, so its shading can be read apart from the blue.
    if (style == BevelStyle::strokeEmboss) {
      list = {bevel, std::make_shared<StrokeEffect>(common("s"), StrokeFields{.fillStyle = solidFill(0xFF808080), .width = 4,
                                                                             .position = StrokePosition::outside})};
    }
    const EffectList effects(list);
    const Box box = boxWith(effects, 1, {16, 16, 48, 48});
    QImage target(64, 64, QImage::Format_RGBA8888_Premultiplied);
    auto paint = [&] {
      target.fill(Qt::transparent);
      toolkit::Canvas canvas(target);
      LayerEffectRenderer::renderWithEffects(canvas, box, {64, 64}, false);
    };
    paint();
    const auto context = EffectPasses::bevelFieldContextFor(box, effects, "", 1);
    ASSERT_TRUE(context);
    // The second value of the band is how far the stroke reaches outwards. It widens the field's
    // pad and so is part of the key; passing 0 here, as in the test without a stroke, would name
    // another field.
    const double strokeOuter = LayerEffectRenderer::bevelStrokeBand(effects).second;
    const std::string fieldKey = LayerEffectRenderer::bevelFieldKey(*context, bevelFieldPad(*bevel, strokeOuter));
    toolkit::blockingWait(BevelFieldCache::instance().whenNotedSettled({{fieldKey, context->sourceKey}}));
    ASSERT_TRUE(BevelFieldCache::instance().isFresh(fieldKey, context->sourceKey));
    paint();
    // Lit from the upper left: above the top edge the slope that faces up catches the light,
    // below the bottom edge the one facing down lies in shadow (for the stroke's ridge, its
    // outer flanks); the body's middle keeps its colour.
    const int reach = style == BevelStyle::outer ? 2 : 4;
    const QColor above = target.pixelColor(32, 16 - reach);
    const QColor below = target.pixelColor(32, 47 + reach);
    EXPECT_GT(above.alpha(), 60);
    EXPECT_GT(above.red(), 150);
    EXPECT_GT(below.alpha(), 60);
    // The stroke's grey of 128 per channel would give 256 for red and green together, so a sum
    // below 150 shows real darkening and not just the plain stroke.
    EXPECT_LT(below.red() + below.green(), 150);
    EXPECT_EQ(target.pixelColor(32, 32), QColor(0, 0, 255));
  }
  LayerEffectCache::instance().clear();
  BevelFieldCache::instance().clear();
}

}  // namespace
}  // namespace kestrune
