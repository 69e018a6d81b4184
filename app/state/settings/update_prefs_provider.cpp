/*
 * Starts the update auto-check flag at true and then lets a detached coroutine replace it with the
 * stored preference, sharing an alive flag with the notifier.
 */
#include "app/state/settings/update_prefs_provider.h"

#include "toolkit/async/timers.h"
#include "toolkit/async/detach.h"
#include "toolkit/plugins/preferences.h"

namespace kestrune {

namespace {

QCoro::Task<void> readStored(UpdateAutoCheckNotifier* self, std::shared_ptr<bool> alive) {
  auto turning = toolkit::delay(std::chrono::milliseconds(0));
  co_await std::move(turning);
  // The alive flag is tested first: once the notifier is destroyed, self dangles and even
  // mounted() may not be called on it.
  if (!*alive || !self->mounted()) co_return;
  std::optional<bool> stored;
  try {
    stored = toolkit::preferences().getBool(kUpdateAutoCheckPreference);
  } catch (const std::exception&) {
  }
  if (stored && *stored != self->state()) self->setState(*stored);
}

}  // namespace

UpdateAutoCheckNotifier::UpdateAutoCheckNotifier() : StateNotifier(true) {
  toolkit::detach(readStored(this, alive_), "update auto-check preference");
}

UpdateAutoCheckNotifier::~UpdateAutoCheckNotifier() { *alive_ = false; }

const toolkit::StateNotifierProvider<UpdateAutoCheckNotifier> updateAutoCheckProvider(
    [](toolkit::Ref&) { return std::make_unique<UpdateAutoCheckNotifier>(); }, "updateAutoCheck");

}  // namespace kestrune
