#pragma once
// Styled text paragraphs: build runs of styled text, lay them out to a width, query metrics,
// caret positions and selection boxes, and paint them with a QPainter.
//
// Offsets count UTF-16 code units of the text added to the builder (a placeholder counts as
// one unit, U+FFFC). Coordinates are in the paragraph's own space: origin at its top-left.
//
// Threads: a paragraph may be built, laid out and painted on any thread once the
// QGuiApplication exists (Qt's font database needs it); one paragraph is used by one thread at
// a time.
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/path.h"

class QPainter;

namespace toolkit {

enum class TextAlign { left, right, center, justify, start, end };
enum class TextDirection { rtl, ltr };
enum class FontStyle { normal, italic };
enum class TextAffinity { upstream, downstream };
enum class TextDecorationStyle { solid, double_, dotted, dashed, wavy };
enum class TextLeadingDistribution { proportional, even };
enum class PlaceholderAlignment { baseline, aboveBaseline, belowBaseline, top, bottom, middle };
// How tall selection boxes are: tight to the font of each run, or as tall as the line.
enum class BoxHeightStyle { tight, max };
// How wide: tight to the glyphs, or on every line but the last that the selection runs to its
// end, padded out to the widest line's right edge.
enum class BoxWidthStyle { tight, max };

// Bit set of decoration lines.
struct TextDecoration {
  static constexpr int none = 0;
  static constexpr int underline = 1;
  static constexpr int overline = 2;
  static constexpr int lineThrough = 4;
};

struct TextShadow {
  QColor color = QColor(0, 0, 0);
  QPointF offset;
  double blurRadius = 0;  // as a radius; the blur sigma is radius * 0.57735 + 0.5 (none at 0)
  bool operator==(const TextShadow&) const = default;
};

// An OpenType feature tag ("kern", "smcp", "tnum", ...) and its value.
struct FontFeature {
  std::string tag;
  int value = 1;
  bool operator==(const FontFeature&) const = default;
};

// Every field is optional; an unset field inherits from the enclosing style of the builder.
struct TextStyle {
  std::optional<QColor> color;
  std::optional<QColor> foreground;  // the foreground paint's colour; wins over `color`
  // A paint for the glyphs: a stroke outlines them (with its width, join and cap), a shader
  // fills them with its colours (drawn by the canvas, see Canvas::drawParagraph). Wins over
  // `foreground` and `color`; compared by identity.
  std::shared_ptr<const Paint> foregroundPaint;
  std::optional<QColor> background;
  std::optional<int> decoration;     // TextDecoration bits
  std::optional<QColor> decorationColor;  // unset: the text colour
  std::optional<TextDecorationStyle> decorationStyle;
  std::optional<double> decorationThickness;  // multiple of the font's line width
  std::optional<std::string> fontFamily;
  std::optional<std::vector<std::string>> fontFamilyFallback;
  std::optional<double> fontSize;    // pixels
  std::optional<int> fontWeight;     // 100..900
  std::optional<FontStyle> fontStyle;
  std::optional<double> letterSpacing;  // pixels added after every character
  std::optional<double> wordSpacing;    // pixels added to every space
  std::optional<double> height;         // line height as a multiple of the font size
  std::optional<TextLeadingDistribution> leadingDistribution;
  std::optional<std::vector<TextShadow>> shadows;
  // Qt 6.4 exposes no general feature switch: "kern" (on/off) and "smcp" (small caps) are
  // honoured, others are ignored.
  std::optional<std::vector<FontFeature>> fontFeatures;

  // This style with the unset fields taken from `parent`.
  TextStyle inheritingFrom(const TextStyle& parent) const;
  bool operator==(const TextStyle&) const = default;
};

struct StrutStyle {
  std::optional<std::string> fontFamily;
  std::optional<std::vector<std::string>> fontFamilyFallback;
  std::optional<double> fontSize;
  std::optional<double> height;
  std::optional<double> leading;  // extra space as a multiple of the font size, half above
  std::optional<int> fontWeight;
  std::optional<FontStyle> fontStyle;
  bool forceStrutHeight = false;  // every line gets exactly the strut's height
  bool operator==(const StrutStyle&) const = default;
};

struct TextHeightBehavior {
  bool applyHeightToFirstAscent = true;
  bool applyHeightToLastDescent = true;
  TextLeadingDistribution leadingDistribution = TextLeadingDistribution::proportional;
  bool operator==(const TextHeightBehavior&) const = default;
};

struct ParagraphStyle {
  TextAlign textAlign = TextAlign::start;
  TextDirection textDirection = TextDirection::ltr;
  std::optional<int> maxLines;
  std::optional<std::string> ellipsis;  // UTF-8
  // Defaults of the root text style.
  std::optional<std::string> fontFamily;
  std::optional<double> fontSize;
  std::optional<double> height;
  std::optional<int> fontWeight;
  std::optional<FontStyle> fontStyle;
  std::optional<StrutStyle> strutStyle;
  TextHeightBehavior textHeightBehavior;
};

struct TextBox {
  double left = 0, top = 0, right = 0, bottom = 0;
  TextDirection direction = TextDirection::ltr;
  QRectF rect() const { return QRectF(QPointF(left, top), QPointF(right, bottom)); }
  bool operator==(const TextBox&) const = default;
};

struct TextPosition {
  int offset = 0;
  TextAffinity affinity = TextAffinity::downstream;
  bool operator==(const TextPosition&) const = default;
};

struct TextRange {
  int start = 0;
  int end = 0;  // exclusive
  bool operator==(const TextRange&) const = default;
};

struct LineMetrics {
  bool hardBreak = false;  // ends with a line feed or the end of the text
  double ascent = 0;       // above the baseline, positive
  double descent = 0;      // below the baseline, positive
  double unscaledAscent = 0;  // the tallest font's own ascent
  double height = 0;
  double width = 0;        // without trailing spaces
  double left = 0;
  double baseline = 0;     // from the paragraph top
  int lineNumber = 0;
  int startIndex = 0;
  int endIndex = 0;               // without the line feed
  int endExcludingWhitespace = 0;
  int endIncludingNewline = 0;
};

class ParagraphLayout;  // internal

class Paragraph {
 public:
  ~Paragraph();
  Paragraph(const Paragraph&) = delete;
  Paragraph& operator=(const Paragraph&) = delete;

  // Breaks the text into lines no wider than `width` (infinity: hard breaks only).
  void layout(double width);

  // Metrics of the last layout (0 before the first).
  double width() const;  // the layout width; for an infinite width, the longest line's
  double height() const;
  double longestLine() const;
  double minIntrinsicWidth() const;  // the widest word
  double maxIntrinsicWidth() const;  // the widest line without soft breaks
  double alphabeticBaseline() const;
  double ideographicBaseline() const;
  bool didExceedMaxLines() const;

  // Selection boxes (line-tall, one per run of one direction) covering [start, end).
  std::vector<TextBox> getBoxesForRange(int start, int end) const;
  // The same with the given box styles; (max, tight) is the call above.
  std::vector<TextBox> getBoxesForRange(int start, int end, BoxHeightStyle heightStyle,
                                        BoxWidthStyle widthStyle) const;
  // The caret offset nearest to a point.
  TextPosition getPositionForOffset(QPointF position) const;
  // Where the caret at a position stands: x on its line and the line's top. Downstream it is
  // the caret before the character at the offset, upstream the one after the character
  // before it (at a soft line break: the end of the upper line). (0, 0) with no lines.
  QPointF getOffsetForCaret(TextPosition position) const;
  TextRange getWordBoundary(int offset) const;
  TextRange getLineBoundary(int offset) const;
  std::vector<LineMetrics> computeLineMetrics() const;

  // Draws the laid-out paragraph with its top-left at (x, y) in the painter's coordinates.
  // Pieces whose foreground paint has a shader are left to the canvas (shadedPieces).
  void paint(QPainter& painter, double x, double y) const;

  // The pieces whose foreground paint has a shader: their glyph outlines (and decoration
  // bars) in the paragraph's space, to be drawn with that paint. Canvas::drawParagraph draws
  // them after the rest.
  struct ShadedText {
    Path outline;
    std::shared_ptr<const Paint> paint;
  };
  std::vector<ShadedText> shadedPieces() const;

  // An independent paragraph with the same content, laid out at the same width (for keeping a
  // paragraph in a recording without sharing it).
  std::unique_ptr<Paragraph> clone() const;

 private:
  friend class ParagraphBuilder;
  explicit Paragraph(std::unique_ptr<ParagraphLayout> impl);
  std::unique_ptr<ParagraphLayout> impl_;
};

class ParagraphBuilder {
 public:
  explicit ParagraphBuilder(ParagraphStyle style);
  ~ParagraphBuilder();

  // Styles nest: an unset field of a pushed style inherits from the style below it.
  void pushStyle(const TextStyle& style);
  void pop();  // a pop without a matching push does nothing
  void addText(const std::string& utf8);
  // UTF-16 code units as they are (a lone surrogate stays one unit).
  void addText(std::u16string_view utf16);
  // An inline box of the given size (one U+FFFC in the text); `baselineOffset` is the distance
  // from its top to its baseline, used with PlaceholderAlignment::baseline.
  void addPlaceholder(double width, double height, PlaceholderAlignment alignment,
                      double baselineOffset = 0);

  int placeholderCount() const;
  // The builder can build once; it is empty afterwards.
  std::unique_ptr<Paragraph> build();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace toolkit
