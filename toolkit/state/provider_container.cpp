/*
 * Runs a graph of cached values that push staleness and pull recomputation. A changed value raises
 * its version, marks everything downstream dirty and queues only the elements that have listeners;
 * the flush loop then refreshes those, and each refresh first brings its own dependencies up to
 * date. Edges are held at both ends, as dependencies_ and dependents_, so a build must begin and
 * then either end or abort to keep the two in step. The container owns the elements through
 * order_, while elements_ holds plain pointers for lookup.
 */
#include "toolkit/state/provider_container.h"

#include <QCoreApplication>
#include <QThread>
#include <cassert>
#include <unordered_set>

#include "toolkit/core/logger.h"

namespace toolkit {
namespace {

const Logger& log() {
  static const Logger l("state");
  return l;
}

std::unique_ptr<ProviderContainer>& applicationStore() {
  static std::unique_ptr<ProviderContainer> c;
  return c;
}

}  // namespace

namespace detail {

// Passes when no QCoreApplication exists. With NDEBUG the assert is gone, so the caller carries on
// after the log line.
void checkUiThread(const char* what) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) return;
  log().severe(std::string(what) + " called off the UI thread - state belongs to the UI thread");
  assert(!"provider state used off the UI thread");
}

void reportMisuse(const std::string& what) {
  log().warning(what);
}

void reportRebuildFailure(const std::string& provider, const std::string& error) {
  log().severe("rebuilding \"" + provider + "\" failed: " + error + " - previous value kept");
}

ElementBase::~ElementBase() = default;

// Works depth first: dependencies are refreshed before their versions are compared, so a
// dependency that recomputed to an equal value causes no rebuild here. If a dependency throws,
// dirty_ stays true and the next use tries again.
void ElementBase::refresh() {
  if (!dirty_) return;
  bool changed = false;
  for (const Dependency& d : dependencies_) {
    d.element->refresh();
    if (d.element->version() != d.version) changed = true;
  }
  dirty_ = false;
  if (changed) rebuild();
}

// Watching the same element twice updates one entry, so each edge exists once and removeDependent
// needs to erase only one.
void ElementBase::addDependency(ElementBase* dependency) {
  for (Dependency& d : dependencies_) {
    if (d.element == dependency) {
      d.version = dependency->version_;
      return;
    }
  }
  dependencies_.push_back({dependency, dependency->version_});
  dependency->dependents_.push_back(this);
}

void ElementBase::unmount() { owned_.clear(); }

void ElementBase::beginBuild() {
  previous_ = std::move(dependencies_);
  dependencies_.clear();
  for (const Dependency& d : previous_) d.element->removeDependent(this);
  owned_.clear();
  building_ = true;
}

void ElementBase::endBuild() {
  previous_.clear();
  building_ = false;
  built_ = true;
  dirty_ = false;
}

// Drops the edges of the partial build before restoring the old ones, since an element watched in
// both would otherwise list this one twice.
void ElementBase::abortBuild() {
  for (const Dependency& d : dependencies_) d.element->removeDependent(this);
  dependencies_ = std::move(previous_);
  previous_.clear();
  for (Dependency& d : dependencies_) {
    d.element->dependents_.push_back(this);
    // Versions count up from 0, so this value does not match and refresh() rebuilds.
    d.version = ~std::uint64_t(0);
  }
  building_ = false;
  dirty_ = true;
}

void ElementBase::removeDependent(ElementBase* e) {
  for (auto it = dependents_.begin(); it != dependents_.end(); ++it) {
    if (*it == e) {
      dependents_.erase(it);
      return;
    }
  }
}

void ElementBase::valueChanged() {
  ++version_;
  container_.propagate(*this);
}

void ElementBase::removeListener(std::uint64_t id) { listeners_.removeListener(id); }

std::uint64_t ElementBase::addListener(ErasedListener l) { return listeners_.addListener(std::move(l)); }

void ElementBase::notify(const void* previous, const void* next) { listeners_.notifyListeners(previous, next); }

}  // namespace detail

ProviderContainer::ProviderContainer() = default;

ProviderContainer::~ProviderContainer() {
  *alive_ = false;
  // alive_ is already false, so subscriptions closed from here on leave the listener lists alone.
  pending_.clear();
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) (*it)->unmount();
  elements_.clear();
  while (!order_.empty()) order_.pop_back();  // newest first
}

ProviderContainer& ProviderContainer::application() {
  detail::checkUiThread("application");
  auto& c = applicationStore();
  if (!c) c = std::make_unique<ProviderContainer>();
  return *c;
}

void ProviderContainer::disposeApplication() { applicationStore().reset(); }

detail::ElementBase* ProviderContainer::find(const void* key) const {
  auto it = elements_.find(key);
  return it == elements_.end() ? nullptr : it->second;
}

detail::ElementBase& ProviderContainer::create(const void* key, detail::MakeElement make) {
  detail::checkUiThread("create");
  auto it = overrides_.find(key);
  std::unique_ptr<detail::ElementBase> element = make(*this, key, it == overrides_.end() ? nullptr : &it->second);
  detail::ElementBase& e = *element;
  elements_.emplace(key, &e);
  order_.push_back(std::move(element));
  return e;
}

Subscription ProviderContainer::subscriptionFor(detail::ElementBase& element, std::uint64_t id) {
  // The flag is checked before base is touched, because a Subscription may outlive the container
  // and its elements.
  return Subscription([alive = std::weak_ptr<bool>(alive_), base = &element, id] {
    if (auto a = alive.lock(); a && *a) base->removeListener(id);
  });
}

void ProviderContainer::propagate(detail::ElementBase& changed) {
  if (!*alive_) return;
  // Elements left stale by a failed build are visited again, so they get retried.
  std::vector<detail::ElementBase*> stack(changed.dependents_.begin(), changed.dependents_.end());
  std::unordered_set<detail::ElementBase*> seen;
  while (!stack.empty()) {
    detail::ElementBase* e = stack.back();
    stack.pop_back();
    // In a diamond an element is reachable by several paths but is queued once.
    if (!seen.insert(e).second) continue;
    e->dirty_ = true;
    if (e->hasListeners()) pending_.push_back(e);
    stack.insert(stack.end(), e->dependents_.begin(), e->dependents_.end());
  }
  flush();
}

void ProviderContainer::flush() {
  if (flushing_) return;  // the running flush picks up what was just queued
  flushing_ = true;
  while (!pending_.empty()) {
    detail::ElementBase* e = pending_.front();
    // Taken off before refreshing, so an element that throws is not retried endlessly in this
    // loop.
    pending_.pop_front();
    try {
      e->refresh();
    } catch (const std::exception& ex) {
      detail::reportRebuildFailure(e->name(), ex.what());
    } catch (...) {
      detail::reportRebuildFailure(e->name(), "unknown error");
    }
  }
  flushing_ = false;
}

}  // namespace toolkit
