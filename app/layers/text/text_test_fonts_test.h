#pragma once
// The bundled faces the text tests lay out with, loaded once from the asset bundle of the
// build folder under the family names documents use.
#include <QByteArray>
#include <QFile>

#include <filesystem>
#include <memory>
#include <string>

#include "app/core/asset_bundle.h"
#include "app/core/fonts/bundled_bearings.h"
#include "toolkit/canvas/font_loader.h"

namespace kestrune::text_test {

// The file of a bundled face, or an empty path.
inline std::filesystem::path bundledFaceFile(const std::string& family, const std::string& faceKey) {
  auto bundle = std::dynamic_pointer_cast<const FileAssetBundle>(rootAssetBundle());
  if (!bundle) return {};
  for (const BundledFontFace& face : bundledFontFaces()) {
    if (family == face.family && faceKey == face.faceKey) return bundle->root() / "assets" / "fonts" / face.file;
  }
  return {};
}

inline QByteArray readFace(const std::string& family, const std::string& faceKey) {
  QFile file(QString::fromStdString(bundledFaceFile(family, faceKey).string()));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Loads the regular face of the family once; false when the bundle does not have it.
inline bool loadFamily(const std::string& family) {
  if (!toolkit::FontLoader::faces(family).empty()) return true;
  const QByteArray bytes = readFace(family, "400");
  if (bytes.isEmpty()) return false;
  toolkit::FontLoader::add(family, bytes);
  return true;
}

}  // namespace kestrune::text_test
