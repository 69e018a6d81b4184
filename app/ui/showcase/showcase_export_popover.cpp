/*
 * Builds the export options panel once and keeps it in step with the providers. Control changes
 * are written to the providers, whose listeners call refresh; refresh then reads all values anew
 * and sets the controls and texts, so the providers stay the one source of truth. The two export
 * buttons just call the functions handed to the constructor. Without a timeline the content is
 * hidden and the panel takes no room and paints nothing.
 */
#include "app/ui/showcase/showcase_export_popover.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "app/core/localization.h"
#include "app/services/showcase/showcase_export_pixels.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/widgets/kestrune_card.h"
#include "app/ui/widgets/kestrune_cta_button.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_switch.h"
#include "app/ui/widgets/property/property_rows.h"

namespace kestrune {

namespace {

// The object name serves as the key by which refresh picks a label's colour and by which a widget
// can be found from outside. Word wrap lets long translations grow downwards within the fixed
// width.
QLabel* smallText(QWidget* parent, const char* key) {
  auto* l = new QLabel(parent);
  l->setObjectName(key);
  l->setFont(uiFont(12));
  l->setWordWrap(true);
  return l;
}

}  // namespace

std::string showcaseExportSummary(std::int64_t durationMs, int fps, toolkit::Size size) {
  // The placeholders are numbered so that a translation can reorder them. 2500 ms becomes "2.5",
  // and the sizes are rounded to whole pixels.
  return localized("%1$@ s \u00B7 %2$@ fps \u00B7 %3$@ x %4$@",
                   {QString::number(double(durationMs) / 1000.0, 'f', 1).toStdString(), std::to_string(fps),
                    std::to_string(std::lround(size.width)), std::to_string(std::lround(size.height))});
}

ShowcaseExportPanel::ShowcaseExportPanel(std::function<void()> onExportVideo, std::function<void()> onExportFrame,
                                         QWidget* parent, toolkit::ProviderContainer& container)
    : QWidget(parent), container_(container), watcher_([this] { refresh(); }) {
  setObjectName("showcase-export-panel");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The panel follows the size of its content, which makes it 0 x 0 while content_ is hidden.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  // A separate content widget lets refresh hide everything while the panel itself stays in place
  // and keeps listening.
  content_ = new QWidget(this);
  content_->setFixedWidth(320);
  outer->addWidget(content_);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(0);

  auto* aaRow = new QWidget(content_);
  auto* aaLine = new QHBoxLayout(aaRow);
  aaLine->setContentsMargins(0, 0, 0, 0);
  auto* aaLabel = new QLabel(QString::fromStdString(localized("Enhanced anti-aliasing")), aaRow);
  aaLabel->setObjectName("showcase-export-antialiasing-label");
  aaLabel->setFont(uiFont(13));
  aaLine->addWidget(aaLabel, 1);
  // The callbacks below hold this pointer, not the panel, so the container has to outlive the
  // controls.
  toolkit::ProviderContainer* c = &container_;
  switch_ = new KestruneSwitch(container_.read(showcaseExportAntialiasingProvider),
                               [c](bool v) { c->notifier(showcaseExportAntialiasingProvider).set(v); }, aaRow);
  switch_->setObjectName("showcase-export-antialiasing");
  switch_->setAccessibleName(QString::fromStdString(localized("Enhanced anti-aliasing")));
  aaLine->addWidget(switch_);
  column->addWidget(aaRow);
  auto* hint = smallText(content_, "showcase-export-hint");
  hint->setText(QString::fromStdString(localized("Smooths bright edges in PNG and video. Takes longer to export.")));
  column->addWidget(hint);
  column->addSpacing(8);

  auto* videoBody = new QWidget;
  auto* videoColumn = new QVBoxLayout(videoBody);
  videoColumn->setContentsMargins(0, 0, 0, 0);
  videoColumn->setSpacing(8);
  PropertySegmentedOptions<ShowcaseExportResolution> ro;
  ro.label = localized("Resolution");
  // The order here is the order of the segments: index 0 is 1080p and index 1 is 4K.
  ro.options = {ShowcaseExportResolution::p1080, ShowcaseExportResolution::p4k};
  ro.value = container_.read(showcaseExportResolutionProvider);
  ro.onChanged = [c](const ShowcaseExportResolution& r) { c->notifier(showcaseExportResolutionProvider).set(r); };
  ro.labelOf = [](const ShowcaseExportResolution& r) {
    return r == ShowcaseExportResolution::p4k ? localized("4K") : localized("1080p");
  };
  resolution_ = new PropertySegmented<ShowcaseExportResolution>(ro);
  videoColumn->addWidget(resolution_);
  summary_ = smallText(videoBody, "showcase-export-summary");
  videoColumn->addWidget(summary_);
  auto* video = new KestruneCtaButton({.label = localized("Export video"), .height = 36});
  video->setObjectName("showcase-export-video");
  // The function is moved into the button, so the parameter must not be used after this line.
  video->setOnPressed(std::move(onExportVideo));
  videoColumn->addWidget(video);
  column->addWidget(new KestruneCard(
      {.title = localized("Video"), .icon = glyphs::kPhosphorVideoCamera}, videoBody, content_));
  column->addSpacing(8);

  auto* frameBody = new QWidget;
  auto* frameColumn = new QVBoxLayout(frameBody);
  frameColumn->setContentsMargins(0, 0, 0, 0);
  frameColumn->setSpacing(8);
  frame_ = smallText(frameBody, "showcase-export-frame-time");
  frameColumn->addWidget(frame_);
  auto* still = new KestruneSecondaryButton({.label = localized("Save PNG"), .height = 36});
  still->setObjectName("showcase-export-frame");
  still->setOnPressed(std::move(onExportFrame));
  frameColumn->addWidget(still);
  column->addWidget(new KestruneCard(
      {.title = localized("Frame"), .icon = glyphs::kPhosphorFrameCorners}, frameBody, content_));

  // Generic, because the four providers deliver different types. The value itself is ignored, as
  // refresh reads everything again.
  auto again = [this](const auto&) { refresh(); };
  subscriptions_.push_back(container_.listen(showcaseTimelineProvider, again));
  subscriptions_.push_back(container_.listen(showcaseExportResolutionProvider, again));
  subscriptions_.push_back(container_.listen(showcaseExportAntialiasingProvider, again));
  // The workspace holds the playhead, so the frame time follows it as it moves.
  subscriptions_.push_back(container_.listen(showcaseWorkspaceProvider, again));
  // Fills in the texts and colours from the present state instead of waiting for a first change.
  // It has to come after the widgets are built, since refresh uses them unchecked.
  refresh();
}

ShowcaseExportPanel::~ShowcaseExportPanel() = default;

QString ShowcaseExportPanel::summaryText() const { return summary_->text(); }
QString ShowcaseExportPanel::frameText() const { return frame_->text(); }

// Runs for provider changes and palette changes alike, so it must stay correct when called
// repeatedly and in any state. Without a timeline it stops after hiding the content; the old texts
// remain but are not seen.
void ShowcaseExportPanel::refresh() {
  const std::optional<ShowcaseTimeline> timeline = container_.read(showcaseTimelineProvider);
  content_->setVisible(bool(timeline));
  if (!timeline) return;
  const KestrunePalette& p = watcher_.palette();
  // The #AARRGGBB form keeps the alpha of the palette colour, which a plain #RRGGBB name would
  // drop.
  const QString muted = toQColor(p.textMuted).name(QColor::HexArgb);
  const QString primary = toQColor(p.textPrimary).name(QColor::HexArgb);
  // The search is recursive and also reaches labels nested inside the cards and controls. A label
  // added later turns muted as well unless its object name is excepted here.
  for (auto* l : content_->findChildren<QLabel*>()) {
    l->setStyleSheet(QString("color: %1; background: transparent;")
                         .arg(l->objectName() == "showcase-export-antialiasing-label" ? primary : muted));
  }
  const ShowcaseExportResolution resolution = container_.read(showcaseExportResolutionProvider);
  switch_->setValue(container_.read(showcaseExportAntialiasingProvider));
  resolution_->setValue(resolution);
  // A 9:16 timeline gives 1080 x 1920 at 1080p and 2160 x 3840 at 4K.
  const toolkit::Size size = showcaseExportSize(timeline->settings.aspect, resolution);
  summary_->setText(QString::fromStdString(
      showcaseExportSummary(timeline->settings.durationMs, timeline->settings.fps, size)));
  // The playhead is in milliseconds and is shown in seconds with two decimals: 1500 reads "1.50".
  const std::int64_t playhead = container_.read(showcaseWorkspaceProvider).playheadMs;
  frame_->setText(QString::fromStdString(
      localized("Frame at %@ s", {QString::number(double(playhead) / 1000.0, 'f', 2).toStdString()})));
  update();
}

void ShowcaseExportPanel::paintEvent(QPaintEvent*) {
  // The panel's own background and border would otherwise be drawn around content that is hidden.
  // A parent paints before its children, so the box lies beneath them.
  if (!content_->isVisible()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const KestrunePalette& p = watcher_.palette();
  toolkit::BoxDecoration d;
  d.color = toQColor(p.surface);
  d.border = toolkit::BorderSide{toQColor(p.border), 1};
  d.radius = 12;
  toolkit::paintBoxDecoration(painter, QRectF(content_->geometry()), d);
}

}  // namespace kestrune
