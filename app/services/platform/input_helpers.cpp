/*
 * Turns shortcut labels and key codes into Windows-style text, counts open dialogs, tells whether
 * keyboard focus is in an editable field, and asks the native side for a cursor. The dialog
 * counter is one process-wide object: routes pushed by callers and QDialog events caught by an
 * application-wide filter both end in didPush and didPop, which raise the revision and call the
 * listeners. Nothing here locks, so the counter belongs to a single thread.
 */
#include "app/services/platform/input_helpers.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <map>
#include <vector>

#include "toolkit/channels/method_channel.h"

namespace kestrune {

namespace {

const std::string kCmd = "\xE2\x8C\x98";    // ⌘
const std::string kCtrl = "\xE2\x8C\x83";   // ⌃
const std::string kOpt = "\xE2\x8C\xA5";    // ⌥
const std::string kShift = "\xE2\x87\xA7";  // ⇧

// The glyph starting at `i`, if any (all four are three bytes long).
std::optional<std::string> glyphAt(const std::string& s, size_t i) {
  if (i + 3 > s.size()) return std::nullopt;
  const std::string g = s.substr(i, 3);
  if (g == kCmd || g == kCtrl || g == kOpt || g == kShift) return g;
  return std::nullopt;
}

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Drops a spelled-out modifier word after a glyph and a space: "⇧ Shift" reads as "⇧".
std::string dropSpelledWords(const std::string& s) {
  static const char* words[] = {"Cmd", "Command", "Opt", "Option", "Shift", "Control", "Ctrl"};
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (auto g = glyphAt(s, i)) {
      out += *g;
      i += 3;
      if (i < s.size() && s[i] == ' ') {
        for (const char* w : words) {
          const std::string word = w;
          const size_t end = i + 1 + word.size();
          // The word must end here, so "Opt" does not match the start of "Option" and the loop
          // goes on to the full word; "⌘ Commands" keeps its text because an s follows.
          if (s.compare(i + 1, word.size(), word) == 0 && (end >= s.size() || !isWordChar(s[end]))) {
            i = end;
            break;
          }
        }
      }
      continue;
    }
    out += s[i++];
  }
  return out;
}

struct Tracker {
  std::set<const void*> open;
  int64_t revision = 0;
  std::map<int, std::function<void(int64_t)>> listeners;
  int nextId = 0;
  bool installed = false;
};

Tracker& tracker() {
  static Tracker t;
  return t;
}

void bump() {
  Tracker& t = tracker();
  ++t.revision;
  // Works on a copy, so a listener may add or remove listeners during the round; one removed
  // meanwhile is still called this time.
  const auto listeners = t.listeners;
  for (const auto& [id, l] : listeners) l(t.revision);
}

class DialogWatcher : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* object, QEvent* event) override {
    if (auto* dialog = qobject_cast<QDialog*>(object)) {
      if (event->type() == QEvent::Show) ModalDialogTracker::didPush({dialog, true});
      // If both Hide and Destroy arrive for one dialog, the second finds the id gone and changes
      // nothing.
      if (event->type() == QEvent::Hide || event->type() == QEvent::Destroy) ModalDialogTracker::didPop({dialog, true});
    }
    // False lets the event go on to its receiver; the filter only watches.
    return false;
  }
};

bool isEditableText(const QWidget* w) {
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QTextEdit*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QAbstractSpinBox*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QComboBox*>(w)) return e->isEditable();
  return false;
}

}  // namespace

std::optional<std::string> ShortcutGlyphs::normalize(const std::optional<std::string>& label) {
  if (!label || label->empty()) return label;
  const std::string s = dropSpelledWords(*label);
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (!glyphAt(s, i)) {
      out += s[i++];
      continue;
    }
    bool ctrl = false, alt = false, shift = false;
    // Takes a whole run of glyphs into flags, so order and repeats in the label do not matter:
    // "⌥⌘⇧S" gives "Ctrl+Alt+Shift+S".
    while (auto g = glyphAt(s, i)) {
      if (*g == kCmd || *g == kCtrl) ctrl = true;
      if (*g == kOpt) alt = true;
      if (*g == kShift) shift = true;
      i += 3;
    }
    std::vector<std::string> names;
    if (ctrl) names.push_back("Ctrl");
    if (alt) names.push_back("Alt");
    if (shift) names.push_back("Shift");
    for (size_t k = 0; k < names.size(); ++k) out += (k ? "+" : "") + names[k];
    // A space, a plus or the end of the text needs no joiner: "⌘+K" gives "Ctrl+K", while "⌥-drag"
    // gives "Alt+-drag".
    if (i < s.size() && s[i] != ' ' && s[i] != '+') out += "+";
  }
  return out;
}

std::optional<ShortcutGlyphs::Labels> ShortcutGlyphs::namedKey(int key) {
  static const std::map<int, Labels> table = {
      {Qt::Key_Up, {"\xE2\x86\x91", "\xE2\x86\x91"}},
      {Qt::Key_Down, {"\xE2\x86\x93", "\xE2\x86\x93"}},
      {Qt::Key_Left, {"\xE2\x86\x90", "\xE2\x86\x90"}},
      {Qt::Key_Right, {"\xE2\x86\x92", "\xE2\x86\x92"}},
      {Qt::Key_Return, {"\xE2\x86\xA9", "Enter"}},
      {Qt::Key_Enter, {"\xE2\x86\xA9", "Enter"}},
      {Qt::Key_Escape, {"\xE2\x8E\x8B", "Esc"}},
      {Qt::Key_Backspace, {"\xE2\x8C\xAB", "Backspace"}},
      {Qt::Key_Delete, {"\xE2\x8C\xA6", "Delete"}},
      {Qt::Key_Tab, {"\xE2\x87\xA5", "Tab"}},
      {Qt::Key_Space, {"Space", "Space"}},
      {Qt::Key_Home, {"\xE2\x86\x96", "Home"}},
      {Qt::Key_End, {"\xE2\x86\x98", "End"}},
      {Qt::Key_PageUp, {"\xE2\x87\x9E", "PgUp"}},
      {Qt::Key_PageDown, {"\xE2\x87\x9F", "PgDn"}},
      {Qt::Key_Equal, {"=", "="}},
      {Qt::Key_Minus, {"\xE2\x88\x92", "-"}},
      {Qt::Key_Slash, {"/", "/"}},
      {Qt::Key_Backslash, {"\\", "\\"}},
      {Qt::Key_Comma, {",", ","}},
      {Qt::Key_Period, {".", "."}},
      {Qt::Key_BracketLeft, {"[", "["}},
      {Qt::Key_BracketRight, {"]", "]"}},
  };
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> ShortcutGlyphs::keyLabel(int key) {
  // The table goes first because its labels differ from Qt's in places, such as "Enter" for the
  // Return key.
  if (auto named = namedKey(key)) return std::string(named->win);
  if (key == 0 || key == Qt::Key_unknown) return std::nullopt;
  const QString text = QKeySequence(key).toString(QKeySequence::PortableText);
  if (text.isEmpty()) return std::nullopt;
  if (text.size() == 1) return text.toUpper().toStdString();
  return text.toStdString();
}

std::optional<std::string> ShortcutGlyphs::format(const std::optional<SingleActivator>& a) {
  if (!a) return std::nullopt;
  // Looked up before the modifiers are written, so an activator without a usable key gives no text
  // instead of a bare "Ctrl+".
  const auto label = keyLabel(a->key);
  if (!label) return std::nullopt;
  std::string out;
  if (a->control || a->meta) out += "Ctrl+";
  if (a->alt) out += "Alt+";
  if (a->shift) out += "Shift+";
  return out + *label;
}

void ModalDialogTracker::didPush(const Route& route) {
  if (!route.isDialog) return;
  // insert reports false for an id that is already open, so a repeated push does not move the
  // revision.
  if (tracker().open.insert(route.id).second) bump();
}

void ModalDialogTracker::didPop(const Route& route) {
  // Pages never enter the set, so popping one erases nothing and needs no isDialog test.
  if (tracker().open.erase(route.id) > 0) bump();
}

void ModalDialogTracker::didReplace(const std::optional<Route>& oldRoute, const std::optional<Route>& newRoute) {
  // Swapping one open dialog for another moves the revision twice, with the old one gone before
  // the new one counts.
  if (oldRoute) didRemove(*oldRoute);
  if (newRoute) didPush(*newRoute);
}

void ModalDialogTracker::install() {
  Tracker& t = tracker();
  // Before the application exists nothing is marked as installed, so a later call can still
  // succeed.
  if (t.installed || !qApp) return;
  qApp->installEventFilter(new DialogWatcher(qApp));
  t.installed = true;
}

int64_t ModalDialogTracker::revision() { return tracker().revision; }
size_t ModalDialogTracker::openDialogs() { return tracker().open.size(); }

int ModalDialogTracker::addRevisionListener(std::function<void(int64_t)> listener) {
  Tracker& t = tracker();
  const int id = t.nextId++;
  t.listeners.emplace(id, std::move(listener));
  return id;
}

void ModalDialogTracker::removeRevisionListener(int id) { tracker().listeners.erase(id); }

void ModalDialogTracker::resetForTesting() {
  Tracker& t = tracker();
  // installed stays set because the filter is still on the application; nextId goes on, so old ids
  // are not handed out again.
  t.open.clear();
  t.revision = 0;
  t.listeners.clear();
}

bool isTextInputFocused() {
  const QWidget* focus = QApplication::focusWidget();
  if (!focus || !focus->window() || !focus->isVisible()) return false;
  // Focus may sit on an inner part of a field, so the parents are asked too.
  for (const QWidget* w = focus; w; w = w->parentWidget()) {
    if (isEditableText(w)) return true;
  }
  return false;
}

QCoro::Task<void> NativeCursorSession::activate() const {
  // The channel is a local of the coroutine, so it lives until the reply has come.
  toolkit::MethodChannel channel(*messenger_, "kestrune/cursor");
  co_await channel.invokeMethod(method_);
}

}  // namespace kestrune
