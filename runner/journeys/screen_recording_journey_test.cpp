// A person with a screen recording, in the real program under the suite's X server: a
// two-second H.264 clip whose colour changes with every frame is dropped onto the viewport,
// plays on the phone's screen in the live view (the screen shows the clip's colour of the
// moment, at the start and after playing), and is exported as an MP4 through the export
// popover, whose first and last frames show the clip's colours of their two times on the screen.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <variant>
#include <vector>

#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/showcase_viewport.h"
#include "runner/journeys/journey_app.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/plugins/file_dialogs.h"
#include "toolkit/state/provider_container.h"

namespace {

namespace fs = std::filesystem;
using namespace vellicor::journeys;

// The recording: small, portrait like a phone's screen, 30 frames a second for 2 s.
const QSize kClipSize(240, 520);
constexpr int kClipFps = 30;
constexpr double kClipSeconds = 2.0;
constexpr int kClipFrames = 60;

// The colour the recording shows at `ms` of the showcase (its frame of that moment, as
// clipFrame draws it; the recording loops).
QColor clipColourAt(double ms) {
  const int frame = static_cast<int>(std::floor(ms * kClipFps / 1000.0)) % kClipFrames;
  return clipFrame(QSize(4, 40), frame, kClipFrames).pixelColor(0, 39);
}
// Half the recording away from `ms`: a colour far from that of `ms`.
double otherHalf(double ms) { return ms + 1000.0 * kClipSeconds / 2; }

std::string screenVideo(const JourneyApp& app) {
  const auto showcase = showcaseOf(app);
  if (!showcase) return {};
  const auto* video = std::get_if<kestrune::VideoScreen>(&showcase->settings.screen);
  return video ? video->path : std::string();
}

std::int64_t playhead(const JourneyApp& app) { return app.state().read(kestrune::showcaseWorkspaceProvider).playheadMs; }

std::string percent(double share) {
  std::ostringstream s;
  s.precision(3);
  s << share * 100 << " %";
  return s.str();
}

// How much of `area` shows the recording's colour at `ms` and at `otherMs`, for a failure.
std::string coloursSeen(const QImage& image, const QRect& area, double ms, double otherMs) {
  return "the colour of " + std::to_string(int(ms)) + " ms covers " + percent(shareOfHue(image, area, clipColourAt(ms))) +
         " and the colour of " + std::to_string(int(otherMs)) + " ms " +
         percent(shareOfHue(image, area, clipColourAt(otherMs)));
}

// The screen shows the recording at `ms` and not at `otherMs`: its colour of that moment covers
// a visible part of the area, the other moment's colour next to nothing.
bool showsMoment(const QImage& image, const QRect& area, double ms, double otherMs) {
  return shareOfHue(image, area, clipColourAt(ms)) > 0.004 && shareOfHue(image, area, clipColourAt(otherMs)) < 0.0005;
}

// The messages of the notices shown now, as their cards ("kestrune-notice-" and a number)
// read them out.
std::vector<std::string> screenRecordingJourneyNoticesOnScreen(const JourneyApp& app) {
  std::vector<std::string> texts;
  const QString prefix = "kestrune-notice-";
  for (QWidget* w : app.all<QWidget>()) {
    bool card = false;
    if (w->objectName().startsWith(prefix)) w->objectName().mid(prefix.size()).toInt(&card);
    if (card) texts.push_back(w->accessibleName().toStdString());
  }
  return texts;
}
bool noticeShown(const JourneyApp& app, const std::string& text) {
  const auto texts = screenRecordingJourneyNoticesOnScreen(app);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}
std::string shownNotices(const JourneyApp& app) {
  std::string out;
  for (const auto& t : screenRecordingJourneyNoticesOnScreen(app)) out += (out.empty() ? "\"" : ", \"") + t + "\"";
  return out.empty() ? "none" : out;
}

// One frame of an MP4 at `seconds`, decoded by ffmpeg into the pictures folder.
QImage exportedFrame(const fs::path& video, double seconds, const std::string& name) {
  const fs::path out = picturesFolder() / name;
  std::error_code gone;
  fs::remove(out, gone);
  const Ran ran = runTool("ffmpeg", {"-v", "error", "-y", "-ss", QString::number(seconds, 'f', 3), "-i",
                                     QString::fromStdString(video.string()), "-frames:v", "1",
                                     QString::fromStdString(out.string())});
  if (ran.code != 0) return {};
  return QImage(QString::fromStdString(out.string())).convertToFormat(QImage::Format_RGB32);
}

TEST(Journeys, APersonPutsAScreenRecordingOnThePhoneWatchesItPlayAndExportsIt) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a person with a screen recording");
  JourneyApp app(step);

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value(); }, 30s, "the starter showcase is seeded"));

  // The starter's backdrop takes its colour from the new project's random icon, which may be a
  // colour of the recording; the person puts the studio's plain default back, so that only the
  // recording brings colour into the view.
  step("a plain backdrop behind the phone");
  {
    kestrune::ShowcaseTimeline t = *showcaseOf(app);
    t.backdrop = {{0, kestrune::ShowcaseBackdropKey{kestrune::ShowcaseBackdropKey::kDefaultColor},
                   kestrune::ShowcaseEasing::ease()}};
    app.state().notifier(kestrune::appIconStudioProvider).setShowcase(t);
  }

  step("record the screen: a 2 s H.264 clip");
  const fs::path recording = app.workFolder() / "Onboarding Recording.mp4";
  const std::string written = writeH264Clip(recording, kClipSize, kClipFps, kClipSeconds);
  ASSERT_TRUE(step.holds(written.empty(), written));
  const ProbedVideo clip = probeVideo(recording);
  ASSERT_TRUE(step.holds(clip.read && clip.codec == "h264" && clip.frames == kClipFrames,
                         "ffprobe reads the clip as " + std::to_string(kClipFrames) + " H.264 frames: " + clip.output));

  // The live view's first frame is where the renderer makes its shaders; on the suite's
  // software rasteriser, with other tests beside it, that alone can take longer than the
  // wait for the recording below. The person drops the recording once the phone is drawn.
  step("the live view draws the phone");
  ASSERT_TRUE(step.waitFor([&] { return liveViewHasDrawn(app); }, 90s, "the live view paints its first frame"));

  step("drop the recording onto the viewport");
  ASSERT_TRUE(app.dropFiles(app.find("showcase-viewport-drop"), {recording}));
  ASSERT_TRUE(step.waitFor([&] { return screenVideo(app) == recording.string(); }, 20s,
                           "the phone's screen shows the recording in the showcase", [&] {
                             return "the screen holds \"" + screenVideo(app) + "\"";
                           }));

  QWidget* live = app.find("showcase-texture");
  ASSERT_TRUE(step.holds(live != nullptr, "the live 3D view shows"));
  const QRect view = app.rectInWindow(live);
  QImage seen;

  step("the live view shows the recording's first frame on the phone");
  std::set<std::string> noticed;  // what the program said meanwhile, for a failure
  ASSERT_TRUE(step.waitFor(
      [&] {
        for (const std::string& text : screenRecordingJourneyNoticesOnScreen(app)) noticed.insert(text);
        seen = app.grabWindow();
        return playhead(app) == 0 && showsMoment(seen, view, 0, otherHalf(0));
      },
      30s, "the phone's screen turns the colour of the recording's start", [&] {
        std::string said;
        for (const auto& text : noticed) said += " \"" + text + "\"";
        auto* viewport = app.find<kestrune::ShowcaseViewport>("showcase-viewport");
        return "at " + std::to_string(playhead(app)) + " ms " + coloursSeen(seen, view, 0, otherHalf(0)) +
               "; the scene is " + (viewport ? toString(viewport->shownStatus()) : std::string("not shown")) +
               "; the notices meanwhile:" + (said.empty() ? std::string(" none") : said);
      }));
  ASSERT_TRUE(app.savePicture("recording_journey_live_start.png"));

  step("play, and pause past half a second");
  ASSERT_TRUE(app.click("showcase-play"));
  ASSERT_TRUE(step.waitFor([&] { return app.state().read(kestrune::showcaseWorkspaceProvider).playing; }, 5s,
                           "the showcase plays"));
  ASSERT_TRUE(step.waitFor([&] { return playhead(app) >= 600; }, 30s, "the playhead moves past 600 ms",
                           [&] { return "it is at " + std::to_string(playhead(app)) + " ms"; }));
  ASSERT_TRUE(app.click("showcase-play"));
  ASSERT_TRUE(step.waitFor([&] { return !app.state().read(kestrune::showcaseWorkspaceProvider).playing; }, 5s,
                           "the showcase pauses"));
  const std::int64_t paused = playhead(app);

  step("the live view shows the recording's frame of that moment");
  ASSERT_TRUE(step.waitFor([&] { return showsMoment(seen = app.grabWindow(), view, paused, otherHalf(paused)); }, 30s,
                           "the phone's screen turns the colour of " + std::to_string(paused) + " ms",
                           [&] { return coloursSeen(seen, view, paused, otherHalf(paused)); }));
  ASSERT_TRUE(app.savePicture("recording_journey_live_played.png"));

  step("a short, quick video: one second, square, without blur");
  {
    kestrune::ShowcaseTimeline t = *showcaseOf(app);
    t.settings.durationMs = 1000;
    t.settings.aspect = kestrune::ShowcaseAspect::square;
    t.settings.blurMode = kestrune::ShowcaseBlurMode::off;
    app.state().notifier(kestrune::appIconStudioProvider).setShowcase(t);
  }

  step("export the video through the export popover");
  ASSERT_TRUE(app.click("showcase-export"));
  QWidget* exportVideo = nullptr;
  ASSERT_TRUE(app.waitForWidget("showcase-export-video", &exportVideo));
  ASSERT_TRUE(app.savePicture("recording_journey_export_popover.png"));
  const fs::path exported = app.workFolder() / "Onboarding showcase.mp4";
  app.dialogs().enqueuePath(exported);
  ASSERT_TRUE(app.click(exportVideo));
  ASSERT_TRUE(step.waitFor(
      [&] { return app.state().read(kestrune::showcaseExportProvider).phase != kestrune::ShowcaseExportPhase::idle; },
      10s, "the export begins"));
  // The pill over the viewport counts the frames while they render.
  int mostDone = 0;
  bool pillShown = false;
  ASSERT_TRUE(step.waitFor(
      [&] {
        const auto& e = app.state().read(kestrune::showcaseExportProvider);
        mostDone = std::max(mostDone, e.done);
        pillShown = pillShown || app.find("showcase-export-bar") != nullptr;
        return e.phase == kestrune::ShowcaseExportPhase::idle;
      },
      600s, "the export ends", [&] { return std::to_string(mostDone) + " frames were done"; }));
  ASSERT_TRUE(step.holds(pillShown && mostDone > 0, "the export pill showed its progress bar moving (" +
                                                         std::to_string(mostDone) + " frames seen done)"));
  ASSERT_TRUE(step.holds(fs::exists(exported), "the video was written to " + exported.string()));
  ASSERT_TRUE(step.waitFor([&] { return noticeShown(app, "Saved \"Onboarding showcase.mp4\""); }, 10s,
                           "the notice says the video was saved", [&] { return "shown: " + shownNotices(app); }));

  step("ffprobe reads the exported MP4");
  // The journeys' first frames of the second, 33 ms apart.
  const ProbedVideo probed = probeVideo(exported);
  ASSERT_TRUE(step.holds(probed.read && probed.codec == "h264" && probed.rate == "30/1" &&
                             probed.frames == kJourneyVideoFrames && probed.width == 1080 && probed.height == 1080,
                         "a 1080 x 1080 H.264 video of " + std::to_string(kJourneyVideoFrames) +
                             " frames at 30 fps: " + probed.output));
  ASSERT_TRUE(step.holds(std::abs(probed.seconds - kJourneyVideoFrames / 30.0) < 0.001,
                         "the video lasts as long as its frames: " + probed.output));

  step("the exported video plays the recording on the phone's screen");
  // Its first frame and its last one, 0.3 s later: the recording's colours of those two moments
  // lie more than twice the hue tolerance apart.
  const double lastMs = 1000.0 * (kJourneyVideoFrames - 1) / 30;
  const QImage first = exportedFrame(exported, 0, "recording_journey_export_first.png");
  const QImage last = exportedFrame(exported, lastMs / 1000, "recording_journey_export_last.png");
  ASSERT_TRUE(step.holds(!first.isNull() && !last.isNull(), "ffmpeg decodes the first and the last frame"));
  ASSERT_TRUE(step.holds(showsMoment(first, first.rect(), 0, lastMs),
                         "at 0 s " + coloursSeen(first, first.rect(), 0, lastMs)));
  ASSERT_TRUE(step.holds(showsMoment(last, last.rect(), lastMs, 0),
                         "at " + std::to_string(int(lastMs)) + " ms " + coloursSeen(last, last.rect(), lastMs, 0)));
}

}  // namespace
