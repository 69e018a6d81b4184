// An AI client's journey against the running program under the suite's X server: Vellicor
// (the journeys' build of its process entry, whose videos are the journeys' first frames of a
// showcase) starts with its MCP server on, a Node script with the official MCP SDK client reads
// the endpoint file, opens a saved project of the icon of every layer kind, applies a template,
// sets the timeline to one second (the shortest a showcase lasts), renders a 4K PNG and an MP4
// and saves; the same showcase without an icon is rendered at the same moment; a wrong token and a
// foreign Origin are refused. The phone's icon slot shows the same icon in the 4K still and in
// the video's first frame, and not what the showcase without an icon shows there. The outputs
// are then read by their peers: ffprobe, exiftool, unzip and Python's zipfile.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QImage>
#include <QThread>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <optional>
#include <string>

#include "app/generators/generator_families.h"
#include "app/layers/effects/kinds/register_all_effect_json.h"
#include "app/imaging/filters/filter_wire.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/vellicor_app/vellicor_project.h"
#include "runner/journeys/every_kind_icon.h"
#include "runner/journeys/journey_app.h"
#include "runner/testing/fresh_home.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/state/provider_container.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using toolkit::testing::pumpUntil;
using namespace vellicor::journeys;

TEST(Journeys, AnAiClientOpensEditsRendersAndSavesAProjectInTheRunningProgram) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs the suite's X server (DISPLAY)";
  ASSERT_TRUE(fs::exists(std::string(MCP_NODE_DIR) + "/node_modules/@modelcontextprotocol/sdk"))
      << "the MCP SDK client is missing: scripts/setup installs it into " << MCP_NODE_DIR;
  QTemporaryDir runtime, folders, work;
  const fs::path root = folders.path().toStdString();
  const std::string project = (fs::path(work.path().toStdString()) / "Client Board.vellicor").string();
  const std::string blank = (fs::path(work.path().toStdString()) / "Blank Board.vellicor").string();
  {
    // The icon's generators, smart filters and effects are read as the program reads them.
    kestrune::installGeneratorFamilies();
    kestrune::installFilterSmartEntryReaders();
    kestrune::registerAllEffectJson();
    // The phone's starter showcase, as a new project's showcase screen seeds it.
    const kestrune::ShowcaseTimeline showcase = kestrune::showcaseStarterTimeline(1, "phone_island", {}, 1.0);
    ASSERT_TRUE(saveIconProjectOnGrey(project, everyKindIconDocument(), showcase, work.path().toStdString() + "/media-every"))
        << "step: save the project of the icon of every kind";
    ASSERT_TRUE(saveIconProjectOnGrey(blank, orangeIconDocument(false), showcase, work.path().toStdString() + "/media-blank"))
        << "step: save the project without an icon";
  }
  // A project whose archive was cut short on its way here.
  const std::string damaged = (fs::path(work.path().toStdString()) / "Damaged Board.vellicor").string();
  {
    std::ifstream in(project, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 200u);
    std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  const std::string damagedBefore = fileText(damaged);
  // The person turned the MCP server on in an earlier run.
  ASSERT_TRUE(toolkit::JsonFilePreferences(root / "config" / "preferences.json").setBool("kestrune_mcp_autostart", true));

  QProcessEnvironment env = vellicor::testing::freshHomeEnvironment(runtime.path(), folders.path());

  QProcess app;
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  app.start(VELLICOR_JOURNEY_PROGRAM, {});
  ASSERT_TRUE(app.waitForStarted(5000)) << "step: start Vellicor";
  // A step that fails leaves no program behind.
  struct Ender {
    QProcess& p;
    ~Ender() {
      if (p.state() == QProcess::NotRunning) return;
      p.kill();
      p.waitForFinished(10000);
    }
  } ender{app};
  const fs::path endpoint = root / ".vellicor" / "mcp.json";
  pumpUntil(
      [&] {
        if (app.state() == QProcess::NotRunning || fs::exists(endpoint)) return true;
        QThread::msleep(50);
        return false;
      },
      std::chrono::seconds(60));
  ASSERT_EQ(app.state(), QProcess::Running) << "step: Vellicor keeps running after its start";
  ASSERT_TRUE(fs::exists(endpoint)) << "step: the MCP server writes its endpoint file at " << endpoint
                                    << " (it cannot while another program holds port 4780)";

  // The home page, once the program has painted it.
  EXPECT_TRUE(grabPaintedScreen("mcp_journey_home.png", std::chrono::seconds(30)))
      << "step: a picture of the home page, painted";

  QProcess node;
  node.start("node", {QString(MCP_NODE_DIR) + "/journey_mcp_client.mjs", QString::fromStdString(endpoint.string()),
                      QString::fromStdString(project), QString::fromStdString(damaged), QString::fromStdString(blank)});
  ASSERT_TRUE(node.waitForStarted(5000));
  pumpUntil(
      [&] {
        if (node.state() == QProcess::NotRunning) return true;
        QThread::msleep(50);
        return false;
      },
      std::chrono::seconds(600));
  const QByteArray err = node.readAllStandardError();
  const QJsonObject report = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
  ASSERT_FALSE(report.isEmpty()) << "step: the client reports what it saw\n" << err.toStdString();
  std::string steps;
  for (const auto& s : report["steps"].toArray()) {
    const QJsonObject step = s.toObject();
    steps += (step["ok"].toBool() ? "  ok   " : "  FAIL ") + step["name"].toString().toStdString() + " (" +
             std::to_string(step["ms"].toInt()) + " ms): " +
             step["detail"].toString().left(400).toStdString() + "\n";
  }
  ASSERT_FALSE(report.contains("failed")) << "step: " << report["failed"].toString().toStdString() << "\n"
                                          << steps << report["error"].toString().toStdString() << err.toStdString();
  std::cout << steps;
  EXPECT_EQ(report["pid"].toInteger(), app.processId()) << "the endpoint file names this process";

  // The showcase screen with the project the client worked on, and the still it rendered.
  EXPECT_TRUE(grabScreen("mcp_journey_showcase.png")) << "step: a picture of the showcase screen";
  std::error_code copyError;
  fs::copy_file(report["png"].toString().toStdString(), picturesFolder() / "mcp_journey_still.png",
                fs::copy_options::overwrite_existing, copyError);

  // The peers accept what was written.
  EXPECT_EQ(pngPeerProblem(report["png"].toString().toStdString()), "") << "step: exiftool accepts the PNG";
  EXPECT_EQ(pngPeerProblem(report["blankPng"].toString().toStdString()), "") << "step: exiftool accepts the blank PNG";
  const ProbedVideo video = probeVideo(report["mp4"].toString().toStdString());
  ASSERT_TRUE(video.read) << "step: ffprobe reads the MP4\n" << video.output;
  EXPECT_EQ(video.codec, "h264") << "step: the MP4 is H.264";
  EXPECT_GT(video.width, 0);
  EXPECT_GT(video.height, 0);
  EXPECT_EQ(video.rate, "30/1") << "step: the MP4 runs at the timeline's rate";
  EXPECT_EQ(video.frames, report["mp4Frames"].toInt()) << "step: the MP4 holds the frames the tool reported";
  EXPECT_EQ(video.frames, kJourneyVideoFrames) << "step: the MP4 holds the journeys' first frames of the showcase";
  EXPECT_NEAR(video.seconds, kJourneyVideoFrames / 30.0, 0.001) << "step: the MP4 lasts as long as its frames";

  // The icon is on the phone in the 4K still and in the video: its slot (where the stills with and
  // without the icon differ) shows the same there, and not what the phone without an icon shows.
  const QImage still4k(report["png"].toString());
  const QImage blankStill = QImage(report["blankPng"].toString()).convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(still4k.size(), QSize(3840, 2160)) << "step: the still is 4K";
  const fs::path firstFrame = picturesFolder() / "mcp_journey_first_frame.png";
  const Ran extracted = runTool("ffmpeg", {"-y", "-loglevel", "error", "-i", report["mp4"].toString(), "-frames:v", "1",
                                          QString::fromStdString(firstFrame.string())});
  ASSERT_EQ(extracted.code, 0) << "step: ffmpeg takes the video's first frame: " << extracted.out.toStdString();
  const QImage frame = QImage(QString::fromStdString(firstFrame.string())).convertToFormat(QImage::Format_RGB32);
  const QImage stillScaled = still4k.convertToFormat(QImage::Format_RGB32)
                                 .scaled(blankStill.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  ASSERT_EQ(frame.size(), blankStill.size()) << "step: the video is at the size of the 1080p still";
  const QRect slot = slotBetween(blankStill, frame);
  std::cout << "  the icon's slot in the first frame: " << slot.x() << "," << slot.y() << " " << slot.width() << "x"
            << slot.height() << "\n";
  ASSERT_TRUE(slot.width() >= 12 && slot.height() >= 12 && slot.width() < frame.width() / 4)
      << "step: the icon changes one small square of the video's first frame";
  const QImage frameSlot = frame.copy(slot);
  const SlotProbes inStill = probeSlot(stillScaled, slot, frameSlot);
  const SlotProbes inBlank = probeSlot(blankStill, slot, frameSlot);
  std::cout << "  against the video's first frame, the 4K still's slot " << inStill.text() << "; the still without an icon "
            << inBlank.text() << "\n";
  EXPECT_TRUE(inStill.difference >= 0 && inStill.difference < kSlotTolerance && inStill.difference < inBlank.difference)
      << "step: the 4K still and the video show the same icon in the slot: " << inStill.text();
  EXPECT_GT(inStill.brightness, kNotBlack) << "step: the icon in the slot is not black";

  EXPECT_EQ(fileText(damaged), damagedBefore) << "step: the damaged project is left as it was";

  EXPECT_EQ(archivePeerProblem(project), "") << "step: unzip -t and Python's zipfile accept the saved project";

  ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
  ASSERT_TRUE(app.waitForFinished(20000)) << "step: Vellicor ends on SIGTERM";
  EXPECT_EQ(app.exitCode(), 0);
  EXPECT_FALSE(fs::exists(endpoint)) << "step: the endpoint file goes with the server";
}

}  // namespace
