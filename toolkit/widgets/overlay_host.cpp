/*
 * Keeps a sorted list of floating surfaces per window and raises them in that order whenever the
 * window's children change. Inserting reparents, sorts and restacks at once; a child leaving the
 * window only schedules a restack, which also drops entries whose widget was deleted. A follower
 * link works beside this: it filters events of the target and its ancestors and recomputes the
 * follower's position from them. Both kinds of filter only observe and let each event go on to its
 * receiver.
 */
#include "toolkit/widgets/overlay_host.h"

#include <QChildEvent>
#include <QEvent>
#include <QTimer>

#include <algorithm>

namespace toolkit {

OverlayHost& OverlayHost::of(QWidget* widget) {
  QWidget* window = widget->window();
  // Only direct children count, because a dialog parented to this window may carry a host of its
  // own deeper in the tree.
  if (auto* host = window->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly)) return *host;
  return *new OverlayHost(window);
}

OverlayHost::OverlayHost(QWidget* window) : QObject(window), window_(window) {
  window_->installEventFilter(this);
}

void OverlayHost::insert(QWidget* surface, int band) {
  // Removing first prevents a duplicate entry and gives a reinserted surface a new order number,
  // so it moves to the top of its band. It also hides the surface, so the caller has to show it
  // again.
  remove(surface);
  if (surface->parentWidget() != window_) surface->setParent(window_);
  entries_.push_back({surface, band, nextOrder_++});
  // Band decides first, then age: orders 1 and 2 in band 0 come before order 0 in band 100.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.band != b.band ? a.band < b.band : a.order < b.order; });
  restack();
}

void OverlayHost::remove(QWidget* surface) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.surface == surface; });
  if (it == entries_.end()) return;
  entries_.erase(it);
  // A null argument can match an entry whose widget is already deleted, hence the check.
  if (surface) surface->hide();
}

bool OverlayHost::contains(const QWidget* surface) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.surface == surface; });
}

std::vector<QWidget*> OverlayHost::entries() const {
  std::vector<QWidget*> out;
  for (const auto& e : entries_) {
    if (e.surface) out.push_back(e.surface);
  }
  return out;
}

// Walks up from the widget, so the innermost enclosing surface wins. The walked pointer is never
// null inside the loop, so entries of deleted widgets cannot match.
QWidget* OverlayHost::entryOf(const QWidget* widget) const {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    for (const auto& e : entries_) {
      if (e.surface == w) return e.surface;
    }
    if (w == window_) break;
  }
  return nullptr;
}

void OverlayHost::restack() {
  restackPending_ = false;
  // Dead entries must go before the loop below, which dereferences every surface. Raising from
  // bottom to top leaves the last entry uppermost.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.surface; }),
                 entries_.end());
  restacking_ = true;
  for (const auto& e : entries_) e.surface->raise();
  restacking_ = false;
}

void OverlayHost::scheduleRestack() {
  if (restackPending_) return;
  restackPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // A direct restack in the meantime clears the flag, and this queued one then has nothing to
    // do.
    if (restackPending_) restack();
  });
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && !restacking_) {
    // Another child added or raised above the overlay: put the overlay back on top.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved ||
        event->type() == QEvent::ZOrderChange) {
      if (event->type() == QEvent::ChildAdded) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        // The child may still be under construction, so only its kind and address are used. A
        // surface being inserted is not listed yet and causes one extra restack here.
        if (child->isWidgetType() && !contains(static_cast<QWidget*>(child))) restack();
      }
      if (event->type() == QEvent::ChildRemoved) scheduleRestack();
    }
  }
  return false;
}

// ---- FollowerLink ----

FollowerLink::FollowerLink(QWidget* target, QWidget* follower, QPointF targetAnchor, QPointF followerAnchor,
                           QPointF offset)
    : QObject(follower),
      target_(target),
      follower_(follower),
      targetAnchor_(targetAnchor),
      followerAnchor_(followerAnchor),
      offset_(offset) {
  watchChain();
  follower_->installEventFilter(this);
  if (target) {
    connect(target, &QObject::destroyed, this, [this] {
      if (follower_) follower_->hide();
    });
  }
}

FollowerLink::~FollowerLink() {
  for (auto& w : watched_) {
    if (w) w->removeEventFilter(this);
  }
}

void FollowerLink::watchChain() {
  for (auto& w : watched_) {
    if (w) w->removeEventFilter(this);
  }
  watched_.clear();
  // When an ancestor moves, the target itself gets no event, so every widget up to and including
  // the window is watched.
  for (QWidget* w = target_; w; w = w->parentWidget()) {
    w->installEventFilter(this);
    watched_.push_back(w);
    if (w->isWindow()) break;
  }
}

void FollowerLink::setWanted(bool wanted) {
  wanted_ = wanted;
  update();
}

void FollowerLink::setOffset(QPointF offset) {
  offset_ = offset;
  update();
}

void FollowerLink::update() {
  if (!follower_) return;
  const bool targetShown = target_ && target_->isVisible();
  if (!wanted_ || !targetShown) {
    follower_->hide();
    return;
  }
  QWidget* parent = follower_->parentWidget();
  const QSize fs = follower_->size();
  const QPointF targetPoint(target_->width() * targetAnchor_.x(), target_->height() * targetAnchor_.y());
  const QPoint global = target_->mapToGlobal(QPoint(0, 0));
  // Going through global coordinates lets target and follower have different parents; a follower
  // without a parent is placed in global coordinates directly.
  const QPoint origin = parent ? parent->mapFromGlobal(global) : global;
  const QPointF at = QPointF(origin) + targetPoint + offset_ -
                     QPointF(fs.width() * followerAnchor_.x(), fs.height() * followerAnchor_.y());
  // Moved before it is shown, so it does not appear at its old place first.
  follower_->move(at.toPoint());
  if (!follower_->isVisible()) follower_->show();
}

bool FollowerLink::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      // update() itself moves, shows and hides the follower, and reacting to that would schedule
      // updates endlessly. Its resize does matter, since the anchor is a fraction of its size.
      if (watched == follower_ && event->type() != QEvent::Resize) break;  // its own show and move
      // The filter runs before the watched widget handles the event, so placement waits for the
      // next turn of the event loop.
      QTimer::singleShot(0, this, [this] { update(); });
      // Hiding does not wait for that turn, or the follower would outlast its target for a moment.
      if (watched != follower_ && (event->type() == QEvent::Hide) && follower_) follower_->hide();
      break;
    case QEvent::ParentChange:
      if (watched != follower_) {
        // A new parent means other ancestors, so the filters on the old chain are removed and the
        // new chain is watched.
        watchChain();
        update();
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace toolkit
