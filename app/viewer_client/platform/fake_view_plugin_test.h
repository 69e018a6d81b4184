/*
 * Answers the view plug-in's method calls in memory and records each one as text, so tests can
 * check what the client sent and in which order. A call is first recorded, then either held back
 * or answered; a canned answer takes precedence over the built-in behaviour. The built-in answers
 * keep a small state of context, textures and pending resizes, which tests may read or change
 * directly.
 */
#pragma once
// The view plug-in's side of "corvane_view/event" as the client meets it: textures with ids
// and external images, pending resizes, frame marks, and every error answer the plug-in
// gives, each on request.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/channels/method_codec.h"

namespace kestrune::viewer::testing {

// Builds the text that recorded calls are compared with. The L suffix keeps the integer widths
// apart, so a list of int32 50 and int64 100 gives "[50,100L]" and a client sending the wrong
// width is noticed. Kinds not handled here show only their kind name.
inline std::string show(const toolkit::EncodableValue& v) {
  if (v.isNull()) return "null";
  if (v.isInt32()) return std::to_string(v.asInt32());
  if (v.isInt64()) return std::to_string(v.asInt64()) + "L";
  if (v.isList()) {
    std::string out = "[";
    for (const auto& e : v.asList()) out += (out.size() > 1 ? "," : "") + show(e);
    return out + "]";
  }
  return v.kindName();
}

class FakeViewPlugin {
 public:
  // A canned answer for the next call of a method instead of the plug-in's own.
  struct Canned {
    // When set, the call fails with this code and `value` is ignored; when empty, `value` is sent
    // as the success result.
    std::optional<std::string> errorCode;
    std::optional<std::string> errorMessage;
    toolkit::EncodableValue value;
  };

  explicit FakeViewPlugin(toolkit::BinaryMessenger& platformSide) : channel_(platformSide, "corvane_view/event") {
    channel_.setMethodCallHandler([this](toolkit::MethodCall call, toolkit::MethodResult result) {
      handle(std::move(call), std::move(result));
    });
  }

  // Answers queue up per method and are used in the order given, one for each call.
  void answerNext(const std::string& method, Canned canned) { canned_[method].push_back(std::move(canned)); }
  // The next call of `method` is recorded but answered only by releaseHeld(), as it would be then.
  void holdNext(const std::string& method) { hold_ = method; }
  bool holding() const { return held_.has_value(); }
  // Call only while holding() is true, since the held call is dereferenced unchecked. It goes
  // straight to answer(), so it is not recorded a second time.
  void releaseHeld() {
    std::pair<toolkit::MethodCall, toolkit::MethodResult> held = std::move(*held_);
    held_.reset();
    answer(std::move(held.first), std::move(held.second));
  }
  void failNext(const std::string& method, std::string code, std::string message = {}) {
    answerNext(method, Canned{std::move(code), std::move(message), {}});
  }

  std::vector<std::string> calls;  // "method arguments"
  std::vector<std::string> callsOf(const std::string& method) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind(method + " ", 0) == 0) out.push_back(c);
    return out;
  }
  int64_t nextId = 100;
  // Creating and resizing draw from the same counter: a first createTexture returns image 9000 and
  // a resize after it 9001.
  int64_t nextImage = 9000;
  bool hasContext = false;
  std::map<int64_t, int64_t> pendingResize;  // texture id -> new external image
  std::map<int64_t, std::pair<int, int>> textures;

 private:
  void handle(toolkit::MethodCall call, toolkit::MethodResult result) {
    calls.push_back(call.method + " " + show(call.arguments));
    // An empty hold_ equals no method name, so nothing is held unless a test asked for it.
    if (hold_ == call.method) {
      hold_.reset();
      held_.emplace(std::move(call), std::move(result));
      return;
    }
    answer(std::move(call), std::move(result));
  }

  void answer(toolkit::MethodCall call, toolkit::MethodResult result) {
    const std::string& m = call.method;
    if (auto it = canned_.find(m); it != canned_.end() && !it->second.empty()) {
      // Copied out before the erase, which would otherwise destroy the answer still in use. A
      // canned answer returns before the state below is touched, so a failed getSharedContext does
      // not set hasContext.
      Canned c = it->second.front();
      it->second.erase(it->second.begin());
      if (c.errorCode) {
        result.error(*c.errorCode, c.errorMessage);
      } else {
        result.success(c.value);
      }
      return;
    }
    const toolkit::EncodableValue& a = call.arguments;
    if (m == "getDriverPlatform" || m == "getSharedContext") {
      hasContext = true;
      result.success(int64_t{m == "getDriverPlatform" ? 0x5000 : 0x6000});
    } else if (m == "createTexture") {
      hasContext = true;
      const int64_t id = nextId++;
      // The width and height must arrive as int32 values in a list.
      textures[id] = {a.asList()[0].asInt32(), a.asList()[1].asInt32()};
      result.success(toolkit::EncodableList{id, nextImage++, int64_t{0}});
    } else if (m == "resizeTexture") {
      if (!hasContext) return result.error("NO_CONTEXT", "No rendering context");
      const toolkit::EncodableList& l = a.asList();
      // The type is tested first, so asInt64 is reached only for an int64. An id sent as int32 is
      // answered like an unknown one.
      if (!l[0].isInt64() || !textures.count(l[0].asInt64()))
        return result.error("NOT_FOUND", "View texture not found");
      // The new image is only noted as pending, and a second resize of the same texture replaces
      // it.
      pendingResize[l[0].asInt64()] = nextImage;
      result.success(toolkit::EncodableList{nextImage++});
    } else if (m == "cancelResizeTexture") {
      if (!a.isInt64()) return result.error("BAD_ARGUMENT", "Missing View texture ID");
      pendingResize.erase(a.asInt64());
      result.success(int64_t{0});
    } else if (m == "markTextureFrameAvailable") {
      result.success(int64_t{0});
    } else if (m == "destroyTexture") {
      // Ids count up from 100, so -1 matches no texture: a malformed or unknown id removes nothing
      // and still succeeds.
      textures.erase(a.isInt64() ? a.asInt64() : -1);
      result.success(int64_t{0});
    } else if (m == "destroyContext") {
      // Only the flag is cleared. Textures stay listed, but resizing them answers NO_CONTEXT until
      // a call brings the context back.
      hasContext = false;
      result.success(int64_t{0});
    } else {
      result.notImplemented();
    }
  }

  toolkit::MethodChannel channel_;
  std::map<std::string, std::vector<Canned>> canned_;
  std::optional<std::string> hold_;
  std::optional<std::pair<toolkit::MethodCall, toolkit::MethodResult>> held_;
};

}  // namespace kestrune::viewer::testing
