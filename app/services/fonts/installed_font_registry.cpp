/*
 * Turns the JSON index of installed fonts into an in-memory list and loads the listed files into
 * the text engine. Control starts in loadAndRegisterAll, which waits for ensureLoaded and its one
 * shared _read, then hands a copy of each font to _register. _read fills fonts_ and dir_, which
 * the later steps rely on, while liveIdentity_ records what the engine already holds and outlasts
 * an index reset if asked. Parsing either skips an entry, fills in a default or throws, and a
 * throw empties the whole list. Failures are logged here and do not reach the callers.
 */
#include "app/services/fonts/installed_font_registry.h"

#include <QByteArray>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/core/fonts/font_face_key.h"
#include "app/core/fonts/font_ink_extents.h"
#include "app/core/fonts/glyph_bearings.h"
#include "app/core/log.h"
#include "app/core/app_data_directory.h"
#include "toolkit/canvas/font_loader.h"
#include "app/core/json_bounded.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

const Log& installedFontRegistryLog() {
  static const Log l("fonts");
  return l;
}

InstalledFontIndexError typeError(const std::string& where, const char* expected, const Json& value) {
  return InstalledFontIndexError("installed font index: \"" + where + "\" is not a " + expected + " (got " +
                                 value.dump() + ")");
}

// The value under `key` unless absent or null.
const Json* present(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Three outcomes: no value for an absent or null key, the text for a string, and a throw for
// anything else, which _read turns into an empty registry.
std::optional<std::string> presentString(const Json& object, const char* key) {
  const Json* value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw typeError(key, "string", *value);
  return value->get<std::string>();
}

// Local time, because ISODateWithMs then writes no UTC offset, the same form that toJson gives a
// date read without one.
QDateTime epochLocal() { return QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime); }

// A file name that stays inside the font-files folder: one path segment.
bool isSafeFileName(const std::string& name) {
  // Separators are refused on every platform, and so is an embedded NUL, so joining the name to
  // dir_ cannot climb out: "../installed.json" fails on its '/'.
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; });
}

}  // namespace

// ---- the index records ----

Json InstalledFace::toJson() const {
  Json json = Json::object();
  // The ordered JSON type keeps insertion order, so the order of these assignments is the key
  // order in the rewritten index.
  json["key"] = key;
  json["fileName"] = fileName;
  json["bytes"] = bytes;
  if (sourceUrl) json["sourceUrl"] = *sourceUrl;
  return json;
}

std::optional<InstalledFace> InstalledFace::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  const std::optional<std::string> key = presentString(json, "key");
  // Both names are read before either is tested, so {"fileName": 4} throws although its "key" is
  // missing too.
  const std::optional<std::string> fileName = presentString(json, "fileName");
  if (!key || !fileName) return std::nullopt;
  InstalledFace face{*key, *fileName, 0, std::nullopt};
  if (const Json* bytes = present(json, "bytes")) {
    if (!bytes->is_number()) throw typeError("bytes", "number", *bytes);
    if (bytes->is_number_integer()) {
      // An unsigned value above INT64_MAX, such as 2^63, has no signed counterpart and becomes 0
      // instead of wrapping to a negative size.
      face.bytes = bytes->is_number_unsigned() && bytes->get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                       ? 0
                       : bytes->get<std::int64_t>();
    } else {
      // Truncation goes towards zero: 12.9 gives 12 and -3.5 gives -3. The 9.2e18 limits lie just
      // inside the 64-bit range (about 9.223e18), so the cast is always defined; 1e300 gives 0.
      const double value = std::trunc(bytes->get<double>());
      // Beyond the 64-bit range (or not finite) the recorded size means nothing.
      face.bytes = std::isfinite(value) && value >= -9.2e18 && value <= 9.2e18 ? std::int64_t(value) : 0;
    }
  }
  // Unlike the fields above, a "sourceUrl" of the wrong type is dropped without an error.
  if (const auto url = json.find("sourceUrl"); url != json.end() && url->is_string() && !url->get<std::string>().empty())
    face.sourceUrl = url->get<std::string>();
  return face;
}

std::vector<std::string> InstalledFont::faceKeys() const {
  std::vector<std::string> keys;
  keys.reserve(faces.size());
  for (const InstalledFace& face : faces) keys.push_back(face.key);
  return keys;
}

Json InstalledFont::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["family"] = family;
  json["provider"] = provider;
  Json list = Json::array();
  for (const InstalledFace& face : faces) list.push_back(face.toJson());
  json["faces"] = std::move(list);
  json["installedAt"] = installedAt.toString(Qt::ISODateWithMs).toStdString();
  return json;
}

std::optional<InstalledFont> InstalledFont::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  const std::optional<std::string> id = presentString(json, "id");
  const std::optional<std::string> family = presentString(json, "family");
  if (!id || !family) return std::nullopt;
  InstalledFont font;
  font.id = *id;
  font.family = *family;
  if (const auto faces = json.find("faces"); faces != json.end() && faces->is_array()) {
    for (const Json& element : *faces) {
      if (!element.is_object()) continue;
      if (std::optional<InstalledFace> face = InstalledFace::fromJson(element)) font.faces.push_back(std::move(*face));
    }
  }
  // Returning before "provider" and "installedAt" are looked at means a wrong type there cannot
  // spoil the index when the entry has no usable face.
  if (font.faces.empty()) return std::nullopt;
  font.provider = presentString(json, "provider").value_or("unknown");
  font.installedAt = epochLocal();
  if (const Json* at = present(json, "installedAt")) {
    if (!at->is_string()) throw typeError("installedAt", "string", *at);
    const QDateTime parsed = QDateTime::fromString(QString::fromStdString(at->get<std::string>()), Qt::ISODateWithMs);
    // Text that does not parse as a date leaves the epoch in place; only a value that is not a
    // string throws.
    if (parsed.isValid()) font.installedAt = parsed;
  }
  return font;
}

// ---- the registry ----

InstalledFontRegistry& InstalledFontRegistry::instance() {
  static InstalledFontRegistry registry;
  return registry;
}

QCoro::Task<void> InstalledFontRegistry::ensureLoaded() {
  // The shared future is the guard for a single read. loaded_ turns true when the read starts, not
  // when it ends, so code that needs the fonts has to await this method.
  if (!reading_.valid()) {
    loaded_ = true;
    reading_ = toolkit::SharedFuture<bool>::start(_read());
  }
  auto waiting = reading_.get();
  co_await std::move(waiting);
}

QCoro::Task<bool> InstalledFontRegistry::_read() {
  fonts_.clear();
  try {
    auto resolving = AppDataDirectory::resolve();
    const fs::path data = co_await std::move(resolving);
    const fs::path fontsDir = data / "fonts";
    fs::create_directories(fontsDir);
    const fs::path indexFile = fontsDir / "installed.json";
    // With no index there is nothing to clean, so no file is written and dir_ stays empty.
    if (!fs::exists(indexFile)) co_return true;
    std::string text;
    std::string error;
    if (!toolkit::readWholeFile(indexFile, text, &error)) throw std::runtime_error(error);
    const Json root = parseBoundedJson<Json>(text);  // bounded in depth, linear in its keys
    if (!root.is_array()) co_return true;
    dir_ = fontsDir / "files";
    fs::create_directories(dir_);
    // Set only when a face's file is missing. Entries skipped for their form do not cause a
    // rewrite, but they vanish from the index if a missing file does, since _persist writes only
    // fonts_.
    bool dirty = false;
    std::vector<std::pair<std::string, InstalledFont>> read;
    for (const Json& element : root) {
      if (!element.is_object()) continue;
      std::optional<InstalledFont> font = InstalledFont::fromJson(element);
      if (!font) continue;
      std::vector<InstalledFace> kept;
      for (const InstalledFace& face : font->faces) {
        if (isSafeFileName(face.fileName) && fs::exists(dir_ / face.fileName)) {
          kept.push_back(face);
        } else {
          dirty = true;
        }
      }
      if (kept.empty()) continue;
      font->faces = std::move(kept);
      const std::string key = familyMatchKey(font->family);
      const auto same = std::find_if(read.begin(), read.end(), [&key](const auto& entry) { return entry.first == key; });
      // A later entry for the same family, ignoring case, replaces the earlier one but keeps its
      // place in the order.
      if (same != read.end()) {
        same->second = std::move(*font);
      } else {
        read.emplace_back(key, std::move(*font));
      }
    }
    // Assigned before _persist, which writes from fonts_.
    fonts_ = std::move(read);
    if (dirty) _persist(indexFile);
  } catch (const std::exception& e) {
    installedFontRegistryLog().warning(std::string("InstalledFontRegistry: index unreadable, starting clean: ") + e.what());
    fonts_.clear();
  }
  co_return true;
}

// Catches its own errors because an exception reaching _read would clear the fonts that were just
// read. A failed write therefore costs only the cleanup of the file.
void InstalledFontRegistry::_persist(const fs::path& indexFile) const {
  try {
    Json list = Json::array();
    for (const auto& [key, font] : fonts_) list.push_back(font.toJson());
    std::string error;
    if (!toolkit::writeFileAtomically(indexFile, list.dump(), 0644, &error)) throw std::runtime_error(error);
  } catch (const std::exception& e) {
    installedFontRegistryLog().warning(std::string("InstalledFontRegistry: index write failed: ") + e.what());
  }
}

QCoro::Task<void> InstalledFontRegistry::loadAndRegisterAll() {
  auto loading = ensureLoaded();
  co_await std::move(loading);
  // Iterates over copies because each registration can suspend, and a reset of fonts_ in the
  // meantime would invalidate references into it.
  std::vector<InstalledFont> fonts;
  fonts.reserve(fonts_.size());
  for (const auto& [key, font] : fonts_) fonts.push_back(font);
  for (InstalledFont& font : fonts) {
    auto registering = _register(std::move(font));
    co_await std::move(registering);
  }
  // Depends on fonts being installed, not on anything new being loaded, so a repeated call
  // notifies again.
  if (!fonts_.empty()) listeners_.notifyListeners();
}

QCoro::Task<void> InstalledFontRegistry::_register(InstalledFont font) {
  const std::string identity = font.identity();
  // A live family is not loaded twice. The same identity returns silently; a different one is
  // logged and stays out of the engine.
  if (const auto live = liveIdentity_.find(font.family); live != liveIdentity_.end()) {
    if (live->second != identity) {
      installedFontRegistryLog().info("InstalledFontRegistry: \"" + font.family + "\" is already live in this process as " + live->second +
                 ", so " + identity + " cannot render until restart.");
    }
    co_return;
  }
  try {
    for (const InstalledFace& face : font.faces) {
      if (!isSafeFileName(face.fileName)) continue;
      const fs::path file = dir_ / face.fileName;
      if (!fs::exists(file)) continue;
      std::vector<std::uint8_t> bytes;
      std::string error;
      if (!toolkit::readWholeFile(file, bytes, &error)) throw std::runtime_error(error);
      auto loading = toolkit::FontLoader::load(
          font.family, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
      co_await std::move(loading);
      // Measured only after the engine has accepted the same bytes, so data it rejects with an
      // exception leaves no metrics behind.
      FontInkExtents::instance().registerFont(font.family, bytes);
      GlyphBearings::instance().registerFont(font.family, bytes);
    }
    // Reached only when no face threw. After a failure the family stays unmarked and the next
    // loadAndRegisterAll tries it again; faces whose files are gone are skipped and do not prevent
    // the mark.
    liveIdentity_[font.family] = identity;
  } catch (const std::exception& e) {
    installedFontRegistryLog().warning("InstalledFontRegistry: failed to register " + font.family + ": " + e.what());
  }
}

std::optional<InstalledFont> InstalledFontRegistry::byFamily(const std::string& family) const {
  const std::string key = familyMatchKey(family);
  for (const auto& [k, font] : fonts_)
    if (k == key) return font;
  return std::nullopt;
}

bool InstalledFontRegistry::isInstalled(const std::string& family) const { return byFamily(family).has_value(); }

bool InstalledFontRegistry::isLiveInEngine(const std::string& family) const {
  const std::optional<InstalledFont> font = byFamily(family);
  if (!font) return false;
  // Looks up the stored spelling, not the argument, because liveIdentity_ is case-sensitive while
  // byFamily is not.
  const auto live = liveIdentity_.find(font->family);
  return live != liveIdentity_.end() && live->second == font->identity();
}

std::vector<InstalledFont> InstalledFontRegistry::installed() const {
  std::vector<InstalledFont> out;
  out.reserve(fonts_.size());
  for (const auto& [key, font] : fonts_) out.push_back(font);
  std::stable_sort(out.begin(), out.end(), [](const InstalledFont& a, const InstalledFont& b) {
    // QString compares UTF-16 code units, so "Zeta Serif" (Z is 0x5A) comes before "zeta Sans" (z
    // is 0x7A).
    return QString::fromStdString(a.family) < QString::fromStdString(b.family);
  });
  return out;
}

std::vector<std::string> InstalledFontRegistry::installedFamilies() const {
  std::vector<std::string> out;
  for (const InstalledFont& font : installed()) out.push_back(font.family);
  return out;
}

void InstalledFontRegistry::resetForTesting(bool keepLiveFamilies) {
  loaded_ = false;
  // An empty future is no longer valid, which makes the next ensureLoaded read the index again.
  // Listeners are kept.
  reading_ = {};
  fonts_.clear();
  dir_.clear();
  if (!keepLiveFamilies) liveIdentity_.clear();
}

}  // namespace kestrune
