/*
 * Drives both handlers through real method channels joined by an in-process messenger pair, so
 * replies pass through the channel layer before they are checked. The platform end holds the
 * handler and the app end makes the call. Each test gets a folder of its own, which serves as the
 * path to measure and is removed afterwards.
 */
#include "runner/services/system_channels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/testing/test_support.h"

namespace vellicor {
namespace {

using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::testing::await;

class SystemChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pair = toolkit::InProcessMessenger::createPair();
    app = std::move(pair.first);
    platform = std::move(pair.second);
    // The random seed and the test's name both go into the folder name, so tests of one run do not
    // share a folder and one test's cleanup leaves the others alone.
    folder = std::filesystem::temp_directory_path() /
             ("vellicor_system_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // The handler is registered before the call is made, and both channel objects live until await
  // has returned the answer. An error reply leaves this method as an exception, which the argument
  // test relies on.
  EncodableValue freeSpace(const EncodableValue& arguments) {
    NativeChannel channel(*platform, "kestrune/system", &handleSystemCall);
    toolkit::MethodChannel caller(*app, "kestrune/system");
    return await(caller.invokeMethod("freeDiskSpaceBytes", arguments));
  }

  std::unique_ptr<toolkit::InProcessMessenger> app, platform;
  std::filesystem::path folder;
};

TEST_F(SystemChannels, CursorMethodsAnswerNullAndOthersAreUnknown) {
  NativeChannel channel(*platform, "kestrune/cursor", &handleCursorCall);
  toolkit::MethodChannel caller(*app, "kestrune/cursor");
  for (const char* method : {"setZoomIn", "setZoomOut", "reset"}) {
    // Null, a map and a bare number all get the same null answer, because the cursor handler never
    // looks at its arguments.
    for (const EncodableValue& arguments : {EncodableValue(), EncodableValue(EncodableMap{{"x", 1}}), EncodableValue(3)}) {
      EXPECT_TRUE(await(caller.invokeMethod(method, arguments)).isNull()) << method;
    }
  }
  // Names that differ only in case or length are unknown, and so is the disk method, which belongs
  // to the other channel's handler.
  for (const char* method : {"setzoomin", "Reset", "setZoom", "freeDiskSpaceBytes"}) {
    EXPECT_THROW(await(caller.invokeMethod(method)), toolkit::MissingPluginException) << method;
  }
}

TEST_F(SystemChannels, FreeSpaceOfAFolderIsAPositiveInt64) {
  const EncodableValue answer = freeSpace(EncodableMap{{"path", folder.string()}});
  const std::int64_t* bytes = answer.getIf<std::int64_t>();
  ASSERT_NE(bytes, nullptr) << answer;
  EXPECT_GT(*bytes, 0);
  // A count the 32-bit kind cannot hold still comes back whole: it is the kind, not the size.
  EXPECT_EQ(answer.getIf<std::int32_t>(), nullptr);
}

TEST_F(SystemChannels, FreeSpaceIsNullForAMissingFolderAndForAFile) {
  // The file exists and can be read, so its null comes from the directory check, while the missing
  // path fails already in stat.
  const std::filesystem::path file = folder / "plain.txt";
  std::ofstream(file) << "x";
  EXPECT_TRUE(freeSpace(EncodableMap{{"path", (folder / "missing").string()}}).isNull());
  EXPECT_TRUE(freeSpace(EncodableMap{{"path", file.string()}}).isNull());
}

TEST_F(SystemChannels, FreeSpaceArgumentsAreCheckedAndOtherMethodsAreUnknown) {
  // Each entry fails the check in its own way: no arguments, a bare string instead of a map, no
  // key, an empty path, a number as the path, and a key with the wrong case.
  for (const EncodableValue& arguments :
       {EncodableValue(), EncodableValue(folder.string()), EncodableValue(EncodableMap{}),
        EncodableValue(EncodableMap{{"path", ""}}), EncodableValue(EncodableMap{{"path", 4}}),
        EncodableValue(EncodableMap{{"Path", folder.string()}})}) {
    try {
      freeSpace(arguments);
      // Reached only when no exception was thrown, so an unexpected answer fails the test instead
      // of passing unnoticed.
      ADD_FAILURE() << "answered " << arguments;
    } catch (const toolkit::PlatformException& e) {
      EXPECT_EQ(e.code, "INVALID_ARGS") << arguments;
      EXPECT_EQ(e.message, "freeDiskSpaceBytes requires { path }");
      EXPECT_TRUE(e.details.isNull());
    }
  }
  NativeChannel channel(*platform, "kestrune/system", &handleSystemCall);
  toolkit::MethodChannel caller(*app, "kestrune/system");
  EXPECT_THROW(await(caller.invokeMethod("freediskspacebytes", EncodableMap{{"path", folder.string()}})),
               toolkit::MissingPluginException);
}

}  // namespace
}  // namespace vellicor
