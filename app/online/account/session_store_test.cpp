/*
 * Checks the store against a real folder, a storage that records its operations and one that fails
 * on demand. The tests cover ids surviving into a second store, the order of operations across two
 * stores, the fallback when storage is unavailable, and what clear() removes and rotates.
 * Process-wide install id state is reset around each test. Exact operation lists are compared, so
 * an extra or reordered storage call makes a test fail.
 */
#include "app/online/account/session_store.h"

#include <QTemporaryDir>

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

#include "app/online/account/backend_test_support_test.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// The third group has to start with 4 and the fourth with 8, 9, a or b; upper-case digits do not
// match.
bool isUuidV4(const std::string& s) {
  static const std::regex v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(s, v4);
}

class SessionStoreTest : public ::testing::Test {
 protected:
  // Reset before and after, so a test neither sees an id left by earlier code nor leaves its own
  // behind.
  void SetUp() override { setBackendInstallId(std::nullopt); }
  void TearDown() override { setBackendInstallId(std::nullopt); }
};

TEST_F(SessionStoreTest, TheFirstRunCreatesTheIdsAndTheNextRunReadsThemFromTheSameFolder) {
  QTemporaryDir tmp;
  const std::filesystem::path folder = std::filesystem::path(tmp.path().toStdString()) / "secure";
  std::string install, analytics;
  {
    // The inner scope destroys this store before the second one opens the folder, so the ids can
    // only come from disk.
    SessionStore first(std::make_shared<toolkit::FileSecureStorage>(folder));
    EXPECT_EQ(backendInstallId(), std::nullopt);
    install = await(first.installId());
    EXPECT_TRUE(isUuidV4(install)) << install;
    EXPECT_EQ(backendInstallId(), install);
    analytics = await(first.analyticsDistinctId());
    EXPECT_EQ(analytics, install);  // the first analytics identity is the install id
  }
  // Cleared so that the later check proves the second store sets the backend's id again after
  // merely reading it.
  setBackendInstallId(std::nullopt);
  // A separate storage object reads the folder directly, bypassing the futures cached in the
  // store.
  toolkit::FileSecureStorage disk(folder);
  EXPECT_EQ(disk.read(kInstallIdKey), install);
  EXPECT_EQ(disk.read(kAnalyticsDistinctIdKey), install);

  SessionStore second(std::make_shared<toolkit::FileSecureStorage>(folder));
  EXPECT_EQ(await(second.installId()), install);
  EXPECT_EQ(backendInstallId(), install);
  EXPECT_EQ(await(second.analyticsDistinctId()), analytics);
}

TEST_F(SessionStoreTest, ConcurrentCallersShareOneResolutionAndOperationsRunInRequestOrder) {
  auto storage = std::make_shared<RecordingSecureStorage>();
  storage->write(kSessionTokenKey, "tok");
  // Drops the setup write, so the list compared below holds only what the two stores requested.
  storage->clearOperations();
  SessionStore a(storage);
  SessionStore b(storage);
  std::vector<std::string> ids;
  // The lambda captures nothing, so its coroutines need nothing from the closure; `ids` is passed
  // by reference and has to outlive both tasks.
  auto collect = [](QCoro::Task<std::string> t, std::vector<std::string>& out) -> QCoro::Task<void> {
    out.push_back(co_await std::move(t));
  };
  // Requested in this order across two stores.
  auto t1 = collect(a.installId(), ids);
  auto t2 = collect(a.installId(), ids);
  // Expected after the install id's write, so that id has to be read, created and queued for
  // writing before this call joins the chain.
  auto readToken = b.readSessionToken();
  auto readEmail = a.readEmail();
  EXPECT_EQ(await(std::move(readToken)), "tok");
  EXPECT_EQ(await(std::move(readEmail)), std::nullopt);
  // The two collecting tasks are not awaited, so the event loop is run until both have delivered.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return ids.size() == 2; }));
  EXPECT_EQ(ids[0], ids[1]);
  // One resolution: one read and one write of the install id, in the order requested.
  EXPECT_EQ(storage->operations(),
            (std::vector<std::string>{std::string("read ") + kInstallIdKey, std::string("write ") + kInstallIdKey,
                                      std::string("read ") + kSessionTokenKey,
                                      std::string("read ") + kAccountEmailKey}));
}

TEST_F(SessionStoreTest, UnavailableStorageYieldsNullsAndAFreshIdPerRunWithoutRaising) {
  CapturedLog log;
  auto storage = std::make_shared<toolkit::InMemorySecureStorage>();
  storage->setUnavailable(true);
  SessionStore run1(storage);
  const std::string id1 = await(run1.installId());
  EXPECT_TRUE(isUuidV4(id1));
  // Nothing could be stored, so the equal value comes from the future cached in the store.
  EXPECT_EQ(await(run1.installId()), id1);  // stable within the run
  EXPECT_EQ(await(run1.readSessionToken()), std::nullopt);
  EXPECT_EQ(await(run1.readEmail()), std::nullopt);
  EXPECT_EQ(await(run1.readUserId()), std::nullopt);
  await(run1.clear());
  // The text in parentheses is the message of the storage's exception, passed on by guard().
  EXPECT_TRUE(log.contains("SessionStore: secure storage unavailable (secure storage unavailable)"));

  SessionStore run2(storage);
  // A new store has no cached future and finds nothing in storage, so it has to create another id.
  EXPECT_NE(await(run2.installId()), id1);
}

TEST_F(SessionStoreTest, ClearRemovesTheSessionAndRotatesTheAnalyticsIdentity) {
  auto storage = std::make_shared<RecordingSecureStorage>();
  storage->write(kSessionTokenKey, "r:secret-token");
  storage->write(kAccountEmailKey, "someone@example.com");
  storage->write(kAccountUserIdKey, "user-1");
  SessionStore store(storage);
  const std::string before = await(store.analyticsDistinctId());
  const std::string install = await(store.installId());
  storage->clearOperations();
  await(store.clear());
  // The full list also shows that clear() leaves the install id's key alone.
  EXPECT_EQ(storage->operations(),
            (std::vector<std::string>{std::string("remove ") + kSessionTokenKey, std::string("remove ") + kAccountEmailKey,
                                      std::string("remove ") + kAccountUserIdKey,
                                      std::string("write ") + kAnalyticsDistinctIdKey}));
  EXPECT_FALSE(storage->containsKey(kSessionTokenKey));
  EXPECT_FALSE(storage->containsKey(kAccountEmailKey));
  EXPECT_FALSE(storage->containsKey(kAccountUserIdKey));
  const std::string after = await(store.analyticsDistinctId());
  EXPECT_NE(after, before);
  EXPECT_TRUE(isUuidV4(after));
  EXPECT_EQ(storage->read(kAnalyticsDistinctIdKey), after);
  EXPECT_EQ(await(store.installId()), install);  // the install id stays

  // A rotation whose write is lost still changes the identity of this run.
  storage->setUnavailable(true);
  // Storage still holds the previous id here, so the new one can only come from the ready future
  // set by clear().
  await(store.clear());
  const std::string lost = await(store.analyticsDistinctId());
  EXPECT_NE(lost, after);
  EXPECT_TRUE(isUuidV4(lost));
}

TEST_F(SessionStoreTest, ThePlatformNameIsLinux) { EXPECT_STREQ(SessionStore::platformName, "Linux"); }

}  // namespace
}  // namespace kestrune
