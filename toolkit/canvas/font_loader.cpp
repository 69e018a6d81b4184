#include "toolkit/canvas/font_loader.h"

#include <QFontDatabase>
#include <QFile>
#include <QRawFont>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "toolkit/core/logger.h"

namespace toolkit {

namespace font_loader_detail {

QString familyKey(const std::string& family) { return QString::fromStdString(family).toCaseFolded(); }

struct OutOfRange {};

// Big-endian reads that refuse anything outside the data.
struct Reader {
  const QByteArray& data;
  std::uint32_t u16(std::int64_t at) const {
    if (at < 0 || at + 2 > data.size()) throw OutOfRange{};
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData()) + at;
    return std::uint32_t(p[0]) << 8 | p[1];
  }
  std::uint32_t u32(std::int64_t at) const { return u16(at) << 16 | u16(at + 2); }
};

void putU16(QByteArray& out, std::int64_t at, std::uint32_t v) {
  out[qsizetype(at)] = char(v >> 8 & 0xFF);
  out[qsizetype(at + 1)] = char(v & 0xFF);
}

void putU32(QByteArray& out, std::int64_t at, std::uint32_t v) {
  putU16(out, at, v >> 16);
  putU16(out, at + 2, v & 0xFFFF);
}

void appendU16(QByteArray& out, std::uint32_t v) {
  out.append(char(v >> 8 & 0xFF));
  out.append(char(v & 0xFF));
}

constexpr std::uint32_t tag(const char (&t)[5]) {
  return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
         std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint8_t(t[3]);
}

// A name table of Windows Unicode English records only: family, subfamily, full name and
// PostScript name.
QByteArray nameTable(const QString& family, bool italic) {
  const QString style = italic ? "Italic" : "Regular";
  const QString postScript = QString(family).remove(' ') + "-" + style;
  const std::pair<int, QString> names[] = {{1, family}, {2, style}, {4, family + " " + style}, {6, postScript}};
  const int count = int(std::size(names));
  QByteArray table, strings;
  appendU16(table, 0);
  appendU16(table, std::uint32_t(count));
  appendU16(table, std::uint32_t(6 + 12 * count));
  for (const auto& [id, text] : names) {
    const std::uint32_t offset = std::uint32_t(strings.size());
    for (QChar c : text) appendU16(strings, c.unicode());
    for (std::uint32_t v : {3u, 1u, 0x409u, std::uint32_t(id), std::uint32_t(strings.size()) - offset, offset})
      appendU16(table, v);
  }
  return table + strings;
}

std::uint32_t tableChecksum(const QByteArray& table) {
  QByteArray padded = table;
  while (padded.size() % 4) padded.append('\0');
  const Reader r{padded};
  std::uint32_t sum = 0;
  for (qsizetype at = 0; at < padded.size(); at += 4) sum += r.u32(at);
  return sum;
}

struct Face {
  QString qtFamily;
  int weight = 400;
  bool italic = false;
};

// A font's data with its faces renamed, ready to enter the font database.
struct Prepared {
  QByteArray data;
  std::vector<Face> faces;
  std::optional<int> weight;
};

// A font file that enters the font database when its family is first asked for.
struct Deferred {
  std::filesystem::path file;
  std::optional<int> weight;
};

struct Registry {
  // Recursive: a font entering the database raises its change signal, whose receivers may
  // lay out text on the same thread.
  std::recursive_mutex mutex;
  std::map<QString, std::vector<LoadedFontFace>> faces;  // by case-folded family
  std::map<QString, std::vector<Deferred>> deferred;     // entered when the family is first asked for
};

Registry& registry() {
  static Registry r;
  return r;
}

// The weight and style of the face whose table directory starts at `directory`: the OS/2
// weight class and italic bit, as text metrics key a face, else the head table's bold and
// italic bits.
Face styleOf(const Reader& r, std::int64_t directory) {
  const std::int64_t numTables = r.u16(directory + 4);
  std::optional<std::pair<std::int64_t, std::int64_t>> os2, head;  // offset, length
  for (std::int64_t i = 0; i < numTables; ++i) {
    const std::int64_t rec = directory + 12 + 16 * i;
    const std::uint32_t t = r.u32(rec);
    if (t == tag("OS/2")) os2 = {r.u32(rec + 8), r.u32(rec + 12)};
    if (t == tag("head")) head = {r.u32(rec + 8), r.u32(rec + 12)};
  }
  Face face;
  if (os2 && os2->second >= 64) {
    const int weight = int(r.u16(os2->first + 4));
    face.weight = weight == 0 ? 400 : std::min(weight, 1000);
    face.italic = (r.u16(os2->first + 62) & 1) != 0;
  } else if (head && head->second >= 46) {
    const std::uint32_t macStyle = r.u16(head->first + 44);
    face.weight = (macStyle & 1) ? 700 : 400;
    face.italic = (macStyle & 2) != 0;
  }
  return face;
}

// `bytes` with every face's name table replaced by one that names a family of its own,
// appended after the data; the faces' weights, styles and families in `faces`. The result is
// written once into storage of its final size: a font's bytes are copied a single time.
QByteArray renamed(const QByteArray& bytes, std::vector<Face>& faces) {
  static std::atomic<int> counter{0};
  const Reader r{bytes};
  std::vector<std::int64_t> directories;
  if (r.u32(0) == tag("ttcf")) {
    const std::int64_t numFonts = r.u32(8);
    if (numFonts == 0 || 12 + 4 * numFonts > bytes.size()) throw OutOfRange{};
    for (std::int64_t i = 0; i < numFonts; ++i) directories.push_back(r.u32(12 + 4 * i));
  } else {
    directories.push_back(0);
  }
  const auto aligned = [](std::int64_t at) { return (at + 3) & ~std::int64_t(3); };
  struct Renaming {
    std::int64_t nameRecord;
    std::int64_t at;  // where the new table goes
    QByteArray table;
  };
  std::vector<Renaming> renamings;
  std::int64_t end = bytes.size();
  for (const std::int64_t directory : directories) {
    Face face = styleOf(r, directory);
    const std::int64_t numTables = r.u16(directory + 4);
    std::int64_t nameRecord = -1;
    for (std::int64_t i = 0; i < numTables && nameRecord < 0; ++i)
      if (r.u32(directory + 12 + 16 * i) == tag("name")) nameRecord = directory + 12 + 16 * i;
    if (nameRecord < 0) throw OutOfRange{};
    face.qtFamily = QString("Loaded Face %1").arg(counter.fetch_add(1) + 1);
    QByteArray table = nameTable(face.qtFamily, face.italic);
    const std::int64_t at = aligned(end);
    end = at + table.size();
    // A table beyond 4 GiB cannot be pointed at.
    if (end > std::int64_t(UINT32_MAX)) throw OutOfRange{};
    renamings.push_back({nameRecord, at, std::move(table)});
    faces.push_back(std::move(face));
  }
  QByteArray out(qsizetype(end), Qt::Uninitialized);
  char* data = out.data();
  std::memcpy(data, bytes.constData(), std::size_t(bytes.size()));
  std::int64_t written = bytes.size();
  for (const Renaming& renaming : renamings) {
    std::memset(data + written, 0, std::size_t(renaming.at - written));
    std::memcpy(data + renaming.at, renaming.table.constData(), std::size_t(renaming.table.size()));
    written = renaming.at + renaming.table.size();
    putU32(out, renaming.nameRecord + 4, tableChecksum(renaming.table));
    putU32(out, renaming.nameRecord + 8, std::uint32_t(renaming.at));
    putU32(out, renaming.nameRecord + 12, std::uint32_t(renaming.table.size()));
  }
  return out;
}

}  // namespace font_loader_detail

namespace {

using namespace font_loader_detail;

const Logger& fontLog() {
  static const Logger log("fonts");
  return log;
}

// The data checked and renamed; throws FontLoadError when they are not a font.
Prepared prepare(const std::string& family, const QByteArray& bytes, std::optional<int> weight) {
  const auto unreadable = [&] { return FontLoadError("The font data for " + family + " could not be read as a font"); };
  if (!QRawFont(bytes, 16).isValid()) throw unreadable();
  Prepared prepared;
  prepared.weight = weight;
  try {
    prepared.data = renamed(bytes, prepared.faces);
  } catch (const OutOfRange&) {
    throw unreadable();
  }
  return prepared;
}

// Enters the prepared faces into the font database and the registry's faces of `key`;
// throws FontLoadError when the database refuses them. The registry's mutex is held.
void enter(Registry& reg, const QString& key, const std::string& family, const Prepared& prepared) {
  const int id = QFontDatabase::addApplicationFontFromData(prepared.data);
  const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
  std::vector<LoadedFontFace> loaded;
  for (const Face& f : prepared.faces)
    if (families.contains(f.qtFamily)) loaded.push_back({f.qtFamily, prepared.weight.value_or(f.weight), f.italic, f.weight});
  if (loaded.empty()) {
    if (id >= 0) QFontDatabase::removeApplicationFont(id);
    throw FontLoadError("The font database refused the font data for " + family);
  }
  auto& faces = reg.faces[key];
  faces.insert(faces.end(), loaded.begin(), loaded.end());
}

// Enters the deferred fonts of `key`, in the order they were given, ahead of anything newer.
// The registry's mutex is held.
void enterDeferred(Registry& reg, const QString& key, const std::string& family) {
  const auto it = reg.deferred.find(key);
  if (it == reg.deferred.end()) return;
  const std::vector<Deferred> waiting = std::move(it->second);
  reg.deferred.erase(it);
  for (const Deferred& font : waiting) {
    QFile in(QString::fromStdString(font.file.string()));
    if (!in.open(QIODevice::ReadOnly)) {
      fontLog().warning("could not read the font " + font.file.string() + " of " + family);
      continue;
    }
    try {
      enter(reg, key, family, prepare(family, in.readAll(), font.weight));
    } catch (const FontLoadError& e) {
      fontLog().warning("could not load the font " + font.file.string() + ": " + e.what());
    }
  }
}

}  // namespace

void FontLoader::add(const std::string& family, const QByteArray& bytes, std::optional<int> weight) {
  const Prepared prepared = prepare(family, bytes, weight);
  Registry& reg = registry();
  const QString key = familyKey(family);
  const std::lock_guard lock(reg.mutex);
  enterDeferred(reg, key, family);
  enter(reg, key, family, prepared);
}

void FontLoader::addWhenFirstUsed(const std::string& family, const std::filesystem::path& file,
                                  std::optional<int> weight) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  reg.deferred[familyKey(family)].push_back({file, weight});
}

QCoro::Task<void> FontLoader::load(std::string family, QByteArray bytes) {
  add(family, bytes);
  co_return;
}

std::optional<LoadedFontFace> FontLoader::resolve(const std::string& family, int weight, bool italic) {
  const auto all = faces(family);
  const LoadedFontFace* best = nullptr;
  int bestDistance = 0;
  for (const auto& f : all) {
    const int distance = std::abs(f.weight - weight) + (f.italic != italic ? 10000 : 0);
    if (!best || distance < bestDistance) {
      best = &f;
      bestDistance = distance;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::vector<LoadedFontFace> FontLoader::faces(const std::string& family) {
  using namespace font_loader_detail;
  Registry& r = registry();
  const QString key = familyKey(family);
  const std::lock_guard lock(r.mutex);
  enterDeferred(r, key, family);
  const auto it = r.faces.find(key);
  if (it == r.faces.end()) return {};
  return it->second;
}

}  // namespace toolkit
