/*
 * Keeps a process-wide list of marked widgets, split into covers and places to avoid, with string
 * keys that lead back to the widget. A marker adds its key when built and takes it out in its
 * destructor; being a QObject child of the widget, it goes when the widget goes, so callers have
 * nothing to clean up.
 */
#include "app/ui/learn/tour_anchor.h"

#include <algorithm>

namespace kestrune {

TourAnchorRegistry& TourAnchorRegistry::instance() {
  static TourAnchorRegistry* r = new TourAnchorRegistry();  // lives as long as the process
  return *r;
}

void TourAnchorRegistry::add(std::vector<Key>& list, const Key& key, QWidget* surface) {
  list.push_back(key);
  surfaces_.push_back({key, surface});
}

void TourAnchorRegistry::remove(std::vector<Key>& list, const Key& key) {
  list.erase(std::remove(list.begin(), list.end(), key), list.end());
  surfaces_.erase(std::remove_if(surfaces_.begin(), surfaces_.end(), [&](const auto& s) { return s.first == key; }),
                  surfaces_.end());
}

QWidget* TourAnchorRegistry::surfaceOf(const Key& key) const {
  for (const auto& [k, w] : surfaces_) {
    if (k == key) return w;
  }
  return nullptr;
}

std::optional<QRect> TourAnchorRegistry::rectOf(const Key& key) const {
  QWidget* w = surfaceOf(key);
  if (!w) return std::nullopt;
  return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

TourMarker::TourMarker(QWidget* surface, Kind kind) : QObject(surface), kind_(kind) {
  static quint64 next = 0;
  // Both kinds share the counter, which is raised before use: the first marker gets number 1, and
  // no two markers get the same one.
  key_ = QStringLiteral("tour-%1-%2").arg(kind == Kind::cover ? "cover" : "avoid").arg(++next);
  auto& r = TourAnchorRegistry::instance();
  r.add(kind_ == Kind::cover ? r.covers_ : r.avoid_, key_, surface);
}

TourMarker::~TourMarker() {
  auto& r = TourAnchorRegistry::instance();
  r.remove(kind_ == Kind::cover ? r.covers_ : r.avoid_, key_);
}

TourMarker* tourCover(QWidget* surface) { return new TourMarker(surface, TourMarker::Kind::cover); }
TourMarker* tourAvoid(QWidget* surface) { return new TourMarker(surface, TourMarker::Kind::avoid); }

}  // namespace kestrune
