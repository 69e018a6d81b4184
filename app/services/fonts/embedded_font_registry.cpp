/*
 * Takes embedded font faces through a permission check, a first-copy check and, where needed, a
 * load into the text engine, then records what was accepted. The three containers share the
 * family's match key as prefix, so spellings that differ in case meet in one entry. A face reaches
 * the records only at the end of its loop pass; a refusal moves on to the next face and leaves no
 * entry behind.
 */
#include "app/services/fonts/embedded_font_registry.h"

#include <QByteArray>

#include <exception>
#include <optional>

#include "app/core/fonts/font_embedding.h"
#include "app/core/fonts/font_face_key.h"
#include "app/core/fonts/font_ink_extents.h"
#include "app/core/fonts/glyph_bearings.h"
#include "app/core/log.h"
#include "toolkit/canvas/font_loader.h"

namespace kestrune {

namespace {

const Log& log() {
  static const Log l("fonts");
  return l;
}

}  // namespace

EmbeddedFontRegistry& EmbeddedFontRegistry::instance() {
  static EmbeddedFontRegistry registry;
  return registry;
}

std::string EmbeddedFontRegistry::recordedSha(const std::string& family, const std::string& faceKey,
                                              const FontFileBytes& bytes) {
  // For "Embedded Probe Sha" and "400" the key is "embedded probe sha|400". On a hit the bytes
  // passed in are not looked at, so callers must pass those of the held face.
  const std::string key = familyMatchKey(family) + "|" + faceKey;
  if (const auto known = shaCache_.find(key); known != shaCache_.end()) return known->second;
  std::string sha = EmbeddedFontFace::shaOf(bytes);
  shaCache_.emplace(key, sha);
  return sha;
}

QCoro::Task<void> EmbeddedFontRegistry::registerFaces(std::vector<EmbeddedFontFace> faces,
                                                      std::function<bool(const std::string& family)> availableLocally) {
  for (const EmbeddedFontFace& face : faces) {
    const std::string label = "Embedded font " + face.family + " " + face.face;
    const FontFileBytes empty;
    const FontFileBytes& bytes = face.bytes ? *face.bytes : empty;
    // 1. The permissions the document declares and the ones the font itself carries.
    const std::optional<int> actual = readFsType(bytes);
    if (EmbeddedFontFace::forbidsEmbedding(face.fsType) || !actual || EmbeddedFontFace::forbidsEmbedding(*actual)) {
      log().info(label + ": embedding not permitted (fsType " + std::to_string(face.fsType) + "/" +
                 (actual ? std::to_string(*actual) : std::string("null")) + ") - skipped");
      continue;
    }
    // 2. The first copy of a family's face stays.
    const std::string family = familyMatchKey(face.family);
    if (const auto held = fonts_.find(family); held != fonts_.end()) {
      if (const auto heldFace = held->second.find(face.face); heldFace != held->second.end()) {
        // The held copy's sha normally comes from the cache, so nothing is hashed again. An
        // identical copy leaves through the same continue, without a log line.
        if (recordedSha(face.family, face.face, *heldFace->second) != face.sha) {
          log().info(label + ": a different copy (" + face.sha + ") is already in use this session - kept the first");
        }
        continue;
      }
    }
    // 3, 4. Loaded only where the family is not available here, and each copy once.
    const bool local = availableLocally && availableLocally(face.family);
    // Keyed by contents, not by face key: the same bytes under "400" and "500" load once, yet both
    // faces are recorded below.
    const std::string loadedKey = family + "|" + face.sha;
    if (!local && !loadedKeys_.count(loadedKey)) {
      try {
        auto loading = toolkit::FontLoader::load(
            face.family, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        co_await std::move(loading);
        // Inserted only after the await has succeeded, so bytes the engine refused are tried again
        // when they next come in.
        loadedKeys_.insert(loadedKey);
        FontInkExtents::instance().registerFont(face.family, bytes);
        GlyphBearings::instance().registerFont(face.family, bytes);
      } catch (const std::exception& e) {
        log().warning(label + ": engine refused it - skipped (" + e.what() + ")");
        continue;
      }
    }
    // 5. Recorded, for the embedder to carry on.
    fonts_[family][face.face] = face.bytes ? face.bytes : std::make_shared<const FontFileBytes>();
    shaCache_[family + "|" + face.face] = face.sha;
  }
}

void EmbeddedFontRegistry::resetForTesting() {
  fonts_.clear();
  loadedKeys_.clear();
  shaCache_.clear();
}

}  // namespace kestrune
