#pragma once
// A row of equal-width selectable tiles over any value type: each tile shows an icon (or a
// small drawing) over its label, with its tooltip below after 400 ms. The selected tile is
// tinted with the accent and ignores taps; the highlight moves over 140 ms. Each tile's key is
// "showcase-source-tile-" followed by its value's text form.
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

template <typename T>
struct ShowcaseSourceTile {
  T value{};
  std::string label;
  std::optional<char32_t> icon;                         // a Phosphor glyph
  std::function<void(QPainter&, const QRectF&, const QColor&)> glyph;  // drawn instead of the icon when given
  std::string tooltip;
};

// One tile of the row (by index; the typed row owns the values).
class ShowcaseSourceTileView : public QWidget {
 public:
  ShowcaseSourceTileView(std::string label, std::optional<char32_t> icon,
                         std::function<void(QPainter&, const QRectF&, const QColor&)> glyph, const std::string& tooltip,
                         std::function<void()> onTap, QWidget* parent);
  bool selected() const { return selected_; }
  void setSelected(bool selected);
  // 0 .. 1: how far the highlight has come in.
  double highlight() const;
  const std::string& label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::string label_;
  std::optional<char32_t> icon_;
  std::function<void(QPainter&, const QRectF&, const QColor&)> glyph_;
  std::function<void()> onTap_;
  bool selected_ = false;
  bool pressed_ = false;
  QVariantAnimation anim_;
  PaletteWatcher watcher_;
};

class ShowcaseSourceTilesBase : public QWidget {
 public:
  static constexpr int kGap = 8;
  explicit ShowcaseSourceTilesBase(int tileHeight, QWidget* parent = nullptr);
  const std::vector<ShowcaseSourceTileView*>& tileViews() const { return views_; }
  QSize sizeHint() const override { return QSize(260, tileHeight_); }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void place();
  std::vector<ShowcaseSourceTileView*> views_;
  int tileHeight_;
};

template <typename T>
class ShowcaseSourceTiles : public ShowcaseSourceTilesBase {
 public:
  // "showcase-source-tile-" + the value's text form.
  static std::string tileKey(const std::string& textForm) { return "showcase-source-tile-" + textForm; }

  ShowcaseSourceTiles(std::vector<ShowcaseSourceTile<T>> tiles, std::optional<T> selected,
                      std::function<void(const T&)> onSelect, int tileHeight,
                      std::function<std::string(const T&)> textOf, QWidget* parent = nullptr)
      : ShowcaseSourceTilesBase(tileHeight, parent), tiles_(std::move(tiles)), onSelect_(std::move(onSelect)) {
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
      const ShowcaseSourceTile<T>& t = tiles_[i];
      const T value = t.value;
      auto* view = new ShowcaseSourceTileView(t.label, t.icon, t.glyph, t.tooltip, [this, value] {
        if (onSelect_) onSelect_(value);
      }, this);
      view->setObjectName(QString::fromStdString(tileKey(textOf(value))));
      views_.push_back(view);
    }
    setSelected(selected);
    place();
  }
  void setSelected(std::optional<T> selected) {
    selected_ = selected;
    for (std::size_t i = 0; i < tiles_.size(); ++i) views_[i]->setSelected(selected && *selected == tiles_[i].value);
  }
  const std::optional<T>& selected() const { return selected_; }
  const std::vector<ShowcaseSourceTile<T>>& tiles() const { return tiles_; }

 private:
  std::vector<ShowcaseSourceTile<T>> tiles_;
  std::function<void(const T&)> onSelect_;
  std::optional<T> selected_;
};

}  // namespace kestrune
