// The real executable under the suite's X server: it maps a window whose title ends in "Vellicor", a
// second start exits at once, SIGTERM ends the first with 0 and leaves a placement file, and a
// start on a fresh home writes no error-level line to standard error.
#include <gtest/gtest.h>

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
#include <optional>
#include <string>
#include <vector>

#include "app/vellicor_app/vellicor_project.h"
#include "runner/window_placement.h"
#include "toolkit/state/provider_container.h"
#include "runner/testing/fresh_home.h"
#include "toolkit/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using toolkit::testing::pumpUntil;

#ifdef VELLICOR_EXECUTABLE

// Runs a command and returns its standard output; nothing when it failed.
std::optional<QString> run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, arguments);
  if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The mapped top-level window of `pid` titled "Vellicor", or "<project> - Vellicor" once the
// window's title follows the open project, if there is one.
std::optional<QString> vellicorWindowOf(qint64 pid, const QProcessEnvironment& env) {
  const std::optional<QString> tree = run("xwininfo", {"-root", "-tree"}, env);
  if (!tree) return std::nullopt;
  static const QRegularExpression line(R"(^\s*(0x[0-9a-f]+) "(?:[^"\n]* - )?Vellicor":)", QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(*tree); it.hasNext();) {
    const QString id = it.next().captured(1);
    const std::optional<QString> owner = run("xprop", {"-id", id, "_NET_WM_PID"}, env);
    if (!owner || !owner->trimmed().endsWith(" " + QString::number(pid))) continue;
    const std::optional<QString> info = run("xwininfo", {"-id", id}, env);
    if (info && info->contains("Map State: IsViewable")) return id;
  }
  return std::nullopt;
}

// The lines of `text` at the error level: the logger's "[component] severe: " and Qt's critical
// and fatal messages, which the environment of these starts writes in the same form.
std::vector<std::string> errorLines(const QString& text) {
  static const QRegularExpression severe(R"(^\[[^\]\n]+\] severe: )");
  std::vector<std::string> lines;
  for (const QString& line : text.split('\n')) {
    if (severe.match(line).hasMatch()) lines.push_back(line.toStdString());
  }
  return lines;
}

// A start on a fresh home: its window maps and shows its first live frame, a second start hands
// over and exits, SIGTERM ends the first cleanly, and its standard error holds no error-level line.
TEST(VellicorProcess, MapsItsWindowForwardsASecondStartAndEndsOnSigterm) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs the suite's X server (DISPLAY)";
  QTemporaryDir runtime, folders;
  QProcessEnvironment env = vellicor::testing::freshHomeEnvironment(runtime.path(), folders.path());
  env.remove("VELLICOR_LOG_LEVEL");
  env.insert("QT_MESSAGE_PATTERN", "[qt] %{if-critical}severe: %{endif}%{if-fatal}severe: %{endif}%{message}");

  QProcess first;
  first.setProcessEnvironment(env);
  first.setProcessChannelMode(QProcess::ForwardedOutputChannel);
  first.start(VELLICOR_EXECUTABLE, {"/tmp/not-there.png"});
  ASSERT_TRUE(first.waitForStarted(5000));
  QString err;
  std::optional<QString> id;
  const bool drawn = pumpUntil(
      [&] {
        err += QString::fromUtf8(first.readAllStandardError());
        if (first.state() == QProcess::NotRunning) return true;
        if (!id) id = vellicorWindowOf(first.processId(), env);
        if (id && err.contains("the first live frame is on the screen")) return true;
        // A poll interval, so the checks leave the starting program the processor.
        QThread::msleep(50);
        return false;
      },
      std::chrono::seconds(90));
  ASSERT_TRUE(id) << "no mapped window titled Vellicor; state " << first.state() << "\n" << err.toStdString();
  ASSERT_TRUE(drawn && first.state() == QProcess::Running) << "no first live frame\n" << err.toStdString();

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(VELLICOR_EXECUTABLE, {"/tmp/second.png"});
  ASSERT_TRUE(second.waitForFinished(10000)) << "the second start did not end";
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_FALSE(vellicorWindowOf(second.processId(), env)) << "the second start opened no window";

  ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
  ASSERT_TRUE(first.waitForFinished(20000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  err += QString::fromUtf8(first.readAllStandardError());
  EXPECT_EQ(errorLines(err), std::vector<std::string>{}) << err.toStdString();

  const fs::path placement = fs::path(folders.path().toStdString()) / "config" / "window_placement.ini";
  ASSERT_TRUE(fs::exists(placement));
  const vellicor::SavedPlacement saved = vellicor::PlacementStore(placement).read();
  EXPECT_TRUE(saved.x && saved.y && saved.width && saved.height && saved.maximized);
  EXPECT_GT(saved.width.value_or(0), 0);

  // The end of the session is noted; without a shutdown announced by logind it is a logoff.
  std::ifstream sessionEnd(fs::path(folders.path().toStdString()) / "Kestrune" / "diagnostics" / "session_end.json");
  std::string record((std::istreambuf_iterator<char>(sessionEnd)), std::istreambuf_iterator<char>());
  EXPECT_EQ(record.rfind("{\"kind\":\"logoff\",\"time\":", 0), 0u) << record;
  EXPECT_FALSE(fs::exists(fs::path(folders.path().toStdString()) / "Kestrune" / "diagnostics" / "last_crash.json"));
}

struct CancelledDialogs final : kestrune::VellicorFileDialogs {
  QCoro::Task<std::optional<std::string>> pickSavePath(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<std::string>> pickOpenPath() override { co_return std::nullopt; }
};

// The text of every file called `name` below `root`.
std::string filesNamed(const fs::path& root, const std::string& name) {
  std::string text;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() != name) continue;
    std::ifstream in(it->path());
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

TEST(VellicorProcess, OpensTheProjectItWasStartedWithListsItInTheRecentsAndEndsOnSigterm) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs the suite's X server (DISPLAY)";
  QTemporaryDir runtime, folders, work;
  const std::string project = (fs::path(work.path().toStdString()) / "Launch Board.vellicor").string();
  {
    toolkit::ProviderContainer container;
    kestrune::VellicorProject::Options options;
    options.dialogs = std::make_shared<CancelledDialogs>();
    options.mediaDir = [dir = work.path().toStdString()]() -> QCoro::Task<fs::path> { co_return fs::path(dir); };
    kestrune::VellicorProject maker(container, std::move(options));
    toolkit::testing::await(maker.newProject());
    ASSERT_TRUE(toolkit::testing::await(maker.saveTo(project)));
  }
  QProcessEnvironment env = vellicor::testing::freshHomeEnvironment(runtime.path(), folders.path());

  QProcess app;
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  app.start(VELLICOR_EXECUTABLE, {QString::fromStdString(project)});
  ASSERT_TRUE(app.waitForStarted(5000));
  const fs::path root = folders.path().toStdString();
  const bool listed = pumpUntil(
      [&] {
        if (app.state() == QProcess::NotRunning) return true;
        if (filesNamed(root, "recents.json").find("Launch Board.vellicor") != std::string::npos) return true;
        QThread::msleep(50);
        return false;
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(listed);
  ASSERT_EQ(app.state(), QProcess::Running) << "the program ended before listing the project";
  EXPECT_NE(filesNamed(root, "recents.json").find(project), std::string::npos);

  ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
  ASSERT_TRUE(app.waitForFinished(20000));
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0);
}

// A contour and a layer-style library that each hold a value nested 100,000 arrays deep, in
// the data folder of a fresh home: the program sets both aside as it loads its libraries, draws
// its first live frame, stays up and ends cleanly on SIGTERM (it used to end with a segmentation
// fault two seconds after every start).
TEST(VellicorProcess, StaysUpWithLibraryFilesNestedTooDeepAndKeepsThemAside) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs the suite's X server (DISPLAY)";
  QTemporaryDir runtime, folders;
  const fs::path data = fs::path(folders.path().toStdString()) / "applicationSupport";
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::vector<std::pair<fs::path, std::string>> libraries = {
      {data / "contours" / "library.json",
       R"({"contours":[{"id":"user:c1","name":"S curve","contour":{"pts":[0.0,)" + deep + R"(,1.0,1.0]}}]})"},
      {data / "styles" / "library.json",
       R"({"styles":[{"id":"style_1","name":"Shadow","effects":[{"type":"drop_shadow","blendMode":)" + deep + "}]}]}"},
  };
  for (const auto& [file, text] : libraries) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  QProcessEnvironment env = vellicor::testing::freshHomeEnvironment(runtime.path(), folders.path());

  QProcess app;
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
  app.start(VELLICOR_EXECUTABLE, {});
  ASSERT_TRUE(app.waitForStarted(5000));
  QString err;
  const auto setAside = [&] {
    for (const auto& [file, text] : libraries) {
      if (!fs::exists(file.string() + ".unreadable")) return false;
    }
    return true;
  };
  const bool up = pumpUntil(
      [&] {
        err += QString::fromUtf8(app.readAllStandardError());
        if (app.state() == QProcess::NotRunning) return true;
        if (setAside() && err.contains("the first live frame is on the screen")) return true;
        QThread::msleep(50);
        return false;
      },
      std::chrono::seconds(90));
  ASSERT_TRUE(up);
  ASSERT_EQ(app.state(), QProcess::Running) << "the program ended\n" << err.toStdString();
  for (const auto& [file, text] : libraries) {
    EXPECT_FALSE(fs::exists(file));
    std::ifstream in(file.string() + ".unreadable", std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == text) << file;
  }

  ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
  ASSERT_TRUE(app.waitForFinished(20000));
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0);
  EXPECT_FALSE(fs::exists(fs::path(folders.path().toStdString()) / "Kestrune" / "diagnostics" / "last_crash.json"));
}

// True once `pid` has a handler of its own for SIGTERM (read from /proc).
bool catchesSigterm(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
    return (caught >> (SIGTERM - 1)) & 1u;
  }
  return false;
}

// SIGTERM while the window, the plug-ins or the 3D scene are still being made: each start
// still ends with 0, writes its placement and leaves no crash record.
TEST(VellicorProcess, EndsCleanlyOnSigtermAtEachMomentOfStartUp) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs the suite's X server (DISPLAY)";
  struct Start {
    int afterCatchMs = 0;
    QTemporaryDir runtime, folders;
    QProcess process;
    bool signalled = false;
  };
  // As soon as the signal is caught (before the window exists), and while the scene loads.
  const int moments[] = {0, 1200};
  Start starts[std::size(moments)];
  for (std::size_t i = 0; i < std::size(starts); ++i) {
    Start& start = starts[i];
    start.afterCatchMs = moments[i];
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", start.runtime.path());
    env.insert("VELLICOR_FOLDERS_ROOT", start.folders.path());
    env.insert("LOCALAPPDATA", start.folders.path());
    env.remove("QT_QPA_PLATFORM");
    start.process.setProcessEnvironment(env);
    start.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    start.process.start(VELLICOR_EXECUTABLE, {});
    ASSERT_TRUE(start.process.waitForStarted(5000));
  }
  std::optional<std::chrono::steady_clock::time_point> caught[std::size(starts)];
  const bool allSignalled = pumpUntil(
      [&] {
        bool all = true;
        for (std::size_t i = 0; i < std::size(starts); ++i) {
          Start& start = starts[i];
          if (start.signalled || start.process.state() == QProcess::NotRunning) continue;
          if (!caught[i] && catchesSigterm(start.process.processId())) caught[i] = std::chrono::steady_clock::now();
          if (caught[i] && std::chrono::steady_clock::now() - *caught[i] >= std::chrono::milliseconds(start.afterCatchMs)) {
            ::kill(static_cast<pid_t>(start.process.processId()), SIGTERM);
            start.signalled = true;
          }
          all = all && start.signalled;
        }
        if (!all) QThread::msleep(5);
        return all;
      },
      std::chrono::seconds(30));
  ASSERT_TRUE(allSignalled) << "a start never caught SIGTERM or ended on its own";
  for (Start& start : starts) {
    SCOPED_TRACE("SIGTERM " + std::to_string(start.afterCatchMs) + " ms after it was caught");
    ASSERT_TRUE(start.process.state() == QProcess::NotRunning || start.process.waitForFinished(30000));
    EXPECT_TRUE(start.signalled) << "it ended before it was sent SIGTERM";
    EXPECT_EQ(start.process.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(start.process.exitCode(), 0);
    const fs::path root = start.folders.path().toStdString();
    EXPECT_TRUE(fs::exists(root / "config" / "window_placement.ini"));
    EXPECT_FALSE(fs::exists(root / "Kestrune" / "diagnostics" / "last_crash.json"));
  }
}

TEST(VellicorProcess, WithoutADisplayItEndsWithOneLine) {
  QTemporaryDir runtime, folders;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.insert("VELLICOR_FOLDERS_ROOT", folders.path());
  env.remove("QT_QPA_PLATFORM");
  env.remove("WAYLAND_DISPLAY");
  env.insert("DISPLAY", ":1999");  // no server there
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(VELLICOR_EXECUTABLE, {});
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by a signal rather than an exit";
  EXPECT_EQ(p.exitCode(), 1);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
  EXPECT_TRUE(err.startsWith("Vellicor: ")) << err.toStdString();
}

#endif

}  // namespace
