#include <filament/Material.h>
#include <filament/MaterialInstance.h>

#include "geometry_exports.h"
#include "rendering/material_state.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

struct BuiltIn {
  const char* name;
  TMaterial* (*create)(TEngine*);
  int32_t blending;  // 0 opaque, 1 transparent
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
    EXPECT_FALSE(Material_hasParameter(material, "scale"));
    EXPECT_EQ(Material_getFeatureLevel(material), 1);
    TMaterialInstance* instance = Material_createInstance(material);
    ASSERT_NE(instance, nullptr);
    Engine_destroyMaterialInstance(engine, instance);
    Engine_destroyMaterial(engine, material);
  });
}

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

class MaterialInstanceTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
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
    MaterialInstance_setParameterFloat3Array(instance, "nothing", values, 6);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Declared parameters of each kind are accepted.
    MaterialInstance_setParameterFloat(instance, "depth", 0.5);
    MaterialInstance_setParameterInt(instance, "showImage", 1);
    MaterialInstance_setParameterFloat4(instance, "backgroundColor", 0, 0, 0, 1);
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
    MaterialInstance_setParameterTexture(instance, "nope", texture, sampler);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ::testing::HasSubstr("Material has no sampler parameter named nope"));
    MaterialInstance_setParameterTexture(instance, "image", texture, sampler);
    TextureSampler_destroy(sampler);
    return 0;
  });
}

TEST_F(MaterialInstanceTest, StencilStateIsKeptPerFace) {
  onRenderThread([this] {
    ::testing::internal::CaptureStdout();
    MaterialInstance_setStencilCompareFunction(instance, 4, 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, ::testing::ContainsRegex(
                         "Error: t_material.cpp:[0-9]+ Invalid TStencilFace value: 0\n"));
    auto state = rendering::materialInstanceState(instance);
    EXPECT_EQ(state.front.compareFunction, 4);
    EXPECT_EQ(state.back.compareFunction, 4);

    MaterialInstance_setStencilReferenceValue(instance, 9, 2);
    MaterialInstance_setStencilOpStencilFail(instance, 2, 1);
    state = rendering::materialInstanceState(instance);
    EXPECT_EQ(state.back.referenceValue, 9);
    EXPECT_EQ(state.front.referenceValue, 0);
    EXPECT_EQ(state.front.stencilFail, 2);
    EXPECT_EQ(state.back.stencilFail, 0);

    EXPECT_FALSE(MaterialInstance_isStencilWriteEnabled(instance));
    MaterialInstance_setStencilWrite(instance, true);
    EXPECT_TRUE(MaterialInstance_isStencilWriteEnabled(instance));
    MaterialInstance_setTransparencyMode(instance, 2);
    EXPECT_EQ(MaterialInstance_getTransparencyMode(instance), 2);

    // A destroyed instance's state does not pass to a new one at the same address.
    Engine_destroyMaterialInstance(engine, instance);
    EXPECT_FALSE(MaterialInstance_isStencilWriteEnabled(instance));
    instance = nullptr;
    return 0;
  });
}

TEST_F(MaterialInstanceTest, DoubleSidednessChangesOnlyOnDoubleSidedMaterials) {
  onRenderThread([this] {
    TMaterial* grid = Material_createGridMaterial(engine);
    TMaterialInstance* gridInstance = Material_createInstance(grid);
    ::testing::internal::CaptureStdout();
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
    EXPECT_EQ(rendering::materialInstanceState(instance).depthFunction, 2);
    MaterialInstance_setDepthCulling(instance, false);
    EXPECT_EQ(rendering::materialInstanceState(instance).depthFunction, 6);
    MaterialInstance_setDepthCulling(instance, true);
    EXPECT_EQ(rendering::materialInstanceState(instance).depthFunction, 1);
    return 0;
  });
}

}  // namespace
