#pragma once
// The application's side of the executable's channel "kestrune/fonts": the font families the
// operating system has installed, and the files of one family's faces. No error of the
// channel reaches the caller: the family list falls back to a fixed list of common families,
// the face list to an empty one, and a malformed face entry is left out.
#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/fonts/native_font_face.h"
#include "toolkit/channels/binary_messenger.h"

namespace kestrune {

class FontService {
 public:
  static constexpr const char* kChannelName = "kestrune/fonts";

  // "Arial", "Calibri", ... "Verdana": the answer when the executable cannot be asked.
  static const std::vector<std::string>& fallbackFamilies();

  // Calls go over `messenger` (the executable's; it must outlive the calls); without one
  // every call takes its fallback.
  explicit FontService(toolkit::BinaryMessenger* messenger);

  // The executable's messenger, for callers that make a fresh service (none in tests that set
  // none: every call then takes its fallback).
  static void setDefaultMessenger(toolkit::BinaryMessenger* messenger);
  static toolkit::BinaryMessenger* defaultMessenger();

  // Asked once per object: later calls answer the first answer (or fallback). Calls made
  // before the first reply all ask; the last reply is kept.
  QCoro::Task<std::vector<std::string>> getAvailableFontFamilies();
  QCoro::Task<std::vector<NativeFontFace>> getFontFaceFiles(std::string family);

 private:
  struct State {
    toolkit::BinaryMessenger* messenger = nullptr;
    std::optional<std::vector<std::string>> families;
  };
  // Shared with pending calls, so an object destroyed before a reply leaves them nothing
  // dangling.
  std::shared_ptr<State> state_;
};

}  // namespace kestrune
