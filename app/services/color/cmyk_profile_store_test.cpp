#include "app/services/color/cmyk_profile_store.h"

#include <gtest/gtest.h>

#include "app/services/color/icc/icc_test_profiles_test.h"
#include "app/services/color/icc/icc_profile.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

struct CmykProfileStoreTest : ::testing::Test {
  CmykProfileStore& store = CmykProfileStore::instance();
  int heard = 0;
  void SetUp() override {
    store.resetForTesting();
    store.addListener([this] { ++heard; });
  }
  void TearDown() override { store.resetForTesting(); }
};

TEST_F(CmykProfileStoreTest, AcceptsACmykProfileUnderItsHash) {
  const std::vector<std::uint8_t> profile = testing::makeCmykProfile();
  const std::string id = "user:" + iccContentHash(profile);
  EXPECT_FALSE(store.embeddedBytes(id));
  store.markMissing(id);
  store.markMissing(id);
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(store.registerEmbedded(id, profile));
  EXPECT_EQ(heard, 2);
  EXPECT_FALSE(store.isMissing(id));
  EXPECT_EQ(toolkit::testing::await(store.bytesFor(id)), profile);

  std::vector<std::uint8_t> prefixed{0, 0};
  prefixed.insert(prefixed.end(), profile.begin(), profile.end());
  EXPECT_TRUE(store.registerEmbedded(id, prefixed));
  EXPECT_EQ(store.embeddedBytes(id), profile);  // kept without the prefix
}

TEST_F(CmykProfileStoreTest, RefusesWrongIdsRgbProfilesAndJunk) {
  const std::vector<std::uint8_t> cmyk = testing::makeCmykProfile();
  const std::vector<std::uint8_t> other = testing::makeCmykProfile(5);
  ASSERT_NE(iccContentHash(cmyk), iccContentHash(other));
  EXPECT_FALSE(store.registerEmbedded("user:" + iccContentHash(other), cmyk));
  const std::vector<std::uint8_t> rgb = testing::makeRgbProfile();
  EXPECT_FALSE(store.registerEmbedded("user:" + iccContentHash(rgb), rgb));
  std::vector<std::uint8_t> junk(200, 7);
  junk[36] = 'a', junk[37] = 'c', junk[38] = 's', junk[39] = 'p';
  EXPECT_FALSE(store.registerEmbedded("user:" + iccContentHash(junk), junk));
  EXPECT_EQ(heard, 0);
  EXPECT_FALSE(toolkit::testing::await(store.bytesFor("user:" + iccContentHash(cmyk))));
  EXPECT_TRUE(CmykProfileStore::isUserProfileId("user:0123456789abcdef"));
  EXPECT_FALSE(CmykProfileStore::isUserProfileId("user:0123456789ABCDEF"));
  EXPECT_FALSE(CmykProfileStore::isUserProfileId("user:0123456789abcde"));
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

TEST_F(CmykProfileStoreTest, BuiltInBytesAreReadOnceAndAFailedReadIsTriedAgain) {
  int loads = 0;
  bool fail = true;
  store.setBuiltinLoaderForTesting([&] {
    ++loads;
    if (fail) throw std::runtime_error("no asset");
    return testing::makeCmykProfile();
  });
  EXPECT_THROW(toolkit::testing::await(store.bytesFor(CmykProfileStore::kBuiltinId)), std::runtime_error);
  fail = false;
  const auto first = toolkit::testing::await(store.bytesFor(CmykProfileStore::kBuiltinId));
  const auto second = toolkit::testing::await(store.bytesFor(CmykProfileStore::kBuiltinId));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, testing::makeCmykProfile());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(loads, 2);
  // Other ids never reach the built-in profile.
  EXPECT_FALSE(toolkit::testing::await(store.bytesFor("builtin:other")));
  store.setBuiltinLoaderForTesting(nullptr);
}

}  // namespace
}  // namespace kestrune
