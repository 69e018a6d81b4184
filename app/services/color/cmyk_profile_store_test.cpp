/*
 * Checks how the profile store hands out CMYK profile bytes by id: registration ties a user id to
 * the hash of its content, embedded bytes come before files in the user folder, and the built-in
 * profile comes through a loader. The store is one process-wide object, so both fixtures reset it
 * before and after a test. The first fixture counts the store's notifications, while the second
 * works with real files in a private data folder.
 */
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
    // Added after the reset, so heard counts only what the test itself causes.
    store.addListener([this] { ++heard; });
  }
  void TearDown() override { store.resetForTesting(); }
};

TEST_F(CmykProfileStoreTest, AcceptsACmykProfileUnderItsHash) {
  const std::vector<std::uint8_t> profile = testing::makeCmykProfile();
  const std::string id = "user:" + iccContentHash(profile);
  EXPECT_FALSE(store.embeddedBytes(id));
  store.markMissing(id);
  // Marking the same id again is no change, so listeners hear of it once.
  store.markMissing(id);
  EXPECT_EQ(heard, 1);
  // Registration takes back the missing mark and is itself reported, which brings heard to 2.
  EXPECT_TRUE(store.registerEmbedded(id, profile));
  EXPECT_EQ(heard, 2);
  EXPECT_FALSE(store.isMissing(id));
  EXPECT_EQ(toolkit::testing::await(store.bytesFor(id)), profile);

  // Two stray bytes in front move the ICC signature from offset 36 to 38. The id holds the hash of
  // the profile alone, so it fits only once the prefix is off.
  std::vector<std::uint8_t> prefixed{0, 0};
  prefixed.insert(prefixed.end(), profile.begin(), profile.end());
  EXPECT_TRUE(store.registerEmbedded(id, prefixed));
  EXPECT_EQ(store.embeddedBytes(id), profile);  // kept without the prefix
}

TEST_F(CmykProfileStoreTest, RefusesWrongIdsRgbProfilesAndJunk) {
  const std::vector<std::uint8_t> cmyk = testing::makeCmykProfile();
  const std::vector<std::uint8_t> other = testing::makeCmykProfile(5);
  // If the two hashes were equal, the id below would fit and its refusal would prove nothing.
  ASSERT_NE(iccContentHash(cmyk), iccContentHash(other));
  EXPECT_FALSE(store.registerEmbedded("user:" + iccContentHash(other), cmyk));
  const std::vector<std::uint8_t> rgb = testing::makeRgbProfile();
  // The hash fits here, so the refusal rests on the profile being RGB.
  EXPECT_FALSE(store.registerEmbedded("user:" + iccContentHash(rgb), rgb));
  std::vector<std::uint8_t> junk(200, 7);
  // An ICC header holds the signature acsp at bytes 36 to 39, so this junk gets past a check of
  // the signature alone.
  junk[36] = 'a', junk[37] = 'c', junk[38] = 's', junk[39] = 'p';
  EXPECT_FALSE(store.registerEmbedded("user:" + iccContentHash(junk), junk));
  EXPECT_EQ(heard, 0);
  EXPECT_FALSE(toolkit::testing::await(store.bytesFor("user:" + iccContentHash(cmyk))));
  // The part after the colon must be 16 lowercase hex digits: capitals fail, and so do 15 digits.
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
  // The loader's exception reaches whoever awaits the lookup; it is not turned into an empty
  // result.
  EXPECT_THROW(toolkit::testing::await(store.bytesFor(CmykProfileStore::kBuiltinId)), std::runtime_error);
  fail = false;
  const auto first = toolkit::testing::await(store.bytesFor(CmykProfileStore::kBuiltinId));
  const auto second = toolkit::testing::await(store.bytesFor(CmykProfileStore::kBuiltinId));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, testing::makeCmykProfile());
  EXPECT_EQ(*second, *first);
  // One load for the failed read and one for the first good read; the second good lookup was
  // served from the kept bytes.
  EXPECT_EQ(loads, 2);
  // Other ids never reach the built-in profile.
  EXPECT_FALSE(toolkit::testing::await(store.bytesFor("builtin:other")));
  // The loader refers to locals of this test, so it must be gone from the store before they are.
  store.setBuiltinLoaderForTesting(nullptr);
}

}  // namespace
}  // namespace kestrune

#include <sys/stat.h>

#include "app/core/storage_test_support.h"

namespace kestrune {
namespace {

// The user folder lives in a private data folder; the store's state is reset around each test.
namespace fs = std::filesystem;

struct CmykUserProfileTest : testing::StorageTest {
  CmykProfileStore& store = CmykProfileStore::instance();
  void SetUp() override {
    // The data folder comes first and goes last, so the store is reset while that folder is in
    // place.
    StorageTest::SetUp();
    store.resetForTesting();
  }
  void TearDown() override {
    store.resetForTesting();
    StorageTest::TearDown();
  }
  fs::path folder() const { return data() / "color_profiles"; }
  static std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }
  std::optional<std::vector<std::uint8_t>> bytesFor(const std::string& id) {
    return toolkit::testing::await(store.bytesFor(id));
  }
};

TEST_F(CmykUserProfileTest, IdsThatAreNotValidUserIdsTouchNoDisk) {
  // Each id breaks the form in its own way: capitals, 15 or 17 digits, a letter beyond f, a path
  // that climbs, no digits, no prefix, another prefix, a backslash.
  const std::vector<std::string> ids = {
      "user:0123456789ABCDEF", "user:0123456789abcde", "user:0123456789abcdef0", "USER:0123456789abcdef",
      "user:0123456789abcdeg", "user:../0123456789ab", "user:",                  "0123456789abcdef",
      "builtin:other",         "user:0123456789abcd\\f"};
  for (const std::string& id : ids) {
    EXPECT_FALSE(bytesFor(id)) << id;
    EXPECT_FALSE(fs::exists(folder())) << id << " made the folder";
  }
  // Files under the names those ids would reach are not found either.
  put(folder() / "0123456789ABCDEF.icc", "upper");
  put(folder() / "0123456789abcde.icc", "fifteen");
  // The climbing id would lead here: color_profiles/../0123456789ab.icc is this file in the data
  // folder.
  put(data() / "0123456789ab.icc", "outside");
  for (const std::string& id : ids) EXPECT_FALSE(bytesFor(id)) << id;
}

TEST_F(CmykUserProfileTest, AValidIdReadsItsFileWholeOnceTheFolderIsMade) {
  const std::string id = "user:00ff00ff00ff00ff";
  EXPECT_FALSE(bytesFor(id));
  EXPECT_TRUE(fs::is_directory(folder()));  // made on the way, left empty
  EXPECT_TRUE(fs::is_empty(folder()));
  std::string content = text(testing::makeCmykProfile());
  // The explicit length is needed because the literal begins with a zero byte and would otherwise
  // count as empty. A read in text mode or up to the first zero would change or cut these four
  // bytes.
  content += std::string("\0\r\n\x1a", 4);  // byte-exact, binary
  put(folder() / "00ff00ff00ff00ff.icc", content);
  const auto bytes = bytesFor(id);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(text(*bytes), content);
  // The store never checks a user file: the project loader's registration does that.
  put(folder() / "00ff00ff00ff00ff.icc", "");
  // An empty file is still a found file: the result holds zero bytes, which differs from no
  // result.
  EXPECT_EQ(bytesFor(id), std::vector<std::uint8_t>{});
}

TEST_F(CmykUserProfileTest, UnreadableFilesAndFoldersGiveNone) {
  // A folder, and a FIFO, where the file should be.
  fs::create_directories(folder() / "1111111111111111.icc");
  // Opening a FIFO for reading normally blocks until a writer comes, so a lookup that simply
  // opened the path would hang here.
  ASSERT_EQ(::mkfifo((folder() / "2222222222222222.icc").c_str(), 0600), 0);
  EXPECT_FALSE(bytesFor("user:1111111111111111"));
  EXPECT_FALSE(bytesFor("user:2222222222222222"));
  // A file where the folder should be: the folder cannot be made.
  fs::remove_all(folder());
  put(folder(), "not a folder");
  EXPECT_FALSE(bytesFor("user:1111111111111111"));
  EXPECT_EQ(get(folder()), "not a folder");
}

TEST_F(CmykUserProfileTest, AFileAboveTheArchiveLimitCountsAsAbsent) {
  const fs::path at = folder() / "3333333333333333.icc";
  const fs::path over = folder() / "4444444444444444.icc";
  put(at, "");
  put(over, "");
  // resize_file fills up with zero bytes, so the size is the only thing that tells the two files
  // apart. The limit itself is still allowed.
  fs::resize_file(at, CmykProfileLibrary::kMaxUserFileBytes);
  fs::resize_file(over, CmykProfileLibrary::kMaxUserFileBytes + 1);
  const auto bytes = bytesFor("user:3333333333333333");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), CmykProfileLibrary::kMaxUserFileBytes);
  EXPECT_FALSE(bytesFor("user:4444444444444444"));
}

TEST_F(CmykUserProfileTest, EmbeddedBytesShadowTheUserFile) {
  const std::vector<std::uint8_t> profile = testing::makeCmykProfile(6);
  const std::string id = "user:" + iccContentHash(profile);
  // substr(5) drops "user:", which leaves the hash as the file name.
  put(folder() / (id.substr(5) + ".icc"), "the file on disk");
  EXPECT_EQ(text(*bytesFor(id)), "the file on disk");
  ASSERT_TRUE(store.registerEmbedded(id, profile));
  EXPECT_EQ(bytesFor(id), profile);
  EXPECT_EQ(get(folder() / (id.substr(5) + ".icc")), "the file on disk");  // nothing is written
}

TEST_F(CmykUserProfileTest, TwoEarlyCallersEachLoadTheBuiltInProfile) {
  std::atomic<int> loads = 0;
  // Neither lookup is awaited before the other starts, so the second finds no kept bytes yet and
  // loads for itself.
  store.setBuiltinLoaderForTesting([&] {
    ++loads;
    return testing::makeCmykProfile();
  });
  auto first = store.bytesFor(CmykProfileStore::kBuiltinId);
  auto second = store.bytesFor(CmykProfileStore::kBuiltinId);
  EXPECT_EQ(toolkit::testing::await(std::move(first)), testing::makeCmykProfile());
  EXPECT_EQ(toolkit::testing::await(std::move(second)), testing::makeCmykProfile());
  EXPECT_EQ(loads, 2);
  // Once a load is done its bytes are kept, so this lookup adds none to the count of 2.
  EXPECT_TRUE(bytesFor(CmykProfileStore::kBuiltinId));
  EXPECT_EQ(loads, 2);
  EXPECT_FALSE(fs::exists(folder()));  // the built-in profile is no file of the user's
  store.setBuiltinLoaderForTesting(nullptr);
}

}  // namespace
}  // namespace kestrune
