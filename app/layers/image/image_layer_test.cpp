/*
 * Checks that an image layer stores what it is given, that copyWith carries, replaces or clears
 * its values, and that the getters for crop, corners, liquify and painted bounds answer from the
 * stored fields. Small helpers build byte buffers, masks and a displaced mesh, and fullLayer()
 * combines them into a layer with many optional parts set, so that a value lost in a copy shows
 * up. The tests copy a layer with a change set, then compare pointers where sharing is expected
 * and plain values elsewhere.
 */
#include "app/layers/image/image_layer.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/layers/material/layer_material.h"
#include "app/layers/shape/shape_layer.h"

namespace kestrune {
namespace {

// Each call allocates a new buffer, so two results with equal contents still differ as pointers.
// The sharing checks rely on this: two equal ImageBytes are the very same buffer.
ImageBytes bytes(std::initializer_list<std::uint8_t> values) {
  return std::make_shared<const std::vector<std::uint8_t>>(values);
}

// The anchor rect matches the mask size, so maskOf(4) is 4 by 4 and anchored from (0, 0) to (4,
// 4). As with bytes(), each call gives a separate object that can be recognised by its pointer.
std::shared_ptr<const LayerMask> maskOf(int side) {
  auto mask = std::make_shared<LayerMask>();
  mask->width = side;
  mask->height = side;
  mask->anchorRect = Rect{0, 0, double(side), double(side)};
  return mask;
}

LiquifyMesh movedMesh() {
  const LiquifyMesh rest = LiquifyMesh::identity(Rect{0, 0, 40, 40});
  std::vector<float> moved = rest.vertexRest();
  // A grid holds two floats per vertex, so index 2 * 1000 is the first coordinate of vertex 1000.
  // Moving that one value by 2 is enough for the mesh to count as displaced.
  moved[2 * 1000] += 2;
  // The null face argument leaves the mesh without a face grid, and `true` keeps it enabled.
  return rest.copyWith(nullptr, true, moved);
}

// A layer with every field set to something other than its default.
ImageLayer fullLayer() {
  auto face = std::make_shared<const ImageLayerFaceLiquify>(
      ImageLayerFaceLiquify::Faces{{4, FaceSliders::zero().setBy(FaceSliderKey::eyeSize, 0.5)}}, 4);
  // The four radii differ from each other, so a copy that mixed up corners can be told apart. The
  // top right radius, for one, must still be 2 after CopyTakesGivenValues replaces others around
  // it.
  return ImageLayer(
      LayerCommon{.id = "img", .name = "Photo", .bounds = Rect{0, 0, 400, 300}, .pivotNormalized = {0.25, 0.75},
                  .isPreview = true},
      bytes({1, 2, 3}), 4000, 3000, "photo.png",
      ImageLayerFields{.cornerTopLeft = 1,
                       .cornerTopRight = 2,
                       .cornerBottomLeft = 3,
                       .cornerBottomRight = 4,
                       .isCornerRadiusLinked = false,
                       .cornerStyleTopLeft = CornerStyle::chamfer,
                       .cornerStyleTopRight = CornerStyle::inverted,
                       .adjustments = ImageAdjustments::create({.brightness = 0.2}),
                       .cropRect = Rect{10, 20, 110, 220},
                       .mask = maskOf(4),
                       .faceLiquify = face,
                       .liquifyMesh = std::make_shared<const LiquifyMesh>(movedMesh()),
                       .distortQuad = DistortQuad{{0.1, 0}, {1, 0}, {1, 1}, {0, 1}},
                       .perspectiveWarp = std::make_shared<const PerspectiveWarpSpec>(),
                       .warp = std::make_shared<const WarpSpec>(WarpSpec{.style = WarpStyle::arc, .bend = 0.4, .lattice = std::nullopt}),
                       .puppet = std::make_shared<const PuppetSpec>(),
                       .elementRef = ElementRef{"el", 2}});
}

TEST(ImageLayer, ConstructorStoresEverythingAsGiven) {
  // The constructor must neither reject nor correct its input: this box runs from x 0 to -5, the
  // source is 0 by -3 and the file name is empty.
  const ImageLayer plain(LayerCommon{.id = "a", .name = "A", .bounds = Rect{0, 0, -5, 10}}, bytes({9}), 0, -3, "");
  EXPECT_EQ(plain.kindName(), "image");
  EXPECT_EQ(plain.sourceWidth(), 0);
  EXPECT_EQ(plain.sourceHeight(), -3);
  EXPECT_TRUE(plain.adjustments().isIdentity());
  EXPECT_EQ(plain.sharedAdjustments(), ImageAdjustments::identity());
  // Optional parts that were not passed read back as empty or null, whereas adjustments() above
  // still yields an identity value.
  EXPECT_FALSE(plain.cropRect());
  EXPECT_EQ(plain.mask(), nullptr);
  EXPECT_EQ(plain.liquifyMesh(), nullptr);
  EXPECT_EQ(plain.distortQuad(), nullptr);
  EXPECT_EQ(plain.warp(), nullptr);
  EXPECT_TRUE(plain.fields().isCornerRadiusLinked);
  // Radii beyond the box are kept: drawing holds them.
  const ImageLayer huge(LayerCommon{.id = "b", .bounds = Rect{0, 0, 10, 10}}, bytes({}), 1, 1, "x",
                        {.cornerTopLeft = 5000});
  EXPECT_EQ(huge.fields().cornerTopLeft, 5000);
}

// An empty change set must give a new layer object that holds the old parts. Comparing shared
// pointers shows that the mask, mesh, warp and others are the same objects and not equal
// duplicates, while the crop and distort quad are compared by value.
TEST(ImageLayer, CopyWithoutArgumentsSharesEverySubValue) {
  const ImageLayer layer = fullLayer();
  const auto copy = layer.copyWith(ImageLayerChanges{});
  ASSERT_NE(copy.get(), &layer);
  EXPECT_EQ(copy->sourceBytes(), layer.sourceBytes());
  EXPECT_EQ(copy->sharedAdjustments(), layer.sharedAdjustments());
  EXPECT_EQ(copy->fields().mask, layer.fields().mask);
  EXPECT_EQ(copy->fields().liquifyMesh, layer.fields().liquifyMesh);
  EXPECT_EQ(copy->fields().faceLiquify, layer.fields().faceLiquify);
  EXPECT_EQ(copy->fields().perspectiveWarp, layer.fields().perspectiveWarp);
  EXPECT_EQ(copy->fields().warp, layer.fields().warp);
  EXPECT_EQ(copy->fields().puppet, layer.fields().puppet);
  EXPECT_EQ(copy->cropRect(), layer.cropRect());
  EXPECT_EQ(copy->fields().distortQuad, layer.fields().distortQuad);
  EXPECT_EQ(copy->elementRef(), layer.elementRef());
  EXPECT_EQ(copy->fileName(), "photo.png");
  EXPECT_EQ(copy->sourceWidth(), 4000);
  EXPECT_EQ(copy->fields().cornerStyleTopRight, CornerStyle::inverted);
  EXPECT_EQ(copy->pivotNormalized, (Point{0.25, 0.75}));
  EXPECT_TRUE(copy->isPreview);
  // The common-changes overload makes an image layer too.
  const EditorLayerPtr renamed = layer.copyWith(LayerCommonChanges{.name = "Renamed"});
  // The cast shows that the copy kept its concrete kind, and the ASSERT after it ends the test
  // before a null pointer could be dereferenced.
  const auto* image = dynamic_cast<const ImageLayer*>(renamed.get());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->name, "Renamed");
  EXPECT_EQ(image->sourceBytes(), layer.sourceBytes());
}

TEST(ImageLayer, CopyTakesGivenValues) {
  const ImageLayer layer = fullLayer();
  // The new parts are kept in locals so that the copy's pointers can be compared with the exact
  // objects handed in.
  const auto newBytes = bytes({7, 7});
  const auto newAdjustments = ImageAdjustments::create({.contrast = 0.3});
  const auto newMask = maskOf(8);
  const auto newMesh = std::make_shared<const LiquifyMesh>(LiquifyMesh::identity(Rect{0, 0, 5, 5}));
  const auto newWarp = std::make_shared<const WarpSpec>(WarpSpec{.style = WarpStyle::flag, .bend = -0.2, .lattice = std::nullopt});
  // Members left out of the change set stay unset, and copyWith carries the old value for them.
  // The top left and bottom right radii become 9 and 8 while the top right keeps its 2; in the
  // same way the bottom left style changes and the top left style stays chamfer.
  const auto copy = layer.copyWith(ImageLayerChanges{.common = {.opacity = 0.5},
                                                     .sourceBytes = newBytes,
                                                     .sourceWidth = 64,
                                                     .sourceHeight = 32,
                                                     .cornerTopLeft = 9,
                                                     .cornerBottomRight = 8,
                                                     .isCornerRadiusLinked = true,
                                                     .cornerStyleBottomLeft = CornerStyle::inverted,
                                                     .adjustments = newAdjustments,
                                                     .cropRect = Rect{1, 2, 3, 4},
                                                     .mask = newMask,
                                                     .liquifyMesh = newMesh,
                                                     .distortQuad = DistortQuad::identity(),
                                                     .warp = newWarp});
  EXPECT_EQ(copy->opacity, 0.5);
  EXPECT_EQ(copy->sourceBytes(), newBytes);
  EXPECT_EQ(copy->sourceWidth(), 64);
  EXPECT_EQ(copy->sourceHeight(), 32);
  EXPECT_EQ(copy->fields().cornerTopLeft, 9);
  EXPECT_EQ(copy->fields().cornerTopRight, 2);
  EXPECT_EQ(copy->fields().cornerBottomRight, 8);
  EXPECT_TRUE(copy->fields().isCornerRadiusLinked);
  EXPECT_EQ(copy->fields().cornerStyleBottomLeft, CornerStyle::inverted);
  EXPECT_EQ(copy->fields().cornerStyleTopLeft, CornerStyle::chamfer);
  EXPECT_EQ(copy->sharedAdjustments(), newAdjustments);
  EXPECT_EQ(copy->cropRect(), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(copy->fields().mask, newMask);
  EXPECT_EQ(copy->fields().liquifyMesh, newMesh);
  // An identity quad that is given is stored as a present value and not turned into an empty
  // field. Emptying it takes the clear flag.
  EXPECT_EQ(copy->fields().distortQuad, DistortQuad::identity());
  EXPECT_EQ(copy->fields().warp, newWarp);
  // Carried only.
  EXPECT_EQ(copy->fileName(), "photo.png");
  EXPECT_EQ(copy->fields().faceLiquify, layer.fields().faceLiquify);
  EXPECT_EQ(copy->fields().puppet, layer.fields().puppet);
  EXPECT_EQ(copy->elementRef(), layer.elementRef());
  EXPECT_TRUE(copy->isPreview);
}

// Each case puts a value and its clear flag into one change set and requires the field to end up
// empty. Giving the value as well matters: a copy that looked at the value first would leave the
// field filled and fail.
TEST(ImageLayer, EachClearFlagWinsOverAValueGivenBesideIt) {
  // TextWrap values belong to the text layers; the copy rules only move the pointer, so a
  // stand-in address (never read) serves here.
  static const int wrapOwner = 0;
  // Aliasing an empty owner gives a non-null pointer that owns nothing, so no deleter ever runs on
  // the address. The static keeps that address valid for as long as any copy holds it.
  const std::shared_ptr<const TextWrap> wrap(std::shared_ptr<const int>(), reinterpret_cast<const TextWrap*>(&wrapOwner));
  // fullLayer() leaves the extended blend, link, material and text wrap unset, so they are added
  // here before their clear flags are tried.
  const auto base = fullLayer().copyWith(ImageLayerChanges{
      .common = {.extendedBlend = ExtendedBlendMode::vividLight,
                 .linkId = "link",
                 .material = std::make_shared<const SolidMaterial>(MaterialCommon{}, SolidMaterialFields{})},
      .textWrap = wrap});
  // `base` owns the layer behind this reference and has to stay alive for the whole test.
  const ImageLayer& layer = *base;
  // A field that was empty from the start could make its clear case pass without the flag having
  // done anything.
  ASSERT_TRUE(layer.extendedBlend && layer.linkId && layer.material && layer.textWrap());
  // One clear flag under test: `set` fills the change set and `cleared` inspects the resulting
  // copy. Some lambdas capture the shared parts by reference, so those locals are declared before
  // the table and outlive it.
  struct Case {
    const char* name;
    std::function<void(ImageLayerChanges&)> set;
    std::function<bool(const ImageLayer&)> cleared;
  };
  const auto mask = maskOf(2);
  const auto mesh = std::make_shared<const LiquifyMesh>(movedMesh());
  const auto perspective = std::make_shared<const PerspectiveWarpSpec>();
  const auto warp = std::make_shared<const WarpSpec>();
  const std::vector<Case> cases = {
      {"crop", [](ImageLayerChanges& c) { c.cropRect = Rect{0, 0, 1, 1}, c.clearCropRect = true; },
       [](const ImageLayer& l) { return !l.cropRect(); }},
      {"distort quad", [](ImageLayerChanges& c) { c.distortQuad = DistortQuad::identity(), c.clearDistortQuad = true; },
       [](const ImageLayer& l) { return l.distortQuad() == nullptr; }},
      {"extended blend",
       [](ImageLayerChanges& c) { c.common.extendedBlend = ExtendedBlendMode::vividLight, c.common.clearExtendedBlend = true; },
       [](const ImageLayer& l) { return !l.extendedBlend; }},
      {"link", [](ImageLayerChanges& c) { c.common.linkId = "x", c.common.clearLinkId = true; },
       [](const ImageLayer& l) { return !l.linkId; }},
      {"liquify mesh", [&](ImageLayerChanges& c) { c.liquifyMesh = mesh, c.clearLiquifyMesh = true; },
       [](const ImageLayer& l) { return l.liquifyMesh() == nullptr; }},
      {"mask", [&](ImageLayerChanges& c) { c.mask = mask, c.clearMask = true; },
       [](const ImageLayer& l) { return l.mask() == nullptr; }},
      {"material",
       [](ImageLayerChanges& c) {
         c.common.material = std::make_shared<const SolidMaterial>(MaterialCommon{}, SolidMaterialFields{});
         c.common.clearMaterial = true;
       },
       [](const ImageLayer& l) { return l.material == nullptr; }},
      {"perspective warp", [&](ImageLayerChanges& c) { c.perspectiveWarp = perspective, c.clearPerspectiveWarp = true; },
       [](const ImageLayer& l) { return l.perspectiveWarp() == nullptr; }},
      {"text wrap", [&](ImageLayerChanges& c) { c.textWrap = wrap, c.clearTextWrap = true; },
       [](const ImageLayer& l) { return l.textWrap() == nullptr; }},
      {"warp", [&](ImageLayerChanges& c) { c.warp = warp, c.clearWarp = true; },
       [](const ImageLayer& l) { return l.warp() == nullptr; }},
  };
  // Adding or dropping a row makes this fail, so the table and the expected count have to change
  // together.
  ASSERT_EQ(cases.size(), 10u);
  for (const Case& c : cases) {
    // A fresh change set for each case keeps one case's flag from reaching the next.
    ImageLayerChanges changes;
    c.set(changes);
    const auto copy = layer.copyWith(changes);
    EXPECT_TRUE(c.cleared(*copy)) << c.name;
    // Nothing else is cleared.
    EXPECT_EQ(copy->sourceBytes(), layer.sourceBytes()) << c.name;
    // The source bytes and the puppet have no row in the table, so they must come through every
    // case unchanged.
    EXPECT_EQ(copy->fields().puppet, layer.fields().puppet) << c.name;
  }
  // Without the flag the given value replaces the field.
  ImageLayerChanges keep;
  // The layer already holds "link", so reading back "x" shows a replacement made with the clear
  // flag left alone.
  keep.common.linkId = "x";
  keep.common.extendedBlend = ExtendedBlendMode::vividLight;
  const auto linked = layer.copyWith(keep);
  EXPECT_EQ(linked->linkId, "x");
  EXPECT_EQ(linked->extendedBlend, ExtendedBlendMode::vividLight);
}

// The rect is in source pixels and the layout box plays no part: a box of 20 by 10 over a 4000 by
// 3000 source still gives the full 4000 by 3000.
TEST(ImageLayer, VisibleSrcRectIsTheCropOrTheWholeSource) {
  const ImageLayer layer(LayerCommon{.id = "a", .bounds = Rect{0, 0, 20, 10}}, bytes({}), 4000, 3000, "a.jpg");
  EXPECT_EQ(layer.visibleSrcRect(), (Rect{0, 0, 4000, 3000}));
  // Growing the box to 8995 by 8995 must leave the mask's source rect alone too, which without a
  // crop is again the whole source.
  EXPECT_EQ(layer.copyWith(LayerCommonChanges{.bounds = Rect{5, 5, 9000, 9000}})->maskSourceRect(LayerMask{}),
            (Rect{0, 0, 4000, 3000}));
  // The left edge of -10 lies outside the source and the right edge of 5000 is past its width of
  // 4000, so clamping in either getter would show.
  const auto cropped = layer.copyWith(ImageLayerChanges{.cropRect = Rect{-10, 5, 5000, 6}});
  EXPECT_EQ(cropped->visibleSrcRect(), (Rect{-10, 5, 5000, 6}));  // as stored, not clamped
  EXPECT_EQ(cropped->maskSourceRect(LayerMask{}), (Rect{-10, 5, 5000, 6}));
}

TEST(ImageLayer, CornerStyleAndLiquifyGetters) {
  const ImageLayer round(LayerCommon{.id = "a", .bounds = Rect{0, 0, 20, 10}}, bytes({}), 1, 1, "a");
  EXPECT_FALSE(round.hasNonRoundCornerStyle());
  // Each round changes one corner of an otherwise round layer, so the getter has to look at all
  // four corners. A style counts even where its radius is 0.
  for (auto set : std::vector<std::function<void(ImageLayerChanges&)>>{
           [](ImageLayerChanges& c) { c.cornerStyleTopLeft = CornerStyle::inverted; },
           [](ImageLayerChanges& c) { c.cornerStyleTopRight = CornerStyle::chamfer; },
           [](ImageLayerChanges& c) { c.cornerStyleBottomLeft = CornerStyle::chamfer; },
           [](ImageLayerChanges& c) { c.cornerStyleBottomRight = CornerStyle::chamfer; }}) {
    ImageLayerChanges changes;
    set(changes);
    EXPECT_TRUE(round.copyWith(changes)->hasNonRoundCornerStyle());  // radii all 0
  }

  EXPECT_FALSE(round.needsLiquifyMeshPath());
  const LiquifyMesh moved = movedMesh();
  // Puts the mesh on a copy of `round`, so that the checks below differ by the mesh alone.
  auto with = [&](const LiquifyMesh& mesh) {
    return round.copyWith(ImageLayerChanges{.liquifyMesh = std::make_shared<const LiquifyMesh>(mesh)});
  };
  EXPECT_TRUE(with(moved)->needsLiquifyMeshPath());
  // The grid is as displaced as in the check above; switching the mesh off is what removes the
  // need for the mesh path.
  EXPECT_FALSE(with(moved.copyWith(nullptr, false, moved.vertexDisplaced()))->needsLiquifyMeshPath());
  std::vector<float> nearlyRest = moved.vertexRest();
  // The mesh is enabled here, yet a shift of 0.00005 has to pass as rest, in line with the
  // tolerance that LiquifyMesh::isZero() allows.
  nearlyRest[3] += 0.00005f;
  EXPECT_FALSE(with(moved.copyWith(nullptr, true, nearlyRest))->needsLiquifyMeshPath());
}

TEST(LivePaintBoundsOf, IsTheRasterBoundsOfAnyLayer) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ImageLayer image(LayerCommon{.id = "a", .bounds = Rect{10, 20, 110, 70}}, bytes({}), 1, 1, "a");
  EXPECT_EQ(livePaintBoundsOf(image), (Rect{10, 20, 110, 70}));
  // A distort quad that moves a corner out of the box widens the pixels painted.
  const auto quad = image.copyWith(
      ImageLayerChanges{.distortQuad = DistortQuad{{-0.5, 0}, {1, 0}, {1, 1}, {0, 1.2}}});
  // Quad corners are fractions of the box, which starts at (10, 20) and is 100 wide and 50 high.
  // The x of -0.5 gives 10 - 50 = -40 and the y of 1.2 gives 20 + 60 = 80; the other two corners
  // stay on the box, so the top and right edges do not move.
  EXPECT_EQ(livePaintBoundsOf(*quad), (Rect{-40, 20, 110, 80}));
  EXPECT_EQ(livePaintBoundsOf(*quad), quad->rasterBounds());
  // A box that is not finite paints nothing.
  const auto broken = image.copyWith(LayerCommonChanges{.bounds = Rect{0, 0, nan, 10}});
  // One NaN edge is enough to give the empty rect, even though the other three edges are finite.
  EXPECT_EQ(livePaintBoundsOf(*broken), (Rect{}));
  // Another kind answers with its own raster bounds: a stroked shape reaches beyond its box.
  const ShapeLayer shape(LayerCommon{.id = "s", .bounds = Rect{0, 0, 10, 10}}, ShapeType::rectangle, nullptr,
                         ShapeLayerFields{.strokeStyle = std::make_shared<const SolidFill>(Color{1, 0, 0, 0}),
                                          .strokeWidth = 4});
  EXPECT_EQ(livePaintBoundsOf(shape), shape.rasterBounds());
  // Without this check, a function that simply returned bounds() could pass the one above if the
  // two rects happened to agree.
  EXPECT_NE(livePaintBoundsOf(shape), shape.bounds());
}

}  // namespace
}  // namespace kestrune
