#pragma once
// The decoded screen picture of each 3D device layer, by layer id, as the texture the
// rasterizer samples, with the bytes object and the cut-out it was made from: a phone's cut-out
// is painted black onto the picture. While new bytes decode the old texture stays in use; a
// request that comes in during a decode is not queued (the next one after it decodes again).
// Pictures above a pixel bound are refused before they are decoded. Listeners are told when a
// texture is stored. UI thread only.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "app/core/screen_cutout.h"
#include "app/layers/kept_layer_record.h"
#include "app/services/render3d/scene3d.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune::render3d {

class Device3DScreenCache {
 public:
  // Screen pictures with more pixels than this are refused before they are decoded.
  static constexpr std::int64_t kMaxScreenPixels = std::int64_t{4096} * 4096;

  using Decoder = std::function<QCoro::Task<toolkit::Image>(AssetBytes bytes)>;

  static Device3DScreenCache& instance();

  std::shared_ptr<const TexturePixels> get(const std::string& layerId) const;
  // No bytes: drops the layer's texture. Otherwise decodes them unless they are the very bytes
  // (with the same cut-out) the texture came from, or a decode for the layer is in flight.
  void ensure(const std::string& layerId, const AssetBytes& bytes, ScreenCutout cutout);
  bool isDecoding(const std::string& layerId) const { return decoding_.count(layerId) > 0; }
  // True when the layer's texture was made from that very bytes object with that cut-out.
  bool isCurrent(const std::string& layerId, const AssetBytes& bytes, ScreenCutout cutout) const;
  // True when the layer's last decode, of these very bytes and cut-out, failed (the next
  // ensure tries again).
  bool failedFor(const std::string& layerId, const AssetBytes& bytes, ScreenCutout cutout) const;
  void remove(const std::string& layerId);
  void clear();

  toolkit::ChangeNotifier& listeners() { return listeners_; }

  // Tests: the decoder used from now on (none restores the bounded codec decode).
  void setDecoderForTesting(Decoder decoder) { decoder_ = std::move(decoder); }

 private:
  Device3DScreenCache() = default;
  QCoro::Task<void> decode(std::string layerId, AssetBytes bytes, ScreenCutout cutout, std::uint64_t epoch);

  struct Entry {
    std::shared_ptr<const TexturePixels> texture;
    AssetBytes bytes;
    ScreenCutout cutout = ScreenCutout::none;
  };
  std::map<std::string, Entry> entries_;
  std::set<std::string> decoding_;
  std::map<std::string, std::pair<AssetBytes, ScreenCutout>> failed_;
  std::map<std::string, std::uint64_t> epochs_;  // raised by remove and clear
  std::uint64_t clearEpoch_ = 0;
  toolkit::ChangeNotifier listeners_;
  Decoder decoder_;
};

// The frame with the cut-out's path filled opaque black on top (the frame itself for none).
toolkit::Image screenWithCutout(const toolkit::Image& frame, ScreenCutout cutout);

}  // namespace kestrune::render3d
