// The resolved icon backdrop: resolution from settings and from the providers, equality and
// hash, painting of every kind, the cover crop, framing to an aspect ratio, and pictures that
// are loading or failed painting the theme colour.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/core/storage_test_support.h"
#include "app/services/image/appicon_backdrop_image_cache.h"
#include "app/services/platform/app_preferences.h"
#include "app/state/appicon_studio_state.h"
#include "app/ui/studio/appicon_backdrop_paint.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {


// No fill, checker colour or picture in these tests has this colour, so a pixel that shows it
// proves the theme fallback was painted.
constexpr std::uint32_t kTheme = 0xFF223344;

// Starts fully transparent, so a pixel that still reads 0 was not painted.
QImage blank(int w, int h) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

// The format stores the bytes as R, G, B, A; they are put together as ARGB, so 10 A0 20 FF reads
// as 0xFF10A020. The stored values are premultiplied, so they equal the plain colour only for
// opaque pixels.
std::uint32_t argbAt(const QImage& img, int x, int y) {
  const uchar* p = img.constScanLine(y) + 4 * x;
  return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
}

// Three equal bands of red, green and blue, side by side (or stacked when `tall`).
toolkit::Image bands(int w, int h, bool tall) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Integer division picks the band: at w = 30, x = 9 gives 27 / 30 = 0, x = 10 gives 1 and x
      // = 20 gives 2.
      const int band = tall ? y * 3 / h : x * 3 / w;
      std::uint8_t* p = px.data() + 4 * (std::size_t(y) * w + x);
      p[0] = band == 0 ? 255 : 0;
      p[1] = band == 1 ? 255 : 0;
      p[2] = band == 2 ? 255 : 0;
      p[3] = 255;
    }
  return toolkit::Image::fromStraight(w, h, px);
}

// The checker colours differ from the struct's defaults, so a painted checker shows that the
// fields were used.
ResolvedAppIconBackdrop of(AppIconBackdropKind kind) {
  ResolvedAppIconBackdrop b;
  b.kind = kind;
  b.themeColor = toolkit::Color(kTheme);
  b.checkerBaseColor = toolkit::Color(0xFFF5F5F5);
  b.checkerAlternateColor = toolkit::Color(0xFFE8E8E8);
  return b;
}

FillStylePtr solid(std::uint32_t argb) { return std::make_shared<SolidFill>(Color::fromArgb(argb)); }
FillStylePtr horizontal() {
  return std::make_shared<GradientFill>(
      GradientType::linear, std::vector<GradientStop>{{Color::fromArgb(0xFF000000), 0}, {Color::fromArgb(0xFFFFFFFF), 1}},
      0.0);
}

QImage paintInto(const ResolvedAppIconBackdrop& b, int w, int h, const toolkit::Rect& r) {
  QImage img = blank(w, h);
  toolkit::Canvas canvas(img);
  b.paint(canvas, r);
  return img;
}

TEST(ResolvedAppIconBackdrop, EachKindPaintsItsRectangle) {
  const toolkit::Rect r = toolkit::Rect::fromLTWH(4, 4, 40, 20);
  auto fill = of(AppIconBackdropKind::fill);
  fill.fill = solid(0xFF10A020);
  auto picture = of(AppIconBackdropKind::image);
  picture.image = bands(30, 30, false);
  struct Case {
    const char* name;
    ResolvedAppIconBackdrop backdrop;
    // The decoded picture is 30 x 30 in a 40 x 20 rectangle, so the crop keeps all its width and
    // 15 rows of its height. Column 22 lies about 18.5 into the rectangle, which is 13.9 in the
    // picture and so in the green band from 10 to 20.
    std::uint32_t topLeft, inside;
  } cases[] = {
      {"theme", of(AppIconBackdropKind::theme), kTheme, kTheme},
      {"solid fill", fill, 0xFF10A020, 0xFF10A020},
      {"picture not decoded", of(AppIconBackdropKind::image), kTheme, kTheme},
      {"decoded picture, cover-cropped", picture, 0xFFFF0000, 0xFF00FF00},
      {"checker", of(AppIconBackdropKind::checker), 0xFFF5F5F5, 0xFFE8E8E8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage img = paintInto(c.backdrop, 50, 30, r);
    EXPECT_EQ(argbAt(img, 4, 4), c.topLeft);
    EXPECT_EQ(argbAt(img, 22, 6), c.inside);
    // (3, 3) is the last pixel before the rectangle and (44, 24) the first one past it, since 4 +
    // 40 = 44 and 4 + 20 = 24.
    EXPECT_EQ(argbAt(img, 3, 3), 0u) << "nothing outside the rectangle";
    EXPECT_EQ(argbAt(img, 44, 24), 0u);
  }
}

TEST(ResolvedAppIconBackdrop, EmptyRectanglesPaintNothing) {
  // The three rectangles have no width, no height, and left and right swapped. An empty recording
  // is stricter than a blank image: even a save or a clip with nothing drawn inside would have to
  // be left out.
  for (auto kind : kAppIconBackdropKinds)
    for (const toolkit::Rect r : {toolkit::Rect::fromLTRB(5, 5, 5, 9), toolkit::Rect::fromLTRB(5, 9, 9, 9), toolkit::Rect::fromLTRB(9, 5, 5, 9)}) {
      toolkit::PictureRecorder recorder;
      {
        // The inner scope ends the canvas before the recording is closed.
        toolkit::Canvas canvas(recorder);
        of(kind).paint(canvas, r);
        of(kind).paintFramedAs(canvas, r, 2.0);
      }
      EXPECT_TRUE(recorder.endRecording().isEmpty()) << toString(kind);
    }
}

TEST(ResolvedAppIconBackdrop, PaintForGivesTheFillOnlyForTheFillKind) {
  const toolkit::Rect r = toolkit::Rect::fromLTWH(0, 0, 10, 10);
  for (auto kind : {AppIconBackdropKind::theme, AppIconBackdropKind::checker, AppIconBackdropKind::image}) {
    auto b = of(kind);
    // Each of these kinds carries a gradient it must ignore; a shader in the paint would show that
    // the stored fill leaked through.
    b.fill = horizontal();
    const toolkit::Paint p = b.paintFor(r);
    EXPECT_EQ(p.color.value, kTheme) << toString(kind);
    EXPECT_FALSE(p.shader) << toString(kind);
  }
  auto b = of(AppIconBackdropKind::fill);
  b.fill = solid(0xFF445566);
  EXPECT_EQ(b.paintFor(r).color.value, 0xFF445566u);
  EXPECT_FALSE(b.paintFor(r).shader);
  b.fill = horizontal();
  EXPECT_TRUE(b.paintFor(r).shader);
  const QImage img = paintInto(b, 100, 10, toolkit::Rect::fromLTWH(0, 0, 100, 10));
  // One channel is enough for a grey gradient. Pixels 1 and 98 of 100 should read near 4 and 251,
  // a difference of about 247, and the absolute value leaves the direction of the gradient open.
  const int left = int(argbAt(img, 1, 5) & 0xFF), right = int(argbAt(img, 98, 5) & 0xFF);
  EXPECT_GT(std::abs(left - right), 230) << "the gradient spans the rectangle";
}

TEST(AppIconBackdropCoverSource, CentredBandOfTheDestinationsAspect) {
  const struct {
    const char* name;
    int w, h;
    toolkit::Rect dst, expected;
  } cases[] = {
      {"wider: cut left and right", 300, 100, toolkit::Rect::fromLTWH(0, 0, 50, 50), toolkit::Rect::fromLTWH(100, 0, 100, 100)},
      {"taller: cut top and bottom", 100, 300, toolkit::Rect::fromLTWH(0, 0, 50, 50), toolkit::Rect::fromLTWH(0, 100, 100, 100)},
      {"same aspect", 200, 100, toolkit::Rect::fromLTWH(7, 7, 40, 20), toolkit::Rect::fromLTWH(0, 0, 200, 100)},
      {"wide destination", 100, 100, toolkit::Rect::fromLTWH(0, 0, 40, 10), toolkit::Rect::fromLTWH(0, 37.5, 100, 25)},
      {"no width", 0, 100, toolkit::Rect::fromLTWH(0, 0, 40, 10), toolkit::Rect::fromLTWH(0, 0, 0, 100)},
      {"empty destination", 80, 60, toolkit::Rect::fromLTRB(0, 0, 0, 10), toolkit::Rect::fromLTWH(0, 0, 80, 60)},
  };
  // The last two rows cover the guard: with no area on either side there is no aspect to divide
  // by, so the picture's full size comes back, even when that is 0 x 100.
  for (const auto& c : cases) EXPECT_EQ(appIconBackdropCoverSource(c.w, c.h, c.dst), c.expected) << c.name;

  // Painted: a wide and a tall picture into a square both show only their middle band.
  for (bool tall : {false, true}) {
    auto b = of(AppIconBackdropKind::image);
    // In a 180 x 60 picture each band is 60 wide, and the square crop keeps columns 60 to 120,
    // exactly the green one; the tall picture does the same with rows.
    b.image = bands(tall ? 60 : 180, tall ? 180 : 60, tall);
    const QImage img = paintInto(b, 60, 60, toolkit::Rect::fromLTWH(0, 0, 60, 60));
    for (int y = 0; y < 60; y += 7)
      for (int x = 0; x < 60; x += 7) EXPECT_EQ(argbAt(img, x, y), 0xFF00FF00u) << tall << " " << x << "," << y;
  }
}

TEST(ResolvedAppIconBackdrop, FramedAsAnAspectCoversAndClips) {
  auto b = of(AppIconBackdropKind::fill);
  // A gradient makes the frame visible: had it been fitted to the clipped square instead, the
  // whole ramp would appear inside that square.
  b.fill = horizontal();
  // A 100 x 100 rectangle framed as 3:1: the frame is 300 x 100 around it, clipped to it.
  QImage whole = blank(300, 100), framed = blank(300, 100);
  {
    toolkit::Canvas canvas(whole);
    b.paint(canvas, toolkit::Rect::fromLTWH(0, 0, 300, 100));
  }
  {
    toolkit::Canvas canvas(framed);
    b.paintFramedAs(canvas, toolkit::Rect::fromLTWH(100, 0, 100, 100), 3.0);
  }
  // The frame is centred on x = 150 and 300 wide, so it runs from 0 to 300 like the whole picture,
  // and both can be compared at the same x.
  for (int x = 0; x < 300; x += 5) {
    const bool inside = x >= 100 && x < 200;
    EXPECT_EQ(argbAt(framed, x, 50), inside ? argbAt(whole, x, 50) : 0u) << x;
  }

  // Aspects that are not positive finite numbers paint the rectangle itself.
  auto picture = of(AppIconBackdropKind::image);
  picture.image = bands(90, 30, false);
  const toolkit::Rect r = toolkit::Rect::fromLTWH(10, 10, 60, 30);
  const QImage plain = paintInto(picture, 80, 50, r);
  // Zero and -2 are finite but not positive, infinity is positive but not finite, and NaN fails
  // both checks.
  for (double aspect : {0.0, -2.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    QImage img = blank(80, 50);
    {
      toolkit::Canvas canvas(img);
      picture.paintFramedAs(canvas, r, aspect);
    }
    EXPECT_EQ(img, plain) << aspect;
  }
}

TEST(ResolvedAppIconBackdrop, EqualityComparesFillsByValueAndPicturesByIdentity) {
  const toolkit::Image picture = bands(9, 9, false);
  auto base = of(AppIconBackdropKind::image);
  base.fill = solid(0xFF112233);
  base.image = picture;
  auto same = base;
  same.fill = solid(0xFF112233);  // another fill object of the same value
  same.image = picture;            // a copy of the same picture
  EXPECT_EQ(same, base);
  // Equal values must have equal hashes. The reverse is not tested below, since different values
  // may collide.
  EXPECT_EQ(same.hashCode(), base.hashCode());

  // Edits a copy, so each row differs from the base in one field only; a field dropped from the
  // comparison makes its own row fail.
  const auto changed = [&](auto edit) {
    auto b = base;
    edit(b);
    return b;
  };
  const struct {
    const char* what;
    ResolvedAppIconBackdrop b;
  } rows[] = {
      {"kind", changed([](auto& b) { b.kind = AppIconBackdropKind::fill; })},
      {"fill", changed([](auto& b) { b.fill = solid(0xFF112234); })},
      {"picture with equal pixels", changed([](auto& b) { b.image = bands(9, 9, false); })},
      {"no picture", changed([](auto& b) { b.image.reset(); })},
      {"theme colour", changed([](auto& b) { b.themeColor = toolkit::Color(0xFF000000); })},
      {"checker base", changed([](auto& b) { b.checkerBaseColor = toolkit::Color(0xFF000000); })},
      {"checker alternate", changed([](auto& b) { b.checkerAlternateColor = toolkit::Color(0xFF000000); })},
  };
  for (const auto& row : rows) EXPECT_FALSE(row.b == base) << row.what;
}

// Adds a picture file and a clean-up of the shared picture cache to the storage fixture.
class BackdropResolutionTest : public testing::StorageTest {
 protected:
  void TearDown() override {
    // The cache outlives a test, so its pictures and failures would otherwise be seen by the next
    // one.
    AppIconBackdropImageCache::instance().clear();
    testing::StorageTest::TearDown();
  }
  // Writes a 6 x 4 opaque picture of the single colour (10, 200, 30), which reads back as
  // 0xFF0AC81E wherever it is painted, and returns its path.
  std::string writePng(const std::string& name) {
    toolkit::RgbaImage img(6, 4);
    for (std::size_t i = 0; i < img.byteCount(); i += 4) {
      img.data()[i] = 10;
      img.data()[i + 1] = 200;
      img.data()[i + 2] = 30;
      img.data()[i + 3] = 255;
    }
    const auto bytes = toolkit::encodePng(img);
    const std::string path = (root_ / name).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a load can open it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
};

TEST_F(BackdropResolutionTest, SettingsResolveToKindFillPictureAndCheckerColours) {
  AppIconBackdrop stored;
  stored.kind = AppIconBackdropKind::fill;
  stored.fill = solid(0xFF336699);
  const auto r = resolveAppIconBackdrop(stored, "mocha", toolkit::Color(kTheme));
  EXPECT_EQ(r.kind, AppIconBackdropKind::fill);
  EXPECT_TRUE(fillStylesEqual(r.fill, stored.fill));
  EXPECT_EQ(r.themeColor.value, kTheme);
  // The preset's first colour becomes the base and its second the alternate; swapping them would
  // fail here.
  EXPECT_EQ(r.checkerBaseColor.value, 0xFF5C4B4Bu);
  EXPECT_EQ(r.checkerAlternateColor.value, 0xFF3E2F2Fu);
  EXPECT_FALSE(r.image);

  // An unknown id and an empty one both give the dark preset, whose colours are also the struct's
  // defaults.
  for (const char* id : {"no such preset", ""}) {
    const auto unknown = resolveAppIconBackdrop(stored, id, toolkit::Color(kTheme));
    EXPECT_EQ(unknown.checkerBaseColor.value, 0xFF1A1A21u) << id;
    EXPECT_EQ(unknown.checkerAlternateColor.value, 0xFF121217u) << id;
  }

  stored.kind = AppIconBackdropKind::image;
  // The kind asks for a picture but there is no path, so resolution skips the cache and leaves the
  // picture absent.
  stored.imagePath.reset();
  EXPECT_FALSE(resolveAppIconBackdrop(stored, "dark", toolkit::Color(kTheme)).image);
}

TEST_F(BackdropResolutionTest, PictureLoadsInTheBackgroundAndIsThemeColouredUntilThen) {
  auto& cache = AppIconBackdropImageCache::instance();
  AppIconBackdrop stored;
  stored.kind = AppIconBackdropKind::image;
  stored.imagePath = writePng("wall.png");
  // The counter belongs to the shared cache and may already be above zero, so the test compares
  // differences.
  const std::size_t before = cache.loadsStarted();

  // The call returns before anything is decoded, yet the load is already registered when it does.
  const auto first = resolveAppIconBackdrop(stored, "dark", toolkit::Color(kTheme));
  EXPECT_FALSE(first.image);
  EXPECT_TRUE(cache.isLoading(*stored.imagePath));
  EXPECT_EQ(argbAt(paintInto(first, 10, 10, toolkit::Rect::fromLTWH(0, 0, 10, 10)), 5, 5), kTheme);
  (void)resolveAppIconBackdrop(stored, "dark", toolkit::Color(kTheme));  // joins the same load
  // The load completes through the event loop, which has to be run here; the checks after it need
  // a finished load.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return !cache.isLoading(*stored.imagePath); }));
  EXPECT_EQ(cache.loadsStarted() - before, 1u);

  const auto loaded = resolveAppIconBackdrop(stored, "dark", toolkit::Color(kTheme));
  ASSERT_TRUE(loaded.image);
  // The picture went from absent to present, so the values differ and whoever compares them learns
  // that a repaint is due.
  EXPECT_FALSE(loaded == first);
  EXPECT_EQ(argbAt(paintInto(loaded, 10, 10, toolkit::Rect::fromLTWH(0, 0, 10, 10)), 5, 5), 0xFF0AC81Eu);

  // A failed path starts no further load and paints the theme colour.
  AppIconBackdrop broken = stored;
  broken.imagePath = (root_ / "missing.png").string();
  (void)resolveAppIconBackdrop(broken, "dark", toolkit::Color(kTheme));
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return cache.hasFailed(*broken.imagePath); }));
  // Counted after the failure is recorded, so that the next resolution is measured on its own.
  const std::size_t afterFailure = cache.loadsStarted();
  const auto failed = resolveAppIconBackdrop(broken, "dark", toolkit::Color(kTheme));
  EXPECT_FALSE(failed.image);
  EXPECT_FALSE(cache.isLoading(*broken.imagePath));
  EXPECT_EQ(cache.loadsStarted(), afterFailure);
  EXPECT_EQ(argbAt(paintInto(failed, 10, 10, toolkit::Rect::fromLTWH(0, 0, 10, 10)), 5, 5), kTheme);
}

TEST_F(BackdropResolutionTest, ProvidersRebuildTheResolutionOnlyForWhatItReads) {
  // Stored before the container exists, so the preferences read it when they load.
  prefs_->setString("kestrune_checker_preset_id", "gray");
  toolkit::ProviderContainer container;
  container.overrideWith(appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::dark); });
  int builds = 0;
  // Counts its own runs, because a rebuild that yields an equal value could not be seen from the
  // results.
  const toolkit::Provider<ResolvedAppIconBackdrop> resolved(
      [&builds](toolkit::Ref& ref) {
        ++builds;
        return resolveAppIconBackdropWith(ref, toolkit::Color(kTheme));
      },
      "resolvedBackdrop");
  auto& prefs = container.notifier(appPreferencesProvider);
  // Waits for the stored preferences first; if they arrived after the subscription, a second
  // resolution could be heard and upset the counts below.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return prefs.loadFinished(); }));
  std::vector<ResolvedAppIconBackdrop> heard;
  auto sub = container.listen(resolved, [&](const ResolvedAppIconBackdrop& b) { heard.push_back(b); }, true);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].kind, AppIconBackdropKind::theme);
  // The base colour of the gray preset shows that the stored preference reached the resolution.
  EXPECT_EQ(heard[0].checkerBaseColor.value, 0xFFCCCCCCu);
  const int afterFirst = builds;

  auto& studio = container.notifier(appIconStudioProvider);
  AppIconStudioController::StartOptions options;
  options.backdrop.kind = AppIconBackdropKind::checker;
  studio.start(AppIconBorder{}, AppIconMaskKind::squircle, "doc-1", options);
  // Starting the studio changes the kind from theme to checker and is heard exactly once.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1].kind, AppIconBackdropKind::checker);

  const int beforeBrief = builds;
  // The studio state changes but its backdrop stays equal, so the narrowed provider passes nothing
  // on. The read afterwards gives a pending rebuild the chance to run before the count is checked.
  studio.setBrief(AppIconBrief::capped("", std::nullopt, "Name"));
  (void)container.read(resolved);
  EXPECT_EQ(builds, beforeBrief) << "a studio edit that leaves the backdrop alone rebuilds nothing";
  // Confirms that the backdrop change did raise the counter, without which an unchanged count
  // would prove nothing.
  EXPECT_GT(beforeBrief, afterFirst);

  // The theme colour handed in is constant, so the resolution comes out equal; only the counter
  // can show that the theme is watched.
  toolkit::testing::await(container.notifier(appThemeProvider).setTheme(AppThemeId::light));
  (void)container.read(resolved);
  EXPECT_GT(builds, beforeBrief) << "a theme change rebuilds the resolution";
}

}  // namespace
}  // namespace kestrune
