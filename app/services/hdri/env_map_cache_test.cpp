/*
 * Runs the cache against a fixture library whose entries are installed through scripted server
 * routes and a replaced bake step. installWith decides which bytes the environment file holds, so
 * a test can choose between a map that decodes and one that does not. The cache is a singleton and
 * the library is reached through static calls, so both are reset around each fixture test. The
 * last test covers the separate sky asset map and needs no fixture.
 */
#include "app/services/hdri/env_map_cache.h"

#include <gtest/gtest.h>

#include "app/online/polyhaven/poly_haven_test_support_test.h"
#include "app/services/hdri/env_map_codec.h"
#include "app/services/hdri/hdri_library.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::testing {
namespace {

using nlohmann::json;

class EnvMapCacheTest : public PolyHavenTest {
 protected:
  void SetUp() override {
    PolyHavenTest::SetUp();
    // The library is pointed at the fixture's own store, so TearDown has to reset it while store_
    // still exists.
    HdriLibrary::resetForTesting(&store_);
    EnvMapCache::instance().resetForTesting();
  }
  void TearDown() override {
    await(JsonFileStore::settle());
    EnvMapCache::instance().resetForTesting();
    HdriLibrary::resetForTesting();
    PolyHavenTest::TearDown();
  }
  // An installed entry whose environment file holds `blob` (a real map when empty).
  HdriLibraryEntry installWith(const std::string& id, std::vector<std::uint8_t> blob = {}) {
    // The default map is about the smallest one decodeEnvMap accepts for its size: 2 x 1 pixels
    // need 2 * 1 * 3 = 6 floats, and 27 is the lowest SH count allowed.
    if (blob.empty()) {
      render3d::EnvMapData d;
      d.width = 2;
      d.height = 1;
      d.sharpRgb = {1, 2, 3, 4, 5, 6};
      d.shCoefficients.assign(27, 0.5f);
      blob = hdri::encodeEnvMap(d);
    }
    // The bake ignores the downloaded bytes and returns the chosen blob, which is why a body of
    // "x" is enough for the .hdr route below.
    HdriLibrary::debugBake = [blob](std::vector<std::uint8_t>) -> QCoro::Task<HdriBakeResult> {
      co_return HdriBakeResult{blob, {1, 2, 3}};
    };
    server_.route("GET", "/files/" + id, ScriptedResponse{.body = fileList(id, {"2k"})});
    server_.route("GET", "/dl/" + id + "_2k.hdr", ScriptedResponse{.body = "x"});
    PolyHavenAsset a;
    a.id = id;
    a.name = id;
    return await(HdriLibrary::install(a, client_, PolyHavenResolution::r2k));
  }
  EnvMapCache& cache() { return EnvMapCache::instance(); }

  JsonFileStore store_{"hdris", "library.json"};
};

TEST_F(EnvMapCacheTest, AskingTwiceWhileLoadingStartsOneLoadAndTellsListenersOnce) {
  installWith("room");
  int told = 0;
  cache().addListener([&] { ++told; });
  EXPECT_EQ(cache().get("room"), nullptr);
  cache().ensureLoaded("room");
  cache().ensureLoaded("room");
  auto a = cache().loadInto("room");
  auto b = cache().loadInto("room");
  const EnvMapPtr first = await(std::move(a));
  const EnvMapPtr second = await(std::move(b));
  ASSERT_NE(first, nullptr);
  // Equal pointers, not merely equal contents, show that both callers got the result of one
  // decode.
  EXPECT_EQ(first, second);
  EXPECT_EQ(cache().get("room"), first);
  EXPECT_EQ(first->width, 2);
  EXPECT_EQ(first->sharpRgb, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(cache().isLoading("room"));
}

TEST_F(EnvMapCacheTest, AnIdWithoutAnEntryIsMissingUntilInvalidatedOrCleared) {
  EXPECT_EQ(await(cache().loadInto("unknown")), nullptr);
  EXPECT_TRUE(cache().isMissing("unknown"));
  cache().ensureLoaded("unknown");
  EXPECT_FALSE(cache().isLoading("unknown"));
  // Installing does not touch the cache's missing set, so the id stays missing until invalidate is
  // called.
  installWith("unknown");
  EXPECT_EQ(await(cache().loadInto("unknown")), nullptr);  // still known as missing
  cache().invalidate("unknown");
  EXPECT_NE(await(cache().loadInto("unknown")), nullptr);
  cache().clear();
  EXPECT_EQ(cache().get("unknown"), nullptr);
  EXPECT_FALSE(cache().isMissing("unknown"));
}

TEST_F(EnvMapCacheTest, AStaleBlobDropsTheEntrySoTheAssetIsInstalledAgain) {
  // Eight bytes are fewer than the 80-byte header, so the length check fires before the version 2
  // in them is looked at. That is why the log line says truncated and not an unknown version.
  const HdriLibraryEntry e = installWith("old", std::vector<std::uint8_t>{'V', 'E', 'N', 'K', 2, 0, 0, 0});
  EXPECT_EQ(await(cache().loadInto("old")), nullptr);
  EXPECT_TRUE(cache().isMissing("old"));
  EXPECT_TRUE(logged("EnvMapCache: re-installing old, its blob is stale (Environment file is truncated)"));
  EXPECT_FALSE(await(HdriLibrary::findAny("old")));
  EXPECT_FALSE(fs::exists(e.env));
}

TEST_F(EnvMapCacheTest, AnEntryWhoseFileIsGoneIsRemovedFromTheLibrary) {
  const HdriLibraryEntry e = installWith("lost");
  // The library entry stays while its file goes, which takes load down the branch where the blob
  // cannot be read.
  fs::remove(e.env);
  EXPECT_EQ(await(cache().loadInto("lost")), nullptr);
  EXPECT_TRUE(cache().isMissing("lost"));
  EXPECT_FALSE(await(HdriLibrary::findAny("lost")));
}

TEST_F(EnvMapCacheTest, EnsureLoadedStartsTheLoadAndGetSeesItLater) {
  installWith("later");
  cache().ensureLoaded("later");
  // Either state is right, since the load may finish before ensureLoaded returns.
  EXPECT_TRUE(cache().isLoading("later") || cache().get("later"));
  EXPECT_TRUE(toolkit::testing::pumpUntil([&] { return cache().get("later") != nullptr; }));
  // Ids from documents that could not name an entry are missing without a look at the disk.
  EXPECT_EQ(await(cache().loadInto("../later")), nullptr);
  EXPECT_TRUE(cache().isMissing("../later"));
}

TEST(SkyAssetCache, ClearingEmptiesIt) {
  skyAssetCache()["a"] = std::make_shared<const LoadedSky>();
  clearSkyAssetCache();
  EXPECT_TRUE(skyAssetCache().empty());
}

}  // namespace
}  // namespace kestrune::testing
