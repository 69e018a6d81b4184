#pragma once
// Open and save dialogs that remember a folder per purpose, the access-bookmark layer
// every kept path passes through, and the rule that gives a saved file an allowed extension.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

enum class FileDialogPurpose { projects, importImage, exportFile, lutLibrary, colorProfile };

std::string fileDialogPreferenceKey(FileDialogPurpose purpose);

// The path unchanged when its extension is allowed (or nothing is), else with the first
// allowed extension appended.
std::string ensureSaveExtension(const std::string& path, const std::vector<std::string>& allowedExtensions);

// Linux needs no access bookmarks; the layer stays so every kept path passes through one place.
class BookmarkStore {
 public:
  static bool mint(const std::filesystem::path& path);
  static std::optional<std::filesystem::path> resolve(const std::filesystem::path& stored);
  template <typename F>
  static auto withAccess(const std::filesystem::path&, F&& action) {
    return action();
  }
};

class FileDialogDirectory {
 public:
  // The remembered folder when it still exists.
  static std::optional<std::filesystem::path> last(FileDialogPurpose purpose);
  // Where a dialog for `purpose` opens: the remembered folder while it exists, else the
  // user's Pictures folder for pictures and exports, or the Documents folder, else home.
  static std::filesystem::path start(FileDialogPurpose purpose);
  static void rememberFile(FileDialogPurpose purpose, const std::filesystem::path& file);
  // False (and a log line) when the folder could not be stored.
  static bool rememberDir(FileDialogPurpose purpose, const std::filesystem::path& folder);
};

enum class PickFileType { any, media, image, video, audio, custom };

struct PickOptions {
  bool allowMultiple = false;
  std::vector<std::string> allowedExtensions{};  // for `custom`
  std::string dialogTitle{};
  std::optional<std::filesystem::path> initialDirectory{};
  bool withData = false;
};

struct PickedFile {
  std::filesystem::path path;
  std::string name;
  std::optional<std::vector<uint8_t>> bytes;  // only when asked for
  bool operator==(const PickedFile&) const = default;
};

class SandboxedFilePicker {
 public:
  // Nothing when cancelled. A file asked for with its data that cannot be read throws
  // std::filesystem::filesystem_error.
  static std::optional<std::vector<PickedFile>> pickAndBookmark(PickFileType type, const PickOptions& options = {});
  static std::optional<std::filesystem::path> pickSavePath(const std::vector<std::string>& allowedExtensions,
                                                           const std::string& suggestedName,
                                                           const std::optional<std::filesystem::path>& initialFolder,
                                                           const std::string& dialogTitle = {});
  static std::vector<std::filesystem::path> bookmarkDroppedPaths(const std::vector<std::filesystem::path>& paths);
};

}  // namespace kestrune
