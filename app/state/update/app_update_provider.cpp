/*
 * Turns the result of the update check into the offer the shell shows, and forwards a request to
 * apply an update to the current environment.
 */
#include "app/state/update/app_update_provider.h"

#include "app/state/update/update_available_provider.h"

namespace kestrune {

const toolkit::Provider<std::optional<WebUpdateOffer>> webUpdateProvider(
    [](toolkit::Ref&) -> std::optional<WebUpdateOffer> { return std::nullopt; }, "webUpdate");

const toolkit::Provider<std::optional<AppUpdateOffer>> appUpdateProvider(
    [](toolkit::Ref& ref) -> std::optional<AppUpdateOffer> {
      // The values of these two are not used; watching them makes a change of either build the
      // offer again.
      ref.watch(webUpdateProvider);
      ref.watch(updateCardDismissalProvider);
      const UpdateAvailability& available = ref.watch(updateAvailableProvider);
      if (!available.value() || !*available.value()) return std::nullopt;
      return AppUpdateOffer{(*available.value())->version};
    },
    "appUpdate");

QCoro::Task<void> applyAppUpdate(toolkit::ProviderContainer& container) {
  // The local copy keeps the function, and whatever it captured, alive until the awaited task has
  // finished.
  auto apply = container.read(updateCheckEnvProvider).applyUpdate;
  if (!apply) co_return;
  auto applying = apply();
  co_await std::move(applying);
}

}  // namespace kestrune
