/*
 * Checks which passes the layer effect renderer makes, how it blits them and what it keeps in the
 * cache, using painters that write down their calls instead of drawing effects. Recorder builds a
 * set of EffectPassParts whose lambdas note each call in the recorder, and ScopedEffectPassParts
 * installs that set. A test then paints a small box layer onto a 200 x 200 image and compares the
 * recorded calls, blits and rasters, the cache keys and a few pixels. The parts and the
 * LayerEffectCache are shared by the whole process, so the fixture empties the cache around each
 * test, and the object that the installed lambdas point into has to outlive the scope that
 * installed them.
 */
#include "app/services/effects/layer_effect_renderer.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/color/color.h"
#include "app/core/fill_style.h"
#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/bevel/bevel_settings.h"
#include "app/layers/effects/kinds/color_overlay_effect.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/effects/kinds/reflection_effect.h"
#include "app/layers/effects/kinds/shadow_effects.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/material/layer_material.h"
#include "app/services/effects/layer_effect_cache.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/core/logger.h"

namespace kestrune {
namespace {

using Strings = std::vector<std::string>;
using LayerEffectRendererPixels = const std::uint8_t*;

// ---- a layer, effects, images ----------------------------------------------------------------

// A body that fills its box with opaque blue and counts its paints.
class LayerEffectRendererBox final : public EditorLayer {
 public:
  explicit LayerEffectRendererBox(LayerCommon layerEffectRendererCommon) : EditorLayer(std::move(layerEffectRendererCommon)) {}
  std::string_view kindName() const override { return "box"; }
  void render(toolkit::Canvas& canvas, toolkit::Size) const override {
    // The counter sits behind a pointer because render is const; a copy-constructed box adds to
    // the same count.
    ++*renders;
    const Rect b = bounds();
    canvas.drawRect(toolkit::Rect::fromLTRB(b.left, b.top, b.right, b.bottom), toolkit::Paint(toolkit::Color(0xFF0000FF)));
  }
  EditorLayerPtr copyWith(const LayerCommonChanges& c) const override { return copiedWith(*this, c); }
  std::shared_ptr<int> renders = std::make_shared<int>(0);
};

// The default bounds are 100 x 50 units at (10, 20). Expected pass sizes and offsets in the tests
// are worked out from them, so changing them changes those numbers too.
LayerEffectRendererBox rendererBox(EffectList effects, double fillOpacity = 1, LayerMaterialPtr material = nullptr,
                                   Rect bounds = {10, 20, 110, 70}, std::string id = "box") {
  return LayerEffectRendererBox(LayerCommon{.id = std::move(id), .fillOpacity = fillOpacity, .bounds = bounds,
                         .effects = std::move(effects), .material = std::move(material)});
}

EffectCommon layerEffectRendererCommon(const std::string& id, toolkit::BlendMode mode = toolkit::BlendMode::srcOver, bool enabled = true) {
  return EffectCommon{.id = id, .isEnabled = enabled, .blendMode = mode};
}
// The zero offset makes the shadow reach equally far on every side: 3 x blur + 4 units, which is
// 10 for the default blur of 2.
LayerEffectPtr rendererShadow(const std::string& id, double blur = 2, toolkit::BlendMode mode = toolkit::BlendMode::srcOver, bool enabled = true) {
  return std::make_shared<DropShadowEffect>(layerEffectRendererCommon(id, mode, enabled), DropShadowFields{.offset = {0, 0}, .blur = blur});
}
// With blur 1 the glow stays within the 10 units of a default shadow, so next to one it doesn't
// enlarge the passes.
LayerEffectPtr layerEffectRendererGlow(const std::string& id, toolkit::BlendMode mode) {
  return std::make_shared<OuterGlowEffect>(layerEffectRendererCommon(id, mode), OuterGlowFields{.blur = 1});
}
LayerEffectPtr reflection(const std::string& id) {
  return std::make_shared<ReflectionEffect>(layerEffectRendererCommon(id), ReflectionFields{.length = 0.2});
}
LayerEffectPtr rendererOverlay(const std::string& id, std::uint32_t argb = 0x80FF0000) {
  return std::make_shared<ColorOverlayEffect>(layerEffectRendererCommon(id), ColorOverlayFields{.fillStyle = solidFill(argb)});
}
LayerEffectPtr innerGlow(const std::string& id) {
  return std::make_shared<InnerGlowEffect>(layerEffectRendererCommon(id), InnerGlowFields{});
}
LayerEffectPtr rendererBevel(const std::string& id) {
  return std::make_shared<BevelEmbossEffect>(layerEffectRendererCommon(id), BevelEmbossFields{});
}
// The dash style and the offset decide the painter: a solid stroke with offset 0 takes the plain
// one, any other combination the traced one.
LayerEffectPtr rendererStroke(const std::string& id, StrokeDashStyle dash = StrokeDashStyle::solid, double offset = 0) {
  return std::make_shared<StrokeEffect>(layerEffectRendererCommon(id), StrokeFields{.width = 1, .position = StrokePosition::inside,
                                                                 .dashStyle = dash, .offset = offset});
}

// Each byte gets the same value, so no colour channel exceeds alpha and the pixels are valid
// premultiplied ones. Two calls give equal bytes in separate pixel stores, which lets tests tell
// images apart by their data pointer.
toolkit::Image imageOf(int width, int height, std::uint8_t v = 9) {
  return toolkit::Image::fromPremultiplied(width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, v));
}

struct Target {
  QImage image{200, 200, QImage::Format_RGBA8888_Premultiplied};
  // A QImage made from a size starts with undefined pixels, so it has to be filled before a test
  // can read an untouched spot as transparent.
  Target() { image.fill(Qt::transparent); }
  // pixelColor converts back from premultiplied, so a half transparent pure blue reads as blue 255
  // with alpha 128.
  QColor at(int x, int y) const { return image.pixelColor(x, y); }
};

// Counts, per pixel store, how often an image was let go.
struct LayerEffectRendererDisposals {
  std::map<LayerEffectRendererPixels, int> counts;
  // The probe holds a pointer to this object, so the destructor has to take it out again. Counting
  // starts here: an image let go before this object exists isn't seen.
  LayerEffectRendererDisposals() { setEffectImageDisposalProbe([this](const toolkit::Image& image) { ++counts[image.premultipliedData()]; }); }
  ~LayerEffectRendererDisposals() { setEffectImageDisposalProbe({}); }
  int of(LayerEffectRendererPixels pixels) const {
    const auto it = counts.find(pixels);
    return it == counts.end() ? 0 : it->second;
  }
};

struct RendererLogLines {
  std::vector<std::string> lines;
  // The sink points into this object and is removed with it. The destructor sets an empty sink and
  // doesn't bring back an earlier one, so two of these must not overlap.
  RendererLogLines() { toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); }); }
  ~RendererLogLines() { toolkit::Logger::setSink({}); }
  // Counts the lines that contain the part, not its occurrences: a line holding it twice counts
  // once.
  int count(const std::string& part) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const auto& l) { return l.find(part) != std::string::npos; }));
  }
};

// ---- a test plan and recording painters -------------------------------------------------------

struct Blit {
  // Serves as the identity of the image. It is compared with other pointers and never read
  // through, so it may outlive the pixels.
  LayerEffectRendererPixels pixels;
  int width, height;
  toolkit::Offset offset;
  toolkit::BlendMode mode;
  double scale, opacity;
};

// Holds what the installed parts report. The lambdas from parts() capture this object's address,
// so it must neither move nor die while they are installed.
struct Recorder {
  Strings calls;  // the painters, in the order they ran
  std::vector<Blit> blits;
  std::vector<LayerEffectRendererPixels> bodies;         // every body or silhouette raster made
  std::vector<std::pair<int, int>> bodySizes;  // and its width and height
  std::vector<std::pair<int, bool>> plans;  // effect count and hollow flag of every plan
  std::map<std::string, LayerEffectRendererPixels> outerImages;  // effect id -> the image an outer painter got
  std::map<std::string, double> outerBlur;    // shadow id -> its blur as the painter got it
  std::vector<std::string> edgeKeysAsked;
  // The plan: outer effects of another mode than source-over get a pass each, the others share
  // one source-over pass, and the body pass comes last; a hollow layer puts its inner effects
  // in one pass of their own instead of the body pass.
  std::function<std::vector<_CompositePass>(const EffectList&, bool)> plan = [](const EffectList& effects,
                                                                                   bool hollow) {
    // Example: shadow s (source-over), glow g (multiply) and shadow t (source-over) on a filled
    // layer give four passes: s, g, t and the body. A blended effect ends the current run, so
    // source-over effects on either side of it don't share a pass.
    std::vector<_CompositePass> passes;
    EffectList::Items run, interior;
    // Closes the current run as one source-over pass. An empty run adds nothing, so two blended
    // effects in a row leave no empty pass between them.
    auto flush = [&] {
      if (!run.empty()) passes.push_back({toolkit::BlendMode::srcOver, EffectList(run), false, {}});
      run.clear();
    };
    for (const auto& e : effects) {
      if (e->category() != EffectCategory::outer) {
        interior.push_back(e);
      } else if (e->blendMode == toolkit::BlendMode::srcOver) {
        run.push_back(e);
      } else {
        // The run has to be closed first, or the source-over effects listed before this one would
        // be composited after it.
        flush();
        passes.push_back({e->blendMode, EffectList{e}, false, {}});
      }
    }
    // Passes are added up to here only for blended effects, so an empty list means that every
    // outer effect is source-over. They then share a single pass with the body, and a layer with
    // just one shadow has one pass and one cache entry. The interior list isn't needed here, as
    // the body pass takes its overlays from the layer's effects.
    if (passes.empty() && !hollow) return std::vector<_CompositePass>{{toolkit::BlendMode::srcOver, EffectList(run), true, {}}};
    flush();
    // The last pass is added even when there are no interior effects; for a hollow layer it never
    // includes the body.
    if (hollow) {
      passes.push_back({toolkit::BlendMode::srcOver, {}, false, EffectList(interior)});
    } else {
      passes.push_back({toolkit::BlendMode::srcOver, {}, true, {}});
    }
    return passes;
  };

  EffectPassParts parts() {
    EffectPassParts p;
    // Calls the plan member through the recorder at the time of use, so a test can replace it
    // after the parts have been installed.
    p.planPasses = [this](const EffectList& effects, bool hollow) {
      plans.emplace_back(static_cast<int>(effects.size()), hollow);
      return plan(effects, hollow);
    };
    p.rasterizeBody = [this](const EditorLayer& layer, toolkit::Size size, const BodyRenderer& body, double scale,
                             const toolkit::Rect& region) {
      // The region is in pixels at the raster scale and may have fractional sides; rounding up
      // keeps its last partial row and column.
      toolkit::Image image = toolkit::drawToImageSync(
          int(std::ceil(region.width())), int(std::ceil(region.height())), [&](toolkit::Canvas& c) {
            // The translation comes before the scale, so it counts in pixels: a layer point p
            // lands at p x scale - region.left. At scale 3 a body starting at x = 10 with
            // region.left = 30 lands at 30 - 30 = 0.
            c.translate(-region.left, -region.top);
            if (scale != 1) c.scale(scale);
            // The silhouette is rasterised through this slot too, with its own renderer as the
            // body, so one paint may add two entries to bodies.
            if (body) {
              body(c);
            } else {
              layer.render(c, size);
            }
          });
      bodies.push_back(image.premultipliedData());
      bodySizes.emplace_back(image.width(), image.height());
      return image;
    };
    // The offset is already in layer units, while the image size is in pixels and is divided by
    // the scale: 344 pixels at scale 3 cover 344 / 3 units. The opacity is recorded but not
    // applied, so it can't be seen in the target's pixels.
    p.blit = [this](toolkit::Canvas& canvas, const toolkit::Image& image, toolkit::Offset offset, toolkit::BlendMode mode,
                    double scale, double opacity) {
      blits.push_back({image.premultipliedData(), image.width(), image.height(), offset, mode, scale, opacity});
      toolkit::Paint paint;
      paint.blendMode = mode;
      canvas.drawImageRect(image, toolkit::Rect::fromLTWH(0, 0, image.width(), image.height()),
                           toolkit::Rect::fromLTWH(offset.dx, offset.dy, image.width() / scale, image.height() / scale),
                           paint);
    };
    // Hashes the JSON text of the effects in list order, so a changed field or another order gives
    // another key. An empty list gives an empty string.
    p.effectsHash = [](const EffectList& effects) {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const auto& e : effects) list.push_back(e->toJson());
      return effects.empty() ? std::string() : std::to_string(std::hash<std::string>{}(list.dump()));
    };
    p.paintOuter = [this](toolkit::Canvas&, const LayerEffect& e, const toolkit::Image& image, toolkit::Offset,
                          bool sourceOver, const std::optional<toolkit::Path>&, double, const toolkit::Rect&) {
      // The suffix tells the pass mode the painter was given: ":own" in a source-over pass,
      // ":pass" in a pass with another mode. Nothing is drawn, so the area around the body stays
      // transparent in the target.
      calls.push_back("outer:" + e.id + (sourceOver ? ":own" : ":pass"));
      outerImages[e.id] = image.premultipliedData();
      // Keeps the blur as received, which shows whether the effect came in layer units or scaled
      // to pass pixels.
      if (const auto* s = dynamic_cast<const DropShadowEffect*>(&e)) outerBlur[e.id] = s->blur;
    };
    p.paintInteriorEffect = [this](toolkit::Canvas&, const LayerEffect& e, const toolkit::Image&, toolkit::Offset,
                                   const std::optional<StrokeContourContext>&, const std::optional<_BevelContext>&,
                                   const EffectList&) { calls.push_back("interior:" + e.id); };
    // Unlike the other effect painters here this one does draw, so a test can see from the pixels
    // whether the overlay lies above the body. The 1 x 1 rectangle would matter only for a
    // gradient; a solid fill ignores it.
    p.paintFill = [this](toolkit::Canvas& canvas, const ColorOverlayEffect& e, const toolkit::Image& silhouette,
                         toolkit::Offset offset) {
      calls.push_back("fill:" + e.id);
      canvas.drawRect(toolkit::Rect::fromLTWH(offset.dx, offset.dy, silhouette.width(), silhouette.height()),
                      LayerEffectRenderer::tintPaint(*e.fillStyle, toolkit::BlendMode::srcOver,
                                                      toolkit::Rect::fromLTWH(0, 0, 1, 1), e.opacity));
    };
    p.paintInner = [this](toolkit::Canvas&, const LayerEffect& e, const toolkit::Image&, toolkit::Offset) {
      calls.push_back("inner:" + e.id);
    };
    p.paintStroke = [this](toolkit::Canvas&, const StrokeEffect& e, const toolkit::Image&, toolkit::Offset) {
      calls.push_back("stroke:" + e.id);
    };
    p.paintDashedStroke = [this](toolkit::Canvas&, const StrokeEffect& e, const toolkit::Image&, toolkit::Offset,
                                 const std::optional<StrokeContourContext>& context) {
      // The layer id is added only when a stroke context arrives, so the recorded call also shows
      // that the context was passed on.
      calls.push_back("dashed:" + e.id + (context ? ":" + context->layerId : ""));
    };
    p.paintBevelEmboss = [this](toolkit::Canvas&, const BevelEmbossEffect& e, const toolkit::Image&, toolkit::Offset,
                                const std::optional<_BevelContext>& context, const EffectList&) {
      // The source key is added so that a test can see which tags went into the bevel context.
      calls.push_back("bevel:" + e.id + (context ? ":" + context->sourceKey : ""));
    };
    p.edgeKey = [](const StrokeContourContext& c) { return c.layerId + "|body|0"; };
    // Notes the key and reports no outline, as if the silhouette hadn't been traced yet.
    p.tracedContour = [this](const std::string& key) -> std::optional<toolkit::Path> {
      edgeKeysAsked.push_back(key);
      return std::nullopt;
    };
    return p;
  }
};

class LayerEffectRendererTest : public ::testing::Test {
 protected:
  // The cache is one instance for the process, so entries left by another test would turn expected
  // renders into hits and change the key counts.
  void SetUp() override { cache.clear(); }
  void TearDown() override { cache.clear(); }

  // Each call makes a new canvas on the same target image, so the transform starts afresh while
  // the pixels add up from call to call. The canvas scale is what the renderer derives its raster
  // scale from.
  void render(const EditorLayer& layer, bool bypass = false, const EffectRenderOptions& options = {}) {
    toolkit::Canvas canvas(target.image);
    if (canvasScale != 1) canvas.scale(canvasScale);
    LayerEffectRenderer::renderWithEffects(canvas, layer, {200, 200}, bypass, options);
  }
  int keysWith(const std::string& part) const {
    const Strings keys = cache.keys();
    return static_cast<int>(
        std::count_if(keys.begin(), keys.end(), [&](const auto& k) { return k.find(part) != std::string::npos; }));
  }

  double canvasScale = 1;  // device pixels per layer unit
  Recorder rec;
  // Must stay declared after rec: members are destroyed in reverse order, so the earlier parts are
  // back before the recorder these lambdas point into goes away.
  ScopedEffectPassParts installed{rec.parts()};
  LayerEffectCache& cache = LayerEffectCache::instance();
  Target target;
};

// ---- the entry ----------------------------------------------------------------------------------

TEST_F(LayerEffectRendererTest, ALayerWithoutEnabledEffectsOrMaterialIsSimplyPainted) {
  // Its only effect is disabled, so nothing enabled is left and no plan is asked for.
  const LayerEffectRendererBox layer = rendererBox({rendererShadow("s", 2, toolkit::BlendMode::srcOver, false)});
  render(layer);
  EXPECT_EQ(*layer.renders, 1);
  EXPECT_TRUE(rec.plans.empty());
  EXPECT_TRUE(rec.blits.empty());
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(target.at(50, 40), QColor(0, 0, 255));  // drawn on the canvas itself

  int painted = 0;
  render(layer, false, {.bodyRenderer = [&](toolkit::Canvas&) { ++painted; }});
  EXPECT_EQ(painted, 1);
  EXPECT_EQ(*layer.renders, 1);  // the body renderer stands in for render
}

TEST_F(LayerEffectRendererTest, WithoutPassPaintersALayerIsPaintedWithoutItsEffects) {
  // Replaces the fixture's parts until the end of the test. With the plan, raster, blit and hash
  // slots empty, canRenderPasses() is false.
  ScopedEffectPassParts none{EffectPassParts{}};
  RendererLogLines log;
  const LayerEffectRendererBox layer = rendererBox({rendererShadow("s")});
  render(layer);
  render(layer);
  EXPECT_EQ(*layer.renders, 2);
  // Both paints fall back to the plain body, but the second adds no further line, so a layer
  // repainted on every frame doesn't flood the log.
  EXPECT_EQ(log.count("no pass painters are installed"), 1);
  EXPECT_EQ(cache.size(), 0u);
}

TEST_F(LayerEffectRendererTest, RendersEveryPassOnceAndRedrawsUnchangedLayersFromTheCache) {
  LayerEffectRendererDisposals disposals;
  // The plan gives three passes for this layer: the shadow, the multiplied glow and the body.
  const LayerEffectRendererBox layer = rendererBox({rendererShadow("s"), layerEffectRendererGlow("g", toolkit::BlendMode::multiply)});
  render(layer);

  // A pass for the multiplied glow, the shadow's source-over pass before it, the body last.
  ASSERT_EQ(rec.blits.size(), 3u);
  EXPECT_EQ(rec.blits[0].mode, toolkit::BlendMode::srcOver);
  EXPECT_EQ(rec.blits[1].mode, toolkit::BlendMode::multiply);
  EXPECT_EQ(rec.blits[2].mode, toolkit::BlendMode::srcOver);
  // The body box (10, 20)-(110, 70) grown by the shadow's reach 3 x 2 + 4 = 10 on every side.
  for (const Blit& b : rec.blits) {
    // 100 + 2 x 10 = 120 wide and 50 + 2 x 10 = 70 high, starting at (10 - 10, 20 - 10) = (0, 10).
    // The passes all have the same size and offset, whichever effects they hold.
    EXPECT_EQ(b.width, 120);
    EXPECT_EQ(b.height, 70);
    EXPECT_EQ(b.offset, toolkit::Offset(0, 10));
    EXPECT_EQ(b.scale, 1);
    EXPECT_EQ(b.opacity, 1);
  }
  EXPECT_EQ(rec.calls, (Strings{"outer:s:own", "outer:g:pass"}));
  EXPECT_EQ(target.at(60, 45), QColor(0, 0, 255));
  // This point lies inside the pass area (0, 10)-(120, 80) but outside the body, so it shows that
  // a pass is transparent where nothing was painted.
  EXPECT_EQ(target.at(5, 15).alpha(), 0);
  // Without a silhouette renderer the body raster also serves as the silhouette, so one raster is
  // enough for all three passes.
  ASSERT_EQ(rec.bodies.size(), 1u);
  EXPECT_EQ(disposals.of(rec.bodies[0]), 1);  // the body raster goes once the passes are drawn
  EXPECT_EQ(cache.size(), 3u);
  // The key ends in the pass index, so the three passes of one effect key are p0, p1 and p2.
  EXPECT_EQ(keysWith("|p0"), 1);
  EXPECT_EQ(keysWith("|p2"), 1);
  // A result of 0 from rfind with start 0 means that the key begins with this text: the layer id
  // comes first.
  EXPECT_EQ(cache.keys()[0].rfind("box|c|", 0), 0u);

  // The same layer again: every pass comes from the cache.
  const std::vector<Blit> first = rec.blits;
  rec.blits.clear();
  rec.calls.clear();
  render(layer);
  EXPECT_TRUE(rec.calls.empty());
  // bodies wasn't cleared, so a size that is still 1 means the second paint rasterised nothing.
  EXPECT_EQ(rec.bodies.size(), 1u);
  ASSERT_EQ(rec.blits.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The same pointer means the very image of the first paint, not an equal one drawn again.
    EXPECT_EQ(rec.blits[i].pixels, first[i].pixels);
    EXPECT_EQ(rec.blits[i].mode, first[i].mode);
    EXPECT_EQ(rec.blits[i].offset, first[i].offset);
  }
  for (const Blit& b : first) EXPECT_EQ(disposals.of(b.pixels), 0);  // held by the cache
  cache.clear();
  // The cache owns the pass images after the first paint: drawing a hit doesn't let go of them,
  // clearing the cache does, once each.
  for (const Blit& b : first) EXPECT_EQ(disposals.of(b.pixels), 1);
}

TEST_F(LayerEffectRendererTest, APartialHitRendersAndRewritesEveryPass) {
  LayerEffectRendererDisposals disposals;
  const LayerEffectRendererBox layer = rendererBox({rendererShadow("s"), layerEffectRendererGlow("g", toolkit::BlendMode::screen)});
  render(layer);
  const Strings keys = cache.keys();
  ASSERT_EQ(keys.size(), 3u);

  // Passes 0 and 1 held (as stand-ins), pass 2 missing.
  cache.clear();
  // At 4 x 4 these can't be mistaken for real passes, which are 120 wide, so a blit of one of them
  // would show in the widths below.
  const toolkit::Image old0 = imageOf(4, 4), old1 = imageOf(4, 4);
  cache.put(keys[0], old0, {});
  cache.put(keys[1], old1, {});
  rec.blits.clear();
  rec.calls.clear();
  render(layer);
  EXPECT_EQ(rec.calls, (Strings{"outer:s:own", "outer:g:pass"}));
  ASSERT_EQ(rec.blits.size(), 3u);  // the hits before the miss are not drawn
  for (const Blit& b : rec.blits) EXPECT_EQ(b.width, 120);
  EXPECT_EQ(cache.keys(), keys);  // all three written again, in pass order
  // Writing a key that is already held lets go of the image it replaces, exactly once.
  EXPECT_EQ(disposals.of(old0.premultipliedData()), 1);
  EXPECT_EQ(disposals.of(old1.premultipliedData()), 1);
  EXPECT_EQ(cache.touch(keys[0])->image.premultipliedData(), rec.blits[0].pixels);
}

TEST_F(LayerEffectRendererTest, LiveRendersNeitherReadNorWriteTheCacheAndLetGoOfEveryImage) {
  EffectPassParts withLive = rec.parts();
  withLive.liveLayerTests.push_back([](const std::string& id) { return id == "live"; });
  ScopedEffectPassParts live{withLive};

  struct Case {
    const char* what;
    std::string id;
    bool bypass;
  };
  for (const Case& c : {Case{"bypass", "box", true}, Case{"a live layer", "live", false}}) {
    SCOPED_TRACE(c.what);
    cache.clear();
    LayerEffectRendererBox layer = rendererBox({rendererShadow("s"), layerEffectRendererGlow("g", toolkit::BlendMode::multiply)}, 1, nullptr, {10, 20, 110, 70}, c.id);
    // Both paints get the same options, so the fresh drawing below comes from the bypass or the
    // live test and not from a changed input. The empty silhouette renderer makes a second raster
    // beside the body.
    render(layer, false, {.silhouetteRenderer = [](toolkit::Canvas&) {}});  // bypass off: fills the cache
    const toolkit::Image other = imageOf(2, 2);
    cache.put(LayerEffectCache::keyComposite("other", "k", 0), other, {});
    const Strings before = cache.keys();
    if (c.id == "live") {
      // The live layer was never cached, so its entries are stand-ins put there by hand.
      EXPECT_EQ(before.size(), 1u);
    } else {
      // Three passes of the box plus the entry of the other layer.
      EXPECT_EQ(before.size(), 4u);
    }

    // Created after the first paint, so its counts cover only the paint under test.
    LayerEffectRendererDisposals disposals;
    rec.blits.clear();
    rec.bodies.clear();
    render(layer, c.bypass, {.silhouetteRenderer = [](toolkit::Canvas&) {}});
    EXPECT_EQ(cache.keys(), before);  // nothing touched, nothing stored
    ASSERT_EQ(rec.blits.size(), 3u);
    ASSERT_EQ(rec.bodies.size(), 2u);  // the body and the silhouette, drawn fresh
    for (const Blit& b : rec.blits) EXPECT_EQ(disposals.of(b.pixels), 1);
    for (LayerEffectRendererPixels body : rec.bodies) EXPECT_EQ(disposals.of(body), 1);
    // Three pass images and two rasters. A sixth entry would mean that something held by the cache
    // had been let go as well.
    EXPECT_EQ(disposals.counts.size(), 5u);
  }
}

TEST_F(LayerEffectRendererTest, TheEffectKeyHoldsOnlyThePartsThatApply) {
  const auto solid = std::make_shared<SolidMaterial>(MaterialCommon{}, SolidMaterialFields{});
  const toolkit::Image backdrop = imageOf(4, 4);
  struct Case {
    const char* what;
    double fillOpacity;
    double scale;
    LayerMaterialPtr material;
    bool backdrop;
    Strings present, absent;
  };
  // A part appears in the key only when its value differs from the default: fill opacity 1 and
  // raster scale 1 leave no trace, while 0.5 adds "|f=0.5" and 2 adds "|rs=2.0". The last case
  // searches for material and backdrop as one string, so it also fixes their order.
  const Case cases[] = {
      {"plain", 1, 1, nullptr, false, {}, {"|f=", "|rs=", "|m=", "|b="}},
      {"fill opacity", 0.5, 1, nullptr, false, {"|f=0.5"}, {"|rs="}},
      {"raster scale", 1, 2, nullptr, false, {"|rs=2.0"}, {"|f="}},
      {"backdrop", 1, 1, nullptr, true, {"|b="}, {"|m="}},
      {"material and backdrop", 1, 1, solid, true, {"|m=" + MaterialRegistry::hashOf(solid.get()) + "|b="}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cache.clear();
    canvasScale = c.scale;
    std::optional<toolkit::Image> given;
    if (c.backdrop) given = backdrop;
    render(rendererBox({rendererShadow("s")}, c.fillOpacity, c.material), false, {.backdrop = given});
    // A single source-over shadow shares the body's pass, so there is one entry and its key is the
    // one to inspect.
    ASSERT_EQ(cache.size(), 1u);
    const std::string key = cache.keys()[0];
    for (const auto& part : c.present) EXPECT_NE(key.find(part), std::string::npos) << key;
    for (const auto& part : c.absent) EXPECT_EQ(key.find(part), std::string::npos) << key;
  }

  // Another backdrop image is another key.
  cache.clear();
  canvasScale = 1;
  render(rendererBox({rendererShadow("s")}), false, {.backdrop = backdrop});
  // This image has the same size and bytes as the first backdrop, so the key has to follow the
  // image's identity and not its content. The first backdrop is still alive here, so the two can't
  // share an address.
  render(rendererBox({rendererShadow("s")}), false, {.backdrop = imageOf(4, 4)});
  EXPECT_EQ(cache.size(), 2u);
}

TEST_F(LayerEffectRendererTest, ToggledEffectsMakeNewKeysAndTheOldEntriesStay) {
  render(rendererBox({rendererShadow("s"), rendererShadow("t", 3)}));
  const Strings first = cache.keys();
  ASSERT_EQ(first.size(), 1u);
  // The same two effects with the second disabled: only the enabled ones enter the hash, so the
  // key changes while the first entry stays usable for switching back.
  render(rendererBox({rendererShadow("s"), rendererShadow("t", 3, toolkit::BlendMode::srcOver, false)}));
  ASSERT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.keys()[0], first[0]);
  EXPECT_NE(cache.keys()[1], first[0]);
  // A disabled effect is neither planned nor painted.
  EXPECT_EQ(rec.plans.back().first, 1);
}

TEST_F(LayerEffectRendererTest, AHollowLayerHasNoFillAndNoMaterial) {
  const auto solid = std::make_shared<SolidMaterial>(MaterialCommon{}, SolidMaterialFields{});
  struct Case {
    double fillOpacity;
    LayerMaterialPtr material;
    bool hollow;
  };
  // A negative fill opacity counts as none, and a material keeps a layer from being hollow even at
  // fill opacity 0.
  for (const Case& c : {Case{0, nullptr, true}, Case{-0.5, nullptr, true}, Case{0, solid, false}, Case{0.5, nullptr, false}}) {
    rec.plans.clear();
    const LayerEffectRendererBox layer = rendererBox({rendererOverlay("o"), rendererShadow("s")}, c.fillOpacity, c.material);
    EXPECT_EQ(LayerEffectRenderer::isHollow(layer), c.hollow) << c.fillOpacity;
    // Bypassing the cache makes every case go through the painters, whatever an earlier case may
    // have stored.
    render(layer, true);
    ASSERT_FALSE(rec.plans.empty());
    EXPECT_EQ(rec.plans[0].second, c.hollow) << c.fillOpacity;
  }
  // The hollow plan draws the overlay as an interior effect and no body.
  rec.calls.clear();
  render(rendererBox({rendererOverlay("o"), rendererShadow("s")}, 0), true);
  // The overlay goes to the interior painter and not to paintFill, which belongs to the body pass.
  EXPECT_EQ(rec.calls, (Strings{"outer:s:own", "interior:o"}));
}

// ---- the passes ---------------------------------------------------------------------------------

TEST_F(LayerEffectRendererTest, TheBodyPassPaintsBodyFillsInnerEffectsStrokesAndBevels) {
  // One body pass that names no effects: the overlays, inner effects, strokes and bevels painted
  // below come from the layer's effect list, not from the plan.
  rec.plan = [](const EffectList&, bool) { return std::vector<_CompositePass>{{toolkit::BlendMode::srcOver, {}, true, {}}}; };
  // The contexts put the source tag they receive into their keys, so the recorded bevel call shows
  // that the generator tag comes before the gradient tag.
  ScopedEffectPassParts withContexts{[&] {
    EffectPassParts p = rec.parts();
    p.strokeContourContextFor = [](const EditorLayer& l, const EffectList&, const std::string& tag, double scale) {
      return std::optional<StrokeContourContext>(StrokeContourContext{l.id, scale, "src" + tag});
    };
    p.bevelContextFor = [](const EditorLayer& l, const EffectList&, const std::string& tag, double scale) {
      return std::optional<_BevelContext>(_BevelContext{l.id, "bev" + tag, scale, {}});
    };
    p.generatorTag = [](const EditorLayer&) { return std::string("|g=1"); };
    p.gradientTag = [](const EditorLayer&) { return std::string("|gr=2"); };
    return p;
  }()};
  render(rendererBox({rendererBevel("b"), rendererStroke("dash", StrokeDashStyle::dashed), innerGlow("ig"), rendererStroke("solid"), rendererOverlay("o"),
                  rendererStroke("off", StrokeDashStyle::solid, 3)}));
  // The order depends on the kind and not on the list: the bevel is listed first and painted last,
  // the overlay is listed fifth and painted first. Among the strokes the list order holds.
  EXPECT_EQ(rec.calls, (Strings{"fill:o", "inner:ig", "dashed:dash:box", "stroke:solid", "dashed:off:box",
                                "bevel:b:bev|g=1|gr=2"}));
  // The overlay (half red) lies over the blue body, not under it.
  const QColor mixed = target.at(60, 45);
  // The overlay's alpha is 0x80 = 128 of 255, so red becomes about 128 and the blue beneath keeps
  // 255 - 128 = 127.
  EXPECT_NEAR(mixed.red(), 128, 2);
  EXPECT_NEAR(mixed.blue(), 127, 2);
  EXPECT_EQ(mixed.alpha(), 255);
  // A stroke off the edge asks for the traced contour under the context's edge key.
  EXPECT_EQ(rec.edgeKeysAsked, (Strings{"box|body|0"}));
}

TEST_F(LayerEffectRendererTest, TheBodyIsFadedByTheFillOpacityOnlyInsideThePasses) {
  render(rendererBox({rendererShadow("s")}, 0.5));
  const QColor body = target.at(60, 45);
  // 0.5 x 255 = 127.5, which may round either way, hence the tolerance of 1.
  EXPECT_NEAR(body.alpha(), 128, 1);
  EXPECT_EQ(body.blue(), 255);  // premultiplied blue at half alpha, read back straight
}

TEST_F(LayerEffectRendererTest, OuterEffectsGetTheBodyOrTheSilhouetteAndKnowTheirPassMode) {
  // The shadow and the reflection share the first source-over pass, yet get different images: a
  // reflection mirrors the visible body, the other outer effects follow the silhouette.
  render(rendererBox({rendererShadow("s"), reflection("r"), layerEffectRendererGlow("g", toolkit::BlendMode::multiply)}), false,
         {.silhouetteRenderer = [](toolkit::Canvas& c) {
           c.drawRect(toolkit::Rect::fromLTWH(10, 20, 10, 10), toolkit::Paint(toolkit::Color(0xFFFFFFFF)));
         }});
  ASSERT_EQ(rec.bodies.size(), 2u);  // the body first, then the silhouette
  EXPECT_EQ(rec.outerImages["r"], rec.bodies[0]);
  EXPECT_EQ(rec.outerImages["s"], rec.bodies[1]);
  EXPECT_EQ(rec.outerImages["g"], rec.bodies[1]);
  EXPECT_EQ(rec.calls, (Strings{"outer:s:own", "outer:r:own", "outer:g:pass"}));
  EXPECT_TRUE(rec.edgeKeysAsked.empty());  // no stroke off the edge, no contour
}

TEST_F(LayerEffectRendererTest, PassesAreMadeAtTheRasterScale) {
  canvasScale = 2.75;  // quantised up to 3
  render(rendererBox({rendererShadow("s", 2)}));
  // The plan is made again from the effects scaled to pass pixels.
  ASSERT_EQ(rec.plans.size(), 2u);
  // The painters work in pass pixels, so they get the blur of 2 multiplied by the raster scale 3.
  EXPECT_DOUBLE_EQ(rec.outerBlur["s"], 6);
  // Raster bounds (30, 60)-(330, 210) grown by 3 x 6 + 4 = 22.
  ASSERT_EQ(rec.bodySizes, (std::vector<std::pair<int, int>>{{300, 150}}));
  ASSERT_EQ(rec.blits.size(), 1u);
  // 300 + 2 x 22 = 344 wide and 150 + 2 x 22 = 194 high. The offset below is converted back to
  // layer units: (30 - 22) / 3 and (60 - 22) / 3.
  EXPECT_EQ(rec.blits[0].width, 344);
  EXPECT_EQ(rec.blits[0].height, 194);
  EXPECT_EQ(rec.blits[0].scale, 3);
  EXPECT_NEAR(rec.blits[0].offset.dx, 8 / 3.0, 1e-9);
  EXPECT_NEAR(rec.blits[0].offset.dy, 38 / 3.0, 1e-9);
  EXPECT_EQ(keysWith("|rs=3.0"), 1);
}

TEST(LayerEffectRendererRasterScale, FollowsTheCanvasWithinThePixelBudget) {
  QImage target(4, 4, QImage::Format_RGBA8888_Premultiplied);
  const auto glass = std::make_shared<GlassMaterial>(MaterialCommon{}, GlassMaterialFields{});
  struct Case {
    const char* what;
    // The larger of the two axis scales decides, so the passes are sharp enough in both
    // directions.
    double sx, sy;
    Rect bounds;
    LayerMaterialPtr material;
    // Scales are rounded up, in quarter steps to 2 and in half steps above it: 1.1 gives 1.25 and
    // 2.2 gives 2.5. The pixel budget rounds down instead, as rounding up would exceed it: sqrt(8)
    // = 2.83 gives 2.75.
    double scale;
  };
  // The shadow reaches 3 x 2 + 4 = 10 units on every side.
  const Case cases[] = {
      {"one to one", 1, 1, {0, 0, 100, 50}, nullptr, 1},
      {"zoomed out", 0.5, 0.5, {0, 0, 100, 50}, nullptr, 1},
      {"a quarter step up to 2", 1.1, 1.1, {0, 0, 100, 50}, nullptr, 1.25},
      {"the larger axis", 1, 1.6, {0, 0, 100, 50}, nullptr, 1.75},
      {"a half step above 2", 2.2, 2.2, {0, 0, 100, 50}, nullptr, 2.5},
      {"at most 4", 9, 9, {0, 0, 100, 50}, nullptr, 4},
      {"glass", 3, 3, {0, 0, 100, 50}, glass, 1},
      // Grown 1000 x 2000 = 2,000,000 units: floor(sqrt(16,000,000 / 2,000,000) / 0.25) x 0.25.
      {"lowered to the budget", 3, 3, {0, 0, 980, 1980}, nullptr, 2.75},
      // Grown 20,000,000 units: never below 1.
      {"never below 1", 3, 3, {0, 0, 3980, 4980}, nullptr, 1},
  };
  for (const Case& c : cases) {
    // A new canvas for every case, since scale() multiplies the current transform and would carry
    // over to the next one.
    toolkit::Canvas canvas(target);
    canvas.scale(c.sx, c.sy);
    const LayerEffectRendererBox layer = rendererBox({rendererShadow("s")}, 1, c.material, c.bounds);
    // An exact comparison works because multiples of a quarter have exact binary values.
    EXPECT_DOUBLE_EQ(LayerEffectRenderer::rasterScaleFor(canvas, layer, layer.effects), c.scale) << c.what;
  }
}

TEST_F(LayerEffectRendererTest, APassTooLargeToAllocateIsCutToTheClipOrRefused) {
  RendererLogLines log;
  // 5000 x 4000 units at scale 1: 20,000,000 pixels, more than a pass may hold. On a
  // 200 x 200 canvas the pass is cut to the clip grown by the reach, and not kept.
  const LayerEffectRendererBox big = rendererBox({rendererShadow("s", 2)}, 1, nullptr, {0, 0, 5000, 4000}, "big");
  render(big);
  ASSERT_EQ(rec.blits.size(), 1u);
  // The clip (0, 0)-(200, 200) grown by the reach of 10 is 220 x 220 at (-10, -10). The extra
  // margin keeps effects whose source lies just outside the clip.
  EXPECT_EQ(rec.blits[0].width, 220);
  EXPECT_EQ(rec.blits[0].height, 220);
  EXPECT_EQ(rec.blits[0].offset, toolkit::Offset(-10, -10));
  // Only the body within the cut is rasterised.
  EXPECT_EQ(rec.bodySizes, (std::vector<std::pair<int, int>>{{210, 210}}));
  EXPECT_EQ(target.at(100, 100), QColor(0, 0, 255));
  // A cut pass shows only what this clip needed, so keeping it would give wrong pixels once the
  // canvas is scrolled.
  EXPECT_EQ(cache.size(), 0u);

  // A large layer wholly beyond the clip's reach draws and allocates nothing.
  rec.blits.clear();
  rec.bodies.clear();
  // The layer grown by its reach starts at 990, well past the grown clip's edge at 210. There is
  // nothing to show, so the plain body isn't painted either.
  render(rendererBox({rendererShadow("s", 2)}, 1, nullptr, {1000, 1000, 6000, 5000}, "away"));
  EXPECT_TRUE(rec.bodies.empty());
  EXPECT_TRUE(rec.blits.empty());

  // A blur reaching millions of pixels is refused before anything is allocated: the body is
  // painted without its effects, and that is logged once.
  rec.blits.clear();
  rec.bodies.clear();
  // The reach is 3 x 1,000,000 + 4 units on each side. The clip is grown by the same reach, so
  // cutting to it can't bring the pass under the limit.
  const LayerEffectRendererBox blurred = rendererBox({rendererShadow("s", 1e6)}, 1, nullptr, {10, 20, 110, 70}, "blurred");
  render(blurred);
  render(blurred);
  EXPECT_TRUE(rec.bodies.empty());
  EXPECT_TRUE(rec.blits.empty());
  EXPECT_EQ(*blurred.renders, 2);
  EXPECT_EQ(log.count("would be larger than 16000000 pixels"), 1);
  EXPECT_EQ(cache.size(), 0u);
}

// ---- the shared routines ------------------------------------------------------------------------

TEST(LayerEffectRendererRoutines, ScaledColorsAndTintPaints) {
  const Color red = Color::fromArgb(0xFFFF0000);
  // Only alpha is scaled: 0.5 x 0.5 = 0.25. The factors 3 and -1 show the result held at 1 and 0,
  // and the red channel stays as it was.
  EXPECT_DOUBLE_EQ(LayerEffectRenderer::scaledColor(red.withAlpha(0.5), 0.5).a, 0.25);
  EXPECT_DOUBLE_EQ(LayerEffectRenderer::scaledColor(red, 3).a, 1);
  EXPECT_DOUBLE_EQ(LayerEffectRenderer::scaledColor(red, -1).a, 0);
  EXPECT_DOUBLE_EQ(LayerEffectRenderer::scaledColor(red, 0.5).r, 1);

  const toolkit::Rect box = toolkit::Rect::fromLTWH(0, 0, 8, 1);
  const toolkit::Paint solid = LayerEffectRenderer::tintPaint(SolidFill(red), toolkit::BlendMode::srcIn, box, 0.5);
  EXPECT_EQ(solid.blendMode, toolkit::BlendMode::srcIn);
  // Half of 255 is 127.5, which rounds up to 0x80.
  EXPECT_EQ(solid.color, toolkit::Color(0x80FF0000));
  EXPECT_FALSE(solid.shader);
  EXPECT_EQ(LayerEffectRenderer::tintPaint(SolidFill(red), toolkit::BlendMode::srcOver, box, 4).color, toolkit::Color(0xFFFF0000));

  // A gradient's stops fade with the opacity; the gradient lies over the rectangle.
  const GradientFill ramp(GradientType::linear, {{Color::fromArgb(0xFFFF0000), 0}, {Color::fromArgb(0xFF0000FF), 1}}, 0);
  // Draws one row of 8 pixels and returns unpremultiplied bytes, four to a pixel, so a faded
  // gradient shows in the alpha bytes while the colours stay comparable.
  auto draw = [&](double opacity) {
    const toolkit::Paint paint = LayerEffectRenderer::tintPaint(ramp, toolkit::BlendMode::srcOver, box, opacity);
    EXPECT_TRUE(paint.shader);
    return toolkit::drawToImageSync(8, 1, [&](toolkit::Canvas& c) { c.drawRect(box, paint); }).straightBytes();
  };
  const auto full = draw(1), half = draw(0.5);
  EXPECT_EQ(full[3], 255);
  EXPECT_NEAR(half[3], 128, 1);
  // Byte 7 x 4 + 3 = 31 is the alpha of the last pixel. Checking both ends shows that every stop
  // fades, not just the first.
  EXPECT_NEAR(half[7 * 4 + 3], 128, 1);
  EXPECT_GT(full[2], full[0]);            // angle 0: from blue on the left...
  EXPECT_GT(full[7 * 4], full[7 * 4 + 2]);  // ...to red on the right
}

TEST(LayerEffectRendererRoutines, PaddedImagesHoldTheImageAtThePad) {
  const toolkit::Image src = toolkit::Image::fromPremultiplied(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  const toolkit::Image padded = LayerEffectRenderer::paddedImage(src, 3);
  // Both sides get the pad: 2 + 2 x 3 = 8 wide and 1 + 2 x 3 = 7 high.
  ASSERT_EQ(padded.width(), 8);
  ASSERT_EQ(padded.height(), 7);
  const auto bytes = padded.premultipliedBytes();
  // The 8 is the padded image's width, so this index fits only that image: pixel (3, 3) starts at
  // byte (3 x 8 + 3) x 4 = 108.
  auto px = [&](int x, int y) { return std::vector<std::uint8_t>(bytes.begin() + (y * 8 + x) * 4, bytes.begin() + (y * 8 + x) * 4 + 4); };
  EXPECT_EQ(px(3, 3), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(px(4, 3), (std::vector<std::uint8_t>{5, 6, 7, 8}));
  // The source has 8 bytes and none of them is 0, so every zero byte belongs to the padding and
  // the count shows it fully transparent.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), std::ptrdiff_t(bytes.size() - 8));
  // An image without pixels still gets its padding: 0 + 2 x 2 = 4.
  EXPECT_EQ(LayerEffectRenderer::paddedImage(toolkit::Image(), 2).width(), 4);
}

TEST(LayerEffectRendererRoutines, PatternImagesComeFromTheirCaches) {
  Strings asked;
  std::map<std::string, toolkit::Image> textures{{"tex", imageOf(2, 2)}}, tiles{{"tile", imageOf(3, 3)}};
  std::map<std::string, bool> ready{{"tile", true}};
  EffectPassParts p;
  p.materialTexture = [&](const std::string& id) -> std::optional<toolkit::Image> {
    asked.push_back("texture " + id);
    if (textures.count(id)) return textures[id];
    return std::nullopt;
  };
  p.requestMaterialTexture = [&](const std::string& id) { asked.push_back("load " + id); };
  p.seamlessPattern = [&](const std::string& id) -> std::optional<toolkit::Image> {
    asked.push_back("tile " + id);
    if (tiles.count(id)) return tiles[id];
    return std::nullopt;
  };
  // An id that isn't in the map is added as false, so "late" counts as not ready.
  p.seamlessPatternReady = [&](const std::string& id) { return ready[id]; };
  // The lambdas refer to the local maps and the list above, so this scope is declared after them
  // and ends before they do.
  ScopedEffectPassParts installed{p};

  auto texture = [](std::string pattern, bool seamless) {
    return BevelTexture{.pattern = std::move(pattern), .seamless = seamless};
  };
  EXPECT_TRUE(LayerEffectRenderer::patternImage(texture("tex", false)));
  EXPECT_FALSE(LayerEffectRenderer::patternImage(texture("other", false)));
  EXPECT_FALSE(LayerEffectRenderer::patternImage(texture("other", false), false));
  // A missing texture is looked up and then requested. With request off it is looked up only, so
  // the last entry has no load after it.
  EXPECT_EQ(asked, (Strings{"texture tex", "texture other", "load other", "texture other"}));

  asked.clear();
  EXPECT_TRUE(LayerEffectRenderer::patternImage(texture("tile", true), false));
  EXPECT_FALSE(LayerEffectRenderer::patternImage(texture("late", true), false));  // not ready: not even looked up
  EXPECT_FALSE(LayerEffectRenderer::patternImage(texture("late", true)));
  // A seamless pattern has no separate load call here: when a request is allowed, the tile is
  // looked up even though it isn't ready, and that lookup is the only call recorded for it.
  EXPECT_EQ(asked, (Strings{"tile tile", "tile late"}));

  // With every slot empty there is no pattern, and asking for one has to cope with the missing
  // lookup and load functions.
  ScopedEffectPassParts nothing{EffectPassParts{}};
  EXPECT_FALSE(LayerEffectRenderer::patternImage(texture("tex", false)));
}

TEST(LayerEffectRendererRoutines, BordersDrawOnlyStrokesAndPickThePainterByDashAndOffset) {
  Recorder rec;
  ScopedEffectPassParts installed{rec.parts()};
  const toolkit::Image silhouette = imageOf(4, 4);
  const std::optional<StrokeContourContext> context = StrokeContourContext{"L", 1, "k"};
  // Only lends paintBorder a canvas; the finished image is dropped, since the recorded calls are
  // what counts.
  toolkit::drawToImageSync(4, 4, [&](toolkit::Canvas& c) {
    for (const auto& e : {rendererStroke("plain"), rendererStroke("dashed", StrokeDashStyle::dashed),
                          rendererStroke("dotted", StrokeDashStyle::dotted), rendererStroke("moved", StrokeDashStyle::solid, -2),
                          rendererOverlay("not a stroke")}) {
      LayerEffectRenderer::paintBorder(c, *e, silhouette, {}, context);
    }
  });
  // Each entry reads painter, effect id, layer id. A negative offset takes the traced painter like
  // a positive one, and the overlay leaves no entry because it isn't a stroke.
  EXPECT_EQ(rec.calls, (Strings{"stroke:plain", "dashed:dashed:L", "dashed:dotted:L", "dashed:moved:L"}));
}

}  // namespace
}  // namespace kestrune
