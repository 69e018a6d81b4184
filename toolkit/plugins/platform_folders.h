#pragma once
// Where per-user files live. The XDG implementation follows the freedesktop base
// directory and user-dirs conventions; VELLICOR_FOLDERS_ROOT (when set and not empty)
// puts every folder under one root instead, so tests and sandboxes stay contained.
#include <filesystem>
#include <memory>
#include <string>

namespace toolkit {

class PlatformFolders {
 public:
  virtual ~PlatformFolders() = default;

  // Per-application folders (named after the application); created when missing.
  virtual std::filesystem::path applicationSupport() const = 0;
  virtual std::filesystem::path cache() const = 0;
  virtual std::filesystem::path config() const = 0;
  // The user's own folders, shared by all programs.
  virtual std::filesystem::path documents() const = 0;
  virtual std::filesystem::path downloads() const = 0;
  virtual std::filesystem::path pictures() const = 0;
  // The system temporary folder.
  virtual std::filesystem::path temporary() const = 0;
};

struct ApplicationIdentity {
  std::string organization;
  std::string name;
  bool operator==(const ApplicationIdentity&) const = default;
};

// Names the application for its per-application folders. Without a call the name of
// the QCoreApplication is used, and "application" when there is none either.
void setApplicationIdentity(std::string organization, std::string name);
ApplicationIdentity applicationIdentity();

// XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME (each ignored unless absolute, with
// the usual ~/.local/share, ~/.config and ~/.cache fallbacks), XDG_DOCUMENTS_DIR,
// XDG_DOWNLOAD_DIR and XDG_PICTURES_DIR from the environment or the user-dirs.dirs file
// (~/Documents, ~/Downloads and ~/Pictures otherwise). With VELLICOR_FOLDERS_ROOT set, each
// folder is a subfolder of it: applicationSupport, documents, downloads, pictures,
// temporary, cache and config.
// The environment is read at every call.
class XdgPlatformFolders : public PlatformFolders {
 public:
  std::filesystem::path applicationSupport() const override;
  std::filesystem::path cache() const override;
  std::filesystem::path config() const override;
  std::filesystem::path documents() const override;
  std::filesystem::path downloads() const override;
  std::filesystem::path pictures() const override;
  std::filesystem::path temporary() const override;
};

// Every folder below one fixed root (the same subfolder names as the override above);
// for tests that want folders without touching the environment.
class RootedPlatformFolders : public PlatformFolders {
 public:
  explicit RootedPlatformFolders(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path applicationSupport() const override;
  std::filesystem::path cache() const override;
  std::filesystem::path config() const override;
  std::filesystem::path documents() const override;
  std::filesystem::path downloads() const override;
  std::filesystem::path pictures() const override;
  std::filesystem::path temporary() const override;

 private:
  std::filesystem::path root_;
};

// The process-wide folders: an XdgPlatformFolders unless a test replaced it.
const PlatformFolders& platformFolders();
// Replaces the process-wide folders; nullptr restores the default.
void setPlatformFoldersForTesting(std::shared_ptr<const PlatformFolders> folders);

}  // namespace toolkit
