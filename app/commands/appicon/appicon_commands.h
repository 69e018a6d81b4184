#pragma once
// The app-icon studio's undoable edits: the showcase timeline and the design brief. Each
// holds the value before and after the edit and the step's label; execute sets the new
// value on the context's studio controller, undo the old one, and without a controller in
// the context both do nothing.
//
// The controller and the values live in layers above the commands, so they are only named
// here; the commands are made (and their code is compiled) where those are known, by
// including the studio state beside this header.
#include <optional>
#include <string>
#include <utility>

#include "app/commands/base/command.h"

namespace kestrune {

class ShowcaseTimeline;
class AppIconBrief;

// One settable field of the studio: its value type, how it is set and the command's name.
struct AppIconShowcaseField {
  using Value = std::optional<ShowcaseTimeline>;
  static constexpr const char* commandName = "SetShowcaseTimelineCommand";
  template <typename Studio, typename V>
  static void set(Studio& studio, const V& value) {
    studio.setShowcase(value);
  }
};

struct AppIconBriefField {
  using Value = AppIconBrief;
  static constexpr const char* commandName = "SetAppIconBriefCommand";
  template <typename Studio, typename V>
  static void set(Studio& studio, const V& value) {
    studio.setBrief(value);
  }
};

template <typename Field>
class AppIconStudioFieldCommand final : public Command {
 public:
  using Value = typename Field::Value;

  AppIconStudioFieldCommand(Value previous, Value next, std::string label)
      : previous_(std::move(previous)), next_(std::move(next)), label_(std::move(label)) {}

  void execute(CommandContext& context) override {
    if (context.appIconStudio) Field::set(*context.appIconStudio, next_);
  }
  void undo(CommandContext& context) override {
    if (context.appIconStudio) Field::set(*context.appIconStudio, previous_);
  }
  std::string label() const override { return label_; }
  std::string analyticsName() const override { return Field::commandName; }

  const Value& previous() const { return previous_; }
  const Value& next() const { return next_; }

 private:
  Value previous_;
  Value next_;
  std::string label_;
};

using SetShowcaseTimelineCommand = AppIconStudioFieldCommand<AppIconShowcaseField>;
using SetAppIconBriefCommand = AppIconStudioFieldCommand<AppIconBriefField>;

}  // namespace kestrune
