#pragma once
// The background bakes that must finish before an undo, a save or a tab close: a
// process-wide set of running operations that complete without a value.
#include <QCoroTask>

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/async/completer.h"

namespace kestrune {

class PendingBakesRegistry {
 public:
  PendingBakesRegistry() = default;
  PendingBakesRegistry(const PendingBakesRegistry&) = delete;
  PendingBakesRegistry& operator=(const PendingBakesRegistry&) = delete;

  // The registry of the process, made on first use with an empty set.
  static PendingBakesRegistry& instance();

  // Runs `bake` (it starts at once) and keeps it in the set until it ends, with a value or
  // an error. Use on the UI thread.
  void add(QCoro::Task<void> bake, std::string debugName = "bake");

  // Completes once every bake that was pending at the call has ended; a failing one does
  // not end the wait early. The wait then fails with the first failure in the order the
  // bakes were added. Completes at once when nothing is pending.
  QCoro::Task<void> awaitAll();

  bool hasPending() const { return !pending_.empty(); }
  std::size_t pendingCount() const { return pending_.size(); }

 private:
  // The shared completion handle of one running bake.
  struct Pending {
    std::string debugName;
    bool done = false;
    std::exception_ptr error;
    std::vector<toolkit::Completer<void>> waiters;
  };

  static QCoro::Task<void> run(PendingBakesRegistry* registry, std::shared_ptr<Pending> pending,
                               QCoro::Task<void> bake);
  void finish(const std::shared_ptr<Pending>& pending);

  std::vector<std::shared_ptr<Pending>> pending_;  // in the order added
};

}  // namespace kestrune
