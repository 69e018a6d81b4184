/*
 * Builds a property row around a colour swatch and keeps that button for the row's whole life.
 * Construction takes two passes, because the control must exist before the base class is built,
 * while the anchor needs the row itself.
 */
#include "app/ui/widgets/property/property_color.h"

#include <QHBoxLayout>
#include <QLayout>

#include "app/ui/widgets/color_swatch_button.h"

namespace kestrune {

QWidget* PropertyColor::makeControl(const Options& options) {
  auto* holder = new QWidget;
  auto* l = new QHBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  l->addStretch(1);
  // No anchor yet: this runs before key_ is initialised, and the constructor supplies it
  // afterwards.
  auto* button = new ColorSwatchButton({.fill = options.fill,
                                  .onChanged = options.onChanged,
                                  .onChangeEnd = options.onChangeEnd,
                                  .anchor = nullptr},
                                 holder);
  l->addWidget(button);
  return holder;
}

PropertyColor::PropertyColor(Options options, QWidget* parent)
    : PropertyRow(options.label, makeControl(options), nullptr, std::nullopt, parent),
      options_(std::move(options)),
      key_(this) {
  // Item 0 is the stretch that pushes the swatch right, item 1 the button; changing makeControl's
  // order breaks this.
  button_ = dynamic_cast<ColorSwatchButton*>(child()->layout()->itemAt(1)->widget());
  button_->setOptions({.fill = options_.fill,
                       .onChanged = options_.onChanged,
                       .onChangeEnd = options_.onChangeEnd,
                       .anchor = key_});
}

void PropertyColor::setFill(FillStylePtr fill) {
  options_.fill = std::move(fill);
  button_->setOptions({.fill = options_.fill,
                       .onChanged = options_.onChanged,
                       .onChangeEnd = options_.onChangeEnd,
                       .anchor = key_});
}

}  // namespace kestrune
