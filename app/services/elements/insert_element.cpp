/*
 * Resolves an element id to its record, then loads the asset the record describes.
 * resolveElementById asks the source first and turns to the tree cache only when that call fails;
 * fetchElementImageBytesById builds on it and checks kind and format before using the asset store.
 * Failures are reduced to the codes of ElementInsertException.
 */
#include "app/services/elements/insert_element.h"

#include "app/online/cloud/verified_blob_cache.h"

namespace kestrune {

QCoro::Task<ElementAssetInfo> resolveElementById(ElementTreeCache* treeCache, std::string id,
                                                 ElementCatalogSource& source) {
  // The id names files: it must be one plain name before anything is asked or written.
  if (!isPlainPathSegment(id)) throw ElementInsertException("not_found");
  std::vector<ElementAssetInfo> records;
  // A flag carries the failure out of the handler, because co_await is not allowed inside a catch
  // block.
  bool reached = true;
  try {
    auto asking = source.get({id});
    records = co_await std::move(asking);
  } catch (...) {
    reached = false;
  }
  // Only a failed call leads here. A source that answers without the id gives "not_found", even if
  // an older record is stored.
  if (!reached) {
    if (treeCache) {
      auto reading = treeCache->read("asset", id, "en");
      const std::optional<nlohmann::json> stored = co_await std::move(reading);
      if (stored) {
        // The stored object is checked like a fresh one, and its id compared, because the file
        // name holds only part of the id's hash.
        if (std::optional<ElementAssetInfo> info = ElementAssetInfo::fromJson(*stored); info && info->id == id) {
          co_return *info;
        }
      }
    }
    throw ElementInsertException("offline");
  }
  for (ElementAssetInfo& info : records) {
    if (info.id != id) continue;
    if (treeCache) {
      // Uses the same "asset" and "en" as the read above, or the record would not be found again.
      // A failed write is only logged, so the record is still returned.
      auto writing = treeCache->write("asset", id, "en", info.toJson());
      co_await std::move(writing);
    }
    co_return info;
  }
  throw ElementInsertException("not_found");
}

QCoro::Task<std::vector<std::uint8_t>> fetchElementImageBytesById(ElementTreeCache* treeCache,
                                                                  ElementAssetStore& assetStore, std::string id,
                                                                  ElementCatalogSource& source) {
  auto resolving = resolveElementById(treeCache, id, source);
  const ElementAssetInfo info = co_await std::move(resolving);
  if (info.kind != ElementKind::image || (info.format != "png" && info.format != "jpeg")) {
    throw ElementInsertException("unsupported_kind");
  }
  std::optional<std::vector<std::uint8_t>> bytes;
  try {
    auto loading = assetStore.assetBytes(info);
    bytes = co_await std::move(loading);
  } catch (const ElementInsertException&) {
    throw;
  } catch (...) {
    bytes.reset();
  }
  if (!bytes) throw ElementInsertException("asset_unavailable");
  co_return std::move(*bytes);
}

}  // namespace kestrune
