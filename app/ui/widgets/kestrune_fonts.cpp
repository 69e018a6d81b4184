#include "app/ui/widgets/kestrune_fonts.h"

#include <QFontDatabase>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "app/core/asset_bundle.h"
#include "toolkit/core/logger.h"

namespace kestrune {

namespace {
const toolkit::Logger& log() {
  static const toolkit::Logger l("fonts");
  return l;
}
}  // namespace

std::optional<std::filesystem::path> bundledFontsFolder() {
  auto bundle = std::dynamic_pointer_cast<const FileAssetBundle>(rootAssetBundle());
  if (!bundle) return std::nullopt;
  const auto folder = bundle->root() / "assets" / "fonts";
  if (!std::filesystem::is_directory(folder)) return std::nullopt;
  return folder;
}

bool loadBundledFonts(const std::filesystem::path& folder) {
  static std::set<std::filesystem::path> loaded;
  if (loaded.count(folder)) return true;
  bool ok = true;
  for (const char* name : {"Phosphor.ttf", "CalSansVF.ttf", "KestruneFont.ttf"}) {
    const auto file = folder / name;
    if (QFontDatabase::addApplicationFont(QString::fromStdString(file.string())) < 0) {
      log().warning("could not load the font " + file.string());
      ok = false;
    }
  }
  if (ok) loaded.insert(folder);
  return ok;
}

QFont kitFont(const char* family, double pixelSize, int weight) {
  QFont f{QString::fromUtf8(family)};
  // Fractional pixel sizes (10.5 px) through the point size, as the toolkit's text does.
  f.setPointSizeF(std::max(pixelSize, 0.01) * 0.75);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

QString glyphText(char32_t codePoint) { return QString::fromUcs4(&codePoint, 1); }

}  // namespace kestrune
