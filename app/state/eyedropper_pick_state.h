#pragma once
// The one pending pick of a colour from the document canvas in the whole application, its
// owner and the future that delivers its result. The state is true while a pick is armed.
// Picks are completed with a colour by an installed component that samples the canvas; with
// none installed, a pick can only end without a colour.
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "app/core/color/color.h"
#include "toolkit/async/completer.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct EditorDocumentState;

using ColorPreview = std::function<void(const Color&)>;

class EyedropperPickNotifier;

// What completes picks: told of each armed pick with the active page's document (which it
// flattens to sample from) and the pick's preview callback; it ends the pick with
// EyedropperPickNotifier::deliver.
class CanvasPickCompleter {
 public:
  virtual ~CanvasPickCompleter() = default;
  virtual void pickArmed(EyedropperPickNotifier& notifier, const EditorDocumentState& document) = 0;
};

class EyedropperPickNotifier : public toolkit::StateNotifier<bool> {
 public:
  EyedropperPickNotifier();
  // Ends a pending pick without a colour; the state is left as it is.
  ~EyedropperPickNotifier() override;

  // Ends a pending pick (its future gives none). When that pick was the same owner's, the
  // returned future gives none at once and nothing is pending: a second press cancels.
  // Otherwise a new pick of `owner` is pending and the state is true.
  QCoro::Task<std::optional<Color>> arm(ColorPreview preview, const void* owner);
  // Ends the pending pick without a colour; the state becomes false.
  void complete();
  // Ends the pending pick with a colour (for the installed completer); false when none was
  // pending.
  bool deliver(const Color& color);
  // Shows a colour under the pointer through the pending pick's preview callback.
  void preview(const Color& color) const;
  bool isArmedBy(const void* owner) const;

  // The component that completes picks; none in this edition unless one is installed.
  void installCompleter(std::shared_ptr<CanvasPickCompleter> completer) { completer_ = std::move(completer); }
  bool hasCompleter() const { return static_cast<bool>(completer_); }
  // Hands the active page's document to the completer for a fresh flatten.
  void refreshSampler(const EditorDocumentState& document);

  // Cleared when the notifier goes, for callbacks scheduled on it.
  std::weak_ptr<bool> aliveToken() const { return alive_; }

 private:
  void resolve(bool resetState, std::optional<Color> color);

  std::optional<toolkit::Completer<std::optional<Color>>> pending_;
  const void* owner_ = nullptr;
  ColorPreview preview_;
  std::shared_ptr<CanvasPickCompleter> completer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const toolkit::StateNotifierProvider<EyedropperPickNotifier> eyedropperPickActiveProvider;

}  // namespace kestrune
