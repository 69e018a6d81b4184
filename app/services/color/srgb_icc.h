#pragma once
// The application's own sRGB display profile (ICC version 2.1, 2524 bytes, always the
// same bytes) and the two forms the image encoders embed it in.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {

enum class IccCompression { none, zlib };

// ICC data handed to an image encoder: the name it is stored under and the bytes.
struct IccProfileData {
  std::string name;
  IccCompression compression = IccCompression::none;
  std::vector<std::uint8_t> data;
  bool operator==(const IccProfileData&) const = default;
};

// The 2524 profile bytes, built on first use; every call returns the same buffer.
const std::vector<std::uint8_t>& srgbIccProfile();

// A new record "ICC_PROFILE" holding the APP2 payload: sequence number 1 of 1, then the
// profile (2526 bytes).
IccProfileData srgbIccForJpeg();

// A new record "sRGB IEC61966-2.1" holding the profile uncompressed (the PNG writer
// compresses it into the iCCP chunk).
IccProfileData srgbIccForPng();

}  // namespace kestrune
