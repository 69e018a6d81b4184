/*
 * Runs the open and save dialogs and keeps the folder last used for each purpose in the
 * preferences. A caller asks FileDialogDirectory::start() where to open, passes that folder to
 * SandboxedFilePicker, and reports the folder used through rememberFile() or rememberDir(); the
 * picker does not remember it by itself. Picked and dropped paths go through BookmarkStore, which
 * accepts them unchanged.
 */
#include "app/services/platform/file_dialog_service.h"

#include <QDir>

#include <cctype>
#include <system_error>

#include "app/core/file_io.h"
#include "app/core/log.h"
#include "toolkit/plugins/file_dialogs.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/preferences.h"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

const Log kFileDialogServiceLog("file dialogs");

std::string lower(std::string s) {
  // std::tolower is defined only for EOF and values that fit unsigned char, so a negative char
  // from a non-ASCII name must be cast first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string withoutLeadingDot(const std::string& e) { return !e.empty() && e[0] == '.' ? e.substr(1) : e; }

std::vector<toolkit::FileTypeGroup> groupsFor(PickFileType type, const std::vector<std::string>& custom) {
  static const std::vector<std::string> images = {"png", "jpg", "jpeg", "gif", "webp", "bmp"};
  static const std::vector<std::string> videos = {"mp4", "mov", "m4v", "webm", "mkv", "avi"};
  static const std::vector<std::string> audio = {"mp3", "wav", "aac", "m4a", "ogg", "flac"};
  switch (type) {
    // No groups at all means that the request carries no file type filter.
    case PickFileType::any: return {};
    case PickFileType::image: return {{"Images", images}};
    case PickFileType::video: return {{"Videos", videos}};
    case PickFileType::audio: return {{"Audio", audio}};
    case PickFileType::media: {
      std::vector<std::string> both = images;
      both.insert(both.end(), videos.begin(), videos.end());
      return {{"Media", both}};
    }
    case PickFileType::custom: {
      std::vector<std::string> exts;
      // Callers may write ".cube" or "cube"; the groups hold extensions without the dot, as in the
      // lists above.
      for (const auto& e : custom) exts.push_back(withoutLeadingDot(e));
      return {{"Files", exts}};
    }
  }
  return {};
}

}  // namespace

// Each purpose needs a key of its own, or two kinds of dialog would overwrite each other's folder.
// Changing a key loses the folder remembered under the old one.
std::string fileDialogPreferenceKey(FileDialogPurpose purpose) {
  switch (purpose) {
    case FileDialogPurpose::projects: return "kestrune_last_dir_projects";
    case FileDialogPurpose::importImage: return "kestrune_last_dir_import";
    case FileDialogPurpose::exportFile: return "kestrune_last_dir_export";
    case FileDialogPurpose::lutLibrary: return "kestrune_last_dir_lut";
    case FileDialogPurpose::colorProfile: return "kestrune_last_dir_color_profile";
  }
  return "kestrune_last_dir_projects";
}

std::string ensureSaveExtension(const std::string& path, const std::vector<std::string>& allowed) {
  if (allowed.empty()) return path;
  // Both separators count, and only the last part is searched for a dot. In "C:\out.d\shot" the
  // dot belongs to the folder, so the file has no extension.
  const size_t slash = path.find_last_of("/\\");
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind('.');
  // A dot in first place marks a hidden file, not an extension, so ".png" becomes ".png.png".
  if (dot != std::string::npos && dot != 0) {
    const std::string ext = lower(last.substr(dot));
    for (const auto& a : allowed) {
      // Both sides are compared in lower case and without regard to a leading dot in the list:
      // "shot.jpg" passes for ".JPG". The path keeps the case the user typed.
      if ("." + withoutLeadingDot(lower(a)) == ext) return path;
    }
  }
  // Appends without replacing, so "shot.jpg" saved as png becomes "shot.jpg.png" and the typed
  // name stays whole.
  return path + "." + withoutLeadingDot(allowed.front());
}

bool BookmarkStore::mint(const fs::path&) { return true; }

std::optional<fs::path> BookmarkStore::resolve(const fs::path& stored) { return stored; }

std::optional<fs::path> FileDialogDirectory::last(FileDialogPurpose purpose) {
  const auto stored = toolkit::preferences().getString(fileDialogPreferenceKey(purpose));
  if (!stored || stored->empty()) return std::nullopt;
  auto resolved = BookmarkStore::resolve(*stored);
  // With an error code, a folder that is gone or cannot be examined gives false instead of
  // throwing, and counts as not remembered.
  std::error_code ec;
  if (!resolved || !fs::is_directory(*resolved, ec)) return std::nullopt;
  return resolved;
}

fs::path FileDialogDirectory::start(FileDialogPurpose purpose) {
  if (std::optional<fs::path> remembered = last(purpose)) return *remembered;
  const toolkit::PlatformFolders& folders = toolkit::platformFolders();
  std::vector<fs::path> candidates;
  // Order is preference: Pictures is tried before Documents, and Documents serves if Pictures does
  // not exist.
  if (purpose == FileDialogPurpose::importImage || purpose == FileDialogPurpose::exportFile) {
    candidates.push_back(folders.pictures());
  }
  candidates.push_back(folders.documents());
  std::error_code ec;
  for (const fs::path& folder : candidates)
    if (fs::is_directory(folder, ec)) return folder;
  // The last resort is returned without a check that it exists.
  return QDir::homePath().toStdString();
}

void FileDialogDirectory::rememberFile(FileDialogPurpose purpose, const fs::path& file) {
  // Stores the folder alone, so the file need not exist. The result of rememberDir is dropped, but
  // a failure is still logged there.
  rememberDir(purpose, file.parent_path());
}

bool FileDialogDirectory::rememberDir(FileDialogPurpose purpose, const fs::path& folder) {
  if (!toolkit::preferences().setString(fileDialogPreferenceKey(purpose), folder.string())) {
    kFileDialogServiceLog.warning("FileDialogDirectory: failed to persist directory: the preferences store refused " + folder.string());
    return false;
  }
  BookmarkStore::mint(folder);
  return true;
}

std::optional<std::vector<PickedFile>> SandboxedFilePicker::pickAndBookmark(PickFileType type,
                                                                            const PickOptions& options) {
  toolkit::OpenFileRequest request;
  request.title = options.dialogTitle;
  request.typeGroups = groupsFor(type, options.allowedExtensions);
  request.initialDirectory = options.initialDirectory;
  std::vector<fs::path> paths;
  // Both dialogs end in one list of paths, so the steps below are the same for one file or
  // several. Cancelling returns before any path is bookmarked.
  if (options.allowMultiple) {
    auto picked = toolkit::fileDialogs().openFiles(request);
    if (!picked) return std::nullopt;
    paths = *picked;
  } else {
    auto picked = toolkit::fileDialogs().openFile(request);
    if (!picked) return std::nullopt;
    paths.push_back(*picked);
  }
  std::vector<PickedFile> files;
  for (const auto& p : paths) {
    BookmarkStore::mint(p);
    PickedFile f{p, p.filename().string(), std::nullopt};
    if (options.withData) {
      // Reads the whole file into memory. If one file of several cannot be read, the exception
      // ends the pick and the files already read are not returned.
      const std::string data = storage_io::readFile(p);
      f.bytes = std::vector<uint8_t>(data.begin(), data.end());
    }
    files.push_back(std::move(f));
  }
  return files;
}

std::optional<fs::path> SandboxedFilePicker::pickSavePath(const std::vector<std::string>& allowed,
                                                          const std::string& suggestedName,
                                                          const std::optional<fs::path>& initialFolder,
                                                          const std::string& dialogTitle) {
  toolkit::SaveFileRequest request;
  request.title = dialogTitle;
  request.typeGroups = groupsFor(PickFileType::custom, allowed);
  request.suggestedName = suggestedName;
  request.initialDirectory = initialFolder;
  auto chosen = toolkit::fileDialogs().saveFile(request);
  if (!chosen) return std::nullopt;
  // Callers must write to the returned path, which can differ from the one chosen in the dialog:
  // "/tmp/out/shot" with png allowed comes back as "/tmp/out/shot.png".
  return fs::path(ensureSaveExtension(chosen->string(), allowed));
}

std::vector<fs::path> SandboxedFilePicker::bookmarkDroppedPaths(const std::vector<fs::path>& paths) {
  for (const auto& p : paths) BookmarkStore::mint(p);
  return paths;
}

}  // namespace kestrune
