/*
 * Turns a fill, a picture path or a wallpaper choice into a changed copy of a showcase timeline,
 * leaving the timeline passed in as it was. Solid colours are written to the backdrop track as
 * keys, while gradients, pictures and wallpapers go into the settings through copyWith, where a
 * clear flag removes a stored value.
 */
#include "app/services/showcase/showcase_backdrop_edits.h"

#include <memory>

namespace kestrune {

ShowcaseTimeline showcaseWithBackdropFill(const ShowcaseTimeline& timeline, const FillStyle& fill, std::int64_t timeMs,
                                          std::optional<bool> unkeyed) {
  if (const auto* solid = dynamic_cast<const SolidFill*>(&fill)) {
    const ShowcaseBackdropKey key{solid->color.toArgb()};
    const bool plain = unkeyed.value_or(timeline.backdrop.empty());
    // A plain write replaces only a key at 0 ms: with keys at 0 and 3000 ms, the later one
    // survives.
    ShowcaseTimeline next =
        plain ? timeline.withKeyframe(ShowcaseTrackId::backdrop, ShowcaseKeyframe<ShowcaseBackdropKey>{0, key})
              : timeline.writeTrackValue(ShowcaseTrackId::backdrop, timeMs, key);
    next.settings = next.settings.copyWith({.clearBackdropGradient = true, .clearBackdropImage = true});
    return next;
  }
  if (const auto* gradient = dynamic_cast<const GradientFill*>(&fill)) {
    ShowcaseTimeline next = timeline;
    next.settings = next.settings.copyWith(
        {.backdropGradient = std::make_shared<const GradientFill>(*gradient), .clearBackdropImage = true});
    return next;
  }
  // A fill that is neither solid nor gradient changes nothing, so even the old picture stays.
  return timeline;
}

ShowcaseTimeline showcaseWithBackdropImage(const ShowcaseTimeline& timeline, const std::string& path) {
  ShowcaseTimeline next = timeline;
  next.settings = next.settings.copyWith({.backdropImage = path});
  return next;
}

ShowcaseTimeline showcaseWithWallpaper(const ShowcaseTimeline& timeline, FillStylePtr fill,
                                       std::optional<std::string> image) {
  ShowcaseTimeline next = timeline;
  // The picture is tested first, so a fill passed along with one is ignored.
  if (image) {
    next.settings = next.settings.copyWith({.wallpaperImage = *image});
  } else if (fill) {
    next.settings = next.settings.copyWith({.wallpaperFill = std::move(fill), .clearWallpaperImage = true});
  } else {
    next.settings = next.settings.copyWith({.clearWallpaperFill = true, .clearWallpaperImage = true});
  }
  return next;
}

}  // namespace kestrune
