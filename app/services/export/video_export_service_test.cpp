/*
 * Runs the export loop against a scripted encoder on an in-process message channel and compares
 * the order of events. The render, progress and finishing hooks write to the same log as the
 * encoder's answers, so one list shows how the two sides interleave. A case sets the encoder's
 * answers and the frame at which something goes wrong, runCase turns that into a request, and the
 * result is reduced to a path or an error text. The other tests cover side rounding, the cancel
 * token, the RGBA image and the save dialog, the last with in-memory preferences and scripted
 * dialogs.
 */
#include "app/services/export/video_export_service.h"

#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/services/export/native_video_encoder.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/plugins/file_dialogs.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::MethodCall;
using toolkit::MethodResult;

// How the scripted encoder answers one method: success (with a value), an error with a
// code, or "not implemented".
struct Answer {
  // The defaults make a plain Answer{} a success with a null value, which the case where finish
  // gives no path relies on.
  enum Kind { ok, error, missing } kind = ok;
  EncodableValue value{};
  std::string code{};
};

// A scripted platform side of "kestrune/video-encoder": it records every call in one log
// with the loop's own events, answers each call one event-loop turn later, and checks the
// argument kinds the executable relies on.
class ScriptedEncoder {
 public:
  // The service talks to the first end of the pair and the handler listens on the second. The
  // messenger is set for the class, not per export, so the ScriptedEncoder built last receives the
  // calls.
  ScriptedEncoder() : pair_(toolkit::InProcessMessenger::createPair()),
                      channel_(*pair_.second, NativeVideoEncoder::kChannelName) {
    NativeVideoEncoder::setMessenger(pair_.first.get());
    channel_.setMethodCallHandler([this](MethodCall call, MethodResult result) { handle(std::move(call), result); });
  }
  // Clears the messenger before pair_ is destroyed, so that no pointer to a dead messenger stays
  // behind for a later test.
  ~ScriptedEncoder() { NativeVideoEncoder::setMessenger(nullptr); }

  // Encoder entries are added when a call is answered, not when it arrives; an error answer ends
  // in " !CODE" and an unimplemented one in " ?".
  std::vector<std::string> log;
  std::map<std::string, Answer> answers;  // by method; "appendFrame 3" for one frame
  std::vector<std::string> argumentFaults;

 private:
  // Checks the arguments and builds two strings: entry goes to the log, key selects the answer.
  // They differ for beginSession, whose entry carries size, rate and path while its key stays the
  // bare method name.
  void handle(MethodCall call, MethodResult result) {
    std::string entry = call.method;
    std::string key = call.method;
    if (call.method == "beginSession") {
      std::vector<std::string> keys;
      if (call.arguments.isMap()) {
        for (const auto& [k, v] : call.arguments.asMap()) keys.push_back(k.get<std::string>());
      }
      // The comparison is ordered, so the keys must come in this order as well as be complete.
      if (keys != std::vector<std::string>{"path", "width", "height", "fps"}) argumentFaults.push_back("begin keys");
      const auto* w = call.argument(std::string("width"));
      const auto* h = call.argument(std::string("height"));
      const auto* fps = call.argument(std::string("fps"));
      const auto* path = call.argument(std::string("path"));
      if (!w || !h || !fps || !path || !w->getIf<std::int32_t>() || !h->getIf<std::int32_t>() ||
          !fps->getIf<std::int32_t>() || !path->getIf<std::string>()) {
        argumentFaults.push_back("begin kinds");
      } else {
        width_ = *w->getIf<std::int32_t>();
        height_ = *h->getIf<std::int32_t>();
        entry += " " + std::to_string(width_) + "x" + std::to_string(height_) + "@" +
                 std::to_string(*fps->getIf<std::int32_t>()) + " " + *path->getIf<std::string>();
      }
    } else if (call.method == "appendFrame") {
      const auto* rgba = call.argument(std::string("rgba"));
      const auto* index = call.argument(std::string("frameIndex"));
      if (!rgba || !index || !rgba->getIf<std::vector<std::uint8_t>>() || !index->getIf<std::int32_t>()) {
        argumentFaults.push_back("append kinds");
      } else {
        // Uses the size announced by beginSession. The cast comes first so that the product is
        // computed in std::size_t; for 4 x 2 it is 32 bytes.
        if (rgba->getIf<std::vector<std::uint8_t>>()->size() != std::size_t(width_) * height_ * 4) {
          argumentFaults.push_back("append size");
        }
        entry += " " + std::to_string(*index->getIf<std::int32_t>());
        // The key is now, for example, "appendFrame 1", which lets a case fail a single frame.
        key = entry;
      }
    }
    Answer answer;
    // The most specific entry wins: the key with the frame number, then the bare method, then the
    // default. An unscripted finish gets a path, because the export fails without one; other
    // unscripted methods succeed with null.
    if (auto it = answers.find(key); it != answers.end()) answer = it->second;
    else if (auto m = answers.find(call.method); m != answers.end()) answer = m->second;
    else if (call.method == "finish") answer.value = std::string("/out/video.mp4");
    // The answer arrives later, as the executable's does; the log shows when.
    QTimer::singleShot(0, [this, entry, answer, result] {
      // The entry is logged before the reply is sent, so whatever the loop does on receiving it is
      // logged later. A "render 1" after "appendFrame 0" therefore shows that the loop waited for
      // the answer before asking for the next frame.
      switch (answer.kind) {
        case Answer::ok:
          log.push_back(entry);
          result.success(answer.value);
          break;
        case Answer::error:
          log.push_back(entry + " !" + answer.code);
          result.error(answer.code, answer.code + " message");
          break;
        case Answer::missing:
          log.push_back(entry + " ?");
          result.notImplemented();
          break;
      }
    });
  }

  // Declared before channel_, which is built on the second messenger and, by reverse destruction
  // order, goes away before it.
  std::pair<std::unique_ptr<toolkit::InProcessMessenger>, std::unique_ptr<toolkit::InProcessMessenger>> pair_;
  toolkit::MethodChannel channel_;
  int width_ = 0;
  int height_ = 0;
};

// A cancelled export has neither a path nor an error, so a default Outcome is the expected result
// of a cancel.
struct Outcome {
  std::optional<std::string> path;
  std::string error;  // empty when it succeeded or was cancelled
};

// What the loop does around the encoder: frames rendered, progress, finishing and the
// token, driven by the hooks of a case.
struct LoopCase {
  std::string name;
  int frameCount = 3;
  std::map<std::string, Answer> answers{};
  // Compared with the count of frames handed over, which is 1 at the first callback, so 0 would
  // never cancel. The value -1 turns off this hook and the three below.
  int cancelBeforeRender = -1;  // cancel from the progress callback that precedes frame i
  int cancelWhileRendering = -1;
  int wrongSizeFrame = -1;
  int throwingFrame = -1;
  std::vector<std::string> expectedLog{};
  Outcome expected{};
};

// Runs one export to its end; the log stays in the encoder for the caller to compare. The request
// gets width and height unrounded, while the frames are made at the even size. The hooks hold c
// and encoder by reference, so both must outlive the export.
Outcome runCase(const LoopCase& c, ScriptedEncoder& encoder, int width = 4, int height = 2) {
  encoder.answers = c.answers;
  auto token = std::make_shared<VideoExportCancelToken>();
  VideoExportRequest r;
  r.cancelToken = token;
  r.fps = 30;
  r.frameCount = c.frameCount;
  r.width = width;
  r.height = height;
  r.outputPath = "/out/video.mp4";
  const int w = VideoExportService::evenSide(width), h = VideoExportService::evenSide(height);
  // A coroutine lambda's captures live in the closure, not in the coroutine frame, so the closure
  // must stay alive until the returned task is finished. A throw in the body reaches the loop when
  // it awaits the task.
  r.frameAt = [&c, &encoder, token, w, h](int i) -> QCoro::Task<std::vector<std::uint8_t>> {
    encoder.log.push_back("render " + std::to_string(i));
    // A full-size frame is still returned after this, so a missing appendFrame in the log is due
    // to the token and not to the frame.
    if (i == c.cancelWhileRendering) token->cancel();
    if (i == c.throwingFrame) throw std::runtime_error("render failed");
    std::size_t n = std::size_t(w) * h * 4;
    if (i == c.wrongSizeFrame) n = 12;
    co_return std::vector<std::uint8_t>(n, static_cast<std::uint8_t>(i));
  };
  r.onProgress = [&c, &encoder, token](int done, int total) {
    encoder.log.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
    if (done == c.cancelBeforeRender) token->cancel();
  };
  r.onFinishing = [&encoder] { encoder.log.push_back("finishing"); };
  Outcome out;
  try {
    // PlatformException is caught first to keep its code. The "platform" prefix tells the
    // encoder's error answers from the loop's own errors and from a missing implementation, which
    // come through the second handler as plain text.
    out.path = toolkit::testing::await(VideoExportService().exportMp4Rgba(r));
  } catch (const toolkit::PlatformException& e) {
    out.error = "platform " + e.code;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

const std::string kBegin = "beginSession 4x2@30 /out/video.mp4";
Answer fail(std::string code) { return {Answer::error, {}, std::move(code)}; }

TEST(VideoExportLoop, CallSequences) {
  // In the last row "cancel" is expected twice: the token makes the loop send it, its error answer
  // counts as a failure of the open session, and that failure sends it again. An error answer to
  // this closing call is dropped in favour of the first error, whereas a missing implementation
  // replaces it. Designated initialisers must follow the field order of LoopCase, so answers
  // stands before the cancel fields.
  const std::vector<LoopCase> cases = {
      {.name = "three frames",
       .expectedLog = {kBegin, "render 0", "appendFrame 0", "progress 1/3", "render 1", "appendFrame 1",
                       "progress 2/3", "render 2", "appendFrame 2", "progress 3/3", "finishing", "finish"},
       .expected = {"/out/video.mp4", ""}},
      {.name = "no frames", .frameCount = 0, .expectedLog = {kBegin, "finishing", "finish"},
       .expected = {"/out/video.mp4", ""}},
      {.name = "cancel before the first render is seen at the first check", .frameCount = 2,
       .cancelBeforeRender = 1,
       .expectedLog = {kBegin, "render 0", "appendFrame 0", "progress 1/2", "cancel"}, .expected = {}},
      {.name = "cancel before the last frame", .cancelBeforeRender = 2,
       .expectedLog = {kBegin, "render 0", "appendFrame 0", "progress 1/3", "render 1", "appendFrame 1",
                       "progress 2/3", "cancel"},
       .expected = {}},
      {.name = "cancel while a frame renders sends no frame", .cancelWhileRendering = 1,
       .expectedLog = {kBegin, "render 0", "appendFrame 0", "progress 1/3", "render 1", "cancel"}, .expected = {}},
      {.name = "cancel while the first frame renders", .cancelWhileRendering = 0,
       .expectedLog = {kBegin, "render 0", "cancel"}, .expected = {}},
      {.name = "frame of the wrong size", .wrongSizeFrame = 1,
       .expectedLog = {kBegin, "render 0", "appendFrame 0", "progress 1/3", "render 1", "cancel"},
       .expected = {std::nullopt, "Frame 1 has 12 bytes, expected 32 (4\u00D72 RGBA)."}},
      {.name = "render fails", .throwingFrame = 0,
       .expectedLog = {kBegin, "render 0", "cancel"}, .expected = {std::nullopt, "render failed"}},
      {.name = "beginSession fails and nothing follows", .answers = {{"beginSession", fail("SESSION_ACTIVE")}},
       .expectedLog = {kBegin + " !SESSION_ACTIVE"}, .expected = {std::nullopt, "platform SESSION_ACTIVE"}},
      {.name = "appendFrame fails", .answers = {{"appendFrame 1", fail("APPEND_FAILED")}},
       .expectedLog = {kBegin, "render 0", "appendFrame 0", "progress 1/3", "render 1",
                       "appendFrame 1 !APPEND_FAILED", "cancel"},
       .expected = {std::nullopt, "platform APPEND_FAILED"}},
      {.name = "finish fails", .frameCount = 1, .answers = {{"finish", fail("FINISH_FAILED")}},
       .expectedLog = {kBegin, "render 0", "appendFrame 0", "progress 1/1", "finishing", "finish !FINISH_FAILED",
                       "cancel"},
       .expected = {std::nullopt, "platform FINISH_FAILED"}},
      {.name = "finish answers no path", .frameCount = 1, .answers = {{"finish", Answer{}}},
       .expectedLog = {kBegin, "render 0", "appendFrame 0", "progress 1/1", "finishing", "finish", "cancel"},
       .expected = {std::nullopt, "Video encoder returned no output path"}},
      {.name = "finish answers an empty path", .frameCount = 0,
       .answers = {{"finish", Answer{Answer::ok, std::string()}}},
       .expectedLog = {kBegin, "finishing", "finish", "cancel"},
       .expected = {std::nullopt, "Video encoder returned no output path"}},
      {.name = "an error answer of cancel keeps the first error",
       .answers = {{"appendFrame 0", fail("APPEND_FAILED")}, {"cancel", fail("CANCEL_FAILED")}},
       .expectedLog = {kBegin, "render 0", "appendFrame 0 !APPEND_FAILED", "cancel !CANCEL_FAILED"},
       .expected = {std::nullopt, "platform APPEND_FAILED"}},
      {.name = "a cancel nobody answers replaces the first error",
       .answers = {{"appendFrame 0", fail("APPEND_FAILED")}, {"cancel", Answer{Answer::missing}}},
       .expectedLog = {kBegin, "render 0", "appendFrame 0 !APPEND_FAILED", "cancel ?"},
       .expected = {std::nullopt, "No implementation found for method cancel on channel kestrune/video-encoder"}},
      {.name = "a failing cancel after the token is reported",
       .answers = {{"cancel", fail("CANCEL_FAILED")}}, .cancelBeforeRender = 1,
       .expectedLog = {kBegin, "render 0", "appendFrame 0", "progress 1/3", "cancel !CANCEL_FAILED",
                       "cancel !CANCEL_FAILED"},
       .expected = {std::nullopt, "platform CANCEL_FAILED"}},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEncoder encoder;
    const Outcome out = runCase(c, encoder);
    // The whole log is compared, so an extra call fails a case just as a missing one does.
    EXPECT_EQ(encoder.log, c.expectedLog);
    EXPECT_EQ(out.path, c.expected.path);
    EXPECT_EQ(out.error, c.expected.error);
    // front() is evaluated only when the check fails, that is when the list has an entry.
    EXPECT_TRUE(encoder.argumentFaults.empty()) << encoder.argumentFaults.front();
  }
}

TEST(VideoExportLoop, SizesAreForcedEven) {
  // Below 2, clearing the lowest bit would not do: 1 would become 0 and -5 would stay negative, so
  // these sides are raised to 2.
  const std::pair<int, int> sides[] = {{1081, 1080}, {1921, 1920}, {1080, 1080}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {-5, 2}};
  for (auto [in, out] : sides) EXPECT_EQ(VideoExportService::evenSide(in), out) << in;

  // The session and the frame check use the even size: a 5 x 3 request records 4 x 2.
  ScriptedEncoder encoder;
  LoopCase one{.name = "odd", .frameCount = 1};
  const Outcome out = runCase(one, encoder, 5, 3);
  EXPECT_EQ(out.error, "");
  ASSERT_FALSE(encoder.log.empty());
  EXPECT_EQ(encoder.log.front(), kBegin);
  EXPECT_TRUE(encoder.argumentFaults.empty());

  // Takes over as the receiver although encoder is still alive. A 1 x 1 request is raised to 2 x
  // 2.
  ScriptedEncoder tiny;
  runCase(one, tiny, 1, 1);
  ASSERT_FALSE(tiny.log.empty());
  EXPECT_EQ(tiny.log.front(), "beginSession 2x2@30 /out/video.mp4");
}

TEST(VideoExportLoop, WithoutEncoderTheBeginFails) {
  // Set explicitly, so that the result does not depend on the tests that ran before.
  NativeVideoEncoder::setMessenger(nullptr);
  VideoExportRequest r;
  r.frameCount = 1;
  r.width = r.height = 2;
  bool rendered = false;
  r.frameAt = [&rendered](int) -> QCoro::Task<std::vector<std::uint8_t>> {
    rendered = true;
    co_return std::vector<std::uint8_t>(16);
  };
  EXPECT_THROW(toolkit::testing::await(VideoExportService().exportMp4Rgba(r)), toolkit::MissingPluginException);
  // Shows that the export gives up at beginSession, before it asks for a frame.
  EXPECT_FALSE(rendered);
}

TEST(VideoExportCancelToken, StartsClearAndStaysCancelled) {
  VideoExportCancelToken token;
  EXPECT_FALSE(token.cancelled());
  EXPECT_TRUE(token.cancel());
  // A repeated cancel returns true again and does not toggle the flag.
  EXPECT_TRUE(token.cancel());
  EXPECT_TRUE(token.cancelled());
}

TEST(VideoExportService, ImageFromRgbaKeepsStraightPixels) {
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 128};
  toolkit::Image image = toolkit::testing::await(VideoExportService::imageFromRgba(rgba, 2, 1));
  EXPECT_EQ(image.width(), 2);
  EXPECT_EQ(image.height(), 1);
  const std::vector<std::uint8_t> straight = image.straightBytes();
  EXPECT_EQ(std::vector<std::uint8_t>(straight.begin(), straight.begin() + 4), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(straight[6], 255);  // blue survives premultiplication at alpha 128
  EXPECT_EQ(straight[7], 128);
  // The same 8 bytes are too few for 2 x 2 pixels, which need 16.
  EXPECT_THROW(toolkit::testing::await(VideoExportService::imageFromRgba(rgba, 2, 2)), std::invalid_argument);
}

// Replaces the preferences and file dialogs with fakes. The fixture keeps its own pointers to them
// so that a test can queue answers and read back what was asked or stored.
class PickOutputPath : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs_ = std::make_shared<toolkit::InMemoryPreferences>();
    toolkit::setPreferencesForTesting(prefs_);
    dialogs_ = std::make_shared<toolkit::ScriptedFileDialogs>();
    toolkit::setFileDialogsForTesting(dialogs_);
  }
  // The replacements are not tied to the fixture's life; without this, later tests would still use
  // them.
  void TearDown() override {
    toolkit::setFileDialogsForTesting(nullptr);
    toolkit::setPreferencesForTesting(nullptr);
  }
  std::shared_ptr<toolkit::InMemoryPreferences> prefs_;
  std::shared_ptr<toolkit::ScriptedFileDialogs> dialogs_;
  QTemporaryDir dir_;
};

TEST_F(PickOutputPath, AsksInTheLastExportFolderAndRemembersThePick) {
  const std::filesystem::path first = dir_.path().toStdString();
  const std::filesystem::path second = first / "clips";
  std::filesystem::create_directories(second);
  prefs_->setString("kestrune_last_dir_export", first.string());
  // The picked name has no extension, so the path expected below shows that ".mp4" is added.
  dialogs_->enqueuePath(second / "launch");

  const auto picked = toolkit::testing::await(VideoExportService().pickOutputPath("Showcase"));
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, (second / "launch.mp4").string());
  ASSERT_EQ(dialogs_->calls().size(), 1u);
  const toolkit::ScriptedFileDialogs::Call& asked = dialogs_->calls().front();
  EXPECT_EQ(asked.kind, toolkit::ScriptedFileDialogs::Kind::saveFile);
  EXPECT_EQ(asked.title, "Export Video");
  EXPECT_EQ(asked.suggestedName, "Showcase.mp4");
  EXPECT_EQ(asked.initialDirectory, first);
  ASSERT_EQ(asked.typeGroups.size(), 1u);
  EXPECT_EQ(asked.typeGroups.front().extensions, std::vector<std::string>{"mp4"});
  // The folder of the picked file is stored, not the one the dialog opened in.
  EXPECT_EQ(prefs_->getString("kestrune_last_dir_export"), second.string());
}

TEST_F(PickOutputPath, CancelKeepsTheFolder) {
  prefs_->setString("kestrune_last_dir_export", dir_.path().toStdString());
  dialogs_->enqueueCancel();
  EXPECT_EQ(toolkit::testing::await(VideoExportService().pickOutputPath("Showcase")), std::nullopt);
  EXPECT_EQ(prefs_->getString("kestrune_last_dir_export"), dir_.path().toStdString());
}

}  // namespace
}  // namespace kestrune
