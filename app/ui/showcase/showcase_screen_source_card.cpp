/*
 * Builds the inspector card that chooses what one phone screen shows: a home screen with the app
 * icon, a picture or a video. State flows one way: provider listeners call refresh(), which
 * compares signature() with the last one and either rebuilds the rows or only updates the Start
 * value. Row callbacks don't edit widgets; they commit a change to the showcase, and the listeners
 * bring it back to the rows. A kind chosen before its file exists lives in pendingKind_, and a
 * Start drag keeps its origin in dragBase_. File picks are coroutines that check that the card
 * still exists after waiting.
 */
#include "app/ui/showcase/showcase_screen_source_card.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/core/device_capabilities.h"
#include "app/core/localization.h"
#include "app/imaging/image_decoding.h"
#include "app/services/platform/file_dialog_service.h"
#include "app/services/showcase/showcase_recent_media.h"
#include "app/services/showcase/showcase_scene_records.h"
#include "app/services/showcase/showcase_screen_media.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/ui/showcase/media/showcase_icon_wells.h"
#include "app/ui/showcase/media/showcase_media_well.h"
#include "app/ui/showcase/media/showcase_screen_commit.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/showcase/showcase_source_tiles.h"
#include "app/ui/showcase/showcase_wallpaper_picker.h"
#include "app/ui/widgets/kestrune_card.h"
#include "app/ui/widgets/kestrune_dropdown.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/property/property_rows.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {

constexpr char32_t kAppIconGlyph = 0xE464;  // Phosphor squares-four
constexpr char32_t kPictureGlyph = 0xE2CA;  // Phosphor image
constexpr char32_t kVideoGlyph = 0xE792;    // Phosphor film-strip

// Copies the list into a vector of its own, so _pickScreenFile can append the video extensions to
// it.
std::vector<std::string> imageExtensions() {
  std::vector<std::string> out;
  for (const std::string& e : showcaseScreenPictureExtensions()) out.push_back(e);
  return out;
}

// Takes its arguments by value because a coroutine's frame must own what it uses. Cancelling, an
// empty list and more than one file give nullopt, and the start folder is remembered only after a
// valid pick.
QCoro::Task<std::optional<std::string>> pickOne(std::vector<std::string> extensions, std::string title) {
  PickOptions o;
  o.allowedExtensions = std::move(extensions);
  o.dialogTitle = localized(title);
  o.initialDirectory = FileDialogDirectory::start(FileDialogPurpose::importImage);
  const std::optional<std::vector<PickedFile>> picked = SandboxedFilePicker::pickAndBookmark(PickFileType::custom, o);
  if (!picked || picked->size() != 1) co_return std::nullopt;
  FileDialogDirectory::rememberFile(FileDialogPurpose::importImage, picked->front().path);
  co_return picked->front().path.string();
}

// Without a kind the dialog offers pictures and videos together; with one, only the files that
// kind can take.
QCoro::Task<std::optional<std::string>> _pickScreenFile(std::optional<ShowcaseScreenKind> kind) {
  if (kind == ShowcaseScreenKind::video) co_return co_await pickOne(showcaseScreenVideoExtensions(), "Choose a video");
  std::vector<std::string> extensions = imageExtensions();
  if (kind) co_return co_await pickOne(extensions, "Choose a picture");
  const std::vector<std::string>& videos = showcaseScreenVideoExtensions();
  extensions.insert(extensions.end(), videos.begin(), videos.end());
  co_return co_await pickOne(extensions, "Choose a picture or video");
}

QCoro::Task<std::optional<std::string>> _pickOwnIcon() {
  co_return co_await pickOne(imageExtensions(), "Choose your app icon");
}

// A cancelled dialog gives nullopt. An empty pick gives an empty list and leaves the remembered
// folder alone, since there is no first file to take it from.
QCoro::Task<std::optional<std::vector<std::string>>> _pickDecoyIcons() {
  PickOptions o;
  o.allowMultiple = true;
  o.allowedExtensions = imageExtensions();
  o.dialogTitle = localized("Choose app icons");
  o.initialDirectory = FileDialogDirectory::start(FileDialogPurpose::importImage);
  const std::optional<std::vector<PickedFile>> picked = SandboxedFilePicker::pickAndBookmark(PickFileType::custom, o);
  if (!picked) co_return std::nullopt;
  std::vector<std::string> paths;
  for (const PickedFile& f : *picked) paths.push_back(f.path.string());
  if (!paths.empty()) FileDialogDirectory::rememberFile(FileDialogPurpose::importImage, picked->front().path);
  co_return paths;
}

ShowcaseScreenKind kindOf(const ShowcaseScreenSource& s) { return showcaseScreenKindOf(s); }
bool isHome(const ShowcaseScreenSource& s) { return std::holds_alternative<AppIconScreen>(s); }

void warn(const std::string& text) {
  NoticeOptions o;
  o.kind = NoticeKind::warning;
  showKestruneNotice(localized(text), o);
}

}  // namespace

// The dialogs are reached through providers that are read at the time of a pick, so a container
// can override them and the card's flow runs without a real dialog.
const toolkit::Provider<ShowcaseScreenFilePick> showcaseScreenFilePickProvider(
    [](toolkit::Ref&) { return ShowcaseScreenFilePick(_pickScreenFile); }, "showcaseScreenFilePick");
const toolkit::Provider<ShowcaseOwnIconPick> showcaseOwnIconPickProvider(
    [](toolkit::Ref&) { return ShowcaseOwnIconPick(_pickOwnIcon); }, "showcaseOwnIconPick");
const toolkit::Provider<ShowcaseDecoyIconsPick> showcaseDecoyIconsPickProvider(
    [](toolkit::Ref&) { return ShowcaseDecoyIconsPick(_pickDecoyIcons); }, "showcaseDecoyIconsPick");

std::string showcaseScreenKindText(ShowcaseScreenKind kind) {
  return std::string("ShowcaseScreenKind.") + showcaseScreenKindName(kind);
}

// Built once on first use. Lower-casing lets an entry such as "PNG" match as "png". The lambda
// takes unsigned char because std::tolower is undefined for negative char values.
const std::set<std::string>& ShowcaseScreenSourceCard::_pictureExtensions() {
  static const std::set<std::string> extensions = [] {
    std::set<std::string> out;
    for (std::string e : ImageService::supportedExtensions()) {
      std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      out.insert(e);
    }
    return out;
  }();
  return extensions;
}

// The iterator pair comes from two calls, so showcaseScreenVideoExtensions() has to return a
// reference to one lasting container, not a fresh copy.
const std::set<std::string>& ShowcaseScreenSourceCard::_videoExtensions() {
  static const std::set<std::string> extensions(showcaseScreenVideoExtensions().begin(),
                                                showcaseScreenVideoExtensions().end());
  return extensions;
}

// The order matters: body_ and its layout must exist before refresh() runs, because rebuild() puts
// the rows there. The closing refresh() makes the first rows without waiting for a provider to
// change.
ShowcaseScreenSourceCard::ShowcaseScreenSourceCard(ShowcaseScreenSlot slot, std::optional<std::string> title,
                                                   toolkit::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), slot_(slot), title_(std::move(title)), container_(container) {
  setObjectName(slot_ == ShowcaseScreenSlot::main ? "showcase-screen-card-main" : "showcase-screen-card-outer");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  body_ = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  KestruneCardOptions o;
  o.title = title_ ? *title_ : localized("Screen");
  frame_ = new KestruneCard(std::move(o), body_);
  layout->addWidget(frame_);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The listeners may fire for changes that don't concern this card; refresh() filters those out
  // through the signature.
  subscriptions_.push_back(container_.listen(showcaseTimelineProvider, [this](const auto&) { refresh(); }));
  subscriptions_.push_back(container_.listen(showcaseSceneCatalogProvider, [this](const auto&) { refresh(); }));
  subscriptions_.push_back(container_.listen(showcaseRecentMediaProvider, [this](const auto&) { refresh(); }));
  refresh();
}

// The listeners hold a raw `this`, so they are closed before the members they would use are
// destroyed.
ShowcaseScreenSourceCard::~ShowcaseScreenSourceCard() {
  for (auto& s : subscriptions_) s.close();
}

// Reads the studio state that setShowcase() writes. The edit and drag methods use this, while the
// rows are drawn from showcaseTimelineProvider.
std::optional<ShowcaseTimeline> ShowcaseScreenSourceCard::timeline() const {
  return container_.read(appIconStudioProvider).showcase;
}

ShowcaseScreenSource ShowcaseScreenSourceCard::sourceOf(const ShowcaseSettings& settings) const {
  return slot_ == ShowcaseScreenSlot::outer ? settings.outerScreen : settings.screen;
}

// A kind still waiting for its file wins over the stored one, as it does in rebuild(). Nullopt
// means there is neither a pending kind nor a showcase.
std::optional<ShowcaseScreenKind> ShowcaseScreenSourceCard::displayedKind() const {
  if (pendingKind_) return pendingKind_;
  const std::optional<ShowcaseTimeline> t = container_.read(showcaseTimelineProvider);
  if (!t) return std::nullopt;
  return kindOf(sourceOf(t->settings));
}

// What the rows depend on, but the video's start (a Start drag refreshes its row in place).
std::string ShowcaseScreenSourceCard::signature() const {
  const std::optional<ShowcaseTimeline> t = container_.read(showcaseTimelineProvider);
  if (!t) return "none";
  const ShowcaseSettings& s = t->settings;
  // Takes the source by value, so zeroing startMs changes only the copy. A drag from 1500 to 2000
  // ms thus leaves the signature equal, and the row under the pointer isn't replaced in the middle
  // of the drag.
  auto screenJson = [](ShowcaseScreenSource source) {
    if (auto* v = std::get_if<VideoScreen>(&source)) v->startMs = 0;
    return showcaseScreenToJson(source).value_or(nlohmann::ordered_json());
  };
  nlohmann::ordered_json j;
  j["screen"] = screenJson(s.screen);
  j["outer"] = screenJson(s.outerScreen);
  j["device"] = s.deviceId;
  j["icon"] = s.iconImage.value_or("");
  j["decoys"] = s.decoyIcons;
  j["names"] = nlohmann::ordered_json::object();
  for (const auto& [path, name] : s.decoyNames) j["names"][path] = name;
  j["style"] = showcaseEnumName(s.decoyStyle);
  j["placement"] = s.iconPlacement.toJson().value_or(nlohmann::ordered_json());
  // The catalog counts only as loaded or not: its arrival is what lets rebuild() find the device's
  // scene and add the icon rows.
  j["catalog"] = container_.read(showcaseSceneCatalogProvider).hasValue();
  const ShowcaseRecentMedia& recents = container_.read(showcaseRecentMediaProvider);
  j["recentScreen"] = recents.screen;
  j["recentIcons"] = recents.icons;
  // pendingKind_ is not provider state. Without it here, choosing Picture over a home screen would
  // leave the signature unchanged and the file well would not appear.
  j["pending"] = pendingKind_ ? showcaseScreenKindName(*pendingKind_) : "";
  j["video"] = DeviceCapabilities::isAvailable(DeviceCapability::videoDecode);
  return j.dump();
}

// `!rows_` covers the first build and the time without a showcase, when rebuild() leaves no rows
// behind. With equal signatures only the clip's start can differ, so that one value is refreshed
// in place.
void ShowcaseScreenSourceCard::refresh() {
  const std::string next = signature();
  if (next != signature_ || !rows_) {
    signature_ = next;
    rebuild();
  } else if (refreshStart_) {
    if (const auto t = container_.read(showcaseTimelineProvider)) refreshStart_(*t);
  }
}

void ShowcaseScreenSourceCard::rebuild() {
  // Dropped first because it refers to the Start row about to go; only a video source sets it
  // again below.
  refreshStart_ = nullptr;
  // A rebuild can start inside a callback of one of these rows, for example a tile press through
  // _choose(). Deleting at once would destroy the widget that is still running, so the old rows
  // are hidden now and deleted from the event loop.
  if (rows_) {
    body_->layout()->removeWidget(rows_);
    rows_->hide();
    rows_->deleteLater();
  }
  const std::optional<ShowcaseTimeline> timeline = container_.read(showcaseTimelineProvider);
  // Without a showcase the whole card disappears, not just its rows.
  setVisible(timeline.has_value());
  if (!timeline) {
    rows_ = nullptr;
    return;
  }
  // Refers into the local `timeline`, so a callback that outlives this method must copy what it
  // needs or read the state again.
  const ShowcaseSettings& settings = timeline->settings;
  const ShowcaseScreenSource source = sourceOf(settings);
  // Can differ from the stored source. With a home screen stored and Picture pending, `shown` is
  // picture while `source` still holds AppIconScreen; the sections below test one or the other on
  // purpose.
  const ShowcaseScreenKind shown = pendingKind_.value_or(kindOf(source));
  QPointer<ShowcaseScreenSourceCard> self(this);
  std::vector<QWidget*> rows;

  // 1: the three kinds.
  std::vector<ShowcaseSourceTile<ShowcaseScreenKind>> tiles{
      {ShowcaseScreenKind::appIcon, localized("App icon"), kAppIconGlyph, {}, localized("A home screen with your icon on it")},
      {ShowcaseScreenKind::picture, localized("Picture"), kPictureGlyph, {},
       localized("A screenshot or any picture on the screen")},
  };
  // A document may already hold a video where decoding is unavailable; the tile is still added so
  // that the current kind has one to select.
  if (DeviceCapabilities::isAvailable(DeviceCapability::videoDecode) || shown == ShowcaseScreenKind::video)
    tiles.push_back({ShowcaseScreenKind::video, localized("Video"), kVideoGlyph, {},
                     localized("A screen recording that plays with the video")});
  auto* mode = new ShowcaseSourceTiles<ShowcaseScreenKind>(
      tiles, shown, [this](const ShowcaseScreenKind& k) { _choose(k); }, 64, showcaseScreenKindText);
  mode->setObjectName("showcase-screen-mode");
  rows.push_back(mode);

  if (shown != ShowcaseScreenKind::appIcon) {
    // 2 and 3: the file and the recent files of the shown kind.
    const bool video = shown == ShowcaseScreenKind::video;
    const std::set<std::string>& accepted = video ? _videoExtensions() : _pictureExtensions();
    ShowcaseMediaWellOptions well;
    well.kind = video ? ShowcaseMediaKind::video : ShowcaseMediaKind::picture;
    // While another kind is pending, the stored path belongs to the wrong kind, so the well stays
    // empty.
    if (kindOf(source) == shown) {
      if (auto* p = std::get_if<PictureScreen>(&source)) well.path = p->path;
      if (auto* v = std::get_if<VideoScreen>(&source)) well.path = v->path;
    }
    well.extensions = accepted;
    well.aspectRatio = 1.6;
    well.onPick = [this, shown] { toolkit::detach(pickFile(shown), "screen file pick"); };
    well.onFile = [this, shown](std::string path) { toolkit::detach(useFile(shown, path), "screen file"); };
    well.onRejected = video ? &ShowcaseScreenSourceCard::_notAVideo : &ShowcaseScreenSourceCard::_notAPicture;
    // Clearing the file goes back to the home screen, the one kind that needs no file; this also
    // drops a pending kind.
    well.onClear = [this] { _choose(ShowcaseScreenKind::appIcon); };
    auto* mediaWell = new ShowcaseMediaWell(std::move(well));
    mediaWell->setObjectName("showcase-screen-file");
    rows.push_back(mediaWell);
    // The recent list mixes pictures and videos. With a.png in the well and a.png, b.mp4 and c.png
    // remembered, the picture row offers only c.png. The path is read back from the well because
    // `well` was moved from.
    ShowcaseRecentRowOptions recent;
    for (const std::string& path : container_.read(showcaseRecentMediaProvider).screen) {
      if (mediaWell->options().path == path) continue;
      if (accepted.count(showcaseExtensionOf(path)) == 0) continue;
      recent.paths.push_back(path);
    }
    recent.isVideo = [](const std::string& path) { return _videoExtensions().count(showcaseExtensionOf(path)) > 0; };
    recent.onPick = [this, shown](std::string path) { toolkit::detach(useFile(shown, path), "screen file"); };
    auto* recentRow = new ShowcaseRecentRow(std::move(recent));
    recentRow->setObjectName("showcase-screen-recent");
    rows.push_back(recentRow);
  }

  // 4 to 9: the own icon and the neighbours, on the main screen's home screen.
  std::optional<AppIconDeviceScene> scene;
  // The scene stays empty on the outer card, before the catalog has loaded and for a device the
  // catalog doesn't list; the icon rows are then left out. `hinge` is used further down to decide
  // whether the outer screen counts for the wallpaper.
  bool hinge = false;
  if (slot_ == ShowcaseScreenSlot::main) {
    const auto catalog = container_.read(showcaseSceneCatalogProvider);
    if (catalog.value()) {
      if (const ShowcaseCatalogEntry* entry = (*catalog.value())[settings.deviceId]) {
        scene = showcaseSceneOf(*entry, settings.iconPlacement);
        hinge = entry->hinge.has_value();
      }
    }
  }
  // Tests the stored source, not the shown kind: the icon rows stay while a picture or video is
  // only pending and go once its file is committed.
  if (slot_ == ShowcaseScreenSlot::main && isHome(source) && scene) {
    ShowcaseIconWellOptions icon;
    icon.path = settings.iconImage;
    icon.extensions = _pictureExtensions();
    icon.onPick = [this] { toolkit::detach(_chooseOwnIcon(), "own icon pick"); };
    icon.onFile = [this](std::string path) { _setOwnIcon(path); };
    icon.onRejected = &ShowcaseScreenSourceCard::_notAPicture;
    // Works on the settings handed over at commit time, so clearing the icon undoes no other
    // change made since the rows were built.
    icon.onClear = [this] {
      _commitSettings([](const ShowcaseSettings& s) {
        ShowcaseSettings next = s;
        next.iconImage.reset();
        return next;
      });
    };
    auto* iconWell = new ShowcaseIconWell(std::move(icon), &container_);
    iconWell->setObjectName("showcase-screen-own-icon");
    iconWell->setMinimumHeight(iconWell->sizeHint().height());
    // The well (with the app name beside the icon) is taller than a property row: it stands
    // under its label at the full width.
    auto* iconLabel = new PropertyGroupLabel(localized("Your icon"));
    new KestruneTooltip(iconLabel, localized("A picture of your app icon, shown in place of this one"), std::nullopt,
                        TooltipPlacement::bottom);
    rows.push_back(iconLabel);
    rows.push_back(iconWell);
    // The icon in use is left out. With no own icon set, the comparison is unequal for each path
    // and the full list is offered.
    ShowcaseRecentRowOptions recentIcons;
    for (const std::string& path : container_.read(showcaseRecentMediaProvider).icons)
      if (settings.iconImage != path) recentIcons.paths.push_back(path);
    recentIcons.iconTiles = true;
    recentIcons.onPick = [this](std::string path) { _setOwnIcon(path); };
    auto* recentIconRow = new ShowcaseRecentRow(std::move(recentIcons));
    recentIconRow->setObjectName("showcase-screen-recent-icons");
    rows.push_back(recentIconRow);

    const ShowcaseSide gridSide = showcaseGridSideOf(*scene);
    const ShowcaseSide dockSide = showcaseDockSideOf(*scene);
    auto sideLabel = [](const ShowcaseSide& side) { return localized(side == ShowcaseSide::left ? "Left" : "Right"); };
    // One segmented row per side the icon can take; `placed` puts the chosen side into the placement.
    auto sideRow = [&](const char* label, ShowcaseSide value, const char* tooltip, const char* key,
                       std::function<ShowcaseIconPlacement(ShowcaseSide)> placed) {
      PropertySegmentedOptions<ShowcaseSide> options;
      options.label = localized(label);
      options.options = {ShowcaseSide::left, ShowcaseSide::right};
      options.value = value;
      options.labelOf = sideLabel;
      options.tooltip = localized(tooltip);
      // The choice replaces the whole placement, with the other side taken from build time. With
      // grid left and dock right, choosing Right for the grid commits {right, right}. The
      // placement is part of the signature, so the rows are then rebuilt and capture the new
      // sides.
      options.onChanged = [this, placed = std::move(placed)](const ShowcaseSide& side) {
        _commitSettings([placement = placed(side)](const ShowcaseSettings& s) {
          ShowcaseSettings next = s;
          next.iconPlacement = placement;
          return next;
        });
      };
      auto* row = new PropertySegmented<ShowcaseSide>(std::move(options));
      row->setObjectName(key);
      rows.push_back(row);
    };
    // A negative slotColumn or dockSlot means the scene has no such place for the icon, so the row
    // for it is left out. A scene with both gets both rows.
    if (scene->slotColumn >= 0) {
      sideRow("Grid", gridSide, "Which side of its row the icon sits on", "showcase-screen-grid-side",
              [dockSide](ShowcaseSide side) { return ShowcaseIconPlacement{side, dockSide}; });
    }
    if (scene->dockSlot >= 0) {
      sideRow("Dock", dockSide, "Which side of the dock the icon sits on", "showcase-screen-dock-side",
              [gridSide](ShowcaseSide side) { return ShowcaseIconPlacement{gridSide, side}; });
    }
    std::vector<KestruneDropdownOption<ShowcaseDecoyStyle>> styles{
        {ShowcaseDecoyStyle::colourful, localized("Colourful")},
        {ShowcaseDecoyStyle::monochrome, localized("Monochrome")},
        {ShowcaseDecoyStyle::dark, localized("Dark")},
        {ShowcaseDecoyStyle::none, localized("None")}};
    auto* style = new KestruneDropdown<ShowcaseDecoyStyle>(settings.decoyStyle, styles, [this](const ShowcaseDecoyStyle& v) {
      _commitSettings([v](const ShowcaseSettings& s) {
        ShowcaseSettings next = s;
        next.decoyStyle = v;
        return next;
      });
    });
    auto* styleRow = new PropertyRow(localized("Neighbours"), style, nullptr, localized("The other apps around your icon"));
    styleRow->setObjectName("showcase-screen-decoy-style");
    rows.push_back(styleRow);
    rows.push_back(new PropertyGroupLabel(localized("Your apps")));
    ShowcaseIconGridWellOptions grid;
    grid.icons = settings.decoyIcons;
    grid.names = std::map<std::string, std::string>(settings.decoyNames.begin(), settings.decoyNames.end());
    grid.extensions = _pictureExtensions();
    grid.onPick = [this] { toolkit::detach(chooseDecoyIcons(), "decoy icons pick"); };
    grid.onChanged = [this](std::vector<std::string> paths) { _setDecoys(paths); };
    grid.onRejected = &ShowcaseScreenSourceCard::_notAPicture;
    grid.onRename = [this](std::string path, std::string name) {
      _commitSettings(
          [path, name](const ShowcaseSettings& s) {
            // Keeps one entry per path and the order of the list. From {a.png: "A"}, renaming
            // a.png to "C" changes that entry in place, while naming b.png appends a second one.
            ShowcaseDecoyNames names = s.decoyNames;
            auto it = std::find_if(names.begin(), names.end(), [&](const auto& entry) { return entry.first == path; });
            if (it != names.end()) {
              it->second = name;
            } else {
              names.emplace_back(path, name);
            }
            ShowcaseSettings::Changes c;
            c.decoyNames = names;
            return s.copyWith(c);
          },
          "App name");
    };
    auto* gridWell = new ShowcaseIconGridWell(std::move(grid));
    gridWell->setObjectName("showcase-screen-decoy-icons");
    rows.push_back(gridWell);
  }

  // 10: the home screens' wallpaper, shared by both screens.
  if (slot_ == ShowcaseScreenSlot::main && (isHome(settings.screen) || (hinge && isHome(settings.outerScreen)))) {
    // Also offered when the main screen shows a picture but the outer screen of a hinged device
    // shows a home screen. The hinge is known only once the catalog has loaded, so the picker may
    // appear on a later rebuild.
    auto* wallpaper = new ShowcaseWallpaperPicker(&container_);
    wallpaper->setObjectName("showcase-screen-wallpaper");
    rows.push_back(wallpaper);
  }

  // 11 and 12: the clip's start and end.
  if (const auto* clip = std::get_if<VideoScreen>(&source)) {
    // Copied out of the local `source`, because the drag callback runs long after this method has
    // returned. The copy's path and end stay current, since a change to either alters the
    // signature and rebuilds the rows.
    const VideoScreen video = *clip;
    PropertyScrubOptions start;
    start.label = localized("Start");
    // Stored in milliseconds, edited in seconds: 1500 ms shows as 1.5 s.
    start.value = video.startMs / 1000.0;
    start.min = 0.0;
    start.max = 600.0;
    start.step = 0.1;
    start.decimals = 1;
    start.suffix = std::string("s");
    start.tooltip = localized("Where in the clip the video begins");
    // Dragging only previews; the edit is committed when the drag ends, in _endStart().
    start.onChanged = [this, video](double seconds) { _previewStart(video, seconds); };
    start.onChangeEnd = [this](double) { _endStart(); };
    auto* startRow = new PropertyScrub(std::move(start));
    startRow->setObjectName("showcase-screen-start");
    rows.push_back(startRow);
    QPointer<PropertyScrub> startPtr(startRow);
    // Called by refresh() in place of a rebuild, for a drag or a start changed elsewhere. It does
    // nothing if the row is gone or the value already matches, so the input isn't given new
    // options needlessly.
    refreshStart_ = [this, startPtr](const ShowcaseTimeline& t) {
      if (!startPtr) return;
      const ShowcaseScreenSource now = sourceOf(t.settings);
      if (const auto* v = std::get_if<VideoScreen>(&now)) {
        ScrubInputOptions o = startPtr->scrub()->options();
        if (o.value == v->startMs / 1000.0) return;
        o.value = v->startMs / 1000.0;
        startPtr->scrub()->setOptions(std::move(o));
      }
    };
    PropertySegmentedOptions<ShowcaseClipEnd> end;
    end.label = localized("At the end");
    end.options = {ShowcaseClipEnd::loop, ShowcaseClipEnd::hold};
    end.value = video.end;
    end.labelOf = [](const ShowcaseClipEnd& e) { return localized(e == ShowcaseClipEnd::loop ? "Loop" : "Hold"); };
    // Reads the source again instead of using `video`: the start is not in the signature, so the
    // captured one can be old. If the row was built at 0 ms and the start dragged to 2000,
    // choosing Hold must keep 2000. `this->` is needed because the local `timeline` hides the
    // method.
    end.onChanged = [this](const ShowcaseClipEnd& e) {
      const auto t = this->timeline();
      if (!t) return;
      const ShowcaseScreenSource now = sourceOf(t->settings);
      if (const auto* v = std::get_if<VideoScreen>(&now)) _commit(VideoScreen{v->path, v->startMs, e});
    };
    auto* endRow = new PropertySegmented<ShowcaseClipEnd>(std::move(end));
    endRow->setObjectName("showcase-screen-end");
    rows.push_back(endRow);
  }

  auto* stack = new PropertyStack(rows);
  rows_ = stack;
  body_->layout()->addWidget(stack);
  stack->show();
  (void)self;
}

// ---- operations ----

void ShowcaseScreenSourceCard::_choose(ShowcaseScreenKind kind) {
  // The home screen needs no file and is committed at once. The pending kind is cleared before the
  // commit, so a refresh set off by it already draws the new state.
  if (kind == ShowcaseScreenKind::appIcon) {
    pendingKind_.reset();
    _commit(AppIconScreen{});
    refresh();
    return;
  }
  const std::optional<ShowcaseTimeline> t = timeline();
  // Choosing the stored kind again only drops the pending one: with a picture stored and Video
  // pending, Picture brings the file back without an edit. Another kind waits in pendingKind_
  // until useFile() has a usable file.
  if (t && kindOf(sourceOf(t->settings)) == kind) {
    pendingKind_.reset();
  } else {
    pendingKind_ = kind;
  }
  // Needed because pendingKind_ changed without any provider telling the listeners.
  refresh();
}

// The card can be deleted while the dialog is open, hence the check of `self` before any member is
// used again. The picker is held by value so that its captures live as long as the task it
// started. After a cancel, the pending kind remains and the user can try again.
QCoro::Task<void> ShowcaseScreenSourceCard::pickFile(ShowcaseScreenKind kind) {
  QPointer<ShowcaseScreenSourceCard> self(this);
  const ShowcaseScreenFilePick pick = container_.read(showcaseScreenFilePickProvider);
  auto task = pick(kind);
  const std::optional<std::string> path = co_await std::move(task);
  if (!self || !path) co_return;
  QCoro::Task<void> using_ = useFile(kind, *path);
  co_await std::move(using_);
}

// Common path for picked, dropped and recent files. A file that fails the check changes nothing:
// the kind stays pending and the file isn't remembered.
QCoro::Task<void> ShowcaseScreenSourceCard::useFile(ShowcaseScreenKind kind, std::string path) {
  QPointer<ShowcaseScreenSourceCard> self(this);
  QCoro::Task<bool> checking = showcaseScreenMediaUsable(container_, kind, path);
  const bool usable = co_await std::move(checking);
  if (!self || !usable) co_return;
  pendingKind_.reset();
  container_.notifier(showcaseRecentMediaProvider).add(ShowcaseRecentKind::screen, path);
  // Copied so that the change below needs no access to the card when it runs; the commit is
  // detached and nothing here waits for it.
  const ShowcaseScreenSlot slot = slot_;
  // Passed on only for pictures; for a video it stays empty.
  std::optional<std::string> picture;
  if (kind == ShowcaseScreenKind::picture) picture = path;
  toolkit::detach(commitShowcaseScreenMedia(
                      container_, this,
                      [kind, path, slot](const ShowcaseTimeline& t) { return showcaseWithScreenMedia(t, kind, path, slot); },
                      picture),
                  "screen media");
  // Redraws without the pending kind straight away. If the commit lands later, the listeners
  // refresh the rows again.
  refresh();
}

// Replaces only this card's screen in the timeline it is given, so the other screen and the
// remaining settings keep their values at commit time.
void ShowcaseScreenSourceCard::_commit(const ShowcaseScreenSource& source) {
  const ShowcaseScreenSlot slot = slot_;
  commitShowcaseEdit(
      container_, this,
      [source, slot](const ShowcaseTimeline& t) {
        ShowcaseSettings s = t.settings;
        (slot == ShowcaseScreenSlot::outer ? s.outerScreen : s.screen) = source;
        return t.withSettings(s);
      },
      localized("Screen"));
}

// Writes straight to the studio state instead of going through commitShowcaseEdit(), so the
// viewport can follow the drag while no edit is committed per movement.
void ShowcaseScreenSourceCard::_previewStart(const VideoScreen& source, double seconds) {
  const std::optional<ShowcaseTimeline> t = timeline();
  if (!t) return;
  // Set once per drag, before the first write, so it holds the showcase as it was before the drag;
  // later calls leave it alone.
  if (!dragBase_) dragBase_ = t;
  // Rounds instead of truncating, so a product just under a whole millisecond doesn't lose one.
  // 1.5 s gives 1500, and a negative value is clamped to 0.
  const std::int64_t startMs = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::llround(seconds * 1000)));
  ShowcaseSettings s = t->settings;
  (slot_ == ShowcaseScreenSlot::outer ? s.outerScreen : s.screen) = VideoScreen{source.path, startMs, source.end};
  container_.notifier(appIconStudioProvider).setShowcase(t->withSettings(s));
}

// Turns the previews into one edit. Taking dragBase_ out and emptying it lets the next drag record
// its own origin; if nothing was previewed there is no base and nothing is committed.
void ShowcaseScreenSourceCard::_endStart() {
  const std::optional<ShowcaseTimeline> base = std::exchange(dragBase_, std::nullopt);
  const std::optional<ShowcaseTimeline> previewed = timeline();
  if (!base || !previewed) return;
  // The base goes back before the commit, which would otherwise start from a state that already
  // has the new start. For a drag from 0 over 700 to 1500 ms, the state returns to 0 and the
  // single commit takes it to 1500.
  container_.notifier(appIconStudioProvider).setShowcase(*base);
  const ShowcaseTimeline next = *previewed;
  commitShowcaseEdit(container_, this, [next](const ShowcaseTimeline&) { return next; }, localized("Screen"));
}

QCoro::Task<void> ShowcaseScreenSourceCard::_chooseOwnIcon() {
  QPointer<ShowcaseScreenSourceCard> self(this);
  const ShowcaseOwnIconPick pick = container_.read(showcaseOwnIconPickProvider);
  auto task = pick();
  const std::optional<std::string> path = co_await std::move(task);
  if (!self || !path) co_return;
  _setOwnIcon(*path);
}

// The dialog, a dropped file and the recent tiles all end here, so an icon is remembered whichever
// way it came.
void ShowcaseScreenSourceCard::_setOwnIcon(const std::string& path) {
  container_.notifier(showcaseRecentMediaProvider).add(ShowcaseRecentKind::icon, path);
  _commitSettings([path](const ShowcaseSettings& s) {
    ShowcaseSettings next = s;
    next.iconImage = path;
    return next;
  });
}

QCoro::Task<void> ShowcaseScreenSourceCard::chooseDecoyIcons() {
  QPointer<ShowcaseScreenSourceCard> self(this);
  const ShowcaseDecoyIconsPick pick = container_.read(showcaseDecoyIconsPickProvider);
  auto task = pick();
  const std::optional<std::vector<std::string>> picked = co_await std::move(task);
  if (!self || !picked || picked->empty()) co_return;
  // The list is read after the dialog has closed, so icons changed in the meantime are not
  // overwritten. If two icons are set and added() still returns two, there is nothing new and no
  // edit is made.
  const std::optional<ShowcaseTimeline> t = timeline();
  const std::vector<std::string> current = t ? t->settings.decoyIcons : std::vector<std::string>{};
  const std::vector<std::string> next = ShowcaseIconGridWell::added(current, *picked);
  if (next.size() > current.size()) _setDecoys(next);
}

// Compares with the list before the commit, since afterwards no path would look new. From {a, b}
// to {b, c} only c is remembered, and the committed list is exactly {b, c}. Empty paths are
// skipped for the recents but stay in the committed list.
void ShowcaseScreenSourceCard::_setDecoys(const std::vector<std::string>& paths) {
  const std::optional<ShowcaseTimeline> t = timeline();
  const std::vector<std::string> current = t ? t->settings.decoyIcons : std::vector<std::string>{};
  auto& recents = container_.notifier(showcaseRecentMediaProvider);
  for (const std::string& path : paths) {
    if (path.empty() || std::find(current.begin(), current.end(), path) != current.end()) continue;
    recents.add(ShowcaseRecentKind::icon, path);
  }
  _commitSettings([paths](const ShowcaseSettings& s) {
    ShowcaseSettings::Changes c;
    c.decoyIcons = paths;
    return s.copyWith(c);
  });
}

// The change runs on the settings of the timeline given at commit time, not on those the rows were
// built from. It is copied into the inner function, so the caller's function object need not
// outlive the call.
void ShowcaseScreenSourceCard::_commitSettings(const std::function<ShowcaseSettings(const ShowcaseSettings&)>& change,
                                               const std::string& label) {
  commitShowcaseEdit(
      container_, this, [change](const ShowcaseTimeline& t) { return t.withSettings(change(t.settings)); },
      localized(label));
}

// These use no state of the card, so the wells can hold them as plain callbacks without capturing
// it.
void ShowcaseScreenSourceCard::_notAPicture() { warn("That file is not a picture Kestrune can read."); }
void ShowcaseScreenSourceCard::_notAVideo() { warn("That file is not a video Kestrune can play - use MP4 or MOV."); }

}  // namespace kestrune
