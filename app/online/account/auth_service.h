#pragma once
// The shared backend client and the account session as the rest of the application sees
// it: the signed-in state read from secure storage, the session token, sign-out at the
// backend, and the counter of sessions the backend revoked.
#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>

#include "app/online/account/parse_client.h"
#include "app/online/account/session_store.h"
#include "toolkit/state/async_value.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// One ParseClient over a new HTTP client with the 30 s limit, closed when the container ends.
extern const toolkit::Provider<std::shared_ptr<ParseClient>> parseClientProvider;

enum class AuthStatus { signedIn, signedOut };
// "AuthStatus.signedIn"
std::string toString(AuthStatus status);

struct AuthState {
  AuthStatus status = AuthStatus::signedOut;
  std::optional<std::string> email;
  std::optional<std::string> userId;

  static AuthState signedOutState() { return {}; }
  bool operator==(const AuthState&) const = default;
};

class SessionTokenNotifier : public toolkit::StateNotifier<std::optional<std::string>> {
 public:
  SessionTokenNotifier() : StateNotifier(std::nullopt) {}
  void set(std::optional<std::string> token) { setState(std::move(token)); }
};

class SessionRevokedNotifier : public toolkit::StateNotifier<int> {
 public:
  SessionRevokedNotifier() : StateNotifier(0) {}
  // Adds one; answers the previous count.
  int bump() {
    const int previous = state();
    setState(previous + 1);
    return previous;
  }
};

// A social sign-in waiting for its browser round trip (nothing in this edition starts one).
struct PendingSocialSignIn {
  std::string provider;
  bool operator==(const PendingSocialSignIn&) const = default;
};

class PendingSocialSignInNotifier : public toolkit::StateNotifier<std::optional<PendingSocialSignIn>> {
 public:
  PendingSocialSignInNotifier() : StateNotifier(std::nullopt) {}
  void set(std::optional<PendingSocialSignIn> pending) { setState(std::move(pending)); }
};

extern const toolkit::StateNotifierProvider<SessionTokenNotifier> sessionTokenProvider;
extern const toolkit::StateNotifierProvider<SessionRevokedNotifier> sessionRevokedProvider;
extern const toolkit::StateNotifierProvider<PendingSocialSignInNotifier> pendingSocialSignInProvider;

// Loading until the stored session was read once; changes afterwards only by signOut.
class AuthNotifier : public toolkit::StateNotifier<toolkit::AsyncValue<AuthState>> {
 public:
  // Starts build() at once. `container` reaches the session store, the token and the
  // backend client when they are needed.
  explicit AuthNotifier(toolkit::ProviderContainer& container);
  ~AuthNotifier() override;

  // Reads the token, e-mail and user id (in this order); an absent or empty token is the
  // signed-out state, otherwise the token notifier takes the token.
  QCoro::Task<AuthState> build();
  // Tells the backend this device signs out (when a token is known; every failure of that
  // is ignored), clears the stored session and ends in the signed-out state.
  QCoro::Task<void> signOut();
  // signOut(), then one more revoked session.
  QCoro::Task<void> signOutRevokedSession();

 private:
  toolkit::ProviderContainer* container_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const toolkit::StateNotifierProvider<AuthNotifier> authProvider;

// True only when a value (also one kept while reloading or after an error) says signed out.
bool isConfirmedSignedOut(const toolkit::AsyncValue<AuthState>& auth);
// True only when a value (also a kept one) says signed in.
bool isSignedIn(const toolkit::AsyncValue<AuthState>& auth);

}  // namespace kestrune
