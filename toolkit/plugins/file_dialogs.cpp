/*
 * Shows Qt's modal file choosers, or replays answers queued in advance, behind one dialog
 * interface. A Qt call first checks the thread, then turns the request into Qt strings and a name
 * filter, and maps an empty result to a cancel. The scripted variant passes each request through
 * one shared step that records it and takes the next answer. Callers reach either kind through a
 * process-wide accessor, whose override is guarded by a mutex.
 */
#include "toolkit/plugins/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <mutex>

#include "toolkit/async/ui_thread.h"
#include "toolkit/core/logger.h"

namespace toolkit {
namespace fs = std::filesystem;
namespace {

const Logger& log() {
  static const Logger l("file_dialogs");
  return l;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString qs(const fs::path& p) { return QString::fromStdString(p.string()); }
fs::path toPath(const QString& s) { return fs::path(s.toStdString()); }

// Expects leading dots to be stripped already, so an extension made only of dots arrives empty and
// is refused.
bool safeExtension(const std::string& ext) {
  if (ext.empty()) return false;
  for (char c : ext) {
    // The cast matters where char is signed: bytes of non-ASCII UTF-8 text would be negative there
    // and count as control characters.
    if (c == ' ' || c == '(' || c == ')' || c == ';' || c == '*' || c == '?' || c == '[' || c == ']' ||
        c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
      return false;
  }
  return true;
}

std::mutex& accessorMutex() {
  static std::mutex m;
  return m;
}

// Null means no override is set. Hold accessorMutex() while reading or changing it.
std::shared_ptr<FileDialogs>& overrideStore() {
  static std::shared_ptr<FileDialogs> p;
  return p;
}

}  // namespace

// Groups {"Images", {".png", "a*"}} and {"", {}} give "Images (*.png);;* (*)": the dot goes, "a*"
// is logged and dropped, and the empty label takes its pattern text. No groups give an empty
// string.
std::string qtNameFilter(const std::vector<FileTypeGroup>& groups) {
  std::string out;
  for (const FileTypeGroup& group : groups) {
    std::string patterns;
    for (std::string ext : group.extensions) {
      while (!ext.empty() && ext.front() == '.') ext.erase(ext.begin());
      if (!safeExtension(ext)) {
        std::string line = "extension \"";
        line.append(ext).append("\" of \"").append(group.label).append("\" left out of the filter");
        log().warning(line);
        continue;
      }
      if (!patterns.empty()) patterns += ' ';
      patterns += "*.";
      patterns += ext;
    }
    // A group whose every extension was refused must not widen to every file.
    if (patterns.empty() && !group.extensions.empty()) continue;
    // Only a group that listed no extensions gets here with no patterns, so only that one matches
    // every file.
    if (patterns.empty()) patterns.push_back('*');
    std::string label;
    // In Qt's syntax ";;" separates filters and parentheses enclose the patterns, so these
    // characters in a label would split it wrongly.
    for (char c : group.label) label += (c == ';' || c == '(' || c == ')') ? ' ' : c;
    if (label.empty()) label = patterns;
    if (!out.empty()) out.append(";;");
    out.append(label).append(" (").append(patterns).append(")");
  }
  return out;
}

// ---- QtFileDialogs

struct QtFileDialogs::Impl {
  // QPointer turns null when the widget is destroyed, so a later dialog falls back to the active
  // window instead of using a dangling parent.
  QPointer<QWidget> parent;

  QWidget* parentWidget() const { return parent ? parent.data() : QApplication::activeWindow(); }

  bool onUiThread(const char* what) const {
    if (isUiThread()) return true;
    std::string line(what);
    line.append(" called off the UI thread - treated as cancelled");
    log().severe(line);
    return false;
  }
};

QtFileDialogs::QtFileDialogs(QWidget* parent) : impl_(std::make_unique<Impl>()) { impl_->parent = parent; }
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
QtFileDialogs::~QtFileDialogs() = default;
void QtFileDialogs::setParent(QWidget* parent) { impl_->parent = parent; }

std::optional<fs::path> QtFileDialogs::openFile(const OpenFileRequest& request) {
  if (!impl_->onUiThread("openFile")) return std::nullopt;
  const QString picked =
      QFileDialog::getOpenFileName(impl_->parentWidget(), qs(request.title),
                                   request.initialDirectory ? qs(*request.initialDirectory) : QString(),
                                   qs(qtNameFilter(request.typeGroups)));
  if (picked.isEmpty()) return std::nullopt;
  return toPath(picked);
}

std::optional<std::vector<fs::path>> QtFileDialogs::openFiles(const OpenFileRequest& request) {
  if (!impl_->onUiThread("openFiles")) return std::nullopt;
  const QStringList picked =
      QFileDialog::getOpenFileNames(impl_->parentWidget(), qs(request.title),
                                    request.initialDirectory ? qs(*request.initialDirectory) : QString(),
                                    qs(qtNameFilter(request.typeGroups)));
  if (picked.isEmpty()) return std::nullopt;
  std::vector<fs::path> out;
  for (const QString& p : picked) out.push_back(toPath(p));
  return out;
}

std::optional<fs::path> QtFileDialogs::saveFile(const SaveFileRequest& request) {
  if (!impl_->onUiThread("saveFile")) return std::nullopt;
  // The suggested name is only a name: a path in it must not move the dialog elsewhere.
  const std::string name = fs::path(request.suggestedName).filename().string();
  fs::path start = request.initialDirectory.value_or(fs::path());
  // Directory "/tmp" with the name "a/b.txt" starts at "/tmp/b.txt". Without a directory the bare
  // name is passed, and without a name just the directory.
  if (!name.empty()) start = start.empty() ? fs::path(name) : start / name;
  const QString picked = QFileDialog::getSaveFileName(impl_->parentWidget(), qs(request.title), qs(start),
                                                      qs(qtNameFilter(request.typeGroups)));
  if (picked.isEmpty()) return std::nullopt;
  return toPath(picked);
}

std::optional<fs::path> QtFileDialogs::pickFolder(const FolderRequest& request) {
  if (!impl_->onUiThread("pickFolder")) return std::nullopt;
  const QString picked = QFileDialog::getExistingDirectory(
      impl_->parentWidget(), qs(request.title), request.initialDirectory ? qs(*request.initialDirectory) : QString());
  if (picked.isEmpty()) return std::nullopt;
  return toPath(picked);
}

// ---- ScriptedFileDialogs

void ScriptedFileDialogs::enqueue(std::optional<std::vector<fs::path>> answer) {
  // An empty list becomes a cancel, so an answer that holds a value has at least one path and
  // front() in the single-path methods is valid.
  if (answer && answer->empty()) answer.reset();
  answers_.push_back(std::move(answer));
}

std::optional<std::vector<fs::path>> ScriptedFileDialogs::next(Call call) {
  // Recorded before the queue is checked, so unanswered requests appear in the calls too.
  calls_.push_back(std::move(call));
  if (answers_.empty()) {
    ++unanswered_;
    return std::nullopt;
  }
  std::optional<std::vector<fs::path>> answer;
  answer.swap(answers_.front());
  answers_.pop_front();
  return answer;
}

std::optional<fs::path> ScriptedFileDialogs::openFile(const OpenFileRequest& r) {
  auto a = next({Kind::openFile, r.title, r.typeGroups, {}, r.initialDirectory});
  if (!a) return std::nullopt;
  // Further paths in the same answer are dropped, as the whole answer has already left the queue.
  return a->front();
}

std::optional<std::vector<fs::path>> ScriptedFileDialogs::openFiles(const OpenFileRequest& r) {
  return next({Kind::openFiles, r.title, r.typeGroups, {}, r.initialDirectory});
}

std::optional<fs::path> ScriptedFileDialogs::saveFile(const SaveFileRequest& r) {
  auto a = next({Kind::saveFile, r.title, r.typeGroups, r.suggestedName, r.initialDirectory});
  if (!a) return std::nullopt;
  return a->front();
}

std::optional<fs::path> ScriptedFileDialogs::pickFolder(const FolderRequest& r) {
  auto a = next({Kind::pickFolder, r.title, {}, {}, r.initialDirectory});
  if (!a) return std::nullopt;
  return a->front();
}

// ---- process-wide access

FileDialogs& fileDialogs() {
  // Built on the first call, even when an override is set, and without a parent widget.
  static QtFileDialogs qt;
  std::lock_guard lock(accessorMutex());
  if (overrideStore()) return *overrideStore();
  return qt;
}

void setFileDialogsForTesting(std::shared_ptr<FileDialogs> dialogs) {
  std::lock_guard lock(accessorMutex());
  // The previous override may be destroyed here with the mutex held, so its destructor must not
  // call fileDialogs(), which locks the same non-recursive mutex.
  overrideStore() = std::move(dialogs);
}

}  // namespace toolkit
