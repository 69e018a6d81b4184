/*
 * Matches key presses against an ordered table of rows and keeps keyboard focus where unhandled
 * keys can travel up to the screen's root. The table comes from showcaseKeyMap; an
 * application-wide event filter passes presses arriving at the root to onKey, which runs the first
 * row that fits. Mouse presses go through the same filter, which may move focus to a zero-sized
 * child widget. That child handles no keys itself, so Qt propagates them to its parent, the root.
 */
#include "app/ui/showcase/showcase_key_bindings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

namespace kestrune {

bool activatorAccepts(const SingleActivator& a, const QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress) return false;
  if (event.key() != a.key) return false;
  const Qt::KeyboardModifiers mods = event.modifiers();
  // Each flag must be equal, not merely present: Ctrl+Shift+Z fails the Ctrl+Z row because shift
  // is true against false, and so falls through to the redo row.
  return bool(mods & Qt::ControlModifier) == a.control && bool(mods & Qt::ShiftModifier) == a.shift &&
         bool(mods & Qt::AltModifier) == a.alt && bool(mods & Qt::MetaModifier) == a.meta;
}

ShowcaseKeyMap showcaseKeyMap(const ShowcaseKeyActions& a, bool exportRunning) {
  // The wrapper is itself never empty, so a row whose action is unset still matches and consumes
  // its key in onKey; it just runs nothing.
  auto call = [](const ShowcaseKeyCallback& f) { return [f] { if (f) f(); }; };
  ShowcaseKeyMap map;
  map.push_back({SingleActivator{Qt::Key_Escape}, call(a.escape)});
  // The flag is read once, while building. When an export starts or ends, the change shows only
  // after a new map goes in through setBindings.
  if (exportRunning) return map;
  auto arrow = [f = a.arrow](bool forward, bool shift) {
    return [f, forward, shift] { if (f) f(forward, shift); };
  };
  auto seek = [f = a.seekTo](int ms) { return [f, ms] { if (f) f(ms); }; };
  map.push_back({SingleActivator{Qt::Key_Space}, call(a.togglePlay)});
  map.push_back({SingleActivator{Qt::Key_Left}, arrow(false, false)});
  map.push_back({SingleActivator{Qt::Key_Right}, arrow(true, false)});
  map.push_back({SingleActivator{.key = Qt::Key_Left, .shift = true}, arrow(false, true)});
  map.push_back({SingleActivator{.key = Qt::Key_Right, .shift = true}, arrow(true, true)});
  map.push_back({SingleActivator{Qt::Key_Home}, seek(0)});
  map.push_back({SingleActivator{Qt::Key_End}, seek(30000)});
  map.push_back({SingleActivator{Qt::Key_Delete}, call(a.deleteSelection)});
  map.push_back({SingleActivator{Qt::Key_Backspace}, call(a.deleteSelection)});
  map.push_back({SingleActivator{.key = Qt::Key_Z, .meta = true}, call(a.undo)});
  map.push_back({SingleActivator{.key = Qt::Key_Z, .control = true}, call(a.undo)});
  map.push_back({SingleActivator{.key = Qt::Key_Z, .meta = true, .shift = true}, call(a.redo)});
  map.push_back({SingleActivator{.key = Qt::Key_Z, .control = true, .shift = true}, call(a.redo)});
  map.push_back({SingleActivator{.key = Qt::Key_Y, .control = true}, call(a.redo)});
  return map;
}

ShowcaseKeyBindings::ShowcaseKeyBindings(QWidget* root, ShowcaseKeyMap bindings)
    : QObject(root), root_(root), bindings_(std::move(bindings)) {
  // The focus holder: takes focus by click or by code, never by Tab.
  focus_ = new QWidget(root);
  focus_->setObjectName("showcase-keys");
  focus_->setFocusPolicy(Qt::ClickFocus);
  focus_->setGeometry(0, 0, 0, 0);
  focus_->show();
  // One application filter sees every press in the screen (before its widget does) and
  // every key that reaches the screen's root.
  qApp->installEventFilter(this);
  // Autofocus: the keys work as soon as the screen shows.
  focus_->setFocus(Qt::OtherFocusReason);
  // Tries again once the event loop runs, but only if nothing has focus by then, so a field
  // focused in the meantime keeps it. Passing focus_ as context drops the call if that widget is
  // destroyed first.
  QTimer::singleShot(0, focus_, [f = focus_] {
    if (f && !QApplication::focusWidget()) f->setFocus(Qt::OtherFocusReason);
  });
}

ShowcaseKeyBindings::~ShowcaseKeyBindings() { qApp->removeEventFilter(this); }

bool ShowcaseKeyBindings::insideFocusedField(QPoint globalPosition) {
  if (!isTextInputFocused()) return false;
  const QWidget* focus = QApplication::focusWidget();
  if (!focus || !focus->isVisible()) return false;
  // Built in global coordinates to match the press: a 200 by 30 field at (10, 10) covers x 10 to
  // 209 and y 10 to 39.
  const QRect box(focus->mapToGlobal(QPoint(0, 0)), focus->size());
  return box.contains(globalPosition);
}

bool ShowcaseKeyBindings::onKey(const QKeyEvent& event) {
  for (const auto& [activator, callback] : bindings_) {
    if (!activatorAccepts(activator, event)) continue;
    const bool escape = activator.key == Qt::Key_Escape && !activator.control && !activator.shift &&
                        !activator.alt && !activator.meta;
    // Gives up instead of trying later rows, and reports the key as not taken.
    if (!escape && isTextInputFocused()) return false;
    if (callback) callback();
    return true;
  }
  return false;
}

bool ShowcaseKeyBindings::eventFilter(QObject* watched, QEvent* event) {
  if (!root_) return false;
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
    // An application filter also sees events sent to objects that aren't widgets, such as windows,
    // so this check must come before the cast.
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (w != root_ && !root_->isAncestorOf(w)) return false;
    auto* me = static_cast<QMouseEvent*>(event);
    // A press a child leaves travels to its parents: look at it once.
    if (me->timestamp() == lastPressTimestamp_ && me->timestamp() != 0) return false;
    lastPressTimestamp_ = me->timestamp();
    if (!insideFocusedField(me->globalPosition().toPoint()) && focus_) focus_->setFocus(Qt::MouseFocusReason);
    return false;
  }
  // The filter sees a press at each widget it climbs through; acting at the root alone runs the
  // map once, and only for keys the children left.
  if (event->type() == QEvent::KeyPress && watched == root_) {
    // Keys reach here from the focus holder, or from a child of the screen that left them.
    auto* key = static_cast<QKeyEvent*>(event);
    if (onKey(*key)) {
      key->accept();
      return true;
    }
  }
  return false;
}

}  // namespace kestrune
