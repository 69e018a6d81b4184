#pragma once
// Files dragged onto the 3D viewport go where the user means them: pictures and screen
// videos onto the device's screens (both screens of a device with a cover screen when two
// are dropped), a lone square picture that looks like an app icon becomes the showcase's
// icon, and a project file is opened instead of the current one. The plan is a pure
// function; carrying it out is one undo step.
#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_timeline.h"
#include "app/services/showcase/showcase_values.h"
#include "app/vellicor_app/theme/kestrune_palette.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class ShowcaseFileDropWell;

struct ShowcaseViewportDropAssignment {
  ShowcaseScreenKind kind = ShowcaseScreenKind::picture;
  std::string path;
  ShowcaseScreenSlot slot = ShowcaseScreenSlot::main;
  bool operator==(const ShowcaseViewportDropAssignment&) const = default;
};

struct ShowcaseViewportDropPlan {
  std::optional<std::string> projectPath;
  std::vector<ShowcaseViewportDropAssignment> assignments;
  bool truncated = false;

  // Neither a project to open nor anything to put on a screen.
  bool refused() const { return !projectPath && assignments.empty(); }
  // Every assignment on its screen, in order.
  ShowcaseTimeline apply(const ShowcaseTimeline& timeline) const;

  static const ShowcaseViewportDropPlan& empty();
  bool operator==(const ShowcaseViewportDropPlan&) const = default;
};

// The picture extensions of screen content, then "mp4", "mov" and "m4v" when screen videos
// can be played, then "vellicor"; in that order, without repeats.
std::vector<std::string> showcaseViewportDropExtensions();

ShowcaseViewportDropPlan planShowcaseViewportDrop(const std::vector<std::string>& paths, bool unfolded,
                                                  bool hasCoverScreen);

// Carries a drop out on the showcase of `state`: opens a project, sets the app icon ("Your
// icon") or puts the media on the screens ("Screen"), with the notices of refused and cut
// drops. Nothing more happens once `context` is gone. `state` must outlive the task.
QCoro::Task<void> applyShowcaseViewportDrop(toolkit::ProviderContainer& state, const QWidget* context,
                                            std::vector<std::string> paths);

// Where a dropped project goes: the home view sets the handler while it is shown.
class ShowcaseProjectDrop {
 public:
  static std::function<void(const std::string&)> handler;
  // False without a handler; otherwise hands it the path.
  static bool open(const std::string& path);
};

// What the viewport shows while files are dragged over it: a dimmed, dashed frame with a
// card saying what a drop does. It ignores the pointer.
class ShowcaseViewportDropOverlay : public QWidget {
 public:
  explicit ShowcaseViewportDropOverlay(const KestrunePalette& palette, QWidget* parent = nullptr);
  void setPalette(const KestrunePalette& palette);
  // The card in the overlay's coordinates.
  QRectF cardRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  KestrunePalette palette_;
  QWidget* outline_ = nullptr;
};

// The viewport wrapped in the drop well of the viewport; disabled while an export runs.
class ShowcaseViewportDrop : public QWidget {
 public:
  explicit ShowcaseViewportDrop(QWidget* child,
                                toolkit::ProviderContainer& container = toolkit::ProviderContainer::application(),
                                QWidget* parent = nullptr);
  ~ShowcaseViewportDrop() override;

  void setDropEnabled(bool enabled);
  bool dropEnabled() const;
  QWidget* child() const { return child_; }
  ShowcaseFileDropWell* well() const { return well_; }
  // The hover overlay, shown only while files are dragged over the enabled viewport.
  ShowcaseViewportDropOverlay* overlay() const { return overlay_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Screen videos may have become playable since the last showing.
  void showEvent(QShowEvent* event) override;

 private:
  static std::set<std::string> acceptedExtensions();

  toolkit::ProviderContainer* container_;
  QWidget* child_;
  ShowcaseFileDropWell* well_ = nullptr;
  QWidget* stack_ = nullptr;
  ShowcaseViewportDropOverlay* overlay_ = nullptr;
  std::vector<toolkit::Subscription> subscriptions_;
};

}  // namespace kestrune
