/*
 * Reads shipped files below a root folder and finds that root for the running program. The search
 * tries the environment variable, then an installed layout, then the parents of the starting
 * folder, and rootAssetBundle keeps the result for the whole process.
 */
#include "app/core/asset_bundle.h"

#include <QCoreApplication>

#include <cstdlib>
#include <stdexcept>

#include "toolkit/plugins/atomic_file.h"

namespace kestrune {

std::string FileAssetBundle::loadString(const std::string& key) const {
  const std::filesystem::path relative(key);
  if (relative.is_absolute()) throw std::runtime_error("asset key is absolute: " + key);
  for (const auto& part : relative) {
    // Refuses any ".." part, even in a key such as "assets/../assets/a" that would end up inside
    // the root.
    if (part == "..") throw std::runtime_error("asset key leaves the bundle: " + key);
  }
  std::string bytes;
  bool missing = false;
  if (!toolkit::readWholeFile(root_ / relative, bytes, nullptr, &missing)) {
    throw std::runtime_error((missing ? "asset not found: " : "asset unreadable: ") + key);
  }
  return bytes;
}

namespace {

std::filesystem::path findAssetRoot() {
  if (const char* env = std::getenv("VELLICOR_ASSET_ROOT"); env && *env) return env;
  std::filesystem::path dir;
  if (QCoreApplication::instance()) {
    dir = QCoreApplication::applicationDirPath().toStdString();
  } else {
    std::error_code ec;
    dir = std::filesystem::current_path(ec);
  }
  // An installed program: PREFIX/bin/vellicor beside PREFIX/share/vellicor/assets.
  {
    std::error_code ec;
    const auto installed = dir.parent_path() / "share" / "vellicor";
    if (dir.filename() == "bin" && std::filesystem::is_directory(installed / "assets", ec)) return installed;
  }
  // A build folder: the executable in a folder below the one that holds the bundle.
  for (auto at = dir; !at.empty(); at = at.parent_path()) {
    std::error_code ec;
    if (std::filesystem::is_directory(at / "assets", ec)) return at;
    // A file system root is its own parent, so without this stop the loop would never end.
    if (at == at.parent_path()) break;
  }
  return dir;
}

}  // namespace

std::shared_ptr<const AssetBundle> rootAssetBundle() {
  // The search runs once, on the first call. Create the QCoreApplication before that, or the
  // working directory becomes the starting folder.
  static const auto bundle = std::make_shared<FileAssetBundle>(findAssetRoot());
  return bundle;
}

}  // namespace kestrune
