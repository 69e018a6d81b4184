/*
 * Tells the user about screen media that is missing or still being prepared. The two missing-file
 * notices record the full path in the caller's set before anything is shown, so a repeated path
 * stays quiet, while a file of the same name in another folder is still told.
 */
#include "app/ui/showcase/showcase_media_notices.h"

#include "app/core/localization.h"
#include "app/ui/widgets/kestrune_notice.h"

namespace kestrune {

std::string showcaseFileNameOf(const std::string& path) {
  // Either separator counts: "a/b\c.png" gives "c.png", and a path that ends in a separator gives
  // an empty name.
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void showShowcaseMissingIconNotice(const std::string& path, std::set<std::string>& notifiedPaths) {
  if (!notifiedPaths.insert(path).second) return;
  showKestruneNotice(localized("Your icon %@ could not be found.", {showcaseFileNameOf(path)}),
                     {.kind = NoticeKind::warning});
}

void showShowcaseMissingScreenNotice(const std::string& path, std::set<std::string>& notifiedPaths) {
  if (!notifiedPaths.insert(path).second) return;
  showKestruneNotice(
      localized("%@ could not be found. The App icon screen is shown instead.", {showcaseFileNameOf(path)}),
      {.kind = NoticeKind::warning});
}

void showShowcasePreparingVideoNotice() { showKestruneNotice(localized("Preparing video"), {.kind = NoticeKind::info}); }

}  // namespace kestrune
