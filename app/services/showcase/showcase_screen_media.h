#pragma once
// What goes on a device screen, as the showcase screen and the inspector set it: the timeline
// edits that put a picture, a video or the app icon on a screen (moving the orbit camera's
// anchor to match), and the small checks and readers used before a dropped or chosen file is
// taken: its extension, the accepted picture extensions, whether video can play, whether a
// picture looks like an app icon, a picture's pixel size and the backdrop it suggests.
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/core/fill_style.h"
#include "app/services/showcase/showcase_timeline.h"
#include "app/services/showcase/showcase_values.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

ShowcaseTimeline showcaseWithScreenMedia(const ShowcaseTimeline& timeline, ShowcaseScreenKind kind,
                                         const std::string& path, ShowcaseScreenSlot slot);
// Orbit keys on the icon anchors move to the screen for `deviceScreen`; keys on the screen
// move to `anchor` otherwise. Keys on the device's centre never move.
ShowcaseTimeline showcaseWithAnchorFor(const ShowcaseTimeline& timeline, ShowcaseAnchor anchor);
ShowcaseTimeline showcaseWithAppIconMedia(const ShowcaseTimeline& timeline, const std::string& iconPath);

// The bytes of a picture the user chose or dropped. Only a regular file is read: a FIFO, a
// device or a socket is refused at once. Throws std::runtime_error naming the failure.
std::vector<std::uint8_t> readShowcasePictureFile(const std::string& path);

// The lower-case text after the last "." of the file name; empty without a dot.
std::string showcaseExtensionOf(const std::string& path);
std::set<std::string> showcaseScreenPictureExtensions();
// The recording types a screen plays, in the order the pickers list them: "mp4", "mov", "m4v".
const std::vector<std::string>& showcaseScreenVideoExtensions();
bool showcaseCanPlayScreenVideo();
bool showcaseLooksLikeAppIcon(int width, int height);

struct ShowcasePictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const ShowcasePictureSize&) const = default;
};
// From the file's header alone; nothing (logged) when it cannot be read.
QCoro::Task<std::optional<ShowcasePictureSize>> showcaseReadPictureSize(std::string path);
// Whether the picture decodes in full (on a worker), as the screen will need it; false, logged,
// for a file that is missing, cut short or not a picture at all.
QCoro::Task<bool> showcasePictureDecodes(std::string path);
// The gradient a screen picture suggests for the backdrop; nothing when the picture has no
// colour to take or cannot be read (logged).
QCoro::Task<std::shared_ptr<const GradientFill>> showcaseLoadScreenBackdrop(std::string path);

using ShowcaseImageSizeRead = std::function<QCoro::Task<std::optional<ShowcasePictureSize>>(std::string)>;
using ShowcaseScreenBackdropLoad = std::function<QCoro::Task<std::shared_ptr<const GradientFill>>(std::string)>;
extern const toolkit::Provider<ShowcaseImageSizeRead> showcaseImageSizeReadProvider;
extern const toolkit::Provider<ShowcaseScreenBackdropLoad> showcaseScreenBackdropLoadProvider;

}  // namespace kestrune
