#pragma once
// The fonts the user has installed: font files under the data folder ("fonts/files"), listed
// in one JSON index ("fonts/installed.json"). The registry reads the index once per process,
// drops entries whose files have gone (and rewrites the index without them), and registers
// every remaining face with the text engine under its family name, measuring it for the ink
// extents and glyph bearings. Nothing here installs fonts: an installer writes entries of the
// index format below and puts the files in place; the registry picks them up at the next start.
//
// Family lookups ignore case. Font data loaded into the text engine under a family stay there
// for the rest of the process, so the first installed font to go live under a family is the
// one that renders until restart.
//
// Use on the UI event loop.
#include <QCoroTask>
#include <QDateTime>

#include <cstdint>
#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/async/shared_future.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

// A value of the wrong JSON type in the index, which makes the whole index unreadable.
class InstalledFontIndexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct InstalledFace {
  std::string key;                       // face key (fontFaceKey)
  std::string fileName;                  // the file's name inside "fonts/files"
  std::int64_t bytes = 0;                // as the installer recorded it; 0 when unknown
  std::optional<std::string> sourceUrl;  // never empty

  // "key", "fileName", "bytes", and "sourceUrl" when present.
  nlohmann::ordered_json toJson() const;
  // None without a "key" or "fileName" (absent or null). A "key" or "fileName" that is not a
  // string, or a "bytes" that is not a number beside both, throws InstalledFontIndexError.
  // "bytes" is truncated to an integer (0 when absent, null, not finite or out of range);
  // "sourceUrl" is kept only as a non-empty string.
  static std::optional<InstalledFace> fromJson(const nlohmann::ordered_json& json);

  bool operator==(const InstalledFace&) const = default;
};

struct InstalledFont {
  std::string id;                  // the catalog font id
  std::string family;              // the family its faces are registered under
  std::string provider = "unknown";
  std::vector<InstalledFace> faces;  // at least one
  QDateTime installedAt;

  // provider + ":" + id
  std::string identity() const { return provider + ":" + id; }
  std::vector<std::string> faceKeys() const;

  // "id", "family", "provider", "faces", "installedAt" (local ISO-8601 with milliseconds).
  nlohmann::ordered_json toJson() const;
  // None without "id" or "family" (absent or null) or without a valid face. Type errors of
  // "id", "family", a face's "key", "fileName" or "bytes", and (for an entry with a valid
  // face) "provider" or "installedAt" throw InstalledFontIndexError. A missing or unreadable
  // "installedAt" is the epoch in local time.
  static std::optional<InstalledFont> fromJson(const nlohmann::ordered_json& json);

  bool operator==(const InstalledFont&) const = default;
};

class InstalledFontRegistry {
 public:
  static InstalledFontRegistry& instance();

  // Completes once the index has been read in this process. Only the first call reads; a
  // call made while that read runs waits for it.
  QCoro::Task<void> ensureLoaded();
  // Reads the index and registers every installed font with the text engine, one after the
  // other; tells the listeners when any font is installed. Started once at start-up, unawaited.
  QCoro::Task<void> loadAndRegisterAll();

  std::optional<InstalledFont> byFamily(const std::string& family) const;
  bool isInstalled(const std::string& family) const;
  // Installed, and the faces under the font's family are this font's.
  bool isLiveInEngine(const std::string& family) const;
  // Sorted by family in plain code-unit order (case matters).
  std::vector<InstalledFont> installed() const;
  std::vector<std::string> installedFamilies() const;
  bool loaded() const { return loaded_; }

  std::size_t addListener(std::function<void()> listener) { return listeners_.addListener(std::move(listener)); }
  void removeListener(std::size_t id) { listeners_.removeListener(id); }

  // Tests: forgets the index and, unless kept, the live families (the text engine keeps what
  // it loaded either way).
  void resetForTesting(bool keepLiveFamilies = false);

 private:
  InstalledFontRegistry() = default;

  QCoro::Task<bool> _read();
  void _persist(const std::filesystem::path& indexFile) const;
  QCoro::Task<void> _register(InstalledFont font);

  bool loaded_ = false;
  toolkit::SharedFuture<bool> reading_;
  // By lower-cased family, in index order.
  std::vector<std::pair<std::string, InstalledFont>> fonts_;
  std::filesystem::path dir_;
  // Family as written in its font -> the identity whose faces went live under it.
  std::map<std::string, std::string> liveIdentity_;
  toolkit::ChangeNotifier listeners_;
};

}  // namespace kestrune
