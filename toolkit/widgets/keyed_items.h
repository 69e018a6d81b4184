#pragma once
// Identity of what a widget draws itself: a widget whose items are not widgets of their own
// answers where the item with a key sits. Widgets themselves are found by objectName.
#include <QRect>
#include <QString>

#include <optional>

namespace toolkit {

class KeyedItems {
 public:
  virtual ~KeyedItems() = default;
  // The item's rectangle in the widget's coordinates, or none when it has no such item.
  virtual std::optional<QRect> rectForKey(const QString& key) const = 0;
};

}  // namespace toolkit
