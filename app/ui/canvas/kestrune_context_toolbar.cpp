/*
 * Draws a floating pill that holds groups of widgets, together with its icon button, divider and
 * drop shadow. The toolbar lays out the widgets it is given, and its layout fixes its size. Move,
 * resize, visibility, parent and stacking events all lead to placeShadow, which keeps a sibling
 * widget aligned beneath the pill. Painting renders glass and border into an image that is both
 * drawn and kept, so that a child can later copy its own part of it as a backdrop.
 */
#include "app/ui/canvas/kestrune_context_toolbar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/ui/widgets/kestrune_brand_text.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_tooltip.h"

namespace kestrune {

KestruneToolbarIconButton::KestruneToolbarIconButton(char32_t icon, std::string tooltip, Action onPressed,
                                                     bool active, QWidget* parent)
    : KestrunePressable(parent), icon_(icon), active_(active) {
  setFixedSize(32, 32);
  tooltip_ = new KestruneTooltip(this, std::move(tooltip), std::nullopt, TooltipPlacement::top);
  setOnPressed(std::move(onPressed));
  refreshLook(false);
}

void KestruneToolbarIconButton::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  refreshLook();
}

void KestruneToolbarIconButton::setIcon(char32_t icon, const char* fontFamily) {
  // The family is compared by address, and only the pointer is stored, so the string must outlive
  // its use by the button.
  if (icon_ == icon && fontFamily_ == fontFamily) return;
  icon_ = icon;
  fontFamily_ = fontFamily;
  update();
}

ControlLook KestruneToolbarIconButton::targetLook() const {
  const auto& p = kitPalette();
  ControlLook look;
  // Active is tested first, so an active button keeps the accent look even without an action, and
  // hovering does not change it.
  if (active_) {
    look.surface.color = toQColor(p.accent);
    look.surface.radius = 6;
    look.surface.border = toolkit::BorderSide{QColor(0, 0, 0, 0), 1};
    look.content = Qt::white;
  } else {
    look.surface = KestruneLightFx::emissiveOf(p, effectiveHover() ? std::optional(GlowLevel::hover) : std::nullopt, 6);
    if (effectiveHover()) {
      look.content = toQColor(p.textPrimary);
    } else if (actionEnabled()) {
      look.content = toQColor(p.textSecondary);
    } else {
      look.content = toQColor(atAlpha(p.textMuted, 0.4));
    }
  }
  return look;
}

void KestruneToolbarIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ControlLook look = currentLook();
  toolkit::paintBoxDecoration(p, QRectF(rect()), look.surface);
  paintGlyph(p, QRectF(rect()), fontFamily_ ? fontFamily_ : kPhosphorFontFamily, icon_, 18, look.content);
}

// ---- context toolbar ----

toolkit::BoxShadow contextToolbarShadowOf(const KestrunePalette& p) {
  if (p.isDark()) return {QColor::fromRgba(0x59000000), QPointF(0, 8), 24, 0};
  return {QColor::fromRgba(0x1F000000), QPointF(0, 4), 16, 0};
}

namespace {
// The glass lies inside the 1 px border, hence its radius of 10 - 1 = 9.
constexpr int kOuterRadius = 10;
constexpr int kGlassRadius = 9;
constexpr int kMinHeight = 40;
constexpr int kGap = 4;
constexpr int kPadding = 4;

// Space around the pill for the shadow, which is clipped at the companion's edges. The dark
// shadow's offset of 8 plus its blur of 24 makes 32, within these 40; larger shadows need more
// room.
constexpr int kShadowRoom = 40;


// A sibling of the toolbar that can briefly outlive it, as it is removed with deleteLater; the
// guarded pointer then reads null and nothing is painted.
class ToolbarShadow : public QWidget {
 public:
  explicit ToolbarShadow(QWidget* toolbar) : toolbar_(toolbar), watcher_([this] { update(); }) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName("context-toolbar-shadow");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!toolbar_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pill starts at (40, 40) here because placeShadow extends the toolbar's geometry by the
    // same room on each side.
    toolkit::paintBoxShadow(p, QRectF(kShadowRoom, kShadowRoom, toolbar_->width(), toolbar_->height()),
                            kOuterRadius, contextToolbarShadowOf(watcher_.palette()));
  }

 private:
  QPointer<QWidget> toolbar_;
  PaletteWatcher watcher_;
};
}  // namespace

ContextToolbarGroupDivider::ContextToolbarGroupDivider(QWidget* parent)
    : QWidget(parent), watcher_([this] { update(); }) {
  setObjectName("context-toolbar-divider");
  setFixedSize(17, 22);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ContextToolbarGroupDivider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRectF(8, 0, 1, 22), toQColor(atAlpha(watcher_.palette().textFaint, 0.4)));
}

// Child widgets inherit the WindowText colour unless they set their own. The watcher's callback
// sets it again from the current palette, while the body sets the initial one.
KestruneContextToolbar::KestruneContextToolbar(std::vector<Group> groups, QWidget* parent)
    : QWidget(parent), watcher_([this] {
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, toQColor(watcher_.palette().textPrimary));
        setPalette(pal);
        update();
      }) {
  setObjectName("kestrune-context-toolbar");
  // The content's ambient text: primary text colour, 12 px, weight 500.
  setFont(uiFont(12, 500));
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, toQColor(watcher_.palette().textPrimary));
  setPalette(pal);
  auto* row = new QHBoxLayout(this);
  // The 1 px border, then the glass box with 4 px of horizontal padding around the row.
  row->setContentsMargins(1 + kPadding, 1, 1 + kPadding, 1);
  row->setSpacing(0);
  // Dividers carry their own side space, so the 4 px gap goes only between widgets of one group.
  // An empty group still gets its divider: {{a}, {}, {b}} gives a, divider, divider, b.
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) {
      auto* divider = new ContextToolbarGroupDivider(this);
      row->addWidget(divider, 0, Qt::AlignVCenter);
      items_.push_back(divider);
    }
    for (std::size_t i = 0; i < groups[g].size(); ++i) {
      if (i > 0) row->addSpacing(kGap);
      row->addWidget(groups[g][i], 0, Qt::AlignVCenter);
      items_.push_back(groups[g][i]);
    }
  }
  row->addStrut(kMinHeight);  // the glass box is at least 40 px high
  row->setSizeConstraint(QLayout::SetFixedSize);  // as narrow as its content
}

KestruneContextToolbar::~KestruneContextToolbar() {
  // The shadow belongs to the toolbar's parent, not to the toolbar, so it must be removed here.
  // The pointer is already null if the parent destroyed it first.
  if (shadow_) shadow_->deleteLater();
}

bool KestruneContextToolbar::event(QEvent* e) {
  const bool handled = QWidget::event(e);
  switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::ZOrderChange:
      // Restacking the shadow sends ZOrderChange to the shadow, not to this toolbar, so this does
      // not call itself again.
      placeShadow();
      break;
    default:
      break;
  }
  return handled;
}

void KestruneContextToolbar::placeShadow() {
  QWidget* parent = parentWidget();
  if (!parent) {
    if (shadow_) shadow_->hide();
    return;
  }
  if (!shadow_) shadow_ = new ToolbarShadow(this);
  // setParent hides a widget, so visibility is set after it, and stackUnder needs both widgets to
  // share a parent.
  if (shadow_->parentWidget() != parent) shadow_->setParent(parent);
  // A 50 x 42 toolbar at (100, 50) gives a shadow widget of 130 x 122 at (60, 10).
  shadow_->setGeometry(geometry().adjusted(-kShadowRoom, -kShadowRoom, kShadowRoom, kShadowRoom));
  shadow_->setVisible(isVisible());
  shadow_->stackUnder(this);
}

QSize KestruneContextToolbar::sizeHint() const {
  QSize s = QWidget::sizeHint();
  // The extra 2 are the top and bottom border: a row of 24 px widgets gives 40 + 2 = 42.
  return QSize(s.width(), std::max(s.height(), kMinHeight + 2));
}

QImage KestruneContextToolbar::paintedSurface() const {
  const qreal ratio = devicePixelRatioF();
  QImage surface((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  surface.setDevicePixelRatio(ratio);
  // A new QImage has undefined pixels; clearing it also leaves the corners outside the rounded
  // border see-through.
  surface.fill(Qt::transparent);
  QPainter p(&surface);
  p.setRenderHint(QPainter::Antialiasing);
  const KestrunePalette& pal = watcher_.palette();
  const QRectF outer(rect());
  paintGlassFill(p, this, outer.adjusted(1, 1, -1, -1), kGlassRadius, pal);
  toolkit::BoxDecoration border;
  border.border = toolkit::BorderSide{toQColor(atAlpha(pal.textFaint, 0.5)), 1};
  border.radius = kOuterRadius;
  toolkit::paintBoxDecoration(p, outer, border);
  return surface;
}

void KestruneContextToolbar::paintEvent(QPaintEvent*) {
  surface_ = paintedSurface();
  QPainter(this).drawImage(QPointF(0, 0), surface_);
}

// The painter's origin must be the child's top left corner. Nothing is painted for a null child or
// one that is not a descendant. A surface that is missing, or whose size or pixel ratio no longer
// matches, is rendered first.
void KestruneContextToolbar::paintSurfaceUnder(QPainter& painter, const QWidget* child) {
  if (!child || !isAncestorOf(child)) return;
  if (surface_.isNull() || surface_.deviceIndependentSize() != QSizeF(size()) ||
      surface_.devicePixelRatio() != devicePixelRatioF()) {
    surface_ = paintedSurface();
  }
  const qreal ratio = surface_.devicePixelRatio();
  // The source rectangle is in image pixels, the target in logical ones: at ratio 2, a 20 x 24
  // child at (5, 9) reads 40 x 48 pixels from (10, 18).
  const QRectF under(QPointF(child->mapTo(this, QPoint(0, 0))) * ratio, QSizeF(child->size()) * ratio);
  painter.save();
  // Source mode replaces the child's pixels, alpha included, so an earlier frame does not show
  // through the translucent glass.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(child->size())), surface_, under);
  painter.restore();
}

}  // namespace kestrune
