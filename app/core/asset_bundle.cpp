#include "app/core/asset_bundle.h"

#include <QCoreApplication>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrune {

std::string FileAssetBundle::loadString(const std::string& key) const {
  const std::filesystem::path relative(key);
  if (relative.is_absolute()) throw std::runtime_error("asset key is absolute: " + key);
  for (const auto& part : relative) {
    if (part == "..") throw std::runtime_error("asset key leaves the bundle: " + key);
  }
  std::ifstream in(root_ / relative, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("asset not found: " + key);
  // A file of a known size is read into a string of that size at once: the environments and
  // models are megabytes, and a growing stream would copy them several times over.
  const std::streamoff size = in.tellg();
  if (size > 0) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (in.read(bytes.data(), size).gcount() == size && in.peek() == std::ifstream::traits_type::eof()) return bytes;
    // The file changed while it was read: read it to its end as it is now.
    in.clear();
    in.seekg(0);
  } else {
    in.seekg(0);
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("asset unreadable: " + key);
  return text.str();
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
  for (auto at = dir; !at.empty(); at = at.parent_path()) {
    std::error_code ec;
    if (std::filesystem::is_directory(at / "assets", ec)) return at;
    if (at == at.parent_path()) break;
  }
  return dir;
}

}  // namespace

std::shared_ptr<const AssetBundle> rootAssetBundle() {
  static const auto bundle = std::make_shared<FileAssetBundle>(findAssetRoot());
  return bundle;
}

}  // namespace kestrune
