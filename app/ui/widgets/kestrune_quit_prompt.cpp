/*
 * Builds a dialog with three actions and passes its result on to the awaiting caller.
 */
#include "app/ui/widgets/kestrune_quit_prompt.h"

#include "app/core/localization.h"
#include "app/ui/widgets/kestrune_dialog.h"

namespace kestrune {

QCoro::Task<std::optional<QuitChoice>> showKestruneQuitPrompt(QWidget* context, std::string title,
                                                              std::string message) {
  using Scope = KestruneDialogScope<QuitChoice>;
  KestruneDialogOptions<QuitChoice> options;
  options.barrierDismissible = false;
  options.width = 420;
  // Each callback copies the scope, since it runs on a later click, when the reference d of this
  // builder may be gone. The value given to close() becomes the answer of the prompt.
  options.actions = [](Scope& d) {
    return std::vector<KestruneDialogAction>{
        {localized("Don't Save"), [d] { d.close(QuitChoice::discard); }, false},
        {localized("Cancel"), [d] { d.close(QuitChoice::cancel); }, false},
        {localized("Save"), [d] { d.close(QuitChoice::save); }, true},
    };
  };
  // Named, not temporaries inside the co_await (GCC 12 destroys those twice).
  std::function<QWidget*(Scope&)> body = [message](Scope&) { return kestruneDialogMessage(message); };
  auto dialog = showKestruneDialog<QuitChoice>(context, std::move(title), std::move(body), std::move(options));
  co_return co_await std::move(dialog);
}

}  // namespace kestrune
