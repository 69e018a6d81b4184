/*
 * Runs cloud textures through a container whose catalog source is a fake, while the asset store
 * and record cache are not overridden. Tests put rows into the fake, await the bytes and switch
 * the fake offline to see what still works. One test goes through the process-wide texture cache,
 * and another reads a plain container to check the default services.
 */
#include "app/state/elements/cloud_material_textures.h"

#include <gtest/gtest.h>

#include "app/services/effects/material_texture_cache.h"
#include "app/services/elements/elements_test_support_test.h"
#include "toolkit/raster/image_codec.h"
#include "app/state/elements/element_providers.h"
#include "app/state/elements/element_tree_provider.h"

namespace kestrune {
namespace {

using testing::await;

// The override goes in before a test reads the source. The fake is declared before the container
// and so outlives it.
class CloudMaterialTexturesTest : public testing::ElementsTest {
 protected:
  void SetUp() override {
    ElementsTest::SetUp();
    container.overrideWith(elementCatalogSourceProvider,
                           [this](toolkit::Ref&) -> std::shared_ptr<ElementCatalogSource> { return source; });
  }
  std::shared_ptr<testing::FakeElementSource> source = std::make_shared<testing::FakeElementSource>();
  toolkit::ProviderContainer container;
};

TEST_F(CloudMaterialTexturesTest, GivesTheElementsBytesAndAgainWithTheBackendGone) {
  source->rows = {served("brick", "brick png")};
  const auto first = await(cloudTextureBytes(container, "brick"));
  ASSERT_TRUE(first);
  EXPECT_EQ(std::string(first->begin(), first->end()), "brick png");
  source->offline = true;
  const auto second = await(cloudTextureBytes(container, "brick"));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // Two calls cause one download: the second gets its bytes from what the first stored.
  EXPECT_EQ(server.requestCount("/files/brick.png"), 1u);
}

TEST_F(CloudMaterialTexturesTest, AFailureIsLoggedAndGivesNone) {
  source->offline = true;
  EXPECT_FALSE(await(cloudTextureBytes(container, "slate")));
  EXPECT_TRUE(logged("cloud texture slate unavailable: ElementInsertException(offline)"));
}

TEST_F(CloudMaterialTexturesTest, TheCatalogSourceRidesOnTheBackendClient) {
  // This container has no override, so the source is the default one, and repeated reads must give
  // the same object.
  toolkit::ProviderContainer plain;
  const auto a = plain.read(elementCatalogSourceProvider);
  EXPECT_TRUE(std::dynamic_pointer_cast<KestruneElementCatalogSource>(a));
  EXPECT_EQ(plain.read(elementCatalogSourceProvider), a);
  EXPECT_EQ(plain.read(elementAssetStoreProvider), plain.read(elementAssetStoreProvider));
  EXPECT_EQ(plain.read(elementTreeCacheProvider), plain.read(elementTreeCacheProvider));
}

TEST_F(CloudMaterialTexturesTest, TheTextureCacheLoadsCloudPathsThroughTheContainer) {
  MaterialTextureCache& cache = MaterialTextureCache::instance();
  cache.resetForTesting();
  toolkit::RgbaImage picture(3, 2);
  picture.fill({1, 2, 3, 255});
  const std::vector<std::uint8_t> png = toolkit::encodePng(picture);
  // The row holds a real 3 by 2 PNG because the cache decodes it; the width 3 below shows that the
  // picture came through.
  source->rows = {served("tile", std::string(png.begin(), png.end()))};
  installCloudMaterialTextures(container);
  EXPECT_EQ(await(cache.ensure("cloud:tile")).width(), 3);

  // Offline: the loader answers nothing and the cache reports the texture unavailable.
  source->offline = true;
  try {
    await(cache.ensure("cloud:slate"));
    ADD_FAILURE() << "an offline cloud texture loaded";
  } catch (const MaterialTextureUnavailable& e) {
    EXPECT_EQ(std::string(e.what()),
              "MaterialTextureUnavailable: cloud:slate is not available (cloud texture unavailable)");
  }
  EXPECT_TRUE(logged("cloud texture slate unavailable"));
  // The cache outlives the test, while the loader it was given points to this fixture's container.
  cache.resetForTesting();
}

}  // namespace
}  // namespace kestrune
