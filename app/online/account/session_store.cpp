/*
 * Runs secure-storage operations one at a time and keeps two ids on top of them. Each read, write
 * or remove goes through guard(), which adds a link to one process-wide chain, waits for the link
 * before it, makes the storage call and then releases its successor. Each id is resolved once per
 * store and held as a shared future, so later callers get the same value even when nothing could
 * be stored. Resolving the analytics id may first resolve the install id. Pending operations use
 * the store itself, so it has to outlive them.
 */
#include "app/online/account/session_store.h"

#include <exception>
#include <vector>

#include "app/core/ids.h"
#include "app/core/log.h"
#include "app/online/account/backend_config.h"
#include "toolkit/async/completer.h"

namespace kestrune {

namespace {

const Log& sessionStoreLog() {
  static const Log l("account");
  return l;
}

// One link of the class-wide chain of storage operations.
struct Link {
  bool done = false;
  std::vector<toolkit::Completer<void>> waiters;
  // The list is moved out before the waiters are completed, so the loop does not depend on the
  // member while they wake.
  void finish() {
    done = true;
    auto w = std::move(waiters);
    for (auto& c : w) c.complete();
  }
};

// The chain's tail. It starts as a finished link, so the first operation has nothing to wait for.
// Nothing here locks, so operations have to be requested from one thread.
std::shared_ptr<Link>& chain() {
  static std::shared_ptr<Link> last = [] {
    auto l = std::make_shared<Link>();
    l->done = true;
    return l;
  }();
  return last;
}

QCoro::Task<void> after(std::shared_ptr<Link> predecessor) {
  // Registering with a finished link would wait forever, because its finish() has already run.
  if (predecessor->done) co_return;
  toolkit::Completer<void> woke("session store turn");
  predecessor->waiters.push_back(woke);
  auto woken = woke.future();
  co_await std::move(woken);
}

// Runs `action` after every storage operation requested before it; a failure is logged
// (its text only: never a stored value) and yields nothing.
template <typename T>
QCoro::Task<std::optional<T>> guard(std::function<T()> action) {
  // The tail is replaced before the first suspension, so the order is fixed when guard() is
  // called. If B is requested while A waits, B's predecessor is A's link.
  auto predecessor = chain();
  auto mine = std::make_shared<Link>();
  chain() = mine;
  auto turn = after(predecessor);
  co_await std::move(turn);
  std::optional<T> result;
  try {
    result.emplace(action());
  } catch (const std::exception& e) {
    sessionStoreLog().debug(std::string("SessionStore: secure storage unavailable (") + e.what() + ")");
  } catch (...) {
    sessionStoreLog().debug("SessionStore: secure storage unavailable (unknown failure)");
  }
  // Reached after a caught failure too; a link left unfinished would block every operation behind
  // it.
  mine->finish();
  co_return result;
}

}  // namespace

SessionStore::SessionStore(std::shared_ptr<toolkit::SecureStorage> storage) : storage_(std::move(storage)) {}

toolkit::SecureStorage& SessionStore::storage() const { return storage_ ? *storage_ : toolkit::secureStorage(); }

// (Tasks and callables are named locals before they are awaited: GCC 12 mishandles
// temporaries with destructors inside co_await expressions.)
QCoro::Task<std::optional<std::string>> SessionStore::read(std::string key) {
  std::function<std::optional<std::string>()> action = [this, key] { return storage().read(key); };
  auto task = guard<std::optional<std::string>>(std::move(action));
  std::optional<std::optional<std::string>> found = co_await std::move(task);
  std::optional<std::string> value;
  // The outer optional is empty when the storage call failed, the inner one is the storage's own
  // answer; both cases reach the caller as null.
  if (found) value = std::move(*found);
  co_return value;
}

QCoro::Task<void> SessionStore::write(std::string key, std::string value) {
  std::function<bool()> action = [this, key, value] {
    storage().write(key, value);
    // guard() keeps its result in an optional, which cannot hold void, so a dummy value is
    // returned.
    return true;
  };
  auto task = guard<bool>(std::move(action));
  co_await std::move(task);
}

QCoro::Task<void> SessionStore::remove(std::string key) {
  std::function<bool()> action = [this, key] {
    storage().remove(key);
    return true;
  };
  auto task = guard<bool>(std::move(action));
  co_await std::move(task);
}

QCoro::Task<std::string> SessionStore::installId() {
  if (!installId_.valid()) installId_ = toolkit::SharedFuture<std::string>::start(resolveInstallId());
  auto f = installId_;
  auto waiting = f.get();
  co_return co_await std::move(waiting);
}

QCoro::Task<std::string> SessionStore::analyticsDistinctId() {
  if (!analyticsId_.valid()) analyticsId_ = toolkit::SharedFuture<std::string>::start(resolveAnalyticsId());
  // The copy keeps this wait on the resolution it started with, even if clear() replaces the
  // member meanwhile.
  auto f = analyticsId_;
  auto waiting = f.get();
  co_return co_await std::move(waiting);
}

QCoro::Task<std::string> SessionStore::resolveInstallId() {
  auto reading = read(kInstallIdKey);
  const auto stored = co_await std::move(reading);
  if (stored && !stored->empty()) {
    setBackendInstallId(*stored);
    co_return *stored;
  }
  const std::string id = uuidV4();
  // Handed over before the write, so the backend has the id for this run even if the write is
  // lost.
  setBackendInstallId(id);
  auto writing = write(kInstallIdKey, id);
  co_await std::move(writing);
  co_return id;
}

QCoro::Task<std::string> SessionStore::resolveAnalyticsId() {
  auto reading = read(kAnalyticsDistinctIdKey);
  const auto stored = co_await std::move(reading);
  if (stored && !stored->empty()) co_return *stored;
  auto resolving = installId();
  const std::string id = co_await std::move(resolving);
  auto writing = write(kAnalyticsDistinctIdKey, id);
  co_await std::move(writing);
  co_return id;
}

QCoro::Task<std::optional<std::string>> SessionStore::readUserId() { return read(kAccountUserIdKey); }
QCoro::Task<std::optional<std::string>> SessionStore::readEmail() { return read(kAccountEmailKey); }
QCoro::Task<std::optional<std::string>> SessionStore::readSessionToken() { return read(kSessionTokenKey); }

QCoro::Task<void> SessionStore::clear() {
  for (const char* key : {kSessionTokenKey, kAccountEmailKey, kAccountUserIdKey}) {
    auto removing = remove(key);
    co_await std::move(removing);
  }
  const std::string rotated = uuidV4();
  auto writing = write(kAnalyticsDistinctIdKey, rotated);
  co_await std::move(writing);
  // Later calls get the rotated id without reading storage, also when the write above failed.
  analyticsId_ = toolkit::SharedFuture<std::string>::ready(rotated);
}

const toolkit::Provider<std::shared_ptr<SessionStore>> sessionStoreProvider(
    [](toolkit::Ref&) { return std::make_shared<SessionStore>(); }, "sessionStore");

}  // namespace kestrune
