/*
 * Checks link recognition, the hand-off text in both directions, and the router's change from
 * holding arguments to sending them. The fixture joins two in-process messengers: the real
 * handlers answer on the platform side, while the application side asks for initial items and
 * records what is sent to it. The router is one object for the whole process, so it is reset
 * around each fixture test.
 */
#include "runner/link_router.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/testing/test_support.h"

namespace vellicor {
namespace {

using toolkit::EncodableList;
using toolkit::EncodableValue;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

TEST(KestruneLink, SchemeIsMatchedOnItsFirstElevenCharactersInAnyCase) {
  const struct {
    const char* argument;
    bool link;
  } cases[] = {
      {"kestrune://open?doc=1", true}, {"KESTRUNE://open", true}, {"Kestrune://", true},
      {"kestrune:/open", false},       {"kestrune:", false},      {"/home/u/kestrune://x", false},
      {"skestrune://x", false},        {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isKestruneLink(c.argument), c.link) << c.argument;
}

// One case: the label printed on failure, the hand-off text and the pieces expected from it.
struct Split {
  const char* name;
  std::u16string text;
  std::vector<std::u16string> pieces;
};

TEST(HandOffPayload, SplitDropsCarriageReturnsNulsAndEmptyPieces) {
  // Texts with a NUL append it as a character, because a NUL inside a plain literal would end the
  // string when it is converted.
  const Split cases[] = {
      {"two paths", std::u16string(u"a\nb") + u'\0', {u"a", u"b"}},
      {"crlf endings", std::u16string(u"C:/one.png\r\n/two.png\r\n") + u'\0', {u"C:/one.png", u"/two.png"}},
      {"doubled line feed", u"a\n\nb", {u"a", u"b"}},
      {"only a nul", std::u16string(1, u'\0'), {}},
      {"empty", u"", {}},
      {"one cr kept inside a piece", u"a\r\r\nb", {u"a\r", u"b"}},
      {"trailing crs and nuls on the last", std::u16string(u"a\nb\r\r") + u'\0' + u'\0', {u"a", u"b"}},
  };
  for (const Split& c : cases) EXPECT_EQ(splitHandOffPayload(c.text), c.pieces) << c.name;
}

TEST(HandOffPayload, JoinIsLineFeedSeparatedAndNulTerminated) {
  EXPECT_EQ(joinHandOffPayload({"a", "b"}), std::u16string(u"a\nb") + u'\0');
  EXPECT_EQ(joinHandOffPayload({}), std::u16string(1, u'\0'));
  const std::vector<std::string> args{"/tmp/caf\xC3\xA9.png", "kestrune://x"};
  std::vector<std::u16string> back = splitHandOffPayload(joinHandOffPayload(args));
  // Two pieces and not three: the closing NUL is trimmed from the last argument and forms no piece
  // of its own.
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], u"/tmp/caf\u00e9.png");
}

// The router with its two channels on a messenger pair, as the window sets it up.
class LinkRouterChannels : public ::testing::Test {
 protected:
  // Clears what an earlier test may have left in the router, including its ready flags, which have
  // no setter to turn them off.
  void SetUp() override {
    LinkRouter::instance().resetForTesting();
    auto pair = toolkit::InProcessMessenger::createPair();
    app = std::move(pair.first);
    platform = std::move(pair.second);
  }
  // Runs before the fixture's members are destroyed, so the router drops its plain channel
  // pointers while the channels still exist.
  void TearDown() override { LinkRouter::instance().resetForTesting(); }

  // Separate from SetUp so that a test can route arguments before any channel exists.
  void createChannels() {
    deeplink = std::make_unique<NativeChannel>(*platform, "kestrune/deeplink", &handleDeepLinkCall);
    fileopen = std::make_unique<NativeChannel>(*platform, "kestrune/fileopen", &handleFileOpenCall);
    // The router does not own the channels; the fixture keeps them alive for as long as it may
    // send through them.
    LinkRouter::instance().setLinkChannel(deeplink.get());
    LinkRouter::instance().setFileOpenChannel(fileopen.get());
    // What the application receives.
    toolkit::MethodChannel(*app, "kestrune/fileopen").setMethodCallHandler([this](toolkit::MethodCall call, toolkit::MethodResult r) {
      received.push_back(call.method + " " + call.arguments.asString());
      r.success();
    });
    toolkit::MethodChannel(*app, "kestrune/deeplink").setMethodCallHandler([this](toolkit::MethodCall call, toolkit::MethodResult r) {
      received.push_back(call.method + " " + call.arguments.asString());
      r.success();
    });
  }

  // Asks as the application would and waits for the reply; a refused method comes out as an
  // exception.
  EncodableValue ask(const char* channel, const char* method) {
    return await(toolkit::MethodChannel(*app, channel).invokeMethod(method));
  }

  // Members are destroyed in reverse order, so the channels below go before the messengers they
  // were created on.
  std::unique_ptr<toolkit::InProcessMessenger> app, platform;
  std::unique_ptr<NativeChannel> deeplink, fileopen;
  // Each call the application gets, as its method name, a space and its text argument, in order of
  // arrival.
  std::vector<std::string> received;
};

// Follows both kinds through one run to show that they switch separately: asking for files leaves
// links held.
TEST_F(LinkRouterChannels, EachKindQueuesUntilItsFirstAskThenDeliversAtOnce) {
  LinkRouter& router = LinkRouter::instance();
  // Start-up: nothing exists yet, everything is kept.
  router.routeArguments({"/a.vellicor", "", "kestrune://first", "/b.png", "KESTRUNE://second", "/c.kestrune"});
  createChannels();
  router.routeArguments({"/d.png"});  // channels exist, but nobody asked yet
  EXPECT_TRUE(received.empty());

  EXPECT_EQ(ask("kestrune/fileopen", "getInitialFiles"),
            EncodableValue(EncodableList{"/a.vellicor", "/b.png", "/c.kestrune", "/d.png"}));
  // The first ask emptied the queue, so a repeat gives an empty list, not the same files again.
  EXPECT_EQ(ask("kestrune/fileopen", "getInitialFiles"), EncodableValue(EncodableList{}));

  // Files now go out at once, links are still held (their kind was never asked for).
  router.routeArguments({"/e.png", "kestrune://third"});
  // Sending goes through the messenger, so the test pumps until the call has arrived. Only one is
  // expected, since the link routed with it is still held.
  ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received, std::vector<std::string>{"onOpenFile /e.png"});
  EXPECT_EQ(ask("kestrune/fileopen", "getInitialFiles"), EncodableValue(EncodableList{}));

  // Only the latest link was kept.
  EXPECT_EQ(ask("kestrune/deeplink", "getInitialLink"), EncodableValue("kestrune://third"));
  // A taken link is cleared, and the reply is then null, where the file channel would give an
  // empty list.
  EXPECT_EQ(ask("kestrune/deeplink", "getInitialLink"), EncodableValue());
  router.routeArguments({"kestrune://fourth"});
  ASSERT_TRUE(pumpUntil([&] { return received.size() == 2; }));
  EXPECT_EQ(received.back(), "onLink kestrune://fourth");
}

TEST_F(LinkRouterChannels, DeliveringWithoutAChannelQueuesAgain) {
  createChannels();
  // This ask makes files ready, so below it is the missing channel alone that makes the router
  // hold the path.
  EXPECT_EQ(ask("kestrune/fileopen", "getInitialFiles"), EncodableValue(EncodableList{}));
  LinkRouter::instance().setFileOpenChannel(nullptr);
  LinkRouter::instance().routeArguments({"/late.png"});
  // Lets pending work run out first, so that an empty record means nothing was sent and not that
  // it was still on its way.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(LinkRouter::instance().takeInitialFiles(), std::vector<std::string>{"/late.png"});
}

TEST_F(LinkRouterChannels, OtherMethodsAreNotImplemented) {
  createChannels();
  LinkRouter::instance().routeArguments({"/kept.png", "kestrune://kept"});
  // Method names are matched with their letter case, and each channel refuses the other's method.
  for (auto [channel, method] : {std::pair{"kestrune/fileopen", "getinitialfiles"},
                                 {"kestrune/fileopen", "getInitialLink"},
                                 {"kestrune/deeplink", "GetInitialLink"},
                                 {"kestrune/deeplink", "getInitialFiles"}}) {
    // The handler's notImplemented reply reaches the caller as this exception.
    EXPECT_THROW(ask(channel, method), toolkit::MissingPluginException) << channel << " " << method;
  }
  // Nothing was taken by the refused calls.
  EXPECT_FALSE(LinkRouter::instance().fileDeliveryReady());
  // Taken straight from the router, which shows that the refused calls left both the file and the
  // link waiting.
  EXPECT_EQ(LinkRouter::instance().takeInitialFiles(), std::vector<std::string>{"/kept.png"});
  EXPECT_EQ(LinkRouter::instance().takeInitialLink(), std::optional<std::string>("kestrune://kept"));
}

}  // namespace
}  // namespace vellicor
