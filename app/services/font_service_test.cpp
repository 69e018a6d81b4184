/*
 * Tests the font service against a fake that sits at the other end of an in-process messenger pair
 * and records each call. The fake's fields decide whether it answers with a value, answers with an
 * error or holds the reply back, and they can be changed between calls. That is how the tests tell
 * a stored family answer from a new request, and how they control the order in which overlapping
 * replies arrive.
 */
#include "app/services/font_service.h"

#include <gtest/gtest.h>

#include "toolkit/channels/method_channel.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::EncodableList;
using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::testing::await;

// The executable's side played by a fake: it answers each method with a set value or error.
class FakeFontsChannel {
 public:
  FakeFontsChannel() : pair_(toolkit::InProcessMessenger::createPair()), channel_(*pair_.second, "kestrune/fonts") {
    channel_.setMethodCallHandler([this](toolkit::MethodCall call, toolkit::MethodResult result) {
      calls.push_back(call.method);
      arguments.push_back(call.arguments);
      // Checked before error and the method name, so a held call is answered only through the
      // stored result, whatever the other fields say.
      if (hold) return held.push_back(result);
      if (error) return result.error("UNAVAILABLE", "no fonts here");
      if (call.method == "getAvailableFontFamilies") return result.success(families);
      if (call.method == "getFontFaceFiles") return result.success(faces);
      result.notImplemented();
    });
  }
  toolkit::BinaryMessenger* messenger() { return pair_.first.get(); }

  EncodableValue families;
  EncodableValue faces;
  bool error = false;
  bool hold = false;                       // keep the calls unanswered in `held`
  std::vector<toolkit::MethodResult> held;
  std::vector<std::string> calls;
  std::vector<EncodableValue> arguments;

 private:
  // channel_ refers to the second messenger, so the pair must be declared first to be built before
  // it and destroyed after it.
  std::pair<std::unique_ptr<toolkit::InProcessMessenger>, std::unique_ptr<toolkit::InProcessMessenger>> pair_;
  toolkit::MethodChannel channel_;
};

// Takes weight and italic as raw values so that a test can pass a wrong kind. A null italic leaves
// the key out altogether, which is different from false.
EncodableMap faceEntry(const char* path, EncodableValue weight, EncodableValue italic = false) {
  EncodableMap m{{"path", path}, {"faceIndex", 0}, {"weight", weight}, {"postScriptName", "PS"}};
  if (!italic.isNull()) m[EncodableValue("italic")] = italic;
  return m;
}

TEST(FontServiceFamilies, AreAskedOncePerObject) {
  FakeFontsChannel fake;
  fake.families = EncodableList{"Inter", "Noto Sans"};
  FontService service(fake.messenger());
  EXPECT_EQ(await(service.getAvailableFontFamilies()), (std::vector<std::string>{"Inter", "Noto Sans"}));
  // The fake would now answer differently, so getting the old names again shows that they were
  // stored.
  fake.families = EncodableList{"Changed"};
  EXPECT_EQ(await(service.getAvailableFontFamilies()), (std::vector<std::string>{"Inter", "Noto Sans"}));
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"getAvailableFontFamilies"}));
  // A new object asks again.
  EXPECT_EQ(await(FontService(fake.messenger()).getAvailableFontFamilies()), (std::vector<std::string>{"Changed"}));
}

TEST(FontServiceFamilies, FallBackToTheCommonFamiliesOnAnyFailure) {
  const std::vector<std::string> fallback = {"Arial",    "Calibri",  "Cambria", "Consolas",        "Courier New",
                                             "Georgia",  "Segoe UI", "Tahoma",  "Times New Roman", "Verdana"};
  EXPECT_EQ(FontService::fallbackFamilies(), fallback);
  struct Case {
    const char* what;
    EncodableValue reply;
    bool error;
    std::vector<std::string> expected;
  };
  // A null reply is a valid answer meaning no families, so it gives an empty list and not the
  // fallback. The number 3 beside "Inter" spoils the whole reply, and the fallback replaces both.
  const Case cases[] = {
      {"an error", EncodableValue(), true, fallback},
      {"null", EncodableValue(), false, {}},
      {"an empty list", EncodableList{}, false, {}},
      {"a map", EncodableMap{{"a", 1}}, false, fallback},
      {"a number among the names", EncodableList{"Inter", 3}, false, fallback},
  };
  for (const auto& c : cases) {
    FakeFontsChannel fake;
    fake.families = c.reply;
    fake.error = c.error;
    FontService service(fake.messenger());
    EXPECT_EQ(await(service.getAvailableFontFamilies()), c.expected) << c.what;
    // The fallback is kept as the answer too.
    fake.error = false;
    // The channel works from here on, yet the first result must stay and the call count must
    // remain 1.
    fake.families = EncodableList{"Later"};
    EXPECT_EQ(await(service.getAvailableFontFamilies()), c.expected) << c.what;
    EXPECT_EQ(fake.calls.size(), 1u) << c.what;
  }
  FontService noChannel(nullptr);
  EXPECT_EQ(await(noChannel.getAvailableFontFamilies()), fallback);
  // A messenger whose other side has no handler for the channel.
  auto pair = toolkit::InProcessMessenger::createPair();
  FontService unanswered(pair.first.get());
  EXPECT_EQ(await(unanswered.getAvailableFontFamilies()), fallback);
}

// Calls made before the first reply all ask; whichever reply comes last is kept.
TEST(FontServiceFamilies, OverlappingCallsKeepTheLastReply) {
  FakeFontsChannel fake;
  fake.hold = true;
  FontService service(fake.messenger());
  auto first = service.getAvailableFontFamilies();
  auto second = service.getAvailableFontFamilies();
  // Both calls must have reached the fake before one is answered; otherwise the second could find
  // a stored answer and never ask.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return fake.held.size() == 2; }));
  // Answered in reverse order: "Second" is stored first, then "First" overwrites it. Each caller
  // still receives the reply to its own call.
  fake.held[1].success(EncodableList{"Second"});
  fake.held[0].success(EncodableList{"First"});
  EXPECT_EQ(await(std::move(second)), (std::vector<std::string>{"Second"}));
  EXPECT_EQ(await(std::move(first)), (std::vector<std::string>{"First"}));
  EXPECT_EQ(await(service.getAvailableFontFamilies()), (std::vector<std::string>{"First"}));
  // Still two, because the third request was served from the stored list.
  EXPECT_EQ(fake.calls.size(), 2u);
}

TEST(FontServiceFaces, KeepTheWellFormedEntries) {
  FakeFontsChannel fake;
  // Two of the five entries survive. The weight 400.0 is accepted as 400, while the string, the
  // entry without "italic" and the one with a text weight are left out.
  fake.faces = EncodableList{
      faceEntry("/a.ttf", 400.0),
      "not a map",
      faceEntry("/b.ttf", 700, EncodableValue()),  // no "italic"
      faceEntry("/c.ttf", "bold"),
      faceEntry("/d.ttc", 300, true),
  };
  FontService service(fake.messenger());
  EXPECT_EQ(await(service.getFontFaceFiles("Inter")), (std::vector<NativeFontFace>{{"/a.ttf", 0, 400, false, "PS"},
                                                                                   {"/d.ttc", 0, 300, true, "PS"}}));
  EXPECT_EQ(fake.arguments.back(), EncodableValue(EncodableMap{{"family", "Inter"}}));
  // Asked afresh each time.
  await(service.getFontFaceFiles("Inter"));
  // Unlike the families, the faces are not stored, so the same family is asked for twice.
  EXPECT_EQ(fake.calls.size(), 2u);
}

TEST(FontServiceFaces, AreEmptyOnAnyFailure) {
  struct Case {
    const char* what;
    EncodableValue reply;
    bool error;
  };
  // The error case carries a well-formed face as its reply, but the fake's error flag comes first,
  // so that face is never sent.
  const Case cases[] = {
      {"an error", EncodableList{faceEntry("/a.ttf", 400)}, true},
      {"null", EncodableValue(), false},
      {"a string", "files", false},
  };
  for (const auto& c : cases) {
    FakeFontsChannel fake;
    fake.faces = c.reply;
    fake.error = c.error;
    EXPECT_TRUE(await(FontService(fake.messenger()).getFontFaceFiles("Inter")).empty()) << c.what;
  }
  EXPECT_TRUE(await(FontService(nullptr).getFontFaceFiles("Inter")).empty());
}

}  // namespace
}  // namespace kestrune
