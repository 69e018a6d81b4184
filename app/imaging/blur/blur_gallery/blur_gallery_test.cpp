#include "app/imaging/blur/blur_gallery/blur_gallery.h"

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "app/imaging/blur/blur_gallery/gallery_noise.h"
#include "app/imaging/blur/blur_gallery/gallery_passes.h"
#include "app/imaging/blur/blur_gallery/gallery_test_support.h"
#include "app/imaging/filters/filter_refusal.h"
#include "toolkit/testing/test_support.h"

// Recording stand-ins for the two programs: each pass halves the red byte of the source, the
// lens adding nothing and the spin adding one half, so the final red byte spells the order of
// the passes (the last one in the top bit) after the starting 200. Green keeps the lens' tap count.
TOOLKIT_FRAGMENT_KERNEL(recordingLens, "shaders/test_recording_lens.frag", 18, 8) {
  // Uniform 17 is divided by 255 so that it lands in the green byte as the same whole number: 32
  // taps read back as 32.
  const auto s = in.sampler(0).texelFetch(static_cast<int>(fragCoord.x), static_cast<int>(fragCoord.y + in.uniform(2)));
  return {s.x / 2, in.uniform(17) / 255.0f, 0, 1};
}
// Green is passed through unchanged, so a tap count written by an earlier lens pass survives a
// spin pass.
TOOLKIT_FRAGMENT_KERNEL(recordingSpin, "shaders/test_recording_spin.frag", 11, 1) {
  const auto s = in.sampler(0).texelFetch(static_cast<int>(fragCoord.x), static_cast<int>(fragCoord.y + in.uniform(2)));
  return {s.x / 2 + 0.5f, s.y, 0, 1};
}

namespace kestrune {
namespace {

using gallery_testing::inputOf;
using gallery_testing::pin;
using toolkit::Image;
using toolkit::testing::await;

// All three kinds are switched on while bokeh and noise amount are 0, so by default the pins alone
// decide what runs. The percentages reach the noise pass as fractions: size 25, roughness 50 and
// highlights 100 are the 0.25, 0.5 and 1 in the expected calls below.
FilterValues galleryValues(std::vector<BlurPinPtr> pins) {
  FilterValues::Entries e;
  e["pins"] = std::make_shared<BlurPinsValue>(std::move(pins));
  e["iris"] = std::make_shared<FlagValue>(true);
  e["tilt"] = std::make_shared<FlagValue>(true);
  e["spin"] = std::make_shared<FlagValue>(true);
  e["bokeh"] = std::make_shared<NumberValue>(0);
  e["bokeh_color"] = std::make_shared<NumberValue>(0);
  e["noise_type"] = std::make_shared<ChoiceValue>("grain");
  e["noise_amount"] = std::make_shared<NumberValue>(0);
  e["noise_size"] = std::make_shared<NumberValue>(25);
  e["noise_roughness"] = std::make_shared<NumberValue>(50);
  e["noise_color"] = std::make_shared<NumberValue>(0);
  e["noise_highlights"] = std::make_shared<NumberValue>(100);
  e["seed"] = std::make_shared<NumberValue>(1);
  e["high_quality"] = std::make_shared<FlagValue>(false);
  return FilterValues(std::move(e));
}

// The values come in by copy, so one set can serve as the base of several variants, as in the
// toggle checks.
FilterValues with(FilterValues v, const char* id, double number) {
  return v.with(id, std::make_shared<NumberValue>(number));
}
FilterValues withFlag(FilterValues v, const char* id, bool flag) {
  return v.with(id, std::make_shared<FlagValue>(flag));
}

// 64 x 48, opaque: colour ramps, a bright grid and a few dots.
Image fixture() {
  Bytes px(64 * 48 * 4);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * 64 + x) * 4];
      const bool grid = x % 8 == 0 || y % 8 == 0;
      // The ramps stay within a byte without wrapping: at most 63 * 3 = 189 in red, 47 * 4 = 188
      // in green and 96 + 60 = 156 in blue.
      p[0] = static_cast<std::uint8_t>(grid ? 240 : x * 3);
      p[1] = static_cast<std::uint8_t>(grid ? 230 : y * 4);
      p[2] = static_cast<std::uint8_t>(grid ? 40 : ((x * y) % 97) + 60);
      p[3] = 255;
    }
  }
  return Image::fromPremultiplied(64, 48, std::move(px));
}

// One flat opaque colour, so any pixel can stand for the whole result. Green starts at 0, so a tap
// count found there can only have come from the lens recorder.
Image redImage(std::uint8_t red) {
  Bytes px(16 * 8 * 4, 0);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = red, px[i + 3] = 255;
  return Image::fromPremultiplied(16, 8, std::move(px));
}

// Installs the recording programs for one test and puts the real ones back afterwards.
class Recording {
 public:
  Recording() {
    GalleryLensShader::instance().resetForTesting(
        [](const std::string&) { return toolkit::FragmentProgram::fromAsset("shaders/test_recording_lens.frag"); });
    GallerySpinShader::instance().resetForTesting(
        [](const std::string&) { return toolkit::FragmentProgram::fromAsset("shaders/test_recording_spin.frag"); });
  }
  // Called without a loader, the reset brings back the real programs. Being in the destructor, it
  // also happens when a failed assertion or an exception leaves the test early.
  ~Recording() {
    GalleryLensShader::instance().resetForTesting();
    GallerySpinShader::instance().resetForTesting();
  }
};

// The red byte after the passes ('l' lens, 's' spin) from red 200, as the recorders store it.
int spelled(const std::string& passes) {
  // Each step is rounded to a whole byte, as the image between two passes stores it; carrying the
  // exact fraction along could end a level away. Two lens passes give 200, 100, 50, while a lens
  // then a spin ends near 178 and a spin then a lens near 114, so the order can be told from the
  // value.
  float v = 200 / 255.0f;
  for (char p : passes) {
    const float out = p == 'l' ? v / 2 : v / 2 + 0.5f;
    v = static_cast<std::uint8_t>(out * 255.0f + 0.5f) / 255.0f;
  }
  return static_cast<int>(std::lround(v * 255));
}

int redOf(const Image& image) { return image.premultipliedData()[0]; }

TEST(RunBlurGallery, LensPinsFirstThenSpinPinsInListOrder) {
  const Recording recording;
  const Image input = redImage(200);
  struct Case {
    std::vector<BlurPinPtr> pins;
    std::string passes;
  };
  // The first case lists the spin pin before the iris pin and still expects the lens first. The
  // last mixes in a spin of angle 0 and an iris of blur 0, which must leave no trace in the red
  // byte.
  const Case cases[] = {
      {{pin("spin"), pin("iris")}, "ls"},
      {{pin("iris"), pin("spin"), pin("tilt"), pin("spin", {{"angle", 90}})}, "llss"},
      {{pin("iris"), pin("iris")}, "ll"},
      {{pin("spin"), pin("tilt"), pin("spin", {{"angle", 0}}), pin("iris", {{"blur", 0}})}, "ls"},
  };
  for (const Case& c : cases) {
    const Image out = await(runBlurGallery(inputOf(input), galleryValues(c.pins), FilterRunContext{}));
    EXPECT_EQ(redOf(out), spelled(c.passes)) << c.passes;
    // Guards the test itself: if the predicted value were the starting 200, a run without any pass
    // would also succeed.
    EXPECT_NE(spelled(c.passes), 200);
  }
  // Toggles take a kind's pins out; high quality gives the lens 64 taps.
  const FilterValues three = galleryValues({pin("tilt"), pin("spin"), pin("iris")});
  // Both kinds of lens pin halve red alike, so taking out tilt leaves one lens and one spin, and
  // taking out spin leaves two lenses.
  EXPECT_EQ(redOf(await(runBlurGallery(inputOf(input), withFlag(three, "tilt", false), FilterRunContext{}))),
            spelled("ls"));
  EXPECT_EQ(redOf(await(runBlurGallery(inputOf(input), withFlag(three, "spin", false), FilterRunContext{}))),
            spelled("ll"));
  EXPECT_EQ(await(runBlurGallery(inputOf(input), galleryValues({pin("iris")}), FilterRunContext{}))
                .premultipliedData()[1],
            32);
  EXPECT_EQ(await(runBlurGallery(inputOf(input), withFlag(galleryValues({pin("iris")}), "high_quality", true),
                                 FilterRunContext{}))
                .premultipliedData()[1],
            64);
}

// Four ways to end up without a pass: angle 0, blur 0, a kind switched off and an empty list.
// Equal bytes are not enough, since the caller must own the result; it may not share its pixels
// with the input.
TEST(RunBlurGallery, NothingToDoGivesACopy) {
  const Image input = fixture();
  for (const FilterValues& values :
       {galleryValues({pin("spin", {{"angle", 0}})}), galleryValues({pin("iris", {{"blur", 0}})}),
        withFlag(galleryValues({pin("iris")}), "iris", false), galleryValues({})}) {
    const Image out = await(runBlurGallery(inputOf(input), values, FilterRunContext{}));
    EXPECT_EQ(out.premultipliedBytes(), input.premultipliedBytes());
    EXPECT_FALSE(out.sharesPixelsWith(input));
  }
}

TEST(RunBlurGallery, PinsWithValuesThatAreNotFiniteRunNoPass) {
  const Image input = fixture();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The noise amount of 50 takes the run into its noise step as well, so unchanged bytes show that
  // such pins bring neither blur nor noise.
  const FilterValues values = with(galleryValues({gallery_testing::withNumber(pin("iris"), "rx", nan),
                                                  gallery_testing::withNumber(pin("spin"), "x", nan)}),
                                   "noise_amount", 50);
  const Image out = await(runBlurGallery(inputOf(input), values, FilterRunContext{}));
  EXPECT_EQ(out.premultipliedBytes(), input.premultipliedBytes());
}

TEST(RunBlurGallery, NoiseComesLastOverTheBlurredImageWithEveryPinsWeight) {
  const Image input = fixture();
  const FilterInput in = inputOf(input);
  const GalleryFrame frame = GalleryFrame::of(in);
  // The idle pin has blur 0 and gets no lens pass, yet it is listed in the expected noise call,
  // which pins down that noise weighs it too.
  const BlurPinPtr iris = pin("iris", {{"blur", 4}}), idle = pin("iris", {{"x", 0.1}, {"blur", 0}});
  const BlurPinPtr tilt = pin("tilt", {{"blur", 3}});
  FilterValues values = galleryValues({iris, idle, tilt});
  // These become 0.6, 42 and 0.3 in the expected call; 41.5 is chosen to fix the rounding of the
  // seed.
  values = with(with(with(values, "noise_amount", 60), "seed", 41.5), "noise_color", 30);
  values = values.with("noise_type", std::make_shared<ChoiceValue>("uniform"));
  // The same run with noise off gives the picture the noise pass must have received, so the
  // expected result is that picture put through the pass directly.
  const Image blurred = await(runBlurGallery(in, with(values, "noise_amount", 0), FilterRunContext{}));
  const Image out = await(runBlurGallery(in, values, FilterRunContext{}));
  const Image expected = await(galleryNoisePass(
      blurred,
      {*LensPinGeometry::of(*iris, frame), *LensPinGeometry::of(*idle, frame), *LensPinGeometry::of(*tilt, frame)},
      {0, 0}, FilterRunContext{}, 42, {}, 0.6, 0.3, 1, 0.5, 0.25, GalleryNoiseType::uniform));
  EXPECT_EQ(out.premultipliedBytes(), expected.premultipliedBytes());
  // Without this, a noise pass that did nothing would satisfy the comparison above.
  EXPECT_NE(out.premultipliedBytes(), blurred.premultipliedBytes());
  // Turning tilt-shift off takes its pin out of the noise weight as well.
  const Image noTilt = await(runBlurGallery(in, withFlag(values, "tilt", false), FilterRunContext{}));
  const Image noTiltBlurred =
      await(runBlurGallery(in, with(withFlag(values, "tilt", false), "noise_amount", 0), FilterRunContext{}));
  const Image expectedNoTilt = await(galleryNoisePass(
      noTiltBlurred, {*LensPinGeometry::of(*iris, frame), *LensPinGeometry::of(*idle, frame)}, {0, 0},
      FilterRunContext{}, 42, {}, 0.6, 0.3, 1, 0.5, 0.25, GalleryNoiseType::uniform));
  EXPECT_EQ(noTilt.premultipliedBytes(), expectedNoTilt.premultipliedBytes());
}

TEST(RunBlurGallery, CancelDuringTheSecondLensPass) {
  const Image input = fixture();
  // The driver asks before each pass; each lens pass before each of its levels and its band:
  // the 10th ask is the second pass' first level.
  int asked = 0;
  // The asks add up as 1 by the driver, 7 within the first pass, 1 by the driver and 1 in the
  // second pass. A change to how often a pass asks moves this number.
  const FilterRunContext cancel{[&asked] { return ++asked >= 10; }};
  EXPECT_THROW(await(runBlurGallery(inputOf(input), galleryValues({pin("iris"), pin("iris")}), cancel)),
               FilterCancelledSignal);
  // The run stops at the first yes and does not ask again.
  EXPECT_EQ(asked, 10);
  EXPECT_EQ(input.shareCount(), 1);  // nothing kept a handle on the input
}

// Golden images: the fixture through one pin of each kind with the real programs.
std::filesystem::path golden(const char* name) { return std::filesystem::path(VELLICOR_TESTDATA_DIR) / name; }

// Compares raw bytes with a stored picture. With the environment variable set, it first overwrites
// that picture with the current result and then reads it back, so such a run checks only the
// saving and loading; use it after an intended change of the output.
void expectGolden(const Image& out, const char* name) {
  const std::filesystem::path path = golden(name);
  if (std::getenv("VELLICOR_WRITE_GOLDENS")) {
    const QImage image(out.premultipliedData(), out.width(), out.height(), out.width() * 4, QImage::Format_RGBA8888);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
  }
  QImage expected(QString::fromStdString(path.string()));
  ASSERT_FALSE(expected.isNull()) << path;
  // The loaded file may come in another pixel layout; the loop below relies on four bytes a pixel
  // in RGBA order.
  expected = expected.convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(expected.width(), out.width());
  ASSERT_EQ(expected.height(), out.height());
  const Bytes px = out.premultipliedBytes();
  int worst = 0;
  for (int y = 0; y < out.height(); ++y) {
    const std::uint8_t* row = expected.constScanLine(y);
    for (int x = 0; x < out.width() * 4; ++x) {
      worst = std::max(worst, std::abs(row[x] - px[static_cast<std::size_t>(y) * out.width() * 4 + x]));
    }
  }
  // One level of difference per channel is allowed, and only the worst byte is reported.
  EXPECT_LE(worst, 1) << name;
}

// The pins are moved off centre or turned and have unequal axes where they have two, so that
// swapped axes or a wrong sign would show. The iris run also turns bokeh on, which brings the
// highlight discs into its picture.
TEST(RunBlurGallery, GoldenImagesOfOneIrisTiltAndSpinPin) {
  const Image input = fixture();
  const Image iris = await(runBlurGallery(
      inputOf(input),
      with(galleryValues({pin("iris", {{"x", 0.4}, {"rx", 0.3}, {"ry", 0.2}, {"rotation", 30}, {"blur", 6}})}),
           "bokeh", 60),
      FilterRunContext{}));
  expectGolden(iris, "blur_gallery_iris.png");
  const Image tilt = await(runBlurGallery(
      inputOf(input),
      galleryValues({pin("tilt", {{"y", 0.45}, {"angle", 15}, {"blur", 5}, {"distortion", 0.6}})}),
      FilterRunContext{}));
  expectGolden(tilt, "blur_gallery_tilt.png");
  const Image spin = await(runBlurGallery(
      inputOf(input), galleryValues({pin("spin", {{"rx", 0.6}, {"ry", 0.45}, {"angle", 40}})}), FilterRunContext{}));
  expectGolden(spin, "blur_gallery_spin.png");
}

}  // namespace
}  // namespace kestrune
