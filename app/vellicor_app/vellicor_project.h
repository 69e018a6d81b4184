#pragma once
// The edition's one open project: new, open, save, save as, save to a given path, unsaved
// changes and their settling. The project keeps no document of its own: the open document,
// its path and dirty flag live in the document state of the application's state container,
// which the project reads and drives.
#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/vellicor/vellicor_recents.h"
#include "app/vellicor_app/vellicor_file.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// How a project was opened.
enum class VellicorOpenSource {
  open,    // a dialog, the menu, the MCP tool
  recent,  // the recent-projects list
  drop,    // a file dropped on the window
  finder,  // a file handed over by the system
};
const char* vellicorOpenSourceName(VellicorOpenSource source);

enum class VellicorUnsavedChoice { save, discard, cancel };

// The open and save dialogs of project files.
class VellicorFileDialogs {
 public:
  virtual ~VellicorFileDialogs() = default;
  // A save dialog for "vellicor" files suggesting the title with the extension; none when
  // cancelled.
  virtual QCoro::Task<std::optional<std::string>> pickSavePath(std::string title) = 0;
  // An open dialog for one "vellicor" file; none when cancelled.
  virtual QCoro::Task<std::optional<std::string>> pickOpenPath() = 0;
};

// The system's pickers, opened in the folder last used for projects, which they remember.
class SystemVellicorFileDialogs final : public VellicorFileDialogs {
 public:
  QCoro::Task<std::optional<std::string>> pickSavePath(std::string title) override;
  QCoro::Task<std::optional<std::string>> pickOpenPath() override;
};

// The user-facing notices of the project, by kind; the texts come localized.
struct VellicorNotices {
  std::function<void(const std::string&)> error;
  std::function<void(const std::string&)> warning;
  std::function<void(const std::string&)> success;
};

// The success notice of a save whose archive is larger than 100 MiB: "Saved - %@ MB with its
// media." with the size in MiB rounded up; none for a smaller archive.
std::optional<std::string> vellicorSavedSizeNotice(std::uint64_t archiveBytes);

// The folder "media" in the folder "vellicor" of the data folder.
QCoro::Task<std::filesystem::path> defaultVellicorMediaDir();

class VellicorProject {
 public:
  struct Options {
    std::shared_ptr<VellicorFamilyCodec> family = kestruneFamilyCodec();
    std::shared_ptr<VellicorFileDialogs> dialogs = std::make_shared<SystemVellicorFileDialogs>();
    VellicorNotices notices;
    VellicorRecents recents{};
    std::function<QCoro::Task<std::filesystem::path>()> mediaDir = defaultVellicorMediaDir;
    std::function<void(VellicorOpenSource)> onOpened{};
    std::function<void(std::uint64_t mediaBytes)> onSaved{};
    // Opens the icon document of a new project as a new active session with the app-icon
    // studio on it (the studio screens install the random icon); without one a new project is
    // a blank 1024 x 1024 icon document with the studio at its defaults.
    std::function<void(toolkit::ProviderContainer&)> openNewIconStudio{};
  };

  VellicorProject(toolkit::ProviderContainer& container, Options options);
  VellicorProject(const VellicorProject&) = delete;
  VellicorProject& operator=(const VellicorProject&) = delete;

  std::optional<std::string> filePath() const;
  std::string title() const { return titleFor(filePath()); }
  bool isDirty() const;

  // Saves to the file path; asks for a path first when the project was never saved.
  QCoro::Task<bool> save();
  // Always asks for a path, then saves there.
  QCoro::Task<bool> saveAs();
  // Saves to `path` without asking. Refuses a path that does not end in ".vellicor" and
  // never replaces a file there that is not a project archive.
  QCoro::Task<bool> saveTo(std::string path);
  QCoro::Task<bool> open(std::string path, VellicorOpenSource source = VellicorOpenSource::open);
  QCoro::Task<bool> openBytes(std::vector<std::uint8_t> bytes, std::string path,
                              VellicorOpenSource source = VellicorOpenSource::open);
  QCoro::Task<bool> openWithDialog();
  // Replaces everything open by a fresh project; asks nothing (callers settle first).
  QCoro::Task<void> newProject();
  // True when the caller may go on: the project is clean, or `ask` chose a save that
  // succeeded or to discard.
  QCoro::Task<bool> settleUnsaved(std::function<QCoro::Task<std::optional<VellicorUnsavedChoice>>()> ask);

  // The last path component without a ".vellicor" extension (matched without case); the
  // localized "Untitled" for none.
  static std::string titleFor(const std::optional<std::string>& path);

 private:
  QCoro::Task<bool> saveWith(bool pick, std::optional<std::string> to);
  QCoro::Task<bool> openSource(std::shared_ptr<const project::ZipSource> source, std::string path,
                               VellicorOpenSource sourceKind);
  std::vector<std::string> sessionIds() const;
  QCoro::Task<void> closeAll(std::vector<std::string> ids);
  void showWorkspace();
  void notify(const std::function<void(const std::string&)>& kind, const std::string& text) const;

  toolkit::ProviderContainer& container_;
  Options options_;
};

// The process's open project, for the MCP tools: the home page sets it when it makes the
// project and clears it when it goes away (if it still holds that project).
class VellicorProjectRegistry {
 public:
  static VellicorProjectRegistry& instance();
  std::shared_ptr<VellicorProject> project;
};

}  // namespace kestrune
