#pragma once
// The HDR environments the user installed from the public HDRI library for the document
// editor's 3D device layers. An install downloads the asset's Radiance file once, bakes it on
// a worker into an environment file ("env.kenv") and a tonemapped "sky.jpg", keeps both in
// "hdris/<id>_<resolution>" and records the entry in "hdris/library.json". The library holds
// at most 64 MiB: older entries, least recently used first, go when a new one arrives (the
// new one stays, whatever its size). One process-wide library, loaded on first use; an index
// that cannot be read leaves it empty and never overwritten.
#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/online/polyhaven/poly_haven_client.h"

namespace kestrune {

class JsonFileStore;

struct HdriLibraryEntry {
  std::string assetId;
  PolyHavenResolution resolution = PolyHavenResolution::r2k;  // as asked for at install
  std::string env;  // absolute path of the environment file
  std::string sky;  // absolute path of the tonemapped JPEG
  PolyHavenAttribution attribution;
  std::int64_t bytes = 0;   // both files together
  std::int64_t useSeq = 0;  // higher: used more recently

  bool operator==(const HdriLibraryEntry&) const = default;
  // "<asset id>@<resolution>".
  std::string key() const;
  nlohmann::json toJson() const;
  // Nothing for an entry the library cannot use (see HdriLibrary).
  static std::optional<HdriLibraryEntry> fromJson(const nlohmann::json& json);
};

struct HdriBakeResult {
  std::vector<std::uint8_t> blob;
  std::vector<std::uint8_t> jpeg;
};

// What the HDRI browser hands back after an install.
struct InstalledHdri {
  PolyHavenAsset asset;
};

class HdriLibrary {
 public:
  static constexpr std::int64_t kByteBudget = 67108864;  // 64 MiB

  static std::int64_t debugByteBudget;
  // File bytes -> both baked files; by default bakeHdri on a background worker.
  static std::function<QCoro::Task<HdriBakeResult>(std::vector<std::uint8_t>)> debugBake;

  // Reuses an entry of the same asset and resolution (marking it used), else downloads,
  // bakes and records it. Fails with the download's or the bake's error, or with a
  // PolyHavenException ("<name> publishes no .hdr file"; an id that cannot name a folder).
  // Installs of one key that overlap share one run.
  static QCoro::Task<HdriLibraryEntry> install(PolyHavenAsset asset, std::shared_ptr<PolyHavenClient> client,
                                               PolyHavenResolution resolution);
  static QCoro::Task<void> touch(std::string key);
  // Forgets the entry and deletes its folder; an unknown key changes nothing.
  static QCoro::Task<void> remove(std::string key);
  // The most recently used entry of the asset, whatever its resolution.
  static QCoro::Task<std::optional<HdriLibraryEntry>> findAny(std::string assetId);
  // Nothing when the file is missing or cannot be read (logged).
  static std::optional<std::vector<std::uint8_t>> readEnvBlob(const std::string& path);
  // Decodes the Radiance file, then prefilter -> environment file, tonemap -> JPEG.
  static HdriBakeResult bakeHdri(std::span<const std::uint8_t> bytes);

  static std::string keyOf(const std::string& assetId, PolyHavenResolution resolution);
  // <data>/hdris/<id>_<resolution>.
  static QCoro::Task<std::filesystem::path> entryDir(std::string key);

  // Every entry, for tests and the HDRI browser's "installed" marks (loads first).
  static QCoro::Task<std::vector<HdriLibraryEntry>> entries();

  // Tests: forgets everything held in memory and reads the index through `store` (the
  // application's "hdris/library.json" when null); budget and bake back to their defaults.
  static void resetForTesting(JsonFileStore* store = nullptr);
};

}  // namespace kestrune
