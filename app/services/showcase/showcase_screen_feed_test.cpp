/*
 * Checks the functions that pick a crop, a decode size and a clip time, the feed that turns shot
 * times into frames, and the making of smaller copies of large videos. The feed and copy tests run
 * on ScriptedDecoder, which logs its calls and serves numbered frames, so a test can tell both
 * which frame came back and how many opens, reads and closes it cost. Times are in milliseconds,
 * and in the 10 fps clips of the feed tests frame n is on show from n * 100 until the next
 * hundred.
 */
#include "app/services/showcase/showcase_screen_feed.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/sha1.h"
#include "app/services/showcase/showcase_scripted_decoder_test.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using testing::ScriptedClip;
using testing::ScriptedDecoder;
using toolkit::testing::await;

// ---- clip maths ----

TEST(ShowcaseCoverCrop, Cases) {
  struct Case {
    int h, w;
    double a;
    ShowcaseCrop crop;
  };
  // Crops read height, width, x, y. In the first row 2160 * 9 / 19.5 is 996.9, rounded to 997
  // columns, and the offset (3840 - 997) / 2 = 1421.5 drops to 1421.
  const std::vector<Case> cases = {
      {2160, 3840, 9 / 19.5, {2160, 997, 1421, 0}},
      {720, 1280, 16.0 / 9, {720, 1280, 0, 0}},
      {3000, 6000, 0.5, {3000, 1500, 2250, 0}},
      {16000, 8000, 0.5, {16000, 8000, 0, 0}},
      {1000, 1000, 2, {500, 1000, 0, 250}},
      {10, 1000, 1e-9, {10, 1, 499, 0}},        // clamped to one column
      {1000, 10, 1e9, {1, 10, 0, 499}},         // clamped to one row
      {0, 100, 1, {0, 100, 0, 0}},              // no frame: the whole (empty) frame
      {100, 100, -1, {100, 100, 0, 0}},
      {100, 200, std::nan(""), {100, 200, 0, 0}},  // no aspect: the whole frame
  };
  for (const auto& c : cases) EXPECT_EQ(showcaseCoverCrop(c.h, c.w, c.a), c.crop) << c.h << "x" << c.w << " " << c.a;
}

TEST(ShowcaseDecodeMaxEdge, Cases) {
  struct Case {
    // The edge budget; 0 gives 0 back even when a pixel budget is set.
    int e;
    // The pixel budget; 0 means that the edge budget alone decides.
    std::int64_t p;
    int h, w;
    double a;
    int edge;
  };
  // In the first row the visible height of 2160 may shrink to 1280, which would allow a full width
  // of 3840 * 1280 / 2160 = 2275. The pixel budget is a ninth of 3840 * 2160, so each side is
  // divided by 3, and the resulting 1280 wins as the smaller edge.
  const std::vector<Case> cases = {
      {1280, 921600, 2160, 3840, 9 / 19.5, 1280},
      {1280, 921600, 720, 1280, 16.0 / 9, 0},  // within both budgets: the source size
      {1280, 0, 2160, 3840, 16.0 / 9, 1280},
      {1280, 0, 2160, 3840, 9 / 19.5, 2275},  // only the visible 997 x 2160 counts for the edge
      {4096, 921600, 4320, 7680, 16.0 / 9, 1280},  // the pixel budget counts the whole frame
      {4096, 0, 4320, 7680, 16.0 / 9, 4096},
      {0, 921600, 2160, 3840, 1, 0},
      {1280, 921600, 0, 3840, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(showcaseDecodeMaxEdge(c.e, c.p, c.h, c.w, c.a), c.edge) << c.e << " " << c.p << " " << c.h << "x" << c.w;
  }
}

TEST(ShowcaseClipTime, LoopAndHoldAtTheEnd) {
  // 500 + 5000 = 5500, which wraps past the 4000 ms length to 1500.
  EXPECT_EQ(showcaseClipTime({"a", 500, ShowcaseClipEnd::loop}, 5000, 4000), 1500);
  // Hold stops at 3999, the last millisecond inside the clip, because 4000 already lies past its
  // final frame.
  EXPECT_EQ(showcaseClipTime({"a", 500, ShowcaseClipEnd::hold}, 5000, 4000), 3999);
  // Without a known length there is nothing to clamp against, so the sum passes through.
  EXPECT_EQ(showcaseClipTime({"a", 500, ShowcaseClipEnd::hold}, 5000, std::nullopt), 5500);
  // The sum is -120 and becomes 0, even for a loop, instead of wrapping round to 3880.
  EXPECT_EQ(showcaseClipTime({"a", -20, ShowcaseClipEnd::loop}, -100, 4000), 0);
}

TEST(CropRgba, FullCropIsTheInputAndAPartCopiesItsRows) {
  // A 4 x 3 frame whose pixel (x, y) holds x + 10 y in every channel.
  auto rgba = std::make_shared<std::vector<std::uint8_t>>(4 * 3 * 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) (*rgba)[(y * 4 + x) * 4 + c] = std::uint8_t(x + 10 * y);
  const ShowcaseRgba frame = rgba;
  // Equal pointers show that a full crop shares the input buffer and copies no pixels.
  EXPECT_EQ(cropRgba(frame, 4, 3, {3, 4, 0, 0}).get(), frame.get());
  // Two rows and two columns from (1, 1): row 1 gives 11 and 12, row 2 gives 21 and 22, in 2 * 2 *
  // 4 = 16 bytes.
  const ShowcaseRgba part = cropRgba(frame, 4, 3, {2, 2, 1, 1});
  ASSERT_EQ(part->size(), 16u);
  EXPECT_EQ((std::vector<std::uint8_t>{(*part)[0], (*part)[4], (*part)[8], (*part)[12]}),
            (std::vector<std::uint8_t>{11, 12, 21, 22}));
  // Fewer bytes than the frame holds, or a crop outside it: refused instead of read past.
  EXPECT_THROW(cropRgba(std::make_shared<std::vector<std::uint8_t>>(40), 4, 3, {2, 2, 1, 1}), std::invalid_argument);
  // Two columns from x = 3 would need column 4, but the last one is 3.
  EXPECT_THROW(cropRgba(frame, 4, 3, {2, 2, 3, 1}), std::invalid_argument);
}

// ---- the feed against a scripted decoder ----

class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    decoder.clips["/v/clip.mp4"] = ScriptedClip{64, 36, 10, 20};  // 10 fps: a frame every 100 ms, 2 s
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { logLines.push_back(line); });
  }
  // The sink captures this fixture, so it has to be removed before the fixture is destroyed.
  void TearDown() override { toolkit::Logger::setSink({}); }

  // The frame number at the shot time, or -1 for none.
  int frameAt(std::int64_t t, ShowcaseClipEnd end = ShowcaseClipEnd::loop, std::int64_t start = 0, int edge = 0,
              std::int64_t pixels = 0, const std::string& path = "/v/clip.mp4") {
    // The 16:9 aspect matches the 64 x 36 clip, so nothing is cropped. Awaiting here also means
    // that requests made through this helper do not queue behind one another.
    auto frame = await(feed->videoFrameAt(VideoScreen{path, start, end}, t, edge, pixels, 16.0 / 9));
    return frame ? ScriptedDecoder::frameNumber(*frame->rgba) : -1;
  }
  bool logged(const std::string& part) const {
    for (const auto& l : logLines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  // Declared before the feed: members are destroyed in reverse order, so the fixture lets go of
  // the feed while the decoder still exists.
  ScriptedDecoder decoder;
  std::shared_ptr<ShowcaseScreenFeed> feed = ShowcaseScreenFeed::create();
  std::vector<std::string> logLines;
};

TEST_F(FeedTest, PlayingForwardOpensOnceAndFindsTheFrameReadAhead) {
  std::vector<int> frames;
  for (std::int64_t t = 0; t <= 500; t += 100) frames.push_back(frameAt(t));
  EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(decoder.count("open"), 1);
  // An edge request of 0 turns into the default edge of 2048.
  EXPECT_EQ(decoder.log.front(), "open /v/clip.mp4 edge 2048 at 0");
  // One frame per request, each read ahead of its request: 6 answered and one waiting.
  EXPECT_EQ(decoder.count("next"), 7);
  EXPECT_EQ(decoder.count("close"), 0);
  // A forward jump inside the open reader skips to a frame-duration before the target
  // (frames 14, 15 and the one read ahead).
  EXPECT_EQ(frameAt(1500), 15);
  EXPECT_EQ(decoder.count("open"), 1);
  EXPECT_EQ(decoder.count("next skip 1400"), 3);
}

TEST_F(FeedTest, ABackwardJumpReopensAtTheEarlierTime) {
  // On a fresh feed this costs two opens, one at 0 and one at 1000 - 100 = 900. Going back to 200
  // adds the third, at 100.
  EXPECT_EQ(frameAt(1000), 10);
  EXPECT_EQ(frameAt(200), 2);
  const std::vector<std::string> opens = [&] {
    std::vector<std::string> out;
    for (const auto& l : decoder.log)
      if (l.rfind("open", 0) == 0) out.push_back(l);
    return out;
  }();
  // Each reopen starts a frame-duration before the time it is for.
  EXPECT_EQ(opens, (std::vector<std::string>{"open /v/clip.mp4 edge 2048 at 0", "open /v/clip.mp4 edge 2048 at 900",
                                             "open /v/clip.mp4 edge 2048 at 100"}));
  EXPECT_EQ(decoder.openHandles(), 1);  // every replaced reader was closed
}

// A reader opened at a time starts at the frame nearest to it; a time past a frame's middle
// still shows that frame, whichever way the feed came to it.
TEST_F(FeedTest, ATimeBetweenFramesShowsTheFrameBeforeItAfterEveryReopen) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> times;  // asked in turn; the last one's frame is checked
    int frame;
  };
  // Opening at 1260 itself would start at frame 13, as 1300 is nearer than 1200. Opening at 1160
  // starts at frame 12, the one on show until 1300. The wrapped 2160 is 160 within the clip, and
  // opening at 60 likewise gives frame 1 and not 2.
  const std::vector<Case> cases = {
      {"the first request", {1260}, 12},
      {"a backward jump", {1500, 1260}, 12},
      {"a loop that wraps", {1900, 2070}, 0},
      {"a wrap past a frame's middle", {1900, 2160}, 1},
      {"playing forward", {1200, 1260}, 12},
      {"the very start", {1500, 40}, 0},
  };
  for (const Case& c : cases) {
    // A new feed for each row, so the reader left by the previous row cannot change the path
    // taken.
    feed = ShowcaseScreenFeed::create();
    // Differs from the -1 that frameAt gives for no frame.
    int frame = -2;
    for (std::int64_t t : c.times) frame = frameAt(t);
    EXPECT_EQ(frame, c.frame) << c.what;
  }
}

TEST_F(FeedTest, LoopWrapsAndHoldKeepsTheLastFrame) {
  // 2500 wraps to 500. Below, 2100 and 9000 are held at 1999, still frame 19, and 300 + 500 = 800
  // is frame 8.
  EXPECT_EQ(frameAt(2500, ShowcaseClipEnd::loop), 5);
  EXPECT_EQ(frameAt(2100, ShowcaseClipEnd::hold), 19);
  EXPECT_EQ(frameAt(9000, ShowcaseClipEnd::hold), 19);
  EXPECT_EQ(frameAt(300, ShowcaseClipEnd::loop, 500), 8);  // started half a second in
}

TEST_F(FeedTest, ScrubbingDecodesOnlyTheNewestRequest) {
  EXPECT_EQ(frameAt(0), 0);
  // The reader is open by now, so what is counted below comes from the burst alone.
  decoder.log.clear();
  const VideoScreen source{"/v/clip.mp4", 0, ShowcaseClipEnd::loop};
  std::vector<QCoro::Task<std::optional<ShowcaseScreenFrame>>> requests;
  // Nothing is awaited inside the loop, so the later requests pile up behind the first.
  for (std::int64_t t : {1200, 1300, 1400, 1500, 1600}) requests.push_back(feed->videoFrameAt(source, t, 0, 0, 1));
  std::vector<int> frames;
  for (auto& r : requests) {
    auto frame = await(std::move(r));
    frames.push_back(frame ? ScriptedDecoder::frameNumber(*frame->rgba) : -1);
  }
  // The first ran at once; the three behind the newest answer the frame at hand.
  EXPECT_EQ(frames, (std::vector<int>{12, 12, 12, 12, 16}));
  // Serving 1200 reads frames 11 and 12 and then 13 ahead; serving 1600 reads 15, 16 and 17. The
  // zero counts below show that 1300, 1400 and 1500 caused no read of their own.
  EXPECT_EQ(decoder.count("next skip 1100"), 3);
  EXPECT_EQ(decoder.count("next skip 1500"), 3);
  EXPECT_EQ(decoder.count("next skip 1200"), 0);
  EXPECT_EQ(decoder.count("next skip 1300"), 0);
  EXPECT_EQ(decoder.count("next skip 1400"), 0);
}

TEST_F(FeedTest, ACloseDuringARequestAnswersTheWaitingOnesWithNone) {
  const VideoScreen source{"/v/clip.mp4", 0, ShowcaseClipEnd::loop};
  // The order of these four calls matters: one request running, one waiting, a close, and one
  // request made after the close, with nothing awaited in between.
  auto running = feed->videoFrameAt(source, 300, 0, 0, 1);
  auto waiting = feed->videoFrameAt(source, 400, 0, 0, 1);
  auto closing = feed->close();
  auto afterClose = feed->videoFrameAt(source, 500, 0, 0, 1);
  // The close lets the running request finish, so it still gets its frame.
  auto first = await(std::move(running));
  ASSERT_TRUE(first);
  EXPECT_EQ(ScriptedDecoder::frameNumber(*first->rgba), 3);
  EXPECT_FALSE(await(std::move(waiting)).has_value());
  await(std::move(closing));
  // A request after the close starts the clip afresh.
  auto again = await(std::move(afterClose));
  ASSERT_TRUE(again);
  EXPECT_EQ(ScriptedDecoder::frameNumber(*again->rgba), 5);
  // The request for 500 opened a reader again, so another close is needed before the handle count
  // can reach 0.
  await(feed->close());
  EXPECT_EQ(decoder.openHandles(), 0);
  EXPECT_FALSE(feed->hasReader());
}

TEST_F(FeedTest, LiveBudgetsReopenAtTheWantedEdgeAndKeepTheClipOrigin) {
  decoder.clips["/v/big.mp4"] = ScriptedClip{3840, 2160, 10, 20};
  auto frame = await(feed->videoFrameAt(VideoScreen{"/v/big.mp4", 0, ShowcaseClipEnd::loop}, 300, 1280, 921600, 9 / 19.5));
  ASSERT_TRUE(frame);
  EXPECT_EQ(ScriptedDecoder::frameNumber(*frame->rgba), 3);
  // This is the size of the whole scaled frame, both sides divided by 3, although the 9 / 19.5
  // aspect shows just a narrow part of it.
  EXPECT_EQ(frame->width, 1280);
  EXPECT_EQ(frame->height, 720);
  // Counted from the start of the clip, not from the 200 at which the current reader was opened.
  EXPECT_EQ(frame->timeMs, 300);
  EXPECT_EQ(feed->currentMaxEdge(), 1280);
  // The default edge is opened first, and the reopen at the wanted edge follows.
  EXPECT_EQ(decoder.log[0], "open /v/big.mp4 edge 2048 at 0");
  EXPECT_EQ(decoder.log[3], "open /v/big.mp4 edge 1280 at 200");
  // Export asks for the default edge: reopened there, at the same clip time.
  frame = await(feed->videoFrameAt(VideoScreen{"/v/big.mp4", 0, ShowcaseClipEnd::loop}, 300, 0, 0, 9 / 19.5));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 2048);
  EXPECT_EQ(frame->timeMs, 300);
  // The first open at this edge was at 0, so the one match belongs to the export request.
  EXPECT_EQ(decoder.count("open /v/big.mp4 edge 2048 at 200"), 1);
}

TEST_F(FeedTest, AFrameOfAnotherSizeFailsTheRequestDropsTheReaderAndTheNextOneReopens) {
  // Frames 0 to 2 keep their size, so the request for 100 succeeds even with frame 2 read ahead.
  decoder.clips["/v/clip.mp4"].wrongSizeFrom = 3;
  EXPECT_EQ(frameAt(100), 1);
  EXPECT_EQ(frameAt(300), -1);
  EXPECT_TRUE(logged("ShowcaseScreenFeed: /v/clip.mp4 failed: Video decoder returned no frame data"));
  EXPECT_FALSE(feed->hasReader());
  EXPECT_EQ(decoder.openHandles(), 0);
  decoder.clips["/v/clip.mp4"].wrongSizeFrom = -1;
  EXPECT_EQ(frameAt(300), 3);
  EXPECT_EQ(decoder.count("open /v/clip.mp4 edge 2048 at 200"), 1);
}

TEST_F(FeedTest, AMissingFileAnswersNoneAndAnotherPathStartsAfresh) {
  // No clip is scripted for this path; the failure reaches the caller as an empty answer and not
  // as an exception.
  EXPECT_EQ(frameAt(0, ShowcaseClipEnd::loop, 0, 0, 0, "/v/missing.mp4"), -1);
  EXPECT_TRUE(logged("ShowcaseScreenFeed: /v/missing.mp4 failed: "));
  EXPECT_EQ(frameAt(200), 2);
  EXPECT_EQ(feed->openPath(), std::optional<std::string>("/v/clip.mp4"));
}

// ---- preview copies ----

TEST(ShowcaseScreenProxies, OnlyVideosLongerThan4096GetACopyNamedByItsKey) {
  ScriptedDecoder decoder;
  QTemporaryDir dir;
  const std::string small = dir.filePath("small.mp4").toStdString();
  const std::string big = dir.filePath("big.mp4").toStdString();
  // The files have to exist on disk, since a copy's name depends on their size and modification
  // time.
  for (const auto& p : {small, big}) std::ofstream(p) << "video";
  // A long side of exactly 4096 gets no copy, while 8192 does.
  decoder.clips[small] = ScriptedClip{4096, 2304, 30, 3};
  decoder.clips[big] = ScriptedClip{8192, 4320, 30, 3};
  // Declared before the proxies, whose transcode callback writes to it by reference.
  std::vector<std::string> transcoded;
  const std::string folder = dir.filePath("proxies").toStdString();
  ShowcaseScreenProxies proxies(
      {},
      [&](std::string path, std::string out, int edge) -> QCoro::Task<bool> {
        transcoded.push_back(path + " -> " + out + " " + std::to_string(edge));
        std::ofstream(out) << "copy";
        co_return true;
      },
      [folder]() -> QCoro::Task<std::filesystem::path> { co_return std::filesystem::path(folder); });
  EXPECT_EQ(await(proxies.prepare(small)), std::nullopt);
  EXPECT_EQ(await(proxies.prepare(dir.filePath("none.mp4").toStdString())), std::nullopt);
  const auto copy = await(proxies.prepare(big));
  ASSERT_TRUE(copy);
  const qint64 modified = QFileInfo(QString::fromStdString(big)).lastModified().toMSecsSinceEpoch();
  Sha1 sha;
  // The key joins path, byte size and modification time, so a changed video gets a copy under a
  // new name. The 5 is the length of the text "video" written above.
  sha.add(big + "|5|" + std::to_string(modified));
  EXPECT_EQ(*copy, folder + "/" + sha.close() + ".mp4");
  EXPECT_EQ(proxies.readyCopyOf(big), copy);
  EXPECT_EQ(transcoded, std::vector<std::string>{big + " -> " + *copy + " 2048"});
  // The small and the big video are probed once each; the missing path adds no close.
  EXPECT_EQ(decoder.count("close"), 2);  // each probe reader closed
  // Answers are kept: asking again opens nothing.
  const int opens = decoder.count("open");
  EXPECT_EQ(await(proxies.prepare(big)), copy);
  EXPECT_EQ(await(proxies.prepare(small)), std::nullopt);
  EXPECT_EQ(decoder.count("open"), opens);
}

TEST(ShowcaseScreenProxies, WithoutTranscodingInTheExecutableNoCopyIsMadeSilently) {
  ScriptedDecoder decoder;
  QTemporaryDir dir;
  const std::string big = dir.filePath("big.mp4").toStdString();
  std::ofstream(big) << "video";
  decoder.clips[big] = ScriptedClip{8192, 4320, 30, 3};
  std::vector<std::string> lines;
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  const std::string folder = dir.filePath("proxies").toStdString();
  // With an empty transcode callback the decoder is asked whether it can transcode. Two prepares
  // lead to one question, so the negative answer is kept too.
  ShowcaseScreenProxies proxies({}, {}, [folder]() -> QCoro::Task<std::filesystem::path> { co_return folder; });
  EXPECT_EQ(await(proxies.prepare(big)), std::nullopt);
  EXPECT_EQ(await(proxies.prepare(big)), std::nullopt);
  // Removed before the checks, since the sink writes to a local vector.
  toolkit::Logger::setSink({});
  EXPECT_EQ(decoder.count("transcodeProxy ?"), 1);
  EXPECT_EQ(proxies.readyCopyOf(big), std::nullopt);
  // The streamed part is evaluated on failure alone, so front() is not called on an empty vector.
  EXPECT_TRUE(lines.empty()) << lines.front();
}

}  // namespace
}  // namespace kestrune
