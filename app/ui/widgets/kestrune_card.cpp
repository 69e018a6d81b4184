/*
 * Builds a card from an optional title row and a body that can fold away. A tap on the header of a
 * collapsible card reaches toggle(), which reports the wanted state and, if the owner does not
 * control it, also applies it. applyExpanded() then turns the chevron and starts the body. The
 * body animates a fraction between 0 and 1 and scales its size hint by it, so the movement itself
 * comes from the layouts around it.
 */
#include "app/ui/widgets/kestrune_card.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "app/ui/motion/mode_reveal.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"
#include "toolkit/widgets/curves.h"

namespace kestrune {

namespace {

// Both are private use code points, so they are chevrons only in the icon font that GlyphBox uses
// by default.
constexpr char32_t kChevronDown = 0xE136;
constexpr char32_t kChevronRight = 0xE13A;

// A glyph of the icon font in a box of its own size.
class GlyphBox : public QWidget {
 public:
  // `family` is kept as a bare pointer, so the string has to outlive the box, as a literal or a
  // constant does.
  GlyphBox(char32_t glyph, double size, QWidget* parent, const char* family = kPhosphorFontFamily)
      : QWidget(parent), glyph_(glyph), size_(size), family_(family) {
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    // Presses on the glyph fall through to the header, which handles the tap for its whole area.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setGlyph(char32_t glyph) {
    glyph_ = glyph;
    update();
  }
  void setColor(QColor color) {
    color_ = color;
    update();
  }
  char32_t glyph() const { return glyph_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintGlyph(p, QRectF(rect()), family_, glyph_, size_, color_);
  }

 private:
  char32_t glyph_;
  double size_;
  const char* family_;
  QColor color_;
};

// A single line of text that asks for its full width but accepts any smaller one, down to 0, and
// then ends in an ellipsis.
class TitleText : public QWidget {
 public:
  TitleText(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    font_ = uiFont(10, 600);
    // Set before the font is measured: height, width hint and eliding all work from this one font,
    // spacing included.
    font_.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    setFixedHeight(int(std::ceil(QFontMetricsF(font_).height())));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  void setColor(QColor c) {
    color_ = c;
    update();
  }
  QSize sizeHint() const override {
    return QSize(int(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_))), height());
  }
  QSize minimumSizeHint() const override { return QSize(0, height()); }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color_);
    // Half a pixel of slack keeps a title that just fits from being elided over a rounding
    // difference.
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, width() + 0.5));
  }

 private:
  QString text_;
  QFont font_;
  QColor color_;
};

}  // namespace

class CardHeader : public QWidget {
 public:
  CardHeader(const KestruneCardOptions& options, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), onTap_(std::move(onTap)) {
    setObjectName("kestrune-card-header");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 10);
    row->setSpacing(0);
    if (options.icon) {
      icon_ = new GlyphBox(*options.icon, 14, this, options.iconFamily ? options.iconFamily : kPhosphorFontFamily);
      icon_->setObjectName("kestrune-card-icon");
      row->addWidget(icon_, 0, Qt::AlignVCenter);
      row->addSpacing(6);
    }
    // Needs a title to be set, as it is read without a test; the card creates a header only in
    // that case.
    title_ = new TitleText(QString::fromStdString(*options.title).toUpper(), this);
    title_->setObjectName("kestrune-card-title");
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Adding it to the row makes the header its parent, so it is deleted along with the header.
    if (options.trailing) row->addWidget(options.trailing, 0, Qt::AlignVCenter);
    if (options.collapsible) {
      row->addSpacing(4);
      chevron_ = new GlyphBox(kChevronDown, 12, this);
      chevron_->setObjectName("kestrune-card-chevron");
      row->addWidget(chevron_, 0, Qt::AlignVCenter);
      setCursor(Qt::PointingHandCursor);
    }
  }
  // Has to run once after construction too, since the glyphs and the title start without a valid
  // colour.
  void restyle(const KestrunePalette& p) {
    const QColor c = toQColor(p.textFaint);
    if (icon_) icon_->setColor(c);
    title_->setColor(c);
    if (chevron_) chevron_->setColor(c);
  }
  void setExpanded(bool expanded) {
    if (chevron_) chevron_->setGlyph(expanded ? kChevronDown : kChevronRight);
  }
  std::optional<char32_t> chevron() const {
    return chevron_ ? std::optional(chevron_->glyph()) : std::nullopt;
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (onTap_ && e->button() == Qt::LeftButton) down_ = true;
    e->accept();  // an opaque target
  }
  // A tap counts only if the left button went down on the header and the pointer is still inside
  // at release, so dragging off cancels it. `down_` is cleared before the callback, which
  // therefore finds the header at rest.
  void mouseReleaseEvent(QMouseEvent* e) override {
    const bool wasDown = down_;
    down_ = false;
    if (wasDown && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    e->accept();
  }

 private:
  std::function<void()> onTap_;
  bool down_ = false;
  GlyphBox* icon_ = nullptr;
  TitleText* title_ = nullptr;
  GlyphBox* chevron_ = nullptr;
};

// The padded body, shown at a fraction of its height while it opens or closes; the content
// stays anchored at the top and what lies below the fraction is cut off.
class CardBody : public QWidget {
 public:
  CardBody(QWidget* child, QMargins padding, bool expanded, QWidget* parent) : QWidget(parent) {
    // The content sits in a child that keeps its full height; this widget is the shorter window
    // onto it and clips the rest.
    content_ = new QWidget(this);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
    reveal_ = expanded ? 1 : 0;
    content_->setVisible(expanded);
    anim_.setDuration(KestruneCard::kAnimationMs);
    anim_.setEasingCurve(toolkit::curves::easeInOut());
    // Each step changes only the size hint. With a fixed vertical policy the layout then gives the
    // body exactly that height.
    QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      reveal_ = v.toDouble();
      updateGeometry();
    });
    QObject::connect(&anim_, &QVariantAnimation::finished, this, [this] {
      reveal_ = anim_.endValue().toDouble();
      // Content folded to nothing is hidden, so that its controls cannot be reached with the
      // keyboard.
      content_->setVisible(reveal_ > 0);
      updateGeometry();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  // Starts from the current fraction, so a reversal midway does not jump: closing at 0.4 runs from
  // 0.4 to 0. Opening makes the content visible before the first step, while an animated closing
  // leaves it visible until the end. The name hides QWidget::show() for callers of this class.
  void show(bool expanded, bool animate) {
    const double target = expanded ? 1 : 0;
    anim_.stop();
    if (expanded) content_->setVisible(true);
    if (!animate) {
      reveal_ = target;
      content_->setVisible(expanded);
      updateGeometry();
      return;
    }
    anim_.setStartValue(reveal_);
    anim_.setEndValue(target);
    anim_.start();
  }
  // Wrapping content is taller when narrow, so its height is asked for at the given width; other
  // content just uses its hint.
  int contentHeight(int width) const {
    if (content_->hasHeightForWidth()) return content_->heightForWidth(width);
    return content_->sizeHint().height();
  }
  // Content 200 px high at a fraction of 0.25 asks for 50. Without a width yet, the height is
  // worked out at the content's preferred width.
  QSize sizeHint() const override {
    const int w = width() > 0 ? width() : content_->sizeHint().width();
    return QSize(content_->sizeHint().width(), int(std::round(contentHeight(w) * reveal_)));
  }
  // The minimum height equals the hint, so a tight layout cannot squeeze the body below its
  // current fraction.
  QSize minimumSizeHint() const override { return QSize(content_->minimumSizeHint().width(), sizeHint().height()); }
  bool running() const { return anim_.state() == QAbstractAnimation::Running; }

 protected:
  // Uses the full content height and not height(), which would squash the content at every step of
  // the animation.
  void resizeEvent(QResizeEvent*) override { content_->setGeometry(0, 0, width(), contentHeight(width())); }
  bool event(QEvent* e) override {
    // The content is not in a layout of this widget, so when its needs change it is placed by hand
    // and the new size is passed upwards.
    if (e->type() == QEvent::LayoutRequest) {
      content_->setGeometry(0, 0, width(), contentHeight(width()));
      updateGeometry();
    }
    return QWidget::event(e);
  }

 private:
  QWidget* content_;
  double reveal_ = 1;
  QVariantAnimation anim_;
};

// The starting state is read from `options_`, since the parameter has been moved from by then. The
// body is created in that state, so the card appears without an opening animation.
KestruneCard::KestruneCard(KestruneCardOptions options, QWidget* child, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      uncontrolled_(options_.initiallyExpanded),
      child_(child),
      watcher_([this] {
        if (header_) header_->restyle(watcher_.palette());
        update();
      }) {
  surface_ = new QWidget;
  auto* column = new QVBoxLayout(surface_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (options_.title) {
    std::function<void()> onTap;
    if (options_.collapsible) onTap = [this] { toggle(); };
    header_ = new CardHeader(options_, std::move(onTap), surface_);
    header_->restyle(watcher_.palette());
    column->addWidget(header_);
  }
  body_ = new CardBody(child_, bodyPadding(), isExpanded(), surface_);
  column->addWidget(body_);
  // Takes up spare height, so header and body stay together at the top.
  column->addStretch(1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new ModeCascadeItem(surface_, this));
  // A new header shows the open chevron, which would be wrong on a card that starts closed.
  if (header_) header_->setExpanded(isExpanded());
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QWidget* KestruneCard::header() const { return header_; }

int KestruneCard::bodyHeight() const { return body_->height(); }

QMargins KestruneCard::bodyPadding() const {
  if (options_.padding) return *options_.padding;
  // Below a title the header's own bottom margin of 10 makes the gap, so the top padding drops to
  // 0.
  return QMargins(14, options_.title ? 0 : 14, 14, 14);
}

// `next` is fixed before the callback, which may itself change the state. A controlled card does
// not move here: it waits for the owner to call setExpanded().
void KestruneCard::toggle() {
  const bool next = !isExpanded();
  if (options_.onExpandedChanged) options_.onExpandedChanged(next);
  if (!options_.expanded) {
    uncontrolled_ = next;
    applyExpanded(true);
  }
}

// Compares the state in effect before and after, so setting the same value again starts no
// animation. An empty value hands control back to the card.
void KestruneCard::setExpanded(std::optional<bool> expanded) {
  const bool before = isExpanded();
  options_.expanded = expanded;
  if (isExpanded() != before) applyExpanded(true);
}

void KestruneCard::applyExpanded(bool animate) {
  if (header_) header_->setExpanded(isExpanded());
  body_->show(isExpanded(), animate);
}

void KestruneCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The default decoration is looked up at paint time, so a palette change needs only a repaint.
  toolkit::paintBoxDecoration(p, QRectF(rect()),
                              options_.decoration.value_or(KestruneDesignTokens::cardDecorationOf(watcher_.palette())));
}

}  // namespace kestrune
