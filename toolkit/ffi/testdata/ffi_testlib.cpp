// A small native library for the binding tests: plain exports and callbacks from threads.
#include <cstdint>
#include <thread>
#include <vector>

extern "C" {

__attribute__((visibility("default"))) int32_t ffitest_add(int32_t a, int32_t b) { return a + b; }

__attribute__((visibility("default"))) double ffitest_scale(double v, float f) { return v * f; }

// Calls `cb(0..count-1)` from one new thread, in order, then returns after joining it.
__attribute__((visibility("default"))) void ffitest_call_from_thread(void (*cb)(int32_t), int32_t count) {
  std::thread t([cb, count] {
    for (int32_t i = 0; i < count; ++i) cb(i);
  });
  t.join();
}

// Calls `cb` from `threads` threads at once, each `perThread` times with (thread, index).
__attribute__((visibility("default"))) void ffitest_call_from_threads(void (*cb)(int32_t, int32_t),
                                                                      int32_t threads, int32_t perThread) {
  std::vector<std::thread> ts;
  for (int32_t t = 0; t < threads; ++t) {
    ts.emplace_back([cb, t, perThread] {
      for (int32_t i = 0; i < perThread; ++i) cb(t, i);
    });
  }
  for (auto& t : ts) t.join();
}
}
