/*
 * Asks the executable for font families and face files over a method channel and turns failures
 * into fallback answers. Both requests copy the shared state first, treat a missing messenger like
 * a failed call, and log the reason at debug level. The family answer, real or fallback, is stored
 * in the state and ends further asking; face files are requested anew on each call.
 */
#include "app/services/font_service.h"

#include <exception>

#include "app/core/fonts/font_bytes.h"
#include "app/core/log.h"
#include "toolkit/channels/method_channel.h"

namespace kestrune {

namespace font_service_detail {

const Log& log() {
  static const Log l("fonts");
  return l;
}

// The reply as family names; throws for anything but a list of strings (null: none).
std::vector<std::string> familiesOf(const toolkit::EncodableValue& reply) {
  std::vector<std::string> names;
  if (reply.isNull()) return names;
  // One entry that is not a string throws, so the whole reply is rejected and not just that name.
  for (const auto& name : reply.asList()) names.push_back(name.asString());
  return names;
}

}  // namespace font_service_detail

const std::vector<std::string>& FontService::fallbackFamilies() {
  static const std::vector<std::string> names = {"Arial",    "Calibri", "Cambria", "Consolas",        "Courier New",
                                                 "Georgia",  "Segoe UI", "Tahoma", "Times New Roman", "Verdana"};
  return names;
}

namespace {

toolkit::BinaryMessenger*& defaultMessengerSlot() {
  static toolkit::BinaryMessenger* messenger = nullptr;
  return messenger;
}

}  // namespace

void FontService::setDefaultMessenger(toolkit::BinaryMessenger* messenger) { defaultMessengerSlot() = messenger; }

toolkit::BinaryMessenger* FontService::defaultMessenger() { return defaultMessengerSlot(); }

FontService::FontService(toolkit::BinaryMessenger* messenger) : state_(std::make_shared<State>()) {
  state_->messenger = messenger;
}

QCoro::Task<std::vector<std::string>> FontService::getAvailableFontFamilies() {
  // The coroutine holds its own reference and does not touch this after the co_await, so the
  // service may be destroyed while the reply is pending.
  const std::shared_ptr<State> state = state_;
  if (state->families) co_return std::vector<std::string>(*state->families);
  std::vector<std::string> names;
  try {
    // Thrown inside the try block so that a missing messenger takes the same fallback path as an
    // error from the channel.
    if (!state->messenger) throw toolkit::MissingPluginException::forMethod("getAvailableFontFamilies", kChannelName);
    const toolkit::MethodChannel channel(*state->messenger, kChannelName);
    names = font_service_detail::familiesOf(co_await channel.invokeMethod("getAvailableFontFamilies"));
  } catch (const std::exception& e) {
    font_service_detail::log().debug(std::string("the system's font families are not known (") + e.what() +
                                     ") - using the common ones");
    names = fallbackFamilies();
  }
  // Overwrites without looking: when calls overlap, the reply that arrives last stays. An empty
  // list is stored too and counts as an answer.
  state->families = names;
  co_return names;
}

QCoro::Task<std::vector<NativeFontFace>> FontService::getFontFaceFiles(std::string family) {
  const std::shared_ptr<State> state = state_;
  toolkit::EncodableValue reply;
  try {
    if (!state->messenger) throw toolkit::MissingPluginException::forMethod("getFontFaceFiles", kChannelName);
    const toolkit::MethodChannel channel(*state->messenger, kChannelName);
    toolkit::EncodableMap arguments;
    arguments.emplace(std::string("family"), family);
    reply = co_await channel.invokeMethod(std::string("getFontFaceFiles"), toolkit::EncodableValue(std::move(arguments)));
  } catch (const std::exception& e) {
    font_service_detail::log().debug("the face files of " + family + " are not known (" + e.what() + ")");
    co_return std::vector<NativeFontFace>{};
  }
  std::vector<NativeFontFace> faces;
  if (!reply.isList()) co_return faces;
  for (const auto& entry : reply.asList()) {
    if (!entry.isMap()) continue;
    // The try block is inside the loop, so a malformed entry costs only itself and the entries
    // after it are still read.
    try {
      faces.push_back(NativeFontFace::fromMap(entry.asMap()));
    } catch (const FontFormatError& e) {
      font_service_detail::log().debug(std::string("a face file entry was left out: ") + e.what());
    }
  }
  co_return faces;
}

}  // namespace kestrune
