/*
 * Saves a window's normal rectangle and maximized flag to an INI file and turns that record back
 * into a starting position. On restore, the connected screens and the stored values are gathered
 * first and passed to a decision function that works on plain values, so it can be called with
 * made-up monitors. The chosen rectangle is applied to the window here, while the maximized answer
 * goes back to the caller, who has to act on it. Saving runs straight from the widget to the
 * store.
 */
#include "runner/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstdint>

#include "toolkit/plugins/platform_folders.h"

namespace vellicor {
namespace {

constexpr const char* kGroup = "Software/Halvorn/Vellicor/Window";

// Works in 64 bits because a saved position plus its size can exceed the range of int. Rectangles
// that merely touch count as no overlap.
std::int64_t overlapArea(const QRect& a, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  const std::int64_t left = std::max<std::int64_t>(a.x(), x);
  const std::int64_t top = std::max<std::int64_t>(a.y(), y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t(a.x()) + a.width(), x + w);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(a.y()) + a.height(), y + h);
  if (right <= left || bottom <= top) return 0;
  return (right - left) * (bottom - top);
}

// Parses through text so that "abc" or "1.5" fails and counts as absent instead of turning into 0.
std::optional<int> readInt(const QSettings& settings, const char* key) {
  const QVariant value = settings.value(key);
  if (!value.isValid()) return std::nullopt;
  bool ok = false;
  const int n = value.toString().toInt(&ok);
  if (!ok) return std::nullopt;
  return n;
}

}  // namespace

PlacementDecision decidePlacement(const SavedPlacement& saved, const std::vector<MonitorArea>& monitors,
                                  std::size_t primaryIndex) {
  PlacementDecision decision;
  // Settled before the early returns, so a record with an unusable rectangle still decides the
  // maximized state.
  decision.startMaximized = !saved.maximized || *saved.maximized != 0;
  if (!saved.width || !saved.height || !saved.x || !saved.y) return decision;
  if (*saved.width <= 0 || *saved.height <= 0) return decision;
  // The index arithmetic below needs at least one monitor; size() - 1 would wrap around on an
  // empty list.
  if (monitors.empty()) return decision;

  // An index one past the end stands for "no overlap". The strict comparison below leaves it there
  // for zero areas and gives a tie to the earlier monitor.
  std::size_t best = monitors.size();
  std::int64_t bestArea = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const std::int64_t area = overlapArea(monitors[i].bounds, *saved.x, *saved.y, *saved.width, *saved.height);
    if (area > bestArea) {
      bestArea = area;
      best = i;
    }
  }
  const bool recentre = best == monitors.size();
  const MonitorArea& monitor = monitors[recentre ? std::min(primaryIndex, monitors.size() - 1) : best];
  const QRect& work = monitor.workArea;

  // The order matters: the work area caps the size first, then the minimum may exceed it. At scale
  // 2.0, a saved height of 500 stays 500 under a work height of 1040 and is then raised to 1280.
  int width = std::min(*saved.width, work.width());
  width = std::max(width, static_cast<int>(monitor.dpiScale * 960));
  int height = std::min(*saved.height, work.height());
  height = std::max(height, static_cast<int>(monitor.dpiScale * 640));
  int x = *saved.x, y = *saved.y;
  if (recentre) {
    x = work.x() + (work.width() - width) / 2;
    y = work.y() + (work.height() - height) / 2;
  }
  decision.geometry = QRect(x, y, width, height);
  return decision;
}

std::vector<MonitorArea> connectedMonitors(std::size_t* primaryIndex) {
  std::vector<MonitorArea> monitors;
  const QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primaryIndex) *primaryIndex = 0;
  for (QScreen* screen : screens) {
    // The size before the push is the index this screen is about to take.
    if (screen == primary && primaryIndex) *primaryIndex = monitors.size();
    monitors.push_back({screen->geometry(), screen->availableGeometry(), screen->logicalDotsPerInch() / 96.0});
  }
  return monitors;
}

PlacementStore::PlacementStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path PlacementStore::defaultFile() {
  return toolkit::platformFolders().config() / "window_placement.ini";
}

SavedPlacement PlacementStore::read() const {
  SavedPlacement saved;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file_, ec)) return saved;
  QSettings settings(QString::fromStdString(file_.string()), QSettings::IniFormat);
  if (settings.status() != QSettings::NoError) return saved;
  settings.beginGroup(kGroup);
  saved.maximized = readInt(settings, "Maximized");
  saved.width = readInt(settings, "Width");
  saved.height = readInt(settings, "Height");
  saved.x = readInt(settings, "X");
  saved.y = readInt(settings, "Y");
  return saved;
}

bool PlacementStore::write(const QRect& normal, bool maximized) const {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  QSettings settings(QString::fromStdString(file_.string()), QSettings::IniFormat);
  settings.beginGroup(kGroup);
  settings.setValue("X", normal.x());
  settings.setValue("Y", normal.y());
  settings.setValue("Width", normal.width());
  settings.setValue("Height", normal.height());
  settings.setValue("Maximized", maximized ? 1 : 0);
  settings.endGroup();
  // Values may still be held in memory until this call, so the status is checked after it.
  settings.sync();
  return settings.status() == QSettings::NoError;
}

bool restoreWindowPlacement(QWidget* window, const PlacementStore& store) {
  if (!window) return false;
  std::size_t primary = 0;
  const std::vector<MonitorArea> monitors = connectedMonitors(&primary);
  const PlacementDecision decision = decidePlacement(store.read(), monitors, primary);
  if (decision.geometry) window->setGeometry(*decision.geometry);
  return decision.startMaximized;
}

void saveWindowPlacement(QWidget* window, const PlacementStore& store) {
  if (!window) return;
  // While the window is maximized, geometry() would give the enlarged rectangle instead of the one
  // to return to.
  const QRect normal = window->normalGeometry();
  // Returning here keeps the previous record instead of replacing it with an empty rectangle.
  if (normal.width() <= 0 || normal.height() <= 0) return;
  const bool maximized = window->windowState().testFlag(Qt::WindowMaximized);
  store.write(normal, maximized);
}

}  // namespace vellicor
