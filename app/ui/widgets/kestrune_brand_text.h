#pragma once
// Text that sets the family word in the brand font, and the small surface pieces of the kit:
// the frosted glass fill, the edge light overlay and the aspect-ratio glyph.
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "app/ui/widgets/kit_widget.h"
#include "toolkit/canvas/paragraph.h"

namespace kestrune {

// A paragraph of `text` in `style`, the family word in the brand font.
std::unique_ptr<toolkit::Paragraph> buildBrandParagraph(const std::string& text, const toolkit::TextStyle& style,
                                                        toolkit::ParagraphStyle paragraphStyle = {});

class KestruneBrandText : public QWidget {
 public:
  // `style` is laid over the kit's default text style (13 px, primary text colour).
  KestruneBrandText(std::string text, std::optional<toolkit::TextStyle> style = std::nullopt,
                    toolkit::TextAlign align = toolkit::TextAlign::start, std::optional<int> maxLines = std::nullopt,
                    bool ellipsis = false, QWidget* parent = nullptr);
  void setText(std::string text);
  const std::string& text() const { return text_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // The style the text is set in (the default merged with the given one).
  toolkit::TextStyle mergedStyle() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::unique_ptr<toolkit::Paragraph> layout(double width) const;
  std::string text_;
  std::optional<toolkit::TextStyle> style_;
  toolkit::TextAlign align_;
  std::optional<int> maxLines_;
  bool ellipsis_;
  PaletteWatcher watcher_;
};

// The glass tint of floating chrome.
Color glassFillOf(const KestrunePalette& palette);
// Glass: the backdrop blurred (sigma 10) in a rounded rectangle, the tint, then the top sheen
// at 30 % of its opacity. `surface` is the widget being painted (for its backdrop).
void paintGlassFill(QPainter& painter, const QWidget* surface, const QRectF& box, double radius,
                    const KestrunePalette& palette);

// A container whose background is glass; children lie over it.
class KestruneGlassFill : public QWidget {
 public:
  explicit KestruneGlassFill(double radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double radius_;
  PaletteWatcher watcher_;
};

// The edge light over a panel surface: paints the accent bands of both edges over its whole
// area and lets the pointer through. Place it over the surface (it stays on top of siblings
// created before it).
class KestruneEdgeLight : public QWidget {
 public:
  explicit KestruneEdgeLight(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  PaletteWatcher watcher_;
};

// The rectangle of an aspect-ratio glyph on a 16 x 16 canvas.
QRectF aspectGlyphRect(double ratio, QSizeF canvas = QSizeF(16, 16));
double aspectGlyphCornerRadius(const QRectF& rect);

class AspectRatioGlyph : public QWidget {
 public:
  AspectRatioGlyph(double ratio, QColor color, QWidget* parent = nullptr);
  void setRatio(double ratio);
  void setColor(QColor color);
  QSize sizeHint() const override { return QSize(16, 16); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double ratio_;
  QColor color_;
};

}  // namespace kestrune
