/*
 * Runs the warm-up over an in-process messenger pair, first with nobody answering and then with an
 * error reply, and expects it to finish normally both times.
 */
#include "app/vellicor_app/image_format_support.h"

#include <gtest/gtest.h>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

TEST(ImageFormatSupport, AsksForTheWritableTypesAndIgnoresFailures) {
  auto [app, platform] = toolkit::InProcessMessenger::createPair("app", "platform");
  // No handler yet: nothing is thrown.
  toolkit::testing::await(ImageFormatSupport::warmUp(*app));
  std::vector<std::string> asked;
  toolkit::MethodChannel(*platform, "kestrune/image-encoder")
      .setMethodCallHandler([&](toolkit::MethodCall call, toolkit::MethodResult result) {
        asked.push_back(call.method);
        result.error("unavailable", "no encoder");
      });
  toolkit::testing::await(ImageFormatSupport::warmUp(*app));
  // Exactly one name: the second warm-up asks once, and the first, made before the handler was
  // there, is not delivered late.
  EXPECT_EQ(asked, std::vector<std::string>{"writableTypes"});
}

}  // namespace
}  // namespace kestrune
