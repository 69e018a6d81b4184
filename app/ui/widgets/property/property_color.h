#pragma once
// The colour row of the property panels: a label and, at the right end, a colour swatch
// button whose picker opens beside the whole row, and stays beside it across rebuilds.
#include <QPointer>

#include <functional>
#include <string>

#include "app/core/fill_style.h"
#include "app/ui/widgets/property/property_rows.h"

namespace kestrune {

class ColorSwatchButton;

class PropertyColor : public PropertyRow {
 public:
  struct Options {
    std::string label;
    FillStylePtr fill;
    std::function<void(FillStylePtr)> onChanged;
    std::function<void(FillStylePtr)> onChangeEnd;
  };
  explicit PropertyColor(Options options, QWidget* parent = nullptr);
  // A new fill updates the row in place.
  void setFill(FillStylePtr fill);
  ColorSwatchButton* button() const { return button_; }
  // The anchor the picker opens beside: this row.
  QPointer<QWidget> anchorKey() const { return key_; }

 private:
  static QWidget* makeControl(const Options& options);
  ColorSwatchButton* button_ = nullptr;
  Options options_;
  QPointer<QWidget> key_;
};

}  // namespace kestrune
