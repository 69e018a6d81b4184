/*
 * Checks which parts of a timeline each backdrop or wallpaper edit changes and which it must leave
 * alone. Most cases start from a timeline that already holds a picture and a gradient, so that a
 * value which should have been cleared shows up. Where an edit may touch one setting only, the
 * whole result is compared with a copy of the input that has just that setting changed.
 */
#include "app/services/showcase/showcase_backdrop_edits.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace kestrune {
namespace {

// The default easing is the one a newly keyed colour gets, so expected keys need an explicit
// easing only where a stored one must survive.
ShowcaseKeyframe<ShowcaseBackdropKey> colourKey(std::int64_t t, std::uint32_t argb, ShowcaseEasing e = ShowcaseEasing::ease()) {
  return {t, ShowcaseBackdropKey{argb}, e};
}

GradientFill twoStops() {
  return GradientFill(GradientType::radial,
                      {{Color::fromArgb(0xFFFF0000), 0}, {Color::fromArgb(0xFF0000FF), 1}});
}

// Sets both the picture and the gradient, so a test can tell whether an edit clears them. The 6000
// ms duration is the limit that late key times are clamped to.
ShowcaseTimeline withPictureAndGradient(std::vector<ShowcaseKeyframe<ShowcaseBackdropKey>> keys) {
  ShowcaseTimeline t;
  t.settings.durationMs = 6000;
  t.settings.backdropImage = "/backdrops/photo.jpg";
  t.settings.backdropGradient = std::make_shared<const GradientFill>(twoStops());
  t.backdrop = std::move(keys);
  return t;
}

TEST(ShowcaseBackdropEdits, AColourOnAnEmptyTrackIsTheOneKeyAtZeroAndClearsPictureAndGradient) {
  // The track is empty and no flag is given, so the colour is written plain and the 2500 ms passed
  // here has no effect.
  const ShowcaseTimeline out =
      showcaseWithBackdropFill(withPictureAndGradient({}), SolidFill(Color::fromArgb(0xFF102030)), 2500);
  EXPECT_EQ(out.backdrop, (ShowcaseTrack<ShowcaseBackdropKey>{colourKey(0, 0xFF102030)}));
  EXPECT_FALSE(out.settings.backdropImage);
  EXPECT_FALSE(out.settings.backdropGradient);
}

TEST(ShowcaseBackdropEdits, AColourOnAKeyedTrackIsKeyedAtTheTimeWithinTheVideo) {
  const auto hold = ShowcaseEasing::hold();
  // Only the second key holds, which makes its easing distinguishable from the default when that
  // key is overwritten below.
  const ShowcaseTimeline in = withPictureAndGradient({colourKey(0, 0xFF000000), colourKey(3000, 0xFF111111, hold)});
  // A new time gets the ease curve, a key at that time keeps its easing, and a time past
  // the end lands on the end.
  const ShowcaseTimeline at = showcaseWithBackdropFill(in, SolidFill(Color::fromArgb(0xFFABCDEF)), 1500);
  EXPECT_EQ(at.backdrop, (ShowcaseTrack<ShowcaseBackdropKey>{colourKey(0, 0xFF000000), colourKey(1500, 0xFFABCDEF),
                                                             colourKey(3000, 0xFF111111, hold)}));
  const ShowcaseTimeline same = showcaseWithBackdropFill(in, SolidFill(Color::fromArgb(0xFFABCDEF)), 3000);
  EXPECT_EQ(same.backdrop[1], colourKey(3000, 0xFFABCDEF, hold));
  const ShowcaseTimeline late = showcaseWithBackdropFill(in, SolidFill(Color::fromArgb(0xFFABCDEF)), 99000);
  // 99000 ms is past the 6000 ms video, so the new key becomes the last one, at 6000 ms.
  EXPECT_EQ(late.backdrop.back().tMs, 6000);
  EXPECT_FALSE(at.settings.backdropImage || at.settings.backdropGradient);
}

TEST(ShowcaseBackdropEdits, TheUnkeyedFlagWinsOverTheTrack) {
  const ShowcaseTimeline keyed = withPictureAndGradient({colourKey(0, 0xFF000000), colourKey(3000, 0xFF111111)});
  // Plain rewrites the key at 0 ms and leaves the others.
  const ShowcaseTimeline plain = showcaseWithBackdropFill(keyed, SolidFill(Color::fromArgb(0xFF222222)), 1500, true);
  EXPECT_EQ(plain.backdrop, (ShowcaseTrack<ShowcaseBackdropKey>{colourKey(0, 0xFF222222), colourKey(3000, 0xFF111111)}));
  // Keyed on an empty track still starts at 0 ms.
  const ShowcaseTimeline first =
      showcaseWithBackdropFill(withPictureAndGradient({}), SolidFill(Color::fromArgb(0xFF222222)), 1500, false);
  // The time passed was 1500 ms, yet the first key of a track lands at 0 ms, so here keyed and
  // plain writes give the same result.
  EXPECT_EQ(first.backdrop, (ShowcaseTrack<ShowcaseBackdropKey>{colourKey(0, 0xFF222222)}));
}

TEST(ShowcaseBackdropEdits, AGradientKeepsTheColourKeysAndClearsThePicture) {
  ShowcaseTimeline in = withPictureAndGradient({colourKey(0, 0xFF000000), colourKey(3000, 0xFF111111)});
  // The input starts without a gradient, so the one found afterwards can only come from the edit.
  in.settings.backdropGradient = nullptr;
  const ShowcaseTimeline out = showcaseWithBackdropFill(in, twoStops(), 1500);
  EXPECT_EQ(out.backdrop, in.backdrop);
  ASSERT_TRUE(out.settings.backdropGradient);
  EXPECT_EQ(*out.settings.backdropGradient, twoStops());
  EXPECT_FALSE(out.settings.backdropImage);
}

TEST(ShowcaseBackdropEdits, APictureChangesOnlyThePicture) {
  const ShowcaseTimeline in = withPictureAndGradient({colourKey(0, 0xFF000000)});
  const ShowcaseTimeline out = showcaseWithBackdropImage(in, "/backdrops/other.jpg");
  EXPECT_EQ(out.settings.backdropImage, "/backdrops/other.jpg");
  ShowcaseTimeline expected = in;
  expected.settings.backdropImage = "/backdrops/other.jpg";
  // Comparing whole timelines also proves that the gradient and the colour keys survive a new
  // picture.
  EXPECT_EQ(out, expected);
}

TEST(ShowcaseWallpaperEdits, NeitherClearsBothAFillClearsThePictureAndAPictureKeepsTheFill) {
  ShowcaseTimeline in;
  const FillStylePtr fill = std::make_shared<SolidFill>(Color::fromArgb(0xFF336699));
  in.settings.wallpaperFill = fill;
  in.settings.wallpaperImage = "/w/old.jpg";
  const ShowcaseTimeline cleared = showcaseWithWallpaper(in);
  EXPECT_FALSE(cleared.settings.wallpaperFill);
  EXPECT_FALSE(cleared.settings.wallpaperImage);

  const FillStylePtr other = std::make_shared<SolidFill>(Color::fromArgb(0xFF000000));
  const ShowcaseTimeline filled = showcaseWithWallpaper(in, other);
  // Fills are held by pointer, so they are compared by content.
  EXPECT_TRUE(fillStylesEqual(filled.settings.wallpaperFill, other));
  EXPECT_FALSE(filled.settings.wallpaperImage);

  // A picture is set next to the stored fill, also when a fill is given as well.
  for (const FillStylePtr& given : {FillStylePtr(), other}) {
    const ShowcaseTimeline pictured = showcaseWithWallpaper(in, given, std::string("/w/new.jpg"));
    EXPECT_EQ(pictured.settings.wallpaperImage, "/w/new.jpg");
    EXPECT_TRUE(fillStylesEqual(pictured.settings.wallpaperFill, fill));
    // The expected value is built from the input and not from the given fill, so a fill stored by
    // mistake would fail the comparison.
    ShowcaseTimeline expected = in;
    expected.settings.wallpaperImage = "/w/new.jpg";
    EXPECT_EQ(pictured, expected);
  }
}

}  // namespace
}  // namespace kestrune
