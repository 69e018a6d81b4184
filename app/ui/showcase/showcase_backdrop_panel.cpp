/*
 * Opens the two picker panels and turns picks made in them into showcase edits. One body class
 * serves both, with a flag choosing the search provider, the preference key and the edit. State
 * flows in through container listeners that call refresh(), which works out the fill to mark as
 * current; picks flow out through fill(), image() and stock(), which end in commitShowcaseEdit().
 * That function looks for an edit scope among the body's parents, so the body has to sit inside
 * one.
 */
#include "app/ui/showcase/showcase_backdrop_panel.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app/core/ascii_trim.h"
#include "app/core/localization.h"
#include "app/online/stock/stock_provider_registry.h"
#include "app/services/image/appicon_backdrop_store.h"
#include "app/services/showcase/showcase_backdrop_edits.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/studio/picker/appicon_backdrop_sources.h"
#include "app/ui/studio/picker/appicon_picker_panel.h"
#include "app/ui/widgets/kestrune_floating_panel.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "toolkit/async/detach.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/widgets/post_frame.h"

namespace kestrune {
namespace {

constexpr const char* kDownloadFailed = "Couldn't download that photo. Try another.";

void showPanel(bool wallpaper, QWidget* context, toolkit::ProviderContainer* container) {
  ShowcaseEditScope* found = ShowcaseEditScope::maybeOf(context);
  if (!found) return;
  // The builder captures these two pointers rather than the scope found here. The history and the
  // command context must therefore outlive the open panel.
  HistoryManager* history = &found->history();
  CommandContext* commands = &found->context();
  FloatingPanelSpec spec;
  spec.id = wallpaper ? ShowcaseWallpaperPanel::kId : ShowcaseBackdropPanel::kId;
  spec.title = localized(wallpaper ? "Wallpaper" : "Backdrop");
  spec.defaultWidth = 460;
  spec.defaultHeight = 620;
  spec.minWidth = 380;
  spec.minHeight = 420;
  KestruneFloatingPanel::show(
      [wallpaper, history, commands, container](QWidget*, std::function<void()>) -> QWidget* {
        // The panel lives in the overlay: it records into the showcase's history through a
        // scope of its own.
        return new ShowcaseEditScope(*history, *commands, new _ShowcasePickerPanelBody(wallpaper, container));
      },
      context, spec, container);
}

}  // namespace

const toolkit::StateNotifierProvider<StockSearchNotifier> showcaseBackdropSearchProvider(
    [](toolkit::Ref& ref) { return std::make_unique<StockSearchNotifier>(ref); }, "showcaseBackdropSearch");
const toolkit::StateNotifierProvider<StockSearchNotifier> showcaseWallpaperSearchProvider(
    [](toolkit::Ref& ref) { return std::make_unique<StockSearchNotifier>(ref); }, "showcaseWallpaperSearch");

void ShowcaseBackdropPanel::show(QWidget* context, toolkit::ProviderContainer* container) {
  showPanel(false, context, container);
}
void ShowcaseBackdropPanel::close() { KestruneFloatingPanel::close(kId); }
void ShowcaseWallpaperPanel::show(QWidget* context, toolkit::ProviderContainer* container) {
  showPanel(true, context, container);
}
void ShowcaseWallpaperPanel::close() { KestruneFloatingPanel::close(kId); }

std::string _ShowcasePickerPanelBody::backdropNote(bool neutralGrade) {
  std::string note = localized("The picture is framed as the video is; the light and the floor shadow stay on it.");
  if (!neutralGrade) note += "\n" + localized("Under the colour grade the backdrop does not keep the colour you pick.");
  return note;
}

_ShowcasePickerPanelBody::_ShowcasePickerPanelBody(bool wallpaper, toolkit::ProviderContainer* container, QWidget* parent)
    : QWidget(parent),
      wallpaper_(wallpaper),
      container_(container ? container : &toolkit::ProviderContainer::application()) {
  setObjectName(wallpaper ? "showcase-wallpaper-body" : "showcase-backdrop-body");
  // Both providers are namespace-scope objects, so the address stored in the options stays valid
  // after the constructor returns.
  const auto& search = wallpaper ? showcaseWallpaperSearchProvider : showcaseBackdropSearchProvider;
  AppIconPickerPanelOptions options;
  options.onFill = [this](FillStylePtr f) { fill(std::move(f)); };
  // Left unset for the wallpaper, whose panel then has no file button.
  if (!wallpaper) options.onImageFile = [this](std::filesystem::path p) { image(p.string()); };
  options.onStock = [this](const StockPhoto& photo) { stock(photo); };
  options.note = wallpaper ? localized("The wallpaper of the App icon home screen, on both screens of a foldable.") : "";
  options.search = &search;
  options.onClose = [wallpaper] {
    if (wallpaper) ShowcaseWallpaperPanel::close();
    else ShowcaseBackdropPanel::close();
  };
  body_ = new AppIconPickerPanelBody(std::move(options), container_, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(body_);
  // Needs body_, so it comes after the picker is built; it gives the first state without waiting
  // for a listener to fire.
  refresh();
  studio_ = container_->listen(appIconStudioProvider, [this](const AppIconStudioState&) { refresh(); });
  // The backdrop's current colour is sampled at the playhead, which lives in the workspace state.
  // The wallpaper does not depend on time, so its subscription stays empty.
  if (!wallpaper)
    workspace_ = container_->listen(showcaseWorkspaceProvider, [this](const ShowcaseWorkspaceState&) { refresh(); });
  // Every new query that is not blank is stored as typed.
  const char* key = wallpaper ? kShowcaseWallpaperQueryPreference : kShowcaseBackdropQueryPreference;
  // Registered before seed() runs, so a seeded query is written back too: a stored "  dunes "
  // becomes "dunes". The key is captured by value because the listener outlives this scope.
  query_ = container_->listen(search, [key](const StockSearchState& previous, const StockSearchState& next) {
    if (next.query == previous.query || trimmedAscii(next.query).empty()) return;
    toolkit::preferences().setString(key, next.query);
  });
  QPointer<_ShowcasePickerPanelBody> self(this);
  // Seeding waits until after the frame, and the body may be gone by then, hence the guarded
  // pointer.
  toolkit::addPostFrameCallback(this, [self] {
    if (self) self->seed();
  });
}

_ShowcasePickerPanelBody::~_ShowcasePickerPanelBody() {
  // The studio and workspace listeners capture this, so none of them may outlive the body.
  studio_ = {};
  workspace_ = {};
  query_ = {};
}

void _ShowcasePickerPanelBody::seed() {
  const char* key = wallpaper_ ? kShowcaseWallpaperQueryPreference : kShowcaseBackdropQueryPreference;
  std::string stored = trimmedAscii(toolkit::preferences().getString(key).value_or(""));
  // With nothing stored, or only blanks, the search starts from the Mesh topic.
  if (stored.empty()) stored = backdropTopicQuery("Mesh");
  container_->notifier(wallpaper_ ? showcaseWallpaperSearchProvider : showcaseBackdropSearchProvider).seedQuery(stored);
}

// Reads the state afresh instead of taking it from the listener, so the constructor and both
// listeners can share it. The current fill stays null, and no swatch is marked, when there is no
// showcase or when a picture is set.
void _ShowcasePickerPanelBody::refresh() {
  const AppIconStudioState studio = container_->read(appIconStudioProvider);
  FillStylePtr current;
  if (studio.showcase) {
    const ShowcaseSettings& settings = studio.showcase->settings;
    if (wallpaper_) {
      if (!settings.wallpaperImage) current = settings.wallpaperFill;
    } else if (!settings.backdropImage) {
      // For the backdrop a picture takes precedence over a gradient, and a gradient over the keyed
      // colours; only the last of these needs the playhead.
      if (settings.backdropGradient) {
        current = settings.backdropGradient;
      } else {
        const auto playhead = container_->read(showcaseWorkspaceProvider).playheadMs;
        const auto key = ShowcaseBackdropKey::sample(studio.showcase->backdrop, double(playhead));
        current = std::make_shared<SolidFill>(Color::fromArgb(key.color));
      }
    }
  }
  body_->setCurrentFill(current);
  if (!wallpaper_) {
    // A missing showcase or a missing grade counts as neutral, so the second line of the note
    // appears only for a grade that really changes colours.
    const bool neutral = !studio.showcase || !studio.showcase->settings.grade || studio.showcase->settings.grade->isNeutral();
    body_->setNote(backdropNote(neutral));
  }
}

void _ShowcasePickerPanelBody::fill(FillStylePtr fill) {
  if (!fill) return;
  // A local copy lets the edit below capture the container without capturing this.
  auto* container = container_;
  if (wallpaper_) {
    commitShowcaseEdit(*container_, this, [fill](const ShowcaseTimeline& t) { return showcaseWithWallpaper(t, fill); },
                       localized("Wallpaper"));
    return;
  }
  // The edit is called inside commitShowcaseEdit() with the timeline as it stands then. If the
  // result equals that timeline, no undo step is recorded.
  commitShowcaseEdit(
      *container_, this,
      [fill, container](const ShowcaseTimeline& t) {
        // The playhead of the moment of the commit.
        return showcaseWithBackdropFill(t, *fill, container->read(showcaseWorkspaceProvider).playheadMs);
      },
      localized("Backdrop"));
}

void _ShowcasePickerPanelBody::image(const std::string& path) {
  if (wallpaper_) {
    // The null fill goes with a picture pick; a wallpaper fill chosen earlier stays stored beside
    // the path.
    commitShowcaseEdit(*container_, this,
                       [path](const ShowcaseTimeline& t) { return showcaseWithWallpaper(t, nullptr, path); },
                       localized("Wallpaper"));
  } else {
    commitShowcaseEdit(*container_, this, [path](const ShowcaseTimeline& t) { return showcaseWithBackdropImage(t, path); },
                       localized("Backdrop"));
  }
}

void _ShowcasePickerPanelBody::setBusy(bool busy) {
  busy_ = busy;
  body_->setBusy(busy);
}

void _ShowcasePickerPanelBody::stock(const StockPhoto& photo) {
  // One download at a time.
  if (busy_) return;
  setBusy(true);
  // The lambda captures nothing on purpose. `run` is destroyed when stock() returns while the
  // coroutine may still be suspended, so captures would dangle; parameters are copied into the
  // coroutine frame. The shared client held there also stays alive for the download that uses it
  // by reference.
  auto run = [](QPointer<_ShowcasePickerPanelBody> self, std::shared_ptr<StockApiClient> client,
                StockPhoto photo) -> QCoro::Task<void> {
    std::optional<std::filesystem::path> path;
    try {
      if (!client) throw std::runtime_error("no stock client");
      auto task = AppIconBackdropStore::download(*client, photo);
      path = co_await std::move(task);
    } catch (...) {
      // A missing client and every exception from the download end alike, as an empty path that
      // leads to the notice.
      path.reset();
    }
    // The panel may have been closed during the download. Then nothing is committed, no notice
    // appears and there is no busy state left to reset.
    if (!self) co_return;
    if (path) self->image(path->string());
    else showKestruneNotice(localized(kDownloadFailed), {.kind = NoticeKind::error});
    // Reached after success and after failure, once the edit is committed, so a caller that sees
    // busy() turn false finds the pick already applied.
    self->setBusy(false);
  };
  toolkit::detach(run(QPointer<_ShowcasePickerPanelBody>(this), container_->read(stockApiClientProvider), photo),
                  "showcase stock backdrop");
}

void _ShowcasePickerPanelBody::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

}  // namespace kestrune
