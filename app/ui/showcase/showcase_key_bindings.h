#pragma once
// The showcase screen's keyboard: an ordered map of single-key activators to callbacks,
// run by an event filter on the screen's root. The first activator that accepts a key press
// wins (modifiers compared exactly, keypad ignored, auto-repeats accepted, releases never).
// While a text field has the keys only Escape reaches the map. A press anywhere in the
// screen outside the focused field gives the keys back to the map's own focus holder.
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

#include "app/services/platform/input_helpers.h"

class QKeyEvent;
class QWidget;

namespace kestrune {

using ShowcaseKeyCallback = std::function<void()>;
using ShowcaseKeyMap = std::vector<std::pair<SingleActivator, ShowcaseKeyCallback>>;

// Whether `activator` takes this key press (a press or one of its auto-repeats).
bool activatorAccepts(const SingleActivator& activator, const QKeyEvent& event);

// The screen's callbacks, in the order of its key map.
struct ShowcaseKeyActions {
  ShowcaseKeyCallback escape;        // stop the export while one runs, else leave focus editing
  ShowcaseKeyCallback togglePlay;
  std::function<void(bool forward, bool shift)> arrow;
  std::function<void(int ms)> seekTo;
  ShowcaseKeyCallback deleteSelection;
  ShowcaseKeyCallback undo;
  ShowcaseKeyCallback redo;
};

// The screen's map; while an export runs it holds the Escape row alone.
ShowcaseKeyMap showcaseKeyMap(const ShowcaseKeyActions& actions, bool exportRunning);

class ShowcaseKeyBindings : public QObject {
 public:
  // Watches `root` (the screen) and owns the focus holder "showcase-keys" inside it, which
  // takes the keys at once; Tab never lands on it.
  ShowcaseKeyBindings(QWidget* root, ShowcaseKeyMap bindings);
  ~ShowcaseKeyBindings() override;

  // The screen builds the map anew on every build.
  void setBindings(ShowcaseKeyMap bindings) { bindings_ = std::move(bindings); }
  const ShowcaseKeyMap& bindings() const { return bindings_; }
  QWidget* focusNode() const { return focus_; }

  // True when the key was taken: the first activator accepting it wins, then (outside
  // Escape) only while no text field has the keys.
  bool onKey(const QKeyEvent& event);
  // True when a text field has the keys and `globalPosition` lies inside it.
  static bool insideFocusedField(QPoint globalPosition);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> root_;
  QPointer<QWidget> focus_;
  ShowcaseKeyMap bindings_;
  quint64 lastPressTimestamp_ = ~quint64(0);
};

}  // namespace kestrune
