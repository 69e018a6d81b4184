#pragma once
// Native entry points for client functions: a C function pointer that native code may call
// from any thread; each call only queues a message, and the client function runs later on
// the UI event loop, in the order the calls were queued. A direct listener instead runs the
// client function at once, on the native thread that calls it (for a waiting worker thread;
// the function must then be safe on that thread).
//
// C callbacks carry no user data, so entry points come from a fixed pool of trampolines per
// signature; a slot's generation tells a message queued before close() from a live one.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "toolkit/async/ui_thread.h"
#include "toolkit/ffi/native_library.h"

namespace toolkit {

// Where a listener's client function runs.
enum class ListenerDelivery { uiThread, callingThread };

namespace detail {

template <ListenerDelivery Delivery, typename... Args>
class BasicListenerPool {
 public:
  static constexpr std::size_t kSlots = 256;
  using Entry = void (*)(Args...);

  static BasicListenerPool& instance() {
    static BasicListenerPool pool;
    return pool;
  }

  // Returns the slot index; throws when every slot is open.
  std::size_t acquire(std::function<void(Args...)> fn) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < kSlots; ++i) {
      std::size_t idx = (next_ + i) % kSlots;
      Slot& s = slots_[idx];
      if (s.generation.load() % 2 == 0) {
        s.fn = std::move(fn);
        s.generation.fetch_add(1);  // odd: open
        next_ = (idx + 1) % kSlots;
        return idx;
      }
    }
    throw NativeLibraryError("No free native callback entry points for this signature");
  }

  void release(std::size_t idx) {
    std::function<void(Args...)> old;
    {
      std::lock_guard lock(mutex_);
      Slot& s = slots_[idx];
      if (s.generation.load() % 2 == 0) return;
      s.generation.fetch_add(1);  // even: closed; queued messages of the old generation drop
      old = std::move(s.fn);
      s.fn = nullptr;
    }
  }

  Entry entry(std::size_t idx) const { return table()[idx]; }

 private:
  struct Slot {
    std::atomic<std::uint64_t> generation{0};
    std::function<void(Args...)> fn;
  };

  static void dispatch(std::size_t idx, Args... args) {
    BasicListenerPool& pool = instance();
    if constexpr (Delivery == ListenerDelivery::callingThread) {
      std::function<void(Args...)> fn;
      {
        std::lock_guard lock(pool.mutex_);
        if (pool.slots_[idx].generation.load() % 2 == 0) return;  // closed: drop the call
        fn = pool.slots_[idx].fn;
      }
      if (fn) fn(args...);
      return;
    }
    const std::uint64_t gen = pool.slots_[idx].generation.load();
    if (gen % 2 == 0) return;  // closed: must not be called; drop the call
    postToUiThread([idx, gen, args...] {
      BasicListenerPool& p = instance();
      std::function<void(Args...)> fn;
      {
        std::lock_guard lock(p.mutex_);
        if (p.slots_[idx].generation.load() != gen) return;
        fn = p.slots_[idx].fn;
      }
      if (fn) fn(args...);
    });
  }

  template <std::size_t I>
  static void trampoline(Args... args) {
    dispatch(I, args...);
  }

  template <std::size_t... Is>
  static constexpr std::array<Entry, sizeof...(Is)> makeTable(std::index_sequence<Is...>) {
    return {&BasicListenerPool::trampoline<Is>...};
  }

  static const std::array<Entry, kSlots>& table() {
    static constexpr std::array<Entry, kSlots> t = makeTable(std::make_index_sequence<kSlots>{});
    return t;
  }

  std::mutex mutex_;
  std::array<Slot, kSlots> slots_;
  std::size_t next_ = 0;
};

template <typename... Args>
using ListenerPool = BasicListenerPool<ListenerDelivery::uiThread, Args...>;

}  // namespace detail

// A listener of native signature void(Args...). Closed on destruction; once close() has
// returned, a direct listener's function is not started again.
template <ListenerDelivery Delivery, typename... Args>
class BasicNativeListener {
 public:
  using Entry = void (*)(Args...);
  using Pool = detail::BasicListenerPool<Delivery, Args...>;

  explicit BasicNativeListener(std::function<void(Args...)> fn) : slot_(Pool::instance().acquire(std::move(fn))) {}
  ~BasicNativeListener() { close(); }
  BasicNativeListener(const BasicNativeListener&) = delete;
  BasicNativeListener& operator=(const BasicNativeListener&) = delete;

  // The entry address, or nullptr once closed.
  Entry pointer() const { return closed_ ? nullptr : Pool::instance().entry(slot_); }
  bool isClosed() const { return closed_; }

  void close() {
    if (closed_) return;
    closed_ = true;
    Pool::instance().release(slot_);
  }

 private:
  std::size_t slot_;
  bool closed_ = false;
};

template <typename... Args>
using NativeListener = BasicNativeListener<ListenerDelivery::uiThread, Args...>;
template <typename... Args>
using DirectNativeListener = BasicNativeListener<ListenerDelivery::callingThread, Args...>;

}  // namespace toolkit
