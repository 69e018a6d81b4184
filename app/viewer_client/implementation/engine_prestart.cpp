/*
 * Runs one start-up job on the engine worker that builds the engine objects, then loads the
 * models, then the environments, and lets the UI thread claim each result once. begin() records
 * the request and posts runPrestart(), which stores results in the shared State and closes each
 * stage with finishStage(). The take functions wait through stageDone() and claim under the same
 * mutex. releaseUntaken(), discard() and abandon() claim the rest through the same flags and free
 * it on the worker, so a result has one owner.
 */
#include "app/viewer_client/implementation/engine_prestart.h"

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>

#include "app/core/log.h"
#include "toolkit/async/completer.h"

namespace kestrune::viewer {
namespace prestart_state {
namespace {

const Log& prestartLog() {
  static const Log log("EnginePrestart");
  return log;
}

// One input with what was made from it. The bytes stay here as the key that takeModel() and
// takeEnvironment() compare with; an entry is kept for a failed load too, with `made` empty.
template <typename T>
struct Prepared {
  PrestartBytes bytes;
  std::optional<T> made;  // none when its load failed
  bool taken = false;
};

// The stages, in the order the worker finishes them.
enum Stage { kEngine, kModels, kEnvironments, kStages };

// The mutex guards all the other fields: the worker fills them while the UI thread reads and
// claims.
struct State {
  std::mutex mutex;
  std::condition_variable finished;  // for abandon(): the worker is done with every stage
  bool begun = false;
  void* platform = nullptr;
  void* sharedContext = nullptr;
  bool done[kStages] = {};
  std::vector<toolkit::Completer<void>> waiters[kStages];
  EngineObjects engine;
  // Set when the engine is asked for, not when it is delivered, so a second request is refused
  // even while the build still runs.
  bool engineTaken = false;
  std::vector<Prepared<TSceneAsset*>> models;
  std::vector<Prepared<KtxReflections>> environments;
};

State& state() {
  // Never destroyed: the worker may still report while the process ends.
  static State* s = new State();
  return *s;
}

// Sizes are compared first, so 3 bytes against 4 never reach memcmp. Two empty buffers are equal
// without calling it, because data() of an empty vector may be null. A null `prepared` matches
// nothing.
bool sameBytes(const PrestartBytes& prepared, const std::vector<uint8_t>& bytes) {
  return prepared && prepared->size() == bytes.size() &&
         (bytes.empty() || std::memcmp(prepared->data(), bytes.data(), bytes.size()) == 0);
}

// On the worker: marks `stage` done and wakes whoever waits for it.
void finishStage(Stage stage) {
  State& s = state();
  std::vector<toolkit::Completer<void>> waiters;
  {
    std::lock_guard lock(s.mutex);
    s.done[stage] = true;
    // The waiters leave the list under the lock that sets `done`, so stageDone() either sees the
    // flag or has its waiter in this batch.
    waiters.swap(s.waiters[stage]);
  }
  s.finished.notify_all();
  // Completed outside the lock: a coroutine resumed from here goes on to lock the same mutex,
  // which is not recursive.
  for (const auto& w : waiters) w.complete();
}

// Completes once the worker is done with `stage` (at once when it is, or when none began).
QCoro::Task<void> stageDone(Stage stage) {
  State& s = state();
  toolkit::Completer<void> waiter("engine prestart stage");
  QCoro::Task<void> waiting = waiter.future();
  {
    // Check and registration share one lock. Were it released between them, the stage could finish
    // in the gap and the waiter would never be completed.
    std::lock_guard lock(s.mutex);
    if (!s.begun || s.done[stage]) co_return;
    s.waiters[stage].push_back(waiter);
  }
  co_await std::move(waiting);
}

// The files a request names; none when reading them failed.
std::vector<PrestartBytes> readFiles(const std::function<std::vector<PrestartBytes>()>& read, const char* what) {
  if (!read) return {};
  try {
    return read();
  } catch (const std::exception& e) {
    prestartLog().warning(std::string("the ") + what + " to load ahead could not be read - they load when shown: " + e.what());
    return {};
  }
}

// The worker's job: the stages one after the other.
void runPrestart(EnginePrestartRequest request) {
  State& s = state();
  EngineObjects objects = buildEngineObjects(request.engine);
  // `built` and `handles` are read before `objects` is moved into the state below.
  const bool built = !objects.failure;
  const FFIFilamentApp::Handles handles = objects.made;
  {
    std::lock_guard lock(s.mutex);
    s.engine = std::move(objects);
  }
  finishStage(kEngine);

  // After a failed build both lists are empty, yet the later stages still finish, so nobody waits
  // for them in vain.
  const std::vector<PrestartBytes> models = built ? readFiles(request.models, "models") : std::vector<PrestartBytes>{};
  for (const PrestartBytes& bytes : models) {
    Prepared<TSceneAsset*> model{bytes, std::nullopt, false};
    // Null bytes or a failed load leave `made` empty, and the loop goes on with the next file.
    if (bytes) {
      try {
        model.made = loadSelfContainedGlb(handles, *bytes);
      } catch (const std::exception& e) {
        prestartLog().warning(std::string("a model was not loaded ahead - it loads when it is shown: ") + e.what());
      }
    }
    // Locked only to store the entry. The load above runs unlocked, so the UI thread is not held
    // up by it.
    std::lock_guard lock(s.mutex);
    s.models.push_back(std::move(model));
  }
  finishStage(kModels);

  const std::vector<PrestartBytes> environments =
      built ? readFiles(request.environments, "environments") : std::vector<PrestartBytes>{};
  for (const PrestartBytes& bytes : environments) {
    Prepared<KtxReflections> environment{bytes, std::nullopt, false};
    if (bytes) {
      try {
        environment.made = prepareKtxReflections(handles.engine, *bytes);
      } catch (const std::exception& e) {
        prestartLog().warning(std::string("an environment was not loaded ahead - it loads when it is shown: ") +
                              e.what());
      }
    }
    std::lock_guard lock(s.mutex);
    s.environments.push_back(std::move(environment));
  }
  finishStage(kEnvironments);
}

// What of `engine`'s models and environments nobody took, now marked as taken.
struct Leftovers {
  std::vector<TSceneAsset*> models;
  std::vector<KtxReflections> environments;
};
// The caller holds the mutex. An engine other than the prestart's gets nothing. Setting `taken`
// here makes a second call return empty lists and keeps the take functions from handing out what
// is about to be released.
Leftovers takeLeftoversLocked(State& s, TEngine* engine) {
  Leftovers left;
  if (!engine || s.engine.made.engine != engine) return left;
  for (auto& m : s.models) {
    if (m.taken) continue;
    m.taken = true;
    if (m.made) left.models.push_back(*m.made);
  }
  for (auto& e : s.environments) {
    if (e.taken) continue;
    e.taken = true;
    if (e.made) left.environments.push_back(*e.made);
  }
  return left;
}

// On the worker.
void releaseLeftovers(const Leftovers& left) {
  for (TSceneAsset* asset : left.models) releaseSceneAsset(asset);
  for (const KtxReflections& reflections : left.environments) releaseKtxReflections(reflections);
}

}  // namespace
}  // namespace prestart_state

using namespace prestart_state;

// `begun` and the two keys are set under the lock before the job is posted, so takeEngine() can
// match a request while the build has not even started.
bool EnginePrestart::begin(EnginePrestartRequest request) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (s.begun) return false;
    s.begun = true;
    s.platform = request.engine.platform;
    s.sharedContext = request.engine.sharedContext;
  }
  prestartLog().debug("the engine, the first models and the environment come up beside the window");
  EngineWorker::shared().post([request = std::move(request)]() mutable { runPrestart(std::move(request)); });
  return true;
}

bool EnginePrestart::pending() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.begun && !s.engineTaken;
}

// Claims first and waits afterwards: a mismatch or an earlier claim returns nullopt at once, and
// the caller then has to make its own engine.
std::optional<QCoro::Task<EngineObjects>> EnginePrestart::takeEngine(void* platform, void* sharedContext) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (!s.begun || s.engineTaken || s.platform != platform || s.sharedContext != sharedContext) return std::nullopt;
    s.engineTaken = true;
  }
  // The state comes in as a parameter, not a capture. Parameters are kept in the coroutine's
  // frame, while captures would live in the lambda object, which is gone once this statement ends.
  return [](State& st) -> QCoro::Task<EngineObjects> {
    QCoro::Task<void> ready = stageDone(kEngine);
    co_await std::move(ready);
    std::lock_guard lock(st.mutex);
    // A copy is returned. The state keeps its own, because the later take and release calls
    // recognise the engine by s.engine.made.engine.
    co_return st.engine;
  }(s);
}

// `bytes` is a reference that is read after the wait, so the caller must keep the buffer alive
// until the task is done.
QCoro::Task<TSceneAsset*> EnginePrestart::takeModel(TEngine* engine, const std::vector<uint8_t>& bytes) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    // Checked before waiting, so a caller with another engine is not delayed. The worker stores
    // the engine before it finishes the first stage, so whoever got it from takeEngine() passes.
    if (!s.begun || !engine || s.engine.made.engine != engine) co_return nullptr;
  }
  QCoro::Task<void> ready = stageDone(kModels);
  co_await std::move(ready);
  std::lock_guard lock(s.mutex);
  for (auto& m : s.models) {
    // The same file listed twice gives two entries: the first call takes one, the second call the
    // other, and a third call gets null.
    if (m.taken || !m.made || !sameBytes(m.bytes, bytes)) continue;
    m.taken = true;
    co_return *m.made;
  }
  co_return nullptr;
}

QCoro::Task<std::optional<KtxReflections>> EnginePrestart::takeEnvironment(TEngine* engine,
                                                                          const std::vector<uint8_t>& bytes) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (!s.begun || !engine || s.engine.made.engine != engine) co_return std::nullopt;
  }
  QCoro::Task<void> ready = stageDone(kEnvironments);
  co_await std::move(ready);
  std::lock_guard lock(s.mutex);
  for (auto& e : s.environments) {
    if (e.taken || !e.made || !sameBytes(e.bytes, bytes)) continue;
    e.taken = true;
    co_return *e.made;
  }
  co_return std::nullopt;
}

// Waits for the last stage, after which no more entries are added. The claim is made under the
// lock and the release is sent to the worker after it.
QCoro::Task<void> EnginePrestart::releaseUntaken(TEngine* engine) {
  QCoro::Task<void> ready = stageDone(kEnvironments);
  co_await std::move(ready);
  State& s = state();
  Leftovers left;
  {
    std::lock_guard lock(s.mutex);
    left = takeLeftoversLocked(s, engine);
  }
  if (left.models.empty() && left.environments.empty()) co_return;
  prestartLog().debug("releasing " + std::to_string(left.models.size()) + " models and " +
                      std::to_string(left.environments.size()) + " environments nobody showed");
  QCoro::Task<void> released = EngineWorker::shared().run<void>([left] { releaseLeftovers(left); });
  co_await std::move(released);
}

namespace prestart_state {
namespace {

// Everything of a prestart whose engine nobody took, now marked as taken; none otherwise.
struct Everything {
  Leftovers left;
  FFIFilamentApp::Handles made;
  bool timedOut = false;
};
// The caller holds the mutex. It claims the engine as takeEngine() does, so whichever comes first
// wins and the other gets nothing.
std::optional<Everything> takeEverythingLocked(State& s) {
  if (!s.begun || s.engineTaken || !s.done[kEnvironments]) return std::nullopt;
  s.engineTaken = true;
  Everything all;
  all.left = takeLeftoversLocked(s, s.engine.made.engine);
  all.made = s.engine.made;
  all.timedOut = s.engine.engineTimedOut;
  return all;
}

// On the worker.
void releaseEverything(const Everything& all) {
  prestartLog().debug("the engine made at start-up was not used - released");
  releaseLeftovers(all.left);
  releaseEngineObjects(all.made, all.timedOut);
}

}  // namespace
}  // namespace prestart_state

QCoro::Task<void> EnginePrestart::discard() {
  QCoro::Task<void> ready = stageDone(kEnvironments);
  co_await std::move(ready);
  State& s = state();
  std::optional<Everything> all;
  {
    std::lock_guard lock(s.mutex);
    all = takeEverythingLocked(s);
  }
  if (!all) co_return;
  QCoro::Task<void> released = EngineWorker::shared().run<void>([all = *all] { releaseEverything(all); });
  co_await std::move(released);
}

// Blocks on the condition variable and then on a future, since no coroutine would be resumed once
// the loop has ended.
void EnginePrestart::abandon() {
  State& s = state();
  std::optional<Everything> all;
  {
    std::unique_lock lock(s.mutex);
    // finishStage() notifies after each stage, so the predicate below sleeps on until the last one
    // is done. `done` is set under this mutex, so that wake-up cannot be missed.
    if (!s.begun || s.engineTaken) return;
    // The engine's own time limit bounds the build; the loads after it are short.
    s.finished.wait(lock, [&] { return s.done[kEnvironments]; });
    all = takeEverythingLocked(s);
  }
  if (!all) return;
  std::promise<void> released;
  std::future<void> waiting = released.get_future();
  // Capturing locals by reference works because this function does not return before the job has
  // set the promise.
  EngineWorker::shared().post([&] {
    releaseEverything(*all);
    released.set_value();
  });
  waiting.wait();
}

// Only the records are cleared; no engine object is released here, so take or discard the results
// first.
void EnginePrestart::resetForTesting() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.begun = false;
  s.platform = s.sharedContext = nullptr;
  for (int i = 0; i < kStages; ++i) {
    s.done[i] = false;
    s.waiters[i].clear();
  }
  s.engine = {};
  s.engineTaken = false;
  s.models.clear();
  s.environments.clear();
}

}  // namespace kestrune::viewer
