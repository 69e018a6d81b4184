#pragma once
// The open-source notices of what the program ships and links, each kept as a text asset,
// and the registry the notices are offered through.
#include <QCoroTask>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune {

class AssetBundle;

struct ThirdPartyLicense {
  std::string name;
  std::string license;    // badge: SPDX-style identifier
  std::string usage;      // one sentence
  std::string assetPath;  // "assets/licenses/<slug>-<tag>.txt"
  // Where the notice text comes from on Debian: the package's copyright file.
  std::string debianCopyright;
  // Or, for an npm package (no Debian file): its licence file below the build's node/ folder.
  // Both empty: a font package that ships no licence file; the notice is the font's own
  // copyright line followed by the licence it names.
  std::string npmLicense;

  // The notice text from the application's assets (repeated loads come from a cache).
  QCoro::Task<std::string> loadText() const;
  bool operator==(const ThirdPartyLicense&) const = default;
};

struct LicenseEntry {
  std::vector<std::string> packages;
  std::string text;
};

// Producers yield entries lazily; a reader's callback returns false to stop the walk.
class LicenseRegistry {
 public:
  using Sink = std::function<bool(const LicenseEntry&)>;
  using Producer = std::function<void(const Sink&)>;
  static void addLicense(Producer producer);
  // Walks every producer in order; a producer's failure reaches the reader.
  static void read(const Sink& sink);
  static void resetForTesting();
};

class ThirdPartyLicenses {
 public:
  static const std::vector<ThirdPartyLicense>& all();
  // Adds one producer that yields every notice, in order, with its text from `bundle`
  // (the application's assets when none is given).
  static void registerNotices(std::shared_ptr<const AssetBundle> bundle = nullptr);
};

}  // namespace kestrune
