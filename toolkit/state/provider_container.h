#pragma once
// The application's reactive state: one container of lazily created providers.
//
//   const toolkit::StateProvider<int> counterProvider(0, "counter");
//   const toolkit::Provider<std::string> labelProvider(
//       [](toolkit::Ref& ref) { return std::to_string(ref.watch(counterProvider)); }, "label");
//   auto& c = toolkit::ProviderContainer::application();
//   auto sub = c.listen(labelProvider, [](const std::string& label) { ... });
//   c.notifier(counterProvider).setState(1);   // label recomputes, the listener hears "1"
//
// Providers are descriptions (usually constants); the container keeps one element per
// provider object, created on first read, watch or listen, and kept until the container
// ends. A provider that watches others recomputes when one of them changed; listeners
// hear a value only when it differs from the previous one (!(old == new)). A notifier
// provider whose creation watched a changed dependency gets a new notifier; the old one
// is unmounted (mounted() false, further setState ignored) but stays alive until the
// container ends, so pending work holding it never dangles.
// Everything runs on the UI thread; other threads are reported as misuse.
#include <any>
#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toolkit/state/change_notifier.h"
#include "toolkit/state/state_notifier.h"

namespace toolkit {

class ProviderContainer;
class Ref;

// Ends a listener when closed or destroyed. Keep it for as long as you listen.
class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> close) : close_(std::move(close)) {}
  Subscription(Subscription&& other) noexcept : close_(std::exchange(other.close_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      close();
      close_ = std::exchange(other.close_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { close(); }

  void close() {
    if (auto c = std::exchange(close_, nullptr)) c();
  }
  bool active() const { return static_cast<bool>(close_); }

 private:
  std::function<void()> close_;
};

namespace detail {

// Reports use from a thread other than the UI thread (log line, assert in debug).
void checkUiThread(const char* what);
void reportMisuse(const std::string& what);
void reportRebuildFailure(const std::string& provider, const std::string& error);

template <typename T>
bool sameValue(const T& a, const T& b) {
  if constexpr (std::equality_comparable<T>) {
    return a == b;
  } else {
    return false;  // not comparable: every update counts as a change
  }
}

class ElementBase {
 public:
  ElementBase(ProviderContainer& container, std::string name) : container_(container), name_(std::move(name)) {}
  virtual ~ElementBase();
  ElementBase(const ElementBase&) = delete;
  ElementBase& operator=(const ElementBase&) = delete;

  const std::string& name() const { return name_; }
  std::uint64_t version() const { return version_; }
  bool building() const { return building_; }
  bool built() const { return built_; }

  // Builds on first use; afterwards recomputes when a watched dependency changed.
  void ensureFresh() {
    if (!built_) {
      rebuild();
      return;
    }
    refresh();
  }

  // Recomputes only when a dependency's value moved since the last computation.
  void refresh();

  void addDependency(ElementBase* dependency);

  void ownSubscription(Subscription s) { owned_.push_back(std::move(s)); }

  // A listener of the element's value, given the previous and the next value as pointers to
  // the element's value type.
  using ErasedListener = std::function<void(const void* previous, const void* next)>;
  bool hasListeners() const { return listeners_.hasListeners(); }
  void removeListener(std::uint64_t id);
  std::uint64_t addListener(ErasedListener l);
  // Runs the creation function again and publishes its result.
  virtual void rebuild() = 0;
  // Called once when the container ends, before any element is destroyed.
  virtual void unmount();

 protected:
  struct Dependency {
    ElementBase* element;
    std::uint64_t version;
  };

  // Forgets the dependencies of the last build; the new build records its own.
  void beginBuild();
  void endBuild();
  // A failed build keeps the earlier dependencies, marked so the next use tries again.
  void abortBuild();
  void removeDependent(ElementBase* e);

  void valueChanged();
  // Tells every listener, in the order they came; listeners may close themselves or others,
  // or add new ones, while being told.
  void notify(const void* previous, const void* next);

  ProviderContainer& container_;

 private:
  friend class toolkit::ProviderContainer;
  std::string name_;
  std::uint64_t version_ = 0;
  bool dirty_ = false;
  bool building_ = false;
  bool built_ = false;
  std::vector<Dependency> dependencies_;
  std::vector<Dependency> previous_;
  std::vector<ElementBase*> dependents_;
  std::vector<Subscription> owned_;
  BasicChangeNotifier<const void*, const void*> listeners_;
};

template <typename T>
class ValueElement : public ElementBase {
 public:
  using ElementBase::ElementBase;

  const T& value() const { return *value_; }
  bool hasValue() const { return value_.has_value(); }

 protected:
  // Stores `next`; listeners and dependents hear of it only when it differs.
  void publish(T next) {
    if (value_ && sameValue(*value_, next)) return;
    std::optional<T> previous = std::move(value_);
    value_.emplace(std::move(next));
    valueChanged();
    if (previous && hasListeners()) {
      // Listeners hear this value even when one of them publishes another meanwhile.
      const T current = *value_;
      notify(&*previous, &current);
    }
  }

 private:
  std::optional<T> value_;
};

template <typename T>
class ComputedElement : public ValueElement<T> {
 public:
  using Create = std::function<T(Ref&)>;
  ComputedElement(ProviderContainer& c, std::string name, Create create)
      : ValueElement<T>(c, std::move(name)), create_(std::move(create)) {}
  void rebuild() override;

 private:
  Create create_;
};

template <typename N>
class NotifierElement : public ValueElement<typename N::State>, public StateSink<typename N::State> {
 public:
  using State = typename N::State;
  using Create = std::function<std::unique_ptr<N>(Ref&)>;
  NotifierElement(ProviderContainer& c, std::string name, Create create)
      : ValueElement<State>(c, std::move(name)), create_(std::move(create)) {}
  ~NotifierElement() override {
    if (notifier_) NotifierAccess::detach(*notifier_);
    for (auto& r : retired_) NotifierAccess::detach(*r);
  }

  N& notifier() { return *notifier_; }
  void rebuild() override;
  void stateChanged(const State& next) override { this->publish(next); }
  void unmount() override {
    ValueElement<State>::unmount();
    if (notifier_) NotifierAccess::unmount(*notifier_);
  }

 private:
  Create create_;
  std::unique_ptr<N> notifier_;
  std::vector<std::unique_ptr<N>> retired_;
};

// Makes the element of provider P in `container`, with the creation that overrideWith gave
// it (`replaced`) or else its own. A provider keeps a pointer to this function, taken where
// the provider is constructed: the element's class (its builds, publishing and notifier
// handling) is then compiled in the provider's own file, not in every file that reads,
// watches or listens to it.
template <typename P>
std::unique_ptr<ElementBase> makeElement(ProviderContainer& container, const void* provider,
                                         const std::any* replaced) {
  const P& p = *static_cast<const P*>(provider);
  return std::make_unique<typename P::Element>(
      container, p.name(), replaced ? std::any_cast<const typename P::Create&>(*replaced) : p.create());
}
using MakeElement = std::unique_ptr<ElementBase> (*)(ProviderContainer&, const void*, const std::any*);

}  // namespace detail

// A value computed from other providers: `create` runs on first use and again after a
// watched provider changed.
template <typename T>
class Provider {
 public:
  using Value = T;
  using Element = detail::ComputedElement<T>;
  using Create = typename Element::Create;
  explicit Provider(Create create, std::string name = "provider")
      : create_(std::move(create)), name_(std::move(name)), makeElement_(&detail::makeElement<Provider>) {}
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;

  const Create& create() const { return create_; }
  const std::string& name() const { return name_; }
  detail::MakeElement makeElement() const { return makeElement_; }

 private:
  Create create_;
  std::string name_;
  detail::MakeElement makeElement_;
};

// A provider owning a notifier N (derived from StateNotifier<S>); its value is N's state.
template <typename N>
class StateNotifierProvider {
 public:
  using Notifier = N;
  using Value = typename N::State;
  using Element = detail::NotifierElement<N>;
  using Create = typename Element::Create;
  explicit StateNotifierProvider(Create create, std::string name = "provider")
      : create_(std::move(create)), name_(std::move(name)), makeElement_(&detail::makeElement<StateNotifierProvider>) {}
  StateNotifierProvider(const StateNotifierProvider&) = delete;
  StateNotifierProvider& operator=(const StateNotifierProvider&) = delete;

  const Create& create() const { return create_; }
  const std::string& name() const { return name_; }
  detail::MakeElement makeElement() const { return makeElement_; }

 private:
  Create create_;
  std::string name_;
  detail::MakeElement makeElement_;
};

// A plain StateNotifier<T> holding a value that anyone may set.
template <typename T>
class StateProvider : public StateNotifierProvider<StateNotifier<T>> {
 public:
  explicit StateProvider(T initial, std::string name = "provider")
      : StateNotifierProvider<StateNotifier<T>>(
            [initial = std::move(initial)](Ref&) { return std::make_unique<StateNotifier<T>>(initial); },
            std::move(name)) {}
  StateProvider(std::function<T(Ref&)> initial, std::string name)
      : StateNotifierProvider<StateNotifier<T>>(
            [initial = std::move(initial)](Ref& ref) { return std::make_unique<StateNotifier<T>>(initial(ref)); },
            std::move(name)) {}
};

namespace detail {

// One provider per distinct argument, made on first request and kept (providers are
// never disposed), so the same argument always names the same provider.
template <typename P, typename Arg, typename Hash>
class FamilyStore {
 public:
  template <typename MakeCreate>
  const P& get(const Arg& arg, const std::string& name, MakeCreate&& makeCreate) const {
    std::lock_guard lock(mutex_);
    auto it = providers_.find(arg);
    if (it == providers_.end()) {
      it = providers_.emplace(arg, std::make_unique<P>(makeCreate(arg), name)).first;
    }
    return *it->second;
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return providers_.size();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::unordered_map<Arg, std::unique_ptr<P>, Hash> providers_;
};

}  // namespace detail

// Provider<T> per argument: family(arg) is the provider for that argument.
template <typename T, typename Arg, typename Hash = std::hash<Arg>>
class ProviderFamily {
 public:
  using Create = std::function<T(Ref&, const Arg&)>;
  explicit ProviderFamily(Create create, std::string name = "family")
      : create_(std::move(create)), name_(std::move(name)) {}
  ProviderFamily(const ProviderFamily&) = delete;
  ProviderFamily& operator=(const ProviderFamily&) = delete;

  const Provider<T>& operator()(const Arg& arg) const {
    return store_.get(arg, name_, [this](const Arg& a) {
      return [create = create_, a](Ref& ref) { return create(ref, a); };
    });
  }

 private:
  Create create_;
  std::string name_;
  detail::FamilyStore<Provider<T>, Arg, Hash> store_;
};

// StateNotifierProvider<N> per argument.
template <typename N, typename Arg, typename Hash = std::hash<Arg>>
class StateNotifierProviderFamily {
 public:
  using Create = std::function<std::unique_ptr<N>(Ref&, const Arg&)>;
  explicit StateNotifierProviderFamily(Create create, std::string name = "family")
      : create_(std::move(create)), name_(std::move(name)) {}
  StateNotifierProviderFamily(const StateNotifierProviderFamily&) = delete;
  StateNotifierProviderFamily& operator=(const StateNotifierProviderFamily&) = delete;

  const StateNotifierProvider<N>& operator()(const Arg& arg) const {
    return store_.get(arg, name_, [this](const Arg& a) {
      return [create = create_, a](Ref& ref) { return create(ref, a); };
    });
  }

 private:
  Create create_;
  std::string name_;
  detail::FamilyStore<StateNotifierProvider<N>, Arg, Hash> store_;
};

class ProviderContainer {
 public:
  ProviderContainer();
  // Unmounts every notifier, then destroys the elements, newest first.
  ~ProviderContainer();
  ProviderContainer(const ProviderContainer&) = delete;
  ProviderContainer& operator=(const ProviderContainer&) = delete;

  // The application-wide container, created on first use. disposeApplication() ends it
  // (call it after the event loop, while the application object still exists).
  static ProviderContainer& application();
  static void disposeApplication();

  // The provider's current value (created when needed).
  template <typename P>
  typename P::Value read(const P& provider) {
    detail::checkUiThread("read");
    auto& e = element(provider);
    e.ensureFresh();
    return e.value();
  }

  template <typename N>
  N& notifier(const StateNotifierProvider<N>& provider) {
    detail::checkUiThread("notifier");
    auto& e = element(provider);
    e.ensureFresh();
    return e.notifier();
  }

  // `listener` is called as listener(next) or listener(previous, next) whenever the value
  // changes; with fireImmediately it is also called at once with the current value
  // (as both previous and next).
  template <typename P, typename F>
  Subscription listen(const P& provider, F&& listener, bool fireImmediately = false) {
    detail::checkUiThread("listen");
    using T = typename P::Value;
    detail::ElementBase::ErasedListener l;
    if constexpr (std::is_invocable_v<F, const T&, const T&>) {
      l = [f = std::forward<F>(listener)](const void* previous, const void* next) mutable {
        f(*static_cast<const T*>(previous), *static_cast<const T*>(next));
      };
    } else {
      static_assert(std::is_invocable_v<F, const T&>, "listener takes (next) or (previous, next)");
      l = [f = std::forward<F>(listener)](const void*, const void* next) mutable { f(*static_cast<const T*>(next)); };
    }
    auto& e = element(provider);
    e.ensureFresh();
    if (fireImmediately) {
      const T current = e.value();
      const std::uint64_t id = e.addListener(l);
      l(&current, &current);
      return subscriptionFor(e, id);
    }
    return subscriptionFor(e, e.addListener(std::move(l)));
  }

  // True when the provider has been created in this container.
  template <typename P>
  bool exists(const P& provider) const {
    return elements_.count(static_cast<const void*>(&provider)) != 0;
  }

  // Replaces the provider's creation in this container (for tests); only before its
  // first use.
  template <typename P>
  void overrideWith(const P& provider, typename P::Create create) {
    if (exists(provider)) {
      detail::reportMisuse("override of \"" + provider.name() + "\" after its first use - ignored");
      return;
    }
    overrides_[static_cast<const void*>(&provider)] = std::move(create);
  }

 private:
  friend class Ref;
  friend class detail::ElementBase;

  template <typename P>
  typename P::Element& element(const P& provider) {
    const void* key = static_cast<const void*>(&provider);
    detail::ElementBase* e = find(key);
    if (!e) e = &create(key, provider.makeElement());
    return static_cast<typename P::Element&>(*e);
  }

  // The element made for the provider at `key`, or null.
  detail::ElementBase* find(const void* key) const;
  // Makes the element of the provider at `key` with `make`, with the creation that
  // overrideWith gave it if any, and keeps it.
  detail::ElementBase& create(const void* key, detail::MakeElement make);
  // Removes listener `id` of `element` when closed, unless the container has ended.
  Subscription subscriptionFor(detail::ElementBase& element, std::uint64_t id);

  // Marks everything downstream of `changed` stale and refreshes what someone listens to.
  void propagate(detail::ElementBase& changed);
  void flush();

  std::unordered_map<const void*, detail::ElementBase*> elements_;
  std::vector<std::unique_ptr<detail::ElementBase>> order_;  // creation order
  std::unordered_map<const void*, std::any> overrides_;
  std::deque<detail::ElementBase*> pending_;
  bool flushing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What a provider's creation function uses to reach others.
class Ref {
 public:
  Ref(ProviderContainer& container, detail::ElementBase& self) : container_(&container), self_(&self) {}

  // The value, and a dependency: when it changes, this provider is built again.
  // Only while this provider is being built; elsewhere it is reported and acts as read.
  template <typename P>
  typename P::Value watch(const P& provider) {
    auto& e = dependency(provider);
    if (self_->building()) {
      self_->addDependency(&e);
    } else {
      detail::reportMisuse("watch of \"" + provider.name() + "\" outside the build of \"" + self_->name() +
                           "\" - read instead");
    }
    return e.value();
  }

  template <typename P>
  typename P::Value read(const P& provider) {
    return dependency(provider).value();
  }

  template <typename N>
  N& notifier(const StateNotifierProvider<N>& provider) {
    return dependency(provider).notifier();
  }

  // Listens for as long as this build of the provider lasts.
  template <typename P, typename F>
  void listen(const P& provider, F&& listener, bool fireImmediately = false) {
    self_->ownSubscription(container_->listen(provider, std::forward<F>(listener), fireImmediately));
  }

  ProviderContainer& container() { return *container_; }

 private:
  template <typename P>
  typename P::Element& dependency(const P& provider) {
    detail::checkUiThread("ref");
    auto& e = container_->element(provider);
    if (e.building()) throw std::logic_error("provider cycle through \"" + provider.name() + "\"");
    e.ensureFresh();
    return e;
  }

  ProviderContainer* container_;
  detail::ElementBase* self_;
};

namespace detail {

template <typename T>
void ComputedElement<T>::rebuild() {
  this->beginBuild();
  Ref ref(this->container_, *this);
  std::optional<T> next;
  try {
    next.emplace(create_(ref));
  } catch (...) {
    this->abortBuild();
    throw;
  }
  this->endBuild();
  this->publish(std::move(*next));
}

template <typename N>
void NotifierElement<N>::rebuild() {
  this->beginBuild();
  Ref ref(this->container_, *this);
  std::unique_ptr<N> next;
  try {
    next = create_(ref);
  } catch (...) {
    this->abortBuild();
    throw;
  }
  if (!next) {
    this->abortBuild();
    throw std::logic_error("provider \"" + this->name() + "\" created no notifier");
  }
  this->endBuild();
  if (notifier_) {
    // Work still holding the old notifier sees it unmounted, never destroyed.
    NotifierAccess::unmount(*notifier_);
    NotifierAccess::detach(*notifier_);
    retired_.push_back(std::move(notifier_));
  }
  notifier_ = std::move(next);
  NotifierAccess::attach(*notifier_, this);
  this->publish(notifier_->state());
}

}  // namespace detail
}  // namespace toolkit
