/*
 * Binds each method channel name to the function that answers its calls. The table is built on the
 * first call and shared by reference from then on. Row order is the creation order, so moving a
 * row changes it.
 */
#include "runner/kestrune_channels.h"

#include "runner/link_router.h"
#include "runner/media/video_decoder.h"
#include "runner/media/video_encoder.h"
#include "runner/services/code_decoder.h"
#include "runner/services/system_channels.h"
#include "runner/services/image_encoder.h"
#include "runner/services/system_fonts.h"

namespace vellicor {

const std::array<KestruneChannelEntry, kKestruneChannelCount>& kestruneChannels() {
  // A row beyond kKestruneChannelCount does not compile, but a missing one does and leaves an
  // entry with a null name.
  static const std::array<KestruneChannelEntry, kKestruneChannelCount> table{{
      {"kestrune/deeplink", &handleDeepLinkCall},
      {"kestrune/fileopen", &handleFileOpenCall},
      {"kestrune/fonts", &handleFontsCall},
      {"kestrune/cursor", &handleCursorCall},
      {"kestrune/image-encoder", &handleImageEncoderCall},
      {"kestrune/video-encoder", &handleVideoEncoderCall},
      {"kestrune/video-decoder", &handleVideoDecoderCall},
      {"kestrune/code_decoder", &handleCodeDecoderCall},
      {"kestrune/system", &handleSystemCall},
  }};
  return table;
}

}  // namespace vellicor
