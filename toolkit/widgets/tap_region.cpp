/*
 * Keeps, for each tap group, a list of guarded widget pointers and tells whether a pressed widget
 * lies within one of them. Each watcher filters the application's events, reduces the several
 * deliveries of one press to the first, and asks the registry about the widget that received it.
 * Lists are keyed by the group's address, and deleted widgets are pruned when a list is changed or
 * read out.
 */
#include "toolkit/widgets/tap_region.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <map>

namespace toolkit {

namespace {

std::map<const TapGroup*, std::vector<QPointer<QWidget>>>& registry() {
  static std::map<const TapGroup*, std::vector<QPointer<QWidget>>> r;
  return r;
}

void prune(std::vector<QPointer<QWidget>>& list) {
  list.erase(std::remove_if(list.begin(), list.end(), [](const QPointer<QWidget>& w) { return !w; }), list.end());
}

}  // namespace

void addTapRegion(QWidget* widget, const TapGroup& group) {
  auto& list = registry()[&group];
  prune(list);
  // Registering twice has no effect, so a single removal is enough.
  if (std::find(list.begin(), list.end(), widget) == list.end()) list.push_back(widget);
}

void removeTapRegion(QWidget* widget, const TapGroup& group) {
  auto& list = registry()[&group];
  list.erase(std::remove(list.begin(), list.end(), widget), list.end());
  prune(list);
}

std::vector<QWidget*> tapRegions(const TapGroup& group) {
  auto& list = registry()[&group];
  prune(list);
  return std::vector<QWidget*>(list.begin(), list.end());
}

bool isInTapGroup(const QWidget* widget, const TapGroup& group) {
  auto& list = registry()[&group];
  // The walk does not stop at a window, so a popup whose parent lies in a region counts as inside
  // too.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (std::find(list.begin(), list.end(), w) != list.end()) return true;
  }
  return false;
}

OutsidePressWatcher::OutsidePressWatcher(const TapGroup& group, std::function<void(QPoint)> onOutside,
                                         QObject* parent)
    : QObject(parent), group_(group), onOutside_(std::move(onOutside)) {
  qApp->installEventFilter(this);
}

OutsidePressWatcher::~OutsidePressWatcher() { qApp->removeEventFilter(this); }

bool OutsidePressWatcher::eventFilter(QObject* watched, QEvent* event) {
  // Qt delivers the second press of a double click as a double-click event, so both types count as
  // presses.
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
  // The native window object gets the press before the widget does. It must be skipped before the
  // press is recorded, or the widget's delivery would pass for a repeat.
  if (!watched->isWidgetType()) return false;
  auto* me = static_cast<QMouseEvent*>(event);
  const QPoint global = me->globalPosition().toPoint();
  // A press that a child ignores travels on to its parent: count it once.
  if (me->timestamp() == lastTimestamp_ && global == lastPosition_) return false;
  // Recorded even when the press turns out to be inside: if it then travels up to a parent outside
  // the group, it must not be reported.
  lastTimestamp_ = me->timestamp();
  lastPosition_ = global;
  if (!isInTapGroup(static_cast<QWidget*>(watched), group_) && onOutside_) onOutside_(global);
  return false;
}

}  // namespace toolkit
