#pragma once
// The showcase screen, the edition's one working screen: a top bar (the project title, the
// Preset menu and the Export button), the 3D viewport with the export pill over it, the
// resizable timeline panel under it and the inspector column on the right. It plays, seeks
// and steps the playhead, binds the keyboard, undoes and redoes through the edit scope above
// it, deletes selected keys as one step and opens the export popover.
//
// ShowcaseStandaloneHost is what the home page puts under its title bar: it waits until the
// workspace is open on a listed document session, seeds a starter showcase into a document
// that has none (once per session, no undo step), and shows the screen inside the session's
// ShowcaseEditScope; a new session id builds a new screen.
//
// Children found by objectName: "showcase-topbar", "showcase-preset-menu", "showcase-export",
// "showcase-body", "showcase-viewport-area", "showcase-timeline-resize",
// "showcase-timeline-area", "showcase-inspector-area", "showcase-unavailable",
// "showcase-probing".
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/base/command.h"
#include "app/services/showcase/showcase_backend.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/ui/showcase/showcase_viewport.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/async/timers.h"
#include "toolkit/state/async_value.h"
#include "toolkit/state/provider_container.h"

namespace toolkit {
class TextureRegistrar;
}

namespace kestrune {

class KestruneCtaButton;
class KestruneMenuButton;
class KestrunePopoverController;
class ResizableDivider;
class ShowcaseEditScope;
class ShowcaseKeyBindings;
class ShowcasePointerGate;

// The renderer's answer whether the 3D showcase can run here, asked once per application.
class ShowcaseAvailabilityNotifier : public toolkit::StateNotifier<toolkit::AsyncValue<ShowcaseRendererAvailability>> {
 public:
  ShowcaseAvailabilityNotifier();
  // A fixed answer without probing (tests and previews).
  explicit ShowcaseAvailabilityNotifier(toolkit::AsyncValue<ShowcaseRendererAvailability> fixed);
  void set(toolkit::AsyncValue<ShowcaseRendererAvailability> value) { setState(std::move(value)); }
  ~ShowcaseAvailabilityNotifier() override;

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
extern const toolkit::StateNotifierProvider<ShowcaseAvailabilityNotifier> showcaseAvailabilityProvider;

// The panes the screen lays out that other parts of the screen provide. A part left empty
// keeps its place on the screen without content.
struct ShowcaseScreenParts {
  // The inspector panel of the right column.
  std::function<QWidget*(QWidget* parent, toolkit::ProviderContainer& container)> inspector;
  // The keyframe timeline panel under the viewport (the timeline view when not given).
  std::function<QWidget*(QWidget* parent, toolkit::ProviderContainer& container)> timeline;
  // The drop layer around the viewport: takes the viewport and whether drops are enabled
  // now, returns what the screen places (the viewport itself when there is no drop layer),
  // and is told again whenever the enabled flag changes.
  std::function<QWidget*(QWidget* viewport, toolkit::ProviderContainer& container)> viewportDrop;
  std::function<void(QWidget* dropLayer, bool enabled)> setDropsEnabled;
};
// The provider answers the parts installed last (none installed: the timeline view, an empty
// inspector column and the bare viewport). The page that shows the screen installs them before it builds the screen.
void installShowcaseScreenParts(ShowcaseScreenParts parts);
extern const toolkit::Provider<ShowcaseScreenParts> showcaseScreenPartsProvider;

// The smallest timeline panel: 264 px, 36 more for the fold lane and 36 for the blur lane.
double showcaseTimelineMinimumHeight(bool folds, bool regionBlur);

class ShowcaseScreen : public QWidget {
 public:
  using TitleBuilder = std::function<QWidget*()>;
  ShowcaseScreen(TitleBuilder title, toolkit::TextureRegistrar* textures,
                 toolkit::ProviderContainer& container = toolkit::ProviderContainer::application(),
                 QWidget* parent = nullptr);
  ~ShowcaseScreen() override;

  // Operations of the key map, the top bar and the popover.
  void pauseAndSeek(std::int64_t ms);
  void stepFrames(int frames);
  void onArrowKey(bool forward, bool shift);
  void undoEdit();
  void redoEdit();
  void deleteSelectedKeyframes();
  void openExport();
  void startExport(ShowcaseExportKind kind);
  void close();
  void _onPlaying(bool playing);
  void onTick(std::chrono::milliseconds elapsed);

  // What tests look at.
  ShowcaseViewport* viewport() const { return viewport_; }
  KestruneCtaButton* exportButton() const { return exportButton_; }
  KestruneMenuButton* presetMenu() const { return presetMenu_; }
  ShowcaseKeyBindings* keyBindings() const { return keys_.get(); }
  const std::shared_ptr<KestrunePopoverController>& exportPopover() const { return popover_; }
  bool tickerRunning() const { return ticker_.isActive(); }
  std::int64_t playStart() const { return playStart_; }
  // The timeline panel's height on the screen for the work area's height now.
  double timelineHeight() const;
  bool exporting() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placePill();
  void buildTopBar();
  void rebuildBody();
  void layoutWorkArea();
  void applyExporting();
  void rebuildKeyMap();
  QCoro::Task<void> confirmStop();

  toolkit::ProviderContainer& container_;
  TitleBuilder titleBuilder_;
  toolkit::TextureRegistrar* textures_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // Playback.
  toolkit::PeriodicTimer ticker_;
  std::chrono::milliseconds tickerStart_{0};
  std::int64_t playStart_ = 0;
  bool playing_ = false;

  QWidget* topBar_ = nullptr;
  KestruneMenuButton* presetMenu_ = nullptr;
  KestruneCtaButton* exportButton_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* workArea_ = nullptr;
  QWidget* viewportArea_ = nullptr;
  QWidget* dropLayer_ = nullptr;
  QPointer<ShowcaseViewport> viewport_;
  QWidget* pill_ = nullptr;
  ResizableDivider* divider_ = nullptr;
  QWidget* timelineArea_ = nullptr;
  QWidget* inspectorArea_ = nullptr;
  std::vector<ShowcasePointerGate*> gates_;
  std::unique_ptr<ShowcaseKeyBindings> keys_;
  std::shared_ptr<KestrunePopoverController> popover_;
  // Which body is shown: -1 probing, 0 unavailable, 1 available.
  int bodyKind_ = -2;
  std::vector<toolkit::Subscription> subscriptions_;
  PaletteWatcher watcher_;
};

class ShowcaseStandaloneHost : public QWidget {
 public:
  // `context` is the editor runtime's command context and outlives the host; `title` makes
  // the top bar's title for each new screen.
  ShowcaseStandaloneHost(CommandContext& context, ShowcaseScreen::TitleBuilder title,
                         toolkit::TextureRegistrar* textures,
                         toolkit::ProviderContainer& container = toolkit::ProviderContainer::application(),
                         QWidget* parent = nullptr);
  ~ShowcaseStandaloneHost() override;

  ShowcaseEditScope* scope() const { return scope_; }
  ShowcaseScreen* screen() const;
  const std::optional<std::string>& lastSeeded() const { return lastSeeded_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void _seed(const std::string& sessionId);

  CommandContext& context_;
  ShowcaseScreen::TitleBuilder title_;
  toolkit::TextureRegistrar* textures_;
  toolkit::ProviderContainer& container_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::optional<std::string> lastSeeded_;
  std::optional<std::string> shownSession_;
  ShowcaseEditScope* scope_ = nullptr;
  std::vector<toolkit::Subscription> subscriptions_;
};

// Seeds the starter showcase into the studio of `context` when it has none: waits for the
// catalog and the icon's backdrop colour, then applies the starter only while `mounted`
// holds, the workspace is still open on the same session and no showcase arrived meanwhile.
// Records no undo step; failures are logged.
QCoro::Task<void> seedShowcaseIfNeeded(toolkit::ProviderContainer& state, CommandContext& context,
                                        std::function<bool()> mounted);

}  // namespace kestrune
