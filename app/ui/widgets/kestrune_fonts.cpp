#include "app/ui/widgets/kestrune_fonts.h"

#include <QFile>
#include <QFontDatabase>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "app/core/asset_bundle.h"
#include "app/core/fonts/bundled_bearings.h"
#include "toolkit/canvas/font_loader.h"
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
  auto read = [&](const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (in.open(QIODevice::ReadOnly)) return in.readAll();
    log().warning("could not read the font " + file.string());
    ok = false;
    return QByteArray();
  };
  // The faces documents name enter the font database when a text first asks for their family.
  auto later = [&](const std::string& family, const std::filesystem::path& file, std::optional<int> weight = std::nullopt) {
    if (!std::filesystem::is_regular_file(file)) {
      log().warning("could not read the font " + file.string());
      ok = false;
      return;
    }
    toolkit::FontLoader::addWhenFirstUsed(family, file, weight);
  };
  // The kit draws with its fonts under the families their files name (the brand font is
  // variable: Qt draws its default instance); documents name the icon fonts as well.
  struct KitFile {
    const char* file;
    const char* documentFamily;  // empty when documents do not name it
  };
  for (const KitFile& kit : {KitFile{"LiberationSans-Regular.ttf", ""}, KitFile{"LiberationSans-Bold.ttf", ""},
                             KitFile{"LiberationSans-Italic.ttf", ""}, KitFile{"LiberationSans-BoldItalic.ttf", ""},
                             KitFile{"Phosphor.ttf", "PhosphorRegular"}, KitFile{"CalSansVF.ttf", ""},
                             KitFile{"KestruneFont.ttf", kKestruneFontFamily}}) {
    const auto file = folder / kit.file;
    const QByteArray bytes = read(file);
    if (bytes.isEmpty()) continue;
    if (QFontDatabase::addApplicationFontFromData(bytes) < 0) {
      log().warning("could not load the font " + file.string());
      ok = false;
    }
    if (*kit.documentFamily) later(kit.documentFamily, file);
  }
  later("PhosphorFill", folder / "Phosphor-Fill.ttf");
  // A text face answers to the weight its glyph metrics are keyed by, which is not always its
  // weight class (the thin faces of several families call themselves 250).
  for (const BundledFontFace& face : bundledFontFaces()) later(face.family, folder / face.file, std::stoi(face.faceKey));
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
