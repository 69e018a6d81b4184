#pragma once
// The live register of surfaces a guided tour would have to know about: covers (floating
// panels) and places to avoid (popovers and menus). A marker registers a key of its own
// while its surface is shown and removes it when the surface goes; the key finds the
// surface and its current rectangle.
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace kestrune {

class TourAnchorRegistry {
 public:
  using Key = QString;
  static TourAnchorRegistry& instance();

  const std::vector<Key>& covers() const { return covers_; }
  const std::vector<Key>& avoid() const { return avoid_; }
  // The surface of a registered key and where it is now (in its window).
  QWidget* surfaceOf(const Key& key) const;
  std::optional<QRect> rectOf(const Key& key) const;

 private:
  friend class TourMarker;
  TourAnchorRegistry() = default;
  void add(std::vector<Key>& list, const Key& key, QWidget* surface);
  void remove(std::vector<Key>& list, const Key& key);
  std::vector<Key> covers_;
  std::vector<Key> avoid_;
  std::vector<std::pair<Key, QPointer<QWidget>>> surfaces_;
};

// Marks `surface` for as long as it exists; a new marker registers a new key.
class TourMarker : public QObject {
 public:
  enum class Kind { cover, avoid };
  TourMarker(QWidget* surface, Kind kind);
  ~TourMarker() override;
  const QString& key() const { return key_; }

 private:
  Kind kind_;
  QString key_;
};

// TourCover(panel) and TourAvoid(popover): markers owned by their surface.
TourMarker* tourCover(QWidget* surface);
TourMarker* tourAvoid(QWidget* surface);

}  // namespace kestrune
