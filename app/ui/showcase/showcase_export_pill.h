#pragma once
// The pill that floats over the viewport while an export runs: a spinner, what is being
// rendered, the cancel button and, for videos, a progress bar. Empty while no export runs.
#include <QWidget>

#include <string>

#include "app/state/showcase/showcase_export_state.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class KestruneContextToolbar;
class KestruneToolbarIconButton;

class ShowcaseExportPill : public QWidget {
 public:
  explicit ShowcaseExportPill(QWidget* parent = nullptr,
                              toolkit::ProviderContainer& container = toolkit::ProviderContainer::application());
  // What the pill says for the state.
  static std::string messageFor(const ShowcaseExportState& state);
  // The done part of the bar (0..1), none while no bar is shown.
  std::optional<double> barFraction() const;
  QString message() const;
  KestruneToolbarIconButton* cancelButton() const { return cancel_; }
  KestruneContextToolbar* toolbar() const { return toolbar_; }
  QWidget* bar() const { return bar_; }

 private:
  void rebuild(const ShowcaseExportState& state);

  toolkit::ProviderContainer& container_;
  KestruneContextToolbar* toolbar_ = nullptr;
  QWidget* text_ = nullptr;
  QWidget* spinner_ = nullptr;
  KestruneToolbarIconButton* cancel_ = nullptr;
  QWidget* bar_ = nullptr;
  ShowcaseExportState state_;
  toolkit::Subscription subscription_;
};

}  // namespace kestrune
