/*
 * Shows the showcase's settings and the key values at the playhead as cards in tabs, and turns
 * edits of them back into timeline changes. Provider listeners call refresh(), which gathers a
 * frame with makeFrame() and then either rebuilds the cards, when the frame's shape differs, or
 * updates them in place. Edits run the other way: a control's gesture goes through beginEdit(),
 * changeTimeline() and endEdit(), in that order, so that many live steps end as one commit. The
 * snapshot gestureStart_ and the camera base cameraBase_ are the state shared between those steps.
 */
#include "app/ui/showcase/inspector/showcase_inspector.h"

#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/core/localization.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/ui/showcase/inspector/showcase_inspector_tabs.h"
#include "app/ui/showcase/inspector/showcase_key_diamond.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/widgets/kestrune_card.h"
#include "app/ui/widgets/property/property_rows.h"

namespace kestrune {

namespace {

using Card = ShowcaseInspectorCard;
using Tab = ShowcaseInspectorTab;

// Rewraps whichever camera alternative the key holds as the wider value type that writeTrack()
// takes.
ShowcaseKeyValue keyValueOf(const ShowcaseCameraKey& key) {
  return std::visit([](const auto& k) { return ShowcaseKeyValue(k); }, key);
}

}  // namespace

// Picks out the parts of a frame whose change calls for new cards or rows. refresh() compares two
// shapes: a difference rebuilds everything, while a change outside the shape, such as a moved
// playhead, goes to the existing refreshers. A new setting that adds or removes rows has to be
// part of the shape, or the old rows would stay.
ShowcaseInspectorShape showcaseInspectorShapeOf(const ShowcaseInspectorFrame& frame) {
  ShowcaseInspectorShape s;
  s.deviceId = frame.timeline.settings.deviceId;
  s.dualScreen = frame.dualScreen();
  s.hinge = frame.device && frame.device->hinge.has_value();
  if (frame.device && frame.device->lidRig) s.lidMaxAngle = frame.device->lidRig->maxAngle;
  s.blurMode = frame.timeline.settings.blurMode;
  s.cameraMode = frame.timeline.settings.cameraMode;
  s.rimLight = frame.timeline.settings.rimLight.has_value();
  s.fillLight = frame.timeline.settings.fillLight.has_value();
  return s;
}

// ---------------------------------------------------------------------------------------

ShowcaseTabbedCard::ShowcaseTabbedCard(ShowcaseInspectorCard card, QWidget* child, QWidget* parent)
    : QWidget(parent), card_(card), placement_(showcaseSimplePlacement(card)), child_(child) {
  setObjectName(QString("showcase-card-") + showcaseInspectorCardName(card));
  auto* layout = new QVBoxLayout(this);
  // Cards sit 12 px in from the panel's sides, 10 px apart.
  layout->setContentsMargins(12, 0, 12, ShowcaseInspector::kCardSpacing);
  layout->setSpacing(0);
  if (child_) layout->addWidget(child_);
  // Fixed keeps the card at the height its content asks for, so spare room in the column does not
  // stretch it.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// ---------------------------------------------------------------------------------------

ShowcaseInspector::ShowcaseInspector(QWidget* parent, toolkit::ProviderContainer& container)
    : QWidget(parent), container_(container) {
  setObjectName("showcase-inspector");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The starting catalog and workspace values are read by hand here, before the listeners are
  // attached; the refresh() at the end of the constructor makes the first build from them.
  auto catalog = container_.read(showcaseSceneCatalogProvider);
  if (catalog.value()) catalog_ = std::make_shared<const ShowcaseAssetCatalog>(*catalog.value());
  const ShowcaseWorkspaceState& ws = container_.read(showcaseWorkspaceProvider);
  workspace_ = {ws.playheadMs, ws.pendingCamera, ws.pendingLens, ws.pendingBlur};

  subscriptions_.push_back(container_.listen(showcaseTimelineProvider, [this](const auto&) { refresh(); }));
  subscriptions_.push_back(container_.listen(showcaseStageProvider, [this](const auto&) { refresh(); }));
  subscriptions_.push_back(
      container_.listen(showcaseSceneCatalogProvider, [this](const toolkit::AsyncValue<ShowcaseAssetCatalog>& value) {
        // Without a catalog makeFrame() has no frame to give, so the cards are cleared until one
        // arrives. An equal catalog keeps the shared copy already held.
        if (!value.value()) {
          catalog_.reset();
        } else if (!catalog_ || !(*catalog_ == *value.value())) {
          catalog_ = std::make_shared<const ShowcaseAssetCatalog>(*value.value());
        }
        refresh();
      }));
  subscriptions_.push_back(container_.listen(showcaseWorkspaceProvider, [this](const ShowcaseWorkspaceState& next) {
    // Just the playhead and the pending camera, lens and blur feed the frame, so other workspace
    // changes stop at this comparison and cost no refresh.
    WorkspaceTuple tuple{next.playheadMs, next.pendingCamera, next.pendingLens, next.pendingBlur};
    if (tuple == workspace_) return;
    workspace_ = std::move(tuple);
    refresh();
  }));
  subscriptions_.push_back(container_.listen(showcasePolyHavenEnvsProvider, [this](const auto&) { refresh(); }));
  // Opening or closing an advanced card changes no value shown in the rows, so this skips
  // refresh() and sets the expanded state directly.
  subscriptions_.push_back(container_.listen(showcaseAdvancedOpenProvider, [this](const auto&) { applyAdvancedOpen(); }));
  refresh();
}

ShowcaseInspector::~ShowcaseInspector() {
  // Closed before the fold lands: landing can change the showcase, and a listener would then
  // refresh a widget that is being destroyed.
  for (auto& s : subscriptions_) s.close();
  // A fold still springing lands now and its gesture is recorded, so the change it made to
  // the showcase is never left outside the history.
  if (springing_) {
    endAfterSpring_ = true;
    _foldSnapLand();
  }
  foldSnap_.reset();
}

std::string ShowcaseInspector::diamondKey(ShowcaseTrackId track) {
  return std::string("showcase-diamond-") + showcaseTrackIdName(track);
}

// ---- reading and showing ----------------------------------------------------------------

std::optional<ShowcaseInspectorFrame> ShowcaseInspector::makeFrame() {
  const std::optional<ShowcaseTimeline> timeline = container_.read(showcaseTimelineProvider);
  // No showcase or no catalog means no frame, which refresh() answers by clearing the cards.
  if (!timeline || !catalog_) return std::nullopt;
  ShowcaseInspectorFrame f;
  f.timeline = *timeline;
  f.playheadMs = workspace_.playheadMs;
  const double t = static_cast<double>(f.playheadMs);
  // A pending value from the workspace takes precedence over the one sampled from the lane, so the
  // rows show what the user has set but not yet written as a key. Pose, icon and backdrop have no
  // pending form and are sampled directly.
  f.camera = workspace_.pendingCamera ? *workspace_.pendingCamera : showcaseCameraKeyAt(f.timeline, t);
  f.lens = workspace_.pendingLens ? *workspace_.pendingLens : ShowcaseLensKey::sample(f.timeline.lens, t);
  f.blur = workspace_.pendingBlur ? *workspace_.pendingBlur : ShowcaseBlurKey::sample(f.timeline.blur, t);
  f.pose = ShowcasePoseKey::sample(f.timeline.device, t);
  f.icon = ShowcaseIconKey::sample(f.timeline.icon, t);
  f.backdrop = ShowcaseBackdropKey::sample(f.timeline.backdrop, t);
  f.catalog = catalog_;
  const ShowcaseSettings& settings = f.timeline.settings;
  if (const ShowcaseCatalogEntry* device = (*catalog_)[settings.deviceId]) f.device = *device;
  const auto& envs = container_.read(showcasePolyHavenEnvsProvider);
  if (envs.value()) f.polyHavenEnvs = *envs.value();
  // The catalog is asked first, then the downloaded environments by their envId. If neither knows
  // the id, the environment stays empty.
  if (const ShowcaseCatalogEntry* env = (*catalog_)[settings.environmentId]) {
    f.environment = *env;
  } else {
    for (const ShowcasePolyHavenEnvRecord& record : f.polyHavenEnvs) {
      if (record.envId() == settings.environmentId) {
        f.environment = record.entry();
        break;
      }
    }
  }
  f.stage = container_.read(showcaseStageProvider);
  f.preparingEnvironment = preparingEnvironment_;
  return f;
}

// Building or updating a card can change a provider and so call back into this method. The inner
// call just leaves a note in refreshAgain_, and the outer loop runs once more with fresh values.
// This also keeps *frame_ from being replaced while build() or update() still holds a reference to
// it.
void ShowcaseInspector::refresh() {
  if (refreshing_) {
    refreshAgain_ = true;
    return;
  }
  refreshing_ = true;
  do {
    refreshAgain_ = false;
    std::optional<ShowcaseInspectorFrame> next = makeFrame();
    if (!next) {
      frame_.reset();
      shape_.reset();
      clear();
      // In a do-while loop this jumps to the condition, so a refresh asked for during clear() is
      // still carried out.
      continue;
    }
    const ShowcaseInspectorShape shape = showcaseInspectorShapeOf(*next);
    frame_ = std::move(next);
    if (!tabs_ || !shape_ || !(*shape_ == shape)) {
      shape_ = shape;
      build(*frame_);
    } else {
      update(*frame_);
    }
  } while (refreshAgain_);
  refreshing_ = false;
}

// The card records go first, because they hold bare pointers to widgets that live under tabs_.
void ShowcaseInspector::clear() {
  cards_.clear();
  if (tabs_) {
    // A control of the old cards may be running the change that led here: it goes once the
    // event is over.
    layout()->removeWidget(tabs_);
    tabs_->hide();
    tabs_->deleteLater();
    tabs_ = nullptr;
  }
}

void ShowcaseInspector::build(const ShowcaseInspectorFrame& frame) {
  clear();
  ++builds_;
  const bool dual = frame.dualScreen();
  std::map<Tab, std::vector<Card>> byTab;
  std::map<Card, QWidget*> views;
  // Room for the full set up front keeps the records in place while the list grows, as card()
  // fills each one through a reference.
  cards_.reserve(kShowcaseInspectorCardCount);
  for (Card id : showcaseInspectorCards()) {
    if (!showcaseInspectorCardShown(id, dual, frame.timeline.settings.blurMode)) continue;
    cards_.push_back(MadeCard{id});
    views[id] = card(id, frame, cards_.back());
    byTab[showcaseSimplePlacement(id).tab].push_back(id);
  }
  ShowcaseInspectorTabs::CardsByTab lists;
  for (Tab tab : kShowcaseShownTabs) {
    // An entry without a card stands for the heading above the advanced cards and gets a new
    // widget; the others take the view made in the loop above.
    for (const ShowcaseTabEntry& entry : showcaseWithAdvancedHeading(byTab[tab])) {
      lists[tab].push_back(entry.card ? views.at(*entry.card) : new ShowcaseAdvancedHeading);
    }
  }
  tabs_ = new ShowcaseInspectorTabs(std::move(lists), frame.timeline, frame.playheadMs, this, container_);
  layout()->addWidget(tabs_);
  // A child added to a parent that is already visible stays hidden until it is shown, which is the
  // case on a rebuild.
  tabs_->show();
}

ShowcaseTabbedCard* ShowcaseInspector::tabbed(ShowcaseInspectorCard id, QWidget* view) {
  return new ShowcaseTabbedCard(id, view);
}

// Fills `made` with what update() needs later and returns the wrapped card. Rows that bring their
// own frame are taken as they are, without the title, diamond or folding set up below. In both
// cases the refreshers run once here, so the first values take the same path as later ones.
ShowcaseTabbedCard* ShowcaseInspector::card(ShowcaseInspectorCard id, const ShowcaseInspectorFrame& frame,
                                            MadeCard& made) {
  const ShowcaseCardPlacement placement = showcaseSimplePlacement(id);
  ShowcaseCardRows rows = showcaseCardRows(id, *this, frame);
  if (rows.ownFrame) {
    made.refreshers = std::move(rows.refreshers);
    made.frame = rows.ownCard;
    for (const auto& r : made.refreshers) r(frame);
    made.tabbed = tabbed(id, rows.ownFrame);
    return made.tabbed;
  }
  KestruneCardOptions o;
  o.title = showcaseInspectorCardTitle(id, frame.dualScreen());
  if (auto icon = showcaseInspectorCardIcon(id)) {
    o.icon = icon->codePoint;
    o.iconFamily = icon->family;
  }
  if (placement.advanced) {
    o.collapsible = true;
    o.expanded = container_.notifier(showcaseAdvancedOpenProvider).isOpen(id);
    // The click is stored in the provider, whose listener then runs applyAdvancedOpen(), so the
    // stored state and the cards agree.
    o.onExpandedChanged = [this, id](bool open) { container_.notifier(showcaseAdvancedOpenProvider).set(id, open); };
  }
  // A trailing widget from the rows takes the place of the key diamond; made.diamond then stays
  // null and update() passes over it.
  if (rows.trailing) {
    o.trailing = rows.trailing;
  } else if (auto track = showcaseInspectorCardTrack(id)) {
    made.diamond = new ShowcaseKeyDiamond(*track, frame.timeline, frame.playheadMs, container_);
    o.trailing = made.diamond;
  }
  auto* body = new PropertyStack(rows.rows);
  made.frame = new KestruneCard(std::move(o), body);
  made.frame->setObjectName(QString("showcase-card-frame-") + showcaseInspectorCardName(id));
  made.refreshers = std::move(rows.refreshers);
  for (const auto& r : made.refreshers) r(frame);
  made.tabbed = tabbed(id, made.frame);
  return made.tabbed;
}

// Brings the existing widgets to the new frame without making any. It relies on the shape being
// unchanged, because the refreshers belong to the rows of the last build.
void ShowcaseInspector::update(const ShowcaseInspectorFrame& frame) {
  for (MadeCard& made : cards_) {
    if (made.diamond) made.diamond->setTimeline(frame.timeline, frame.playheadMs);
    for (const auto& r : made.refreshers) r(frame);
  }
  if (tabs_) tabs_->setTimeline(frame.timeline, frame.playheadMs);
}

void ShowcaseInspector::applyAdvancedOpen() {
  auto& open = container_.notifier(showcaseAdvancedOpenProvider);
  for (MadeCard& made : cards_) {
    if (made.frame && showcaseSimplePlacement(made.id).advanced) made.frame->setExpanded(open.isOpen(made.id));
  }
}

// Null when the card is not part of the current build, for instance a blur card hidden by the blur
// mode.
ShowcaseTabbedCard* ShowcaseInspector::tabbedCard(ShowcaseInspectorCard card) const {
  for (const MadeCard& made : cards_)
    if (made.id == card) return made.tabbed;
  return nullptr;
}

KestruneCard* ShowcaseInspector::cardFrame(ShowcaseInspectorCard card) const {
  for (const MadeCard& made : cards_)
    if (made.id == card) return made.frame;
  return nullptr;
}

// Reads the order back from the widgets in the tab's column rather than from the placement tables,
// so it reports what is really laid out. A heading comes back as an entry without a card, and
// other items are passed over.
std::vector<ShowcaseTabEntry> ShowcaseInspector::entriesOf(ShowcaseInspectorTab shownTab) const {
  std::vector<ShowcaseTabEntry> out;
  if (!tabs_) return out;
  QScrollArea* list = tabs_->list(shownTab);
  if (!list || !list->widget() || !list->widget()->layout()) return out;
  QLayout* column = list->widget()->layout();
  for (int i = 0; i < column->count(); ++i) {
    QWidget* w = column->itemAt(i)->widget();
    if (!w) continue;
    if (auto* c = dynamic_cast<ShowcaseTabbedCard*>(w)) {
      out.push_back({c->card()});
    } else if (dynamic_cast<ShowcaseAdvancedHeading*>(w)) {
      out.push_back({std::nullopt});
    }
  }
  return out;
}

void ShowcaseInspector::setPreparingEnvironment(bool preparing) {
  if (preparingEnvironment_ == preparing) return;
  preparingEnvironment_ = preparing;
  refresh();
}

void ShowcaseInspector::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

// ---- the edits ------------------------------------------------------------------------

std::optional<ShowcaseTimeline> ShowcaseInspector::_timeline() const {
  return container_.read(appIconStudioProvider).showcase;
}

std::int64_t ShowcaseInspector::_at() const { return container_.read(showcaseWorkspaceProvider).playheadMs; }

// The edit function ignores the timeline it is handed and returns `next`, so the whole showcase is
// replaced by the value captured here.
void ShowcaseInspector::commit(const ShowcaseTimeline& next, const std::string& label) {
  commitShowcaseEdit(container_, this, [next](const ShowcaseTimeline&) { return next; }, label);
}

void ShowcaseInspector::setLive(const ShowcaseTimeline& next) {
  container_.notifier(appIconStudioProvider).setShowcase(next);
}

// During a gesture the change is applied live and endEdit() commits it. Outside one it is
// committed at once, and the camera base is dropped so that the next edit starts from the current
// camera.
void ShowcaseInspector::changeTimeline(const ShowcaseTimeline& next, const std::string& label) {
  if (!gestureStart_) {
    commit(next, label);
    cameraBase_.reset();
    return;
  }
  setLive(next);
}

// The first call of a gesture takes the snapshot; further calls before endEdit() keep it, so the
// commit still reaches back to the true start.
std::optional<ShowcaseTimeline> ShowcaseInspector::beginEdit() {
  if (!gestureStart_) gestureStart_ = _timeline();
  return gestureStart_;
}

// Puts the starting showcase back and then commits the final one, so the commit spans the whole
// gesture. A scrub from 0 over 5 to 12 applies 5 and 12 live, returns to 0 here and commits 12 as
// one change. Without a beginEdit() before it, nothing is committed.
void ShowcaseInspector::endEdit(std::string label) {
  const std::optional<ShowcaseTimeline> before = std::move(gestureStart_);
  const std::optional<ShowcaseTimeline> after = _timeline();
  // Moving from an optional leaves it engaged, so it has to be reset by hand or changeTimeline()
  // would still see a gesture.
  gestureStart_.reset();
  cameraBase_.reset();
  if (!before || !after) return;
  setLive(*before);
  commit(*after, label);
}

ShowcaseTimeline ShowcaseInspector::writeTrack(const ShowcaseTimeline& timeline, ShowcaseTrackId track,
                                                const ShowcaseKeyValue& value) {
  // Emptiness is judged by the showcase at the start of the gesture, not the live one. With the
  // playhead at 4000 ms and an empty lane, the first step writes a key at 0; judged live, the
  // second step would find that key and write at 4000 instead.
  const ShowcaseTimeline& reference = gestureStart_ ? *gestureStart_ : timeline;
  const bool empty = reference.visitLane(track, [](const auto& lane) { return lane.empty(); });
  if (empty) return timeline.withKeyframe(track, ShowcaseAnyKeyframe{0, value, showcaseDefaultEasing()});
  return timeline.writeTrackValue(track, _at(), value);
}

// In order of precedence: the base held for the running edit, the pending camera, then the camera
// sampled at the playhead.
ShowcaseCameraKey ShowcaseInspector::_cameraNow(const ShowcaseTimeline& timeline) const {
  if (cameraBase_) return *cameraBase_;
  const ShowcaseWorkspaceState& ws = container_.read(showcaseWorkspaceProvider);
  if (ws.pendingCamera) return *ws.pendingCamera;
  return showcaseCameraKeyAt(timeline, static_cast<double>(ws.playheadMs));
}

ShowcaseTimeline ShowcaseInspector::writeCamera(const ShowcaseTimeline& timeline,
                                                 const std::function<ShowcaseCameraKey(const ShowcaseCameraKey&)>& update) {
  // The base is held for the whole gesture, so each step applies `update` to the same camera and
  // small steps do not pile up. It also outlasts the pending camera, which is cleared below while
  // the gesture may still be running.
  if (!cameraBase_) cameraBase_ = _cameraNow(timeline);
  if (container_.read(showcaseWorkspaceProvider).pendingCamera) {
    // Right after this event: the write that took the pending camera over comes first.
    toolkit::ProviderContainer* container = &container_;
    // With `this` as context the call is dropped if the inspector is destroyed first.
    QTimer::singleShot(0, this, [container] { container->notifier(showcaseWorkspaceProvider).clearPendingCamera(); });
  }
  return writeTrack(timeline, ShowcaseTrackId::camera, keyValueOf(update(*cameraBase_)));
}

// Wires one number row to the gesture methods: start takes the snapshot, each change goes live,
// and the end commits under commitLabel. `update` gets the current showcase, not the one from the
// start. Note that max comes before min in the parameters.
PropertyScrub* ShowcaseInspector::scrubRow(const std::string& label, double value,
                                           std::function<ShowcaseTimeline(const ShowcaseTimeline&, double)> update,
                                           const std::string& commitLabel, double max, double min, ScrubExtras extras) {
  PropertyScrubOptions o;
  o.label = label;
  o.value = value;
  o.min = min;
  o.max = max;
  o.step = extras.step;
  o.decimals = extras.decimals;
  o.suffix = extras.unit;
  o.tooltip = extras.tooltip;
  o.onChangeStart = [this] { beginEdit(); };
  o.onChanged = [this, update = std::move(update), commitLabel](double v) {
    if (auto showcase = _timeline()) changeTimeline(update(*showcase, v), commitLabel);
  };
  o.onChangeEnd = [this, commitLabel](double) { endEdit(commitLabel); };
  return new PropertyScrub(std::move(o));
}

}  // namespace kestrune
