/*
 * Checks the frame codec, the stream that walks it and the cache above both, using small GIFs
 * built in memory whose frames each have one solid colour, so a single pixel tells which frame
 * came out. Wrappers around the real decoder count opened codecs and frames read, which pins down
 * what a seek costs. The cache tests let the background decoding run by pumping until a condition
 * holds, and count how often the cache told its listener. The fixture closes the cache's entries
 * and lets the pumps end before the cache goes away.
 */
#include "app/services/image/animated_frame_cache.h"

#include <QImage>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/layers/animated_image/animated_image_layer.h"
#include "app/layers/image/image_layer_hooks.h"
#include "app/services/image/animated_export_frames.h"
#include "app/services/image/animated_srgb_decode.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/raster/fixtures_test.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fx = toolkit::raster_fixtures;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// Palette indices run 20, 60, 100, 140, 180 and must fit the byte they are cast to: a sixth frame
// would get 220, but a seventh would get 260 and wrap to 4.
constexpr int kFrames = 5;

// The palette index that fills frame k.
int paletteOf(int frame) { return 20 + 40 * frame; }

// A 6 x 4 GIF of five frames, frame k filled with palette colour paletteOf(k), each shown 70 ms.
ImageBytes fiveFrameGif() {
  std::vector<fx::GifFrame> frames;
  for (int k = 0; k < kFrames; ++k) {
    fx::GifFrame frame;
    frame.indices.assign(6 * 4, std::uint8_t(paletteOf(k)));
    // GIF delays are in hundredths of a second, so 7 here is the 70 ms the codec test expects
    // back.
    frame.delayCentiseconds = 7;
    frames.push_back(frame);
  }
  return std::make_shared<const std::vector<std::uint8_t>>(fx::makeGif(6, 4, frames));
}

// Which frame an image shows, by its first pixel; -1 for none.
int frameShown(const std::optional<toolkit::Image>& image) {
  if (!image || image->isNull()) return -1;
  const std::vector<std::uint8_t> rgba = image->straightBytes();
  for (int k = 0; k < kFrames; ++k) {
    const toolkit::Rgba c = fx::gifPaletteColour(paletteOf(k));
    // One step of difference per channel is accepted. The colours of two frames must therefore lie
    // further apart than that in some channel, or the lower frame number would be answered for
    // both.
    if (std::abs(rgba[0] - c.r) <= 1 && std::abs(rgba[1] - c.g) <= 1 && std::abs(rgba[2] - c.b) <= 1) return k;
  }
  return -1;
}

// The layer declares five durations of 70 ms whatever the bytes hold, so with framelessGif() it
// announces frames that the codec does not have.
std::shared_ptr<const AnimatedImageLayer> animatedLayer(const std::string& id, ImageBytes bytes) {
  LayerCommon common;
  common.id = id;
  common.bounds = {0, 0, 6, 4};
  AnimatedImageFields fields;
  fields.animationBytes = std::move(bytes);
  fields.durationsMs.assign(kFrames, 70);
  return std::make_shared<AnimatedImageLayer>(std::move(common), std::move(fields));
}

// The real decoder, counted: how often a codec was opened and how many frames were read.
struct CountingOpener {
  // The counters are shared pointers because the opener and the codecs it makes keep copies: they
  // all add to the same two numbers, which a test can still read after a codec is gone.
  std::shared_ptr<int> opens = std::make_shared<int>(0);
  std::shared_ptr<int> reads = std::make_shared<int>(0);

  class Counted final : public AnimatedFrameCodec {
   public:
    Counted(AnimatedFrameCodecPtr inner, std::shared_ptr<int> reads) : inner_(std::move(inner)), reads_(std::move(reads)) {}
    int frameCount() const override { return inner_->frameCount(); }
    QCoro::Task<AnimatedFrame> getNextFrame() override {
      // Counted before the decoder is asked, so a read that fails counts too.
      ++*reads_;
      QCoro::Task<AnimatedFrame> reading = inner_->getNextFrame();
      co_return co_await std::move(reading);
    }

   private:
    AnimatedFrameCodecPtr inner_;
    std::shared_ptr<int> reads_;
  };

  AnimatedFrameCodecOpener opener() const {
    // The coroutine uses the captured `reads` after its co_await, and captures live in the
    // closure, not in the coroutine. Whoever holds the opener must keep it until the opening has
    // ended.
    return [opens = opens, reads = reads](ImageBytes bytes) -> QCoro::Task<AnimatedFrameCodecPtr> {
      ++*opens;
      QCoro::Task<AnimatedFrameCodecPtr> opening = openAnimatedFrameCodec(std::move(bytes));
      AnimatedFrameCodecPtr inner = co_await std::move(opening);
      co_return std::make_shared<Counted>(std::move(inner), reads);
    };
  }
};

// A GIF with its screen and palette but no image.
ImageBytes framelessGif() { return std::make_shared<const std::vector<std::uint8_t>>(fx::makeGif(6, 4, {})); }

TEST(AnimatedFrameCodecTest, HandsOutTheFramesInOrderWithTheirDelaysAndStartsOver) {
  const AnimatedFrameCodecPtr codec = await(openAnimatedFrameCodec(fiveFrameGif()));
  ASSERT_EQ(codec->frameCount(), kFrames);
  // Seven reads of five frames: reads 5 and 6 must bring frames 0 and 1 again.
  for (int k = 0; k < kFrames + 2; ++k) {
    const AnimatedFrame frame = await(codec->getNextFrame());
    EXPECT_EQ(frameShown(frame.image), k % kFrames);
    EXPECT_EQ(frame.image.width(), 6);
    EXPECT_EQ(frame.durationMs, 70);
  }
  // Unlike the GIF without images, bytes of no known format already fail when the codec is opened.
  const auto junk = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3, 4});
  EXPECT_THROW(await(openAnimatedFrameCodec(junk)), toolkit::RasterError);
}

TEST(AnimatedFrameStreamTest, SeeksForwardIncrementallyWrapsAndReopensToGoBack) {
  CountingOpener counting;
  const std::shared_ptr<AnimatedFrameStream> stream =
      await(AnimatedFrameStream::open(fiveFrameGif(), counting.opener()));
  // Index -1 means that no frame is held yet, while frame 0 is the next one to be read.
  EXPECT_EQ(stream->currentIndex(), -1);
  EXPECT_EQ(stream->nextIndex(), 0);

  EXPECT_TRUE(await(stream->seek(3)));
  EXPECT_EQ(stream->currentIndex(), 3);
  EXPECT_EQ(frameShown(stream->currentFrame()), 3);
  // The codec cannot skip, so going from before frame 0 to frame 3 reads frames 0, 1, 2 and 3.
  EXPECT_EQ(*counting.reads, 4);
  EXPECT_TRUE(await(stream->seek(3)));  // held already: nothing decoded
  EXPECT_EQ(*counting.reads, 4);

  // Back to frame 1: the codec opens again and decodes frames 0 and 1.
  EXPECT_TRUE(await(stream->seek(1)));
  EXPECT_EQ(*counting.opens, 2);
  EXPECT_EQ(*counting.reads, 6);
  EXPECT_EQ(frameShown(stream->currentFrame()), 1);

  // Frame 7 of 5 is frame 2, one step on.
  EXPECT_TRUE(await(stream->seek(7)));
  EXPECT_EQ(stream->currentIndex(), 2);
  EXPECT_EQ(frameShown(stream->currentFrame()), 2);
  EXPECT_EQ(*counting.reads, 7);
  EXPECT_EQ(*counting.opens, 2);

  stream->dispose();
  // Disposing lets go of the held frame, and a later seek answers false instead of throwing.
  EXPECT_FALSE(stream->currentFrame());
  EXPECT_FALSE(await(stream->seek(4)));
}

// A readable file with no image opens normally and counts 0 frames; the failure comes when a frame
// is asked for.
TEST(AnimatedFrameCodecTest, AGifWithoutAnImageHasNoFrames) {
  const AnimatedFrameCodecPtr codec = await(openAnimatedFrameCodec(framelessGif()));
  EXPECT_EQ(codec->frameCount(), 0);
  EXPECT_THROW(await(codec->getNextFrame()), toolkit::RasterError);
}

TEST(AnimatedFrameStreamTest, AFramelessAnimationAnswersNoFrame) {
  const std::shared_ptr<AnimatedFrameStream> stream = await(AnimatedFrameStream::open(framelessGif()));
  EXPECT_EQ(stream->frameCount(), 0);
  // The codec would throw if it were asked for a frame, so false shows that the stream stops at
  // the count of 0.
  EXPECT_FALSE(await(stream->seek(3)));
  EXPECT_EQ(stream->currentIndex(), -1);
}

struct AnimatedFrameCacheTest : ::testing::Test {
  AnimatedFrameCache cache;
  int landed = 0;
  // Declared after `cache` and `landed`, because members are initialised in that order and this
  // one uses both.
  std::size_t listener = cache.addListener([this] { ++landed; });

  // A destructor's body runs before the members are destroyed, so the cache and `landed` still
  // exist while the pumps wind down.
  ~AnimatedFrameCacheTest() override {
    cache.clear();
    // Pumps still running see their entries closed and end.
    EXPECT_TRUE(toolkit::testing::pumpUntilSettled());
  }

  // Asks for the frame until the cache answers it (or gives up).
  std::optional<toolkit::Image> settledFrame(const AnimatedImageLayer& layer, int index) {
    std::optional<toolkit::Image> frame;
    pumpUntil([&] {
      frame = cache.frameFor(layer, index);
      // A frame alone is not enough, since the cache may be answering the one decoded before. The
      // pump must also have ended with the stream on the wanted index, wrapped: 2 for index 7 of
      // five. The frame is tested first because there may be no stream to ask before one has
      // landed.
      return frame && !cache.isPumping(layer.id) && cache.streamOf(layer.id)->currentIndex() ==
                                                         cache.streamOf(layer.id)->wrapped(index);
    });
    return frame;
  }
};

TEST_F(AnimatedFrameCacheTest, AnswersThePreviousFrameWhileTheWantedOneDecodes) {
  const auto layer = animatedLayer("anim", fiveFrameGif());
  EXPECT_FALSE(cache.frameFor(*layer, 3));  // nothing decoded yet
  EXPECT_TRUE(cache.isPumping("anim"));
  // Both conditions matter: the listener may be told while the pump is still marked as running.
  ASSERT_TRUE(pumpUntil([&] { return landed > 0 && !cache.isPumping("anim"); }));
  EXPECT_EQ(frameShown(cache.frameFor(*layer, 3)), 3);

  // Asked for frame 4, the cache still answers frame 3 until 4 lands.
  EXPECT_EQ(frameShown(cache.frameFor(*layer, 4)), 3);
  EXPECT_EQ(frameShown(settledFrame(*layer, 4)), 4);

  // Frame 7 of five is frame 2; once it is held, asking again starts no decoding.
  EXPECT_EQ(frameShown(settledFrame(*layer, 7)), 2);
  const int heard = landed;
  EXPECT_EQ(frameShown(cache.frameFor(*layer, 7)), 2);
  EXPECT_FALSE(cache.isPumping("anim"));
  // An unchanged count proves something only after all pending work has had its chance to run.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(landed, heard);
}

TEST_F(AnimatedFrameCacheTest, NewBytesStartANewStreamAndRemoveClosesIt) {
  const auto layer = animatedLayer("anim", fiveFrameGif());
  EXPECT_EQ(frameShown(settledFrame(*layer, 1)), 1);
  // This reference keeps the old stream alive after the cache drops it, so that its disposed state
  // can still be read.
  const std::shared_ptr<const AnimatedFrameStream> old = cache.streamOf("anim");

  const auto replaced = animatedLayer("anim", fiveFrameGif());  // equal bytes, another array
  // The cache goes by the array and not by its content, so the old stream's frame 1 is not reused
  // and there is nothing to draw at first.
  EXPECT_FALSE(cache.frameFor(*replaced, 1));
  EXPECT_TRUE(old->disposed());
  EXPECT_EQ(frameShown(settledFrame(*replaced, 1)), 1);

  cache.remove("anim");
  EXPECT_FALSE(cache.contains("anim"));
  EXPECT_TRUE(cache.streamOf("anim") == nullptr);
}

TEST_F(AnimatedFrameCacheTest, ALayerClosedWhileItsStreamOpensNeverNotifies) {
  const auto layer = animatedLayer("anim", fiveFrameGif());
  EXPECT_FALSE(cache.frameFor(*layer, 2));
  // The entry is closed before the pump that frameFor started has been given time to finish
  // opening its stream.
  cache.clear();
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(landed, 0);
  EXPECT_FALSE(cache.contains("anim"));
}

TEST_F(AnimatedFrameCacheTest, AFramelessAnimationPaintsNothingAndIsReportedOnce) {
  toolkit::testing::CapturedLog log;
  const auto layer = animatedLayer("empty", framelessGif());
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(cache.frameFor(*layer, i));
    // Each ask meets an entry at rest. Without the wait, the later asks could simply join the
    // first pump, and the single log line would prove nothing.
    pumpUntil([&] { return !cache.isPumping("empty"); });
  }
  EXPECT_EQ(log.count("AnimatedFrameCache: decode failed for empty (the animation holds no frame)"), 1);
  EXPECT_EQ(landed, 0);

  // Drawn through the cache, the layer (which has no poster) paints nothing.
  setAnimatedFrameHook([this](const AnimatedImageLayer& l, int index) { return cache.frameFor(l, index); });
  QImage page(6, 4, QImage::Format_RGBA8888_Premultiplied);
  page.fill(Qt::transparent);
  {
    // The canvas has a scope of its own, so it is finished with the page before the pixel is read.
    toolkit::Canvas canvas(page);
    layer->renderAt(canvas, 150);
  }
  // The hook captures this fixture and would outlive it if it were not taken out here.
  setAnimatedFrameHook({});
  EXPECT_EQ(page.pixel(3, 2), 0u);
  // Drawing through the hook asked the cache once more, and still no second decode was reported.
  EXPECT_EQ(log.count("AnimatedFrameCache: decode failed"), 1);
}

TEST(AnimatedExportFramesTest, AnswersFramesByLayerUntilDisposed) {
  const toolkit::Image frame = toolkit::Image::fromPremultiplied(1, 1, {1, 2, 3, 255});
  AnimatedExportFrames frames({{"a", frame}});
  ASSERT_TRUE(frames.frameOf("a"));
  // The frame is handed out with its pixels shared, not copied.
  EXPECT_TRUE(frames.frameOf("a")->sharesPixelsWith(frame));
  EXPECT_FALSE(frames.frameOf("b"));
  frames.dispose();
  EXPECT_FALSE(frames.frameOf("a"));
}

}  // namespace
}  // namespace kestrune
