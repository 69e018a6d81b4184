#include "app/state/elements/cloud_material_textures.h"

#include <gtest/gtest.h>

#include "app/services/elements/elements_test_support_test.h"
#include "app/state/elements/element_providers.h"
#include "app/state/elements/element_tree_provider.h"

namespace kestrune {
namespace {

using testing::await;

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
  EXPECT_EQ(server.requestCount("/files/brick.png"), 1u);
}

TEST_F(CloudMaterialTexturesTest, AFailureIsLoggedAndGivesNone) {
  source->offline = true;
  EXPECT_FALSE(await(cloudTextureBytes(container, "slate")));
  EXPECT_TRUE(logged("cloud texture slate unavailable: ElementInsertException(offline)"));
}

TEST_F(CloudMaterialTexturesTest, TheCatalogSourceRidesOnTheBackendClient) {
  toolkit::ProviderContainer plain;
  const auto a = plain.read(elementCatalogSourceProvider);
  EXPECT_TRUE(std::dynamic_pointer_cast<KestruneElementCatalogSource>(a));
  EXPECT_EQ(plain.read(elementCatalogSourceProvider), a);
  EXPECT_EQ(plain.read(elementAssetStoreProvider), plain.read(elementAssetStoreProvider));
  EXPECT_EQ(plain.read(elementTreeCacheProvider), plain.read(elementTreeCacheProvider));
}

}  // namespace
}  // namespace kestrune
