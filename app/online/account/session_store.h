#pragma once
// The per-installation identities and the account session, kept in secure storage. Every
// storage operation of every SessionStore runs one after another in request order; a
// failing storage never raises: reads yield null and writes are lost (one debug line each).
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/async/shared_future.h"
#include "toolkit/plugins/secure_storage.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

inline constexpr const char* kInstallIdKey = "kestrune_install_id";
inline constexpr const char* kAnalyticsDistinctIdKey = "kestrune_analytics_distinct_id";
inline constexpr const char* kAccountUserIdKey = "kestrune_account_user_id";
inline constexpr const char* kAccountEmailKey = "kestrune_account_email";
inline constexpr const char* kSessionTokenKey = "kestrune_session_token";

class SessionStore {
 public:
  // The platform name this edition reports: it runs on Linux.
  static constexpr const char* platformName = "Linux";

  // `storage` defaults to the process-wide secure storage, looked up at each operation.
  explicit SessionStore(std::shared_ptr<toolkit::SecureStorage> storage = nullptr);

  // Created and stored on first need; the same pending result for every caller of a run.
  QCoro::Task<std::string> installId();
  // The analytics identity: the stored one, else the install id (then stored).
  QCoro::Task<std::string> analyticsDistinctId();

  QCoro::Task<std::optional<std::string>> readUserId();
  QCoro::Task<std::optional<std::string>> readEmail();
  QCoro::Task<std::optional<std::string>> readSessionToken();

  // Removes the account session and gives the analytics identity a new random id.
  QCoro::Task<void> clear();

 private:
  toolkit::SecureStorage& storage() const;
  QCoro::Task<std::optional<std::string>> read(std::string key);
  QCoro::Task<void> write(std::string key, std::string value);
  QCoro::Task<void> remove(std::string key);
  QCoro::Task<std::string> resolveInstallId();
  QCoro::Task<std::string> resolveAnalyticsId();

  std::shared_ptr<toolkit::SecureStorage> storage_;
  toolkit::SharedFuture<std::string> installId_;
  toolkit::SharedFuture<std::string> analyticsId_;
};

extern const toolkit::Provider<std::shared_ptr<SessionStore>> sessionStoreProvider;

}  // namespace kestrune
