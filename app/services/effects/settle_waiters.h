#pragma once
// The waits of settled renders for the cache entries they noted as missing (key -> signature):
// each completes once every one of its pairs is settled (landed, failed, or computed by nobody).
// The caches that keep the entries say what settled means and call completeSettled after each
// change. UI thread only.
#include <QCoroTask>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "toolkit/async/completer.h"

namespace kestrune {

using NotedPairs = std::map<std::string, std::string>;

class SettleWaiters {
 public:
  using Settled = std::function<bool(const std::string& key, const std::string& signature)>;

  static bool allSettled(const NotedPairs& noted, const Settled& settled);
  // Complete at once when every pair is settled, else when completeSettled finds them so.
  QCoro::Task<void> whenSettled(NotedPairs noted, const Settled& settled, const char* debugName);
  // Completes and forgets every wait whose pairs are all settled now.
  void completeSettled(const Settled& settled);

 private:
  struct Waiter {
    NotedPairs noted;
    toolkit::Completer<void> done;
  };
  std::vector<Waiter> waiters_;
};

}  // namespace kestrune
