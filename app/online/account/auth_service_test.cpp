/*
 * Drives the account session notifier through a provider container, against a scripted loopback
 * backend and a replaceable secure storage. A test that needs a session stores it first, then
 * creates the container, waits until the state has left loading, and only then acts. That order
 * matters because the notifier starts reading as soon as it is created, so a session stored
 * afterwards would be missed. Storage, folders and backend settings are process-wide, so the
 * fixture swaps them in before a test and resets them after it.
 */
#include "app/online/account/auth_service.h"

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "app/online/account/backend_test_support_test.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using nlohmann::json;
using toolkit::AsyncValue;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;
using toolkit::testing::ScriptedResponse;

// Distinctive enough to search for: the last test looks for these exact texts in log lines and
// files.
constexpr const char* kToken = "r:5ecre7-T0ken-value";
constexpr const char* kEmail = "Someone.Private@example.com";

class AuthTest : public BackendTest {
 protected:
  // The base goes first because it points the backend settings at the loopback server. The storage
  // and folder overrides must be in place before a test creates its container.
  void SetUp() override {
    BackendTest::SetUp();
    ASSERT_TRUE(tmp.isValid());
    toolkit::setPlatformFoldersForTesting(
        std::make_shared<toolkit::RootedPlatformFolders>(std::filesystem::path(tmp.path().toStdString())));
    storage = std::make_shared<RecordingSecureStorage>();
    toolkit::setSecureStorageForTesting(storage);
    // Lets sign-out succeed by default; tests that need a refusal route the same path again.
    server.route("POST", "/api/functions/signOutDevice", ScriptedResponse{.body = R"({"result":{}})"});
  }
  // Undoes the process-wide overrides before the base resets its own, so nothing leaks into the
  // next test.
  void TearDown() override {
    toolkit::setSecureStorageForTesting(nullptr);
    toolkit::setPlatformFoldersForTesting(nullptr);
    BackendTest::TearDown();
  }
  // Writes only the values given, so a test can leave out the token and still have an e-mail
  // stored. A token of "" is written as such, which differs from writing none.
  void storeSession(std::optional<std::string> token, std::optional<std::string> email = std::nullopt,
                    std::optional<std::string> userId = std::nullopt) {
    if (token) storage->write(kSessionTokenKey, *token);
    if (email) storage->write(kAccountEmailKey, *email);
    if (userId) storage->write(kAccountUserIdKey, *userId);
    // Forgets the writes made here, so operations() later shows only what the code under test did.
    storage->clearOperations();
  }
  // The first read creates the notifier, which begins loading; pumping the event loop lets its
  // build() finish. A timeout is reported as a failure, but the state is still returned.
  AsyncValue<AuthState> settled(toolkit::ProviderContainer& c) {
    EXPECT_TRUE(pumpUntil([&] { return !c.read(authProvider).isLoading(); }));
    return c.read(authProvider);
  }

  QTemporaryDir tmp;
  std::shared_ptr<RecordingSecureStorage> storage;
};

TEST_F(AuthTest, AStoredSessionIsSignedInAndMirrorsItsToken) {
  storeSession(kToken, kEmail, "user-7");
  toolkit::ProviderContainer c;
  const auto auth = settled(c);
  ASSERT_TRUE(auth.hasValue());
  EXPECT_EQ(*auth.value(), (AuthState{AuthStatus::signedIn, kEmail, "user-7"}));
  EXPECT_EQ(c.read(sessionTokenProvider), kToken);
  EXPECT_FALSE(isConfirmedSignedOut(auth));
  EXPECT_TRUE(isSignedIn(auth));
  // Compares the whole list, so an extra read, a write or a different order fails too.
  EXPECT_EQ(storage->operations(),
            (std::vector<std::string>{std::string("read ") + kSessionTokenKey, std::string("read ") + kAccountEmailKey,
                                      std::string("read ") + kAccountUserIdKey}));
}

TEST_F(AuthTest, MissingOrEmptyTokensAreSignedOut) {
  // The e-mail and user id are stored in both rounds, which shows that the token alone decides:
  // without one, neither of them reaches the state.
  for (const std::optional<std::string>& token : {std::optional<std::string>(), std::optional<std::string>("")}) {
    storage->remove(kSessionTokenKey);
    storeSession(token, kEmail, "user-7");
    toolkit::ProviderContainer c;
    const auto auth = settled(c);
    EXPECT_EQ(*auth.value(), AuthState::signedOutState());
    EXPECT_EQ(c.read(sessionTokenProvider), std::nullopt);
    EXPECT_TRUE(isConfirmedSignedOut(auth));
  }
  // An unreadable storage, too.
  storage->setUnavailable(true);
  // A fresh container is needed because the session is read once per notifier; one created earlier
  // would keep its old answer.
  toolkit::ProviderContainer c;
  EXPECT_EQ(*settled(c).value(), AuthState::signedOutState());
}

// Covers the states in which a value may or may not be present. A plain loading or failure has
// none, so both questions answer false; a reload or failure that follows a signed-out value keeps
// that value and still confirms it.
TEST_F(AuthTest, WhileLoadingNothingIsConfirmed) {
  EXPECT_FALSE(isConfirmedSignedOut(AsyncValue<AuthState>::loading()));
  EXPECT_FALSE(isSignedIn(AsyncValue<AuthState>::loading()));
  const auto signedOut = AsyncValue<AuthState>::data(AuthState::signedOutState());
  EXPECT_TRUE(isConfirmedSignedOut(signedOut.reloading()));
  EXPECT_TRUE(isConfirmedSignedOut(signedOut.failed("x")));
  EXPECT_FALSE(isConfirmedSignedOut(AsyncValue<AuthState>::failure("x")));
  EXPECT_EQ(toString(AuthStatus::signedIn), "AuthStatus.signedIn");
  EXPECT_EQ(toString(AuthStatus::signedOut), "AuthStatus.signedOut");
}

TEST_F(AuthTest, SignOutTellsTheBackendThenClearsTheSessionAndRotatesTheAnalyticsId) {
  storeSession(kToken, kEmail, "user-7");
  toolkit::ProviderContainer c;
  settled(c);
  auto store = c.read(sessionStoreProvider);
  // Both ids are read before signing out: the install id must match the one sent to the backend,
  // and the analytics id must have changed afterwards.
  const std::string install = await(store->installId());
  const std::string analyticsBefore = await(store->analyticsDistinctId());
  await(c.notifier(authProvider).signOut());

  const auto requests = server.requests();
  // Exactly one request: signing out needs no second call, and loading the session sent nothing.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/functions/signOutDevice");
  EXPECT_EQ(toolkit::parseJsonText<json>(requests[0].body), json({{"installId", install}}));
  EXPECT_EQ(requests[0].header("X-Parse-Session-Token"), kToken);
  EXPECT_EQ(requests[0].header("X-Parse-Installation-Id"), install);

  EXPECT_EQ(*c.read(authProvider).value(), AuthState::signedOutState());
  EXPECT_FALSE(c.read(authProvider).isLoading());
  EXPECT_EQ(c.read(sessionTokenProvider), std::nullopt);
  EXPECT_EQ(c.read(pendingSocialSignInProvider), std::nullopt);
  EXPECT_FALSE(storage->containsKey(kSessionTokenKey));
  EXPECT_FALSE(storage->containsKey(kAccountEmailKey));
  EXPECT_FALSE(storage->containsKey(kAccountUserIdKey));
  EXPECT_NE(await(store->analyticsDistinctId()), analyticsBefore);
  // An ordinary sign-out must not count as a revoked session.
  EXPECT_EQ(c.read(sessionRevokedProvider), 0);
}

// An e-mail without a token can be left in storage. Sign-out then has nothing to tell the backend,
// but must still remove the e-mail and change the analytics id.
TEST_F(AuthTest, SignOutWithoutATokenCallsNoBackendAndStillClears) {
  storeSession(std::nullopt, kEmail);
  toolkit::ProviderContainer c;
  settled(c);
  const std::string before = await(c.read(sessionStoreProvider)->analyticsDistinctId());
  await(c.notifier(authProvider).signOut());
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_FALSE(storage->containsKey(kAccountEmailKey));
  EXPECT_NE(await(c.read(sessionStoreProvider)->analyticsDistinctId()), before);
}

// Runs the two ways the backend call can fail, an error answer and no address at all, and expects
// the same local result from both.
TEST_F(AuthTest, SignOutOfflineOrRefusedStillEndsSignedOut) {
  struct Case {
    const char* name;
    std::optional<ScriptedResponse> answer;  // none: no backend address at all
  };
  // The offline case comes last because its empty settings stay in force for the rest of the test.
  for (const Case& k : {Case{"refused", ScriptedResponse{.status = 400, .body = R"({"code":209,"error":"x"})"}},
                        Case{"offline", std::nullopt}}) {
    if (k.answer) {
      server.route("POST", "/api/functions/signOutDevice", *k.answer);
    } else {
      // Default settings have an empty REST base, so the call fails before anything is sent.
      setBackendSettingsForTesting(BackendSettings{});
    }
    storeSession(kToken, kEmail);
    toolkit::ProviderContainer c;
    settled(c);
    await(c.notifier(authProvider).signOut());
    EXPECT_EQ(*c.read(authProvider).value(), AuthState::signedOutState()) << k.name;
    EXPECT_EQ(c.read(sessionTokenProvider), std::nullopt) << k.name;
    EXPECT_FALSE(storage->containsKey(kSessionTokenKey)) << k.name;
  }
}

TEST_F(AuthTest, ARevokedSessionSignsOutAndCountsOnce) {
  storeSession(kToken);
  toolkit::ProviderContainer c;
  settled(c);
  std::vector<std::pair<int, bool>> seen;  // counter value, signed out at that moment
  // Records the auth state at the moment the counter changes. The expected single entry {1, true}
  // proves that sign-out had finished before the count rose; the reverse order would give {1,
  // false}, and a double count a second entry.
  auto sub = c.listen(sessionRevokedProvider,
                      [&](int n) { seen.emplace_back(n, isConfirmedSignedOut(c.read(authProvider))); });
  await(c.notifier(authProvider).signOutRevokedSession());
  EXPECT_EQ(c.read(sessionRevokedProvider), 1);
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{1, true}}));
  // bump() answers the count before adding, so it returns 1 here and leaves 2.
  EXPECT_EQ(c.notifier(sessionRevokedProvider).bump(), 1);
  EXPECT_EQ(c.read(sessionRevokedProvider), 2);
}

TEST_F(AuthTest, NoLogLineOrFileOutsideSecureStorageHoldsTheTokenOrEmail) {
  // A real secure-storage folder under the temporary root this time.
  const auto secure = std::filesystem::path(tmp.path().toStdString()) / "secure";
  auto disk = std::make_shared<toolkit::FileSecureStorage>(secure);
  disk->write(kSessionTokenKey, kToken);
  disk->write(kAccountEmailKey, kEmail);
  toolkit::setSecureStorageForTesting(disk);
  CapturedLog log;
  {
    // A refusal takes sign-out through its failure path, where an error text could carry private
    // values into the log.
    server.route("POST", "/api/functions/signOutDevice",
                 ScriptedResponse{.status = 400, .body = R"({"code":209,"error":"invalid session"})"});
    toolkit::ProviderContainer c;
    settled(c);
    await(c.notifier(authProvider).signOut());
    // The first sign-out cleared the session, so the token is stored again to give the second
    // container something to sign out.
    disk->write(kSessionTokenKey, kToken);
    setBackendSettingsForTesting(BackendSettings{});  // offline this time
    toolkit::ProviderContainer again;
    settled(again);
    await(again.notifier(authProvider).signOutRevokedSession());
  }
  // Without any captured line the loop below would pass without checking anything.
  EXPECT_FALSE(log.lines.empty());
  for (const auto& line : log.lines) {
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    EXPECT_EQ(line.find(kEmail), std::string::npos) << line;
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path().toStdString())) {
    // Skips only files directly inside the secure folder, the one place where the token and e-mail
    // may be; all other regular files under the temporary root are searched.
    if (!e.is_regular_file() || e.path().parent_path() == secure) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find(kToken), std::string::npos) << e.path();
    EXPECT_EQ(text.str().find(kEmail), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace kestrune
