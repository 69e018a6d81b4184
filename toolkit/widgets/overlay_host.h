#pragma once
// The overlay of a window: every floating surface (menus, popovers, tooltips, notices,
// dialogs and their barriers) is a child of the window's top-level widget, kept above the
// window's other children, newest on top within its band (higher bands above lower ones).
// A FollowerLink keeps a surface attached to a target widget and hides it with the target.
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace toolkit {

class OverlayHost : public QObject {
  Q_OBJECT
 public:
  // Bands: ordinary surfaces, and surfaces that stay above every other (notices).
  static constexpr int kDefaultBand = 0;
  static constexpr int kTopBand = 100;

  // The host of the window that `widget` belongs to (created on first use).
  static OverlayHost& of(QWidget* widget);

  QWidget* window() const { return window_; }
  // Reparents `surface` into the window and puts it on top of its band. A surface deleted
  // elsewhere leaves the host by itself.
  void insert(QWidget* surface, int band = kDefaultBand);
  // Takes the surface out of the overlay (it is hidden, not deleted).
  void remove(QWidget* surface);
  bool contains(const QWidget* surface) const;
  // The surfaces from the bottom to the top.
  std::vector<QWidget*> entries() const;
  // The overlay surface that holds `widget` (itself or an ancestor), or none.
  QWidget* entryOf(const QWidget* widget) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit OverlayHost(QWidget* window);
  void restack();
  void scheduleRestack();

  struct Entry {
    QPointer<QWidget> surface;
    int band;
    quint64 order;
  };
  QWidget* window_;
  std::vector<Entry> entries_;
  quint64 nextOrder_ = 0;
  bool restackPending_ = false;
  bool restacking_ = false;
};

// Attachment points on a rectangle, as fractions of its size: (0, 0) top left, (1, 1) bottom right.
namespace anchors {
inline constexpr QPointF topCenter{0.5, 0};
inline constexpr QPointF bottomCenter{0.5, 1};
inline constexpr QPointF centerLeft{0, 0.5};
inline constexpr QPointF centerRight{1, 0.5};
inline constexpr QPointF topLeft{0, 0};
inline constexpr QPointF bottomLeft{0, 1};
}  // namespace anchors

// Places `follower` (an overlay surface) so that its `followerAnchor` point lies on the
// target's `targetAnchor` point plus `offset`, and keeps it there while the target or any
// of its ancestors moves, resizes, shows or hides. The follower is hidden while the target
// is not visible (or is gone) and shown again (when wanted) with it.
class FollowerLink : public QObject {
  Q_OBJECT
 public:
  FollowerLink(QWidget* target, QWidget* follower, QPointF targetAnchor, QPointF followerAnchor,
               QPointF offset = {});
  ~FollowerLink() override;

  // Whether the owner wants the follower shown; it is visible only while the target is too.
  void setWanted(bool wanted);
  bool wanted() const { return wanted_; }
  // Places the follower again (after its size changed, for instance).
  void update();
  // Moves the attachment point by a new offset and places the follower there.
  void setOffset(QPointF offset);
  QPointF offset() const { return offset_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchChain();
  QPointer<QWidget> target_;
  QPointer<QWidget> follower_;
  QPointF targetAnchor_, followerAnchor_, offset_;
  std::vector<QPointer<QWidget>> watched_;
  bool wanted_ = false;
};

}  // namespace toolkit
