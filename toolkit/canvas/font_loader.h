#pragma once
// Loading the bytes of a font file as a face of a family name of the caller's choosing, for
// all text drawing. Each loaded face enters the font database under a family name of its
// own, made up by the loader, so nothing else the database holds (an installed font of the
// same name, the other weights of the file's family, which some files file under a family
// of their own weight, "Inter Tight Black") can stand in for it. The loader remembers it as
// a face of the chosen family at the weight and style its OS/2 table gives (or at the weight
// the caller names), and the paragraph's font resolution takes the chosen family's loaded
// faces first, nearest in weight and style. So a font stored in a document under one name draws under that name
// whatever its file calls itself. A collection loads every face it holds.
//
// Static faces only: a variable font loads as its default instance. Usable from any thread
// once the QGuiApplication exists. Each load raises QGuiApplication::fontDatabaseChanged (a
// font added for its first use, when it enters); text laid out before it keeps the faces it
// was laid out with.
#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace toolkit {

// Font bytes that the font database refused.
class FontLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LoadedFontFace {
  QString qtFamily;    // the family the font database knows this one face by
  int weight = 400;    // the weight the face answers to (1..1000)
  bool italic = false;
  int qtWeight = 400;  // the weight the font database knows it by: its weight class
  bool operator==(const LoadedFontFace&) const = default;
};

class FontLoader {
 public:
  // Adds the faces in `bytes` to the font database as faces of `family` (matched without
  // regard to case), answering to `weight` where given instead of their weight class (some
  // thin faces call themselves 250). Throws FontLoadError when the data are not a font the
  // database takes.
  static void add(const std::string& family, const QByteArray& bytes, std::optional<int> weight = std::nullopt);
  // add() of the font in `file`, read and entered into the font database only when `family`
  // is first resolved (or its faces asked for, or another font added as `family`): a font
  // bundled for documents costs nothing at start-up until a text uses it. A file that cannot
  // then be read or loaded is logged, and the family goes without it.
  static void addWhenFirstUsed(const std::string& family, const std::filesystem::path& file,
                               std::optional<int> weight = std::nullopt);
  // add() as a task: completes when the face is usable, fails with FontLoadError.
  static QCoro::Task<void> load(std::string family, QByteArray bytes);

  // Of the faces loaded as `family`, the one of the wanted style nearest to `weight` (any
  // style when none has it), the first loaded of equally near faces, as the glyph metrics of
  // a family choose their face; none when nothing was loaded as `family`.
  static std::optional<LoadedFontFace> resolve(const std::string& family, int weight, bool italic);
  // The faces loaded as `family`, in load order.
  static std::vector<LoadedFontFace> faces(const std::string& family);
};

}  // namespace toolkit
