/*
 * Collects usage events in memory and posts them in batches. The public methods hand a shared
 * state to coroutines: capture() finds the anonymous id, merges the properties, stamps id, session
 * and time, and queues the entry; flush() takes the whole queue and puts it back when the upload
 * is not accepted. A flush starts on a full enough queue, on the timer, after identify() or a
 * fatal error, or on request. Errors are scrubbed of user folder names before they become
 * properties. The state has no locks, so everything has to run on one thread.
 */
#include "app/online/analytics/analytics_service.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cxxabi.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <stdexcept>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "app/core/ascii_scan.h"
#include "app/core/log.h"
#include "app/online/account/backend_config.h"
#include "app/online/analytics/learn_events.h"
#include "toolkit/async/clock.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/shared_future.h"

namespace kestrune {

using nlohmann::json;

namespace {

const Log& log() {
  static const Log l("analytics");
  return l;
}

// The returned buffer comes from malloc and is released with free. "St13runtime_error" gives
// "std::runtime_error"; a name that cannot be decoded is returned unchanged.
std::string demangled(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || !out) return name;
  std::string text(out);
  std::free(out);
  return text;
}

// The user's home folder without a trailing separator; empty when unknown or "/".
std::string ownHomeFolder() {
  std::string home;
  if (const char* env = std::getenv("HOME"); env && *env) {
    home = env;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // A home of "/" would make replaceHome() match path separators throughout the text, so it is
  // treated as unknown.
  if (home == "/") home.clear();
  return home;
}

// Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as part of a name. The cast
// matters because isalnum() is undefined for negative values.
bool isNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '.' || c == '_' || c == '-' || u >= 0x80;
}

// Every occurrence of `home` that is not the start of a longer folder name becomes "~".
std::string replaceHome(const std::string& text, const std::string& home) {
  if (home.empty()) return text;
  std::string out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(home, from);
    if (at == std::string::npos) break;
    const std::size_t end = at + home.size();
    // With the home "/srv/u", "/srv/u/x" becomes "~/x", while "/srv/u2/x" is copied as it stands
    // because "2" continues the name.
    if (end < text.size() && isNameChar(text[end])) {
      out.append(text, from, end - from);
    } else {
      out.append(text, from, at - from);
      out += "~";
    }
    from = end;
  }
  out.append(text, from, std::string::npos);
  return out;
}

// Every `marker` (with a drive letter before it when `afterDriveLetter`) followed by one or
// more characters other than `separator` and blanks becomes `replacement`, left to right; the
// search goes on after each replaced name.
std::string replaceFolderNames(const std::string& text, std::string_view marker, bool afterDriveLetter,
                               std::string_view replacement, char separator) {
  std::string out;
  std::size_t from = 0;  // the text before it is written out or replaced
  std::size_t look = 0;  // where the next marker is looked for
  while (true) {
    const std::size_t at = text.find(marker, look);
    if (at == std::string::npos) break;
    // Moved on before any `continue`, so a rejected marker is not found again; `from` stays, so
    // the text passed over is still copied later.
    look = at + 1;
    std::size_t start = at;
    if (afterDriveLetter) {
      // When `at` equals `from`, the character before the marker is either missing or part of a
      // name already replaced, so it cannot serve as a drive letter.
      if (at == from || !isAsciiLetter(text[at - 1])) continue;
      start = at - 1;
    }
    std::size_t end = at + marker.size();
    while (end < text.size() && text[end] != separator && !isAsciiSpace(text[end])) ++end;
    if (end == at + marker.size()) continue;  // no name after the marker
    // In "/home/u1/a.txt" the marker is at 0 and `end` is 8: "/home/~" is written here and
    // "/a.txt" is copied later.
    out.append(text, from, start - from);
    out += replacement;
    from = look = end;
  }
  out.append(text, from, std::string::npos);
  return out;
}

std::string firstLine(const std::string& text) {
  const std::size_t lf = text.find('\n');
  return lf == std::string::npos ? text : text.substr(0, lf);
}

// Later maps win: {"a":1} and {"a":2,"b":3} give {"a":2,"b":3}. Null pointers, non-objects and
// empty objects are skipped, and null is returned when no key was added.
std::optional<json> mergedSet(std::initializer_list<const json*> maps) {
  json merged = json::object();
  bool added = false;
  for (const json* m : maps) {
    if (!m || !m->is_object() || m->empty()) continue;
    for (auto it = m->begin(); it != m->end(); ++it) {
      merged[it.key()] = it.value();
      added = true;
    }
  }
  if (!added) return std::nullopt;
  return merged;
}

}  // namespace

AnalyticsRandom secureAnalyticsRandom() {
  return [](std::uint8_t* out, std::size_t size) {
    std::size_t filled = 0;
    // getrandom() may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // goes on until the buffer is full.
    while (filled < size) {
      const ssize_t got = getrandom(out + filled, size - filled, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error("analytics: the system random source failed");
      }
      filled += static_cast<std::size_t>(got);
    }
  };
}

std::string analyticsUuidV7(AnalyticsTime time, const AnalyticsRandom& random) {
  std::array<std::uint8_t, 16> b{};
  // All 16 bytes are filled first; the time and the fixed bits then overwrite 54 of the 128 bits,
  // leaving 74 random.
  random(b.data(), b.size());
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
  const auto ums = static_cast<std::uint64_t>(ms);
  // The low 48 bits of the millisecond count go in with the highest byte first (shifts 40 down to
  // 0), so ids from different milliseconds sort by time as text.
  for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ums >> (8 * (5 - i)));
  // The high half of byte 6 becomes version 7 (0xab turns into 0x7b), and the top two bits of byte
  // 8 become the variant 10 (0xff turns into 0xbf).
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x70);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0f];
  }
  return out;
}

std::string analyticsTimestamp(AnalyticsTime time) {
  // Rounding down rather than toward zero keeps the fraction between 0 and 999999 for times before
  // 1970 as well.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const auto micros = (time - seconds).count();
  const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char head[32];
  std::strftime(head, sizeof head, "%Y-%m-%dT%H:%M:%S", &tm);
  char tail[32];
  // A fraction of 250000 microseconds is written as ".250Z", one of 250001 as ".250001Z".
  if (micros % 1000 == 0) {
    std::snprintf(tail, sizeof tail, ".%03lldZ", static_cast<long long>(micros / 1000));
  } else {
    std::snprintf(tail, sizeof tail, ".%06lldZ", static_cast<long long>(micros));
  }
  return std::string(head) + tail;
}

std::string scrubUserFolders(const std::string& text) {
  std::string out = replaceFolderNames(text, "/Users/", false, "/Users/~", '/');
  out = replaceFolderNames(out, "/home/", false, "/home/~", '/');
  return replaceFolderNames(out, R"(:\Users\)", true, R"(C:\Users\~)", '\\');
}

std::string scrubAnalyticsText(const std::string& text, std::size_t maxLength) {
  // Scrubbing comes before the cut: a cut through a home path would leave a piece that
  // replaceHome() no longer recognizes.
  std::string out = scrubUserFolders(text);
  // A home folder outside the usual places ("/srv/people/ana", "/var/lib/ana") names the
  // user just as well.
  out = replaceHome(out, ownHomeFolder());
  // The limit counts UTF-16 units, not bytes: an accented letter such as U+00E9 counts as one, a
  // character outside the basic plane as two.
  QString units = QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
  if (static_cast<std::size_t>(units.size()) <= maxLength) return out;
  units.truncate(static_cast<qsizetype>(maxLength));
  // Half a surrogate pair is no character; it would turn into a replacement mark.
  if (!units.isEmpty() && units.back().isHighSurrogate()) units.chop(1);
  return units.toStdString();
}

// typeid on the reference gives the dynamic type, so a std::runtime_error is reported under its
// own name rather than as std::exception.
ScrubbedError scrubbedError(const std::exception& error, const std::string& stack) {
  return {demangled(typeid(error).name()), scrubAnalyticsText(error.what(), 500), scrubAnalyticsText(stack, 4000)};
}

ScrubbedError scrubbedError(const std::exception_ptr& error, const std::string& stack) {
  // A null exception_ptr must not be rethrown, so it is answered before the try block.
  if (!error) return {"unknown", "", scrubAnalyticsText(stack, 4000)};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return scrubbedError(e, stack);
  } catch (...) {
    // A thrown value that is no std::exception has no message to read, but its type is still known
    // while it is being handled: `throw 42` is reported as "int".
    const std::type_info* type = abi::__cxa_current_exception_type();
    return {type ? demangled(type->name()) : "unknown", "", scrubAnalyticsText(stack, 4000)};
  }
}

struct AnalyticsService::State {
  AnalyticsOptions options;
  std::string batchUrl;
  bool configured = false;
  bool disposed = false;

  std::deque<json> queue;
  std::optional<std::string> anonymousId;
  // Shared by captures that arrive while the id is still being looked up; a non-empty result is
  // then kept in anonymousId.
  toolkit::SharedFuture<std::string> anonymousLookup;
  // Once identify() has set it, it replaces the anonymous id as the distinct_id of later events.
  std::optional<std::string> identifiedId;

  std::optional<std::string> sessionId;
  AnalyticsTime sessionStart{};
  AnalyticsTime lastActivity{};
  // Reports per error, under the key built in reportError().
  std::map<std::string, int> errorCounts;

  bool timerRunning = false;
  toolkit::Clock* timerClock = nullptr;
  // Expires with the clock, which tells stopTimer() whether the raw pointer above may still be
  // used.
  std::weak_ptr<const int> timerClockLife;
  toolkit::Clock::TimerId timer = 0;

  // A QPointer turns null when its reply is deleted, so dispose() can walk the list without
  // dangling entries.
  std::vector<QPointer<QNetworkReply>> uploads;

  bool usable() const { return configured && !disposed; }
  // A missing opt-in callback means no, whereas a missing consent callback below means nothing is
  // left to wait for.
  bool optedIn() const { return options.optedIn && options.optedIn(); }
  bool consent() const { return !options.consentResolved || options.consentResolved(); }
  AnalyticsTime now() const {
    if (options.now) return options.now();
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  }

  void trimOldest() {
    while (queue.size() > kQueueCap) queue.pop_front();
  }

  // Returned events go in front of those captured during the upload, which keeps the queue in time
  // order. If the cap is exceeded, the returned ones are therefore the first to be dropped.
  void requeue(std::vector<json> events) {
    queue.insert(queue.begin(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    trimOldest();
  }

  // Both reads and renews the session. Idle time counts from the last activity and length from the
  // start, so even constant use gets a new id once kSessionMaxLength is reached; exactly meeting
  // either limit already starts a new session.
  std::string sessionIdAt(AnalyticsTime t) {
    if (sessionId && t - lastActivity < kSessionIdle && t - sessionStart < kSessionMaxLength) {
      lastActivity = t;
      return *sessionId;
    }
    sessionId = analyticsUuidV7(t, options.random);
    sessionStart = t;
    lastActivity = t;
    return *sessionId;
  }

  void stopTimer() {
    if (timerRunning && timerClock && !timerClockLife.expired()) timerClock->cancel(timer);
    timerRunning = false;
    timerClock = nullptr;
  }
};

// Coroutines work on the shared state, never on the service: it may be gone when they resume.
struct AnalyticsFlow {
  using State = AnalyticsService::State;

  static QCoro::Task<std::optional<std::string>> anonymousId(std::shared_ptr<State> d) {
    // Answered through named copies: a member given to co_return would be moved from.
    if (d->anonymousId) {
      std::optional<std::string> known = d->anonymousId;
      co_return known;
    }
    if (!d->anonymousLookup.valid()) d->anonymousLookup = toolkit::SharedFuture<std::string>::start(d->options.distinctId());
    // A copy, because another caller may reset the member while this one waits.
    auto lookup = d->anonymousLookup;
    try {
      auto got = lookup.get();
      std::string id = co_await std::move(got);
      // An empty id is not kept, so the result stays null and the caller drops its event.
      if (!d->anonymousId && !id.empty()) d->anonymousId = id;
    } catch (const std::exception& e) {
      log().debug(std::string("anonymous id unavailable (") + e.what() + ") - event dropped");
      // Forgotten so that the next event starts a new lookup instead of awaiting the failed one.
      d->anonymousLookup = {};
    }
    std::optional<std::string> resolved = d->anonymousId;
    co_return resolved;
  }

  static QCoro::Task<void> capture(std::shared_ptr<State> d, std::string event, json properties) {
    if (!d->usable() || !d->optedIn()) co_return;
    auto lookup = anonymousId(d);
    const std::optional<std::string> anonymous = co_await std::move(lookup);
    // Checked again because the service may have been disposed or the user may have opted out
    // during the lookup.
    if (!anonymous || !d->usable() || !d->optedIn()) co_return;

    const AnalyticsTime t = d->now();
    json props = json::object();
    if (d->options.baseProperties) {
      try {
        props = d->options.baseProperties();
      } catch (const std::exception& e) {
        log().debug(std::string("base properties unavailable (") + e.what() + ")");
      }
      if (!props.is_object()) props = json::object();
    }
    // Both "$set" objects are copied before the loop below, which would replace the base one with
    // the event's as a whole. A base {"a":1} and an event {"b":2} end up as {"a":1,"b":2}.
    const json baseSet = props.contains("$set") ? props["$set"] : json();
    const json eventSet = properties.is_object() && properties.contains("$set") ? properties["$set"] : json();
    if (properties.is_object()) {
      for (auto it = properties.begin(); it != properties.end(); ++it) props[it.key()] = it.value();
    }
    // Written after the merge, so neither base nor event properties can override the identity,
    // session or library name.
    props["distinct_id"] = d->identifiedId ? *d->identifiedId : *anonymous;
    props["$session_id"] = d->sessionIdAt(t);
    props["$lib"] = "kestrune";
    const json empty = json::object();
    if (auto merged = mergedSet({&baseSet, &eventSet, &empty})) props["$set"] = std::move(*merged);

    json entry = json::object();
    entry["event"] = std::move(event);
    entry["properties"] = std::move(props);
    entry["timestamp"] = analyticsTimestamp(t);
    d->queue.push_back(std::move(entry));
    d->trimOldest();
    if (d->queue.size() >= AnalyticsService::kFlushThreshold) {
      auto flushing = flush(d);
      // Detached, so the capture that reaches the threshold does not wait for the network.
      toolkit::detach(std::move(flushing), "analytics upload");
    }
  }

  // The capture is awaited first so that its event is already queued when the flush takes the
  // batch.
  static QCoro::Task<void> captureThenFlush(std::shared_ptr<State> d, std::string event, json properties) {
    auto capturing = capture(d, std::move(event), std::move(properties));
    co_await std::move(capturing);
    auto flushing = flush(d);
    co_await std::move(flushing);
  }

  static QCoro::Task<void> flush(std::shared_ptr<State> d) {
    if (!d->usable() || d->queue.empty() || !d->consent()) co_return;
    // Opting out discards what is queued, whereas unresolved consent above only holds it back.
    if (!d->optedIn()) {
      d->queue.clear();
      co_return;
    }
    std::vector<json> batch(std::make_move_iterator(d->queue.begin()), std::make_move_iterator(d->queue.end()));
    // Emptied before the first suspension, so a flush that overlaps this one cannot send the same
    // events.
    d->queue.clear();
    // upload() takes the batch by reference; it lives in this coroutine's frame and must not be
    // moved until the upload has finished.
    auto uploading = upload(d, batch);
    const bool accepted = co_await std::move(uploading);
    if (!accepted && !d->disposed) d->requeue(std::move(batch));
  }

  // True only for a 2xx answer. Redirects are not followed (the key would go along).
  static QCoro::Task<bool> upload(std::shared_ptr<State> d, const std::vector<json>& batch) {
    QByteArray body;
    try {
      json upload = json::object();
      upload["api_key"] = d->options.key;
      upload["batch"] = batch;
      // Invalid UTF-8 is written as replacement characters instead of throwing, so one bad string
      // does not hold back the whole batch.
      body = QByteArray::fromStdString(upload.dump(-1, ' ', false, json::error_handler_t::replace));
    } catch (const json::exception& e) {
      log().warning(std::string("batch cannot be encoded (") + e.what() + ") - kept for the next upload");
      co_return false;
    }
    QNetworkRequest request{QUrl(QString::fromStdString(d->batchUrl))};
    request.setRawHeader("Content-Type", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (d->options.sslConfiguration) request.setSslConfiguration(*d->options.sslConfiguration);

    auto http = d->options.http;
    QNetworkReply* reply = http->post(request, body);
    d->uploads.emplace_back(reply);
    auto timedOut = std::make_shared<bool>(false);
    toolkit::Clock& clock = toolkit::clock();
    const auto clockLife = clock.lifetime();
    const QPointer<QNetworkReply> guard(reply);
    const toolkit::Clock::TimerId timer = clock.schedule(d->options.uploadTimeout, [guard, timedOut] {
      if (!guard || guard->isFinished()) return;
      *timedOut = true;
      // abort() emits finished() directly, which would resume the waiting coroutine inside the
      // clock's callback; queuing it lets the callback return first.
      QMetaObject::invokeMethod(guard.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    });

    auto finished = qCoro(reply).waitForFinished();
    co_await std::move(finished);
    // The clock may have gone away during the wait, so its lifetime is checked before the
    // reference is used.
    if (!clockLife.expired()) clock.cancel(timer);
    std::erase_if(d->uploads, [reply](const QPointer<QNetworkReply>& p) { return !p || p == reply; });
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Zero stands for no HTTP status at all, for example a refused connection.
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    const std::string count = std::to_string(batch.size());
    if (*timedOut) {
      log().debug("upload of " + count + " events unanswered after " +
                  std::to_string(d->options.uploadTimeout.count()) + " ms - queued again");
      co_return false;
    }
    // A 2xx is an answer only when it arrived whole.
    if (status >= 200 && status < 300 && reply->error() == QNetworkReply::NoError) co_return true;
    // A 200 whose body broke off also ends here, logged with its status and queued again.
    if (status != 0) {
      log().debug("upload of " + count + " events answered " + std::to_string(status) + " - queued again");
    } else {
      log().debug("upload of " + count + " events failed (" + reply->errorString().toStdString() +
                  ") - queued again");
    }
    co_return false;
  }

  static QCoro::Task<void> identify(std::shared_ptr<State> d, std::string personId) {
    if (!d->usable() || !d->optedIn() || personId.empty()) co_return;
    auto lookup = anonymousId(d);
    const std::optional<std::string> anonymous = co_await std::move(lookup);
    if (!anonymous || !d->usable()) co_return;
    // Nothing to link when the person is already identified or the id equals the anonymous one. An
    // unset identifiedId compares unequal to any string.
    if (personId == d->identifiedId || personId == *anonymous) co_return;
    const AnalyticsTime t = d->now();
    json props = json::object();
    props["distinct_id"] = personId;
    props["$anon_distinct_id"] = *anonymous;
    props["$session_id"] = d->sessionIdAt(t);
    props["$lib"] = "kestrune";
    json entry = json::object();
    entry["event"] = "$identify";
    entry["properties"] = std::move(props);
    entry["timestamp"] = analyticsTimestamp(t);
    d->queue.push_back(std::move(entry));
    // Set as soon as the event is queued, not when it is delivered: later captures use the new id
    // even if the upload fails and the event goes back into the queue.
    d->identifiedId = personId;
    d->trimOldest();
    auto flushing = flush(d);
    co_await std::move(flushing);
  }

  static void tick(const std::weak_ptr<State>& weak) {
    auto d = weak.lock();
    if (!d || !d->timerRunning || d->disposed) return;
    // The next tick is scheduled before the flush, so the interval does not depend on how long an
    // upload takes.
    schedule(d);
    auto flushing = flush(d);
    toolkit::detach(std::move(flushing), "analytics upload");
  }

  static void schedule(const std::shared_ptr<State>& d) {
    toolkit::Clock& clock = toolkit::clock();
    // Remembered because the timer id is only meaningful to the clock that issued it, and
    // toolkit::clock() is asked anew at each scheduling.
    d->timerClock = &clock;
    d->timerClockLife = clock.lifetime();
    // The weak pointer lets a waiting timer leave the state's lifetime to the service and its
    // running coroutines.
    d->timer = clock.schedule(d->options.flushInterval, [weak = std::weak_ptr<State>(d)] { tick(weak); });
  }
};

// Stays unconfigured, so capture(), flush() and identify() return without doing anything.
AnalyticsService::AnalyticsService() : d_(std::make_shared<State>()) {}

AnalyticsService::AnalyticsService(AnalyticsOptions options) : d_(std::make_shared<State>()) {
  d_->options = std::move(options);
  auto& o = d_->options;
  if (!o.random) o.random = secureAnalyticsRandom();
  // Without a key or a source for the anonymous id the service stays off, with no warning.
  if (o.key.empty() || !o.distinctId) return;
  std::string base = o.endpoint;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!isPermittedServiceUrl(QUrl(QString::fromStdString(base)))) {
    log().warning("the analytics address must be https (or http to this machine) - analytics off");
    return;
  }
  // Trailing slashes were removed above, so a base ending in "/api" and one ending in "/api//"
  // both give "/api/batch/".
  d_->batchUrl = base + "/batch/";
  if (!o.http) o.http = std::make_shared<QNetworkAccessManager>();
  d_->configured = true;
}

AnalyticsService::~AnalyticsService() { dispose(); }

bool AnalyticsService::configured() const { return d_->configured; }

void AnalyticsService::trackFeatureUsed(const std::string& feature, const std::optional<std::string>& source) {
  // Emitted regardless of configuration and opt-in, so listeners in the app hear of the feature
  // even when analytics is off.
  LearnEventBus::instance().emitEvent(FeatureUsed{feature});
  json props{{"feature", feature}};
  if (source) props["source"] = *source;
  toolkit::detach(capture("feature_used", std::move(props)), "analytics capture");
}

void AnalyticsService::trackError(const std::exception& error, const std::string& stack, bool fatal) {
  // Checked before scrubbing, so a service that is off does no work on the texts and counts no
  // repeats.
  if (d_->usable()) reportError(scrubbedError(error, stack), fatal);
}

void AnalyticsService::trackError(const std::exception_ptr& error, const std::string& stack, bool fatal) {
  if (d_->usable()) reportError(scrubbedError(error, stack), fatal);
}

void AnalyticsService::reportError(const ScrubbedError& scrubbed, bool fatal) {
  // Only the first stack line counts, so the same error reached through different callers shares
  // one counter.
  const std::string key = scrubbed.typeName + "|" + scrubbed.message + "|" + firstLine(scrubbed.stack);
  // Non-fatal reports one and two go out plainly, the third carries "repeats_muted", and later
  // ones are dropped. Fatal reports skip the limit but still raise the count.
  const int count = ++d_->errorCounts[key];
  if (!fatal && count > 3) return;
  json props{{"error_type", scrubbed.typeName},
             {"message", scrubbed.message},
             {"stack", scrubbed.stack},
             {"fatal", fatal}};
  if (!fatal && count == 3) props["repeats_muted"] = true;
  if (fatal) {
    // A fatal error is flushed right after its capture instead of waiting for the threshold or the
    // timer.
    auto sending = AnalyticsFlow::captureThenFlush(d_, "app_error", std::move(props));
    toolkit::detach(std::move(sending), "analytics error report");
  } else {
    toolkit::detach(capture("app_error", std::move(props)), "analytics capture");
  }
}

void AnalyticsService::trackExportCompleted(const std::string& format) {
  LearnEventBus::instance().emitEvent(Exported{});
  toolkit::detach(capture("export_completed", json{{"format", format}}), "analytics capture");
}

void AnalyticsService::trackExportOpened() {
  toolkit::detach(capture("export_opened", json{{"kind", "showcase"}}), "analytics capture");
}

void AnalyticsService::trackCommandUsed(const std::string& command) {
  toolkit::detach(capture("command_used", json{{"command", command}}), "analytics capture");
}

void AnalyticsService::trackDocumentOpened(const std::string& source) {
  toolkit::detach(capture("document_opened", json{{"kind", "vellicor"}, {"source", source}}), "analytics capture");
}

void AnalyticsService::trackProjectSaved(std::int64_t mediaMb) {
  toolkit::detach(capture("project_saved", json{{"media_mb", mediaMb}}), "analytics capture");
}

void AnalyticsService::trackUiModeSwitched(const std::string& mode, const std::string& source) {
  toolkit::detach(capture("ui_mode_switched", json{{"mode", mode}, {"source", source}}), "analytics capture");
}

QCoro::Task<void> AnalyticsService::identify(std::string personId) {
  // The coroutine receives its own copy of the state pointer, so the returned task does not depend
  // on this object staying alive.
  return AnalyticsFlow::identify(d_, std::move(personId));
}

QCoro::Task<void> AnalyticsService::capture(std::string event, json properties) {
  return AnalyticsFlow::capture(d_, std::move(event), std::move(properties));
}

QCoro::Task<void> AnalyticsService::flush() { return AnalyticsFlow::flush(d_); }

void AnalyticsService::markActivity() {
  if (!d_->usable()) return;
  // Called for its side effect: it extends the current session or starts a new one, and the
  // returned id is not needed.
  d_->sessionIdAt(d_->now());
}

void AnalyticsService::startAutoFlush() {
  // A second call while the timer runs is ignored, so there is one timer chain per service.
  if (!d_->usable() || d_->timerRunning) return;
  d_->timerRunning = true;
  AnalyticsFlow::schedule(d_);
}

void AnalyticsService::dispose() {
  d_->stopTimer();
  if (d_->disposed) return;
  // Set before the aborts, so a flush that resumes because of one finds the state disposed and
  // does not queue its batch again.
  d_->disposed = true;
  // Abandoned from the event loop, so no caller resumes inside dispose().
  for (const QPointer<QNetworkReply>& reply : d_->uploads) {
    if (reply) QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
  }
}

// Affects only waiting events; a batch being uploaded has already left the queue and may return to
// it through requeue().
void AnalyticsService::clearQueue() { d_->queue.clear(); }

const std::deque<json>& AnalyticsService::queue() const { return d_->queue; }

std::optional<std::string> AnalyticsService::identifiedId() const { return d_->identifiedId; }

namespace {
AnalyticsServiceFactory& installedFactory() {
  // Created on first use, so it does not depend on the order in which static objects of different
  // source files are initialized.
  static AnalyticsServiceFactory f;
  return f;
}
}  // namespace

void setAnalyticsServiceFactory(AnalyticsServiceFactory factory) { installedFactory() = std::move(factory); }

const toolkit::Provider<std::shared_ptr<AnalyticsService>> analyticsServiceProvider(
    [](toolkit::Ref& ref) -> std::shared_ptr<AnalyticsService> {
      if (const auto& factory = installedFactory()) return factory(ref);
      // Without a factory, readers get an unconfigured service that drops events, so they need no
      // separate case for analytics being off.
      return std::make_shared<AnalyticsService>();
    },
    "analyticsService");

// A failure to build the service costs only the event: it is logged and turned into null, which
// callers have to check for.
std::shared_ptr<AnalyticsService> analyticsOrNull(toolkit::Ref& ref) {
  try {
    return ref.read(analyticsServiceProvider);
  } catch (const std::exception& e) {
    log().debug(std::string("analytics unavailable (") + e.what() + ") - event skipped");
    return nullptr;
  }
}

// The same contract for code that holds the container instead of a Ref.
std::shared_ptr<AnalyticsService> analyticsOrNullFrom(toolkit::ProviderContainer& container) {
  try {
    return container.read(analyticsServiceProvider);
  } catch (const std::exception& e) {
    log().debug(std::string("analytics unavailable (") + e.what() + ") - event skipped");
    return nullptr;
  }
}

}  // namespace kestrune
