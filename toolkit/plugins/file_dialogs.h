#pragma once
// Open, save and folder dialogs. Every call returns nothing when the user cancels.
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace toolkit {

// One entry of a dialog's type list, for example {"Images", {"png", "jpg"}}.
// Extensions are given without the dot; an empty list means every file.
struct FileTypeGroup {
  std::string label;
  std::vector<std::string> extensions;
  bool operator==(const FileTypeGroup&) const = default;
};

struct OpenFileRequest {
  std::string title;  // empty: the dialog's own title
  std::vector<FileTypeGroup> typeGroups;  // empty: every file
  std::optional<std::filesystem::path> initialDirectory;
  bool operator==(const OpenFileRequest&) const = default;
};

struct SaveFileRequest {
  std::string title;
  std::vector<FileTypeGroup> typeGroups;
  std::string suggestedName;
  std::optional<std::filesystem::path> initialDirectory;
  bool operator==(const SaveFileRequest&) const = default;
};

struct FolderRequest {
  std::string title;
  std::optional<std::filesystem::path> initialDirectory;
  bool operator==(const FolderRequest&) const = default;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual std::optional<std::filesystem::path> openFile(const OpenFileRequest& request) = 0;
  // Nothing when cancelled; otherwise at least one path.
  virtual std::optional<std::vector<std::filesystem::path>> openFiles(const OpenFileRequest& request) = 0;
  // The chosen path as typed; adding an extension is the caller's rule.
  virtual std::optional<std::filesystem::path> saveFile(const SaveFileRequest& request) = 0;
  virtual std::optional<std::filesystem::path> pickFolder(const FolderRequest& request) = 0;
};

// The filter text of Qt's file dialog for `groups`, for example
// "Images (*.png *.jpg);;All files (*)". Leading dots are dropped, and extensions with
// characters that would change the filter's meaning (space, parentheses, ';', '*',
// '?', '[', ']', '/') are left out with a log line.
std::string qtNameFilter(const std::vector<FileTypeGroup>& groups);

// Modal QFileDialog windows over the given parent (the active window when none).
// Must be called on the UI thread; elsewhere the call logs and returns nothing.
class QtFileDialogs : public FileDialogs {
 public:
  explicit QtFileDialogs(QWidget* parent = nullptr);
  ~QtFileDialogs() override;
  void setParent(QWidget* parent);

  std::optional<std::filesystem::path> openFile(const OpenFileRequest& request) override;
  std::optional<std::vector<std::filesystem::path>> openFiles(const OpenFileRequest& request) override;
  std::optional<std::filesystem::path> saveFile(const SaveFileRequest& request) override;
  std::optional<std::filesystem::path> pickFolder(const FolderRequest& request) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// For tests: answers are queued in advance and taken in order by any kind of dialog;
// every request is recorded. A call with no answer queued counts as cancelled and is
// counted in unansweredCalls().
class ScriptedFileDialogs : public FileDialogs {
 public:
  enum class Kind { openFile, openFiles, saveFile, pickFolder };
  struct Call {
    Kind kind;
    std::string title;
    std::vector<FileTypeGroup> typeGroups;
    std::string suggestedName;
    std::optional<std::filesystem::path> initialDirectory;
  };

  // One answer: the picked paths, or nothing for a cancel.
  void enqueue(std::optional<std::vector<std::filesystem::path>> answer);
  void enqueuePath(std::filesystem::path path) { enqueue(std::vector<std::filesystem::path>{std::move(path)}); }
  void enqueueCancel() { enqueue(std::nullopt); }

  const std::vector<Call>& calls() const { return calls_; }
  int unansweredCalls() const { return unanswered_; }
  size_t pendingAnswers() const { return answers_.size(); }

  std::optional<std::filesystem::path> openFile(const OpenFileRequest& request) override;
  std::optional<std::vector<std::filesystem::path>> openFiles(const OpenFileRequest& request) override;
  std::optional<std::filesystem::path> saveFile(const SaveFileRequest& request) override;
  std::optional<std::filesystem::path> pickFolder(const FolderRequest& request) override;

 private:
  std::optional<std::vector<std::filesystem::path>> next(Call call);
  std::deque<std::optional<std::vector<std::filesystem::path>>> answers_;
  std::vector<Call> calls_;
  int unanswered_ = 0;
};

// The process-wide dialogs: a QtFileDialogs unless a test set another one.
FileDialogs& fileDialogs();
// Replaces the process-wide dialogs; nullptr restores the default.
void setFileDialogsForTesting(std::shared_ptr<FileDialogs> dialogs);

}  // namespace toolkit
