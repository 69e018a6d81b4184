#pragma once
// The asset files of elements, downloaded once and verified against their size and SHA-256,
// kept in "elements/assets" of the application-data folder as
// <id>-<first 12 digest digits>.<extension of the format>.
#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/elements/element_models.h"

namespace kestrune {

class VerifiedBlobCache;

class ElementAssetStore {
 public:
  static constexpr std::int64_t kSizeCap = 67108864;  // 64 MiB

  // Over its own download cache "elements" unless one is given.
  explicit ElementAssetStore(std::shared_ptr<VerifiedBlobCache> blobs = nullptr);

  // "png", "jpg", "kestrune", "json" or "webp" by format; none for another format.
  static std::optional<std::string> extensionFor(const std::string& format);
  // The file name of an element's asset; none for an id that is not one plain name.
  static std::optional<std::string> fileNameFor(const ElementAssetInfo& info);

  // The verified local file, or none (never fails).
  QCoro::Task<std::optional<std::filesystem::path>> assetFile(ElementAssetInfo info);
  // The file's bytes, or none.
  QCoro::Task<std::optional<std::vector<std::uint8_t>>> assetBytes(ElementAssetInfo info);

 private:
  std::shared_ptr<VerifiedBlobCache> blobs_;
};

}  // namespace kestrune
