#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/online/account/backend_test_support_test.h"
#include "app/online/update/fake_auto_updater_test.h"
#include "app/online/update/linux_auto_updater.h"
#include "app/online/update/quit_for_update.h"
#include "app/online/update/update_service_impl.h"
#include "toolkit/async/clock.h"
#include "toolkit/async/completer.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/loopback_http_server.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
using toolkit::testing::LoopbackHttpServer;
using toolkit::testing::pumpUntil;
using toolkit::testing::ScriptedResponse;

constexpr const char* kFeed = "https://updates.example/appcast-win.xml";

using FakeUpdater = FakeAutoUpdater;

// An empty `url` stands for no configured feed. The diagnose and quit hooks stay unset, so a test
// that sends an error or a quit event has to supply its own, or the service would run the real
// ones.
UpdateServiceImpl::Options feedAt(std::string url) {
  UpdateServiceImpl::Options options;
  options.feedUrl = [url] { return url; };
  return options;
}

TEST(UpdateService, ConfiguresTheUpdaterOnceAndTurnsScheduledChecksOff) {
  auto updater = std::make_shared<FakeUpdater>();
  UpdateServiceImpl service(updater, feedAt(kFeed));
  await(service.init());
  // The second call must add nothing: the list below still holds a single listener, interval and
  // feed entry, in that order.
  await(service.init());
  EXPECT_EQ(updater->calls, (std::vector<std::string>{"listener", "interval 86400", std::string("feed ") + kFeed}));
  // Emptied so that the next expectation shows the later calls alone; a check after set-up goes
  // straight to the updater.
  updater->calls.clear();
  await(service.setAutomaticChecks(false));
  await(service.checkForUpdates());
  EXPECT_EQ(updater->calls, (std::vector<std::string>{"interval 0", "check"}));
}

TEST(UpdateService, ACheckBeforeInitConfiguresFirstAndFailuresStayInTheLog) {
  CapturedLog log;
  auto updater = std::make_shared<FakeUpdater>();
  // The fake throws at the interval step, so set-up stops between the listener and the feed. The
  // failing call itself is not recorded, which leaves "listener" and then the check.
  updater->failing = "interval";
  UpdateServiceImpl service(updater, feedAt(kFeed));
  await(service.checkForUpdates());
  EXPECT_TRUE(service.initialised());
  EXPECT_EQ(updater->calls, (std::vector<std::string>{"listener", "check"})) << "the feed is never set after the failure";
  EXPECT_EQ(log.count("UpdateService.init failed: updater is gone"), 1);
  await(service.init());
  EXPECT_EQ(log.count("UpdateService.init failed"), 1) << "a failed set-up is not tried again";
  // Switching scheduled checks off also sets the interval, so it meets the same failure, logged
  // under its own method's name.
  await(service.setAutomaticChecks(false));
  EXPECT_EQ(log.count("UpdateService.setAutomaticChecks failed: updater is gone"), 1);
  updater->failing = "check";
  await(service.checkForUpdates());
  EXPECT_EQ(log.count("UpdateService.checkForUpdates failed: no window"), 1);
}

TEST(UpdateService, WithoutAFeedNothingIsConfiguredOrChecked) {
  CapturedLog log;
  auto updater = std::make_shared<FakeUpdater>();
  UpdateServiceImpl service(updater, feedAt(""));
  EXPECT_FALSE(service.available());
  await(service.init());
  await(service.checkForUpdates());
  await(service.setAutomaticChecks(false));
  EXPECT_TRUE(updater->calls.empty());
  // Three calls found no feed, yet the log mentions it once.
  EXPECT_EQ(log.count("update checks are off"), 1);
}

TEST(UpdateService, LogsTheUpdatersEvents) {
  CapturedLog log;
  auto updater = std::make_shared<FakeUpdater>();
  int quits = 0;
  auto options = feedAt(kFeed);
  // Replaces the real shutdown, which would otherwise run in the test process when the quit event
  // arrives.
  options.quit = [&]() -> QCoro::Task<void> {
    ++quits;
    co_return;
  };
  UpdateServiceImpl service(updater, options);
  await(service.init());
  updater->send({UpdaterEventKind::checkingForUpdate});
  updater->send({UpdaterEventKind::updateAvailable, AppcastItem{"1.3.0+42"}});
  updater->send({UpdaterEventKind::updateNotAvailable});
  updater->send({UpdaterEventKind::updateDownloaded, AppcastItem{"1.3.0+42"}});
  // A finished download alone must not quit; that waits for the event sent next.
  EXPECT_EQ(quits, 0);
  updater->send({UpdaterEventKind::beforeQuitForUpdate, AppcastItem{"1.3.0+42"}});
  // The event handler returns void, so there is no task to await and the event loop is pumped
  // until the quit step has run.
  ASSERT_TRUE(pumpUntil([&] { return quits == 1; }));
  for (const char* line : {"Checking for updates…", "Update available: 1.3.0+42", "No update available.",
                           "Update downloaded: 1.3.0+42", "Quitting to install update: 1.3.0+42"}) {
    EXPECT_EQ(log.count(line), 1) << line;
  }
}

TEST(UpdateService, AnErrorStartsOneDiagnosisAtATime) {
  CapturedLog log;
  auto updater = std::make_shared<FakeUpdater>();
  std::vector<std::string> diagnosed;
  // Each diagnosis puts a fresh completer here, so `answer` settles the latest one and the test
  // decides when it ends.
  std::optional<toolkit::Completer<std::string>> answer;
  auto options = feedAt(kFeed);
  options.diagnose = [&](std::string url) -> QCoro::Task<std::string> {
    diagnosed.push_back(url);
    answer.emplace("diagnosis");
    auto waiting = answer->future();
    co_return co_await std::move(waiting);
  };
  UpdateServiceImpl service(updater, options);
  await(service.init());
  updater->send({UpdaterEventKind::error, std::nullopt, "signature mismatch"});
  updater->send({UpdaterEventKind::error});
  // Checked without pumping: the first error has already entered the diagnosis when `send`
  // returns, and it stays open until `answer` is completed.
  EXPECT_EQ(diagnosed, std::vector<std::string>{kFeed}) << "the second error starts no diagnosis";
  EXPECT_TRUE(service.diagnosing());
  EXPECT_EQ(log.count("Update error: signature mismatch"), 1);
  EXPECT_EQ(log.count("Update error: (no detail from the updater)"), 1);
  answer->complete("looks OK - somewhere");
  ASSERT_TRUE(pumpUntil([&] { return !service.diagnosing(); }));
  EXPECT_EQ(log.count("  feed check: looks OK - somewhere"), 1);

  updater->send({UpdaterEventKind::error, std::nullopt, "again"});
  ASSERT_EQ(diagnosed.size(), 2u) << "once it ended, the next error diagnoses again";
  // A diagnosis that throws must also clear the flag, or later errors would never be diagnosed.
  answer->completeError(std::make_exception_ptr(std::runtime_error("out of sockets")));
  ASSERT_TRUE(pumpUntil([&] { return !service.diagnosing(); }));
  EXPECT_EQ(log.count("  feed check failed: out of sockets"), 1);
}

// ---- the updater of this platform ----

std::string feedOffering(const std::string& version) {
  // The version is inserted unescaped. In "1.3.0+42" the part after the plus is the build number,
  // 42; a plain "1.3.0" carries none.
  return "<rss><channel><item><sparkle:version>" + version +
         "</sparkle:version><enclosure url=\"https://d.example/S.exe\"/></item></channel></rss>";
}

struct UpdaterRun {
  std::vector<UpdaterEvent> events;
  std::vector<std::string> notices;
};

// Collects the events and notices of one check. The listener and the sink hold references into
// `run`, so both are cleared before it is returned.
UpdaterRun checkOnce(LinuxAutoUpdater& updater, bool interactive = true) {
  UpdaterRun run;
  await(updater.setListener([&](const UpdaterEvent& e) { run.events.push_back(e); }));
  setUpdateNoticeSink([&](const std::string& text, bool failed) {
    run.notices.push_back(text);
    // The failed flag must be true exactly for the texts that begin with the error prefix.
    EXPECT_EQ(failed, text.starts_with("Update error: ")) << text;
  });
  if (interactive) await(updater.checkForUpdates());
  setUpdateNoticeSink({});
  await(updater.setListener({}));
  return run;
}

TEST(LinuxAutoUpdater, ReportsWhatTheFeedOffersAgainstTheInstalledBuild) {
  LoopbackHttpServer server;
  server.route("GET", "/appcast-win.xml", ScriptedResponse{.body = feedOffering("1.3.0+42"), .contentType = "application/rss+xml"});
  std::optional<std::int64_t> installed = 41;
  // The updater asks for the installed build through a reference, so each case below changes it
  // without a new updater.
  LinuxAutoUpdater updater([&] { return installed; });
  await(updater.setFeedUrl(server.url("/appcast-win.xml")));
  struct Case {
    std::optional<std::int64_t> installed;
    UpdaterEvent outcome;
    std::string notice;
  };
  // The feed offers build 42: installed 41 is older and gets an update, 42 is equal and gets none,
  // and a missing number is an error. The reported version drops the build, "1.3.0".
  const std::vector<Case> cases = {
      {41, {UpdaterEventKind::updateAvailable, AppcastItem{"1.3.0"}}, "Update available: 1.3.0"},
      {42, {UpdaterEventKind::updateNotAvailable}, "No update available."},
      {std::nullopt, {UpdaterEventKind::error, std::nullopt, "the installed build has no build number"},
       "Update error: the installed build has no build number"},
  };
  for (const Case& c : cases) {
    installed = c.installed;
    const UpdaterRun run = checkOnce(updater);
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_EQ(run.events[0], UpdaterEvent{UpdaterEventKind::checkingForUpdate});
    EXPECT_EQ(run.events[1], c.outcome);
    EXPECT_EQ(run.notices, std::vector<std::string>{c.notice});
  }

  // The new answer replaces the route under the same path, so the updater keeps its feed URL.
  server.route("GET", "/appcast-win.xml", ScriptedResponse{.status = 404, .body = "gone"});
  UpdaterRun run = checkOnce(updater);
  EXPECT_EQ(run.notices, std::vector<std::string>{"Update error: feed returned HTTP 404"});
  // Without a build number the item does not count as a release, although the feed itself is well
  // formed.
  server.route("GET", "/appcast-win.xml", ScriptedResponse{.body = feedOffering("1.3.0"), .contentType = "text/xml"});
  run = checkOnce(updater);
  EXPECT_EQ(run.notices, std::vector<std::string>{"Update error: the feed offers no release"});
  for (const UpdaterEvent& e : run.events) {
    EXPECT_NE(e.kind, UpdaterEventKind::updateDownloaded);
    EXPECT_NE(e.kind, UpdaterEventKind::beforeQuitForUpdate);
  }
}

TEST(LinuxAutoUpdater, ScheduledChecksRunOnItsTimerAndShowNoNotice) {
  LoopbackHttpServer server;
  server.route("GET", "/appcast-win.xml", ScriptedResponse{.body = feedOffering("1.3.0+42"), .contentType = "text/xml"});
  LinuxAutoUpdater updater([] { return std::optional<std::int64_t>(1); });
  await(updater.setFeedUrl(server.url("/appcast-win.xml")));
  std::vector<UpdaterEvent> events;
  std::vector<std::string> notices;
  await(updater.setListener([&](const UpdaterEvent& e) { events.push_back(e); }));
  setUpdateNoticeSink([&](const std::string& text, bool) { notices.push_back(text); });
  // Created before the interval is set, so that the timer started next follows virtual time. 86400
  // seconds are 24 hours: after 23 nothing has happened, and one more hour sets off the check.
  toolkit::VirtualClock clock;
  await(updater.setScheduledCheckInterval(86400));
  EXPECT_TRUE(updater.scheduledChecksRunning());
  clock.advance(std::chrono::hours(23));
  EXPECT_TRUE(events.empty());
  clock.advance(std::chrono::hours(1));
  // The feed is fetched over a real socket, which advancing the clock does not complete, so the
  // loop is pumped for the result.
  ASSERT_TRUE(pumpUntil([&] { return events.size() >= 2; }));
  EXPECT_EQ(events[1].kind, UpdaterEventKind::updateAvailable);
  EXPECT_TRUE(notices.empty()) << "only an interactive check shows its outcome";
  await(updater.setScheduledCheckInterval(0));
  EXPECT_FALSE(updater.scheduledChecksRunning());
  setUpdateNoticeSink({});
}

// ---- the shutdown before an installer ----

TEST(QuitForUpdate, RunsEveryStepInOrderWhateverTheOneBeforeDid) {
  CapturedLog log;
  std::vector<std::string> order;
  // Left open during the run, so the settle step can only be ended by its time limit.
  toolkit::Completer<void> neverSettles("settle");
  QuitForUpdate::Steps steps;
  steps.endRun = [&]() -> QCoro::Task<void> {
    order.push_back("end run");
    co_return;
  };
  steps.allowClose = [&]() -> QCoro::Task<void> {
    order.push_back("allow close");
    throw std::runtime_error("window plug-in gone");
    // Not reached, but it makes the lambda a coroutine, so the exception arrives through the task
    // and not from the call itself.
    co_return;
  };
  steps.settle = [&]() -> QCoro::Task<void> {
    order.push_back("settle");
    auto waiting = neverSettles.future();
    co_await std::move(waiting);
  };
  steps.destroyWindow = [&]() -> QCoro::Task<void> {
    order.push_back("destroy");
    co_return;
  };
  steps.settleLimit = std::chrono::milliseconds(30);
  await(QuitForUpdate::runSteps(steps));
  EXPECT_EQ(order, (std::vector<std::string>{"end run", "allow close", "settle", "destroy"}));
  EXPECT_EQ(log.count("QuitForUpdate: JSON writes did not settle in 30 ms"), 1);
  // Settles what the timed-out step may still be waiting on while the locals it refers to exist.
  neverSettles.complete();
}

TEST(QuitForUpdate, WritesThatSettleInTimeAreNotReported) {
  CapturedLog log;
  bool destroyed = false;
  QuitForUpdate::Steps steps;
  // The first two steps are left unset here, so the sequence also has to pass over empty ones.
  steps.settle = []() -> QCoro::Task<void> { co_return; };
  steps.destroyWindow = [&]() -> QCoro::Task<void> {
    destroyed = true;
    co_return;
  };
  await(QuitForUpdate::runSteps(steps));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(log.count("did not settle"), 0);
}

}  // namespace
}  // namespace kestrune
