/*
 * Turns an element's asset description into a local file or its bytes. Format, id and digest give
 * the file name, the blob cache supplies the file under it, and assetBytes reads what assetFile
 * returned.
 */
#include "app/services/elements/element_asset_store.h"

#include "app/core/file_io.h"
#include "app/core/log.h"
#include "app/online/cloud/verified_blob_cache.h"

namespace kestrune {

ElementAssetStore::ElementAssetStore(std::shared_ptr<VerifiedBlobCache> blobs)
    : blobs_(blobs ? std::move(blobs) : std::make_shared<VerifiedBlobCache>("elements")) {}

std::optional<std::string> ElementAssetStore::extensionFor(const std::string& format) {
  // The match is exact, case included; only jpeg changes its spelling.
  if (format == "png") return "png";
  if (format == "jpeg") return "jpg";
  if (format == "kestrune" || format == "json" || format == "webp") return format;
  return std::nullopt;
}

std::optional<std::string> ElementAssetStore::fileNameFor(const ElementAssetInfo& info) {
  const std::optional<std::string> extension = extensionFor(info.format);
  if (!extension || !isPlainPathSegment(info.id)) return std::nullopt;
  // Id leaf with a digest starting 0123456789ab and format png becomes leaf-0123456789ab.png. The
  // digest part gives changed content a new name, and as it comes from the description too, the
  // whole name is checked again.
  const std::string name = info.id + "-" + info.asset.sha256.substr(0, 12) + "." + *extension;
  if (!isPlainPathSegment(name)) return std::nullopt;
  return name;
}

QCoro::Task<std::optional<std::filesystem::path>> ElementAssetStore::assetFile(ElementAssetInfo info) {
  const std::optional<std::string> name = fileNameFor(info);
  if (!name) co_return std::nullopt;
  // The coroutine holds its own reference, so the cache survives even if the store is destroyed
  // during the wait.
  const std::shared_ptr<VerifiedBlobCache> blobs = blobs_;
  auto ensuring = blobs->ensureFile(info.asset.bytes, info.asset.sha256, "assets", kSizeCap, *name, info.asset.url);
  std::optional<std::filesystem::path> file = co_await std::move(ensuring);
  co_return file;
}

QCoro::Task<std::optional<std::vector<std::uint8_t>>> ElementAssetStore::assetBytes(ElementAssetInfo info) {
  auto finding = assetFile(std::move(info));
  const std::optional<std::filesystem::path> file = co_await std::move(finding);
  if (!file) co_return std::nullopt;
  // The file may vanish or become unreadable after it was supplied; that is logged and answered
  // with none.
  try {
    const std::string text = storage_io::readFile(*file, static_cast<std::uintmax_t>(kSizeCap));
    co_return std::vector<std::uint8_t>(text.begin(), text.end());
  } catch (const std::exception& e) {
    Log("elements").debug("element asset " + file->string() + " unreadable - " + storage_io::osMessage(e));
    co_return std::nullopt;
  }
}

}  // namespace kestrune
