#pragma once
// The watermark logos of open documents: their bytes by asset id, so that the project writer
// can embed them, and their decoded images, so that the export can draw them. UI thread only.
#include <QCoroTask>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "toolkit/canvas/image.h"

namespace kestrune {

class WatermarkLogoCache {
 public:
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

  static WatermarkLogoCache& instance();

  // Stores the bytes under the id, drops the image decoded for the id, tells the listeners
  // and starts a decode of the new bytes on the event loop (not awaited). A decode only lands
  // when the bytes under the id are still the ones it decoded, so the newest bytes win.
  void putBytes(const std::string& assetId, std::vector<std::uint8_t> bytes);
  // The decoded logo: the stored image, or a decode of the stored bytes; none without bytes
  // or when they do not decode.
  QCoro::Task<std::optional<toolkit::Image>> ensure(std::string assetId);
  // The stored bytes, or null.
  Bytes bytesFor(const std::string& assetId) const;
  // The decoded image held now, or none.
  std::optional<toolkit::Image> imageFor(const std::string& assetId) const;
  bool isDecoding(const std::string& assetId) const { return decoding_.count(assetId) > 0; }

  // Drops images, bytes and running decodes; tells nobody.
  void clear();

  std::size_t addListener(std::function<void()> listener);
  void removeListener(std::size_t id);

 private:
  QCoro::Task<void> decode(std::string assetId, Bytes bytes);
  void notify();

  std::map<std::string, Bytes> bytes_;
  std::map<std::string, toolkit::Image> images_;
  std::set<std::string> decoding_;
  std::map<std::size_t, std::function<void()>> listeners_;
  std::size_t nextListener_ = 0;
  std::uint64_t generation_ = 0;  // grows with every clear(), so a decode begun before it lands nowhere
};

}  // namespace kestrune
