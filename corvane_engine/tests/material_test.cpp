/*
 * Tests the built-in materials in three steps: each one builds with its declared parameters, the
 * setters on an instance keep, refuse or log what they are given, and the drawn pixels have the
 * expected colours. The rendering tests share one path: create and configure an instance on the
 * render thread, add a quad or mesh that uses it, render, then compare single pixels. Positions
 * follow from the corner coordinates, because the image is 64 pixels wide, its centre is at 32 and
 * one unit covers 32 pixels.
 */
#include <filament/Material.h>
#include <filament/MaterialInstance.h>

#include <cmath>

#include "engine_test_support.h"
#include "rendering/geometry_builders.h"
#include "scene/scene_asset.h"
#include "pp_render_support.h"
#include "rendering/material_state.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// One built-in material: the function that creates it and what the finished package has to report
// about itself.
struct BuiltIn {
  const char* name;
  TMaterial* (*create)(TEngine*);
  int32_t blending;  // 0 opaque, 1 transparent
  // Names that have to exist in the package. Others may exist too, since the test looks up just
  // these.
  std::vector<const char*> parameters;
};

class BuiltInMaterials : public EngineFixture, public ::testing::WithParamInterface<BuiltIn> {};

TEST_P(BuiltInMaterials, PackageBuildsWithItsNameParametersAndBlending) {
  const BuiltIn& m = GetParam();
  onRenderThread([&] {
    TMaterial* material = m.create(engine);
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->getName(), m.name);
    EXPECT_EQ(Material_getBlendingMode(material), m.blending);
    for (const char* p : m.parameters) EXPECT_TRUE(Material_hasParameter(material, p)) << p;
    // None of the materials in the table lists "scale", so this shows that the query can also
    // answer no.
    EXPECT_FALSE(Material_hasParameter(material, "scale"));
    EXPECT_EQ(Material_getFeatureLevel(material), 1);
    TMaterialInstance* instance = Material_createInstance(material);
    ASSERT_NE(instance, nullptr);
    // The instance goes first: Filament does not allow a material to be destroyed while instances
    // of it are alive.
    Engine_destroyMaterialInstance(engine, instance);
    Engine_destroyMaterial(engine, material);
  });
}

// A null `create` result or a misspelt parameter fails only its own row, since each row runs as a
// separate test named after the material.
INSTANTIATE_TEST_SUITE_P(
    Eight, BuiltInMaterials,
    ::testing::Values(
        BuiltIn{"GizmoOverlay", Material_createGizmoMaterial, 1, {"baseColorFactor"}},
        BuiltIn{"TranslationAxis", Material_createTranslationAxisMaterial, 1,
                {"origin", "axis", "lineWidth", "lineLength"}},
        BuiltIn{"Grid", Material_createGridMaterial, 1,
                {"distance", "interval", "fadeInStart", "fadeInEnd", "fadeOutStart", "fadeOutEnd",
                 "lineSize", "gridColor", "axisColorX", "axisColorY", "axisColorZ", "showAxisX",
                 "showAxisY", "showAxisZ"}},
        BuiltIn{"Image", Material_createImageMaterial, 0,
                {"transform", "backgroundColor", "showImage", "isCubeMap", "cubeMapFace", "depth",
                 "image", "cubeMap"}},
        BuiltIn{"Silhouette", Material_createSilhouetteMaterial, 0, {}},
        BuiltIn{"EdgeOutline", Material_createEdgeOutlineMaterial, 1,
                {"texelSize", "outlineColor", "outlineWidth", "overlayOnly", "silhouette",
                 "mainScene"}},
        BuiltIn{"Wireframe", Material_createWireframeMaterial, 0,
                {"edgeColor", "faceColor", "edgeWidth"}},
        BuiltIn{"BoneOverlay", Material_createBoneOverlayMaterial, 1, {"baseColorFactor"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives each test a fresh instance of the image material, which is single-sided and has both plain
// and sampler parameters.
class MaterialInstanceTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The material calls below need an engine, so both pointers stay null without one.
    if (!engine) return;
    onRenderThread([this] {
      material = Material_createImageMaterial(engine);
      instance = Material_createInstance(material);
      return 0;
    });
  }
  TMaterial* material = nullptr;
  TMaterialInstance* instance = nullptr;
};

TEST_F(MaterialInstanceTest, UnknownNamesAreIgnoredSilently) {
  onRenderThread([this] {
    ::testing::internal::CaptureStdout();
    MaterialInstance_setParameterFloat(instance, "nothing", 1.0);
    MaterialInstance_setParameterFloat4(instance, "nothing", 1, 2, 3, 4);
    MaterialInstance_setParameterInt(instance, "nothing", 1);
    MaterialInstance_setParameterBool(instance, "nothing", true);
    const double values[6] = {1, 2, 3, 4, 5, 6};
    // The 6 counts doubles, not vectors: `values` holds two float3 entries laid out flat.
    MaterialInstance_setParameterFloat3Array(instance, "nothing", values, 6);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Declared parameters of each kind are accepted.
    MaterialInstance_setParameterFloat(instance, "depth", 0.5);
    MaterialInstance_setParameterInt(instance, "showImage", 1);
    MaterialInstance_setParameterFloat4(instance, "backgroundColor", 0, 0, 0, 1);
    // The identity reads the same by rows and by columns, so the call does not depend on the
    // matrix order.
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    MaterialInstance_setParameterMat4(instance, "transform", identity);
    return 0;
  });
}

TEST_F(MaterialInstanceTest, SamplerNameTheMaterialLacksIsRefusedWithAMessage) {
  onRenderThread([this] {
    TTexture* texture = Texture_build(engine, 4, 4, 1, 1, 0x10, 0, 0, 30);
    TTextureSampler* sampler = TextureSampler_create();
    ::testing::internal::CaptureStdout();
    // Unlike the plain parameters in the test above, an unknown sampler name is reported.
    MaterialInstance_setParameterTexture(instance, "nope", texture, sampler);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ::testing::HasSubstr("Material has no sampler parameter named nope"));
    // The same texture and sampler are then set under a name that the material does declare.
    MaterialInstance_setParameterTexture(instance, "image", texture, sampler);
    TextureSampler_destroy(sampler);
    return 0;
  });
}

TEST_F(MaterialInstanceTest, StencilStateIsKeptPerFace) {
  onRenderThread([this] {
    ::testing::internal::CaptureStdout();
    // 0 is not a valid face value. It is logged, and the function is still applied to both faces,
    // as the two checks below show.
    MaterialInstance_setStencilCompareFunction(instance, 4, 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, ::testing::ContainsRegex(
                         "Error: material_exports.cpp:[0-9]+ Invalid TStencilFace value: 0\n"));
    auto state = rendering::materialInstanceState(instance);
    EXPECT_EQ(state.front.compareFunction, 4);
    EXPECT_EQ(state.back.compareFunction, 4);

    // Face 2 is the back and face 1 the front. Each setter is checked on the face it names and on
    // the other one, which has to keep its 0.
    MaterialInstance_setStencilReferenceValue(instance, 9, 2);
    MaterialInstance_setStencilOpStencilFail(instance, 2, 1);
    // `state` is a copy, so it has to be fetched again to see the two calls above.
    state = rendering::materialInstanceState(instance);
    EXPECT_EQ(state.back.referenceValue, 9);
    EXPECT_EQ(state.front.referenceValue, 0);
    EXPECT_EQ(state.front.stencilFail, 2);
    EXPECT_EQ(state.back.stencilFail, 0);

    // The stencil settings made so far must not have switched writing on by themselves.
    EXPECT_FALSE(MaterialInstance_isStencilWriteEnabled(instance));
    MaterialInstance_setStencilWrite(instance, true);
    EXPECT_TRUE(MaterialInstance_isStencilWriteEnabled(instance));
    MaterialInstance_setTransparencyMode(instance, 2);
    EXPECT_EQ(MaterialInstance_getTransparencyMode(instance), 2);

    // A destroyed instance's state does not pass to a new one at the same address.
    Engine_destroyMaterialInstance(engine, instance);
    // Writing was switched on above, so false here shows that the state kept for this address went
    // away with the instance.
    EXPECT_FALSE(MaterialInstance_isStencilWriteEnabled(instance));
    // Keeps the fixture from holding a dangling pointer.
    instance = nullptr;
    return 0;
  });
}

TEST_F(MaterialInstanceTest, DoubleSidednessChangesOnlyOnDoubleSidedMaterials) {
  onRenderThread([this] {
    TMaterial* grid = Material_createGridMaterial(engine);
    TMaterialInstance* gridInstance = Material_createInstance(grid);
    ::testing::internal::CaptureStdout();
    // The grid material is double-sided, so the change goes through without a message.
    MaterialInstance_setDoubleSided(gridInstance, false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ::testing::internal::CaptureStdout();
    MaterialInstance_setDoubleSided(instance, true);  // the image material is single-sided
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ::testing::HasSubstr("material is not double-sided"));
    return 0;
  });
}

TEST_F(MaterialInstanceTest, DepthFunctionsThisFilamentCannotExpressAreStoredAndLogged) {
  onRenderThread([this] {
    ::testing::internal::CaptureStdout();
    MaterialInstance_setDepthFunc(instance, 2);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ::testing::HasSubstr("depth function 2 (less) cannot be expressed"));
    // The requested value is kept even though it was reported as not expressible, so callers can
    // still read back what they asked for.
    EXPECT_EQ(rendering::materialInstanceState(instance).depthFunction, 2);
    MaterialInstance_setDepthCulling(instance, false);
    // Depth culling and the depth function share one stored value: switching culling off replaces
    // the 2 with 6. Switching it on again gives 1 and does not bring the 2 back.
    EXPECT_EQ(rendering::materialInstanceState(instance).depthFunction, 6);
    MaterialInstance_setDepthCulling(instance, true);
    EXPECT_EQ(rendering::materialInstanceState(instance).depthFunction, 1);
    return 0;
  });
}

// ---- what the built-in materials draw ----
// Post-processing is off in these views, so a colour c reads back as round(c * 255).

class MaterialRender : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    if (engine) useRenderTarget(false);
  }
  template <class Fn>
  TMaterialInstance* instanceOf(TMaterial* (*create)(TEngine*), Fn&& configure) {
    // The lambda holds `create` and `configure` by reference. That works because onRenderThread
    // returns the lambda's own result, so the lambda has finished before they go out of scope.
    return onRenderThread([&] {
      TMaterial* material = create(engine);
      TMaterialInstance* mi = Material_createInstance(material);
      configure(mi);
      return mi;
    });
  }
};

// Barycentric corners for the two triangles (0, 1, 2) and (2, 1, 3) of a quad: every
// side of both triangles, the diagonal included, has one coordinate at zero.
const float kBarycentric[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0};
// Barycentrics that never reach an edge: the whole quad is face.
const float kAllFace[] = {0.34f, 0.33f, 0.33f, 0, 0.34f, 0.33f, 0.33f, 0,
                          0.34f, 0.33f, 0.33f, 0, 0.34f, 0.33f, 0.33f, 0};

// Sets green edges 1.5 wide on red faces and returns its argument. It serves directly as the
// configure step of instanceOf and as the first part of a longer one.
TMaterialInstance* wireframe(TMaterialInstance* mi) {
  MaterialInstance_setParameterFloat4(mi, "edgeColor", 0, 1, 0, 1);
  MaterialInstance_setParameterFloat4(mi, "faceColor", 1, 0, 0, 1);
  MaterialInstance_setParameterFloat(mi, "edgeWidth", 1.5);
  return mi;
}

TEST_F(MaterialRender, WireframeDrawsEdgesInTheEdgeColourAndFacesInTheFaceColour) {
  TMaterialInstance* mi = instanceOf(Material_createWireframeMaterial, wireframe);
  // The quad spans pixels 16 to 48; its diagonal runs from (48, 16) to (16, 48).
  addQuad(mi, -0.5f, -0.5f, 0.5f, 0.5f, -1.0f, kBarycentric, kCustom0);
  const auto p = render();
  // The diagonal is the line x + y = 64. Pixel (24, 24) adds up to 48 and (40, 40) to 80, so they
  // lie in different triangles and well away from the edges.
  expectRgba(pixel(p, 24, 24), {255, 0, 0, 255}, 2, "inside the lower triangle");
  expectRgba(pixel(p, 40, 40), {255, 0, 0, 255}, 2, "inside the upper triangle");
  expectRgba(pixel(p, 16, 30), {0, 255, 0, 255}, 40, "left side");
  expectRgba(pixel(p, 30, 47), {0, 255, 0, 255}, 40, "top side");
  // The centre of this pixel is (32.5, 31.5), which adds up to 64 and so lies exactly on the
  // diagonal.
  expectRgba(pixel(p, 32, 31), {0, 255, 0, 255}, 40, "diagonal");
  // Zero tolerance, as nothing may be drawn here: the pixel has to keep the opaque black of the
  // cleared view.
  expectRgba(pixel(p, 4, 4), {0, 0, 0, 255}, 0, "outside");
}

class DepthCulling : public MaterialRender, public ::testing::WithParamInterface<bool> {};

// A red quad behind a white one: hidden while its depth test is on, drawn over the
// nearer quad once the test is off.
TEST_P(DepthCulling, OffLetsTheInstanceDrawOverNearerGeometry) {
  const bool culling = GetParam();
  // The silhouette material needs no parameters and draws plain white, which is easy to tell from
  // the red faces of the far quad.
  TMaterialInstance* near = instanceOf(Material_createSilhouetteMaterial, [](TMaterialInstance*) {});
  TMaterialInstance* far = instanceOf(Material_createWireframeMaterial, [&](TMaterialInstance* mi) {
    wireframe(mi);
    // Comes after the shared colours so that the depth test is the one thing that differs between
    // the two runs.
    MaterialInstance_setDepthCulling(mi, culling);
  });
  addQuad(near, -0.5f, -0.5f, 0.5f, 0.5f, -1.0f);
  // The near quad covers pixels 16 to 48 and this one 8 to 56. Pixel (12, 12) therefore shows the
  // far quad alone and proves that it is drawn in both runs, even when the centre hides it.
  addQuad(far, -0.75f, -0.75f, 0.75f, 0.75f, -2.0f, kAllFace, kCustom0);
  const auto p = render();
  expectRgba(pixel(p, 32, 32), culling ? std::array<int, 4>{255, 255, 255, 255}
                                       : std::array<int, 4>{255, 0, 0, 255},
             1, "centre, where both quads lie");
  expectRgba(pixel(p, 12, 12), {255, 0, 0, 255}, 1, "where only the far quad lies");
}

INSTANTIATE_TEST_SUITE_P(Test, DepthCulling, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// One texel colour with the pixels expected in the left and right half of the view. The two differ
// only when the transform pushes part of the view outside the image.
struct ImageCase {
  const char* name;
  std::array<float, 4> texel;
  int32_t showImage;
  float shiftU;  // added to u by the transform
  std::array<int, 4> left;   // pixel (16, 32)
  std::array<int, 4> right;  // pixel (48, 32)
};

class ImageMaterialRender : public MaterialRender, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageMaterialRender, ShowsTheImageOverItsBackground) {
  const ImageCase& c = GetParam();
  TMaterialInstance* mi = onRenderThread([&] {
    // A single texel gives the same colour wherever it is sampled, so a pixel depends only on
    // whether it falls inside the image.
    TTexture* texture = floatTexture(engine, 1, 1, {c.texel[0], c.texel[1], c.texel[2], c.texel[3]});
    TMaterial* material = nullptr;
    TMaterialInstance* instance = imageInstance(engine, material, texture);
    MaterialInstance_setParameterFloat4(instance, "backgroundColor", 0, 0, 1, 1);
    MaterialInstance_setParameterInt(instance, "showImage", c.showImage);
    // The matrix is stored by columns, so element 12 is the x translation. With a shift of 0.5, u
    // at pixel 16 goes from about 0.26 to 0.76 and stays inside, while at pixel 48 it goes from
    // about 0.76 to 1.26 and leaves the image.
    const double shifted[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, c.shiftU, 0, 0, 1};
    MaterialInstance_setParameterMat4(instance, "transform", shifted);
    return instance;
  });
  addQuad(mi, -1.0f, -1.0f, 1.0f, 1.0f, 0.5f);  // device-space corners
  const auto p = render();
  expectRgba(pixel(p, 16, 32), c.left, 1, "left");
  expectRgba(pixel(p, 48, 32), c.right, 1, "right");
}

// Opaque colours are the texel times 255: 0.2, 0.4 and 0.6 give 51, 102 and 153. At alpha 0.5 over
// the blue background, red is 0.2 * 0.5 * 255 = 25.5, read as 26, and blue is (0.6 * 0.5 + 0.5) *
// 255 = 204.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageMaterialRender,
    ::testing::Values(
        ImageCase{"Opaque", {0.2f, 0.4f, 0.6f, 1.0f}, 1, 0.0f, {51, 102, 153, 255}, {51, 102, 153, 255}},
        ImageCase{"Hidden", {0.2f, 0.4f, 0.6f, 1.0f}, 0, 0.0f, {0, 0, 255, 255}, {0, 0, 255, 255}},
        // Premultiplied and composited over the background.
        ImageCase{"HalfTransparent", {0.2f, 0.4f, 0.6f, 0.5f}, 1, 0.0f, {26, 51, 204, 255}, {26, 51, 204, 255}},
        ImageCase{"NegativeClampedToZero", {-1.0f, 0.4f, 0.6f, 1.0f}, 1, 0.0f, {0, 102, 153, 255}, {0, 102, 153, 255}},
        // u beyond 1 on the right half shows the background there.
        ImageCase{"OutsideTheImage", {0.2f, 0.4f, 0.6f, 1.0f}, 1, 0.5f, {51, 102, 153, 255}, {0, 0, 255, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// One tilt and opacity of the overlay with the colour expected at the centre of the view.
struct BoneCase {
  const char* name;
  float tiltDegrees;  // tangent frame turned about x: N.V = cos(tilt)
  float alpha;
  std::array<int, 4> expected;
};

class BoneOverlayRender : public MaterialRender, public ::testing::WithParamInterface<BoneCase> {};

TEST_P(BoneOverlayRender, ShadesByTheTangentFrameNormalAndPremultiplies) {
  const BoneCase& c = GetParam();
  TMaterialInstance* mi = instanceOf(Material_createBoneOverlayMaterial, [&](TMaterialInstance* m) {
    MaterialInstance_setParameterFloat4(m, "baseColorFactor", 1.0, 0.5, 0.0, c.alpha);
  });
  // A quaternion stores half the angle, hence 360 rather than 180 in the conversion to radians.
  // For a tilt of 60 degrees, `half` is 30 degrees and the quaternion is (0.5, 0, 0, 0.866).
  const float half = c.tiltDegrees * float(M_PI) / 360.0f;
  const float q[4] = {std::sin(half), 0, 0, std::cos(half)};
  float tangents[16];
  // All four corners get the same frame, so the normal and with it the shade are constant over the
  // quad.
  for (int v = 0; v < 4; ++v) std::copy(q, q + 4, tangents + 4 * v);
  addQuad(mi, -0.1f, -0.1f, 0.1f, 0.1f, -1.0f, tangents, kTangents);
  const auto p = render();
  expectRgba(pixel(p, 32, 32), c.expected, 2, "centre");
  expectRgba(pixel(p, 4, 4), {0, 0, 0, 255}, 0, "outside");
}

// The base colour (1, 0.5, 0) is scaled by the shade and by alpha. Tilted gives 0.65 * 255 = 166
// and 0.65 * 0.5 * 255 = 83; half transparent gives 128 and 64. Alpha still reads 255 there
// because the quad is blended over an opaque clear colour.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoneOverlayRender,
    ::testing::Values(BoneCase{"FacingTheCamera", 0.0f, 1.0f, {255, 128, 0, 255}},
                      // 0.3 + 0.7 * cos(60 degrees) = 0.65
                      BoneCase{"Tilted", 60.0f, 1.0f, {166, 83, 0, 255}},
                      BoneCase{"HalfTransparent", 0.0f, 0.5f, {128, 64, 0, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// One axis number with the colour expected at three points, which together tell the direction of
// the line.
struct AxisCase {
  const char* name;
  int32_t axis;
  std::array<int, 4> centre;  // on the origin
  std::array<int, 4> alongU;  // 0.2 from the origin along u
  std::array<int, 4> alongV;  // 0.2 from the origin along v
};

class TranslationAxisRender : public MaterialRender, public ::testing::WithParamInterface<AxisCase> {};

TEST_P(TranslationAxisRender, DrawsOneLineThroughTheOriginInUvSpace) {
  const AxisCase& c = GetParam();
  TMaterialInstance* mi = instanceOf(Material_createTranslationAxisMaterial, [&](TMaterialInstance* m) {
    MaterialInstance_setParameterFloat3(m, "origin", 0.5, 0.5, 0.0);
    MaterialInstance_setParameterInt(m, "axis", c.axis);
    MaterialInstance_setParameterFloat(m, "lineWidth", 4.0);
    // Measured in UV from the origin, so the line reaches 0.25 * 32 = 8 pixels out along its
    // direction.
    MaterialInstance_setParameterFloat(m, "lineLength", 0.25);
  });
  // Four floats a corner, with u and v in the first two. The corners run (0, 0), (1, 0), (0, 1),
  // (1, 1), so u grows with x and v with y.
  const float uv[] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0};
  // The quad spans pixels 16 to 48, so 0.1 in UV is 3.2 pixels.
  addQuad(mi, -0.5f, -0.5f, 0.5f, 0.5f, -1.0f, uv, kUv0);
  const auto p = render();
  const std::array<int, 4> clear{0, 0, 0, 255};
  expectRgba(pixel(p, 32, 32), c.centre, 2, "origin");
  // The pixel centre is 6.5 pixels from the origin, or 0.2 in UV, and so inside the line's length
  // of 0.25. Pixel 45 further down is 13.5 pixels away, or 0.42, and has to stay clear.
  expectRgba(pixel(p, 38, 32), c.alongU, 2, "along u");
  expectRgba(pixel(p, 32, 38), c.alongV, 2, "along v");
  expectRgba(pixel(p, 45, 32), clear, 0, "beyond the line's length along u");
  expectRgba(pixel(p, 32, 45), clear, 0, "beyond the line's length along v");
  expectRgba(pixel(p, 40, 40), clear, 0, "off both axes");
}

// What a pixel reads when the line does not touch it, for use in the table below.
constexpr std::array<int, 4> kClear{0, 0, 0, 255};
// Z is drawn along u just like X and differs from it only in colour. A number outside 0 to 2 draws
// nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Axes, TranslationAxisRender,
    ::testing::Values(AxisCase{"X", 0, {255, 0, 0, 255}, {255, 0, 0, 255}, kClear},
                      AxisCase{"Y", 1, {0, 255, 0, 255}, kClear, {0, 255, 0, 255}},
                      AxisCase{"Z", 2, {0, 0, 255, 255}, {0, 0, 255, 255}, kClear},
                      AxisCase{"Unknown", 3, kClear, kClear, kClear}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameter is the value for "overlayOnly": 0 draws the outline over the scene, 1 draws the
// outline alone.
class EdgeOutlineRender : public MaterialRender, public ::testing::WithParamInterface<int32_t> {};

// An 8x8 mask with a white square over texels 2 to 5 (pixels 16 to 48 of the view),
// and a blue scene.
TEST_P(EdgeOutlineRender, OutlinesTheSilhouetteMask) {
  const bool overlayOnly = GetParam() == 1;
  TMaterialInstance* mi = onRenderThread([&] {
    std::vector<float> mask, blue;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Texels 2 to 5 leave a dark border two texels wide, so there is room for a point next to
        // the mask and for one out of the outline's reach.
        const float v = (x >= 2 && x <= 5 && y >= 2 && y <= 5) ? 1.0f : 0.0f;
        mask.insert(mask.end(), {v, v, v, 1.0f});
        blue.insert(blue.end(), {0.0f, 0.0f, 1.0f, 1.0f});
      }
    }
    TTexture* silhouette = floatTexture(engine, 8, 8, mask);
    TTexture* scene = floatTexture(engine, 8, 8, blue);
    TMaterial* material = Material_createEdgeOutlineMaterial(engine);
    TMaterialInstance* m = Material_createInstance(material);
    // One over the mask's size of 8. With an outline width of 1, the outline reaches one texel,
    // which is 8 pixels in this view.
    MaterialInstance_setParameterFloat2(m, "texelSize", 1.0 / 8, 1.0 / 8);
    MaterialInstance_setParameterFloat3(m, "outlineColor", 1, 1, 0);
    MaterialInstance_setParameterFloat(m, "outlineWidth", 1.0);
    MaterialInstance_setParameterInt(m, "overlayOnly", GetParam());
    TTextureSampler* sampler = TextureSampler_create();
    MaterialInstance_setParameterTexture(m, "silhouette", silhouette, sampler);
    MaterialInstance_setParameterTexture(m, "mainScene", scene, sampler);
    // The sampler object is released before anything is drawn, so the instance must not need it
    // after the two calls above.
    TextureSampler_destroy(sampler);
    return m;
  });
  addQuad(mi, -1.0f, -1.0f, 1.0f, 1.0f, 0.5f);  // device-space corners
  const auto p = render();
  const std::array<int, 4> yellow{255, 255, 0, 255};
  const std::array<int, 4> blue{0, 0, 255, 255};
  const std::array<int, 4> clear{0, 0, 0, 255};
  // At 8 pixels a texel, pixel 12 is in texel 1, right beside the mask. Pixel 4 is in texel 0, too
  // far away for an outline one texel wide, and pixel 32 is in texel 4, whose neighbours all
  // belong to the mask.
  expectRgba(pixel(p, 12, 32), yellow, 1, "just outside the mask");
  expectRgba(pixel(p, 4, 4), overlayOnly ? clear : blue, 1, "far outside the mask");
  expectRgba(pixel(p, 32, 32), overlayOnly ? clear : blue, 1, "deep inside the mask");
  // The mask's own border is outlined only in the overlay.
  expectRgba(pixel(p, 20, 32), overlayOnly ? yellow : blue, 1, "inside the mask's border");
}

INSTANTIATE_TEST_SUITE_P(Modes, EdgeOutlineRender, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "OverlayOnly" : "OverTheScene"; });

// One grid setup with the colours expected on the z axis and on an ordinary line. The x axis and
// the gap between lines are the same in all cases and so are checked in the test itself.
struct GridCase {
  const char* name;
  bool showAxisZ;
  double fadeOutStart, fadeOutEnd;
  double cameraX;  // the camera moves along x, so the lines move the other way on screen
  std::array<int, 4> zAxis;     // on the world z axis, 40 pixels up
  std::array<int, 4> gridLine;  // on the line x = -0.5, 40 pixels up
};

class GridRender : public MaterialRender, public ::testing::WithParamInterface<GridCase> {};

// Looking straight down from 2 m over 2 m square of ground (32 pixels a metre, -z up
// the image): lines every 0.5 m, the x axis in red, all at half strength under the
// camera from the horizon term.
TEST_P(GridRender, DrawsLinesAndAxesOnTheGround) {
  const GridCase& c = GetParam();
  TMaterialInstance* mi = instanceOf(Material_createGridMaterial, [&](TMaterialInstance* m) {
    // The ground corners are multiplied by this, so the mesh reaches 10 m to each side and fills
    // the 2 m wide view in all cases.
    MaterialInstance_setParameterFloat(m, "distance", 10.0);
    MaterialInstance_setParameterFloat(m, "interval", 0.5);
    MaterialInstance_setParameterFloat(m, "lineSize", 1.0);
    MaterialInstance_setParameterFloat(m, "fadeInStart", 0.0);
    MaterialInstance_setParameterFloat(m, "fadeInEnd", 0.0);
    MaterialInstance_setParameterFloat(m, "fadeOutStart", c.fadeOutStart);
    MaterialInstance_setParameterFloat(m, "fadeOutEnd", c.fadeOutEnd);
    MaterialInstance_setParameterFloat3(m, "gridColor", 1, 1, 1);
    MaterialInstance_setParameterFloat3(m, "axisColorX", 1, 0, 0);
    MaterialInstance_setParameterFloat3(m, "axisColorY", 0, 1, 0);
    MaterialInstance_setParameterFloat3(m, "axisColorZ", 0, 0, 1);
    MaterialInstance_setParameterBool(m, "showAxisX", true);
    // Seen from straight above, this axis points at the camera. It could only show at the world
    // origin, which none of the checks below reads.
    MaterialInstance_setParameterBool(m, "showAxisY", true);
    MaterialInstance_setParameterBool(m, "showAxisZ", c.showAxisZ);
  });
  onRenderThread([&] {
    // The up vector is -z because the camera looks along -y, and an up vector parallel to the view
    // direction would leave the rotation undefined.
    Camera_lookAt(camera, double3{c.cameraX, 2, 0}, double3{c.cameraX, 0, 0}, double3{0, 0, -1});
    return 0;
  });
  const float ground[] = {-1, 0, -1, 1, 0, -1, -1, 0, 1, 1, 0, 1};  // scaled by `distance`
  addMesh(mi, ground);
  const auto p = render();
  // Moving the camera 0.25 m to the right shifts the picture by 0.25 * 32 = 8 pixels to the left,
  // so the z axis is looked for at pixel 24 instead of 32.
  const int shift = -int(std::lround(c.cameraX * 32));
  expectRgba(pixel(p, 24 + shift, 40), {0, 0, 0, 255}, 2, "between the lines");
  // Half of full red. This holds in the fade-out case too, where the other lines drop to a
  // quarter.
  expectRgba(pixel(p, 24 + shift, 32), {128, 0, 0, 255}, 3, "on the x axis (not faded)");
  expectRgba(pixel(p, 32 + shift, 40), c.zAxis, 3, "on the z axis");
  expectRgba(pixel(p, 16 + shift, 40), c.gridLine, 3, "on a grid line");
}

// Half strength gives 0.5 * 255 = 128. With the z axis hidden, an ordinary grid line shows in its
// place, hence grey. A fade from 100 to 200 m starts far beyond the 2 m to the ground and changes
// nothing, while one from 1 to 3 m leaves (3 - 2) / 2 = 0.5 of that strength, which reads 64.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridRender,
    ::testing::Values(
        GridCase{"Plain", false, 100.0, 200.0, 0.0, {128, 128, 128, 255}, {128, 128, 128, 255}},
        GridCase{"ZAxisShown", true, 100.0, 200.0, 0.0, {0, 0, 128, 255}, {128, 128, 128, 255}},
        // The lines stay where they are in the world when the camera moves.
        GridCase{"CameraMoved", true, 100.0, 200.0, 0.25, {0, 0, 128, 255}, {128, 128, 128, 255}},
        // The camera, 2 m from the origin, is half-way through the fade-out.
        GridCase{"FadingOut", false, 1.0, 3.0, 0.0, {64, 64, 64, 255}, {64, 64, 64, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
