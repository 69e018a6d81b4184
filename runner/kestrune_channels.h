#pragma once
// The nine method channels the executable serves, in the order they are created.
#include <array>

#include "runner/native_channel.h"

namespace vellicor {

struct KestruneChannelEntry {
  const char* name;
  NativeCallHandler handler;
};

inline constexpr std::size_t kKestruneChannelCount = 9;

// Creation order: deeplink, fileopen, fonts, cursor, image-encoder, video-encoder,
// video-decoder, code_decoder, system.
const std::array<KestruneChannelEntry, kKestruneChannelCount>& kestruneChannels();

}  // namespace vellicor
