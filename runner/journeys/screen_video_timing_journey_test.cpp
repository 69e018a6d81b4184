// A person plays a screen recording on the phone, in the real program under the suite's X
// server, and watches the video keep time with the playhead: a four-second counter clip (each
// frame carries its own number in black and white bands) loops on the phone's screen while the
// showcase plays from 0 past the clip's end. For every live frame drawn while playing, the
// number of the clip frame on the phone's screen texture is read from its pixels and set
// against the playhead that frame was drawn for: it is the clip's frame of that moment, or the
// one before it, never older and never ahead.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_workspace.h"
#include "runner/journeys/journey_app.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/state/provider_container.h"

namespace {

namespace fs = std::filesystem;
using namespace vellicor::journeys;

// Portrait and a little wider than the phone's screen, so that its cover crop trims the sides
// and keeps every band whole.
const QSize kCounterSize(260, 520);
constexpr int kCounterFps = 30;
constexpr int kCounterFrames = 120;  // four seconds
constexpr double kCounterSeconds = double(kCounterFrames) / kCounterFps;
constexpr int kBands = 10;  // a grey band, the eight bits of the number (highest first), a grey band

// Frame `index` of the counter clip: its number in bands 1 to 8, white for a one and black for
// a zero; the grey bands at the top and bottom carry the number as digits for a person.
QImage counterFrame(int index) {
  QImage image(kCounterSize, QImage::Format_RGBA8888);
  image.fill(QColor(128, 128, 128));
  QPainter painter(&image);
  const double band = double(kCounterSize.height()) / kBands;
  for (int bit = 0; bit < 8; ++bit) {
    const bool one = (index >> (7 - bit)) & 1;
    painter.fillRect(QRectF(0, band * (bit + 1), kCounterSize.width(), band), one ? Qt::white : Qt::black);
  }
  painter.setPen(Qt::black);
  QFont font = painter.font();
  font.setPixelSize(int(band * 0.7));
  painter.setFont(font);
  const QString label = QString::number(index);
  painter.drawText(QRectF(0, 0, kCounterSize.width(), band), Qt::AlignCenter, label);
  painter.drawText(QRectF(0, band * (kBands - 1), kCounterSize.width(), band), Qt::AlignCenter, label);
  painter.end();
  return image;
}

// The counter's number in straight RGBA pixels of a (cropped) counter frame; -1 when a band is
// not clearly black or white (the pixels are not a counter frame).
int counterNumber(const kestrune::ShowcaseLiveFrameScreens::Pixels& pixels) {
  if (!pixels.rgba || pixels.width < 8 || pixels.height < kBands * 4 ||
      pixels.rgba->size() < std::size_t(pixels.width) * pixels.height * 4) {
    return -1;
  }
  const double band = double(pixels.height) / kBands;
  int number = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const int y0 = int(band * (bit + 1) + band * 0.3), y1 = int(band * (bit + 1) + band * 0.7);
    const int x0 = pixels.width / 5, x1 = pixels.width * 4 / 5;
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::uint8_t* p = pixels.rgba->data() + (std::size_t(y) * pixels.width + x) * 4;
        sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        ++n;
      }
    const double mean = n ? sum / n : 128;
    if (mean > 60 && mean < 195) return -1;
    number = number * 2 + (mean >= 195 ? 1 : 0);
  }
  return number;
}

// Where clip frame `index` starts, in the whole milliseconds the decoder stamps frames with
// (rounded toward zero, as the playhead's milliseconds are whole too).
double frameStartMs(int index) { return std::floor(index * 1000.0 / kCounterFps); }

// The clip frame a screen should show at clip time `clipMs`: the last one that starts at or
// before it.
int frameAtClipTime(double clipMs) {
  int k = int(std::floor(clipMs * kCounterFps / 1000.0));
  while (k > 0 && frameStartMs(k) > clipMs) --k;
  while (k + 1 < kCounterFrames && frameStartMs(k + 1) <= clipMs) ++k;
  return std::clamp(k, 0, kCounterFrames - 1);
}

struct DrawnFrame {
  std::int64_t playheadMs = 0;  // the playhead this live frame was drawn for
  int shown = -1;               // the counter's number on the phone's screen; -1 for none
};

std::string counterScreenVideo(const JourneyApp& app) {
  const auto showcase = showcaseOf(app);
  if (!showcase) return {};
  const auto* video = std::get_if<kestrune::VideoScreen>(&showcase->settings.screen);
  return video ? video->path : std::string();
}

std::int64_t counterPlayhead(const JourneyApp& app) { return app.state().read(kestrune::showcaseWorkspaceProvider).playheadMs; }
bool counterPlaying(const JourneyApp& app) { return app.state().read(kestrune::showcaseWorkspaceProvider).playing; }

// The watch stays set only for the journey's life.
struct WatchingLiveFrames {
  explicit WatchingLiveFrames(kestrune::ShowcaseLiveFrameWatch watch) {
    kestrune::ShowcaseLiveFrameWatch::current() = std::move(watch);
  }
  ~WatchingLiveFrames() { kestrune::ShowcaseLiveFrameWatch::current() = {}; }
};

TEST(Journeys, APersonPlaysACounterVideoOnThePhoneAndItKeepsTimeWithThePlayhead) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a person plays a counter video on the phone");
  JourneyApp app(step);

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value(); }, 30s, "the starter showcase is seeded"));

  step("record a four-second counter clip");
  const fs::path clip = app.workFolder() / "Counter.mp4";
  const std::string written = writeH264Clip(clip, kCounterSize, kCounterFps, kCounterSeconds, counterFrame);
  ASSERT_TRUE(step.holds(written.empty(), written));
  const ProbedVideo probed = probeVideo(clip);
  ASSERT_TRUE(step.holds(probed.read && probed.frames == kCounterFrames && probed.rate == "30/1",
                         "ffprobe reads " + std::to_string(kCounterFrames) + " frames at 30 fps: " + probed.output));

  // Every live frame begun while playing: the playhead as it begins, which it is drawn for,
  // and the counter on the screen when its render is queued.
  auto drawn = std::make_shared<std::vector<DrawnFrame>>();
  auto begun = std::make_shared<std::optional<std::int64_t>>();
  WatchingLiveFrames watching(kestrune::ShowcaseLiveFrameWatch{
      [&app, begun] {
        *begun = counterPlaying(app) ? std::optional<std::int64_t>(counterPlayhead(app)) : std::nullopt;
      },
      [drawn, begun](const kestrune::ShowcaseLiveFrameScreens& screens) {
        if (!*begun) return;
        drawn->push_back({**begun, screens.main ? counterNumber(*screens.main) : -1});
        begun->reset();
      }});

  step("the live view draws the phone");
  ASSERT_TRUE(step.waitFor([&] { return liveViewHasDrawn(app); }, 90s, "the live view paints its first frame"));

  step("drop the clip onto the viewport");
  ASSERT_TRUE(app.dropFiles(app.find("showcase-viewport-drop"), {clip}));
  ASSERT_TRUE(step.waitFor([&] { return counterScreenVideo(app) == clip.string(); }, 20s,
                           "the phone's screen shows the clip in the showcase"));
  ASSERT_TRUE(step.waitFor([&] { return !presenting(app); }, 60s, "the clip's first frame is on its way to the phone"));

  step("play from 0 past the clip's end at 4 s");
  ASSERT_TRUE(step.holds(counterPlayhead(app) == 0, "the playhead stands at 0 (" + std::to_string(counterPlayhead(app)) + " ms)"));
  ASSERT_TRUE(app.click("showcase-play"));
  ASSERT_TRUE(step.waitFor([&] { return counterPlaying(app); }, 5s, "the showcase plays"));
  ASSERT_TRUE(step.waitFor([&] { return counterPlayhead(app) >= 5000 || !counterPlaying(app); }, 60s,
                           "the playhead moves past 5 s", [&] { return "it is at " + std::to_string(counterPlayhead(app)) + " ms"; }));
  ASSERT_TRUE(app.savePicture("counter_journey_playing.png"));
  if (counterPlaying(app)) {
    ASSERT_TRUE(app.click("showcase-play"));
  }
  ASSERT_TRUE(step.waitFor([&] { return !counterPlaying(app); }, 5s, "the showcase pauses"));

  step("every live frame drawn while playing shows the clip's frame of its playhead");
  std::vector<double> lags;  // ms the screen's frame lies behind the playhead's (loop-wrapped)
  std::string wrong;
  int unread = 0;
  for (const DrawnFrame& f : *drawn) {
    if (f.shown < 0) {
      ++unread;
      continue;
    }
    const double clipMs = std::fmod(double(f.playheadMs), kCounterSeconds * 1000.0);
    const int wanted = frameAtClipTime(clipMs);
    int late = ((wanted - f.shown) % kCounterFrames + kCounterFrames) % kCounterFrames;
    if (late > kCounterFrames / 2) late -= kCounterFrames;  // ahead of the playhead
    const double clipLength = kCounterSeconds * 1000.0;
    lags.push_back(std::fmod(clipMs - frameStartMs(f.shown) + 1.5 * clipLength, clipLength) - clipLength / 2);
    if (late < 0 || late > 1) {
      std::ostringstream s;
      s << " [" << f.playheadMs << " ms: frame " << f.shown << " for " << wanted << "]";
      wrong += s.str();
    }
  }
  std::vector<double> sorted = lags;
  std::sort(sorted.begin(), sorted.end());
  std::ostringstream figures;
  figures << drawn->size() << " live frames while playing, " << unread << " without a counter on the screen";
  if (!sorted.empty()) {
    figures << "; the screen's frame behind the playhead by " << sorted.front() << " to " << sorted.back()
            << " ms (median " << sorted[sorted.size() / 2] << " ms)";
  }
  std::cout << "[counter journey] " << figures.str() << std::endl;
  ASSERT_TRUE(step.holds(lags.size() >= 5, "at least five live frames with the counter were drawn: " + figures.str()));
  ASSERT_TRUE(step.holds(wrong.empty(), "no frame more than one clip frame late or ahead: " + figures.str() +
                                            "; wrong:" + wrong));
}

}  // namespace
