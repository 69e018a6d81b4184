/*
 * Runs the warm-up against a fake platform in the same process. A messenger pair joins the two
 * sides: the capabilities send through one end, and the handlers a test installs answer on the
 * other. Preferences are held in memory, so cached results can be planted and inspected. The
 * capability state is process-wide, which is why it is reset around each fixture test and again
 * between the cases of the cache table.
 */
#include "app/core/device_capabilities.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/core/logger.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::testing::await;
using Kind = CapabilityStatus::Kind;

// Gives each test an empty registry, a connected messenger pair and empty preferences. Channels
// without a handler behave as if the feature were absent.
class DeviceCapabilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceCapabilities::resetForTesting();
    auto [app, platform] = toolkit::InProcessMessenger::createPair();
    app_ = std::move(app);
    platform_ = std::move(platform);
    DeviceCapabilities::setMessenger(app_.get());
    // Set after the reset, which would put back 15 seconds. It keeps the test with the silent
    // handler short.
    DeviceCapabilities::setProbeTimeoutForTesting(std::chrono::milliseconds(50));
    prefs_ = std::make_shared<toolkit::InMemoryPreferences>();
    toolkit::setPreferencesForTesting(prefs_);
  }
  void TearDown() override {
    // Clears the borrowed messenger pointer before app_ is destroyed with the fixture.
    DeviceCapabilities::resetForTesting();
    toolkit::setPreferencesForTesting(nullptr);
  }
  // Answers "probe" on the capability's channel with `reply`, recording the call order.
  void serve(DeviceCapability c, EncodableValue reply) {
    // The channel object is a temporary; the handler stays registered with platform_. It captures
    // the fixture, because it appends to calls_.
    toolkit::MethodChannel(*platform_, capabilityChannel(c))
        .setMethodCallHandler([this, c, reply](toolkit::MethodCall call, toolkit::MethodResult result) {
          calls_.push_back(std::string(deviceCapabilityName(c)) + "." + call.method);
          result.success(reply);
        });
  }

  std::unique_ptr<toolkit::InProcessMessenger> app_, platform_;
  std::shared_ptr<toolkit::InMemoryPreferences> prefs_;
  std::vector<std::string> calls_;
};

EncodableValue map(std::initializer_list<EncodableMap::value_type> entries) { return EncodableValue(EncodableMap(entries)); }

// Every handler would answer "available", yet nothing has been asked, so the queries must return
// the predictions.
TEST_F(DeviceCapabilitiesTest, BeforeWarmUpNothingIsAvailable) {
  for (auto c : {DeviceCapability::visionForeground, DeviceCapability::rawDevelop, DeviceCapability::videoExport,
                 DeviceCapability::videoDecode, DeviceCapability::extendedImageFormats}) {
    serve(c, map({{EncodableValue("available"), EncodableValue(true)}}));
    EXPECT_FALSE(DeviceCapabilities::isAvailable(c));
  }
  EXPECT_EQ(DeviceCapabilities::statusOf(DeviceCapability::visionForeground),
            CapabilityStatus::unsupported(UnsupportedReason::platform));
  EXPECT_EQ(DeviceCapabilities::statusOf(DeviceCapability::rawDevelop),
            CapabilityStatus::unsupported(UnsupportedReason::notPorted));
}

// The handlers are installed in a different order from the expected calls, which shows that the
// warm-up sets the order. The raw channel has no handler and therefore leaves no call.
TEST_F(DeviceCapabilitiesTest, RepliesMapToStatusesAndProbesRunInOrder) {
  serve(DeviceCapability::videoExport, map({{EncodableValue("available"), EncodableValue(true)}}));
  serve(DeviceCapability::videoDecode,
        map({{EncodableValue("available"), EncodableValue(false)}, {EncodableValue("reason"), EncodableValue("osVersion")}}));
  // A string instead of a boolean, and no reason given, so the result is unsupported hardware.
  serve(DeviceCapability::extendedImageFormats, map({{EncodableValue("available"), EncodableValue("true")}}));
  serve(DeviceCapability::visionForeground, EncodableValue());  // null reply
  await(DeviceCapabilities::warmUp());
  EXPECT_EQ(calls_, (std::vector<std::string>{"visionForeground.probe", "videoExport.probe", "videoDecode.probe",
                                              "extendedImageFormats.probe"}));
  EXPECT_TRUE(DeviceCapabilities::isAvailable(DeviceCapability::videoExport));
  EXPECT_EQ(DeviceCapabilities::statusOf(DeviceCapability::videoDecode), CapabilityStatus::needsUpgrade("Requires a newer OS"));
  EXPECT_EQ(DeviceCapabilities::statusOf(DeviceCapability::extendedImageFormats),
            CapabilityStatus::unsupported(UnsupportedReason::hardware));
  // No handler on the raw channel.
  EXPECT_EQ(DeviceCapabilities::statusOf(DeviceCapability::rawDevelop),
            CapabilityStatus::unsupported(UnsupportedReason::notPorted));
  EXPECT_EQ(DeviceCapabilities::statusOf(DeviceCapability::visionForeground),
            CapabilityStatus::unsupported(UnsupportedReason::platform));
  // A platform result is never cached.
  EXPECT_FALSE(prefs_->containsKey(DeviceCapabilities::visionCacheKey()));
}

// Three ways to get no usable answer: an error reply, silence, and a reply that is not a map. All
// end at the prediction, but only the first and the last are logged.
TEST_F(DeviceCapabilitiesTest, ErrorRepliesAndTimeOuts) {
  toolkit::MethodChannel(*platform_, capabilityChannel(DeviceCapability::videoExport))
      .setMethodCallHandler([](toolkit::MethodCall, toolkit::MethodResult result) { result.error("boom", "bad"); });
  toolkit::MethodChannel(*platform_, capabilityChannel(DeviceCapability::videoDecode))
      .setMethodCallHandler([](toolkit::MethodCall, toolkit::MethodResult) { /* never answers */ });
  serve(DeviceCapability::extendedImageFormats, EncodableValue(std::string("yes")));
  // Probe failures are logged at debug level, so the threshold is lowered for the warm-up and set
  // to info afterwards.
  toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
  std::vector<std::string> lines;
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& l) { lines.push_back(l); });
  await(DeviceCapabilities::warmUp());
  // The sink holds a reference to the local vector, so it is removed before that goes out of
  // scope.
  toolkit::Logger::setSink({});
  toolkit::Logger::setThreshold(toolkit::LogLevel::info);
  EXPECT_EQ(DeviceCapabilities::statusOf(DeviceCapability::videoExport),
            CapabilityStatus::unsupported(UnsupportedReason::notPorted));
  EXPECT_EQ(DeviceCapabilities::statusOf(DeviceCapability::videoDecode),
            CapabilityStatus::unsupported(UnsupportedReason::notPorted));
  EXPECT_EQ(DeviceCapabilities::statusOf(DeviceCapability::extendedImageFormats),
            CapabilityStatus::unsupported(UnsupportedReason::notPorted));
  int failures = 0;
  for (const auto& l : lines) {
    if (l.find("Capability probe failed for videoExport: ") != std::string::npos) ++failures;
    if (l.find("Capability probe failed for extendedImageFormats: ") != std::string::npos) ++failures;
    EXPECT_EQ(l.find("videoDecode"), std::string::npos) << l;  // a time-out logs nothing
  }
  // One for the error reply and one for the string reply.
  EXPECT_EQ(failures, 2);
}

// The handler always answers "available", so any other final status can only have come from the
// cache.
TEST_F(DeviceCapabilitiesTest, VisionCacheDecidesWhetherTheChannelIsAsked) {
  struct Case {
    const char* cached;
    bool asked;
    CapabilityStatus want;
  };
  // The first three texts are used as they are. The last three lead to a call: a platform result
  // is not accepted from the cache, "bogus" is no known reason, and "Available" differs in case.
  const Case cases[] = {
      {"unsupported:hardware", false, CapabilityStatus::unsupported(UnsupportedReason::hardware)},
      {"needsUpgrade", false, CapabilityStatus::needsUpgrade("Requires macOS 14")},
      {"available", false, CapabilityStatus::available()},
      {"unsupported:platform", true, CapabilityStatus::available()},
      {"unsupported:bogus", true, CapabilityStatus::available()},
      {"Available", true, CapabilityStatus::available()},
  };
  for (const Case& c : cases) {
    // Without the reset the status of the first case would stay, since stored results are not
    // overwritten. It also drops the messenger, which has to be set again.
    DeviceCapabilities::resetForTesting();
    DeviceCapabilities::setMessenger(app_.get());
    calls_.clear();
    prefs_->setString(DeviceCapabilities::visionCacheKey(), c.cached);
    serve(DeviceCapability::visionForeground, map({{EncodableValue("available"), EncodableValue(true)}}));
    await(DeviceCapabilities::warmUp());
    // The foreground capability is probed first, so its call, if made, is the first entry.
    EXPECT_EQ(!calls_.empty() && calls_[0] == "visionForeground.probe", c.asked) << c.cached;
    EXPECT_EQ(DeviceCapabilities::statusOf(DeviceCapability::visionForeground), c.want) << c.cached;
    if (c.asked) {
      // The fresh answer has replaced the planted text.
      EXPECT_EQ(prefs_->getString(DeviceCapabilities::visionCacheKey()), "available");
    }
  }
}

// needsUpgrade is left out of the round trip because its requirement is not stored: "x" would come
// back as "Requires macOS 14".
TEST(CapabilityTextTest, EncodeAndDecode) {
  for (const auto& s : {CapabilityStatus::available(), CapabilityStatus::unsupported(UnsupportedReason::hardware),
                        CapabilityStatus::unsupported(UnsupportedReason::notPorted),
                        CapabilityStatus::unsupported(UnsupportedReason::platform)}) {
    EXPECT_EQ(DeviceCapabilities::decode(DeviceCapabilities::encode(s)), s);
  }
  EXPECT_EQ(DeviceCapabilities::encode(CapabilityStatus::needsUpgrade("x")), "needsUpgrade");
  EXPECT_EQ(DeviceCapabilities::encode(CapabilityStatus::unsupported(UnsupportedReason::notPorted)), "unsupported:notPorted");
  // The prefix alone leaves an empty reason, which matches no name.
  EXPECT_FALSE(DeviceCapabilities::decode("unsupported:"));
  EXPECT_FALSE(DeviceCapabilities::decode(""));
  EXPECT_EQ(DeviceCapabilities::visionCacheKey().rfind("kestrune_capability_v1_visionForeground_", 0), 0u);
}

// Holds for a build whose edition is "Vellicor", the default when the build sets none. The second
// check differs only in case.
TEST(EditionCheckTest, MismatchText) {
  EXPECT_FALSE(editionBundleMismatch("Vellicor"));
  EXPECT_EQ(editionBundleMismatch("vellicor"),
            "This vellicor bundle was built for the Vellicor edition - build it with -DKESTRUNE_EDITION matching its flavor.");
}

}  // namespace
}  // namespace kestrune
