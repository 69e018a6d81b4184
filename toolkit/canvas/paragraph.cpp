/*
 * Lays out styled text with Qt's text layout and answers measuring, caret, hit-test and painting
 * requests from the result. ParagraphBuilder gathers text, resolved styles and placeholders into a
 * ParagraphLayout, which build() hands to a Paragraph. Its layout() builds a Qt document, breaks
 * it into lines, cuts it for an ellipsis if needed and then places the lines; until it has run,
 * sizes are 0 and box, caret and paint calls give nothing. Two conversions run through the code:
 * public text offsets against internal indices, and paragraph pixels against device pixels, `k`
 * times as dense.
 */
#include "toolkit/canvas/paragraph.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "toolkit/canvas/font_loader.h"
#include "toolkit/canvas/text_shadow_blur.h"

namespace toolkit {

namespace {

// Stands for a placeholder in the public text too, where each one takes up exactly one UTF-16
// unit.
constexpr char16_t kPlaceholderChar = 0xFFFC;
constexpr char16_t kZeroWidthSpace = 0x200B;
constexpr double kDefaultFontSize = 14.0;
// Fonts are sized in points against a 96 dpi device (times the layout's device scale) so that
// pixel sizes do not depend on the screen.
constexpr double kPointsPerPixel = 72.0 / 96.0;
// Qt images state their resolution in dots per metre, and an inch is 0.0254 m. This is about
// 3779.5, which rounds to 3780 at scale 1.
constexpr double kDotsPerMeterAt96Dpi = 96.0 / 0.0254;
// Qt opens a font at a whole number of device pixels. A paragraph with a fractional font size
// is therefore laid out on a device up to this many times as dense as its own pixels, keeping
// every size within 1/64 px; the largest size stays within kMaxDeviceFontSize device pixels.
constexpr int kMaxDeviceScale = 64;
constexpr double kMaxDeviceFontSize = 4096;
// These two carry a placeholder's size, in device pixels, from buildDocument() to the inline
// object's sizing in resizeInlineObject().
constexpr int kPlaceholderWidthProperty = QTextFormat::UserProperty + 1;
constexpr int kPlaceholderHeightProperty = QTextFormat::UserProperty + 2;

template <typename T>
void inherit(std::optional<T>& field, const std::optional<T>& parent) {
  if (!field) field = parent;
}

}  // namespace

// A field set on this style wins and an unset one is taken from the parent. Fields are inherited
// one by one, so a child that sets its own colour still receives the parent's foreground paint,
// which textColorOf() prefers.
TextStyle TextStyle::inheritingFrom(const TextStyle& parent) const {
  TextStyle s = *this;
  inherit(s.color, parent.color);
  inherit(s.foreground, parent.foreground);
  if (!s.foregroundPaint) s.foregroundPaint = parent.foregroundPaint;
  inherit(s.background, parent.background);
  inherit(s.decoration, parent.decoration);
  inherit(s.decorationColor, parent.decorationColor);
  inherit(s.decorationStyle, parent.decorationStyle);
  inherit(s.decorationThickness, parent.decorationThickness);
  inherit(s.fontFamily, parent.fontFamily);
  inherit(s.fontFamilyFallback, parent.fontFamilyFallback);
  inherit(s.fontSize, parent.fontSize);
  inherit(s.fontWeight, parent.fontWeight);
  inherit(s.fontStyle, parent.fontStyle);
  inherit(s.letterSpacing, parent.letterSpacing);
  inherit(s.wordSpacing, parent.wordSpacing);
  inherit(s.height, parent.height);
  inherit(s.leadingDistribution, parent.leadingDistribution);
  inherit(s.shadows, parent.shadows);
  inherit(s.fontFeatures, parent.fontFeatures);
  return s;
}

namespace {

// Runs are non-empty, in text order and without gaps, because State::append() either extends the
// last one or adds the next at its end. buildDocument() relies on that order when it stops at the
// first run past a cut.
struct StyledRun {
  int start = 0;  // public offsets, end exclusive
  int end = 0;
  TextStyle style;  // fully resolved against the root style
};

struct PlaceholderSpec {
  // Public offset of the placeholder's own character. Offsets rise through the list, since the
  // text only grows while building, so buildDocument() can follow them with a single counter.
  int offset = 0;
  double width = 0;
  double height = 0;
  PlaceholderAlignment alignment = PlaceholderAlignment::baseline;
  double baselineOffset = 0;
};

// Builds the Qt font for a family list, with sizes in paragraph pixels. The main family and the
// fallbacks go into one list in order of preference; with no family named, Qt's default font
// family stays.
QFont makeFont(const std::optional<std::string>& family,
               const std::optional<std::vector<std::string>>& fallback, double fontSize,
               int weight, FontStyle style) {
  QFont font;
  QStringList families;
  // A family loaded through the FontLoader names its own loaded faces: the nearest one's
  // font database family, which holds that face alone, at the weight the database knows it
  // by, so nothing is emboldened.
  int drawnWeight = weight;
  auto addFamily = [&](const std::string& name, bool primary) {
    if (name.empty()) return;
    if (const auto face = FontLoader::resolve(name, weight, style == FontStyle::italic)) {
      families << face->qtFamily;
      // One weight applies to the whole QFont, so the main family decides it; a loaded fallback
      // face adds its family name but leaves the weight alone.
      if (primary) drawnWeight = face->qtWeight;
    } else {
      families << QString::fromStdString(name);
    }
  };
  if (family) addFamily(*family, true);
  if (fallback)
    for (const auto& f : *fallback) addFamily(f, false);
  if (!families.isEmpty()) font.setFamilies(families);
  // Qt needs a point size above 0, hence the floor of 0.01 px. A 16 px font becomes 12 pt, which
  // at 96 dpi is 16 px again.
  font.setPointSizeF(std::max(fontSize, 0.01) * kPointsPerPixel);
  // Qt 6 accepts font weights from 1 to 1000.
  font.setWeight(static_cast<QFont::Weight>(std::clamp(drawnWeight, 1, 1000)));
  font.setItalic(style == FontStyle::italic);
  // Unhinted outlines keep advances independent of the scale the text is drawn at.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// Applies the defaults of 14 px, weight 400 and upright where the style leaves them open. Of the
// font features, just "kern" and "smcp" have an effect here; other tags are passed over.
QFont fontOf(const TextStyle& s) {
  QFont font = makeFont(s.fontFamily, s.fontFamilyFallback, s.fontSize.value_or(kDefaultFontSize),
                        s.fontWeight.value_or(400), s.fontStyle.value_or(FontStyle::normal));
  if (s.letterSpacing && *s.letterSpacing != 0)
    font.setLetterSpacing(QFont::AbsoluteSpacing, *s.letterSpacing);
  if (s.wordSpacing && *s.wordSpacing != 0) font.setWordSpacing(*s.wordSpacing);
  if (s.fontFeatures) {
    for (const auto& f : *s.fontFeatures) {
      if (f.tag == "kern") font.setKerning(f.value != 0);
      if (f.tag == "smcp" && f.value != 0) font.setCapitalization(QFont::SmallCaps);
    }
  }
  return font;
}

QColor qColorOf(Color c) { return QColor(c.red(), c.green(), c.blue(), c.alpha()); }

// The order of preference is foreground paint, then foreground, then colour, then black. A shader
// in the paint does not matter here, because paint() leaves such text out before it asks for a
// colour.
QColor textColorOf(const TextStyle& s) {
  if (s.foregroundPaint) return qColorOf(s.foregroundPaint->color);
  if (s.foreground) return *s.foreground;
  return s.color.value_or(QColor(0, 0, 0));
}

// A document layout that lays out nothing itself: the paragraph places the lines of its one
// block, and this only sizes the placeholders' inline objects.
class PlaceholderDocumentLayout : public QAbstractTextDocumentLayout {
 public:
  explicit PlaceholderDocumentLayout(QTextDocument* doc) : QAbstractTextDocumentLayout(doc) {}
  void draw(QPainter*, const PaintContext&) override {}
  int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
  int pageCount() const override { return 1; }
  QSizeF documentSize() const override { return {}; }
  QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
  QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }

 protected:
  void documentChanged(int, int, int) override {}
  // Qt asks for an inline object's size while it breaks lines. The width decides the breaks; the
  // whole height is put above the baseline for now, and placeLines() works out the real ascent and
  // descent from the placeholder's alignment.
  void resizeInlineObject(QTextInlineObject item, int, const QTextFormat& format) override {
    item.setWidth(format.doubleProperty(kPlaceholderWidthProperty));
    item.setAscent(format.doubleProperty(kPlaceholderHeightProperty));
    item.setDescent(0);
  }
  void positionInlineObject(QTextInlineObject, int, const QTextFormat&) override {}
  void drawInlineObject(QPainter*, const QRectF&, QTextInlineObject, int,
                        const QTextFormat&) override {}  // the caller paints placeholders
};

// A stretch of the text given to Qt that has one format. One styled run can yield several of
// these, because a placeholder inside it adds three: the fence before, the object and the fence
// after.
struct InternalRun {
  int start = 0;  // internal indices
  int end = 0;
  // It is -1 for an ellipsis in a paragraph that has no styled runs, so paint() and shadedPieces()
  // test the sign before they index.
  int styleIndex = 0;     // index into the paragraph's styled runs
  int placeholder = -1;   // index into placeholders, or -1
};

struct LineInfo {
  // A light handle into the current QTextLayout. It goes stale once that layout is rebuilt, which
  // is why layOutLines() clears the list before it breaks lines again. The numbers below are in
  // paragraph pixels.
  QTextLine line;
  double top = 0;
  double ascent = 0;
  double descent = 0;
  // The fonts' own metrics, before a height multiplier, strut or placeholder changes them.
  double unscaledAscent = 0;
  double unscaledDescent = 0;
  double baseline() const { return top + ascent; }
  double bottom() const { return top + ascent + descent; }
};

}  // namespace

class ParagraphLayout {
 public:
  // The first five members are the input, filled by the builder or by clone(). What follows them
  // is derived and worked out again by layout().
  ParagraphStyle style;
  TextStyle root;
  QString text;  // public text, UTF-16
  std::vector<StyledRun> runs;
  std::vector<PlaceholderSpec> placeholders;

  void layout(double width);

  // Laid-out state. Qt lays the text out in device pixels, `k` to a paragraph pixel: every
  // length handed to Qt is multiplied by k and every length read back divided by it. (Qt
  // scales letter and word spacing and tab stops by the device's dpi itself.)
  int k = 1;
  // Nothing is painted on this image; it tells Qt the resolution to size fonts for. The document
  // layout keeps a pointer to it, so it is declared before `doc` and therefore destroyed after it.
  QImage dpiDevice{1, 1, QImage::Format_ARGB32_Premultiplied};
  std::unique_ptr<QTextDocument> doc;
  // Belongs to the document's one block, so it is replaced each time buildDocument() makes a new
  // document.
  QTextLayout* tl = nullptr;
  QString internal;
  std::vector<int> toPublic;    // internal index -> public offset, size internal + 1
  std::vector<int> toInternal;  // public offset -> internal index, size text + 1
  std::vector<InternalRun> iruns;
  std::vector<LineInfo> lines;
  int truncatedAt = -1;  // public offset where the ellipsis replaces the rest
  bool laidOut = false;
  // Kept exactly as passed, before NaN and negative widths are replaced, so that clone() can
  // repeat the same call.
  double layoutWidth = 0;  // as passed to layout()
  double width_ = 0, height_ = 0, longest_ = 0, minIntrinsic_ = 0, maxIntrinsic_ = 0;
  double alphabetic_ = 0, ideographic_ = 0;
  bool exceeded_ = false;
  bool justifyOff = false;  // measuring natural widths of justified lines

  const TextStyle& styleAtInternal(int index) const;
  int deviceScale() const;
  double caretX(const QTextLine& line, int index) const { return line.cursorToX(index) / k; }
  double naturalWidth(const QTextLine& line) const { return line.naturalTextWidth() / k; }
  QRectF naturalRect(const QTextLine& line) const {
    const QRectF r = line.naturalTextRect();
    return {r.x() / k, r.y() / k, r.width() / k, r.height() / k};
  }
  struct FontLines {
    double ascent = 0, descent = 0, lineWidth = 0, underlinePos = 0, strikeOutPos = 0;
  };
  // Measures against dpiDevice, so `k` and the image's resolution must agree; layout() sets the
  // one and buildDocument() the other before metrics are read here.
  FontLines fontLines(const QFont& font) const {
    const QFontMetricsF fm(font, const_cast<QImage*>(&dpiDevice));
    // Qt draws decoration lines at least one device pixel thick; so do denser layouts.
    return {fm.ascent() / k, fm.descent() / k, std::max(fm.lineWidth() / k, 1.0), fm.underlinePos() / k,
            fm.strikeOutPos() / k};
  }
  // Offsets outside the text are clamped to its ends. A placeholder's offset gives the fence
  // before its box, not the box itself.
  int mapToInternal(int offset) const {
    offset = std::clamp(offset, 0, static_cast<int>(text.size()));
    return toInternal[offset];
  }
  // Several internal indices can share one public offset: a placeholder's first fence and its box
  // do, and so do the characters of an ellipsis.
  int mapToPublic(int index) const {
    index = std::clamp(index, 0, static_cast<int>(internal.size()));
    return toPublic[index];
  }

  void buildDocument(int truncateAt);
  int layOutLines(double lineWidth, QTextOption::WrapMode wrap, std::optional<int> lineLimit,
                  bool stopAtFirstSoftBreak, bool* exceeded);
  void placeLines();
  QTextOption textOption(QTextOption::WrapMode wrap) const;
  std::pair<double, double> scaledMetrics(const TextStyle& s, bool first, bool last,
                                          double* unscaledA, double* unscaledD) const;
  std::vector<TextBox> boxesInternal(int from, int to,
                                     BoxHeightStyle heightStyle = BoxHeightStyle::max,
                                     BoxWidthStyle widthStyle = BoxWidthStyle::tight) const;
  void drawGlyphs(QPainter& p, int from, int to, const LineInfo& li) const;
  QPainterPath glyphOutlines(int from, int to, const LineInfo& li) const;
};

// An index past the last run takes the last run's style, and an empty paragraph takes the root
// style.
const TextStyle& ParagraphLayout::styleAtInternal(int index) const {
  for (const auto& r : iruns)
    if (index >= r.start && index < r.end) return runs[r.styleIndex].style;
  if (!iruns.empty()) return runs[iruns.back().styleIndex].style;
  return root;
}

// 1 when every font of the paragraph has a whole pixel size (Qt opens it at that size), else
// as dense as the largest size allows.
int ParagraphLayout::deviceScale() const {
  double largest = 0;
  bool whole = true;
  auto add = [&](std::optional<double> size) {
    const double px = std::max(size.value_or(kDefaultFontSize), 0.01);  // as makeFont sizes it
    // An infinite or NaN size is left out, so it cannot force a denser device or spoil the
    // division below.
    if (!std::isfinite(px)) return;
    whole = whole && px == std::round(px);
    largest = std::max(largest, px);
  };
  add(root.fontSize);
  for (const auto& r : runs) add(r.style.fontSize);
  // The strut can bring in a font size that no run uses, and placeLines() measures it on the same
  // device.
  if (style.strutStyle) add(style.strutStyle->fontSize ? style.strutStyle->fontSize : style.fontSize);
  if (whole) return 1;
  // With 13.5 px as the largest size, 4096 / 13.5 is 303, clamped to 64; with 100.5 px it is 40.
  // The divisor is above 0, because reaching this line takes a finite fractional size, which has
  // raised `largest`.
  return std::clamp(static_cast<int>(kMaxDeviceFontSize / largest), 1, kMaxDeviceScale);
}

QTextOption ParagraphLayout::textOption(QTextOption::WrapMode wrap) const {
  QTextOption opt;
  opt.setWrapMode(wrap);
  const bool rtl = style.textDirection == TextDirection::rtl;
  opt.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  // Qt swaps left and right for right-to-left text unless AlignAbsolute is set. With it, the cases
  // below choose the physical side themselves, so start in right-to-left text is the right edge.
  Qt::Alignment a = Qt::AlignLeft | Qt::AlignAbsolute;
  switch (style.textAlign) {
    case TextAlign::left: a = Qt::AlignLeft | Qt::AlignAbsolute; break;
    case TextAlign::right: a = Qt::AlignRight | Qt::AlignAbsolute; break;
    case TextAlign::center: a = Qt::AlignHCenter; break;
    // While justifyOff is set, the lines keep their natural spacing at the start edge, so that
    // layout() can measure how much text fits beside the ellipsis.
    case TextAlign::justify: a = justifyOff ? (rtl ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignLeft | Qt::AlignAbsolute) : Qt::AlignJustify; break;
    case TextAlign::start: a = rtl ? (Qt::AlignRight | Qt::AlignAbsolute) : (Qt::AlignLeft | Qt::AlignAbsolute); break;
    case TextAlign::end: a = rtl ? (Qt::AlignLeft | Qt::AlignAbsolute) : (Qt::AlignRight | Qt::AlignAbsolute); break;
  }
  opt.setAlignment(a);
  return opt;
}

// The text handed to Qt differs from the public text: line feeds become line separators (one
// block), each placeholder is fenced by zero-width spaces so lines may break around it, and a
// truncated text ends with the ellipsis. The index maps translate between the two.
void ParagraphLayout::buildDocument(int truncateAt) {
  // -1 keeps the whole text; another value is the public offset at which the text is cut and the
  // ellipsis, if the style has one, is added.
  truncatedAt = truncateAt;
  doc = std::make_unique<QTextDocument>();
  // No thread affinity: the paragraph may be painted and destroyed on other threads than the
  // one that laid it out (the document posts no events and runs no timers).
  doc->moveToThread(nullptr);
  auto* docLayout = new PlaceholderDocumentLayout(doc.get());
  // At a scale of 1 this is 3780, at 64 it is 241890. The resolution is set before the text is
  // laid out, because Qt turns point sizes into device pixels with it.
  const int dotsPerMeter = static_cast<int>(std::lround(kDotsPerMeterAt96Dpi * k));  // 96 k dpi
  dpiDevice.setDotsPerMeterX(dotsPerMeter);
  dpiDevice.setDotsPerMeterY(dotsPerMeter);
  docLayout->setPaintDevice(&dpiDevice);
  doc->setDocumentLayout(docLayout);
  doc->setUndoRedoEnabled(false);

  internal.clear();
  iruns.clear();
  toPublic.clear();
  toInternal.assign(text.size() + 1, 0);
  const int limit = truncateAt >= 0 ? truncateAt : static_cast<int>(text.size());

  QTextCursor cursor(doc.get());
  std::size_t nextPlaceholder = 0;
  // Keeps `internal`, the document and `iruns` in step. It does not touch toPublic: callers add
  // one entry for each UTF-16 unit of the chunk, otherwise the later entries would shift.
  auto appendChunk = [&](const QString& chunk, const QTextCharFormat& format, int styleIndex,
                  int placeholder) {
    if (chunk.isEmpty()) return;
    const int start = static_cast<int>(internal.size());
    internal += chunk;
    cursor.insertText(chunk, format);
    iruns.push_back({start, static_cast<int>(internal.size()), styleIndex, placeholder});
  };

  for (int ri = 0; ri < static_cast<int>(runs.size()); ++ri) {
    const StyledRun& run = runs[ri];
    if (run.start >= limit) break;
    const QFont font = fontOf(run.style);
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    // The fences and the placeholder itself use a format without letter or word spacing; with it,
    // the zero-width characters would widen the gap around the box.
    QTextCharFormat fence = format;
    QFont plain = font;
    plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    plain.setWordSpacing(0);
    fence.setFont(plain, QTextCharFormat::FontPropertiesAll);

    QString chunk;
    const int end = std::min(run.end, limit);
    for (int i = run.start; i < end; ++i) {
      const char16_t c = text.at(i).unicode();
      const bool isPlaceholder = nextPlaceholder < placeholders.size() &&
                                 placeholders[nextPlaceholder].offset == i;
      if (isPlaceholder) {
        // Writes out the text gathered so far, so that internal.size() below is the index of the
        // first fence.
        appendChunk(chunk, format, ri, -1);
        chunk.clear();
        const PlaceholderSpec& ph = placeholders[nextPlaceholder];
        // With "ab" before it, a placeholder at offset 2 puts its fences at internal indices 2 and
        // 4 and its box at 3, which map back to 2, 3 and 2 in that order. The next public offset,
        // 3, maps to index 5.
        toInternal[i] = static_cast<int>(internal.size());
        toPublic.push_back(i);  // the fence before belongs to the caret before the box
        appendChunk(QString(QChar(kZeroWidthSpace)), fence, ri, -1);
        QTextCharFormat object = fence;
        // An object type in the format makes Qt treat the character as an inline object and ask
        // the document layout for its size.
        object.setObjectType(QTextFormat::UserObject + 1);
        object.setProperty(kPlaceholderWidthProperty, ph.width * k);
        object.setProperty(kPlaceholderHeightProperty, ph.height * k);
        toPublic.push_back(i);
        appendChunk(QString(QChar(kPlaceholderChar)), object, ri, static_cast<int>(nextPlaceholder));
        toPublic.push_back(i + 1);
        appendChunk(QString(QChar(kZeroWidthSpace)), fence, ri, -1);
        ++nextPlaceholder;
        continue;
      }
      // Characters in `chunk` are not in `internal` yet, so its length has to be added.
      toInternal[i] = static_cast<int>(internal.size() + chunk.size());
      toPublic.push_back(i);
      if (c == u'\n') {
        chunk += QChar(QChar::LineSeparator);
      } else if (c == u'\r') {
        // In a CR LF pair the CR becomes a zero-width space and the LF makes the one line break.
        // Each keeps its own index, so offsets after the pair stay right. A lone CR breaks the
        // line itself.
        const bool crlf = i + 1 < static_cast<int>(text.size()) && text.at(i + 1) == u'\n';
        chunk += QChar(crlf ? kZeroWidthSpace : char16_t(QChar::LineSeparator));
      } else {
        chunk += QChar(c);
      }
    }
    appendChunk(chunk, format, ri, -1);
  }

  const int beforeEllipsis = static_cast<int>(internal.size());
  if (truncateAt >= 0 && style.ellipsis && !style.ellipsis->empty()) {
    // Picks the run of the last character kept, so that the ellipsis takes its style. With runs 0
    // to 5 and 5 to 9 and a cut at 5, that is the first run. A cut at 0 also takes the first run.
    const int ri = [&] {
      for (int k = static_cast<int>(runs.size()) - 1; k >= 0; --k)
        if (runs[k].start < std::max(truncateAt, 1)) return k;
      return 0;
    }();
    QTextCharFormat format;
    format.setFont(fontOf(runs.empty() ? root : runs[ri].style), QTextCharFormat::FontPropertiesAll);
    const QString ellipsis = QString::fromStdString(*style.ellipsis);
    // Each ellipsis character maps to the cut, so a click on it lands there. This `k` is a loop
    // counter that hides the device scale.
    for (int k = 0; k < ellipsis.size(); ++k) toPublic.push_back(truncateAt);
    appendChunk(ellipsis, format, runs.empty() ? -1 : ri, -1);
  }
  // Offsets past the end (or inside the cut-off text) map to the end of the laid-out text.
  toPublic.push_back(truncateAt >= 0 ? truncateAt : static_cast<int>(text.size()));
  // The cut itself maps to the place before the ellipsis, while offsets further on map behind it.
  // For uncut text this is simply the end.
  toInternal[limit] = beforeEllipsis;
  for (int i = limit + 1; i <= static_cast<int>(text.size()); ++i)
    toInternal[i] = static_cast<int>(internal.size());
  tl = doc->firstBlock().layout();
}

// Breaks the current document into lines at `lineWidth` paragraph pixels and returns their number.
// It can run several times on one document with other widths or wrap modes. Lines have no vertical
// place of their own until placeLines() runs.
int ParagraphLayout::layOutLines(double lineWidth, QTextOption::WrapMode wrap,
                                 std::optional<int> lineLimit, bool stopAtFirstSoftBreak,
                                 bool* exceeded) {
  tl->setTextOption(textOption(wrap));
  // Without the cache Qt drops most of its shaping results at endLayout() and must shape the text
  // again for later glyph and caret requests.
  tl->setCacheEnabled(true);
  lines.clear();
  const int length = static_cast<int>(internal.size());
  if (exceeded) *exceeded = false;
  tl->beginLayout();
  while (true) {
    if (lineLimit && static_cast<int>(lines.size()) >= *lineLimit) {
      // Text that ends exactly with the last allowed line does not exceed the limit; it does so
      // only when some of it is left over.
      const int end = lines.empty() ? 0 : lines.back().line.textStart() + lines.back().line.textLength();
      if (end < length && exceeded) *exceeded = true;
      break;
    }
    QTextLine line = tl->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(lineWidth * k);
    lines.push_back({line});
    if (stopAtFirstSoftBreak) {
      const int end = line.textStart() + line.textLength();
      // A line is hard-broken if it ends the text or ends in a line separator. Otherwise Qt
      // wrapped it for lack of room, which in this mode means the paragraph stops here and gets
      // its ellipsis.
      const bool hard = end >= length || internal.at(end - 1) == QChar::LineSeparator;
      if (!hard) {
        if (exceeded) *exceeded = true;
        break;
      }
    }
  }
  tl->endLayout();
  return static_cast<int>(lines.size());
}

// Returns the ascent and descent a style adds to a line, and its font's own values through the two
// pointers. Without a height multiplier the two pairs are equal.
std::pair<double, double> ParagraphLayout::scaledMetrics(const TextStyle& s, bool first, bool last,
                                                         double* unscaledA,
                                                         double* unscaledD) const {
  const FontLines fm = fontLines(fontOf(s));
  const double a = fm.ascent, d = fm.descent;
  *unscaledA = a;
  *unscaledD = d;
  double ascent = a, descent = d;
  if (s.height && a + d > 0) {
    // Take a 20 px font with height 1.5, ascent 18 and descent 6, so the total is 30. Even leading
    // adds 3 on each side, giving 21 and 9; proportional leading scales both, giving 22.5 and 7.5.
    const double total = *s.height * s.fontSize.value_or(kDefaultFontSize);
    const auto dist = s.leadingDistribution.value_or(style.textHeightBehavior.leadingDistribution);
    if (dist == TextLeadingDistribution::even) {
      const double extra = (total - (a + d)) / 2;
      ascent = a + extra;
      descent = d + extra;
    } else {
      ascent = a * total / (a + d);
      descent = d * total / (a + d);
    }
  }
  // The text height behaviour can leave the multiplier off above the first line and below the
  // last. In a one-line paragraph both tests apply to the same line.
  if (first && !style.textHeightBehavior.applyHeightToFirstAscent) ascent = a;
  if (last && !style.textHeightBehavior.applyHeightToLastDescent) descent = d;
  return {ascent, descent};
}

void ParagraphLayout::placeLines() {
  // The strut sets a minimum (or, forced, the exact) ascent and descent of every line.
  std::optional<std::pair<double, double>> strut;
  if (style.strutStyle) {
    const StrutStyle& st = *style.strutStyle;
    // What the strut leaves open comes from the paragraph style, then from the general defaults.
    const double size = st.fontSize.value_or(style.fontSize.value_or(kDefaultFontSize));
    const QFont f = makeFont(st.fontFamily ? st.fontFamily : style.fontFamily, st.fontFamilyFallback,
                             size, st.fontWeight.value_or(style.fontWeight.value_or(400)),
                             st.fontStyle.value_or(style.fontStyle.value_or(FontStyle::normal)));
    const FontLines fm = fontLines(f);
    double a = fm.ascent, d = fm.descent;
    if (st.height && a + d > 0) {
      const double total = *st.height * size;
      a = a * total / (fm.ascent + fm.descent);
      // Taking the rest of the total makes ascent and descent add up to it exactly.
      d = total - a;
    }
    if (st.leading) {
      // Leading is a multiple of the font size and is split evenly: 0.5 at 20 px adds 5 px above
      // and 5 px below.
      const double lead = *st.leading * size;
      a += lead / 2;
      d += lead / 2;
    }
    strut = std::make_pair(a, d);
  }

  double y = 0;
  const int count = static_cast<int>(lines.size());
  for (int i = 0; i < count; ++i) {
    LineInfo& li = lines[i];
    const bool first = i == 0, last = i == count - 1;
    const int from = li.line.textStart();
    const int to = from + li.line.textLength();
    double ascent = 0, descent = 0, ua = 0, ud = 0;
    bool any = false;
    std::vector<const InternalRun*> boxes;
    for (const auto& r : iruns) {
      if (r.end <= from || r.start >= to) continue;
      // Placeholders wait until the text of the line is measured, because top, bottom and middle
      // alignment depend on its ascent and descent.
      if (r.placeholder >= 0) {
        boxes.push_back(&r);
        continue;
      }
      double a1, d1;
      // Fences have no placeholder index, so they count as text: a line holding a fence is at
      // least as tall as the style around its placeholder.
      const auto [a, d] = scaledMetrics(runs[r.styleIndex].style, first, last, &a1, &d1);
      ascent = std::max(ascent, a);
      descent = std::max(descent, d);
      ua = std::max(ua, a1);
      ud = std::max(ud, d1);
      any = true;
    }
    if (!any && boxes.empty()) {
      // An empty line takes its height from the style at its position.
      const TextStyle& s = iruns.empty() ? root : styleAtInternal(from > 0 ? from - 1 : 0);
      std::tie(ascent, descent) = scaledMetrics(s, first, last, &ua, &ud);
    }
    for (const InternalRun* r : boxes) {
      const PlaceholderSpec& ph = placeholders[r->placeholder];
      double pa = 0, pd = 0;
      switch (ph.alignment) {
        case PlaceholderAlignment::baseline: pa = ph.baselineOffset; pd = ph.height - ph.baselineOffset; break;
        case PlaceholderAlignment::aboveBaseline: pa = ph.height; pd = 0; break;
        case PlaceholderAlignment::belowBaseline: pa = 0; pd = ph.height; break;
        case PlaceholderAlignment::top: pa = ascent; pd = ph.height - ascent; break;
        case PlaceholderAlignment::bottom: pd = descent; pa = ph.height - descent; break;
        case PlaceholderAlignment::middle: {
          // Centres the box on the middle of the text. With ascent 12 and descent 4, `mid` is 4,
          // so a box 20 high gets 14 above the baseline and 6 below.
          const double mid = (ascent - descent) / 2;
          pa = ph.height / 2 + mid;
          pd = ph.height / 2 - mid;
          break;
        }
      }
      // Boxes can only enlarge the line. A later placeholder on the same line is aligned to the
      // height as already enlarged by those before it.
      ascent = std::max(ascent, pa);
      descent = std::max(descent, pd);
    }
    if (strut) {
      // A forced strut replaces the result, so taller text or placeholders then reach beyond their
      // line instead of pushing the lines apart.
      if (style.strutStyle->forceStrutHeight) {
        ascent = strut->first;
        descent = strut->second;
      } else {
        ascent = std::max(ascent, strut->first);
        descent = std::max(descent, strut->second);
      }
    }
    li.top = y;
    li.ascent = ascent;
    li.descent = descent;
    li.unscaledAscent = ua;
    li.unscaledDescent = ud;
    // Qt places a line by its top edge and puts the baseline its own ascent below that.
    // Subtracting that ascent puts Qt's baseline on ours, whatever height multiplier, strut or
    // placeholder made the line taller.
    li.line.setPosition(QPointF(0, li.baseline() * k - li.line.ascent()));
    y += ascent + descent;
  }
  height_ = y;
  longest_ = 0;
  for (const auto& li : lines) longest_ = std::max(longest_, naturalWidth(li.line));
  alphabetic_ = lines.empty() ? 0 : lines.front().baseline();
  // Uses the font's own descent, so a height multiplier does not add to the distance below the
  // first baseline.
  ideographic_ = lines.empty() ? 0 : lines.front().baseline() + lines.front().unscaledDescent;
}

void ParagraphLayout::layout(double width) {
  layoutWidth = width;
  // Negative infinity becomes 0 here as well, while positive infinity passes and means no
  // wrapping.
  if (!std::isfinite(width) && !(width > 0)) width = 0;  // NaN
  width = std::max(width, 0.0);
  // Must come before buildDocument(), which sizes the device and the placeholders with it.
  k = deviceScale();
  buildDocument(-1);
  // Intrinsic widths: lines broken only at hard breaks, and at every word.
  layOutLines(1e6, QTextOption::NoWrap, std::nullopt, false, nullptr);
  maxIntrinsic_ = 0;
  for (const auto& li : lines) maxIntrinsic_ = std::max(maxIntrinsic_, naturalWidth(li.line));
  // At width 0 each word gets a line of its own, so the widest line is the longest stretch that
  // cannot be broken between words.
  layOutLines(0, QTextOption::WordWrap, std::nullopt, false, nullptr);
  minIntrinsic_ = 0;
  for (const auto& li : lines) minIntrinsic_ = std::max(minIntrinsic_, naturalWidth(li.line));

  const bool infinite = std::isinf(width);
  // An unbounded paragraph still needs a finite line width, or right and centre alignment would
  // have no edge to align to. The widest unwrapped line serves as that width.
  const double lineWidth = infinite ? maxIntrinsic_ : width;
  const auto wrap = infinite ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere;
  const bool hasEllipsis = style.ellipsis && !style.ellipsis->empty();
  std::optional<int> limit;
  // A limit of 0 or less counts as no limit.
  if (style.maxLines && *style.maxLines > 0) limit = *style.maxLines;
  // An ellipsis without a line limit allows no soft wrapping: the first line that would wrap
  // becomes the last one shown.
  const bool stopAtSoft = hasEllipsis && !limit;
  bool exceeded = false;
  layOutLines(lineWidth, wrap, limit, stopAtSoft, &exceeded);
  // Saved from this pass. The passes below lay out text that is already cut and do not report
  // overflow.
  exceeded_ = exceeded;

  if (exceeded && hasEllipsis && !lines.empty()) {
    // Cut the last line so that its text plus the ellipsis fits, and lay the cut text out.
    // Natural widths count, so justified lines are measured unjustified (same breaks).
    if (style.textAlign == TextAlign::justify) {
      justifyOff = true;
      layOutLines(lineWidth, wrap, limit, stopAtSoft, nullptr);
      justifyOff = false;
    }
    const QTextLine last = lines.back().line;
    const int lastIndex = static_cast<int>(lines.size()) - 1;
    const int lineStart = mapToPublic(last.textStart());
    // The cut starts at the end of the last visible line, as a public offset, and moves back from
    // there.
    int end = mapToPublic(last.textStart() + last.textLength());
    const QFontMetricsF fm(fontOf(styleAtInternal(std::max(last.textStart() + last.textLength() - 1, 0))),
                           &dpiDevice);
    const double ellipsisWidth = fm.horizontalAdvance(QString::fromStdString(*style.ellipsis)) / k;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // Steps back by whole graphemes, so that a surrogate pair or a letter with its combining marks
    // is not split. Qt answers -1 when there is no earlier boundary, which becomes 0.
    auto previous = [&](int offset) {
      graphemes.setPosition(offset);
      const int p = graphemes.toPreviousBoundary();
      return p < 0 ? 0 : p;
    };
    const double x0 = caretX(last, last.textStart());
    while (end > lineStart) {
      while (end > lineStart && text.at(end - 1).isSpace()) --end;
      const double w = std::abs(caretX(last, mapToInternal(end)) - x0);
      if (w + ellipsisWidth <= lineWidth) break;
      end = previous(end);
    }
    // Rounding inside Qt may still wrap the cut line; shorten until it fits on one line.
    for (int attempt = 0; attempt < 64; ++attempt) {
      // Replaces the document, so `last` above must not be used from here on; the loop needs just
      // the offset and the public text.
      buildDocument(end);
      layOutLines(lineWidth, wrap, std::nullopt, false, nullptr);
      // Stops once the cut text needs no more lines than before, or when nothing of the last line
      // is left to remove.
      if (static_cast<int>(lines.size()) <= lastIndex + 1 || end <= lineStart) break;
      end = previous(end);
    }
    if (static_cast<int>(lines.size()) > lastIndex + 1) lines.resize(lastIndex + 1);
  }
  // The paragraph is as wide as it was asked to be, not as wide as its text; longest_ holds the
  // latter.
  width_ = infinite ? maxIntrinsic_ : width;
  placeLines();
  laidOut = true;
}

// Takes internal indices and returns boxes in paragraph pixels, line by line and from left to
// right within a line. Text in mixed directions can give several boxes on one line, because a
// range that is unbroken in the text need not be so on screen.
std::vector<TextBox> ParagraphLayout::boxesInternal(int from, int to, BoxHeightStyle heightStyle,
                                                    BoxWidthStyle widthStyle) const {
  std::vector<TextBox> out;
  if (from >= to) return out;
  // The widest line's right edge, trailing spaces included (for padded widths).
  double widest = 0;
  if (widthStyle == BoxWidthStyle::max) {
    for (const auto& li : lines) {
      const int end = li.line.textStart() + li.line.textLength();
      widest = std::max(widest, caretX(li.line, end));
    }
  }
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const LineInfo& li = lines[index];
    const int ls = li.line.textStart();
    const int le = ls + li.line.textLength();
    const int a = std::max(from, ls), b = std::min(to, le);
    if (a >= b) continue;
    const double top = li.top, bottom = li.bottom();
    std::vector<TextBox> lineBoxes;
    for (const QGlyphRun& run : li.line.glyphRuns(a, b - a)) {
      const QRectF bounds = run.boundingRect();
      if (bounds.width() <= 0) continue;
      const QRectF r(bounds.x() / k, bounds.y() / k, bounds.width() / k, bounds.height() / k);
      double boxTop = top, boxBottom = bottom;
      if (heightStyle == BoxHeightStyle::tight) {
        // The run's own font box about the line's baseline.
        const QRawFont font = run.rawFont();
        boxTop = li.baseline() - font.ascent() / k;
        boxBottom = li.baseline() + font.descent() / k;
      }
      lineBoxes.push_back({r.left(), boxTop, r.right(), boxBottom,
                           run.isRightToLeft() ? TextDirection::rtl : TextDirection::ltr});
    }
    for (const auto& r : iruns) {
      if (r.placeholder < 0 || r.start < a || r.start >= b) continue;
      // The carets before and after the object give its sides, in either order depending on
      // direction. The box is as tall as the line, not as the placeholder.
      const double x1 = caretX(li.line, r.start), x2 = caretX(li.line, r.end);
      lineBoxes.push_back({std::min(x1, x2), top, std::max(x1, x2), bottom,
                           style.textDirection});
    }
    // The merge below compares neighbours, and the padding takes the last box as the rightmost
    // one; both need this order.
    std::sort(lineBoxes.begin(), lineBoxes.end(),
              [](const TextBox& l, const TextBox& r) { return l.left < r.left; });
    // A selection that runs on past the end of a line but the last reaches the widest line's
    // right edge.
    const bool runsOn = b >= le && to > le;
    if (widthStyle == BoxWidthStyle::max && index + 1 < lines.size() && runsOn && !lineBoxes.empty() &&
        style.textDirection == TextDirection::ltr) {
      const double right = std::max(lineBoxes.back().right, caretX(li.line, le));
      if (right < widest) lineBoxes.push_back({right, lineBoxes.back().top, widest, lineBoxes.back().bottom, TextDirection::ltr});
    }
    // Neighbouring pieces of one direction and height (split by fonts or styles) make one box.
    const std::size_t lineStart = out.size();
    // Boxes from 0 to 10 and from 10 to 25 become one from 0 to 25. Merging stays within the line,
    // because lineStart marks where its boxes begin in `out`, and the small tolerance absorbs
    // rounding left by the division by `k`.
    for (const auto& box : lineBoxes) {
      if (out.size() > lineStart && out.back().top == box.top && out.back().bottom == box.bottom &&
          out.back().direction == box.direction && std::abs(out.back().right - box.left) < 1e-6) {
        out.back().right = box.right;
      } else {
        out.push_back(box);
      }
    }
  }
  return out;
}

// Draws the part of the range that lies on this line, in the painter's current pen colour. Callers
// can therefore pass a whole run for each line, and lines without a share of it return at once.
void ParagraphLayout::drawGlyphs(QPainter& p, int from, int to, const LineInfo& li) const {
  const int a = std::max(from, li.line.textStart());
  const int b = std::min(to, li.line.textStart() + li.line.textLength());
  if (a >= b) return;
  // Glyph runs go through the raster engine's glyph cache (outline filling is tens of times
  // slower), which puts baselines on whole device pixels. Recording devices keep glyph runs as
  // outlines; their baselines are snapped the same way so that a recording replayed at a
  // whole-pixel offset matches direct drawing.
  const bool recording = p.device() && p.device()->devType() == QInternal::Picture;
  const QTransform device = p.deviceTransform();
  // Snapping is a shift in y, which makes sense only while device and paragraph axes match; scaled
  // or rotated recordings keep their exact positions.
  const bool snap = recording && device.type() <= QTransform::TxTranslate;
  // The runs are in layout device pixels.
  const QTransform world = p.worldTransform();
  // The scale is put in front of the painter's transform, so glyph positions shrink by `k` first
  // and then go through the caller's transform.
  if (k != 1) p.setWorldTransform(QTransform::fromScale(1.0 / k, 1.0 / k) * world);
  for (QGlyphRun run : li.line.glyphRuns(a, b - a)) {
    if (snap) {
      auto positions = run.positions();
      // Rounds the baseline where it lands on the device and converts it back. With k = 1, y =
      // 10.3 and an offset of 0.4, the device position 10.7 becomes 11, so y is set to 10.6.
      for (auto& pos : positions) pos.setY((std::round(pos.y() / k + device.dy()) - device.dy()) * k);
      run.setPositions(positions);
    }
    p.drawGlyphRun(QPointF(0, 0), run);
  }
  if (k != 1) p.setWorldTransform(world);
}

// Gives the same glyphs as a path in paragraph pixels, for strokes and shaders. Each glyph's
// outline is relative to its own origin and is moved to its place in the run before the whole path
// is scaled down by `k`.
QPainterPath ParagraphLayout::glyphOutlines(int from, int to, const LineInfo& li) const {
  QPainterPath out;
  const int a = std::max(from, li.line.textStart());
  const int b = std::min(to, li.line.textStart() + li.line.textLength());
  if (a >= b) return out;
  for (const QGlyphRun& run : li.line.glyphRuns(a, b - a)) {
    const QRawFont font = run.rawFont();
    const auto glyphs = run.glyphIndexes();
    const auto positions = run.positions();
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
      out.addPath(font.pathForGlyph(glyphs[i]).translated(positions[i]));
    }
  }
  return k == 1 ? out : QTransform::fromScale(1.0 / k, 1.0 / k).map(out);
}

namespace {

// The stroke a paint of stroking style draws, as a pen.
QPen penOf(const Paint& paint) {
  QPen pen(qColorOf(paint.color), paint.strokeWidth);
  // A cosmetic pen ignores the painter's scale, so width 0 stays a hairline at every zoom.
  pen.setCosmetic(paint.strokeWidth == 0);
  switch (paint.strokeCap) {
    case StrokeCap::butt: pen.setCapStyle(Qt::FlatCap); break;
    case StrokeCap::round: pen.setCapStyle(Qt::RoundCap); break;
    case StrokeCap::square: pen.setCapStyle(Qt::SquareCap); break;
  }
  switch (paint.strokeJoin) {
    case StrokeJoin::miter: pen.setJoinStyle(Qt::MiterJoin); break;
    case StrokeJoin::round: pen.setJoinStyle(Qt::RoundJoin); break;
    case StrokeJoin::bevel: pen.setJoinStyle(Qt::BevelJoin); break;
  }
  pen.setMiterLimit(paint.strokeMiterLimit);
  return pen;
}

// paint() skips text for which this holds and shadedPieces() returns it. Both must use the same
// test, or text would be drawn twice or not at all.
bool drawnByCanvas(const TextStyle& s) { return s.foregroundPaint && s.foregroundPaint->shader; }

// `y` is the middle of the line's thickness, since a pen spreads evenly to both sides of its path.
void drawDecorationLine(QPainter& p, double x0, double x1, double y, double thickness,
                        TextDecorationStyle style, const QColor& color) {
  QPen pen(color, thickness);
  // Qt's default square cap adds half the thickness to each end, which would close the gaps of the
  // dotted pattern and lengthen each line.
  pen.setCapStyle(Qt::FlatCap);
  switch (style) {
    case TextDecorationStyle::solid:
      p.setPen(pen);
      p.drawLine(QPointF(x0, y), QPointF(x1, y));
      break;
    case TextDecorationStyle::double_:
      p.setPen(pen);
      p.drawLine(QPointF(x0, y), QPointF(x1, y));
      // Two thicknesses between the centres leave a gap of one thickness between the lines.
      p.drawLine(QPointF(x0, y + thickness * 2), QPointF(x1, y + thickness * 2));
      break;
    case TextDecorationStyle::dotted:
      pen.setDashPattern({1, 1});
      p.setPen(pen);
      p.drawLine(QPointF(x0, y), QPointF(x1, y));
      break;
    case TextDecorationStyle::dashed:
      pen.setDashPattern({4, 2});
      p.setPen(pen);
      p.drawLine(QPointF(x0, y), QPointF(x1, y));
      break;
    case TextDecorationStyle::wavy: {
      // Never below 1, so the loop below moves forward even when the thickness is 0.
      const double wave = std::max(thickness * 2, 1.0);
      QPainterPath path(QPointF(x0, y));
      bool up = true;
      for (double x = x0; x < x1; x += wave) {
        const double nx = std::min(x + wave, x1);
        // Each step is one arc, alternately above and below the line. A quadratic curve reaches
        // half the height of its control point, so thickness 2 gives arcs 4 px long and 2 px high.
        // The last arc is shortened to end at x1.
        path.quadTo(QPointF((x + nx) / 2, y + (up ? -wave : wave)), QPointF(nx, y));
        up = !up;
      }
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      p.drawPath(path);
      break;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Paragraph::Paragraph(std::unique_ptr<ParagraphLayout> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the layout needs the full ParagraphLayout type, which exists
// only in this source file.
Paragraph::~Paragraph() = default;

// A QTextDocument cannot be copied, so the input is copied and laid out again at the same width.
// The copy has its own document and can be laid out anew without changing this paragraph.
std::unique_ptr<Paragraph> Paragraph::clone() const {
  auto copy = std::make_unique<ParagraphLayout>();
  copy->style = impl_->style;
  copy->root = impl_->root;
  copy->text = impl_->text;
  copy->runs = impl_->runs;
  copy->placeholders = impl_->placeholders;
  if (impl_->laidOut) copy->layout(impl_->layoutWidth);
  return std::unique_ptr<Paragraph>(new Paragraph(std::move(copy)));
}

void Paragraph::layout(double width) { impl_->layout(width); }
double Paragraph::width() const { return impl_->width_; }
double Paragraph::height() const { return impl_->height_; }
double Paragraph::longestLine() const { return impl_->longest_; }
double Paragraph::minIntrinsicWidth() const { return impl_->minIntrinsic_; }
double Paragraph::maxIntrinsicWidth() const { return impl_->maxIntrinsic_; }
double Paragraph::alphabeticBaseline() const { return impl_->alphabetic_; }
double Paragraph::ideographicBaseline() const { return impl_->ideographic_; }
bool Paragraph::didExceedMaxLines() const { return impl_->exceeded_; }

std::vector<TextBox> Paragraph::getBoxesForRange(int start, int end) const {
  return getBoxesForRange(start, end, BoxHeightStyle::max, BoxWidthStyle::tight);
}

std::vector<TextBox> Paragraph::getBoxesForRange(int start, int end, BoxHeightStyle heightStyle,
                                                 BoxWidthStyle widthStyle) const {
  const auto& d = *impl_;
  // Before layout() the index maps are empty, so mapping an offset would read past their end.
  if (!d.laidOut || start >= end) return {};
  return d.boxesInternal(d.mapToInternal(start), d.mapToInternal(end), heightStyle, widthStyle);
}

// Returns the text that paint() leaves out, as outlines in paragraph coordinates with the paint to
// fill them. There is one piece for each internal run, so a placeholder in the middle of a shaded
// style splits it in two.
std::vector<Paragraph::ShadedText> Paragraph::shadedPieces() const {
  const auto& d = *impl_;
  std::vector<ShadedText> out;
  if (!d.laidOut) return out;
  for (const auto& r : d.iruns) {
    if (r.placeholder >= 0 || r.styleIndex < 0) continue;
    const TextStyle& s = d.runs[r.styleIndex].style;
    if (!drawnByCanvas(s)) continue;
    QPainterPath outline;
    for (const auto& li : d.lines) outline.addPath(d.glyphOutlines(r.start, r.end, li));
    const int bits = s.decoration.value_or(TextDecoration::none);
    if (bits != TextDecoration::none) {
      // Decoration lines join the outline as bars of the line thickness.
      const auto fm = d.fontLines(fontOf(s));
      const double thickness = fm.lineWidth * s.decorationThickness.value_or(1.0);
      for (const auto& li : d.lines) {
        const int a = std::max(r.start, li.line.textStart());
        const int b = std::min(r.end, li.line.textStart() + li.line.textLength());
        if (a >= b) continue;
        for (const auto& box : d.boxesInternal(a, b)) {
          auto bar = [&](double centre) {
            outline.addRect(QRectF(box.left, centre - thickness / 2, box.right - box.left, thickness));
          };
          // The same positions as in paint(), so that shaded and plain text side by side have
          // their lines at one height.
          if (bits & TextDecoration::underline) bar(li.baseline() + fm.underlinePos + thickness / 2);
          if (bits & TextDecoration::overline) bar(li.baseline() - fm.ascent + thickness / 2);
          if (bits & TextDecoration::lineThrough) bar(li.baseline() - fm.strikeOutPos);
        }
      }
    }
    // With winding fill, glyphs and bars that overlap merge; with Qt's default odd-even rule, a
    // strike-through would cut holes where it crosses the letters.
    outline.setFillRule(Qt::WindingFill);
    if (!outline.isEmpty()) out.push_back({Path(outline), s.foregroundPaint});
  }
  return out;
}

TextPosition Paragraph::getPositionForOffset(QPointF position) const {
  const auto& d = *impl_;
  if (!d.laidOut || d.lines.empty()) return {0, TextAffinity::downstream};
  // Picks the line by height alone: a point above the first line takes the first, one below the
  // last takes the last.
  std::size_t i = 0;
  while (i + 1 < d.lines.size() && position.y() >= d.lines[i].bottom()) ++i;
  const QTextLine& line = d.lines[i].line;
  int index = line.xToCursor(position.x() * d.k, QTextLine::CursorBetweenCharacters);
  const int lineEnd = line.textStart() + line.textLength();
  // Past the end of a soft-wrapped line the caret goes after its trailing spaces, and
  // belongs to that line rather than to the start of the next.
  const bool soft = lineEnd > line.textStart() && i + 1 < d.lines.size() &&
                    d.internal.at(lineEnd - 1) != QChar::LineSeparator;
  const QRectF rect = d.naturalRect(line);
  const bool rtl = d.style.textDirection == TextDirection::rtl;
  const bool beyond = rtl ? position.x() < rect.left() : position.x() > rect.right();
  // If "hello world" wraps after the space, a click to the right of "hello" gives offset 6 with
  // upstream affinity. The same offset with downstream affinity would put the caret in front of
  // "world" on the next line.
  if (soft && (index == lineEnd || beyond)) {
    return {d.mapToPublic(lineEnd), TextAffinity::upstream};
  }
  return {d.mapToPublic(index), TextAffinity::downstream};
}

QPointF Paragraph::getOffsetForCaret(TextPosition position) const {
  const auto& d = *impl_;
  if (!d.laidOut || d.lines.empty()) return {0, 0};
  const int index = d.mapToInternal(position.offset);
  const bool upstream = position.affinity == TextAffinity::upstream;
  // The line holding the caret; before the first line the first, past the last the last.
  const LineInfo* at = index <= d.lines.front().line.textStart() ? &d.lines.front() : &d.lines.back();
  for (const auto& li : d.lines) {
    const int from = li.line.textStart();
    const int to = from + li.line.textLength();
    // A soft wrap gives one index two places, and affinity chooses between them: upstream takes
    // the line that ends at the index, downstream the one that starts there. The end of the text
    // has no downstream match and keeps the last line chosen above.
    if (upstream ? (index > from && index <= to) : (index >= from && index < to)) {
      at = &li;
      break;
    }
  }
  return {d.caretX(at->line, index), at->top};
}

// Works on the public text and needs no layout. In "one two", offset 5 gives 4 to 7 and offset 3
// gives the space, 3 to 4. At the very end, offset 7 again gives 4 to 7.
TextRange Paragraph::getWordBoundary(int offset) const {
  const QString& text = impl_->text;
  const int n = static_cast<int>(text.size());
  offset = std::clamp(offset, 0, n);
  if (n == 0) return {0, 0};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(offset);
  int start = finder.isAtBoundary() ? offset : finder.toPreviousBoundary();
  if (offset == n) {  // at the end: the word before
    finder.setPosition(n);
    start = finder.toPreviousBoundary();
  }
  // Looking for the start has moved the finder, so it is set back there before it searches for the
  // end.
  finder.setPosition(std::max(start, 0));
  int end = finder.toNextBoundary();
  if (end < 0) end = n;
  return {std::max(start, 0), end};
}

// The search counts a line break as part of the line it ends, but the returned range leaves it
// out. Offsets from the last line's start on, the end of the text and a part cut off by an
// ellipsis included, give the last line.
TextRange Paragraph::getLineBoundary(int offset) const {
  const auto metrics = computeLineMetrics();
  for (const auto& m : metrics)
    if (offset >= m.startIndex && offset < m.endIncludingNewline) return {m.startIndex, m.endIndex};
  if (!metrics.empty() && offset >= metrics.back().startIndex)
    return {metrics.back().startIndex, metrics.back().endIndex};
  return {0, 0};
}

// Reports each line in public offsets. For the first line of "ab \ncd" the end is 4 with the
// newline, 3 without it and 2 without trailing whitespace.
std::vector<LineMetrics> Paragraph::computeLineMetrics() const {
  const auto& d = *impl_;
  std::vector<LineMetrics> out;
  const int length = static_cast<int>(d.internal.size());
  for (std::size_t i = 0; i < d.lines.size(); ++i) {
    const LineInfo& li = d.lines[i];
    const int from = li.line.textStart();
    const int to = from + li.line.textLength();
    const bool separator = to > from && d.internal.at(to - 1) == QChar::LineSeparator;
    LineMetrics m;
    m.lineNumber = static_cast<int>(i);
    m.ascent = li.ascent;
    m.descent = li.descent;
    m.unscaledAscent = li.unscaledAscent;
    m.height = li.ascent + li.descent;
    m.width = d.naturalWidth(li.line);
    m.left = d.naturalRect(li.line).left();
    m.baseline = li.baseline();
    m.startIndex = d.mapToPublic(from);
    m.endIncludingNewline = d.mapToPublic(to);
    m.endIndex = separator ? d.mapToPublic(to - 1) : m.endIncludingNewline;
    int e = m.endIndex;
    while (e > m.startIndex && e <= d.text.size() && d.text.at(e - 1).isSpace()) --e;
    m.endExcludingWhitespace = e;
    // The last line counts as a hard break only when the text is shown in full; after a cut or a
    // reached line limit, more text would have followed.
    m.hardBreak = separator || (to >= length && d.truncatedAt < 0 && !d.exceeded_);
    out.push_back(m);
  }
  return out;
}

// Draws in four passes over the whole paragraph, not run by run, so that one run's background or
// shadow cannot cover the glyphs of its neighbour. Placeholders are left blank apart from their
// background. The painter's state is saved here and restored at the end.
void Paragraph::paint(QPainter& painter, double x, double y) const {
  const auto& d = *impl_;
  if (!d.laidOut || d.lines.empty()) return;
  painter.save();
  painter.translate(x, y);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);

  auto styleOf = [&](const InternalRun& r) -> const TextStyle& {
    return r.styleIndex >= 0 ? d.runs[r.styleIndex].style : d.root;
  };

  // 1. Backgrounds, line-tall.
  for (const auto& r : d.iruns) {
    const TextStyle& s = styleOf(r);
    if (!s.background || s.background->alpha() == 0) continue;
    for (const auto& box : d.boxesInternal(r.start, r.end)) painter.fillRect(box.rect(), *s.background);
  }

  // 2. Shadows: the glyphs in the shadow colour, blurred offscreen at device resolution.
  struct ShadowPass {
    TextShadow shadow;
    std::vector<const InternalRun*> runs;
  };
  std::vector<ShadowPass> passes;
  for (const auto& r : d.iruns) {
    if (r.placeholder >= 0) continue;
    const TextStyle& s = styleOf(r);
    if (!s.shadows) continue;
    for (const auto& sh : *s.shadows) {
      // Runs with an equal shadow share one pass and thus one blurred image, so the shadow does
      // not show a seam or a darker overlap where the style changes.
      auto it = std::find_if(passes.begin(), passes.end(),
                             [&](const ShadowPass& p) { return p.shadow == sh; });
      if (it == passes.end()) {
        passes.push_back({sh, {}});
        it = passes.end() - 1;
      }
      it->runs.push_back(&r);
    }
  }
  if (!passes.empty()) {
    const QTransform t = painter.worldTransform();
    // The square root of the determinant is the average scale of the transform: a zoom of 2 has
    // determinant 4 and gives 2. The limits keep the shadow image from vanishing or growing
    // without bound.
    const double scale = std::clamp(std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21())), 0.05, 16.0);
    QRectF ink;
    for (const auto& li : d.lines) {
      QRectF r = d.naturalRect(li.line);
      r.setTop(li.top);
      r.setBottom(li.bottom());
      ink = ink.united(r);
    }
    for (const auto& pass : passes) {
      const double sigma = pass.shadow.blurRadius > 0 ? pass.shadow.blurRadius * 0.57735 + 0.5 : 0;
      // A Gaussian blur has all but faded at three sigma. The rest of the margin leaves room for
      // glyph parts outside the line boxes. Radius 10 with a 14 px root font gives a sigma of
      // about 6.27 and a margin of about 27.8.
      const double margin = 3 * sigma + d.root.fontSize.value_or(kDefaultFontSize) * 0.5 + 2;
      const QRectF area = ink.adjusted(-margin, -margin, margin, margin);
      const QSize size(std::min(8192, static_cast<int>(std::ceil(area.width() * scale))),
                       std::min(8192, static_cast<int>(std::ceil(area.height() * scale))));
      if (size.isEmpty()) continue;
      QImage img(size, QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::transparent);
      {
        // This painter lives in its own block, so it has finished with the image before the blur
        // changes its pixels.
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing, true);
        ip.setRenderHint(QPainter::TextAntialiasing, true);
        // The scale comes from the real image size, so a shadow capped at 8192 pixels becomes
        // coarser but is not cropped.
        ip.scale(size.width() / area.width(), size.height() / area.height());
        ip.translate(-area.topLeft());
        ip.setPen(pass.shadow.color);
        for (const InternalRun* r : pass.runs)
          for (const auto& li : d.lines) d.drawGlyphs(ip, r->start, r->end, li);
      }
      // The image is `scale` times as dense as the paragraph, so the blur must be too.
      blurTextShadow(img, sigma * scale);
      painter.drawImage(area.translated(pass.shadow.offset), img);
    }
  }

  // 3. Glyphs. A stroking foreground paint outlines them; shaded ones are the canvas's.
  for (const auto& r : d.iruns) {
    if (r.placeholder >= 0) continue;
    const TextStyle& s = styleOf(r);
    if (drawnByCanvas(s)) continue;
    // Glyph runs can only be filled, so a stroking paint goes through outlines. A filling paint
    // without a shader falls through to normal drawing in its own colour.
    if (s.foregroundPaint && s.foregroundPaint->style == PaintingStyle::stroke) {
      QPainterPath outline;
      for (const auto& li : d.lines) outline.addPath(d.glyphOutlines(r.start, r.end, li));
      painter.strokePath(outline, penOf(*s.foregroundPaint));
      continue;
    }
    painter.setPen(textColorOf(s));
    for (const auto& li : d.lines) d.drawGlyphs(painter, r.start, r.end, li);
  }

  // 4. Decorations.
  for (const auto& r : d.iruns) {
    if (r.placeholder >= 0) continue;
    const TextStyle& s = styleOf(r);
    if (drawnByCanvas(s)) continue;
    const int bits = s.decoration.value_or(TextDecoration::none);
    if (bits == TextDecoration::none) continue;
    const auto fm = d.fontLines(fontOf(s));
    const double thickness = fm.lineWidth * s.decorationThickness.value_or(1.0);
    const QColor color = s.decorationColor.value_or(textColorOf(s));
    const auto dstyle = s.decorationStyle.value_or(TextDecorationStyle::solid);
    for (const auto& li : d.lines) {
      const int a = std::max(r.start, li.line.textStart());
      const int b = std::min(r.end, li.line.textStart() + li.line.textLength());
      if (a >= b) continue;
      // Lines are drawn box by box, so in text of mixed directions they cover just the run's own
      // pieces.
      for (const auto& box : d.boxesInternal(a, b)) {
        const double base = li.baseline();
        // Half the thickness is added because the pen is centred: the top edge of the line, not
        // its middle, lies at the font's underline position.
        if (bits & TextDecoration::underline)
          drawDecorationLine(painter, box.left, box.right, base + fm.underlinePos + thickness / 2,
                             thickness, dstyle, color);
        if (bits & TextDecoration::overline)
          drawDecorationLine(painter, box.left, box.right, base - fm.ascent + thickness / 2,
                             thickness, dstyle, color);
        if (bits & TextDecoration::lineThrough)
          drawDecorationLine(painter, box.left, box.right, base - fm.strikeOutPos, thickness,
                             dstyle, color);
      }
    }
  }
  painter.restore();
}

// ---------------------------------------------------------------------------------------------

struct ParagraphBuilder::State {
  std::unique_ptr<ParagraphLayout> impl = std::make_unique<ParagraphLayout>();
  // Each entry is already resolved against those below it, so pop() uncovers a complete style with
  // no further work.
  std::vector<TextStyle> stack;
  const TextStyle& current() const { return stack.empty() ? impl->root : stack.back(); }
  void append(const QString& chunk) {
    if (chunk.isEmpty()) return;
    const int start = static_cast<int>(impl->text.size());
    impl->text += chunk;
    const int end = static_cast<int>(impl->text.size());
    auto& runs = impl->runs;
    // Text added in pieces under an equal style becomes one run, which keeps Qt's shaping from
    // being split between the pieces.
    if (!runs.empty() && runs.back().end == start && runs.back().style == current())
      runs.back().end = end;
    else
      runs.push_back({start, end, current()});
  }
};

// The root style gets a colour, size, weight and slant of its own, so styles pushed later inherit
// definite values for them.
ParagraphBuilder::ParagraphBuilder(ParagraphStyle style) : state_(std::make_unique<State>()) {
  TextStyle root;
  root.color = QColor(0, 0, 0);
  root.fontFamily = style.fontFamily;
  root.fontSize = style.fontSize.value_or(kDefaultFontSize);
  root.height = style.height;
  root.fontWeight = style.fontWeight.value_or(400);
  root.fontStyle = style.fontStyle.value_or(FontStyle::normal);
  state_->impl->root = root;
  // Moved last, because the lines above still read from `style`.
  state_->impl->style = std::move(style);
}

ParagraphBuilder::~ParagraphBuilder() = default;

void ParagraphBuilder::pushStyle(const TextStyle& style) {
  // The resolved copy is complete before the stack grows, so the reference from current() is no
  // longer needed if the vector moves its entries.
  state_->stack.push_back(style.inheritingFrom(state_->current()));
}

void ParagraphBuilder::pop() {
  // Extra pops do nothing, and the root style cannot be removed.
  if (!state_->stack.empty()) state_->stack.pop_back();
}

void ParagraphBuilder::addText(const std::string& utf8) {
  // Invalid UTF-8 becomes replacement characters. Offsets count UTF-16 units from here on, so a
  // character outside the basic plane takes two.
  state_->append(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

void ParagraphBuilder::addText(std::u16string_view utf16) {
  state_->append(QString(reinterpret_cast<const QChar*>(utf16.data()), static_cast<qsizetype>(utf16.size())));
}

void ParagraphBuilder::addPlaceholder(double width, double height, PlaceholderAlignment alignment,
                                      double baselineOffset) {
  // Taken before the character is appended, so it is that character's own offset, which
  // buildDocument() looks for. Negative sizes become 0, while the baseline offset is kept as
  // given.
  const int offset = static_cast<int>(state_->impl->text.size());
  state_->impl->placeholders.push_back({offset, std::max(width, 0.0), std::max(height, 0.0),
                                        alignment, baselineOffset});
  state_->append(QString(QChar(kPlaceholderChar)));
}

int ParagraphBuilder::placeholderCount() const {
  return static_cast<int>(state_->impl->placeholders.size());
}

// Hands over the collected content and starts afresh with the same paragraph and root style, so
// the builder can be used again. Styles still pushed are dropped.
std::unique_ptr<Paragraph> ParagraphBuilder::build() {
  auto impl = std::move(state_->impl);
  state_ = std::make_unique<State>();
  state_->impl->root = impl->root;
  state_->impl->style = impl->style;
  return std::unique_ptr<Paragraph>(new Paragraph(std::move(impl)));
}

}  // namespace toolkit
