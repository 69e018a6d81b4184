// The glTF loader's default material provider: the ubershader of each kind of material
// key, and the placeholder that a texture slot reads before the model's texture is bound.
#include <filament/Material.h>
#include <filament/MaterialInstance.h>
#include <gltfio/MaterialProvider.h>

#include <string>
#include <vector>

#include "pp_render_support.h"
#include "scene/ubershader_provider.h"

namespace {

using namespace corvane::testing;
using gltfio::AlphaMode;
using gltfio::MaterialKey;

[[gnu::noinline]] void overwriteStack() {
  volatile unsigned char block[64 * 1024];
  for (size_t i = 0; i < sizeof(block); ++i) block[i] = 0xAB;
}

class UbershaderProviderTest : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    if (!engine) return;
    provider = onRenderThread([this] {
      gltfio::MaterialProvider* made = corvane::gltf::createUbershaderProvider(engine);
      // Before the driver has run the provider's upload, the thread that made it reuses the
      // stack: a placeholder uploaded from a local of its maker would read this.
      overwriteStack();
      return made;
    });
    ASSERT_NE(provider, nullptr);
  }
  void TearDown() override {
    removeAssets();
    if (provider) {
      onRenderThread([this] {
        for (TMaterialInstance* mi : instances) Engine_destroyMaterialInstance(engine, mi);
        provider->destroyMaterials();
        delete provider;
        return 0;
      });
    }
    RenderFixture::TearDown();
  }

  // An instance for `key` (which the provider may change), kept until the end of the test.
  TMaterialInstance* instanceFor(MaterialKey& key, gltfio::UvMap uvmap = {}) {
    TMaterialInstance* mi =
        onRenderThread([&] { return provider->createMaterialInstance(&key, &uvmap, "test"); });
    if (mi) instances.push_back(mi);
    return mi;
  }

  gltfio::MaterialProvider* provider = nullptr;
  std::vector<TMaterialInstance*> instances;
};

TEST_F(UbershaderProviderTest, EachKindOfKeyGetsItsUbershaderAndDropsWhatTheUbershadersCannotCombine) {
  struct Case {
    const char* what;
    bool unlit, specularGlossiness, sheen, transmission, clearCoat;
    AlphaMode alpha;
    const char* material;
    bool keepsSheen, keepsTransmission;
  };
  const Case cases[] = {
      {"lit", false, false, false, false, false, AlphaMode::OPAQUE, "ubershader_lit_opaque", false, false},
      {"lit masked", false, false, false, false, false, AlphaMode::MASK, "ubershader_lit_masked", false, false},
      {"lit blended", false, false, false, false, false, AlphaMode::BLEND, "ubershader_lit_fade", false, false},
      {"unlit", true, false, false, false, false, AlphaMode::OPAQUE, "ubershader_unlit_opaque", false, false},
      {"unlit masked", true, false, false, false, false, AlphaMode::MASK, "ubershader_unlit_masked", false, false},
      {"unlit blended", true, false, false, false, false, AlphaMode::BLEND, "ubershader_unlit_fade", false, false},
      {"specular-glossiness", false, true, false, false, false, AlphaMode::OPAQUE,
       "ubershader_specularGlossiness_opaque", false, false},
      {"specular-glossiness masked", false, true, false, false, false, AlphaMode::MASK,
       "ubershader_specularGlossiness_masked", false, false},
      {"specular-glossiness blended", false, true, false, false, false, AlphaMode::BLEND,
       "ubershader_specularGlossiness_fade", false, false},
      // Sheen and transmission have one material each, whatever the alpha mode.
      {"sheen", false, false, true, false, false, AlphaMode::BLEND, "sheen_lit_sheen", true, false},
      {"transmission", false, false, false, true, false, AlphaMode::MASK, "transmission_lit_transmission",
       false, true},
      {"unlit transmission", true, false, false, true, false, AlphaMode::OPAQUE,
       "transmission_lit_transmission", false, true},
      // Transmission wins over sheen; a clear coat over both.
      {"sheen and transmission", false, false, true, true, false, AlphaMode::OPAQUE,
       "transmission_lit_transmission", false, true},
      {"clear coat and sheen", false, false, true, false, true, AlphaMode::OPAQUE, "ubershader_lit_opaque",
       false, false},
      {"clear coat and transmission", false, false, false, true, true, AlphaMode::BLEND,
       "ubershader_lit_fade", false, false},
  };
  for (const Case& c : cases) {
    MaterialKey key{};
    key.unlit = c.unlit;
    key.useSpecularGlossiness = c.specularGlossiness;
    key.hasSheen = c.sheen;
    key.hasTransmission = c.transmission;
    key.hasClearCoat = c.clearCoat;
    key.alphaMode = c.alpha;
    TMaterialInstance* mi = instanceFor(key);
    ASSERT_NE(mi, nullptr) << c.what;
    EXPECT_EQ(std::string(mi->getMaterial()->getName()), c.material) << c.what;
    EXPECT_EQ(bool(key.hasSheen), c.keepsSheen) << c.what;
    EXPECT_EQ(bool(key.hasTransmission), c.keepsTransmission) << c.what;
  }

  // One material per kind, made when first asked for and listed among the provider's.
  MaterialKey lit{};
  const TMaterialInstance* again = instanceFor(lit);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->getMaterial(), instances.front()->getMaterial());
  const filament::Material* const* listed = provider->getMaterials();
  std::vector<const filament::Material*> made;
  for (size_t i = 0; i < provider->getMaterialsCount(); ++i) {
    if (listed[i]) made.push_back(listed[i]);
  }
  EXPECT_EQ(made.size(), 11u);
  EXPECT_THAT(made, ::testing::Contains(again->getMaterial()));
  EXPECT_EQ(provider->getSource(), gltfio::LOAD_UBERSHADERS);

  // The ubershaders have no diagnostic variants.
  MaterialKey diagnostics{};
  diagnostics.enableDiagnostics = true;
  EXPECT_EQ(instanceFor(diagnostics), nullptr);
}

// A slot that reads its texture before the model's own is bound reads the placeholder: fully
// transparent black, whatever the stack of the thread that made it held since.
TEST_F(UbershaderProviderTest, ATextureSlotReadsATransparentPlaceholderUntilItsTextureIsBound) {
  useRenderTarget(false);
  onRenderThread([this] {
    Renderer_setClearOptions(renderer, 0.2, 0.4, 0.6, 1.0, 0, true, true);
    return 0;
  });
  gltfio::UvMap uvmap{};
  uvmap[0] = gltfio::UV0;
  MaterialKey plain{};
  plain.unlit = true;
  MaterialKey textured = plain;
  textured.hasBaseColorTexture = true;
  textured.baseColorUV = 0;
  MaterialKey blended = textured;
  blended.alphaMode = AlphaMode::BLEND;
  // The ubershaders read a vertex colour and two UV sets (the loader supplies white and
  // zeros where a model has none).
  const float white[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const float uvs[16] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1};
  const auto quad = [&](const MaterialKey& k, float x0, float x1) {
    MaterialKey key = k;
    const float corners[] = {x0, -1.0f, -1.0f, x1, -1.0f, -1.0f, x0, 0.6f, -1.0f, x1, 0.6f, -1.0f};
    TMaterialInstance* mi = instanceFor(key, uvmap);
    ASSERT_NE(mi, nullptr);
    // The loader sets the model's base colour factor, white by default.
    onRenderThread([mi] {
      mi->setParameter("baseColorFactor", filament::math::float4{1, 1, 1, 1});
      return 0;
    });
    addMesh(mi, corners, {{kColor, white}, {kUv0, uvs}, {kUv1, uvs}});
  };
  quad(plain, -1.0f, -0.4f);
  quad(textured, -0.3f, 0.3f);
  quad(blended, 0.4f, 1.0f);
  ASSERT_EQ(instances.size(), 3u);

  const auto p = render();
  expectRgba(pixel(p, 8, 32), {255, 255, 255, 255}, 2, "no texture: the white base colour");
  // An opaque ubershader writes the alpha it computed: the placeholder's, zero.
  expectRgba(pixel(p, 32, 32), {0, 0, 0, 0}, 2, "the placeholder's transparent black");
  // Blended, the placeholder's zero alpha leaves the background as it was.
  const auto background = pixel(p, 32, 63);
  EXPECT_GT(background[2], 100) << "the clear colour shows above the quads";
  expectRgba(pixel(p, 56, 32), background, 2, "the placeholder's transparency");
}

}  // namespace
