/*
 * Turns a stock photo into a file on disk and gives back its path. The coroutine settles the
 * folder, returns at once when the target already has content, and otherwise reports the download,
 * fetches the bytes, writes them under a temporary name and renames that onto the target. Folder,
 * write and rename errors all become StockDownloadException.
 */
#include "app/services/image/appicon_backdrop_store.h"

#include <atomic>
#include <fstream>
#include <system_error>

#include "toolkit/plugins/platform_folders.h"

namespace kestrune {

namespace {

// file_size reports an error as the largest possible number, which would pass the size test, so
// the closing !ec turns that into false.
bool hasContent(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec) && std::filesystem::file_size(file, ec) >= 1 && !ec;
}

}  // namespace

QCoro::Task<std::filesystem::path> AppIconBackdropStore::download(StockApiClient& client, StockPhoto photo,
                                                                  std::optional<std::filesystem::path> folder) {
  // A folder passed in is used as it stands; kFolderName is added only to the application data
  // folder.
  const std::filesystem::path dir = folder ? *folder : toolkit::platformFolders().applicationSupport() / kFolderName;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw StockDownloadException("Network error: could not create " + dir.string() + ": " + ec.message());
  // The suggested name keeps only letters, digits, "_" and "-" of the id: one segment.
  const std::filesystem::path target = dir / photo.suggestedFileName();
  if (hasContent(target)) co_return target;

  auto tracking = client.trackDownload(photo);
  co_await std::move(tracking);
  auto fetching = client.fetchBytes(photo.insertUrl);
  const std::vector<std::uint8_t> bytes = co_await std::move(fetching);

  // Overlapping downloads of one photo get different temporary names, such as
  // "pexels-42.jpg.part0" and "pexels-42.jpg.part1", and do not write into each other's file.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path partial = target;
  partial += ".part" + std::to_string(counter.fetch_add(1));
  {
    // The inner block closes the stream before the rename; Windows may refuse to rename a file
    // that is still open.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(partial, ec);
      throw StockDownloadException("Network error: could not write " + target.string());
    }
  }
  std::filesystem::rename(partial, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw StockDownloadException("Network error: could not write " + target.string() + ": " + ec.message());
  }
  co_return target;
}

}  // namespace kestrune
