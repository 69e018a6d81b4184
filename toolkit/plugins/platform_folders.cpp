/*
 * Works out where per-user files belong from the environment, the home folder and the user-dirs
 * file. Each XdgPlatformFolders method first looks for the root override and returns a subfolder
 * of it; otherwise it applies the XDG rules. Application folders and everything under an override
 * root are created on the way out, while the user's own folders are only named. The application
 * identity and the test replacement are process-wide and share one mutex.
 */
#include "toolkit/plugins/platform_folders.h"

#include <QCoreApplication>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

#include "toolkit/core/logger.h"

namespace toolkit {
namespace fs = std::filesystem;
namespace {

const Logger& platformFoldersLog() {
  static const Logger l("platform_folders");
  return l;
}

// Guards both stores below. It is not recursive, so nothing that takes it may be called while it
// is held.
std::mutex& stateMutex() {
  static std::mutex m;
  return m;
}

// An empty name means that no identity was set; applicationIdentity() then looks elsewhere.
ApplicationIdentity& identityStore() {
  static ApplicationIdentity id;
  return id;
}

std::shared_ptr<const PlatformFolders>& platformFoldersOverrideStore() {
  static std::shared_ptr<const PlatformFolders> p;
  return p;
}

// An unset variable and an empty one both come back as an empty string, so callers treat them
// alike.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

fs::path home() {
  std::string h = env("HOME");
  if (!h.empty()) return h;
  // Covers processes started without HOME. The entry lives in storage that a later lookup may
  // overwrite, so it is copied into a path at once.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return fs::temp_directory_path();
}

// Absolute XDG variables only: the base directory rules treat relative ones as unset.
fs::path xdgBase(const char* variable, const fs::path& fallback) {
  fs::path p = env(variable);
  if (!p.empty() && p.is_absolute()) return p;
  return home() / fallback;
}

// The folder name of the application; never a path of its own.
std::string applicationFolderName() {
  std::string name = applicationIdentity().name;
  for (char& c : name) {
    // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would be
    // negative and wrongly count as control characters.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  // "." and ".." contain nothing to replace, yet would name the base folder itself or its parent.
  if (name.empty() || name == "." || name == "..") name = "application";
  return name;
}

fs::path ensured(fs::path folder) {
  // With an error code a failure does not throw; it is logged and the path is returned anyway, so
  // a caller cannot take the folder's existence for granted.
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) platformFoldersLog().warning("cannot create " + folder.string() + " - " + ec.message() + " - returned as is");
  return folder;
}

fs::path rootOverride() {
  std::string root = env("VELLICOR_FOLDERS_ROOT");
  return root.empty() ? fs::path() : fs::path(root);
}

// One entry of ~/.config/user-dirs.dirs, for example XDG_DOCUMENTS_DIR="$HOME/Documents".
fs::path userDir(const char* key, const char* fallback) {
  if (std::string v = env(key); !v.empty() && fs::path(v).is_absolute()) return v;
  // If the file cannot be opened, the first getline fails and the fallback below is used.
  std::ifstream in(xdgBase("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
  std::string line;
  // The equals sign keeps a longer key with the same beginning from matching.
  const std::string prefix = std::string(key) + "=";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      // "$HOME/Papiere" leaves "/Papiere" after the five characters of "$HOME". The leading
      // slashes must go, because joining a path with an absolute one discards the left side and
      // would yield "/Papiere" without the home folder.
      std::string rest = value.substr(5);
      while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
      return rest.empty() ? home() : home() / rest;
    }
    // A value that is neither absolute nor based on $HOME is passed over, and the search continues
    // with the next line.
    if (fs::path(value).is_absolute()) return value;
  }
  return home() / fallback;
}

}  // namespace

void setApplicationIdentity(std::string organization, std::string name) {
  std::lock_guard lock(stateMutex());
  identityStore() = {std::move(organization), std::move(name)};
}

// Returns a copy, so callers hold nothing that refers to the guarded store. The lock ends before
// Qt is asked.
ApplicationIdentity applicationIdentity() {
  {
    std::lock_guard lock(stateMutex());
    // The name alone decides: an organization stored with an empty name is ignored.
    if (!identityStore().name.empty()) return identityStore();
  }
  ApplicationIdentity id;
  if (QCoreApplication::instance()) {
    id.organization = QCoreApplication::organizationName().toStdString();
    id.name = QCoreApplication::applicationName().toStdString();
  }
  if (id.name.empty()) id.name = "application";
  return id;
}

fs::path XdgPlatformFolders::applicationSupport() const {
  // Under an override root the application name plays no part: root "/t" gives
  // "/t/applicationSupport".
  if (fs::path r = rootOverride(); !r.empty()) return ensured(r / "applicationSupport");
  return ensured(xdgBase("XDG_DATA_HOME", ".local/share") / applicationFolderName());
}

fs::path XdgPlatformFolders::cache() const {
  if (fs::path r = rootOverride(); !r.empty()) return ensured(r / "cache");
  return ensured(xdgBase("XDG_CACHE_HOME", ".cache") / applicationFolderName());
}

fs::path XdgPlatformFolders::config() const {
  if (fs::path r = rootOverride(); !r.empty()) return ensured(r / "config");
  return ensured(xdgBase("XDG_CONFIG_HOME", ".config") / applicationFolderName());
}

fs::path XdgPlatformFolders::documents() const {
  if (fs::path r = rootOverride(); !r.empty()) return ensured(r / "documents");
  // Not created when missing, unlike the override branch above; the same holds for downloads and
  // pictures.
  return userDir("XDG_DOCUMENTS_DIR", "Documents");
}

fs::path XdgPlatformFolders::downloads() const {
  if (fs::path r = rootOverride(); !r.empty()) return ensured(r / "downloads");
  return userDir("XDG_DOWNLOAD_DIR", "Downloads");
}

fs::path XdgPlatformFolders::pictures() const {
  if (fs::path r = rootOverride(); !r.empty()) return ensured(r / "pictures");
  return userDir("XDG_PICTURES_DIR", "Pictures");
}

fs::path XdgPlatformFolders::temporary() const {
  if (fs::path r = rootOverride(); !r.empty()) return ensured(r / "temporary");
  std::error_code ec;
  // The error code form does not throw when the configured temporary folder is unusable; "/tmp" is
  // returned then.
  fs::path t = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : t;
}

// In this class all seven folders, the user's own included, are created on request.
fs::path RootedPlatformFolders::applicationSupport() const { return ensured(root_ / "applicationSupport"); }
fs::path RootedPlatformFolders::cache() const { return ensured(root_ / "cache"); }
fs::path RootedPlatformFolders::config() const { return ensured(root_ / "config"); }
fs::path RootedPlatformFolders::documents() const { return ensured(root_ / "documents"); }
fs::path RootedPlatformFolders::downloads() const { return ensured(root_ / "downloads"); }
fs::path RootedPlatformFolders::pictures() const { return ensured(root_ / "pictures"); }
fs::path RootedPlatformFolders::temporary() const { return ensured(root_ / "temporary"); }

const PlatformFolders& platformFolders() {
  static const XdgPlatformFolders xdg;
  std::lock_guard lock(stateMutex());
  // The reference outlives the lock but not the replacement itself, so it must not be kept across
  // a call to setPlatformFoldersForTesting.
  if (platformFoldersOverrideStore()) return *platformFoldersOverrideStore();
  return xdg;
}

void setPlatformFoldersForTesting(std::shared_ptr<const PlatformFolders> folders) {
  std::lock_guard lock(stateMutex());
  platformFoldersOverrideStore() = std::move(folders);
}

}  // namespace toolkit
