/*
 * Checks how editor layers are copied, compared in lists and measured, using a small test kind
 * whose deformations are handed in as plain data. The bounds tests follow one chain: the body box,
 * then a mesh, perspective or quad, then a puppet or warp, then the reach of the enabled effects.
 * Rectangles are left, top, right, bottom in the layer's own space. The puppet solver is reached
 * through a globally set hook, so the test that needs it installs one for its own scope.
 */
#include "app/layers/editor_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "app/layers/distort/distort_quad.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/effects/kinds/shadow_effects.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "app/layers/perspective_warp/perspective_warp_spec.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_geometry.h"
#include "app/layers/warp/warp_spec.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// An empty member means the layer has no such deformation. Tests fill in only what they need by
// designated initializer, so members must be named in the order they are declared here.
struct Deformations {
  std::optional<DistortQuad> quad{};
  std::optional<PerspectiveWarpSpec> perspective{};
  std::optional<PuppetSpec> puppet{};
  std::optional<WarpSpec> warp{};
  std::optional<Rect> mesh{};
  std::optional<Rect> deformationBox{};  // a kind that derives its own deformation bounds
};

// A kind that carries whichever deformations the test gives it.
class Probe final : public EditorLayer {
 public:
  explicit Probe(LayerCommon common, Deformations d = {}) : EditorLayer(std::move(common)), d_(std::move(d)) {}
  std::string_view kindName() const override { return "probe"; }
  // Passing *this gives the helper the concrete type, so the copy is again a Probe; the copy test
  // checks this through kindName().
  EditorLayerPtr copyWith(const LayerCommonChanges& c) const override { return copiedWith(*this, c); }
  // The pointer getters point into d_, so a result is valid only as long as the Probe it came
  // from. Null stands for an absent deformation.
  const DistortQuad* distortQuad() const override { return d_.quad ? &*d_.quad : nullptr; }
  const PerspectiveWarpSpec* perspectiveWarp() const override { return d_.perspective ? &*d_.perspective : nullptr; }
  const PuppetSpec* puppet() const override { return d_.puppet ? &*d_.puppet : nullptr; }
  const WarpSpec* warp() const override { return d_.warp ? &*d_.warp : nullptr; }
  std::optional<Rect> surfaceMeshEnvelope() const override { return d_.mesh; }
  // The base call must stay qualified, since an unqualified one would call this override again
  // without end.
  Rect deformationBounds() const override { return d_.deformationBox.value_or(EditorLayer::deformationBounds()); }

 private:
  Deformations d_;
};

// A drop shadow reaching 3 x 8 + 0 + 4 + 4 = 32 outside the body.
LayerEffectPtr shadow(bool enabled) {
  return std::make_shared<DropShadowEffect>(EffectCommon{.id = "shadow", .isEnabled = enabled}, DropShadowFields{});
}

// The translation by (30, 40) does not appear in the rectangles the bounds tests expect, which
// pins those bounds to layer space, before the transform is applied.
LayerCommon required(Rect box = Rect{0, 0, 100, 50}) {
  return LayerCommon{.id = "l1", .name = "Layer", .transform = toolkit::Matrix4::translationValues(30, 40), .bounds = box};
}

// Installs a puppet envelope for the test's lifetime.
struct PuppetHookScope {
  explicit PuppetHookScope(PuppetEnvelopeHook hook) { setPuppetDeformedEnvelopeHook(std::move(hook)); }
  // Installs no hook rather than the previous one, so two scopes must not overlap: the end of the
  // inner one would leave the outer one without its hook.
  ~PuppetHookScope() { setPuppetDeformedEnvelopeHook(nullptr); }
};

// The pin's two points differ and there is a contour, so this puppet is active and the solver is
// asked about it.
PuppetSpec movedPuppet() {
  return PuppetSpec({PuppetPin{{0.5, 0.5}, {0.7, 0.5}, std::nullopt, 0}}, PuppetMode::normal, PuppetDensity::normal, 0,
                    {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
}

// A moved pin but no silhouette: nothing to deform.
PuppetSpec puppetWithoutContours() {
  return PuppetSpec({PuppetPin{{0.5, 0.5}, {0.9, 0.1}, std::nullopt, 0}}, PuppetMode::normal, PuppetDensity::normal, 0,
                    {});
}

// The bend of 0.5 makes this a real deformation, unlike a default WarpSpec, which the bounds tests
// treat as no warp.
WarpSpec arc() {
  WarpSpec w;
  w.style = WarpStyle::arc;
  w.bend = 0.5;
  return w;
}

PerspectiveWarpSpec widePerspective() {
  return PerspectiveWarpSpec({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{-0.5, 0}, {1, 0}, {1, 1}, {0, 1.5}},
                             {PwPlane{0, 1, 2, 3}});
}

TEST(LayerList, SameListAndSameObjects) {
  const EditorLayerPtr a = std::make_shared<Probe>(required());
  const EditorLayerPtr b = std::make_shared<Probe>(required());
  const LayerList list{a, b};
  // A copied list counts as the same list. One rebuilt from the same pointers does not, yet it is
  // equal and must therefore hash alike.
  const LayerList shared = list;
  EXPECT_TRUE(shared.sameAs(list));
  const LayerList rebuilt{a, b};
  EXPECT_FALSE(rebuilt.sameAs(list));
  EXPECT_EQ(rebuilt, list);
  EXPECT_EQ(std::hash<LayerList>{}(rebuilt), std::hash<LayerList>{}(list));
  // withVisibility(nullopt) changes no value but still makes a new object, so the lists differ:
  // elements are compared by identity, not by content.
  const LayerList copied{a, b->withVisibility(std::nullopt)};
  EXPECT_NE(copied, list);
  EXPECT_TRUE(LayerList().sameAs(LayerList()));
  EXPECT_EQ(LayerList(), LayerList(LayerList::Items{}));
}

TEST(EditorLayer, OnlyTheRequiredFieldsGiveTheDefaults) {
  const Probe layer(required());
  EXPECT_EQ(layer.id, "l1");
  EXPECT_EQ(layer.name, "Layer");
  EXPECT_TRUE(layer.isVisible);
  EXPECT_FALSE(layer.isLocked);
  EXPECT_EQ(layer.opacity, 1.0);
  EXPECT_EQ(layer.fillOpacity, 1.0);
  EXPECT_EQ(layer.blendMode, toolkit::BlendMode::srcOver);
  EXPECT_FALSE(layer.extendedBlend);
  EXPECT_EQ(layer.transform, toolkit::Matrix4::translationValues(30, 40));
  EXPECT_EQ(layer.bounds(), (Rect{0, 0, 100, 50}));
  EXPECT_EQ(layer.pivotNormalized, (Point{0.5, 0.5}));
  EXPECT_TRUE(layer.effects.empty());
  EXPECT_FALSE(layer.hasActiveEffects());
  EXPECT_FALSE(layer.clipToBelow);
  EXPECT_FALSE(layer.isPreview);
  EXPECT_FALSE(layer.linkId);
  EXPECT_FALSE(layer.material);
  EXPECT_EQ(layer.blending, LayerBlending::defaults());
  EXPECT_TRUE(layer.animation.isNone());
  // A duration alone does not make an animation: isNone() holds although the entry motion already
  // carries 600 ms.
  EXPECT_EQ(layer.animation.in.durationMs, 600);
  EXPECT_TRUE(layer.keptKeys.empty());
  // The base answers none for every deformation, wrap and mask getter.
  EXPECT_EQ(layer.EditorLayer::distortQuad(), nullptr);
  // The EditorLayer:: qualifier turns off virtual dispatch, so these calls test the base bodies
  // and not Probe's overrides.
  EXPECT_EQ(layer.EditorLayer::perspectiveWarp(), nullptr);
  EXPECT_EQ(layer.EditorLayer::puppet(), nullptr);
  EXPECT_EQ(layer.EditorLayer::warp(), nullptr);
  EXPECT_FALSE(layer.EditorLayer::surfaceMeshEnvelope());
  EXPECT_EQ(layer.textWrap(), nullptr);
  EXPECT_EQ(layer.mask(), nullptr);
  EXPECT_FALSE(layer.masksInPageSpace());
  EXPECT_EQ(layer.groupChildren(), nullptr);
  EXPECT_EQ(layer.smartObjectContent(), nullptr);
  // A kind that keeps the base version throws instead of silently dropping the children.
  EXPECT_THROW(layer.withGroupChildren({}), std::logic_error);
}

TEST(EditorLayer, CopyAppliesEachGivenArgumentAndCarriesTheRest) {
  // The values set here differ from the defaults, so a copy that lost one of them would show up as
  // a reset.
  LayerCommon common = required();
  common.pivotNormalized = {0.2, 0.8};
  common.isPreview = true;
  common.linkId = "link";
  common.extendedBlend = ExtendedBlendMode::divide;
  common.keptKeys = KeptKeys::unknownIn(toolkit::parseJsonText<Json>(R"({"future":1})"), {});
  common.effects = EffectList{shadow(true)};
  const Probe layer(common);

  // No arguments: a new object with the same values.
  const auto same = layer.copyWith({});
  EXPECT_NE(same.get(), &layer);
  EXPECT_EQ(same->id, "l1");
  EXPECT_EQ(same->linkId, "link");
  EXPECT_EQ(same->extendedBlend, ExtendedBlendMode::divide);
  EXPECT_EQ(same->pivotNormalized, (Point{0.2, 0.8}));
  EXPECT_TRUE(same->isPreview);
  EXPECT_EQ(same->keptKeys, layer.keptKeys);
  EXPECT_TRUE(same->effects.sameAs(layer.effects));
  EXPECT_EQ(same->kindName(), "probe");

  // One member of each is moved off its default, so the checks below can tell a copied value from
  // a default one.
  LayerBlending blending;
  blending.knockout = Knockout::shallow;
  LayerAnimation animation;
  animation.in.kind = LayerMotionKind::pop;
  const auto changed = layer.copyWith({.id = "l2",
                                       .name = "Renamed",
                                       .isVisible = false,
                                       .isLocked = true,
                                       .opacity = 0.5,
                                       .fillOpacity = 0.25,
                                       .blendMode = toolkit::BlendMode::multiply,
                                       .extendedBlend = ExtendedBlendMode::hardMix,
                                       .transform = toolkit::Matrix4::identity(),
                                       .bounds = Rect{1, 2, 3, 4},
                                       .effects = EffectList{},
                                       .clipToBelow = true,
                                       .linkId = "other",
                                       .blending = blending,
                                       .animation = animation});
  EXPECT_EQ(changed->id, "l2");
  EXPECT_EQ(changed->name, "Renamed");
  EXPECT_FALSE(changed->isVisible);
  EXPECT_TRUE(changed->isLocked);
  EXPECT_EQ(changed->opacity, 0.5);
  EXPECT_EQ(changed->fillOpacity, 0.25);
  EXPECT_EQ(changed->blendMode, toolkit::BlendMode::multiply);
  EXPECT_EQ(changed->extendedBlend, ExtendedBlendMode::hardMix);
  EXPECT_TRUE(changed->transform.isIdentity());
  EXPECT_EQ(changed->bounds(), (Rect{1, 2, 3, 4}));
  EXPECT_TRUE(changed->effects.empty());
  EXPECT_TRUE(changed->clipToBelow);
  EXPECT_EQ(changed->linkId, "other");
  EXPECT_EQ(changed->blending, blending);
  EXPECT_EQ(changed->animation, animation);
  // pivotNormalized and isPreview cannot be changed by a copy.
  EXPECT_EQ(changed->pivotNormalized, (Point{0.2, 0.8}));
  EXPECT_TRUE(changed->isPreview);
  // The unknown key outlives a copy that replaces nearly every other field.
  EXPECT_FALSE(changed->keptKeys.empty());
  // The original is untouched.
  EXPECT_EQ(layer.id, "l1");
  EXPECT_EQ(layer.effects.size(), 1u);
  EXPECT_TRUE(layer.isVisible);
}

TEST(EditorLayer, ClearFlagsWinOverAGivenValue) {
  LayerCommon common = required();
  common.linkId = "link";
  common.extendedBlend = ExtendedBlendMode::dissolve;
  const Probe layer(common);
  // An empty optional means keep, so removing a value needs a separate flag. When both are given
  // the flag wins: linkId "new" is dropped and the copy has no link.
  const auto cleared = layer.copyWith(
      {.extendedBlend = ExtendedBlendMode::subtract, .clearExtendedBlend = true, .linkId = "new", .clearLinkId = true});
  EXPECT_FALSE(cleared->linkId);
  EXPECT_FALSE(cleared->extendedBlend);
  EXPECT_FALSE(layer.copyWith({.clearLinkId = true})->linkId);
  EXPECT_EQ(layer.copyWith({.clearExtendedBlend = false})->extendedBlend, ExtendedBlendMode::dissolve);
  const auto hidden = layer.withVisibility(false);
  EXPECT_FALSE(hidden->isVisible);
  EXPECT_EQ(hidden->linkId, "link");
  // nullopt keeps the current false; it does not go back to the default of true.
  EXPECT_TRUE(hidden->withVisibility(std::nullopt)->isVisible == false);
}

TEST(EditorLayer, PaintBoundsTakesTheFirstBodyDeformationThenPuppetOrWarp) {
  const Rect box{0, 0, 100, 50};
  DistortQuad nearIdentity;
  // On a box 100 wide this is 0.005 units off, small enough to count as identity; otherwise the
  // right edge would be 100.005.
  nearIdentity.topRight = {1.00005, 0};
  // The top right corner goes to x = 1.5 x 100 = 150 and y = -0.2 x 50 = -10, so the envelope is
  // (0, -10, 150, 50).
  const DistortQuad pulled{{0, 0}, {1.5, -0.2}, {1, 1}, {0, 1}};
  struct Case {
    const char* what;
    Deformations d;
    Rect expected;
  };
  // The rows fix the precedence. A mesh beats perspective and quad, and it replaces the body box
  // even when smaller: (10, 10, 20, 20) lies inside (0, 0, 100, 50). An inactive puppet or
  // identity warp leaves the deformation box unused, so those rows expect the plain box. A warp
  // works on the result of the step before it, so with the pulled quad it is measured from (0,
  // -10, 150, 50), and over a mesh the deformation box is ignored.
  const Case cases[] = {
      {"nothing", {}, box},
      {"identity quad", {.quad = DistortQuad{}}, box},
      {"quad within the tolerance", {.quad = nearIdentity}, box},
      {"quad", {.quad = pulled}, Rect{0, -10, 150, 50}},
      {"perspective over quad", {.quad = pulled, .perspective = widePerspective()}, Rect{-50, 0, 100, 75}},
      {"perspective without planes", {.quad = pulled, .perspective = PerspectiveWarpSpec::empty()}, Rect{0, -10, 150, 50}},
      {"mesh over both", {.quad = pulled, .perspective = widePerspective(), .mesh = Rect{10, 10, 20, 20}},
       Rect{10, 10, 20, 20}},
      {"puppet without contours", {.puppet = puppetWithoutContours(), .deformationBox = Rect{-20, -20, 120, 70}}, box},
      {"identity warp", {.warp = WarpSpec{}, .deformationBox = Rect{-20, -20, 120, 70}}, box},
      {"puppet with no solved mesh", {.puppet = movedPuppet(), .deformationBox = Rect{-20, 0, 100, 50}},
       Rect{-20, 0, 100, 50}},
      {"warp", {.warp = arc()}, warpEnvelope(box, arc())},
      {"warp of the deformation bounds", {.warp = arc(), .deformationBox = Rect{-20, 0, 100, 50}},
       warpEnvelope(Rect{-20, 0, 100, 50}, arc())},
      {"warp of the quad's envelope", {.quad = pulled, .warp = arc()}, warpEnvelope(Rect{0, -10, 150, 50}, arc())},
      {"warp of the mesh, without the deformation bounds",
       {.warp = arc(), .mesh = Rect{10, 10, 20, 20}, .deformationBox = Rect{-20, -20, 120, 70}},
       warpEnvelope(Rect{10, 10, 20, 20}, arc())},
  };
  // No hook is installed in this test, so the active puppet has no solved envelope and the
  // deformation box is used instead.
  for (const auto& c : cases) {
    const Probe layer(required(box), c.d);
    EXPECT_EQ(layer.paintBounds(), c.expected) << c.what;
    EXPECT_EQ(layer.rasterBounds(), c.expected) << c.what;
  }
  EXPECT_EQ(Probe(required(box)).deformationBounds(), box);
}

TEST(EditorLayer, PaintBoundsAsksThePuppetSolverAndThenSkipsTheWarp) {
  const Rect box{0, 0, 100, 50};
  // The hook captures this counter by reference, so it must be declared before the scope: it then
  // outlives the hook, which the scope removes when destroyed.
  int asked = 0;
  PuppetHookScope hook([&asked](const EditorLayer& layer) -> std::optional<Rect> {
    ++asked;
    // The layer id picks the answer: a usable rectangle, one holding a NaN, or none.
    if (layer.id == "solved") return Rect{-5, 10, 130, 40};
    if (layer.id == "broken") return Rect{0, 0, NAN, 10};
    return std::nullopt;
  });
  LayerCommon solved = required(box);
  solved.id = "solved";
  // The solved rectangle is joined with the body box, not used alone: (-5, 10, 130, 40) and (0, 0,
  // 100, 50) give (-5, 0, 130, 50). The arc adds nothing, because a solved puppet ends the chain.
  EXPECT_EQ(Probe(solved, {.puppet = movedPuppet(), .warp = arc()}).paintBounds(), (Rect{-5, 0, 130, 50}));
  EXPECT_EQ(asked, 1);
  // An identity puppet is never solved.
  EXPECT_EQ(Probe(solved, {.puppet = puppetWithoutContours()}).paintBounds(), box);
  EXPECT_EQ(asked, 1);
  // No solved mesh (or a rectangle that is not finite): the warp applies.
  LayerCommon unsolved = required(box);
  unsolved.id = "unsolved";
  EXPECT_EQ(Probe(unsolved, {.puppet = movedPuppet(), .warp = arc()}).paintBounds(), warpEnvelope(box, arc()));
  LayerCommon broken = required(box);
  broken.id = "broken";
  // The NaN rectangle is dropped as if the solver had answered none, and with no warp set the box
  // remains.
  EXPECT_EQ(Probe(broken, {.puppet = movedPuppet()}).paintBounds(), box);
}

TEST(EditorLayer, RenderBoundsGrowByTheReachOfTheEnabledEffects) {
  const Rect box{0, 0, 100, 50};
  // Wider than the shadow's reach of 32 but disabled, so counting it by mistake would break the
  // expected edges.
  const LayerEffectPtr wideStroke = std::make_shared<StrokeEffect>(
      EffectCommon{.id = "stroke", .isEnabled = false}, StrokeFields{.width = 60, .position = StrokePosition::outside});
  // Enabled, yet it draws inside the body, so it makes the effects active without growing the
  // bounds.
  const LayerEffectPtr innerGlow = std::make_shared<InnerGlowEffect>(EffectCommon{.id = "glow"}, InnerGlowFields{});
  struct Case {
    const char* what;
    EffectList effects;
    Deformations d;
    bool active;
    Rect expected;
  };
  // The active flag and the growth are separate: an enabled effect may reach nothing. In the last
  // row the reach of 32 is added on each side of (0, -10, 150, 50), giving (-32, -42, 182, 82).
  const Case cases[] = {
      {"no effects", EffectList{}, {}, false, box},
      {"all disabled", EffectList{shadow(false), wideStroke}, {}, false, box},
      {"an enabled effect reaching nothing", EffectList{innerGlow, wideStroke}, {}, true, box},
      {"an enabled shadow", EffectList{wideStroke, shadow(true)}, {}, true, Rect{-32, -32, 132, 82}},
      // The reach is taken for the deformed body and grows the paint bounds.
      {"around the paint bounds", EffectList{shadow(true)}, {.quad = DistortQuad{{0, 0}, {1.5, -0.2}, {1, 1}, {0, 1}}},
       true, Rect{-32, -42, 182, 82}},
  };
  for (const auto& c : cases) {
    LayerCommon common = required(box);
    common.effects = c.effects;
    const Probe layer(common, c.d);
    EXPECT_EQ(layer.hasActiveEffects(), c.active) << c.what;
    EXPECT_EQ(layer.renderBounds(), c.expected) << c.what;
  }
  // A reach that is not finite leaves the paint bounds as they are.
  LayerCommon endless = required(box);
  endless.effects = EffectList{std::make_shared<OuterGlowEffect>(EffectCommon{.id = "g"}, OuterGlowFields{.blur = INFINITY})};
  EXPECT_EQ(Probe(endless).renderBounds(), box);
  // A box that is not finite paints as empty: no NaN reaches the render bounds.
  LayerCommon broken = required(Rect{0, 0, NAN, 10});
  broken.effects = EffectList{shadow(true)};
  // The empty box is (0, 0, 0, 0), so the shadow's reach of 32 alone makes up the result.
  EXPECT_EQ(Probe(broken).renderBounds(), (Rect{-32, -32, 32, 32}));
}

TEST(EditorLayer, BoundsThatAreNotFiniteAreEmpty) {
  // One bad edge empties the whole box, and neither the quad nor the arc may make an area out of
  // it again.
  for (const Rect& bad : {Rect{NAN, 0, 10, 10}, Rect{0, 0, INFINITY, 10}, Rect{0, -INFINITY, 10, 10}}) {
    const Probe layer(required(bad), {.quad = DistortQuad{{0, 0}, {2, 0}, {1, 1}, {0, 1}}, .warp = arc()});
    EXPECT_EQ(layer.paintBounds(), Rect{});
    EXPECT_EQ(layer.rasterBounds(), Rect{});
  }
  // A deformation that is not finite adds nothing.
  const DistortQuad nanQuad{{0, 0}, {NAN, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(Probe(required(), {.quad = nanQuad}).paintBounds(), (Rect{0, 0, 100, 50}));
  // A bad quad leaves the body box, but a bad mesh leaves nothing, because a mesh takes the place
  // of the body.
  EXPECT_EQ(Probe(required(), {.mesh = Rect{0, 0, NAN, 1}}).paintBounds(), Rect{});
  // The infinite deformation box is passed over and the warp is measured from the body box
  // instead.
  EXPECT_EQ(Probe(required(), {.warp = arc(), .deformationBox = Rect{0, 0, INFINITY, 5}}).paintBounds(),
            warpEnvelope(Rect{0, 0, 100, 50}, arc()));
}

}  // namespace
}  // namespace kestrune
