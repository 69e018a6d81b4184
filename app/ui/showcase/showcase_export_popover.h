#pragma once
// The body of the Export popover: the two export options (enhanced anti-aliasing and the
// video resolution), what a video export will produce, and the buttons that export a video
// or save the current frame as a PNG. It starts nothing itself: it calls the actions given.
// Empty while there is no showcase timeline.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "app/services/export/showcase_export_resolution.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/state/provider_container.h"

class QLabel;

namespace kestrune {

class KestruneSwitch;
class KestruneCard;
template <typename T>
class PropertySegmented;

// "6.0 s · 30 fps · 1080 x 1920".
std::string showcaseExportSummary(std::int64_t durationMs, int fps, toolkit::Size size);

class ShowcaseExportPanel : public QWidget {
 public:
  ShowcaseExportPanel(std::function<void()> onExportVideo, std::function<void()> onExportFrame,
                      QWidget* parent = nullptr,
                      toolkit::ProviderContainer& container = toolkit::ProviderContainer::application());
  ~ShowcaseExportPanel() override;
  QString summaryText() const;
  QString frameText() const;
  KestruneSwitch* antialiasingSwitch() const { return switch_; }
  PropertySegmented<ShowcaseExportResolution>* resolutionRow() const { return resolution_; }
  QWidget* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void refresh();

  toolkit::ProviderContainer& container_;
  QWidget* content_ = nullptr;
  KestruneSwitch* switch_ = nullptr;
  PropertySegmented<ShowcaseExportResolution>* resolution_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* frame_ = nullptr;
  std::vector<toolkit::Subscription> subscriptions_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
