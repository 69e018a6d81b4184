/*
 * Joins the project's types to the general prompt and notice widgets: the prompt's answer becomes
 * an unsaved-changes choice, and each notice callback is a closure with its kind fixed.
 */
#include "app/ui/dialogs/vellicor_prompts.h"

#include "app/core/localization.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/kestrune_quit_prompt.h"

namespace kestrune {

QCoro::Task<std::optional<VellicorUnsavedChoice>> askVellicorUnsaved(QWidget* context, std::string name) {
  auto prompt = showKestruneQuitPrompt(context, localized("Unsaved Changes"),
                                       localized("Save the changes to \"%@\" first?", {name}));
  const std::optional<QuitChoice> choice = co_await std::move(prompt);
  if (choice == QuitChoice::save) co_return VellicorUnsavedChoice::save;
  if (choice == QuitChoice::discard) co_return VellicorUnsavedChoice::discard;
  // An empty answer ends here as well, so the optional returned holds a value on every path.
  co_return VellicorUnsavedChoice::cancel;
}

VellicorNotices vellicorScreenNotices() {
  auto of = [](NoticeKind kind) {
    return [kind](const std::string& text) { showKestruneNotice(text, {.kind = kind}); };
  };
  return {of(NoticeKind::error), of(NoticeKind::warning), of(NoticeKind::success)};
}

}  // namespace kestrune
