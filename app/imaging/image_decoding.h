#pragma once
// Decoding of imported raster bytes into sRGB images: the codec's first frame, converted to
// sRGB when the file carries a colour profile, and re-rasterised once when the two raster
// paths of the canvas disagree about it.
#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "toolkit/canvas/image.h"

namespace kestrune {

struct ImageDecodeSize {
  std::optional<int> targetWidth;
  std::optional<int> targetHeight{};
};

// The first frame of the bytes, at the target size when one is given (a width alone keeps
// the aspect ratio). Undecodable bytes fail with the codec's toolkit::RasterError.
QCoro::Task<toolkit::Image> decodeImageSrgb(std::vector<std::uint8_t> bytes, ImageDecodeSize size = {});
// The part of decodeImageSrgb that may run on any thread: the first frame, and whether the
// bytes may carry a colour profile, in which case the image still goes through
// normalizeToSrgb on the UI thread. Undecodable bytes fail as decodeImageSrgb does.
struct FirstFrameSrgb {
  toolkit::Image image;
  bool mayCarryProfile = false;
};
FirstFrameSrgb decodeFirstFrameSrgb(const std::vector<std::uint8_t>& bytes, ImageDecodeSize size = {});
// The image of a first frame, through normalizeToSrgb when its bytes may carry a profile.
QCoro::Task<toolkit::Image> finishSrgbDecode(FirstFrameSrgb decoded);
// The image to use instead of `image`: itself, or a re-rasterised copy.
QCoro::Task<toolkit::Image> normalizeToSrgb(toolkit::Image image);
// True when a small copy of the image rasterised synchronously and asynchronously differs by
// more than 2 in some byte.
QCoro::Task<bool> rasterPathsDisagree(toolkit::Image image);
// True when the bytes may carry a colour profile or colour description (a byte scan of the
// first 256 KiB, no parsing).
bool mayCarryColorProfile(std::span<const std::uint8_t> bytes);

// The size the probe rasterises at: the longer side at most 64 pixels.
struct ProbeSize {
  int width = 1;
  int height = 1;
  bool operator==(const ProbeSize&) const = default;
};
ProbeSize rasterProbeSize(int width, int height);

class ImageService {
 public:
  // The file extensions the image pickers accept, lower case without the dot; a new list on
  // every call.
  static std::vector<std::string> supportedExtensions();
};

}  // namespace kestrune
