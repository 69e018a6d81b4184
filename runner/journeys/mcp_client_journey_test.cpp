// An AI client's journey against the real executable under the suite's X server: Vellicor
// starts with its MCP server on, a Node script with the official MCP SDK client reads the
// endpoint file, opens a saved project, shortens the timeline, applies a template, renders a
// PNG and an MP4 and saves; a wrong token and a foreign Origin are refused. The outputs are
// then read by their peers: ffprobe, exiftool, unzip and Python's zipfile.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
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

#include "app/vellicor_app/vellicor_project.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/state/provider_container.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using toolkit::testing::pumpUntil;
using namespace vellicor::journeys;

struct McpClientJourneyCancelledDialogs final : kestrune::VellicorFileDialogs {
  QCoro::Task<std::optional<std::string>> pickSavePath(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<std::string>> pickOpenPath() override { co_return std::nullopt; }
};

TEST(Journeys, AnAiClientOpensEditsRendersAndSavesAProjectInTheRunningProgram) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs the suite's X server (DISPLAY)";
  ASSERT_TRUE(fs::exists(std::string(MCP_NODE_DIR) + "/node_modules/@modelcontextprotocol/sdk"))
      << "the MCP SDK client is missing: scripts/setup installs it into " << MCP_NODE_DIR;
  QTemporaryDir runtime, folders, work;
  const fs::path root = folders.path().toStdString();
  const std::string project = (fs::path(work.path().toStdString()) / "Client Board.vellicor").string();
  {
    toolkit::ProviderContainer container;
    kestrune::VellicorProject::Options options;
    options.dialogs = std::make_shared<McpClientJourneyCancelledDialogs>();
    options.mediaDir = [dir = work.path().toStdString()]() -> QCoro::Task<fs::path> { co_return fs::path(dir); };
    kestrune::VellicorProject maker(container, std::move(options));
    toolkit::testing::await(maker.newProject());
    ASSERT_TRUE(toolkit::testing::await(maker.saveTo(project))) << "step: save the starting project";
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

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.insert("VELLICOR_FOLDERS_ROOT", folders.path());
  env.insert("HOME", folders.path());
  env.insert("XDG_CONFIG_HOME", folders.path() + "/xdg-config");
  env.insert("XDG_DATA_HOME", folders.path() + "/xdg-data");
  env.insert("XDG_CACHE_HOME", folders.path() + "/xdg-cache");
  env.insert("LOCALAPPDATA", folders.path());
  env.remove("QT_QPA_PLATFORM");  // the real X11 platform, not the tests' offscreen one

  QProcess app;
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  app.start(VELLICOR_EXECUTABLE, {});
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
                      QString::fromStdString(project), QString::fromStdString(damaged)});
  ASSERT_TRUE(node.waitForStarted(5000));
  pumpUntil(
      [&] {
        if (node.state() == QProcess::NotRunning) return true;
        QThread::msleep(50);
        return false;
      },
      std::chrono::seconds(280));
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
  const ProbedVideo video = probeVideo(report["mp4"].toString().toStdString());
  ASSERT_TRUE(video.read) << "step: ffprobe reads the MP4\n" << video.output;
  EXPECT_EQ(video.codec, "h264") << "step: the MP4 is H.264";
  EXPECT_GT(video.width, 0);
  EXPECT_GT(video.height, 0);
  EXPECT_EQ(video.rate, "30/1") << "step: the MP4 runs at the timeline's rate";
  EXPECT_EQ(video.frames, report["mp4Frames"].toInt()) << "step: the MP4 holds the frames the tool reported";

  EXPECT_EQ(fileText(damaged), damagedBefore) << "step: the damaged project is left as it was";

  EXPECT_EQ(archivePeerProblem(project), "") << "step: unzip -t and Python's zipfile accept the saved project";

  ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
  ASSERT_TRUE(app.waitForFinished(20000)) << "step: Vellicor ends on SIGTERM";
  EXPECT_EQ(app.exitCode(), 0);
  EXPECT_FALSE(fs::exists(endpoint)) << "step: the endpoint file goes with the server";
}

}  // namespace
