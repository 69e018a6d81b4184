#pragma once
// The decoded pictures of image layers (and of animated layers' posters and content templates),
// one sRGB image per layer id, decoded ahead of painting and kept for the process. Painters only
// read: a layer whose image is not decoded yet paints without it until the cache tells its
// listeners. UI thread only.
//
// Every decode, store and removal of an id raises the id's generation token, and a decode stores
// its image only while the token is still the one it set, so the latest of them always wins over
// decodes that started earlier and finish later.
//
// Ids whose layers hold one picture (the same bytes: layers of a document that name one entry,
// copies of a layer) share one decode and one image: a decode of bytes another id holds the
// picture of takes that picture, and decodes of the same bytes running at once run as one.
#include <QCoroTask>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/layers/image/image_layer.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

class AnimatedImageLayer;

class ImageLayerCache {
 public:
  // Decodes encoded bytes into an sRGB image, throwing on bytes it cannot read.
  using Decoder = std::function<QCoro::Task<toolkit::Image>(std::vector<std::uint8_t> bytes)>;

  static ImageLayerCache& instance();

  // The decoded image of a layer id, or none: a plain lookup that starts nothing.
  std::optional<toolkit::Image> get(const std::string& layerId) const;
  bool contains(const std::string& layerId) const;

  // Decodes the bytes and stores the image when no newer decode, store or removal of the id came
  // in meanwhile; completes with the stored image, else none. Undecodable bytes log "Failed to
  // decode image for layer " + id + ": " + the error, leave the cache as it was and complete with
  // none.
  QCoro::Task<std::optional<toolkit::Image>> decodeAndCache(std::string layerId, ImageBytes bytes);
  // Stores the image (the one held before is let go unless it is the same), tells the layer
  // listeners that the id's picture changed, and the listeners.
  void put(const std::string& layerId, toolkit::Image image);
  // Drops the id's image, tells the layer listeners and the listeners.
  void remove(const std::string& layerId);
  // Drops every image and raises every known id's token; tells the listeners.
  void clear();

  // Called after every store and removal.
  std::size_t addListener(std::function<void()> listener);
  void removeListener(std::size_t id);
  // Called with the layer id after every store and removal, before the listeners: the layer's
  // cached effect passes are stale from then on.
  std::size_t addLayerListener(std::function<void(const std::string& layerId)> listener);
  void removeLayerListener(std::size_t id);

  // Tests: the decoder used from now on (none restores decodeImageSrgb), and the id's token.
  void setDecoderForTesting(Decoder decoder);
  std::uint64_t tokenOf(const std::string& layerId) const;

 private:
  ImageLayerCache() = default;
  struct Decoded {
    std::optional<toolkit::Image> image;
    std::string error;  // why there is none
  };
  struct Running {
    std::weak_ptr<const std::vector<std::uint8_t>> bytes;
    toolkit::SharedFuture<Decoded> decoded;
  };
  std::uint64_t raiseToken(const std::string& layerId);
  void changed(const std::string& layerId);
  QCoro::Task<Decoded> decode(ImageBytes bytes);
  // The picture an id holds that was decoded from these very bytes, if any.
  std::optional<toolkit::Image> heldPictureOf(const ImageBytes& bytes) const;
  void store(const std::string& layerId, toolkit::Image image, const ImageBytes& from);
  void forgetSource(const std::string& layerId);

  struct Source {
    std::weak_ptr<const std::vector<std::uint8_t>> bytes;
    const void* filedAt = nullptr;  // the bytes' address when they were filed in idsByBytes_
  };
  std::map<std::string, toolkit::Image> images_;
  // The bytes each id's picture was decoded from, while they live, and the ids by those bytes.
  std::map<std::string, Source> decodedFrom_;
  std::multimap<const void*, std::string> idsByBytes_;
  std::map<const void*, Running> running_;
  std::map<std::string, std::uint64_t> tokens_;  // never forgotten
  toolkit::ChangeNotifier listeners_;
  toolkit::BasicChangeNotifier<const std::string&> layerListeners_;
  Decoder decoder_;
};

// Makes sure an animated layer's poster is decoded: when the image-layer cache holds nothing
// for the layer id, decodes the poster bytes into it and waits for the decode.
QCoro::Task<void> warmAnimatedPoster(const AnimatedImageLayer& layer);

// Image and animated layers take their decoded pictures from ImageLayerCache::instance().
void installImageLayerCacheHook();

}  // namespace kestrune
