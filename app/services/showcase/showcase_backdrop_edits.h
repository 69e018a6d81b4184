#pragma once
// The two timeline edits through which every backdrop change goes: a colour or a gradient
// fill, and a picture.
#include <cstdint>
#include <optional>
#include <string>

#include "app/core/fill_style.h"
#include "app/services/showcase/showcase_timeline.h"

namespace kestrune {

// A solid colour becomes a backdrop colour key, written plain (the one key at 0 ms) or keyed
// (at `timeMs`, clamped to the video): `unkeyed` chooses, and without it the colour is plain
// exactly when the backdrop track is empty. A gradient becomes the backdrop gradient and
// leaves the colour keys alone. Either way the backdrop picture is cleared, and a colour
// clears the gradient too.
ShowcaseTimeline showcaseWithBackdropFill(const ShowcaseTimeline& timeline, const FillStyle& fill, std::int64_t timeMs,
                                          std::optional<bool> unkeyed = std::nullopt);
// The timeline with the backdrop picture at `path`; nothing else changes.
ShowcaseTimeline showcaseWithBackdropImage(const ShowcaseTimeline& timeline, const std::string& path);

// The home screen's wallpaper: neither value clears both (the default wallpaper); a fill
// alone sets it and clears the picture; a picture sets the picture and leaves the stored
// fill as it is.
ShowcaseTimeline showcaseWithWallpaper(const ShowcaseTimeline& timeline, FillStylePtr fill = nullptr,
                                       std::optional<std::string> image = std::nullopt);

}  // namespace kestrune
