/*
 * Saves, opens and replaces the project that the editor works on, keeping the session manager, the
 * project notifier, the icon studio and the workspace in step. A save picks a path, encodes the
 * current document with its studio settings, and replaces the target file by a rename before the
 * project is marked as saved. An open decodes and checks the whole archive first, then opens a new
 * session and only afterwards closes the earlier ones. Failures caught on the way end in a log
 * line, a notice and the result false. The work runs as coroutines, so values needed after a
 * suspension are held in the coroutine itself.
 */
#include "app/vellicor_app/vellicor_project.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include "app/core/app_data_directory.h"
#include "app/core/localization.h"
#include "app/core/log.h"
#include "app/services/platform/file_dialog_service.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/project_notifier.h"
#include "app/state/showcase/showcase_workspace.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kLargeArchiveBytes = 104857600;  // 100 MiB
constexpr std::uint64_t kMiB = 1048576;
const std::string kExtension = ".vellicor";

const Log& vellicorProjectLog() {
  static const Log instance("vellicor");
  return instance;
}

// Changes only A to Z, independent of the locale, so the bytes of UTF-8 characters pass through
// untouched.
std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool endsWithProjectExtension(const std::string& path) {
  // The length test must come first: for a shorter path the subtraction would wrap around and
  // substr would throw.
  return path.size() >= kExtension.size() && lowerAscii(path.substr(path.size() - kExtension.size())) == kExtension;
}

std::string refusalMessage(VellicorFileProblem problem) {
  switch (problem) {
    case VellicorFileProblem::kestruneFile: return localized("This is a Kestrune file. Open it in Kestrune.");
    case VellicorFileProblem::newerVersion:
      return localized("This project was saved by a newer version. Update to open it.");
    // Shares the text after the switch, which also serves a value outside the enumeration.
    case VellicorFileProblem::broken: break;
  }
  return localized("This file is damaged or is not a project.");
}

// Syncing the folder puts the renamed directory entry on the disk, which syncing the file alone
// does not promise.
void syncFolder(const fs::path& folder) {
  // A bare file name has an empty parent path, so the current folder stands in for it.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename stands; only its durability is not forced
  ::fsync(fd);
  ::close(fd);
}

// Writes through "<path>.saving" and a rename over the path, so the previous file stays whole
// until the new one is complete and on the disk. A failed write removes the ".saving" file.
// Returns the archive's size.
QCoro::Task<std::uint64_t> writeAtomically(fs::path path, VellicorEncoded encoded) {
  // The temporary file lies beside the target, so the rename stays within one folder and can
  // replace the old file in a single step.
  fs::path saving = path;
  saving += ".saving";
  try {
    auto writeTask = writeVellicor(saving, std::move(encoded));
    co_await std::move(writeTask);
    fs::rename(saving, path);
  } catch (...) {
    // The error_code form keeps a failed removal from throwing, so the caller gets the original
    // write error.
    std::error_code ignored;
    fs::remove(saving, ignored);
    throw;
  }
  syncFolder(path.parent_path());
  co_return fs::file_size(path);
}

// Puts the path first in the recent projects; the copy of `recents` lives in the task, so the
// update may outlast the project that started it.
QCoro::Task<void> addRecent(VellicorRecents recents, std::string path) {
  auto addTask = recents.add(std::move(path));
  co_await std::move(addTask);
}

}  // namespace

const char* vellicorOpenSourceName(VellicorOpenSource source) {
  switch (source) {
    case VellicorOpenSource::open: return "open";
    case VellicorOpenSource::recent: return "recent";
    case VellicorOpenSource::drop: return "drop";
    case VellicorOpenSource::finder: return "finder";
  }
  // Reached only by a value outside the enumeration.
  return "open";
}

// A title such as "Draft" is offered to the dialog as "Draft.vellicor". The folder is remembered
// only after a pick, so cancelling leaves the last one in place.
QCoro::Task<std::optional<std::string>> SystemVellicorFileDialogs::pickSavePath(std::string title) {
  const std::optional<fs::path> picked =
      SandboxedFilePicker::pickSavePath({"vellicor"}, title + kExtension, FileDialogDirectory::start(FileDialogPurpose::projects));
  if (!picked) co_return std::nullopt;
  FileDialogDirectory::rememberFile(FileDialogPurpose::projects, *picked);
  co_return picked->string();
}

QCoro::Task<std::optional<std::string>> SystemVellicorFileDialogs::pickOpenPath() {
  PickOptions options;
  options.allowedExtensions = {"vellicor"};
  options.initialDirectory = FileDialogDirectory::start(FileDialogPurpose::projects);
  const auto picked = SandboxedFilePicker::pickAndBookmark(PickFileType::custom, options);
  // Anything but exactly one file counts as cancelled.
  if (!picked || picked->size() != 1) co_return std::nullopt;
  FileDialogDirectory::rememberFile(FileDialogPurpose::projects, picked->front().path);
  co_return picked->front().path.string();
}

// The limit itself gives no notice: 104857600 bytes returns none, one byte more does.
std::optional<std::string> vellicorSavedSizeNotice(std::uint64_t archiveBytes) {
  if (archiveBytes <= kLargeArchiveBytes) return std::nullopt;
  // Rounds up to whole units: 104857601 bytes gives 101, so the notice does not name a size below
  // the real one.
  const auto mib = static_cast<long long>((archiveBytes + kMiB - 1) / kMiB);
  return localized("Saved - %@ MB with its media.", {mib});
}

// Only works out the path; the folder is not created here.
QCoro::Task<fs::path> defaultVellicorMediaDir() {
  auto resolveTask = AppDataDirectory::resolve();
  const fs::path data = co_await std::move(resolveTask);
  co_return data / "vellicor" / "media";
}

VellicorProject::VellicorProject(toolkit::ProviderContainer& container, Options options)
    : container_(container), options_(std::move(options)) {}

// Path and dirty flag are read from the project notifier on each call, so they follow changes made
// elsewhere.
std::optional<std::string> VellicorProject::filePath() const {
  return container_.notifier(projectProvider).state().filePath;
}

bool VellicorProject::isDirty() const { return container_.notifier(projectProvider).state().isDirty; }

std::string VellicorProject::titleFor(const std::optional<std::string>& path) {
  if (!path) return localized("Untitled");
  // Both kinds of slash end a folder name, and a path without one is used whole.
  // "/work/b/Draft.VELLICOR" gives "Draft", since the extension is matched without regard to case.
  const std::size_t cut = path->find_last_of("/\\");
  std::string name = cut == std::string::npos ? *path : path->substr(cut + 1);
  if (endsWithProjectExtension(name)) name.resize(name.size() - kExtension.size());
  return name;
}

// Notices are optional; a callback that is not set drops the text.
void VellicorProject::notify(const std::function<void(const std::string&)>& kind, const std::string& text) const {
  if (kind) kind(text);
}

QCoro::Task<bool> VellicorProject::save() { return saveWith(false, std::nullopt); }
QCoro::Task<bool> VellicorProject::saveAs() { return saveWith(true, std::nullopt); }
QCoro::Task<bool> VellicorProject::saveTo(std::string path) { return saveWith(true, std::move(path)); }

// Shared by the three saves. save() reuses the known path and asks only when there is none,
// saveAs() asks each time, and saveTo() brings its path and skips the dialog.
QCoro::Task<bool> VellicorProject::saveWith(bool pick, std::optional<std::string> to) {
  DocumentSessionManager& sessions = container_.notifier(documentSessionManagerProvider);
  if (!sessions.activeSessionId()) co_return false;

  std::optional<std::string> path = to;
  if (!path) {
    if (pick || !filePath()) {
      auto pickTask = options_.dialogs->pickSavePath(title());
      path = co_await std::move(pickTask);
    } else {
      path = filePath();
    }
  }
  // A cancelled dialog is no error, so it ends without a notice.
  if (!path) co_return false;
  // Applies only to a path given through saveTo. The name must end in the project extension, and
  // an existing file is replaced only when it is a project archive already. The reason goes to the
  // log; the user gets the general message.
  if (to) {
    std::string refusal;
    std::error_code ec;
    if (!endsWithProjectExtension(*path)) refusal = "not a project file name: " + *path;
    else if (fs::exists(*path, ec) && !isVellicorArchiveFile(*path))
      refusal = "will not replace a file that is not a project: " + *path;
    if (!refusal.empty()) {
      vellicorProjectLog().warning("vellicor save: " + refusal);
      notify(options_.notices.error, localized("The project could not be saved."));
      co_return false;
    }
  }

  // Declared outside the try block because the missing files and the media are reported after the
  // write.
  VellicorEncoded encoded;
  std::uint64_t archiveBytes = 0;
  try {
    sessions.captureActive();
    // Document and studio settings are taken without a suspension between them, so both come from
    // the same moment.
    const EditorDocumentState state = container_.notifier(editorDocumentProvider).state();
    const nlohmann::ordered_json meta = appIconStudioMetaJson(container_.notifier(appIconStudioProvider).state());
    auto encodeTask = encodeVellicor(meta, state, options_.family);
    encoded = co_await std::move(encodeTask);
    // Passes a copy, not a move, because missing() and mediaBytes() are still needed below.
    auto writeTask = writeAtomically(*path, encoded);
    archiveBytes = co_await std::move(writeTask);
  } catch (const std::exception& e) {
    vellicorProjectLog().warning(std::string("vellicor save: ") + e.what());
    notify(options_.notices.error, localized("The project could not be saved."));
    co_return false;
  }

  // Comes after the write has succeeded, so a failed save leaves the project's path and dirty flag
  // as they were.
  container_.notifier(projectProvider).markSaved(*path, false);
  // Detached, so the save does not wait for the list of recent projects.
  toolkit::detach(addRecent(options_.recents, *path), "vellicor recents");
  // Missing media do not fail the save; each one gets its own warning, and the result is still
  // true.
  for (const std::string& missing : encoded.missing())
    notify(options_.notices.warning,
           localized("%@ was not found and is not in the project.", {vellicorNameOf(missing)}));
  if (const auto sizeNotice = vellicorSavedSizeNotice(archiveBytes)) notify(options_.notices.success, *sizeNotice);
  if (options_.onSaved) options_.onSaved(encoded.mediaBytes());
  co_return true;
}

QCoro::Task<bool> VellicorProject::open(std::string path, VellicorOpenSource source) {
  std::shared_ptr<const project::ZipSource> zip;
  try {
    // Problems with reading the file itself are reported here; those with its contents are handled
    // in openSource.
    zip = project::ZipSource::openFile(path);
  } catch (const std::exception& e) {
    vellicorProjectLog().warning(std::string("vellicor open: ") + e.what());
    notify(options_.notices.error, localized("The project could not be read."));
    co_return false;
  }
  auto openTask = openSource(std::move(zip), std::move(path), source);
  co_return co_await std::move(openTask);
}

// Opens from memory. The path is not read; it only goes to the new session and the recent
// projects.
QCoro::Task<bool> VellicorProject::openBytes(std::vector<std::uint8_t> bytes, std::string path,
                                             VellicorOpenSource source) {
  auto openTask = openSource(project::ZipSource::fromBytes(std::move(bytes)), std::move(path), source);
  co_return co_await std::move(openTask);
}

QCoro::Task<bool> VellicorProject::openSource(std::shared_ptr<const project::ZipSource> source, std::string path,
                                              VellicorOpenSource sourceKind) {
  // Optional, so that it can be filled inside the try block and used after it.
  std::optional<VellicorOpen> opened;
  try {
    auto dirTask = options_.mediaDir();
    const fs::path mediaDir = co_await std::move(dirTask);
    auto decodeTask = decodeVellicor(std::move(source), mediaDir, options_.family);
    opened = co_await std::move(decodeTask);
    // The studio settings are read before any session opens, so a bad one changes nothing
    // (the media this open wrote go again).
    try {
      // Called only for its exception; the result is dropped, and startFromMeta gets the same
      // settings further down.
      appIconStudioMetaFromJson(opened->appIconMeta);
    } catch (...) {
      removeVellicorMedia(opened->writtenMedia);
      throw;
    }
  } catch (const VellicorFileException& e) {
    vellicorProjectLog().warning(std::string("vellicor open: ") + e.what());
    // This exception carries a problem kind, so the user learns whether the file belongs to
    // another program, is too new or is damaged. Other errors get the general text below.
    notify(options_.notices.error, refusalMessage(e.problem()));
    co_return false;
  } catch (const std::exception& e) {
    vellicorProjectLog().warning(std::string("vellicor open: ") + e.what());
    notify(options_.notices.error, localized("The project could not be read."));
    co_return false;
  }

  // Taken before the new session exists, otherwise closeAll would close that one too.
  const std::vector<std::string> previous = sessionIds();
  DocumentSessionManager& sessions = container_.notifier(documentSessionManagerProvider);
  // Moves out only the document state; appIconMeta is a separate member and is still read on the
  // next line. The returned id ties the studio settings to this session.
  const std::string id = sessions.openSession(std::move(opened->state), path, false);
  container_.notifier(appIconStudioProvider).startFromMeta(opened->appIconMeta, id);
  // The new session is already open at this point, so closing the old ones does not leave the
  // manager empty.
  auto closeTask = closeAll(previous);
  co_await std::move(closeTask);
  showWorkspace();
  toolkit::detach(addRecent(options_.recents, path), "vellicor recents");
  if (options_.onOpened) options_.onOpened(sourceKind);
  co_return true;
}

QCoro::Task<bool> VellicorProject::openWithDialog() {
  auto pickTask = options_.dialogs->pickOpenPath();
  const std::optional<std::string> path = co_await std::move(pickTask);
  if (!path) co_return false;
  auto openTask = open(*path, VellicorOpenSource::open);
  co_return co_await std::move(openTask);
}

// Does not look at the dirty flag; settleUnsaved is the separate step that does, so it belongs
// before this call.
QCoro::Task<void> VellicorProject::newProject() {
  const std::vector<std::string> previous = sessionIds();
  if (options_.openNewIconStudio) {
    // A replacement has to open its own session, because the sessions from before are closed right
    // after.
    options_.openNewIconStudio(container_);
  } else {
    // A blank app-icon document with the studio on its defaults.
    EditorDocumentState document = EditorDocumentState{}.copyWith(
        {.name = std::string("App Icon"), .canvasSize = CanvasSize{1024, 1024}, .dpi = 96.0});
    document.isBackgroundTransparent = true;
    DocumentSessionManager& sessions = container_.notifier(documentSessionManagerProvider);
    const std::string id = sessions.openSession(std::move(document), std::nullopt, true);
    container_.notifier(appIconStudioProvider).start(AppIconBorder::defaults(), AppIconMaskKind::squircle, id);
  }
  auto closeTask = closeAll(previous);
  co_await std::move(closeTask);
  container_.notifier(editorDocumentProvider).setName(localized("Untitled"));
  // Follows the set-up and the naming, so that a dirty mark from either does not stay on a new
  // project.
  container_.notifier(projectProvider).markDirtyCleared();
  showWorkspace();
}

// True means the caller may go on and replace the project. With no unsaved changes the question is
// not asked.
QCoro::Task<bool> VellicorProject::settleUnsaved(
    std::function<QCoro::Task<std::optional<VellicorUnsavedChoice>>()> ask) {
  if (!isDirty()) co_return true;
  auto askTask = ask();
  const std::optional<VellicorUnsavedChoice> choice = co_await std::move(askTask);
  if (choice == VellicorUnsavedChoice::save) {
    auto saveTask = save();
    // Passes on the result of the save, so a cancelled dialog or a failed write also stops the
    // caller.
    co_return co_await std::move(saveTask);
  }
  // A dismissed question gives an empty choice, which equals neither value and so returns false.
  co_return choice == VellicorUnsavedChoice::discard;
}

// Returns copies of the ids, so the list stays usable while sessions are opened and closed.
std::vector<std::string> VellicorProject::sessionIds() const {
  std::vector<std::string> ids;
  for (const DocumentSession& s : container_.notifier(documentSessionManagerProvider).state().sessions)
    ids.push_back(s.id);
  return ids;
}

// Takes the list by value, since it must outlive the suspensions in the loop. Tabs are closed one
// after the other, each finished before the next starts.
QCoro::Task<void> VellicorProject::closeAll(std::vector<std::string> ids) {
  DocumentSessionManager& sessions = container_.notifier(documentSessionManagerProvider);
  for (const std::string& id : ids) {
    auto closeTask = sessions.closeTab(id);
    co_await std::move(closeTask);
  }
}

// Shows the active session in the showcase workspace, so it runs after the old sessions are
// closed; with no active session it does nothing.
void VellicorProject::showWorkspace() {
  const std::optional<std::string> id = container_.notifier(documentSessionManagerProvider).activeSessionId();
  if (id) container_.notifier(showcaseWorkspaceProvider).open(*id);
}

// Created on first use and shared by all callers; the language makes this initialization run once
// even with several threads.
VellicorProjectRegistry& VellicorProjectRegistry::instance() {
  static VellicorProjectRegistry registry;
  return registry;
}

}  // namespace kestrune
