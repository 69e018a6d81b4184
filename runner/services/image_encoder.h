#pragma once
// "kestrune/image-encoder": raw RGBA pixels to PNG, TIFF or HEIC files in memory, with an
// ICC profile embedded (sRGB when none is given).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runner/native_channel.h"

namespace vellicor {

struct EncodeResult {
  bool ok = false;
  std::vector<std::uint8_t> bytes;
  std::string message;  // empty on success
  bool colorContextAttached = false;
};

struct ImageEncodeRequest {
  std::string uti;
  std::span<const std::uint8_t> rgba;  // straight alpha, rows of width * 4 bytes
  std::int32_t width = 0;
  std::int32_t height = 0;
  double quality = 0.9;  // HEIC only, clamped to 0..1
  bool lossless = false;
  std::span<const std::uint8_t> icc{};  // empty: sRGB
};

// The extra types this machine can write: "public.tiff" when libtiff can write, then
// "public.heic" when an HEVC encoder can be created.
std::vector<std::string> writableImageTypes();

EncodeResult encodeImage(const ImageEncodeRequest& request);

// The quality percent given to the HEIC encoder: quality clamped to 0..1 (NaN as 0), none when
// lossless.
std::optional<int> heicQualityPercent(double quality, bool lossless);

// An sRGB ICC profile made by lcms2.
std::vector<std::uint8_t> srgbIccProfile();

void handleImageEncoderCall(const toolkit::MethodCall& call, toolkit::MethodResult result);

}  // namespace vellicor
