/*
 * Tests the plug-in registry in three ways: registration order, messaging and teardown on one
 * thread; many threads asking for registrars while another thread reads; and calls back into the
 * registry from a registration and from plug-in destructors. Each test creates a messenger pair
 * and a texture registrar first, then opens an inner scope for the registry, so the registry dies
 * before the objects it was given. The last checks come after that scope, because they read logs
 * and counters that plug-in destructors fill during teardown.
 */
#include "toolkit/plugins/plugin_registrar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/testing/test_support.h"

using namespace toolkit;

namespace {
// Points at the running test's local log. RecordingPlugin dereferences it unchecked, so it must be
// set before the first one is created and stay set until the last is destroyed.
std::vector<std::string>* events = nullptr;

class RecordingPlugin : public Plugin {
 public:
  explicit RecordingPlugin(std::string n) : name(std::move(n)) { events->push_back("create " + name); }
  ~RecordingPlugin() override { events->push_back("destroy " + name); }
  std::string name;
};

// A plug-in library's C registration export: answers on its own channel.
extern "C" void echoRegister(PluginRegistrarRef ref) {
  PluginRegistrar* registrar = PluginRegistrar::fromRef(ref);
  registrar->messenger()->setMessageHandler("test/echo", [](ByteBuffer msg, BinaryReply reply) {
    reply.send(std::move(msg));
  });
  // Names the plug-in after its registrar, so the log shows the name the registry gave: "Echo"
  // here, whereas otherRegister logs a fixed lower-case "other".
  registrar->addPlugin(std::make_unique<RecordingPlugin>(registrar->name()));
}
extern "C" void otherRegister(PluginRegistrarRef ref) {
  PluginRegistrar::fromRef(ref)->addPlugin(std::make_unique<RecordingPlugin>("other"));
}
}  // namespace

TEST(PluginRegistry, RegistersInOrderHandsMessengerAndDestroysInReverse) {
  std::vector<std::string> log;
  events = &log;
  auto [app, platform] = InProcessMessenger::createPair();
  TextureRegistrar textures;
  {
    PluginRegistry registry(*platform, textures);
    // The null function must be skipped without leaving a registrar behind; the next check expects
    // just the two other names.
    registry.registerAll({{"Echo", &echoRegister}, {"Other", &otherRegister}, {"Missing", nullptr}});
    EXPECT_EQ(registry.registeredNames(), (std::vector<std::string>{"Echo", "Other"}));
    EXPECT_EQ(registry.registrarForPlugin("Echo"), registry.find("Echo")->ref());
    EXPECT_EQ(registry.find("Echo")->textureRegistrar(), &textures);

    // The request enters at the app end, while the handler was set through the registrar's
    // messenger, so an answer shows that the registrar passed on the platform end.
    auto reply = toolkit::testing::await(app->send("test/echo", ByteBuffer{1, 2, 3}));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, (ByteBuffer{1, 2, 3}));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"create Echo", "create other", "destroy other", "destroy Echo"}));
  events = nullptr;
}

namespace {

// Counts its own destruction; `onDestroy` runs inside the destructor.
class CountedPlugin : public Plugin {
 public:
  // The counter is held by reference and has to outlive the plug-in, which is why the tests
  // declare it outside the registry's scope.
  CountedPlugin(std::atomic<int>& destroyed, std::function<void()> onDestroy = {})
      : destroyed_(destroyed), onDestroy_(std::move(onDestroy)) {}
  ~CountedPlugin() override {
    if (onDestroy_) onDestroy_();
    destroyed_.fetch_add(1);
  }

 private:
  std::atomic<int>& destroyed_;
  std::function<void()> onDestroy_;
};

}  // namespace

TEST(PluginRegistry, PluginsRegisteringFromSeveralThreadsAtOnceGetOneRegistrarPerName) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 40;
  auto [app, platform] = InProcessMessenger::createPair();
  TextureRegistrar textures;
  std::atomic<int> destroyed{0};
  {
    PluginRegistry registry(*platform, textures);
    // Eight writers, the reader and nobody else: all nine must arrive before any goes on, so their
    // first calls overlap.
    std::latch start(kThreads + 1);
    std::atomic<bool> registering{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int k = 0; k < kPerThread; ++k) {
          // A name every thread asks for, a name two threads share, and one of its own.
          for (const std::string& name :
               {std::string("Shared"), "Pair" + std::to_string(t / 2) + "-" + std::to_string(k),
                "Own" + std::to_string(t) + "-" + std::to_string(k)}) {
            // Integer division pairs the threads: 6 and 7 both get 3 and ask for "Pair3-0" at the
            // same k, racing to create it.
            PluginRegistrar::fromRef(registry.registrarForPlugin(name))
                ->addPlugin(std::make_unique<CountedPlugin>(destroyed));
          }
        }
      });
    }
    // A reader beside them: names, lookups and counts while the lists grow.
    std::thread reader([&] {
      start.arrive_and_wait();
      while (registering.load()) {
        for (const std::string& name : registry.registeredNames()) {
          PluginRegistrar* found = registry.find(name);
          // A listed name must already be findable. On failure this returns from the lambda only,
          // and the main thread still joins the reader.
          ASSERT_NE(found, nullptr) << name;
          // A registrar can be listed before its first plug-in is added, so index 0 is read only
          // once the count is above zero.
          if (found->pluginCount() > 0) {
            EXPECT_NE(found->plugin(0), nullptr);
          }
        }
      }
    });
    // Writers are joined before the flag is cleared, which keeps the reader going for as long as
    // the lists grow.
    for (std::thread& t : threads) t.join();
    registering = false;
    reader.join();

    const std::vector<std::string> names = registry.registeredNames();
    const std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size()) << "a name got two registrars";
    // 1 shared name, 4 * 40 = 160 pair names and 8 * 40 = 320 own names make 481.
    EXPECT_EQ(names.size(), std::size_t(1 + (kThreads / 2) * kPerThread + kThreads * kPerThread));
    EXPECT_EQ(registry.find("Shared")->pluginCount(), std::size_t(kThreads * kPerThread));
    EXPECT_EQ(registry.find("Pair0-0")->pluginCount(), 2u);
    EXPECT_EQ(registry.find("Own3-7")->pluginCount(), 1u);
    // Nothing may die early, not even when two threads race for one name; after the scope the
    // count must be 8 * 40 * 3 = 960.
    EXPECT_EQ(destroyed.load(), 0);
  }
  // Every plug-in handed over was kept, and each is destroyed once with the registry.
  EXPECT_EQ(destroyed.load(), kThreads * kPerThread * 3);
}

TEST(PluginRegistry, ARegistrationAndAPluginsDestructorMayCallBackIn) {
  auto [app, platform] = InProcessMessenger::createPair();
  TextureRegistrar textures;
  std::atomic<int> destroyed{0};
  std::vector<std::size_t> countsSeenWhileDestroying;
  {
    PluginRegistry registry(*platform, textures);
    // Static because the lambda below has to convert to a plain function pointer and so cannot
    // capture the registry.
    static PluginRegistry* current = nullptr;
    current = &registry;
    // A registration that asks the registry for another registrar while it registers.
    registry.registerAll({{"Outer", [](PluginRegistrarRef ref) {
                             // This nested call would hang if registerAll ran registrations while
                             // holding a non-recursive lock that registrarForPlugin also takes.
                             PluginRegistrar::fromRef(current->registrarForPlugin("Inner"));
                             PluginRegistrar::fromRef(ref)->addPlugin(std::make_unique<Plugin>());
                           }}});
    // "Outer" comes first because its registrar exists before its function runs and asks for
    // "Inner".
    EXPECT_EQ(registry.registeredNames(), (std::vector<std::string>{"Outer", "Inner"}));
    PluginRegistrar* inner = registry.find("Inner");
    for (int i = 0; i < 3; ++i) {
      inner->addPlugin(std::make_unique<CountedPlugin>(
          destroyed, [inner, &countsSeenWhileDestroying] { countsSeenWhileDestroying.push_back(inner->pluginCount()); }));
    }
    current = nullptr;
  }
  // Newest first, each already out of the list when its destructor asks.
  EXPECT_EQ(destroyed.load(), 3);
  EXPECT_EQ(countsSeenWhileDestroying, (std::vector<std::size_t>{2, 1, 0}));
}
