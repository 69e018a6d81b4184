/*
 * Builds new timelines for a chosen picture, video or icon, and probes files before they are used.
 * The edits leave the given timeline alone and return a changed one, with showcaseWithAnchorFor
 * moving the camera keys to what the screen now shows. The coroutines turn exceptions from reading
 * or decoding into a log line and an empty or false answer, so a caller has to check the result
 * and not catch.
 */
#include "app/services/showcase/showcase_screen_media.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "app/core/device_capabilities.h"
#include "app/core/exception_text.h"
#include "app/core/isolate.h"
#include "app/core/log.h"
#include "app/imaging/image_decoding.h"
#include "app/services/showcase/showcase_starter.h"
#include "toolkit/plugins/atomic_file.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/image_header.h"

namespace kestrune {

namespace {

const Log& showcaseScreenMediaLog() {
  static const Log l("showcase");
  return l;
}

bool exists(const std::string& path) {
  // The error_code overload does not throw on a file system error, so a path that cannot be
  // examined counts as missing.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::string lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, and a plain char may be negative
  // for non-ASCII bytes.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::vector<std::uint8_t> readShowcasePictureFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!toolkit::readWholeFile(path, bytes, &error)) throw std::runtime_error(error);
  return bytes;
}

ShowcaseTimeline showcaseWithScreenMedia(const ShowcaseTimeline& timeline, ShowcaseScreenKind kind,
                                         const std::string& path, ShowcaseScreenSlot slot) {
  // Taken from the slot being set, so a holding video on the other screen does not affect the new
  // one.
  const ShowcaseScreenSource& current =
      slot == ShowcaseScreenSlot::outer ? timeline.settings.outerScreen : timeline.settings.screen;
  ShowcaseScreenSource source = AppIconScreen{};
  switch (kind) {
    case ShowcaseScreenKind::video: {
      const auto* video = std::get_if<VideoScreen>(&current);
      // Replacing a video that starts at 1500 and holds gives one that starts at 0 and holds;
      // after a picture or the app icon the new video loops.
      source = VideoScreen{path, 0, video ? video->end : ShowcaseClipEnd::loop};
      break;
    }
    case ShowcaseScreenKind::picture: source = PictureScreen{path}; break;
    case ShowcaseScreenKind::appIcon: break;
  }
  ShowcaseSettings::Changes changes;
  if (slot == ShowcaseScreenSlot::outer) changes.outerScreen = source;
  else changes.screen = source;
  const ShowcaseTimeline next = timeline.withSettings(timeline.settings.copyWith(changes));
  // The home screen shows the icon again, so keys on the dock or the grid keep their target and no
  // anchor moves.
  if (kind == ShowcaseScreenKind::appIcon) return next;
  return showcaseWithAnchorFor(next, ShowcaseAnchor::deviceScreen);
}

ShowcaseTimeline showcaseWithAnchorFor(const ShowcaseTimeline& timeline, ShowcaseAnchor anchor) {
  // Tells which keys have to move. For deviceScreen these are the dock and grid keys; for iconDock
  // they are the deviceScreen keys, and a grid key stays on the grid.
  auto replaced = [anchor](ShowcaseAnchor a) {
    if (anchor == ShowcaseAnchor::deviceScreen) return a == ShowcaseAnchor::iconDock || a == ShowcaseAnchor::iconGrid;
    return a == ShowcaseAnchor::deviceScreen;
  };
  const bool any = std::any_of(timeline.orbit.begin(), timeline.orbit.end(),
                               [&](const auto& k) { return replaced(k.value.anchor); });
  if (!any) return timeline;
  ShowcaseTrack<ShowcaseOrbitKey> orbit = timeline.orbit;
  for (auto& k : orbit) {
    if (replaced(k.value.anchor)) k.value.anchor = anchor;
  }
  ShowcaseTimeline::Changes changes;
  changes.orbit = std::move(orbit);
  return timeline.copyWith(changes);
}

ShowcaseTimeline showcaseWithAppIconMedia(const ShowcaseTimeline& timeline, const std::string& iconPath) {
  ShowcaseSettings::Changes changes;
  changes.iconImage = iconPath;
  // Both slots are reset together, so no picture or video is left for a deviceScreen key to look
  // at.
  changes.screen = AppIconScreen{};
  changes.outerScreen = AppIconScreen{};
  return showcaseWithAnchorFor(timeline.withSettings(timeline.settings.copyWith(changes)), ShowcaseAnchor::iconDock);
}

std::string showcaseExtensionOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  // The folder part is cut off first, so the dot in /a.b/file is not taken for the start of an
  // extension.
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  return lower(name.substr(dot + 1));
}

std::set<std::string> showcaseScreenPictureExtensions() {
  std::set<std::string> out;
  // Lower case, to match what showcaseExtensionOf returns.
  for (const auto& e : ImageService::supportedExtensions()) out.insert(lower(e));
  return out;
}

const std::vector<std::string>& showcaseScreenVideoExtensions() {
  static const std::vector<std::string> extensions{"mp4", "mov", "m4v"};
  return extensions;
}

bool showcaseCanPlayScreenVideo() { return DeviceCapabilities::isAvailable(DeviceCapability::videoDecode); }

bool showcaseLooksLikeAppIcon(int width, int height) {
  // The 2% is taken of the longer side: 1024 x 1004 differs by 20, within the allowed 20.48, while
  // 1024 x 1003 differs by 21.
  return width >= 64 && height >= 64 && std::abs(width - height) <= 0.02 * std::max(width, height);
}

QCoro::Task<std::optional<ShowcasePictureSize>> showcaseReadPictureSize(std::string path) {
  // A missing file is answered before the try block, so it leaves no log line.
  if (!exists(path)) co_return std::nullopt;
  try {
    const std::vector<std::uint8_t> bytes = readShowcasePictureFile(path);
    const toolkit::ImageHeaderSize size = toolkit::readImageHeaderSize(bytes);
    co_return ShowcasePictureSize{size.width, size.height};
  } catch (...) {
    showcaseScreenMediaLog().info("[showcase] picture size: " + exceptionText(std::current_exception()));
  }
  co_return std::nullopt;
}

QCoro::Task<bool> showcasePictureDecodes(std::string path) {
  std::optional<std::string> failure;
  try {
    QCoro::Task<void> decoding = runIsolated(
        [path] {
          // The lambda owns a copy of the path because it runs on a worker. The decoded image is
          // dropped, as finishing without an exception is the whole answer.
          const std::vector<std::uint8_t> bytes = readShowcasePictureFile(path);
          (void)toolkit::decodeImage(bytes);
        },
        "showcase picture check");
    co_await std::move(decoding);
    co_return true;
  } catch (...) {
    failure = exceptionText(std::current_exception());
  }
  // Reached through the catch block alone, so failure holds a value here.
  showcaseScreenMediaLog().info("picture " + path + ": " + *failure);
  co_return false;
}

QCoro::Task<std::shared_ptr<const GradientFill>> showcaseLoadScreenBackdrop(std::string path) {
  if (!exists(path)) co_return std::shared_ptr<const GradientFill>();
  std::optional<std::string> failure;
  try {
    // A small decode is enough to pick colours from. The file is read inside the try block, so a
    // read error ends in the log as well.
    QCoro::Task<toolkit::Image> decoding = decodeImageSrgb(readShowcasePictureFile(path), ImageDecodeSize{128, std::nullopt});
    const toolkit::Image image = co_await std::move(decoding);
    const std::vector<std::uint8_t> pixels = image.straightBytes();
    co_return showcaseBackdropFromScreen(pixels);
  } catch (...) {
    failure = exceptionText(std::current_exception());
  }
  showcaseScreenMediaLog().info("[showcase] backdrop from screen: " + *failure);
  co_return std::shared_ptr<const GradientFill>();
}

// Wrapped in a std::function, so code that gets the reader from the container does not name the
// function itself.
const toolkit::Provider<ShowcaseImageSizeRead> showcaseImageSizeReadProvider(
    [](toolkit::Ref&) { return ShowcaseImageSizeRead(&showcaseReadPictureSize); }, "showcaseImageSizeRead");
const toolkit::Provider<ShowcaseScreenBackdropLoad> showcaseScreenBackdropLoadProvider(
    [](toolkit::Ref&) { return ShowcaseScreenBackdropLoad(&showcaseLoadScreenBackdrop); },
    "showcaseScreenBackdropLoad");

}  // namespace kestrune
