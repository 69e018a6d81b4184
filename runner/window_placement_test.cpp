/*
 * Checks the placement rules with invented monitors, then the INI record on disk, then both
 * together through a real widget. The rule tests need no screen because the monitors are passed in
 * as values. The file tests share a fixture that supplies a temporary folder, and the last one
 * walks through restoring without a record, restoring with one, and saving a changed size.
 */
#include "runner/window_placement.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <fstream>
#include <optional>

namespace vellicor {
namespace {

// One 1920 x 1080 monitor whose work area leaves 40 pixels for a panel at the bottom.
MonitorArea monitorAt(int x, double scale = 1.0) {
  return {QRect(x, 0, 1920, 1080), QRect(x, 0, 1920, 1040), scale};
}

SavedPlacement saved(std::optional<int> x, std::optional<int> y, std::optional<int> w, std::optional<int> h,
                     std::optional<int> maximized) {
  return {x, y, w, h, maximized};
}

// One row of the table: the record and monitors go in, the expected decision comes out, and the
// name labels a failure.
struct Case {
  const char* name;
  SavedPlacement record;
  std::vector<MonitorArea> monitors;
  PlacementDecision expected;
};

// Expected numbers follow from the 1920 x 1040 work area. A 1200 x 700 window that is on no
// monitor lands at (1920 - 1200) / 2 = 360 and (1040 - 700) / 2 = 170. The window at x 1800 with
// width 1000 covers 120 pixels of the first monitor and 880 of the second, so the second's scale
// of 1.5 sets the minimum of 1440 x 960.
TEST(DecidePlacement, ClampsRecentresAndChoosesTheShowState) {
  const std::vector<MonitorArea> one{monitorAt(0)};
  const Case cases[] = {
      {"no record", {}, one, {true, std::nullopt}},
      {"maximized missing, bounds present", saved(100, 50, 1200, 700, std::nullopt), one,
       {true, QRect(100, 50, 1200, 700)}},
      {"normal window kept as saved", saved(100, 50, 1200, 700, 0), one, {false, QRect(100, 50, 1200, 700)}},
      {"any non-zero is maximized", saved(100, 50, 1200, 700, 7), one, {true, QRect(100, 50, 1200, 700)}},
      {"small window raised to the minimum", saved(30, 40, 800, 500, 0), one, {false, QRect(30, 40, 960, 640)}},
      {"minimum scales with the DPI and wins over the work area", saved(30, 40, 800, 500, 0),
       {monitorAt(0, 2.0)}, {false, QRect(30, 40, 1920, 1280)}},
      {"larger than the work area", saved(0, 0, 3000, 2000, 0), one, {false, QRect(0, 0, 1920, 1040)}},
      {"on a monitor no longer connected: centred on the primary", saved(5000, 100, 1200, 700, 0), one,
       {false, QRect(360, 170, 1200, 700)}},
      {"partly off the monitor keeps its place", saved(1500, 900, 1200, 700, 0), one,
       {false, QRect(1500, 900, 1200, 700)}},
      {"width zero: nothing moves", saved(10, 10, 0, 700, 0), one, {false, std::nullopt}},
      {"negative height: nothing moves", saved(10, 10, 1200, -5, 1), one, {true, std::nullopt}},
      {"a bound missing: nothing moves", saved(10, std::nullopt, 1200, 700, 0), one, {false, std::nullopt}},
      {"the monitor it overlaps most", saved(1800, 100, 1000, 700, 0), {monitorAt(0), monitorAt(1920, 1.5)},
       {false, QRect(1800, 100, 1440, 960)}},
      {"odd leftover truncates when centring", saved(-3000, 0, 1001, 641, 0), one,
       {false, QRect(459, 199, 1001, 641)}},
  };
  for (const Case& c : cases) EXPECT_EQ(decidePlacement(c.record, c.monitors, 0), c.expected) << c.name;
}

// The primary is second in the list here. Centring on the first monitor would give x = -1920 + 360
// = -1560, so the expected 360 shows that the index is honoured.
TEST(DecidePlacement, CentresOnTheNamedPrimaryMonitor) {
  const std::vector<MonitorArea> two{monitorAt(-1920), monitorAt(0)};
  const PlacementDecision d = decidePlacement(saved(9000, 9000, 1200, 700, 0), two, 1);
  EXPECT_EQ(d.geometry, QRect(360, 170, 1200, 700));
}

class PlacementFile : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // The "sub" folder does not exist at first, so a successful write also shows that the store
  // creates it.
  std::filesystem::path file() const { return std::filesystem::path(dir.path().toStdString()) / "sub" / "placement.ini"; }
};

TEST_F(PlacementFile, WrittenValuesReadBackUnderTheWindowGroup) {
  PlacementStore store(file());
  EXPECT_EQ(store.read(), SavedPlacement{});
  ASSERT_TRUE(store.write(QRect(-20, 35, 1300, 810), true));
  EXPECT_EQ(store.read(), saved(-20, 35, 1300, 810, 1));

  // Looks the keys up by their full path, so a changed group name is noticed even if read() and
  // write() still agree with each other.
  QSettings raw(QString::fromStdString(file().string()), QSettings::IniFormat);
  EXPECT_EQ(raw.value("Software/Halvorn/Vellicor/Window/Width").toInt(), 1300);
  EXPECT_EQ(raw.value("Software/Halvorn/Vellicor/Window/Maximized").toInt(), 1);
}

TEST_F(PlacementFile, ValuesThatAreNotIntegersCountAsMissing) {
  std::filesystem::create_directories(file().parent_path());
  // Backslashes separate nested groups in Qt's INI format, so these lines spell the keys the store
  // reads. Maximized is left out and must come back absent.
  std::ofstream(file()) << "[Software]\nHalvorn\\Vellicor\\Window\\X=12\nHalvorn\\Vellicor\\Window\\Y=abc\n"
                           "Halvorn\\Vellicor\\Window\\Width=1.5\nHalvorn\\Vellicor\\Window\\Height=700\n";
  EXPECT_EQ(PlacementStore(file()).read(), saved(12, std::nullopt, std::nullopt, 700, std::nullopt));
}

TEST_F(PlacementFile, AWindowIsRestoredBeforeShowingAndSavedWithItsNormalRectangle) {
  PlacementStore store(file());
  QWidget window;
  window.setGeometry(10, 10, 1280, 800);
  EXPECT_TRUE(restoreWindowPlacement(&window, store)) << "no record: shown maximized";
  EXPECT_EQ(window.geometry(), QRect(10, 10, 1280, 800)) << "no record: the default rectangle stays";

  // The minimum size: it fits the test screen's clamp whatever that screen's size.
  store.write(QRect(40, 60, 960, 640), false);
  EXPECT_FALSE(restoreWindowPlacement(&window, store));
  EXPECT_EQ(window.geometry(), QRect(40, 60, 960, 640));

  // Only the size changes, so the saved position must still be the restored 40, 60.
  window.resize(1100, 720);
  saveWindowPlacement(&window, store);
  EXPECT_EQ(store.read(), saved(40, 60, 1100, 720, 0));
}

}  // namespace
}  // namespace vellicor
