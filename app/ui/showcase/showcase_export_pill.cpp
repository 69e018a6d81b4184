/*
 * Shows the progress of an export as a small floating pill. showcaseExportProvider drives it: the
 * states it delivers go through rebuild, which hides the content when idle and otherwise sets the
 * text, the cancel button and the bar. A press on cancel goes to the provider's notifier, and the
 * pill changes once the new state comes back. The three helper widgets paint themselves, and two
 * of them hold the value that the pill's getters read back.
 */
#include "app/ui/showcase/showcase_export_pill.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/core/localization.h"
#include "app/ui/canvas/kestrune_context_toolbar.h"
#include "app/ui/showcase/showcase_keyframe_painters.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

namespace {

toolkit::Color toToolkit(const Color& c) { return toolkit::Color(toQColor(c).rgba()); }

// A 16 x 16 spinner, 6 px of padding on the left and 8 px on the right. It turns many times a
// second over the toolbar's frosted glass: it paints the toolbar's last surface beneath itself
// (it is opaque to the window), so that a turn does not make the toolbar blur the window again.
class PillSpinner : public QWidget {
 public:
  explicit PillSpinner(QWidget* parent) : QWidget(parent), spinner_(this) {
    setFixedSize(6 + 16 + 8, 16);
    // Qt then paints nothing beneath this widget, so paintEvent has to fill the rectangle before
    // it draws the arc.
    setAttribute(Qt::WA_OpaquePaintEvent);
    spinner_.setRunning(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The spinner is created without a parent and may sit some levels below the toolbar, so the
    // search climbs until it meets one.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
      if (auto* toolbar = dynamic_cast<KestruneContextToolbar*>(w)) {
        toolbar->paintSurfaceUnder(p, this);
        break;
      }
    }
    p.setRenderHint(QPainter::Antialiasing);
    spinner_.paint(p, QRectF(6, 0, 16, 16), toQColor(KestruneColors::accent()), 2);
  }

 private:
  KestruneSpinner spinner_;
};

// The message: 12 px, weight 500, one line cut with an ellipsis at 240 px, 6 px after it.
class PillText : public QWidget {
 public:
  explicit PillText(QWidget* parent) : QWidget(parent), watcher_([this] { update(); }) { setFixedHeight(16); }
  void setText(QString text) {
    text_ = std::move(text);
    // Text 100.2 px wide gives 101 + 6 = 107 px; text of 300 px stops at 240 + 6 = 246 px and is
    // elided when painted.
    const double w = std::min(240.0, QFontMetricsF(uiFont(12, 500)).horizontalAdvance(text_));
    setFixedWidth(int(std::ceil(w)) + 6);
    update();
  }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QFont f = uiFont(12, 500);
    p.setFont(f);
    p.setPen(toQColor(watcher_.palette().textPrimary));
    // Takes off the gap that setText added. The extra 0.5 px below keeps text that just fits from
    // being elided over a rounding difference.
    const double w = width() - 6;
    p.drawText(QRectF(0, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(f).elidedText(text_, Qt::ElideRight, w + 0.5));
  }

 private:
  QString text_;
  PaletteWatcher watcher_;
};

class PillBar : public QWidget {
 public:
  explicit PillBar(QWidget* parent) : QWidget(parent), watcher_([this] { update(); }) {
    setObjectName("showcase-export-bar");
    setFixedHeight(3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  void setFraction(double f) {
    fraction_ = f;
    update();
  }
  double fraction() const { return fraction_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      // The block ends the canvas's life before the image is drawn onto the widget.
      toolkit::Canvas canvas(image);
      ShowcaseBarPainter bar;
      bar.fraction = fraction_;
      bar.trackColor = toToolkit(atAlpha(watcher_.palette().textFaint, 0.4));
      for (const Color& c : KestruneColors::accentGradient()) bar.fill.colors.push_back(toToolkit(c));
      bar.paint(canvas, toolkit::Size{double(width()), double(height())});
    }
    QPainter(this).drawImage(0, 0, image);
  }

 private:
  double fraction_ = 0;
  PaletteWatcher watcher_;
};

}  // namespace

// The order of the checks matters: a cancel during the finishing phase still reads as stopping.
// done counts finished frames, so the frame in work is done + 1, held at total: 0 of 181 shows 1,
// and 400 of 181 shows 181.
std::string ShowcaseExportPill::messageFor(const ShowcaseExportState& s) {
  if (s.cancelling) return localized("Stopping...");
  if (s.phase == ShowcaseExportPhase::finishing) return localized("Finishing video...");
  if (s.kind == ShowcaseExportKind::frame) return localized("Rendering frame...");
  return localized("Rendering frame %@ of %@", {std::to_string(std::min(s.done + 1, s.total)), std::to_string(s.total)});
}

ShowcaseExportPill::ShowcaseExportPill(QWidget* parent, toolkit::ProviderContainer& container)
    : QWidget(parent), container_(container) {
  setObjectName("showcase-export-pill");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  // Keeps the pill at its layout's size hint, so it shrinks to 0 x 0 when rebuild hides both
  // children.
  column->setSizeConstraint(QLayout::SetFixedSize);
  spinner_ = new PillSpinner(nullptr);
  text_ = new PillText(nullptr);
  cancel_ = new KestruneToolbarIconButton(glyphs::kPhosphorClose, localized("Cancel"), nullptr);
  cancel_->setObjectName("showcase-export-cancel");
  toolbar_ = new KestruneContextToolbar({{spinner_, text_}, {cancel_}}, this);
  column->addWidget(toolbar_);
  bar_ = new PillBar(this);
  column->addWidget(bar_);
  // Subscribed last, because rebuild uses the toolbar, text, cancel button and bar without
  // checking them for null.
  subscription_ = container_.listen(
      showcaseExportProvider, [this](const ShowcaseExportState& s) { rebuild(s); }, true);
}

QString ShowcaseExportPill::message() const { return static_cast<PillText*>(text_)->text(); }

std::optional<double> ShowcaseExportPill::barFraction() const {
  // isVisibleTo asks whether the bar would show if the pill did, so the answer holds before the
  // window is on screen.
  if (!bar_->isVisibleTo(this)) return std::nullopt;
  return static_cast<PillBar*>(bar_)->fraction();
}

void ShowcaseExportPill::rebuild(const ShowcaseExportState& s) {
  state_ = s;
  if (s.phase == ShowcaseExportPhase::idle) {
    toolbar_->hide();
    bar_->hide();
    return;
  }
  toolbar_->show();
  static_cast<PillText*>(text_)->setText(QString::fromStdString(messageFor(s)));
  const std::string label = s.cancelling ? localized("Stopping...") : localized("Cancel");
  cancel_->tooltip()->setMessage(label);
  cancel_->setAccessibleName(QString::fromStdString(label));
  // A still cannot be stopped once it renders, so its export offers no cancel.
  const bool canCancel =
      !s.cancelling && s.phase != ShowcaseExportPhase::finishing && s.kind != ShowcaseExportKind::frame;
  // The action captures the container and not the pill, so the container has to outlive the
  // button.
  toolkit::ProviderContainer* container = &container_;
  // An empty action is what disables the button.
  cancel_->setOnPressed(canCancel ? KestrunePressable::Action([container] {
    container->notifier(showcaseExportProvider).cancel();
  })
                                  : KestrunePressable::Action());
  // Asking for more than one frame also keeps the division below away from a total of 0. With 9
  // done of 4 the ratio 2.25 is clamped to 1.
  const bool showBar = s.phase == ShowcaseExportPhase::rendering && s.total > 1;
  bar_->setVisible(showBar);
  if (showBar) static_cast<PillBar*>(bar_)->setFraction(std::clamp(double(s.done) / double(s.total), 0.0, 1.0));
}

}  // namespace kestrune
