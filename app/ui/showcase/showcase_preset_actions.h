#pragma once
// Showcase presets from the user's side: saving the whole showcase timeline to a
// ".ksshowcase" file the user picks, and opening one into the current document as one
// undoable "Open preset" step. Outcomes are told in notices; nothing escapes either action.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/services/showcase/showcase_preset.h"
#include "toolkit/state/provider_container.h"

class QWidget;

namespace kestrune {

// The replaceable file steps of the preset actions.
struct ShowcasePresetSeams {
  // (suggested file name, preset text) -> true when the file was written, false when the
  // dialog was cancelled; a failed write throws.
  std::function<QCoro::Task<bool>(std::string fileName, std::string text)> save;
  // () -> the picked file's text, none when cancelled.
  std::function<QCoro::Task<std::optional<std::string>>()> open;
};

// The system dialogs and files, unless a container holds another set.
extern const toolkit::Provider<ShowcasePresetSeams> showcasePresetSeamsProvider;

// Preset files larger than this are refused without being read.
inline constexpr std::uintmax_t kShowcasePresetMaxBytes = 16u * 1024u * 1024u;

// Thrown by the open step for a file above kShowcasePresetMaxBytes; told as a file that is
// not a preset.
class ShowcasePresetTooLarge : public std::runtime_error {
 public:
  explicit ShowcasePresetTooLarge(std::uintmax_t bytes);
  std::uintmax_t bytes() const { return bytes_; }

 private:
  std::uintmax_t bytes_;
};

// Writes the studio's showcase to a file the user picks; nothing without a showcase.
QCoro::Task<void> saveShowcasePreset(toolkit::ProviderContainer& state);
// Reads a preset the user picks and, when it fits this edition, makes it the showcase in
// one undo step, then pauses, clears the key selection and seeks to 0. `context` is the
// asking view: its edit scope takes the step, and the action ends silently once it is gone.
QCoro::Task<void> openShowcasePreset(toolkit::ProviderContainer& state, QWidget* context);

// The notice text of a refused preset; empty for a good one.
std::string showcasePresetErrorMessage(const ShowcasePresetResult& result);

// The default steps: the "Save Preset" dialog and a crash-safe write (the chosen folder is
// remembered for exports), and the "Open Preset" dialog and a read of the picked file.
QCoro::Task<bool> _savePreset(std::string fileName, std::string text);
QCoro::Task<std::optional<std::string>> _openPreset();
// The text of a preset file: refused unread above the limit, malformed UTF-8 replaced.
std::string readShowcasePresetFile(const std::string& path);
// Replaces the file at `path` with `text` so that a failed write leaves the old file whole;
// throws with the reason on failure.
void writeShowcasePresetFile(const std::string& path, const std::string& text);

}  // namespace kestrune
