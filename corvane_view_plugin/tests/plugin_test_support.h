/*
 * Drives the plug-in from both ends within one process: the fixture joins a messenger pair, gives
 * one end to the registrar and opens a method channel on the other. A test reaches the plug-in
 * through the channel, or by handing a call straight to the dispatcher and decoding the bytes it
 * replies with; both ways give an Answer, so errors can be compared as data. Pixels go in through
 * an external image and come back from the texture registrar's current frame, packed into one
 * integer. Frames and replies may come later, so the helpers pump until they arrive or time out.
 */
#pragma once
// A plug-in registered on an in-process messenger pair, with the application's end
// of its channel, and helpers to put frames into rendering surfaces.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane_view_plugin.h"
#include "surface/pixel_surface.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"

namespace corvane::viewhost::windows::testing {

using toolkit::EncodableList;
using toolkit::EncodableValue;

// One answer of the plug-in, decoded.
struct Answer {
  // dispatch builds its NO_REPLY answer by position, so the order of these fields matters.
  bool error = false;
  EncodableValue value;  // success
  std::string code;      // error
  std::optional<std::string> message;
  EncodableValue details;
};

// decodeEnvelope reports an error envelope by throwing PlatformException; any other exception
// passes through to the test.
inline Answer decodeAnswer(const std::vector<uint8_t>& bytes) {
  Answer answer;
  try {
    answer.value = toolkit::StandardMethodCodec::instance().decodeEnvelope(bytes);
  } catch (const toolkit::PlatformException& e) {
    answer.error = true;
    answer.code = e.code;
    answer.message = e.message;
    answer.details = e.details;
  }
  return answer;
}

inline void* asPointer(const EncodableValue& value) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(value.asInt64()));
}

// Writes one completed frame of a single colour into the surface behind an external image.
inline void renderColour(void* externalImage, uint8_t r, uint8_t g, uint8_t b) {
  // Holding the shared pointer keeps the surface alive while it is written. A failed ASSERT leaves
  // only this helper, and the calling test goes on.
  std::shared_ptr<corvane::surface::PixelSurface> surface = corvane::surface::surfaceForExternalImage(externalImage);
  ASSERT_TRUE(surface) << "no surface behind the external image";
  uint8_t* pixels = surface->beginWrite();
  for (size_t i = 0; i < surface->byteCount(); i += 4) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
    // Full alpha makes premultiplied and plain values equal, so firstPixel can be compared with
    // rgba directly.
    pixels[i + 3] = 255;
  }
  surface->finishWrite();
}

// The colour of the first pixel of an image, or -1 for a null image.
inline int64_t firstPixel(const toolkit::Image& image) {
  if (image.isNull()) return -1;
  const uint8_t* p = image.premultipliedData();
  // Each byte is widened before the shift, so a red of 128 or more stays positive and cannot be
  // mistaken for -1: 255, 0, 0 gives 0xFF0000FF, or 4278190335.
  return (int64_t(p[0]) << 24) | (int64_t(p[1]) << 16) | (int64_t(p[2]) << 8) | p[3];
}
inline int64_t rgba(uint8_t r, uint8_t g, uint8_t b) { return (int64_t(r) << 24) | (int64_t(g) << 16) | (int64_t(b) << 8) | 255; }

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [app, platform] = toolkit::InProcessMessenger::createPair();
    appSide = std::move(app);
    platformSide = std::move(platform);
    textures = std::make_unique<toolkit::TextureRegistrar>();
    // The registrar is given the platform messenger and the texture registrar, so both must exist
    // before it.
    registrar = std::make_unique<toolkit::PluginRegistrar>("corvane_view_plugin", *platformSide, *textures);
    plugin = registerCorvaneViewPlugin(registrar.get());
    ASSERT_NE(plugin, nullptr);
    channel = std::make_unique<toolkit::MethodChannel>(*appSide, kChannelName);
  }

  // A call over the channel, as the viewer client makes it.
  Answer call(const std::string& method, EncodableValue arguments = {}) {
    try {
      EncodableValue value = toolkit::testing::await(channel->invokeMethod(method, std::move(arguments)));
      Answer answer;
      answer.value = std::move(value);
      return answer;
    } catch (const toolkit::PlatformException& e) {
      Answer answer;
      answer.error = true;
      answer.code = e.code;
      answer.message = e.message;
      answer.details = e.details;
      return answer;
    }
  }

  // A call straight into the dispatcher; `repliedAtReturn` tells whether the answer had
  // been given when the handler returned.
  Answer dispatch(const std::string& method, EncodableValue arguments = {}, bool* repliedAtReturn = nullptr) {
    // The reply callback shares ownership of these two, so a reply after the wait has timed out
    // still writes to live memory.
    auto bytes = std::make_shared<std::optional<std::vector<uint8_t>>>();
    // Kept apart from the bytes because a reply may itself be empty.
    auto delivered = std::make_shared<bool>(false);
    toolkit::MethodResult result(toolkit::BinaryReply(kChannelName, [bytes, delivered](std::optional<toolkit::ByteBuffer> reply) {
      *bytes = std::move(reply);
      *delivered = true;
    }));
    plugin->DispatchMethodCall(toolkit::MethodCall{method, std::move(arguments)}, result);
    // Read before pumping, or an answer that came later would count as given at return.
    if (repliedAtReturn) *repliedAtReturn = result.hasReplied();
    EXPECT_TRUE(toolkit::testing::pumpUntil([&] { return *delivered; })) << method << " never answered";
    EXPECT_TRUE(bytes->has_value()) << method << " answered with no reply";
    // EXPECT does not stop the test, so an absent reply becomes an error answer instead of a read
    // of an empty optional.
    return bytes->has_value() ? decodeAnswer(**bytes) : Answer{true, {}, "NO_REPLY", {}, {}};
  }

  struct Created {
    int64_t id = -1;
    void* externalImage = nullptr;
  };
  Created createTexture(int32_t width, int32_t height) {
    Answer answer = dispatch("createTexture", EncodableList{width, height, 0, 0});
    EXPECT_FALSE(answer.error) << answer.code;
    if (answer.error) return {};
    const EncodableList& list = answer.value.asList();
    return {list.at(0).asInt64(), asPointer(list.at(1))};
  }

  void* surfaceOf(int64_t id) {
    PixelBufferDescriptor descriptor;
    EXPECT_TRUE(plugin->textureDescriptor(id, descriptor));
    return descriptor.handle;
  }

  // Waits until the texture shows the colour.
  bool showsColour(int64_t id, int64_t colour) {
    return toolkit::testing::pumpUntil([&] { return firstPixel(textures->currentFrame(id)) == colour; },
                                       std::chrono::seconds(5));
  }

  // Members are destroyed in reverse order: channel, registrar, textures, then the messengers they
  // were built on.
  std::unique_ptr<toolkit::InProcessMessenger> appSide;
  std::unique_ptr<toolkit::InProcessMessenger> platformSide;
  std::unique_ptr<toolkit::TextureRegistrar> textures;
  std::unique_ptr<toolkit::PluginRegistrar> registrar;
  std::unique_ptr<toolkit::MethodChannel> channel;
  CorvaneViewPlugin* plugin = nullptr;
};

// Lines written to a stream while it was captured.
inline bool hasLine(const std::string& captured, const std::string& line) {
  // The added newline lets the first line match like the others; a last line without its newline
  // does not match.
  return ("\n" + captured).find("\n" + line + "\n") != std::string::npos;
}
inline int countOf(const std::string& captured, const std::string& text) {
  int n = 0;
  // Moves on by one character, so overlapping hits count: "aa" occurs twice in "aaa".
  for (size_t at = captured.find(text); at != std::string::npos; at = captured.find(text, at + 1)) ++n;
  return n;
}

}  // namespace corvane::viewhost::windows::testing
