#pragma once
// The font faces that came embedded in the family documents opened this session. A face whose
// family is not available on this machine is loaded into the text engine under its family name
// and measured for the ink extents and glyph bearings; every accepted face is remembered, so
// the font embedder can carry it on when the document is saved again.
//
// Font data loaded into the text engine stay there for the rest of the process, so the first
// copy of a family's face recorded in a session is the one that renders; later copies of the
// same family and face with other contents are refused with a log line. Nothing is removed.
//
// Use on the UI event loop.
#include <QCoroTask>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/services/fonts/font_embedder.h"

namespace kestrune {

class EmbeddedFontRegistry {
 public:
  static EmbeddedFontRegistry& instance();

  // Handles the faces one by one: refuses those whose declared or actual fsType forbids
  // embedding (or that carry none), keeps the first copy per family and face, loads a face only
  // when `availableLocally` says its family is not available here, and records every accepted
  // face. Every refusal is one log line; the call itself does not fail.
  QCoro::Task<void> registerFaces(std::vector<EmbeddedFontFace> faces,
                                  std::function<bool(const std::string& family)> availableLocally);

  // The faces in use: lower-cased family -> face key -> the font bytes.
  const std::map<std::string, std::map<std::string, SharedFontBytes>>& fonts() const { return fonts_; }
  // Lower-cased family + "|" + sha of the bytes loaded into the text engine.
  const std::set<std::string>& loadedKeys() const { return loadedKeys_; }
  // Lower-cased family + "|" + face key -> the sha of the bytes held for that face.
  const std::map<std::string, std::string>& shaCache() const { return shaCache_; }

  // The sha recorded for the family and face; computed from `bytes` and recorded when none is.
  std::string recordedSha(const std::string& family, const std::string& faceKey, const FontFileBytes& bytes);

  // Tests: forgets every face (the text engine keeps what it loaded).
  void resetForTesting();

 private:
  EmbeddedFontRegistry() = default;

  std::map<std::string, std::map<std::string, SharedFontBytes>> fonts_;
  std::set<std::string> loadedKeys_;
  std::map<std::string, std::string> shaCache_;
};

}  // namespace kestrune
