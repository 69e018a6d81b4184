/*
 * Tracks one running export and two remembered export choices as observable state. An export goes
 * from idle through rendering and finishing back to idle, and the guards on the phase make late
 * calls harmless once it has ended. The two choices publish a default at construction, then read
 * the stored value in a callback posted to the UI thread, and a set made in between takes
 * precedence. Posted callbacks hold a weak handle on the notifier's alive_ flag, so those that run
 * after its destruction do nothing.
 */
#include "app/state/showcase/showcase_export_state.h"

#include <memory>

#include "toolkit/async/ui_thread.h"

namespace kestrune {

const ShowcaseExportState ShowcaseExportState::idle{};

// An empty optional keeps the old value, while a present zero or false is applied: {.done = 0}
// resets the count and {} returns an equal copy.
ShowcaseExportState ShowcaseExportState::copyWith(const Changes& c) const {
  ShowcaseExportState next = *this;
  if (c.phase) next.phase = *c.phase;
  if (c.done) next.done = *c.done;
  if (c.total) next.total = *c.total;
  if (c.cancelling) next.cancelling = *c.cancelling;
  return next;
}

VideoExportCancelTokenPtr ShowcaseExportNotifier::begin(ShowcaseExportKind kind, int total) {
  if (state().phase != ShowcaseExportPhase::idle) return nullptr;
  // The token is replaced before the state is published, so a listener that reacts to the
  // rendering phase already finds the new token through token().
  token_ = std::make_shared<VideoExportCancelToken>();
  setState(ShowcaseExportState{ShowcaseExportPhase::rendering, kind, 0, total, false});
  return token_;
}

void ShowcaseExportNotifier::progress(int done, int total) {
  if (state().phase == ShowcaseExportPhase::idle) return;
  // Phase and cancelling carry over, so a report that comes in during finishing or after a cancel
  // updates the counts without reviving the export.
  setState(state().copyWith({.done = done, .total = total}));
}

void ShowcaseExportNotifier::finishing() {
  if (state().phase == ShowcaseExportPhase::idle) return;
  setState(state().copyWith({.phase = ShowcaseExportPhase::finishing}));
}

void ShowcaseExportNotifier::cancel() {
  if (state().phase == ShowcaseExportPhase::idle || state().cancelling) return;
  // Cancelled before publishing, so listeners that see cancelling set find the token cancelled
  // too. The export stays active until end() is called.
  if (token_) token_->cancel();
  setState(state().copyWith({.cancelling = true}));
}

void ShowcaseExportNotifier::end() {
  // Dropped before idle is published, which keeps the rule that an idle state has no token. An
  // exporter that holds its own shared pointer can still query it.
  token_.reset();
  setState(ShowcaseExportState::idle);
}

ShowcaseExportResolutionNotifier::ShowcaseExportResolutionNotifier(toolkit::KeyValuePreferences& preferences)
    : toolkit::StateNotifier<ShowcaseExportResolution>(ShowcaseExportResolution::p1080), preferences_(preferences) {
  std::weak_ptr<bool> alive = alive_;
  toolkit::postToUiThread([this, alive] {
    // The handle is tested first because mounted() and load() both reach through this, which may
    // be gone by the time the callback runs.
    if (alive.lock() && mounted()) load();
  });
}

// Expires the weak handles held by queued callbacks, so a pending load or store returns early.
ShowcaseExportResolutionNotifier::~ShowcaseExportResolutionNotifier() { alive_.reset(); }

void ShowcaseExportResolutionNotifier::load() {
  std::optional<std::string> stored;
  try {
    stored = preferences_.getString(kPreferenceKey);
  } catch (...) {
    return;  // an unreadable store keeps the default
  }
  // With nothing stored the p1080 state is left alone and nothing is published.
  if (stored && !setCalled_) setState(ShowcaseExportResolution::fromWire(*stored));
}

void ShowcaseExportResolutionNotifier::set(ShowcaseExportResolution resolution) {
  // Raised before anything else so that a load still waiting in the queue discards what it reads.
  setCalled_ = true;
  setState(resolution);
  toolkit::KeyValuePreferences* preferences = &preferences_;
  std::weak_ptr<bool> alive = alive_;
  // The wire name is taken now and copied into the callback, so two quick sets each store their
  // own value, in the order they were queued.
  const std::string wire = resolution.wireName();
  toolkit::postToUiThread([preferences, alive, wire] {
    // The preferences need only outlive the notifier, so once it is gone the pointer must not be
    // followed and the queued write is skipped.
    if (!alive.lock()) return;
    try {
      (void)preferences->setString(kPreferenceKey, wire);
    } catch (...) {
    }
  });
}

ShowcaseExportAntialiasingNotifier::ShowcaseExportAntialiasingNotifier(toolkit::KeyValuePreferences& preferences)
    : toolkit::StateNotifier<bool>(false), preferences_(preferences) {
  std::weak_ptr<bool> alive = alive_;
  toolkit::postToUiThread([this, alive] {
    if (alive.lock() && mounted()) load();
  });
}

ShowcaseExportAntialiasingNotifier::~ShowcaseExportAntialiasingNotifier() { alive_.reset(); }

void ShowcaseExportAntialiasingNotifier::load() {
  std::optional<bool> stored;
  try {
    stored = preferences_.getBool(kPreferenceKey);
  } catch (...) {
    return;
  }
  // Unlike the resolution, a missing value is published as false, which equals the starting state.
  if (!setCalled_) setState(stored.value_or(false));
}

void ShowcaseExportAntialiasingNotifier::set(bool enhanced) {
  setCalled_ = true;
  setState(enhanced);
  toolkit::KeyValuePreferences* preferences = &preferences_;
  std::weak_ptr<bool> alive = alive_;
  toolkit::postToUiThread([preferences, alive, enhanced] {
    if (!alive.lock()) return;
    try {
      (void)preferences->setBool(kPreferenceKey, enhanced);
    } catch (...) {
    }
  });
}

ShowcaseQuality showcaseExportQuality(bool enhancedAntialiasing) {
  return enhancedAntialiasing ? ShowcaseQuality::exportQuality : ShowcaseQuality::exportFast;
}

const toolkit::StateNotifierProvider<ShowcaseExportNotifier> showcaseExportProvider(
    [](toolkit::Ref&) { return std::make_unique<ShowcaseExportNotifier>(); }, "showcaseExport");

const toolkit::StateNotifierProvider<ShowcaseExportResolutionNotifier> showcaseExportResolutionProvider(
    [](toolkit::Ref&) { return std::make_unique<ShowcaseExportResolutionNotifier>(toolkit::preferences()); },
    "showcaseExportResolution");

const toolkit::StateNotifierProvider<ShowcaseExportAntialiasingNotifier> showcaseExportAntialiasingProvider(
    [](toolkit::Ref&) { return std::make_unique<ShowcaseExportAntialiasingNotifier>(toolkit::preferences()); },
    "showcaseExportAntialiasing");

}  // namespace kestrune
