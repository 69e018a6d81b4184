#pragma once
// Anonymous product analytics: events are queued in memory (at most 500, oldest dropped
// first), grouped into sessions with time-ordered ids, and uploaded in batches to the
// analytics service: at 20 queued events and every 15 s once consent is settled. Nothing
// is kept or sent while the service is unconfigured (no key, or an address this program
// may not reach) or the user does not share usage data, and nothing is sent before the
// consent question is settled. Error texts are scrubbed of user folder names first.
// Everything runs on the UI event loop; nothing is written to disk.
#include <QCoroTask>
#include <QSslConfiguration>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "toolkit/state/provider_container.h"

class QNetworkAccessManager;

namespace kestrune {

// Microseconds since the Unix epoch, UTC.
using AnalyticsTime = std::chrono::sys_time<std::chrono::microseconds>;
// Fills `size` bytes at `out` from a random source.
using AnalyticsRandom = std::function<void(std::uint8_t* out, std::size_t size)>;

// The system's cryptographic random source; throws std::runtime_error when it fails.
AnalyticsRandom secureAnalyticsRandom();

// A version-7 UUID: the time's milliseconds (rounded down) in the first 48 bits, then
// random bits with the version 7 and variant 1 marks, lower-case 8-4-4-4-12.
std::string analyticsUuidV7(AnalyticsTime time, const AnalyticsRandom& random);

// "2025-03-01T09:30:12.345Z", with the microseconds ("…12.345678Z") when not zero.
std::string analyticsTimestamp(AnalyticsTime time);

// Replaces user folder names: "/Users/<name>" by "/Users/~", "/home/<name>" by "/home/~",
// "<drive>:\Users\<name>" by "C:\Users\~", and the user's own home folder wherever it
// lies by "~"; then cuts the text to `maxLength` UTF-16 code units.
std::string scrubAnalyticsText(const std::string& text, std::size_t maxLength = 200);
// The first three of those replacements alone.
std::string scrubUserFolders(const std::string& text);

struct ScrubbedError {
  std::string typeName;
  std::string message;  // scrubbed, at most 500 code units
  std::string stack;    // scrubbed, at most 4000 code units
  bool operator==(const ScrubbedError&) const = default;
};

// The failure's run-time type name and its scrubbed text and stack.
ScrubbedError scrubbedError(const std::exception_ptr& error, const std::string& stack);
ScrubbedError scrubbedError(const std::exception& error, const std::string& stack);

struct AnalyticsOptions {
  std::string endpoint;  // base URL of the analytics service
  std::string key;       // the project key; empty: not configured
  // Used for every upload; a new one when null.
  std::shared_ptr<QNetworkAccessManager> http;
  // The anonymous identity, asked once, on first use.
  std::function<QCoro::Task<std::string>()> distinctId;
  // True while the user shares usage data; null counts as false.
  std::function<bool()> optedIn;
  // Merged into every event first; null adds nothing.
  std::function<nlohmann::json()> baseProperties;
  // True once the consent question is settled; null counts as settled.
  std::function<bool()> consentResolved;
  std::chrono::milliseconds flushInterval{15000};
  // An upload not answered by then is abandoned and its batch queued again.
  std::chrono::milliseconds uploadTimeout{30000};
  // The wall clock of capture times and sessions; the system clock when null.
  std::function<AnalyticsTime()> now;
  // For session ids; the system's secure source when null.
  AnalyticsRandom random;
  // TLS settings of uploads (the system's trusted certificates by default).
  std::optional<QSslConfiguration> sslConfiguration;
};

class AnalyticsService {
 public:
  static constexpr std::size_t kQueueCap = 500;
  static constexpr std::size_t kFlushThreshold = 20;
  static constexpr std::chrono::microseconds kSessionIdle{1'800'000'000};
  static constexpr std::chrono::microseconds kSessionMaxLength{86'400'000'000};

  // Not configured: every operation does nothing.
  AnalyticsService();
  explicit AnalyticsService(AnalyticsOptions options);
  virtual ~AnalyticsService();
  AnalyticsService(const AnalyticsService&) = delete;
  AnalyticsService& operator=(const AnalyticsService&) = delete;

  bool configured() const;

  // Event "feature_used" with "feature" (and "source" when given); tells LearnEventBus first.
  virtual void trackFeatureUsed(const std::string& feature, const std::optional<std::string>& source = std::nullopt);
  // Event "app_error". The same non-fatal error (type, message, first stack line) is sent
  // three times at most, the third with "repeats_muted"; a fatal one is always sent and
  // uploaded at once.
  virtual void trackError(const std::exception_ptr& error, const std::string& stack, bool fatal = false);
  void trackError(const std::exception& error, const std::string& stack, bool fatal = false);
  // Event "export_completed" with "format"; tells LearnEventBus first.
  virtual void trackExportCompleted(const std::string& format);
  // Event "export_opened" with "kind" = "showcase".
  virtual void trackExportOpened();
  virtual void trackCommandUsed(const std::string& command);
  // Event "document_opened" with "kind" = "vellicor" and "source".
  virtual void trackDocumentOpened(const std::string& source);
  virtual void trackProjectSaved(std::int64_t mediaMb);
  // Event "ui_mode_switched" with the properties "mode" and "source".
  virtual void trackUiModeSwitched(const std::string& mode, const std::string& source);

  // Ties the anonymous identity to `personId` ("$identify"), then uploads. Nothing when the
  // id is empty or already the identified or the anonymous one.
  QCoro::Task<void> identify(std::string personId);

  // Queues one event (when configured and opted in); 20 queued events start an upload.
  QCoro::Task<void> capture(std::string event, nlohmann::json properties = nlohmann::json::object());
  // Uploads the queue once consent is settled; empties it when opted out. A refused,
  // failed or unanswered upload puts its batch back in front of the queue.
  QCoro::Task<void> flush();

  // Keeps the current session alive.
  void markActivity();
  // Uploads every flush interval from now on (once; a second call changes nothing).
  void startAutoFlush();
  // Stops the automatic uploads and abandons uploads in flight; nothing is sent later.
  void dispose();
  void clearQueue();

  // The queued events, oldest first.
  const std::deque<nlohmann::json>& queue() const;
  std::optional<std::string> identifiedId() const;

 private:
  friend struct AnalyticsFlow;
  struct State;
  void reportError(const ScrubbedError& scrubbed, bool fatal);
  std::shared_ptr<State> d_;
};

// How the application builds its service: its preferences, account and theme live in the
// state layer above this folder, whose start-up code installs the factory once. Without
// one the provider yields a service that is not configured.
using AnalyticsServiceFactory = std::function<std::shared_ptr<AnalyticsService>(toolkit::Ref&)>;
void setAnalyticsServiceFactory(AnalyticsServiceFactory factory);

extern const toolkit::Provider<std::shared_ptr<AnalyticsService>> analyticsServiceProvider;

// The service, or null when reading its provider fails; never throws.
std::shared_ptr<AnalyticsService> analyticsOrNull(toolkit::Ref& ref);
std::shared_ptr<AnalyticsService> analyticsOrNullFrom(toolkit::ProviderContainer& container);

}  // namespace kestrune
