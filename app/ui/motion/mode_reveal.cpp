/*
 * Wraps one optional child in a layout without margins or spacing, takes over its size policy and
 * has no system background painted.
 */
#include "app/ui/motion/mode_reveal.h"

#include <QVBoxLayout>

namespace kestrune {

ModeCascadeItem::ModeCascadeItem(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child_) {
    layout->addWidget(child_);
    setSizePolicy(child_->sizePolicy());
  }
  setAttribute(Qt::WA_NoSystemBackground);
}

}  // namespace kestrune
