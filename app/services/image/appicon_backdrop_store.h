#pragma once
// Stock photos used as app-icon and showcase backdrops, downloaded once into the
// "appicon_backdrops" folder of the application data folder.
#include <QCoroTask>

#include <filesystem>
#include <optional>

#include "app/online/stock/stock_api_client.h"

namespace kestrune {

class AppIconBackdropStore {
 public:
  static constexpr const char* kFolderName = "appicon_backdrops";

  // The local path of the photo: the existing non-empty file, or the one just downloaded
  // (reported to the stock service first). The bytes go to a temporary file beside the
  // target that is renamed once complete, so a cut-off download leaves no file. A failed
  // fetch throws the stock client's StockDownloadException and writes nothing; a file that
  // cannot be written throws StockDownloadException too. `folder` replaces the backdrop
  // folder (for tests).
  static QCoro::Task<std::filesystem::path> download(StockApiClient& client, StockPhoto photo,
                                                     std::optional<std::filesystem::path> folder = std::nullopt);
};

}  // namespace kestrune
