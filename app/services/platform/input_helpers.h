#pragma once
// Helpers between the toolkit's input handling and the screens: shortcut texts, the open
// dialog tracker, text-focus detection, resize cursors, the native cursor session and the
// scroll-direction refresh.
#include <QCoroTask>
#include <QCursor>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app/core/shortcuts/single_activator.h"

namespace toolkit {
class BinaryMessenger;
}

namespace kestrune {

class ShortcutGlyphs {
 public:
  struct Labels {
    const char* mac;
    const char* win;
  };
  // Mac modifier glyphs (⌘ ⌃ ⌥ ⇧) become "Ctrl", "Alt" and "Shift".
  static std::optional<std::string> normalize(const std::optional<std::string>& label);
  static std::optional<std::string> format(const std::optional<SingleActivator>& activator);
  static std::optional<std::string> keyLabel(int key);
  // The table entry of a named key, if it has one.
  static std::optional<Labels> namedKey(int key);
};

// Counts dialogs opening and closing; listeners read what they need when it moves.
class ModalDialogTracker {
 public:
  struct Route {
    const void* id;
    bool isDialog;
  };
  static void didPush(const Route& route);
  static void didPop(const Route& route);
  static void didRemove(const Route& route) { didPop(route); }
  static void didReplace(const std::optional<Route>& oldRoute, const std::optional<Route>& newRoute);

  // Watches the application's dialog windows (QDialog) being shown and hidden.
  static void install();

  static int64_t revision();
  static size_t openDialogs();
  // Called with the new revision; returns an id for removeListener.
  static int addRevisionListener(std::function<void(int64_t)> listener);
  static void removeRevisionListener(int id);
  static void resetForTesting();
};

// True when the widget with keyboard focus is, or sits inside, an editable text field.
bool isTextInputFocused();

class KestruneCursors {
 public:
  static QCursor resizeUpRightDownLeft() { return QCursor(Qt::SizeBDiagCursor); }
  static QCursor resizeUpLeftDownRight() { return QCursor(Qt::SizeFDiagCursor); }
};

// A cursor the executable draws, shown by calling its method on "kestrune/cursor".
class NativeCursorSession {
 public:
  NativeCursorSession(toolkit::BinaryMessenger& messenger, std::string method)
      : messenger_(&messenger), method_(std::move(method)) {}
  // Completes when the executable has answered; its failures reach the caller.
  QCoro::Task<void> activate() const;

 private:
  toolkit::BinaryMessenger* messenger_;
  std::string method_;
};

class ScrollDirection {
 public:
  // The desktop offers no natural-scrolling setting to read: nothing to refresh.
  static QCoro::Task<void> refresh() { co_return; }
};

}  // namespace kestrune
