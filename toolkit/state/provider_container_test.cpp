/*
 * Exercises the provider container through googletest: laziness, change filtering, the dependency
 * graph, failures, families and lifetimes. Providers are constants that outlive the containers,
 * while the values live in a container that is usually local, so a fresh container starts from the
 * initial values. A typical test listens to a provider, changes an input through its notifier,
 * then compares what the listener recorded. Listeners run inside setState, which is why the
 * recorded vectors can be checked straight afterwards. Build counters live outside the containers
 * and are reset by hand.
 */
#include "toolkit/state/provider_container.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/core/logger.h"

namespace toolkit {
namespace {

// The defaulted operator== is what lets sameValue drop an equal update; without it every setState
// would count as a change.
struct Settings {
  int volume = 0;
  std::string theme = "light";
  bool operator==(const Settings&) const = default;
};

class SettingsNotifier : public StateNotifier<Settings> {
 public:
  explicit SettingsNotifier(int* created) : StateNotifier<Settings>(Settings{}) { ++*created; }
  void setVolume(int v) {
    Settings s = state();
    s.volume = v;
    setState(s);
  }
};

int settingsCreated = 0;
const StateNotifierProvider<SettingsNotifier> settingsProvider(
    [](Ref&) { return std::make_unique<SettingsNotifier>(&settingsCreated); }, "settings");

int themeBuilds = 0;
const Provider<std::string> themeProvider(
    [](Ref& ref) {
      ++themeBuilds;
      // Watches the whole Settings though it returns only the theme, so a volume change also
      // reruns it.
      return ref.watch(settingsProvider).theme;
    },
    "theme");

class ProviderContainerTest : public ::testing::Test {
 protected:
  // googletest makes a new fixture, and with it a new container_, for each test, but the counters
  // are globals and would carry over.
  void SetUp() override {
    settingsCreated = 0;
    themeBuilds = 0;
  }
  ProviderContainer container_;
};

TEST_F(ProviderContainerTest, ProvidersAreCreatedLazilyAndOnce) {
  EXPECT_FALSE(container_.exists(settingsProvider));
  EXPECT_EQ(settingsCreated, 0);
  EXPECT_EQ(container_.read(settingsProvider), Settings{});
  EXPECT_EQ(settingsCreated, 1);
  container_.notifier(settingsProvider).setVolume(3);
  EXPECT_EQ(container_.read(settingsProvider).volume, 3);
  EXPECT_EQ(settingsCreated, 1);
  EXPECT_TRUE(container_.exists(settingsProvider));
  EXPECT_FALSE(container_.exists(themeProvider));

  // Each container has its own elements.
  ProviderContainer other;
  EXPECT_EQ(other.read(settingsProvider).volume, 0);
  EXPECT_EQ(settingsCreated, 2);
}

TEST_F(ProviderContainerTest, ListenersHearOnlyRealChanges) {
  std::vector<std::pair<int, int>> heard;
  auto sub = container_.listen(settingsProvider, [&](const Settings& prev, const Settings& next) {
    heard.emplace_back(prev.volume, next.volume);
  });
  auto& n = container_.notifier(settingsProvider);
  n.setVolume(1);
  n.setVolume(1);  // equal: not a change
  n.setState(Settings{1, "light"});
  n.setVolume(2);
  // Four updates give two entries: 0 to 1 is heard, the two that equal {1, "light"} are dropped in
  // publish, and 1 to 2 is heard.
  EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}));

  sub.close();
  n.setVolume(5);
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(ProviderContainerTest, FireImmediatelyAndSubscriptionLifetime) {
  std::vector<int> heard;
  {
    // The final true calls the listener at once with the current volume 0; 4 arrives as a change,
    // and 6 comes after sub's destructor closed the listener.
    auto sub = container_.listen(
        settingsProvider, [&](const Settings& s) { heard.push_back(s.volume); }, true);
    EXPECT_EQ(heard, std::vector<int>{0});
    container_.notifier(settingsProvider).setVolume(4);
  }
  container_.notifier(settingsProvider).setVolume(6);  // the subscription ended with its scope
  EXPECT_EQ(heard, (std::vector<int>{0, 4}));
}

TEST_F(ProviderContainerTest, DependentsRecomputeOnlyWhenTheirInputChanged) {
  std::vector<std::string> heard;
  auto sub = container_.listen(themeProvider, [&](const std::string& t) { heard.push_back(t); });
  EXPECT_EQ(themeBuilds, 1);
  auto& n = container_.notifier(settingsProvider);
  n.setVolume(9);  // the theme is rebuilt but did not change: no notification
  EXPECT_EQ(themeBuilds, 2);
  EXPECT_TRUE(heard.empty());
  n.setState(Settings{9, "dark"});
  EXPECT_EQ(heard, std::vector<std::string>{"dark"});
  EXPECT_EQ(container_.read(themeProvider), "dark");
}

TEST_F(ProviderContainerTest, UnlistenedDependentsRecomputeOnNextRead) {
  EXPECT_EQ(container_.read(themeProvider), "light");
  // Marks the theme dirty without queueing it, since flush is only given elements that have
  // listeners.
  container_.notifier(settingsProvider).setState(Settings{0, "dark"});
  EXPECT_EQ(themeBuilds, 1);  // nobody listens: nothing computed yet
  EXPECT_EQ(container_.read(themeProvider), "dark");
  EXPECT_EQ(themeBuilds, 2);
  EXPECT_EQ(container_.read(themeProvider), "dark");
  EXPECT_EQ(themeBuilds, 2);
}

// a -> b, a -> c, (b, c) -> d: d must never see b and c from different moments.
TEST(ProviderGraphTest, DiamondIsConsistentAndComputedOncePerChange) {
  static const StateProvider<int> a(1, "a");
  static const Provider<int> b([](Ref& r) { return r.watch(a) * 10; }, "b");
  static const Provider<int> c([](Ref& r) { return r.watch(a) * 100; }, "c");
  static int dBuilds = 0;
  static const Provider<std::pair<int, int>> d(
      [](Ref& r) {
        ++dBuilds;
        return std::pair<int, int>(r.watch(b), r.watch(c));
      },
      "d");
  dBuilds = 0;
  ProviderContainer container;
  std::vector<std::pair<int, int>> heard;
  auto sub = container.listen(d, [&](const std::pair<int, int>& v) { heard.push_back(v); });
  // Marks b, c and d dirty but queues only d, the one with a listener. Refreshing d first brings b
  // to 20 and c to 200, then builds d once, so a mixed pair such as {20, 100} is not heard.
  container.notifier(a).setState(2);
  container.notifier(a).setState(3);
  EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{20, 200}, {30, 300}}));
  EXPECT_EQ(dBuilds, 3);
}

// Each build records its edges afresh. While useLeft is true, chosen watches useLeft and left, so
// right can go to 20 without a build. After the switch it watches useLeft and right: 20 is heard,
// left's 10 reaches nobody, and 21 is heard.
TEST(ProviderGraphTest, DependenciesFollowTheLatestBuild) {
  static const StateProvider<bool> useLeft(true, "useLeft");
  static const StateProvider<int> left(1, "left");
  static const StateProvider<int> right(2, "right");
  static const Provider<int> chosen([](Ref& r) { return r.watch(useLeft) ? r.watch(left) : r.watch(right); },
                                    "chosen");
  ProviderContainer container;
  std::vector<int> heard;
  auto sub = container.listen(chosen, [&](int v) { heard.push_back(v); });
  container.notifier(right).setState(20);  // not watched yet
  container.notifier(useLeft).setState(false);
  container.notifier(left).setState(10);  // no longer watched
  container.notifier(right).setState(21);
  EXPECT_EQ(heard, (std::vector<int>{20, 21}));
}

TEST(ProviderGraphTest, WatchingNotifierRecreatesItAndUnmountsTheOld) {
  static const StateProvider<std::string> user("ann", "user");
  struct Greeting : StateNotifier<std::string> {
    explicit Greeting(const std::string& name) : StateNotifier<std::string>("hello " + name) {}
  };
  static const StateNotifierProvider<Greeting> greeting(
      [](Ref& r) { return std::make_unique<Greeting>(r.watch(user)); }, "greeting");
  ProviderContainer container;
  std::vector<std::string> heard;
  auto sub = container.listen(greeting, [&](const std::string& g) { heard.push_back(g); });
  Greeting& first = container.notifier(greeting);
  // Rebuilds greeting, which creates a second notifier, unmounts and detaches the first, and
  // publishes "hello bob" in place of "hello ann".
  container.notifier(user).setState("bob");
  EXPECT_EQ(heard, std::vector<std::string>{"hello bob"});
  EXPECT_FALSE(first.mounted());
  EXPECT_NE(&first, &container.notifier(greeting));
  // The old notifier is still alive; its late update is ignored.
  first.setState("stale");
  EXPECT_EQ(container.read(greeting), "hello bob");
  EXPECT_EQ(heard.size(), 1u);
}

// cycleFirst is defined before cycleSecond, so it reaches it through this pointer, which the test
// must set before the first read.
const Provider<int>* cycleOther = nullptr;
const Provider<int> cycleFirst([](Ref& r) { return r.watch(*cycleOther) + 1; }, "cycleFirst");
const Provider<int> cycleSecond([](Ref& r) { return r.watch(cycleFirst) + 1; }, "cycleSecond");

TEST(ProviderGraphTest, CycleIsAnErrorNotARecursion) {
  cycleOther = &cycleSecond;
  ProviderContainer container;
  // Building cycleFirst builds cycleSecond, which watches cycleFirst while its building_ flag is
  // set, and dependency() throws. Each rebuild on the way out calls abortBuild, which clears the
  // flag, so a later read starts over instead of finding a leftover one.
  EXPECT_THROW(container.read(cycleFirst), std::logic_error);
  // After the failure the provider can be read again (and fails again), never hangs.
  EXPECT_THROW(container.read(cycleSecond), std::logic_error);
  EXPECT_THROW(container.read(cycleFirst), std::logic_error);
}

TEST(ProviderGraphTest, FailedRebuildKeepsValueAndRetriesLater) {
  static const StateProvider<int> input(1, "input");
  static const Provider<int> inverse(
      [](Ref& r) {
        int v = r.watch(input);
        if (v == 0) throw std::runtime_error("division by zero");
        return 100 / v;
      },
      "inverse");
  ProviderContainer container;
  std::vector<int> heard;
  std::vector<std::string> lines;
  Logger::setSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
  auto sub = container.listen(inverse, [&](int v) { heard.push_back(v); });
  // The flush inside setState catches the exception and logs it, so it does not reach the caller
  // here. The value 100 stays stored and the element stays dirty.
  container.notifier(input).setState(0);
  Logger::setSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("inverse"), std::string::npos);
  EXPECT_EQ(heard, std::vector<int>{});
  EXPECT_THROW(container.read(inverse), std::runtime_error);
  // The aborted build put the edge to input back, so this change still reaches inverse: 100 / 4
  // gives 25.
  container.notifier(input).setState(4);
  EXPECT_EQ(heard, std::vector<int>{25});
  EXPECT_EQ(container.read(inverse), 25);
}

struct Point {
  int x, y;
  bool operator==(const Point&) const = default;
};
struct PointHash {
  // Equal points must hash alike for the family's map. The factor makes the order of the
  // coordinates count: where std::hash<int> returns the number itself, {2, 3} gives 2 * 31 + 3 =
  // 65 and {3, 2} gives 95.
  size_t operator()(const Point& p) const { return std::hash<int>()(p.x) * 31 + std::hash<int>()(p.y); }
};

TEST(ProviderFamilyTest, OneProviderPerArgument) {
  static int builds = 0;
  static const StateProvider<int> scale(1, "scale");
  static const ProviderFamily<int, Point, PointHash> area(
      [](Ref& r, const Point& p) {
        ++builds;
        return p.x * p.y * r.watch(scale);
      },
      "area");
  builds = 0;
  EXPECT_EQ(&area({2, 3}), &area({2, 3}));
  EXPECT_NE(&area({2, 3}), &area({3, 2}));

  ProviderContainer container;
  EXPECT_EQ(container.read(area({2, 3})), 6);
  EXPECT_EQ(container.read(area({2, 3})), 6);
  EXPECT_EQ(container.read(area({4, 5})), 20);
  EXPECT_EQ(builds, 2);
  std::vector<int> heard;
  auto sub = container.listen(area({2, 3}), [&](int v) { heard.push_back(v); });
  // Both areas become stale. {2, 3} has a listener and is rebuilt now, 2 * 3 * 2 = 12; {4, 5}
  // waits for the read below, 4 * 5 * 2 = 40.
  container.notifier(scale).setState(2);
  EXPECT_EQ(heard, std::vector<int>{12});
  EXPECT_EQ(container.read(area({4, 5})), 40);
}

TEST(ProviderFamilyTest, NotifierFamiliesKeepSeparateState) {
  static const StateNotifierProviderFamily<StateNotifier<int>, std::string> counters(
      [](Ref&, const std::string& name) { return std::make_unique<StateNotifier<int>>(int(name.size())); },
      "counters");
  ProviderContainer container;
  container.notifier(counters("ab")).setState(7);
  EXPECT_EQ(container.read(counters("ab")), 7);
  EXPECT_EQ(container.read(counters("abc")), 3);
}

TEST(ProviderContainerLifetimeTest, EndUnmountsNotifiersAndClosesSubscriptions) {
  static const StateProvider<int> value(0, "value");
  // Declared outside the block so that it outlives the container. n points to a notifier the
  // container owns, so it may be used only inside the block.
  Subscription sub;
  StateNotifier<int>* n = nullptr;
  std::vector<int> heard;
  {
    ProviderContainer container;
    sub = container.listen(value, [&](int v) { heard.push_back(v); });
    n = &container.notifier(value);
    n->setState(1);
    EXPECT_TRUE(n->mounted());
  }
  // Closing after the container ended is harmless.
  sub.close();
  EXPECT_EQ(heard, std::vector<int>{1});
}

TEST(ProviderContainerLifetimeTest, OverrideReplacesCreationBeforeFirstUse) {
  static const Provider<std::string> service([](Ref&) { return std::string("real"); }, "service");
  ProviderContainer container;
  container.overrideWith(service, [](Ref&) { return std::string("fake"); });
  EXPECT_EQ(container.read(service), "fake");
  std::vector<std::string> lines;
  Logger::setSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
  container.overrideWith(service, [](Ref&) { return std::string("late"); });
  Logger::setSink({});
  EXPECT_EQ(container.read(service), "fake");
  EXPECT_EQ(lines.size(), 1u);
}

TEST(ProviderContainerLifetimeTest, ListenersMayChangeOtherStateWhileBeingTold) {
  static const StateProvider<int> source(0, "source");
  static const StateProvider<int> mirror(0, "mirror");
  static const Provider<int> sum([](Ref& r) { return r.watch(source) + r.watch(mirror); }, "sum");
  ProviderContainer container;
  auto copy = container.listen(source, [&](int v) { container.notifier(mirror).setState(v); });
  std::vector<int> sums;
  auto sub = container.listen(sum, [&](int v) { sums.push_back(v); });
  // source's dependents are flushed before its own listeners are told. sum therefore first becomes
  // 5 + 0 = 5; then the copy listener sets mirror to 5 and sum becomes 10. Only the last value is
  // checked.
  container.notifier(source).setState(5);
  EXPECT_EQ(container.read(sum), 10);
  ASSERT_FALSE(sums.empty());
  EXPECT_EQ(sums.back(), 10);
}

// While listeners are told of a change, one of them closes another, adds a new one and sets
// the value again: the closed one hears nothing more, the new one hears only the later change,
// and the rest still hear the first change as it was, after the nested one.
TEST(ProviderContainerLifetimeTest, ListenersClosedAddedOrChangingTheValueWhileBeingTold) {
  static const StateProvider<int> value(0, "value");
  ProviderContainer container;
  std::vector<std::string> heard;
  auto pair = [](int previous, int next) { return std::to_string(previous) + ">" + std::to_string(next); };
  Subscription second, added;
  auto first = container.listen(value, [&](int previous, int next) {
    heard.push_back("first " + pair(previous, next));
    // Lets the nested call for 2 return early; otherwise it would replace added with a new
    // listener.
    if (next != 1) return;
    second.close();
    added = container.listen(value, [&](int v) { heard.push_back("added " + std::to_string(v)); });
    container.notifier(value).setState(2);
  });
  second = container.listen(value, [&](int v) { heard.push_back("second " + std::to_string(v)); });
  auto last = container.listen(value, [&](int previous, int next) { heard.push_back("last " + pair(previous, next)); });

  // The nested setState(2) runs a full round, telling first, last and added, before the outer
  // round goes on. publish hands each round its own copies of the two values, so last then still
  // hears 0>1 although the stored value is 2.
  container.notifier(value).setState(1);
  EXPECT_EQ(heard, (std::vector<std::string>{"first 0>1", "first 1>2", "last 1>2", "added 2", "last 0>1"}));
  EXPECT_EQ(container.read(value), 2);

  heard.clear();
  added.close();
  container.notifier(value).setState(3);
  EXPECT_EQ(heard, (std::vector<std::string>{"first 2>3", "last 2>3"}));
}

TEST(ProviderContainerLifetimeTest, RefListenLastsForOneBuild) {
  static const StateProvider<int> trigger(0, "trigger");
  static const StateProvider<int> other(0, "other");
  static std::vector<int> seen;
  static const Provider<int> watcher(
      [](Ref& r) {
        r.listen(other, [](int v) { seen.push_back(v); });
        return r.watch(trigger);
      },
      "watcher");
  seen.clear();
  ProviderContainer container;
  // The empty listener is needed: without one, the trigger change would only mark watcher dirty
  // and the old listen would go on.
  auto sub = container.listen(watcher, [](int) {});
  container.notifier(other).setState(1);
  container.notifier(trigger).setState(1);  // rebuild: the old listen ends, a new one starts
  container.notifier(other).setState(2);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(ProviderContainerLifetimeTest, ApplicationContainerIsOneAndDisposable) {
  static const StateProvider<int> value(0, "value");
  ProviderContainer& a = ProviderContainer::application();
  EXPECT_EQ(&a, &ProviderContainer::application());
  a.notifier(value).setState(3);
  EXPECT_EQ(ProviderContainer::application().read(value), 3);
  // Ends the container that a refers to, so a must not be used after this; the next application()
  // call makes a new one holding the initial 0.
  ProviderContainer::disposeApplication();
  EXPECT_EQ(ProviderContainer::application().read(value), 0);
  ProviderContainer::disposeApplication();
}

#ifdef NDEBUG
// Debug builds stop at the assert; release builds report the misuse.
TEST(ProviderContainerLifetimeTest, UseOffTheUiThreadIsReported) {
  static const StateProvider<int> value(0, "value");
  ProviderContainer container;
  // Creates the element on this thread first. The read from the other thread then meets only the
  // check in read(); creating it there would run the check in create() too and log a second line.
  container.read(value);
  std::vector<std::pair<LogLevel, std::string>> lines;
  Logger::setSink([&](LogLevel level, const std::string& line) { lines.emplace_back(level, line); });
  std::thread([&] { (void)container.read(value); }).join();
  Logger::setSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, LogLevel::severe);
  EXPECT_NE(lines[0].second.find("off the UI thread"), std::string::npos);
}
#endif

}  // namespace
}  // namespace toolkit
