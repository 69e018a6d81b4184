#include "runner/kestrune_channels.h"

#include "runner/link_router.h"

namespace vellicor {

const std::array<KestruneChannelEntry, kKestruneChannelCount>& kestruneChannels() {
  static const std::array<KestruneChannelEntry, kKestruneChannelCount> table{{
      {"kestrune/deeplink", &handleDeepLinkCall},
      {"kestrune/fileopen", &handleFileOpenCall},
      {"kestrune/fonts", &answerNotImplemented},
      {"kestrune/cursor", &answerNotImplemented},
      {"kestrune/image-encoder", &answerNotImplemented},
      {"kestrune/video-encoder", &answerNotImplemented},
      {"kestrune/video-decoder", &answerNotImplemented},
      {"kestrune/code_decoder", &answerNotImplemented},
      {"kestrune/system", &answerNotImplemented},
  }};
  return table;
}

}  // namespace vellicor
