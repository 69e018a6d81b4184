#pragma once
// The small building blocks of the backdrop pickers: a square swatch tile with a selection
// border and a tooltip, the tile that shows a fill, a section label, and the grid of the
// studio's background presets grouped by category. Tiles carry their label as objectName
// when no key is given.
#include <QWidget>

#include <functional>
#include <string>

#include "app/core/fill_style.h"
#include "app/ui/widgets/kit_widget.h"

class QPainter;

namespace kestrune {

class KestruneTooltip;

class SwatchTile : public QWidget {
 public:
  using Content = std::function<void(QPainter&, const QSizeF&)>;
  SwatchTile(std::string label, double side, bool selected, std::function<void()> onTap, Content content,
             QWidget* parent = nullptr);

  const std::string& label() const { return label_; }
  bool selected() const { return selected_; }
  void setSelected(bool selected);
  KestruneTooltip* tooltip() const { return tooltip_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::string label_;
  double side_;
  bool selected_;
  std::function<void()> onTap_;
  Content content_;
  bool down_ = false;
  KestruneTooltip* tooltip_;
  PaletteWatcher watcher_;
};

// A swatch tile painted with a fill.
class FillSwatch : public SwatchTile {
 public:
  FillSwatch(std::string label, FillStylePtr fill, double side, bool selected, std::function<void()> onTap,
             QWidget* parent = nullptr);
  const FillStylePtr& fill() const { return fill_; }

 private:
  FillStylePtr fill_;
};

// A section heading: the text in capitals, 9 px bold, spaced, in the faint text colour.
class PresetSectionLabel : public QWidget {
 public:
  explicit PresetSectionLabel(std::string text, QWidget* parent = nullptr);
  const std::string& text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string text_;
  PaletteWatcher watcher_;
};

// Every studio background preset by category, each category a label over a wrapping row of
// swatches; the swatch whose fill equals the current one is selected, a tap hands the
// preset's fill to `onFill`.
class PresetSwatchGrid : public QWidget {
 public:
  PresetSwatchGrid(std::function<void(FillStylePtr)> onFill, FillStylePtr current, double side,
                   QWidget* parent = nullptr);
  std::vector<FillSwatch*> swatches() const { return swatches_; }
  std::vector<PresetSectionLabel*> sectionLabels() const { return labels_; }

 private:
  std::vector<FillSwatch*> swatches_;
  std::vector<PresetSectionLabel*> labels_;
};

}  // namespace kestrune
