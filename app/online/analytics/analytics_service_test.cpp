/*
 * Exercises the analytics service from capture to upload, along with its neighbours: id and
 * timestamp formatting, text scrubbing, the learn event bus, the boot clock and the person naming.
 * The service tests share one fixture whose fields stand behind the callbacks of the options, so
 * changing a field mid-test changes what a live service sees on its next call. Events go in
 * through captures or track operations, wait in the queue, and are then read either from there or
 * from the body the loopback server received. Timers and capture times follow a virtual clock that
 * moves only when a test advances it, while the server's delays pass independently of it. Tests
 * that expect silence let posted work finish before they count requests, since an upload can still
 * be on its way when the call that began it has returned.
 */
#include "app/online/analytics/analytics_service.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/online/analytics/analytics_identity.h"
#include "app/online/analytics/boot_clock_io.h"
#include "app/online/analytics/learn_events.h"
#include "toolkit/async/clock.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/child_campaign.h"
#include "toolkit/testing/loopback_http_server.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;
using toolkit::testing::ScriptedResponse;

constexpr const char* kKey = "phc_0123456789abcdefghijABCDEFGHIJ0123456789abcd";

// Makes ids predictable: with all-zero random bytes, only the time and the version and variant
// marks remain visible in the UUID.
AnalyticsRandom zeros() {
  return [](std::uint8_t* out, std::size_t size) { std::fill(out, out + size, 0); };
}

// The service against a loopback "/batch/" on a virtual clock; the wall clock of captures
// moves with it.
class AnalyticsServiceTest : public ::testing::Test {
 protected:
  // Every test starts with an accepting server; a test that needs another answer routes the same
  // path again.
  void SetUp() override { server.route("POST", "/batch/", ScriptedResponse{.status = 200, .body = "{\"status\":1}"}); }
  // Uploads a test left in flight are abandoned from the event loop; let that run so the
  // stand-in's connections close before it stops.
  void TearDown() override { settle(); }

  // The lambdas capture the fixture and read its fields at each call, so a test can flip consent
  // or sharing after the service exists, but the fixture must outlive every service made from
  // these options. No random source is set, so session ids have random tails and tests can predict
  // only their time part.
  AnalyticsOptions options() {
    AnalyticsOptions o;
    o.endpoint = server.baseUrl();
    o.key = kKey;
    // The count shows both that the id is asked once and that it is not asked at all when nothing
    // may be recorded.
    o.distinctId = [this]() -> QCoro::Task<std::string> {
      ++idLookups;
      co_return std::string("anon-1");
    };
    o.optedIn = [this] { return optedIn; };
    o.consentResolved = [this] { return consent; };
    o.baseProperties = [this] { return base; };
    // Capture times are the fixed start plus the virtual time gone by, so advancing the clock by
    // 345 ms stamps the next event 345 ms after the start.
    o.now = [this] { return start + std::chrono::duration_cast<std::chrono::microseconds>(clock.now()); };
    return o;
  }
  std::shared_ptr<AnalyticsService> make() { return std::make_shared<AnalyticsService>(options()); }
  std::shared_ptr<AnalyticsService> make(AnalyticsOptions o) { return std::make_shared<AnalyticsService>(std::move(o)); }

  // Each capture is awaited before the next begins, so event order equals number order and a test
  // can name the events it expects from their indexes alone.
  void captureN(AnalyticsService& s, int from, int to) {
    for (int i = from; i < to; ++i) await(s.capture("e" + std::to_string(i), json{{"n", i}}));
  }
  json body(std::size_t i) const { return toolkit::parseJsonText<json>(server.requests().at(i).body); }
  static std::vector<std::string> names(const json& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e["event"].get<std::string>());
    return out;
  }
  static std::vector<std::string> names(const std::deque<json>& events) {
    return names(json(std::vector<json>(events.begin(), events.end())));
  }
  // Lets posted work (detached uploads and their answers) run to its end.
  static void settle() { ASSERT_TRUE(toolkit::testing::pumpUntilSettled()); }

  toolkit::testing::LoopbackHttpServer server;
  toolkit::VirtualClock clock;
  // This is 2023-11-14T22:13:20Z. Its milliseconds are 018bcfe56800 in hexadecimal, the prefix
  // from which expected session ids are worked out.
  AnalyticsTime start{std::chrono::microseconds(1'700'000'000'000'000)};
  bool optedIn = true;
  bool consent = true;
  json base = json{{"app_version", "1.2.3"}, {"platform", "Linux"}};
  int idLookups = 0;
};

TEST_F(AnalyticsServiceTest, TheTwentiethEventUploadsTheBatchOldestFirst) {
  auto s = make();
  captureN(*s, 0, 19);
  settle();
  // The count is taken after settling; an upload wrongly started at 19 events would have had the
  // chance to arrive by now.
  EXPECT_EQ(server.requestCount(), 0u);
  captureN(*s, 19, 20);
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 1 && s->queue().empty(); }));

  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/batch/");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  const json sent = body(0);
  EXPECT_EQ(sent["api_key"], kKey);
  ASSERT_EQ(sent["batch"].size(), 20u);
  EXPECT_EQ(sent["batch"][0]["event"], "e0");
  EXPECT_EQ(sent["batch"][19]["event"], "e19");
  EXPECT_EQ(idLookups, 1);  // the anonymous id is asked once
}

TEST_F(AnalyticsServiceTest, EventsCarryBasePropertiesIdentitySessionAndTimestamp) {
  base["$set"] = json{{"user_ref", "abc"}, {"plan", "free"}};
  base["locale"] = "en-US";
  auto s = make();
  clock.advance(std::chrono::milliseconds(345));
  // The event overrides one base value and one entry inside "$set", to tell replacing apart from
  // merging. "locale" is simply replaced, while "$set" is merged entry by entry: "user_ref"
  // survives from the base and "plan" becomes "pro".
  await(s->capture("feature_used", json{{"feature", "stock_photos"}, {"locale", "vi-VN"}, {"$set", {{"plan", "pro"}}}}));
  ASSERT_EQ(s->queue().size(), 1u);
  const json& e = s->queue().front();
  EXPECT_EQ(e["event"], "feature_used");
  EXPECT_EQ(e["timestamp"], "2023-11-14T22:13:20.345Z");
  const json& p = e["properties"];
  EXPECT_EQ(p["app_version"], "1.2.3");
  EXPECT_EQ(p["locale"], "vi-VN");  // the event's own value wins
  EXPECT_EQ(p["feature"], "stock_photos");
  EXPECT_EQ(p["distinct_id"], "anon-1");
  EXPECT_EQ(p["$lib"], "kestrune");
  EXPECT_EQ(p["$set"], (json{{"user_ref", "abc"}, {"plan", "pro"}}));
  const std::string session = p["$session_id"];
  // The session begins at the first capture, not when the service is made: the 345 ms passed in
  // between, and 345 is 159 in hexadecimal, so 6800 becomes 6959. The 7 after it is the UUID
  // version.
  EXPECT_EQ(session.substr(0, 15), "018bcfe5-6959-7");
}

TEST_F(AnalyticsServiceTest, TimestampsShowMicrosecondsOnlyWhenPresent) {
  using std::chrono::microseconds;
  // The last three digits, 678, are microseconds, so six decimals appear. Milliseconds are written
  // even when zero, and a single microsecond is enough to bring back all six digits.
  EXPECT_EQ(analyticsTimestamp(AnalyticsTime(microseconds(1'740'821'412'345'678))), "2025-03-01T09:30:12.345678Z");
  EXPECT_EQ(analyticsTimestamp(AnalyticsTime(microseconds(1'740'821'412'000'000))), "2025-03-01T09:30:12.000Z");
  EXPECT_EQ(analyticsTimestamp(AnalyticsTime(microseconds(1'740'821'412'000'001))), "2025-03-01T09:30:12.000001Z");
}

TEST_F(AnalyticsServiceTest, EveryFifteenSecondsTheQueueIsUploaded) {
  auto s = make();
  s->startAutoFlush();
  s->startAutoFlush();  // one timer only
  captureN(*s, 0, 3);
  // Stops one millisecond short of the interval, so that the next step proves the upload happens
  // at 15 s and not earlier. Three events are far below the threshold of 20, which leaves the
  // timer as the only trigger.
  clock.advance(14999ms);
  settle();
  EXPECT_EQ(server.requestCount(), 0u);
  clock.advance(1ms);
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 1 && s->queue().empty(); }));
  EXPECT_EQ(body(0)["batch"].size(), 3u);

  captureN(*s, 3, 4);
  clock.advance(15s);
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 2; }));
  clock.advance(15s);  // nothing queued: nothing sent
  settle();
  EXPECT_EQ(server.requestCount(), 2u);

  // After disposal two whole intervals pass with captures made in between, and the request count
  // must stay where it was.
  s->dispose();
  captureN(*s, 4, 6);
  clock.advance(30s);
  settle();
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(AnalyticsServiceTest, OnlyTwoHundredsAreAcceptedOtherAnswersRequeueInFront) {
  struct Case {
    ScriptedResponse response;
    bool accepted;
  };
  // The status alone does not decide. A redirect or a 304 counts as refused, and so does a 200
  // whose body breaks off after 10 of its 1000 bytes, because the answer never arrived whole.
  const std::vector<Case> cases = {
      {{.status = 200}, true},
      {{.status = 204}, true},
      {{.status = 302, .headers = {{"Location", "http://127.0.0.1:1/batch/"}}}, false},
      {{.status = 304}, false},
      {{.status = 400}, false},
      {{.status = 500}, false},
      {{.status = 200, .body = std::string(1000, 'x'), .cutOffAfter = 10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response.status);
    ScriptedResponse r = c.response;
    // The delay keeps the upload open long enough for another event to be captured while the batch
    // is away, which is what makes the order after a refusal worth checking.
    r.delay = 100ms;
    server.route("POST", "/batch/", r);
    auto s = make();
    captureN(*s, 0, 2);
    // The task runs from the call up to its first wait, so the batch has already left the queue
    // before anything awaits it. The task is kept and awaited later to learn when the answer has
    // been handled.
    auto flushing = s->flush();
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount() > 0; }));
    EXPECT_TRUE(s->queue().empty());  // the batch is taken at once
    captureN(*s, 2, 3);               // captured during the upload
    await(std::move(flushing));
    if (c.accepted) {
      EXPECT_EQ(names(s->queue()), (std::vector<std::string>{"e2"}));
    } else {
      // The returned batch goes in front of what was captured meanwhile; appending it would give
      // e2, e0, e1 and break the oldest-first order.
      EXPECT_EQ(names(s->queue()), (std::vector<std::string>{"e0", "e1", "e2"}));
    }
    // The next round waits for a request count above zero, which the request of this round would
    // satisfy at once.
    server.clearRequests();
  }
}

TEST_F(AnalyticsServiceTest, ARequeuedBatchOverflowingTheCapLosesItsOldestEvents) {
  server.route("POST", "/batch/", ScriptedResponse{.status = 503, .delay = 100ms});
  auto s = make();
  captureN(*s, 0, 10);
  auto flushing = s->flush();
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 1; }));
  // The upload under way has already passed the consent check. Without this, the events captured
  // next would reach the threshold of 20 and start uploads of their own.
  consent = false;  // what comes meanwhile stays queued
  captureN(*s, 10, 505);
  await(std::move(flushing));
  // Ten events come back in front of 495 newer ones, 505 in all. The cap of 500 drops the five
  // oldest, e0 to e4, so the survivors of the returned batch, e5 to e9, hold the first five
  // places.
  ASSERT_EQ(s->queue().size(), 500u);
  EXPECT_EQ(s->queue().front()["event"], "e5");
  EXPECT_EQ(s->queue()[4]["event"], "e9");
  EXPECT_EQ(s->queue()[5]["event"], "e10");
  EXPECT_EQ(s->queue().back()["event"], "e504");
}

TEST_F(AnalyticsServiceTest, AnUnreachableServiceKeepsTheBatch) {
  auto o = options();
  {
    // This server lives only long enough to lend its address; once the block ends nothing listens
    // there and the connection fails. The failure stays inside flush(), which ends normally with
    // the batch back in the queue.
    toolkit::testing::LoopbackHttpServer gone;
    o.endpoint = gone.baseUrl();
  }
  auto s = make(o);
  captureN(*s, 0, 2);
  await(s->flush());
  EXPECT_EQ(names(s->queue()), (std::vector<std::string>{"e0", "e1"}));
}

TEST_F(AnalyticsServiceTest, AHungUploadIsAbandonedAfterThirtySecondsAndRequeued) {
  server.route("POST", "/batch/", ScriptedResponse{.status = 200, .delay = 20s});
  auto s = make();
  captureN(*s, 0, 2);
  bool done = false;
  // The service and the flag are parameters rather than captures, because a coroutine keeps its
  // parameters in its own frame but reaches captures through the lambda object. The flag shows
  // from outside whether the flush has ended.
  auto run = [](std::shared_ptr<AnalyticsService> s, bool& done) -> QCoro::Task<void> {
    auto flushing = s->flush();
    co_await std::move(flushing);
    done = true;
  };
  auto running = run(s, done);
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 1; }));
  // One second before the limit the batch is still away and the flush still waits. The server's 20
  // s are not measured on this clock, so jumping 29 s does not bring the answer nearer.
  clock.advance(29s);
  settle();
  EXPECT_FALSE(done);
  EXPECT_TRUE(s->queue().empty());
  clock.advance(1s);
  // The wait is limited to 3 s, well below the server's delay of 20 s, so it is the time limit of
  // the upload that ends the flush and not a late answer.
  ASSERT_TRUE(pumpUntil([&] { return done; }, 3s));
  EXPECT_EQ(names(s->queue()), (std::vector<std::string>{"e0", "e1"}));
}

TEST_F(AnalyticsServiceTest, TheQueueKeepsTheNewestFiveHundred) {
  consent = false;  // nothing leaves; the queue only grows
  auto s = make();
  // One event more than the cap, so exactly the oldest, e0, is lost.
  captureN(*s, 0, 501);
  settle();
  EXPECT_EQ(server.requestCount(), 0u);
  ASSERT_EQ(s->queue().size(), 500u);
  EXPECT_EQ(s->queue().front()["event"], "e1");
  EXPECT_EQ(s->queue().back()["event"], "e500");
}

TEST_F(AnalyticsServiceTest, NothingIsSentBeforeConsentAndEverythingOnceItIsSettled) {
  consent = false;
  auto s = make();
  s->startAutoFlush();
  captureN(*s, 0, 25);
  // Both triggers are met here, 25 events against a threshold of 20 and three elapsed intervals,
  // yet consent holds the queue back without losing anything.
  clock.advance(45s);
  settle();
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(s->queue().size(), 25u);
  consent = true;
  // Settling consent does not itself send; the next timer tick does. All 25 events go in one
  // request, so the threshold starts an upload but does not limit its size.
  clock.advance(15s);
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 1 && s->queue().empty(); }));
  EXPECT_EQ(body(0)["batch"].size(), 25u);
}

TEST_F(AnalyticsServiceTest, OptedOutNothingIsKeptAndAFlushEmptiesTheQueue) {
  optedIn = false;
  auto s = make();
  captureN(*s, 0, 30);
  EXPECT_TRUE(s->queue().empty());
  // Sharing is checked before the identity is asked for, so a user who does not share is never
  // given an anonymous id by a capture.
  EXPECT_EQ(idLookups, 0);

  optedIn = true;
  captureN(*s, 0, 3);
  optedIn = false;
  // Events kept while sharing was on are discarded, not sent, once it is off by the time of the
  // flush.
  await(s->flush());
  EXPECT_TRUE(s->queue().empty());
  await(s->identify("user-7"));
  settle();
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AnalyticsServiceTest, UnconfiguredOrUnsafeAddressesSendNothing) {
  struct Case {
    std::string endpoint;
    std::string key;
  };
  // Each row breaks one thing: no key, no address, a scheme that is not a web one, or plain http
  // to a host other than this machine. The loopback address of the fixture is accepted.
  const std::vector<Case> cases = {
      {server.baseUrl(), ""},
      {"", kKey},
      {"file:///tmp/analytics", kKey},
      {"ftp://127.0.0.1/", kKey},
      {"http://analytics.example.com", kKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint + " " + c.key);
    auto o = options();
    o.endpoint = c.endpoint;
    o.key = c.key;
    auto s = make(o);
    EXPECT_FALSE(s->configured());
    captureN(*s, 0, 25);
    // A fatal error is the strictest probe, since on a configured service it would be uploaded at
    // once.
    s->trackError(std::runtime_error("boom"), "", true);
    await(s->identify("user-7"));
    await(s->flush());
    EXPECT_TRUE(s->queue().empty());
  }
  settle();
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(idLookups, 0);
  // The control case: the same options without the changes are configured, so the rows above fail
  // because of their address or key and nothing else.
  EXPECT_TRUE(make()->configured());
}

TEST_F(AnalyticsServiceTest, SessionsEndAfterThirtyIdleMinutesOrADay) {
  auto s = make();
  // Reads the id from the event just queued. The test captures only five events, too few to start
  // an upload that would take them out of the queue.
  auto sessionOfNext = [&]() {
    await(s->capture("tick"));
    return s->queue().back()["properties"]["$session_id"].get<std::string>();
  };
  const std::string first = sessionOfNext();
  // The idle time counts from the last activity. The capture at 29 minutes keeps the first
  // session, and the next one comes 31 minutes after it, beyond the 30 allowed, so a new session
  // begins there.
  clock.advance(29min);
  EXPECT_EQ(sessionOfNext(), first);
  clock.advance(31min);
  const std::string second = sessionOfNext();
  EXPECT_NE(second, first);

  // Active without a pause: the same session until 24 hours after its start.
  for (int i = 0; i < 71; ++i) {  // 71 x 20 min = 23 h 40 min
    clock.advance(20min);
    s->markActivity();
  }
  // The second session is now 1420 + 19 = 1439 minutes old and still valid. One minute later it
  // reaches 1440, exactly 24 hours, and ends although the last activity was a minute ago.
  clock.advance(19min);
  EXPECT_EQ(sessionOfNext(), second);
  clock.advance(1min);
  EXPECT_NE(sessionOfNext(), second);
}

TEST(AnalyticsUuidV7, CarriesTheMillisecondsVersionAndVariant) {
  const AnalyticsTime t{std::chrono::microseconds(1'700'000'000'000'999)};
  // The time carries 999 extra microseconds, which are dropped, so the prefix is that of the whole
  // millisecond. With all-one bytes the version stays 7 and the variant group starts with b,
  // because its two top bits are fixed at 10.
  EXPECT_EQ(analyticsUuidV7(t, zeros()), "018bcfe5-6800-7000-8000-000000000000");
  const auto ones = [](std::uint8_t* out, std::size_t size) { std::fill(out, out + size, 0xff); };
  EXPECT_EQ(analyticsUuidV7(t, ones), "018bcfe5-6800-7fff-bfff-ffffffffffff");
  const auto random = secureAnalyticsRandom();
  for (int i = 0; i < 64; ++i) {
    const std::string id = analyticsUuidV7(t, random);
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id.substr(0, 15), "018bcfe5-6800-7");
    // Position 19 is the first digit of the fourth group. With its top two bits fixed at 10, only
    // 8, 9, a and b are possible.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
  }
  // Before the epoch the milliseconds round down.
  EXPECT_EQ(analyticsUuidV7(AnalyticsTime(std::chrono::microseconds(-1)), zeros()).substr(0, 13), "ffffffff-ffff");
}

TEST_F(AnalyticsServiceTest, RepeatedErrorsAreMutedAfterThreeFatalOnesAlwaysGo) {
  auto s = make();
  // Five equal errors leave three events; the last two are swallowed. The calls return nothing to
  // await, so the queue is read only after settling.
  for (int i = 0; i < 5; ++i) s->trackError(std::logic_error("bad state in /home/ana/x"), "frame 1\nframe 2");
  settle();
  ASSERT_EQ(s->queue().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const json& p = s->queue()[i]["properties"];
    EXPECT_EQ(p["error_type"], "std::logic_error");
    EXPECT_EQ(p["message"], "bad state in /home/~/x");
    EXPECT_EQ(p["stack"], "frame 1\nframe 2");
    EXPECT_EQ(p["fatal"], false);
    EXPECT_EQ(p.contains("repeats_muted"), i == 2);
  }
  // Another first stack line is another error.
  s->trackError(std::logic_error("bad state in /home/ana/x"), "frame 9");
  settle();
  EXPECT_EQ(s->queue().size(), 4u);

  // The same error as the muted one, but fatal: it passes the limit, carries no "repeats_muted"
  // and takes the four waiting events with it, which makes a batch of five.
  s->trackError(std::logic_error("bad state in /home/ana/x"), "frame 1\nframe 2", true);
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 1 && s->queue().empty(); }));
  const json batch = body(0)["batch"];
  ASSERT_EQ(batch.size(), 5u);
  EXPECT_EQ(batch[4]["event"], "app_error");
  EXPECT_EQ(batch[4]["properties"]["fatal"], true);
  EXPECT_FALSE(batch[4]["properties"].contains("repeats_muted"));
}

TEST_F(AnalyticsServiceTest, TextThatIsNotUtf8StillUploads) {
  auto s = make();
  // The byte e9 alone is not valid UTF-8, and the JSON library by default refuses to write such
  // text. It goes out as the replacement character U+FFFD, so one bad file name cannot hold up the
  // queue.
  s->trackError(std::runtime_error("cannot open caf\xe9.png"), "", true);
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 1; }));
  const json sent = body(0);
  EXPECT_EQ(sent["batch"][0]["properties"]["message"], "cannot open caf\xef\xbf\xbd.png");
  settle();
  EXPECT_TRUE(s->queue().empty());
}

TEST(ScrubAnalyticsText, ReplacesUserFolderNames) {
  const char* savedHome = std::getenv("HOME");
  const std::string saved = savedHome ? savedHome : "";
  // A home outside /home and /Users makes sure that the "~" results come from the rule for the
  // user's own folder and not from the general patterns.
  setenv("HOME", "/srv/people/ana", 1);
  struct Case {
    std::string in, out;
  };
  // The drive letter is always written as C, whatever it was, and "Users" must match in upper and
  // lower case. The own home folder counts only as a whole path part, so "anabel" is not mistaken
  // for "ana".
  const std::vector<Case> cases = {
      {R"(C:\Users\someone\file.txt)", R"(C:\Users\~\file.txt)"},
      {R"(open D:\Users\someone\x failed)", R"(open C:\Users\~\x failed)"},
      {R"(c:\users\someone\x)", R"(c:\users\someone\x)"},
      {"/home/someone/x", "/home/~/x"},
      {"/Users/someone/Desktop/a.png and /Users/other", "/Users/~/Desktop/a.png and /Users/~"},
      {"file /srv/people/ana/art.vellicor missing", "file ~/art.vellicor missing"},
      {"at /srv/people/ana", "at ~"},
      {"/srv/people/anabel/x stays", "/srv/people/anabel/x stays"},
      {"no paths here", "no paths here"},
  };
  for (const Case& c : cases) EXPECT_EQ(scrubAnalyticsText(c.in), c.out) << c.in;
  setenv("HOME", saved.c_str(), 1);

  EXPECT_EQ(scrubAnalyticsText(std::string(300, 'a')).size(), 200u);
  EXPECT_EQ(scrubAnalyticsText("abc", 2), "ab");
  // Cut by UTF-16 code units, never inside a character.
  EXPECT_EQ(scrubAnalyticsText("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9");
  // The second character takes four bytes and two UTF-16 units, three units with the "a". A limit
  // of 2 would split the pair, so the whole character is left out.
  EXPECT_EQ(scrubAnalyticsText("a\xf0\x9f\x98\x80", 2), "a");

  const ScrubbedError e = scrubbedError(std::runtime_error(std::string(600, 'm')), std::string(5000, 's'));
  EXPECT_EQ(e.typeName, "std::runtime_error");
  EXPECT_EQ(e.message.size(), 500u);
  EXPECT_EQ(e.stack.size(), 4000u);
  // Something thrown that is not a std::exception still gets a type name.
  EXPECT_EQ(scrubbedError(std::make_exception_ptr(42), "").typeName, "int");
}

TEST(ScrubAnalyticsText, UserFoldersAreReplacedAsByTheFolderPatterns) {
  const std::regex mac("/Users/[^/\\s]+");
  const std::regex homes("/home/[^/\\s]+");
  const std::regex windows(R"([A-Za-z]:\\Users\\[^\\\s]+)");
  std::vector<std::string> texts = toolkit::testing::joinedPieceTexts(
      35, {"/Users/", "/home/", ":\\Users\\", "C", "d", "1", "ana", "/", "\\", " ", "\n", "\t", "~", "\xC3\xA9"}, 8000, 9);
  // Edge cases that random joining may miss: a folder named like the prefix, empty names, which
  // stay unchanged, and two letters before the colon, of which only the nearer one is replaced.
  texts.insert(texts.end(), {"/Users/Users/x", "/home//x", "C:\\Users\\\\x", "CD:\\Users\\a", "/Users/home/a/b"});
  int changed = 0;
  for (const std::string& text : texts) {
    // The order matters: "/Users/home/a/b" becomes "/Users/~/a/b" here, while replacing the
    // "/home/" names first would give "/Users/~/~/b". The scrubber must agree with this sequence.
    std::string expected = std::regex_replace(text, mac, "/Users/~");
    expected = std::regex_replace(expected, homes, "/home/~");
    expected = std::regex_replace(expected, windows, R"(C:\Users\~)");
    changed += expected != text;
    EXPECT_EQ(scrubUserFolders(text), expected) << ::testing::PrintToString(text);
  }
  // Guards the comparison itself: if hardly any text held a folder to replace, agreement would
  // prove little.
  EXPECT_GT(changed, 1000);
}

TEST(ScrubAnalyticsText, FoldersOfFiftyThousandLettersAreScrubbed) {
  // Made as the crafted texts were: a user folder prefix and 50,000 letters (the pattern
  // engine ran out of stack on them and ended the process). In a child, within bounds.
  const std::string name(50000, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"/home/" + name, "/home/~"},
      {"/Users/" + name, "/Users/~"},
      {"C:\\Users\\" + name, "C:\\Users\\~"},
      {"open /home/" + name + "/a.png failed", "open /home/~/a.png failed"},
  };
  std::vector<toolkit::testing::BoundedCase> runs;
  for (const auto& [text, expected] : cases) {
    // The references point into the array above, which outlives the runs. On a mismatch only the
    // first 100 bytes are reported, not 50,000 letters.
    runs.push_back({expected, [&text, &expected] {
                      const std::string got = scrubAnalyticsText(text);
                      if (got != expected) throw std::runtime_error(got.substr(0, 100));
                    }});
  }
  EXPECT_EQ(toolkit::testing::faultsOfBoundedCases(runs), "");
}

TEST_F(AnalyticsServiceTest, IdentifyTiesTheAnonymousIdToThePerson) {
  auto s = make();
  await(s->identify("anon-1"));  // the anonymous id itself: nothing
  await(s->identify(""));
  settle();
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(s->queue().empty());

  await(s->capture("before"));
  await(s->identify("user-7"));
  // Awaiting identify() covers its upload, so no pumping is needed. The earlier event travels in
  // the same batch, ahead of "$identify".
  ASSERT_EQ(server.requestCount(), 1u);
  const json batch = body(0)["batch"];
  ASSERT_EQ(batch.size(), 2u);
  const json p = batch[1]["properties"];
  EXPECT_EQ(batch[1]["event"], "$identify");
  EXPECT_EQ(p["distinct_id"], "user-7");
  EXPECT_EQ(p["$anon_distinct_id"], "anon-1");
  EXPECT_EQ(p["$lib"], "kestrune");
  EXPECT_EQ(p["$session_id"], batch[0]["properties"]["$session_id"]);
  EXPECT_FALSE(p.contains("app_version"));  // no base properties on this event

  await(s->identify("user-7"));  // already identified
  EXPECT_EQ(server.requestCount(), 1u);
  await(s->capture("after"));
  // From now on events carry the person's id in place of the anonymous one.
  EXPECT_EQ(s->queue().back()["properties"]["distinct_id"], "user-7");
}

TEST_F(AnalyticsServiceTest, TrackOperationsSendTheirNamesAndTellTheLearnBus) {
  std::vector<std::string> heard;
  auto listening = LearnEventBus::instance().listen([&](const LearnEvent& e) { heard.push_back(toString(e)); });
  auto s = make();
  s->trackFeatureUsed("showcase_keyframe", std::string("viewport"));
  s->trackFeatureUsed("stock_photos");
  s->trackExportCompleted("showcase_video");
  s->trackExportOpened();
  s->trackCommandUsed("layer.duplicate");
  s->trackDocumentOpened("recent");
  s->trackProjectSaved(13);
  s->trackUiModeSwitched("photo", "menu");
  settle();
  // Only features and completed exports reach the bus, and the bus event names the feature without
  // its source.
  EXPECT_EQ(heard, (std::vector<std::string>{"FeatureUsed(showcase_keyframe)", "FeatureUsed(stock_photos)", "Exported()"}));
  ASSERT_EQ(s->queue().size(), 8u);
  const auto& q = s->queue();
  auto props = [&](std::size_t i) { return q[i]["properties"]; };
  EXPECT_EQ(names(q), (std::vector<std::string>{"feature_used", "feature_used", "export_completed", "export_opened",
                                                "command_used", "document_opened", "project_saved",
                                                "ui_mode_switched"}));
  EXPECT_EQ(props(0)["source"], "viewport");
  EXPECT_FALSE(props(1).contains("source"));
  EXPECT_EQ(props(2)["format"], "showcase_video");
  EXPECT_EQ(props(3)["kind"], "showcase");
  EXPECT_EQ(props(4)["command"], "layer.duplicate");
  EXPECT_EQ(props(5)["kind"], "vellicor");
  EXPECT_EQ(props(5)["source"], "recent");
  EXPECT_EQ(props(6)["media_mb"], 13);
  EXPECT_EQ(props(7)["mode"], "photo");
  EXPECT_EQ(props(7)["source"], "menu");
}

TEST(LearnEventBus, NestedEventsFollowTheOuterOneAndAFailureDropsThem) {
  LearnEventBus& bus = LearnEventBus::instance();
  std::vector<std::string> heard;
  auto first = bus.listen([&](const LearnEvent& e) {
    heard.push_back("1:" + toString(e));
    // Events emitted from inside a listener wait until every listener has heard the current one.
    // Delivered at once, "1:FeatureUsed(inner)" would come before "2:FeatureUsed(outer)".
    if (e == LearnEvent(FeatureUsed{"outer"})) {
      bus.emitEvent(FeatureUsed{"inner"});
      bus.emitEvent(Exported{});
    }
  });
  auto second = bus.listen([&](const LearnEvent& e) { heard.push_back("2:" + toString(e)); });
  bus.emitEvent(FeatureUsed{"outer"});
  EXPECT_EQ(heard, (std::vector<std::string>{"1:FeatureUsed(outer)", "2:FeatureUsed(outer)", "1:FeatureUsed(inner)",
                                             "2:FeatureUsed(inner)", "1:Exported()", "2:Exported()"}));
  EXPECT_EQ(LearnEvent(Exported{}), LearnEvent(Exported{}));
  EXPECT_NE(LearnEvent(FeatureUsed{"a"}), LearnEvent(FeatureUsed{"b"}));

  heard.clear();
  second.close();
  auto thrower = bus.listen([&](const LearnEvent& e) {
    if (e == LearnEvent(FeatureUsed{"outer"})) throw std::runtime_error("listener failed");
  });
  // The first listener has already emitted its two nested events when the second one throws. The
  // exception reaches the caller of emitEvent(), and the waiting events are discarded.
  EXPECT_THROW(bus.emitEvent(FeatureUsed{"outer"}), std::runtime_error);
  heard.clear();
  thrower.close();
  bus.emitEvent(Exported{});  // the dropped events do not come back; the bus works on
  EXPECT_EQ(heard, (std::vector<std::string>{"1:Exported()"}));
}

TEST(BootClock, StartsOnceAndKeepsRunning) {
  BootClock::start();
  ASSERT_TRUE(BootClock::running());
  const auto first = BootClock::elapsed();
  ASSERT_TRUE(first.has_value());
  std::this_thread::sleep_for(5ms);
  BootClock::start();  // does not restart
  // A restart would put the reading near zero again, below the first reading plus the 5 ms slept.
  EXPECT_GE(*BootClock::elapsed(), *first + 5ms);
}

TEST(AnalyticsIdentity, PersonsAreNamedByUserIdOrAHashedAddress) {
  const std::string ref = "ff8d9819fc0e12bf0d24892e45987e249a28dce836a85cad60e28eaaa8c6d976";
  // The mixed-case address here and the lower-case one below give the same reference, so letter
  // case does not split a person in two.
  EXPECT_EQ(analyticsUserRef(std::string("Alice@Example.com")), ref);
  EXPECT_EQ(analyticsUserRef(std::string("")), std::nullopt);
  EXPECT_EQ(analyticsUserRef(std::nullopt), std::nullopt);
  EXPECT_EQ(analyticsPersonId(std::string("alice@example.com"), std::string("u1")), "u1");
  // An empty user id counts as missing, and the hashed address takes its place.
  EXPECT_EQ(analyticsPersonId(std::string("alice@example.com"), std::string("")), ref);
  EXPECT_EQ(analyticsPersonId(std::nullopt, std::nullopt), std::nullopt);
}

TEST(AnalyticsOrNull, YieldsTheServiceOrNullWhenItsProviderFails) {
  toolkit::ProviderContainer working;
  auto service = analyticsOrNullFrom(working);
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(service->configured());
  service->trackUiModeSwitched("simple", "menu");  // records nothing, must not throw
  EXPECT_TRUE(service->queue().empty());
  // The container keeps the instance it made, so a second read returns the same service and the
  // same queue.
  EXPECT_EQ(analyticsOrNullFrom(working), service);

  toolkit::ProviderContainer broken;
  broken.overrideWith(analyticsServiceProvider, [](toolkit::Ref&) -> std::shared_ptr<AnalyticsService> {
    throw std::runtime_error("no session store");
  });
  EXPECT_EQ(analyticsOrNullFrom(broken), nullptr);

  // From a provider's own creation.
  const toolkit::Provider<bool> reader(
      [](toolkit::Ref& ref) { return analyticsOrNull(ref) != nullptr; }, "reader");
  // The same provider reads true or false depending on the container: the override's failure is
  // turned into null inside the reader's creation and does not spread to it.
  EXPECT_TRUE(working.read(reader));
  EXPECT_FALSE(broken.read(reader));
}

}  // namespace
}  // namespace kestrune
