#pragma once
// The right-hand panel of the showcase screen: every hand-edited value of the showcase sits on
// one of its cards, grouped on five tabs (ShowcaseInspectorTabs). It follows the showcase, the
// catalog, the playhead and the pending viewport edits, and writes every change into the
// showcase timeline as one undo step through the edit scope above it.
//
// Edits: one-shot controls call changeTimeline; controls with a start and an end call beginEdit, then
// changeTimeline for each step (applied live, no step recorded) and endEdit, which records the whole
// gesture as one step. Lane values go through writeTrack (the lane's only key at 0 ms while
// the lane was empty when the gesture began, else a key at the playhead), the camera through
// writeCamera.
#include <QCoroTask>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/online/polyhaven/poly_haven_client.h"
#include "app/services/polyhaven/showcase_poly_haven_env_store.h"
#include "app/services/showcase/showcase_timeline.h"
#include "app/state/showcase/showcase_inspector_tab_state.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/inspector/showcase_inspector_cards.h"
#include "app/ui/showcase/inspector/showcase_inspector_layout.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class KestruneCard;
class KestruneSwitch;
class PropertyScrub;
class ShowcaseInspectorTabs;
class ShowcaseKeyDiamond;

// The unit the tab strip shows: a card (or the "Advanced" heading) at its placement.
class ShowcaseTabbedCard : public QWidget {
 public:
  ShowcaseTabbedCard(ShowcaseInspectorCard card, QWidget* child, QWidget* parent = nullptr);
  ShowcaseInspectorCard card() const { return card_; }
  const ShowcaseCardPlacement& placement() const { return placement_; }
  QWidget* child() const { return child_; }

 private:
  ShowcaseInspectorCard card_;
  ShowcaseCardPlacement placement_;
  QWidget* child_;
};

class ShowcaseInspector : public QWidget {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kCardSpacing = 10;

  explicit ShowcaseInspector(QWidget* parent = nullptr,
                             toolkit::ProviderContainer& container = toolkit::ProviderContainer::application());
  ~ShowcaseInspector() override;

  // "showcase-diamond-" and the lane's name.
  static std::string diamondKey(ShowcaseTrackId track);

  toolkit::ProviderContainer& container() const { return container_; }

  // ---- the edits the rows use ----
  // The studio's showcase and the playhead, read at call time.
  std::optional<ShowcaseTimeline> _timeline() const;
  std::int64_t _at() const;
  void changeTimeline(const ShowcaseTimeline& next, const std::string& label);
  std::optional<ShowcaseTimeline> beginEdit();
  // The label is a copy: the callers' labels live in the closures of the controls' end
  // callbacks, which the refresh that putting the live state back starts may replace.
  void endEdit(std::string label);
  ShowcaseTimeline writeTrack(const ShowcaseTimeline& timeline, ShowcaseTrackId track, const ShowcaseKeyValue& value);
  ShowcaseTimeline writeCamera(const ShowcaseTimeline& timeline,
                                const std::function<ShowcaseCameraKey(const ShowcaseCameraKey&)>& update);
  ShowcaseCameraKey _cameraNow(const ShowcaseTimeline& timeline) const;
  struct ScrubExtras {
    int decimals = 0;
    double step = 1;
    std::optional<std::string> tooltip{};
    std::optional<std::string> unit{};
  };
  // A scrub row whose steps apply `update` to the current showcase, one gesture under
  // `commitLabel`.
  PropertyScrub* scrubRow(const std::string& label, double value,
                          std::function<ShowcaseTimeline(const ShowcaseTimeline&, double)> update,
                          const std::string& commitLabel, double max, double min, ScrubExtras extras);
  PropertyScrub* scrubRow(const std::string& label, double value,
                          std::function<ShowcaseTimeline(const ShowcaseTimeline&, double)> update,
                          const std::string& commitLabel, double max, double min) {
    return scrubRow(label, value, std::move(update), commitLabel, max, min, ScrubExtras{});
  }
  bool inGesture() const { return gestureStart_.has_value(); }
  // The showcase as the running gesture found it (none between gestures).
  const std::optional<ShowcaseTimeline>& _gestureStart() const { return gestureStart_; }

  // ---- the video length ----
  // The Duration row's end: asks before keys past the new length go; a refusal puts the
  // showcase of the gesture's start back without an undo step.
  QCoro::Task<void> _endDuration();

  // The next layout seed of the objects (a random 1 .. 2147483647 unless replaced).
  static std::function<std::int64_t()> debugNextPropSeed;

  // ---- the fold row ----
  static constexpr int kFoldSpringMs = 140;
  static constexpr double kFoldSnapZone = 15;
  double foldAngleAt(const ShowcaseTimeline& timeline, std::int64_t tMs) const;
  void foldStart();
  void foldChanged(double raw);
  void foldEnd();
  void _springFoldTo(double target);
  void _foldSnapTick(double value);
  void _foldSnapLand();
  void _writeFold(double angle);
  double foldNow() const { return foldNow_; }
  bool springing() const { return springing_; }
  // Adds the row itself (for a device that folds or opens), keyed "showcase-fold-angle".
  void addFoldRow(ShowcaseCardRows& rows, const ShowcaseInspectorFrame& frame);

  // ---- what is shown ----
  ShowcaseInspectorTabs* tabs() const { return tabs_; }
  // The made card of an id (none when not made).
  ShowcaseTabbedCard* tabbedCard(ShowcaseInspectorCard card) const;
  KestruneCard* cardFrame(ShowcaseInspectorCard card) const;
  // The entries of a tab's list, in order: a card id, or none for the "Advanced" heading.
  std::vector<ShowcaseTabEntry> entriesOf(ShowcaseInspectorTab shownTab) const;
  const std::optional<ShowcaseInspectorFrame>& frame() const { return frame_; }
  // How often the cards were made (a refresh in place does not count).
  int buildCount() const { return builds_; }
  // Brings the panel to the providers' values now (it does so on every change by itself).
  void refresh();

  bool preparingEnvironment() const { return preparingEnvironment_; }
  void setPreparingEnvironment(bool preparing);

  // ---- light, grade and environment ----
  // The settings without their look: any hand edit of a light, the grade or the ambient
  // share ends the applied look.
  static ShowcaseSettings lit(const ShowcaseSettings& settings);
  // The rim (or fill) spot light set, or cleared for none, then lit.
  static ShowcaseSettings _putSpot(const ShowcaseSettings& settings, const std::optional<ShowcaseSpotLight>& spot,
                                   bool rim);
  // The spot light a card's switch sets when turned on.
  static ShowcaseSpotLight _defaultSpot(bool rim);
  // The settings with the grade stored (none when it is neutral), then lit.
  static ShowcaseSettings withGrade(const ShowcaseSettings& settings, const ShowcaseGrade& grade);
  struct LightChanges {
    std::optional<std::uint32_t> color{};
    std::optional<double> elevation{};
    std::optional<double> intensity{};
    std::optional<double> softness{};
    std::optional<double> yaw{};
  };
  // A copy of the key-light setting with the given fields replaced.
  static ShowcaseLightSetting withLightChanges(const ShowcaseLightSetting& light, const LightChanges& changes);
  // The Color card's rows, and the rows and header switch of the Rim light and Fill light
  // cards (the rows show while the light is set).
  ShowcaseCardRows _gradeRows(const ShowcaseInspectorFrame& frame);
  ShowcaseCardRows _spotRows(const ShowcaseInspectorFrame& frame, bool rim);
  KestruneSwitch* _spotSwitch(const ShowcaseInspectorFrame& frame, bool rim);
  // The environment's name, key colour and thumbnail as its tile shows them.
  static std::string environmentName(const ShowcaseCatalogEntry* entry, const std::string& environmentId,
                                      const std::vector<ShowcasePolyHavenEnvRecord>& records);
  static std::uint32_t environmentKeyColor(const ShowcaseCatalogEntry* entry, const std::string& environmentId,
                                            const std::vector<ShowcasePolyHavenEnvRecord>& records);
  // Only while the library's listing exists in this run; it is never started from here.
  std::optional<std::string> _environmentThumbnail(const ShowcaseCatalogEntry* entry,
                                                   const std::string& environmentId) const;
  // Opens the HDRI browser; an installed pick goes to useEnvironment.
  void _browseEnvironments();
  // Prepares a library environment for the showcase (the tile busy meanwhile) and selects it
  // as one "Environment" step; a failure leaves the environment and says so.
  QCoro::Task<void> useEnvironment(PolyHavenAsset asset);
  // Follows the library's listing once it exists (for the environment thumbnail).
  void watchPolyHavenListing();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct WorkspaceTuple {
    std::int64_t playheadMs = 0;
    std::optional<ShowcaseCameraKey> pendingCamera;
    std::optional<ShowcaseLensKey> pendingLens;
    std::optional<ShowcaseBlurKey> pendingBlur;
    bool operator==(const WorkspaceTuple&) const = default;
  };
  struct MadeCard {
    ShowcaseInspectorCard id;
    ShowcaseTabbedCard* tabbed = nullptr;
    KestruneCard* frame = nullptr;  // none for cards that draw their own
    ShowcaseKeyDiamond* diamond = nullptr;
    std::vector<ShowcaseCardRows::Refresh> refreshers{};
  };

  std::optional<ShowcaseInspectorFrame> makeFrame();
  void build(const ShowcaseInspectorFrame& frame);
  void update(const ShowcaseInspectorFrame& frame);
  void clear();
  ShowcaseTabbedCard* card(ShowcaseInspectorCard id, const ShowcaseInspectorFrame& frame, MadeCard& made);
  ShowcaseTabbedCard* tabbed(ShowcaseInspectorCard id, QWidget* view);
  void applyAdvancedOpen();
  void commit(const ShowcaseTimeline& next, const std::string& label);
  void setLive(const ShowcaseTimeline& next);
  std::optional<ShowcaseStage> stage() const;
  bool foldSnapOn() const;

  toolkit::ProviderContainer& container_;
  std::vector<toolkit::Subscription> subscriptions_;
  ShowcaseInspectorTabs* tabs_ = nullptr;
  std::vector<MadeCard> cards_;
  std::optional<ShowcaseInspectorFrame> frame_;
  std::optional<ShowcaseInspectorShape> shape_;
  std::shared_ptr<const ShowcaseAssetCatalog> catalog_;
  WorkspaceTuple workspace_;
  int builds_ = 0;
  bool refreshing_ = false;
  bool refreshAgain_ = false;
  bool preparingEnvironment_ = false;
  toolkit::Subscription listingWatch_;

  // The edits.
  std::optional<ShowcaseTimeline> gestureStart_;
  std::optional<ShowcaseCameraKey> cameraBase_;

  // The fold.
  double foldNow_ = 0;
  double springFrom_ = 0;
  double springTo_ = 0;
  bool springing_ = false;
  bool snapped_ = false;
  bool endAfterSpring_ = false;
  std::unique_ptr<QVariantAnimation> foldSnap_;
};

}  // namespace kestrune
