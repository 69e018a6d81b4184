/*
 * Restores, publishes and ends the account session. AuthNotifier starts in the loading state and
 * reads the stored session in the background; a stored token goes to the session token provider
 * and makes the state signed in. Signing out tells the backend while the token is still at hand,
 * then clears the store, the token and any pending social sign-in. The coroutines share a flag
 * with the notifier that tells them, after each wait, whether it still exists.
 */
#include "app/online/account/auth_service.h"

#include "app/core/log.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {
const Log& log() {
  static const Log l("account");
  return l;
}
}  // namespace

const toolkit::Provider<std::shared_ptr<ParseClient>> parseClientProvider(
    [](toolkit::Ref&) { return std::make_shared<ParseClient>(nullptr, ParseClient::kTimeout); }, "parseClient");

std::string toString(AuthStatus status) {
  return status == AuthStatus::signedIn ? "AuthStatus.signedIn" : "AuthStatus.signedOut";
}

const toolkit::StateNotifierProvider<SessionTokenNotifier> sessionTokenProvider(
    [](toolkit::Ref&) { return std::make_unique<SessionTokenNotifier>(); }, "sessionToken");
const toolkit::StateNotifierProvider<SessionRevokedNotifier> sessionRevokedProvider(
    [](toolkit::Ref&) { return std::make_unique<SessionRevokedNotifier>(); }, "sessionRevoked");
const toolkit::StateNotifierProvider<PendingSocialSignInNotifier> pendingSocialSignInProvider(
    [](toolkit::Ref&) { return std::make_unique<PendingSocialSignInNotifier>(); }, "pendingSocialSignIn");

AuthNotifier::AuthNotifier(toolkit::ProviderContainer& container)
    : StateNotifier(toolkit::AsyncValue<AuthState>::loading()), container_(&container) {
  // Takes its values as parameters because those are copied into the coroutine frame; captures
  // would vanish with the lambda when the constructor returns.
  auto settle = [](AuthNotifier* self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
    try {
      auto building = self->build();
      AuthState state = co_await std::move(building);
      // The flag comes first, since self may be gone. The loading test keeps a late restore from
      // overwriting a sign-out made meanwhile.
      if (*alive && self->mounted() && self->state().isLoading()) {
        self->setState(toolkit::AsyncValue<AuthState>::data(std::move(state)));
      }
    } catch (const std::exception& e) {
      if (*alive && self->mounted() && self->state().isLoading()) {
        self->setState(self->state().failed(e.what()));
      }
    }
  };
  toolkit::detach(settle(this, alive_), "account session");
}

AuthNotifier::~AuthNotifier() { *alive_ = false; }

QCoro::Task<AuthState> AuthNotifier::build() {
  // Local copies, because members must not be touched after a wait that the notifier may not
  // survive.
  auto alive = alive_;
  auto* container = container_;
  auto store = container->read(sessionStoreProvider);
  auto readingToken = store->readSessionToken();
  const auto token = co_await std::move(readingToken);
  auto readingEmail = store->readEmail();
  const auto email = co_await std::move(readingEmail);
  auto readingUser = store->readUserId();
  const auto userId = co_await std::move(readingUser);
  // The token alone decides: an empty one counts as none, and a stored email or user id is then
  // ignored.
  if (!token || token->empty()) co_return AuthState::signedOutState();
  // Published before the state turns signed in, so whoever reacts to that state finds the token.
  if (*alive && mounted()) container->notifier(sessionTokenProvider).set(*token);
  co_return AuthState{AuthStatus::signedIn, email, userId};
}

QCoro::Task<void> AuthNotifier::signOut() {
  auto alive = alive_;
  auto* container = container_;
  auto store = container->read(sessionStoreProvider);
  const std::optional<std::string> token = container->read(sessionTokenProvider);
  // Without a token there is no session to end at the backend, but the local clearing still runs.
  if (token) {
    try {
      auto resolving = store->installId();
      const std::string installId = co_await std::move(resolving);
      auto client = container->read(parseClientProvider);
      nlohmann::json params = nlohmann::json::object();
      params["installId"] = installId;
      auto calling = client->callFunction(std::string("signOutDevice"), std::move(params), token);
      co_await std::move(calling);
    } catch (const ParseException& e) {
      // Offline or already invalid: the local sign-out goes on. (The status and code only:
      // nothing of the request is written out.)
      log().debug("sign-out at the backend failed (" + std::to_string(e.status()) + "/" + std::to_string(e.code()) +
                  ") - signed out on this device");
    } catch (const std::exception&) {
      log().debug("sign-out at the backend was not attempted - signed out on this device");
    }
  }
  auto clearing = store->clear();
  co_await std::move(clearing);
  // The store is cleared even if the notifier has gone; only the shared providers are then left
  // alone.
  if (!*alive) co_return;
  container->notifier(sessionTokenProvider).set(std::nullopt);
  container->notifier(pendingSocialSignInProvider).set(std::nullopt);
  if (mounted()) setState(toolkit::AsyncValue<AuthState>::data(AuthState::signedOutState()));
}

QCoro::Task<void> AuthNotifier::signOutRevokedSession() {
  auto alive = alive_;
  auto* container = container_;
  auto signingOut = signOut();
  co_await std::move(signingOut);
  // Raised last, so listeners find the session already ended.
  if (*alive) container->notifier(sessionRevokedProvider).bump();
}

const toolkit::StateNotifierProvider<AuthNotifier> authProvider(
    [](toolkit::Ref& ref) { return std::make_unique<AuthNotifier>(ref.container()); }, "auth");

// Not the opposite of isSignedIn: without a value, as during the first load, both are false.
bool isConfirmedSignedOut(const toolkit::AsyncValue<AuthState>& auth) {
  return auth.hasValue() && auth.value()->status != AuthStatus::signedIn;
}

bool isSignedIn(const toolkit::AsyncValue<AuthState>& auth) {
  return auth.hasValue() && auth.value()->status == AuthStatus::signedIn;
}

}  // namespace kestrune
