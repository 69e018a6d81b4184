/*
 * Fills the place of a 3D view that cannot run with a centred card: a glyph and a title, then a
 * text chosen by the same reason. The constructor builds the contents once and gives the outer
 * widget no layout, so resizeEvent is what sizes and places the card. For the web reason the body
 * is a DesktopAppNote, which pairs the text with a button that starts the download; otherwise it
 * is plain text. The card face and the glyph each hold a PaletteWatcher whose callback repaints
 * them, and they read the colours afresh at each paint.
 */
#include "app/ui/showcase/showcase_unavailable_card.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "app/core/localization.h"
#include "app/ui/widgets/desktop_app_cta.h"
#include "app/ui/widgets/kestrune_brand_text.h"
#include "app/ui/widgets/kestrune_cta_button.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "toolkit/async/detach.h"
#include "toolkit/widgets/decoration.h"

namespace kestrune {

namespace {

constexpr int kMaxWidth = 440;

toolkit::TextStyle noteStyle(const KestrunePalette& p) {
  toolkit::TextStyle s;
  s.fontSize = 12;
  s.height = 1.4;
  s.color = toQColor(p.textSecondary);
  return s;
}

// The card itself: the kit's card decoration behind its children.
class UnavailableCardFace : public QWidget {
 public:
  // Qt does not fill the rectangle before paintEvent, so whatever the decoration leaves unpainted
  // shows what is behind the card.
  UnavailableCardFace() : watcher_([this] { update(); }) { setAttribute(Qt::WA_NoSystemBackground); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    toolkit::paintBoxDecoration(painter, QRectF(rect()), KestruneDesignTokens::cardDecorationOf(watcher_.palette()));
  }

 private:
  PaletteWatcher watcher_;
};

class GlyphView : public QWidget {
 public:
  GlyphView(char32_t glyph, double size) : glyph_(glyph), size_(size), watcher_([this] { update(); }) {
    setFixedSize(int(size), int(size));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintGlyph(painter, QRectF(rect()), kPhosphorFontFamily, glyph_, size_, toQColor(watcher_.palette().textPrimary));
  }

 private:
  char32_t glyph_;
  double size_;
  PaletteWatcher watcher_;
};

}  // namespace

// Any reason other than web gets the second title, the same split the constructor uses for the
// glyph and the body.
std::string showcaseUnavailableTitle(ShowcaseUnavailableReason reason) {
  return reason == ShowcaseUnavailableReason::web ? localized("Showcase needs the desktop app")
                                                  : localized("Showcase cannot run here");
}

ShowcaseUnavailableCard::ShowcaseUnavailableCard(ShowcaseUnavailableReason reason, QWidget* parent)
    : QWidget(parent), reason_(reason) {
  card_ = new UnavailableCardFace;
  card_->setParent(this);
  card_->setObjectName("showcase-unavailable");
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);

  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  header->addWidget(new GlyphView(reason == ShowcaseUnavailableReason::web ? glyphs::kPhosphorDesktop
                                                                           : glyphs::kPhosphorWarningCircle,
                                  20),
                    0, Qt::AlignVCenter);
  toolkit::TextStyle titleStyle;
  titleStyle.fontSize = 15;
  titleStyle.fontWeight = 600;
  auto* title = new KestruneBrandText(showcaseUnavailableTitle(reason), titleStyle);
  title->setObjectName("showcase-unavailable-title");
  header->addWidget(title, 1, Qt::AlignVCenter);
  column->addLayout(header);

  if (reason == ShowcaseUnavailableReason::web) {
    column->addWidget(new DesktopAppNote(
        localized("The 3D showcase renders on your computer's graphics card, which a browser cannot reach.")));
  } else {
    // The palette is read once for the text style; this watcher ends with the block, and its empty
    // callback does nothing.
    PaletteWatcher palette([] {});
    auto* text = new KestruneBrandText(
        localized("This computer's graphics could not start the 3D renderer. The 2D preview still works."),
        noteStyle(palette.palette()));
    text->setObjectName("showcase-unavailable-text");
    column->addWidget(text);
  }
}

void ShowcaseUnavailableCard::resizeEvent(QResizeEvent*) {
  // The card is at most kMaxWidth wide and no taller than the widget. In a widget of 1000 x 600
  // whose contents need a height of 150 at width 440, the card is 440 x 150 at (280, 225). The
  // layout is asked for its height at w because wrapped text gets taller as the card gets
  // narrower.
  const int w = std::min(kMaxWidth, width());
  const int h = std::min(card_->layout()->hasHeightForWidth() ? card_->layout()->heightForWidth(w)
                                                              : card_->sizeHint().height(),
                         height());
  card_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

DesktopAppNote::DesktopAppNote(std::string text, QWidget* parent) : QWidget(parent) {
  setObjectName("showcase-desktop-app-note");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  PaletteWatcher palette([] {});
  auto* note = new KestruneBrandText(std::move(text), noteStyle(palette.palette()));
  note->setObjectName("showcase-unavailable-text");
  row->addWidget(note, 1);
  KestruneButtonOptions options;
  options.label = localized("Download app");
  options.icon = glyphs::kPhosphorDownloadSimple;
  options.height = 32;
  options.horizontalPadding = 10;
  options.radius = 8;
  options.fontSize = 12;
  options.iconSize = 14;
  auto* button = new KestruneSecondaryButton(options);
  button->setObjectName("showcase-download-app");
  // The handler captures nothing, so it does not depend on the note; the task is detached because
  // nothing here waits for its end.
  button->setOnPressed([] { toolkit::detach(openDesktopAppDownload(), "desktop app download"); });
  row->addWidget(button, 0, Qt::AlignVCenter);
}

}  // namespace kestrune
