#include "toolkit/ffi/native_library.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "toolkit/async/ui_thread.h"
#include "toolkit/ffi/native_listener.h"
#include "toolkit/testing/test_support.h"

using namespace toolkit;

namespace {
std::shared_ptr<NativeLibrary> testLib() { return NativeLibrary::open(FFI_TESTLIB_PATH); }
}  // namespace

TEST(NativeLibrary, OpensByNameInSearchDirsAndCallsExports) {
  auto lib = NativeLibrary::open("toolkit_ffi_testlib", {FFI_TESTLIB_DIR});
  NativeFunction<int32_t(int32_t, int32_t)> add(lib, "ffitest_add");
  EXPECT_EQ(add(40, 2), 42);
  NativeFunction<double(double, float)> scale(lib, "ffitest_scale");
  EXPECT_DOUBLE_EQ(scale(3.0, 0.5f), 1.5);
}

TEST(NativeLibrary, UnknownLibraryNamesEveryPlaceTried) {
  try {
    NativeLibrary::open("no_such_library_xyz", {"/nonexistent-dir"});
    FAIL() << "expected an error";
  } catch (const NativeLibraryError& e) {
    EXPECT_NE(std::string(e.what()).find("libno_such_library_xyz.so"), std::string::npos) << e.what();
  }
}

TEST(NativeLibrary, MissingSymbolFailsOnlyItsOwnCall) {
  auto lib = testLib();
  NativeFunction<void()> missing(lib, "ffitest_not_there");
  NativeFunction<int32_t(int32_t, int32_t)> add(lib, "ffitest_add");
  EXPECT_FALSE(missing.isAvailable());
  for (int i = 0; i < 2; ++i) {  // the cached failure is reported again, not swallowed
    try {
      missing();
      FAIL() << "expected a symbol error";
    } catch (const NativeSymbolError& e) {
      EXPECT_EQ(e.symbol(), "ffitest_not_there");
      EXPECT_NE(std::string(e.what()).find("ffitest_not_there"), std::string::npos);
    }
  }
  EXPECT_EQ(add(1, 2), 3);
}

TEST(NativeLibrary, LookupIsCachedPerSymbol) {
  auto lib = testLib();
  void* a = lib->lookup("ffitest_add");
  EXPECT_EQ(lib->lookup("ffitest_add"), a);
  EXPECT_NE(lib->lookup("ffitest_scale"), a);
}

TEST(NativeListener, CallsFromANativeThreadRunOnTheUiThreadInOrder) {
  auto lib = testLib();
  std::vector<int32_t> got;
  bool allOnUi = true;
  NativeListener<int32_t> listener([&](int32_t v) {
    allOnUi = allOnUi && isUiThread();
    got.push_back(v);
  });
  NativeFunction<void(void (*)(int32_t), int32_t)> call(lib, "ffitest_call_from_thread");
  call(listener.pointer(), 50);
  EXPECT_TRUE(got.empty());  // nothing runs inside the native call
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return got.size() == 50; }));
  EXPECT_TRUE(allOnUi);
  for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(got[i], i);
}

TEST(NativeListener, ManyThreadsKeepPerThreadOrder) {
  auto lib = testLib();
  std::map<int32_t, std::vector<int32_t>> byThread;
  int total = 0;
  NativeListener<int32_t, int32_t> listener([&](int32_t t, int32_t i) {
    byThread[t].push_back(i);
    ++total;
  });
  NativeFunction<void(void (*)(int32_t, int32_t), int32_t, int32_t)> call(lib, "ffitest_call_from_threads");
  call(listener.pointer(), 4, 200);
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return total == 800; }));
  for (auto& [t, seq] : byThread) {
    ASSERT_EQ(seq.size(), 200u);
    for (int32_t i = 0; i < 200; ++i) EXPECT_EQ(seq[i], i) << "thread " << t;
  }
}

TEST(NativeListener, ClosedListenerReadsNullAndDropsQueuedCalls) {
  auto lib = testLib();
  int calls = 0;
  auto listener = std::make_unique<NativeListener<int32_t>>([&](int32_t) { ++calls; });
  auto entry = listener->pointer();
  ASSERT_NE(entry, nullptr);
  entry(1);  // queued, not yet delivered
  listener->close();
  EXPECT_EQ(listener->pointer(), nullptr);
  // A new listener may reuse the slot; the old message must not reach it either.
  int fresh = 0;
  NativeListener<int32_t> other([&](int32_t) { ++fresh; });
  bool flushed = false;
  postToUiThread([&] { flushed = true; });
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return flushed; }));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(fresh, 0);
}

TEST(DirectNativeListener, RunsOnTheCallingNativeThreadDuringTheCall) {
  auto lib = testLib();
  std::mutex mutex;
  std::vector<int32_t> got;
  std::set<std::thread::id> threads;
  DirectNativeListener<int32_t> listener([&](int32_t v) {
    std::lock_guard lock(mutex);
    got.push_back(v);
    threads.insert(std::this_thread::get_id());
  });
  // Straight from this thread: the function has run when the call returns.
  listener.pointer()(7);
  EXPECT_EQ(got, std::vector<int32_t>{7});
  // From the library's own thread, which it joins before returning: every call has run by
  // then, in order, without the UI loop turning.
  NativeFunction<void(void (*)(int32_t), int32_t)> call(lib, "ffitest_call_from_thread");
  call(listener.pointer(), 50);
  std::lock_guard lock(mutex);
  ASSERT_EQ(got.size(), 51u);
  for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(got[i + 1], i);
  EXPECT_EQ(threads.size(), 2u);
}

TEST(DirectNativeListener, AClosedListenerIsNotCalledAndItsSlotServesAnother) {
  int calls = 0;
  auto listener = std::make_unique<DirectNativeListener<int32_t>>([&](int32_t) { ++calls; });
  auto entry = listener->pointer();
  listener->close();
  EXPECT_EQ(listener->pointer(), nullptr);
  entry(1);  // a late call through the old address
  EXPECT_EQ(calls, 0);
  // Direct and posted listeners of one signature keep pools of their own.
  for (std::size_t i = 0; i < detail::BasicListenerPool<ListenerDelivery::callingThread, int32_t>::kSlots * 2; ++i) {
    DirectNativeListener<int32_t> l([](int32_t) {});
    ASSERT_NE(l.pointer(), nullptr);
  }
}

TEST(NativeListener, SlotsAreReusedAfterClose) {
  // More listeners over time than there are slots, never more than one open at once.
  for (std::size_t i = 0; i < detail::ListenerPool<float>::kSlots * 2; ++i) {
    NativeListener<float> l([](float) {});
    ASSERT_NE(l.pointer(), nullptr);
  }
}
