/*
 * Runs named jobs on a thread pool of its own, apart from Qt's global one, and lets callers wait
 * until it drains. A pool thread takes the job's name while the job runs, logs its start and
 * duration, then goes back to a neutral name.
 */
#include "toolkit/async/worker.h"

#include <QThread>
#include <QThreadPool>

#include "toolkit/async/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "toolkit/core/logger.h"

namespace toolkit {
namespace {

const Logger& workerLog() {
  static const Logger l("async");
  return l;
}

QThreadPool& pool() {
  static QThreadPool p;
  // A static initializer runs once even with concurrent first calls, so no caller gets the pool
  // before it is set up.
  static const bool init = [] {
    p.setObjectName(QStringLiteral("toolkit-workers"));
    p.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    return true;
  }();
  (void)init;
  return p;
}

void nameThread(const std::string& name) {
  // Linux limits thread names to 15 bytes.
  std::string shortName = name.substr(0, 15);
  // A longer name would be refused, not cut. The Qt object name below keeps the full length.
  pthread_setname_np(pthread_self(), shortName.c_str());
  if (QThread* t = QThread::currentThread()) t->setObjectName(QString::fromStdString(name));
}

}  // namespace

namespace detail {

void startOnWorkerPool(const std::string& debugName, std::function<void()> job) {
  pool().start([name = debugName, job = std::move(job)]() mutable {
    nameThread(name);
    workerLog().finest("worker '" + name + "' started");
    const auto start = std::chrono::steady_clock::now();
    job();
    // Destroys what the job captured on this thread and within the measured time.
    job = nullptr;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start).count();
    workerLog().finest("worker '" + name + "' finished in " + std::to_string(ms) + " ms");
    nameThread("worker");
  });
}

void logWorkerFailure(const std::string& debugName, const std::exception_ptr& error) {
  std::string what = "unknown exception";
  try {
    // Rethrowing gives access to the exception's type; one not derived from std::exception keeps
    // the default text.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  workerLog().fine("worker '" + debugName + "' threw: " + what);
}

}  // namespace detail

int workerThreadCount() { return pool().maxThreadCount(); }

bool waitForWorkerPool(int timeoutMs) { return pool().waitForDone(timeoutMs); }

// Idle threads are not counted; a queued job waits only while every thread is busy.
bool workerPoolIsIdle() { return pool().activeThreadCount() == 0; }

bool endWorkerThreadsBeforeFork(int timeoutMs) {
  // A pool that drained also ends its idle threads; the next job starts a new one.
  const bool own = pool().waitForDone(timeoutMs);
  // The global pool is waited for even when ours timed out. Each wait has the full timeout, so
  // 1000 ms may take 2000.
  return QThreadPool::globalInstance()->waitForDone(timeoutMs) && own;
}

}  // namespace toolkit
