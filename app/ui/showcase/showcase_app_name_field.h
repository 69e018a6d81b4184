#pragma once
// The app's name beside its icon: a one-line field on the brief's name. Enter and losing the
// focus both commit the trimmed text as one "App name" step (an unchanged name records
// none); while the field is not focused it follows the brief, so an undo shows in it.
#include <QWidget>

#include "app/ui/widgets/kit_widget.h"
#include "toolkit/state/provider_container.h"

class QLineEdit;

namespace kestrune {

class ShowcaseAppNameField : public QWidget {
 public:
  explicit ShowcaseAppNameField(toolkit::ProviderContainer* container = nullptr, QWidget* parent = nullptr);
  ~ShowcaseAppNameField() override;

  QLineEdit* field() const { return field_; }
  QSize sizeHint() const override { return QSize(160, 32); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void commit();
  void follow(const std::string& name);

  toolkit::ProviderContainer* container_;
  QLineEdit* field_;
  toolkit::Subscription subscription_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
