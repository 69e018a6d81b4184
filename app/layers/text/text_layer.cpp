/*
 * Builds, copies and measures immutable text layers. A change goes through copyWith, which fits
 * the runs to the new content and constructs a fresh layer. Layout starts from the stored runs:
 * fitted lines may replace them, and one of three block kinds is then built from a span factory,
 * so different paint passes can share line breaks. The bounds methods add slant overhang and ink
 * allowances to the box. Derived values are cached on first use, and the caches call one another,
 * so their order of dependence must stay free of cycles.
 */
#include "app/layers/text/text_layer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "app/core/fonts/font_ink_extents.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/group/laurel.h"
#include "app/layers/text/text_layout_utils.h"
#include "app/layers/text/utf16_text.h"

namespace kestrune {

namespace {

constexpr double kMaxSlant = 30;

// The laurel of a group wraps the text of the text layers inside it.
const bool kLaurelReaderInstalled = [] {
  // The initialiser runs for its side effect of registering the reader. The pointer handed out
  // points into the layer itself, so it is good only while that layer lives; other layer kinds
  // give null.
  setLaurelTextContentReader([](const EditorLayer& layer) -> const std::string* {
    const auto* text = dynamic_cast<const TextLayer*>(&layer);
    return text ? &text->content : nullptr;
  });
  return true;
}();

double clampedSlant(double deg) {
  // The NaN test comes first because std::clamp would hand a NaN straight back. An angle of 45
  // becomes 30, and -50 becomes -30.
  if (std::isnan(deg)) return 0;
  return std::clamp(deg, -kMaxSlant, kMaxSlant);
}

enum class InkClass { ignored, basic, accented, other };

// Sorts a code point by which ink height matters for it. For example 'A' is basic, U+00E9 accented
// and U+4E2D other, while spaces and zero-width marks leave no ink to allow for.
InkClass classify(char32_t c) {
  if (c <= 0x20 || c == 0xA0 || c == 0x200B || c == 0xFEFF) return InkClass::ignored;
  if (c >= 0x21 && c <= 0x7E) return InkClass::basic;
  if ((c >= 0xC0 && c <= 0x24F) || (c >= 0x300 && c <= 0x36F) || (c >= 0x1E00 && c <= 0x1EFF)) return InkClass::accented;
  return InkClass::other;
}

}  // namespace

// The UTF-16 text is built from this->content, since the parameter of the same name has already
// been moved from. This relies on content being declared before content16_ in the class.
TextLayer::TextLayer(LayerCommon common, std::string content, double fontSize, int fontWeight, FillStylePtr fillStyle,
                     toolkit::TextAlign textAlign, TextLayerFields fields)
    : EditorLayer(std::move(common)),
      TextLayerFields(std::move(fields)),
      content(std::move(content)),
      fontSize(fontSize),
      fontWeight(fontWeight),
      fillStyle(std::move(fillStyle)),
      textAlign(textAlign),
      content16_(std::make_shared<const std::u16string>(utf16FromUtf8(this->content))) {
  (void)kLaurelReaderInstalled;
  // Copies made by copyWith also pass through here, so a slant given as a change is held to the
  // same range.
  slantDeg = clampedSlant(slantDeg);
}

// The UTF-16 text is shared rather than converted again, which is sound because it is const. The
// caches are left out of the list on purpose and start empty.
TextLayer::TextLayer(const TextLayer& other)
    : EditorLayer(static_cast<const EditorLayer&>(other)),
      TextLayerFields(static_cast<const TextLayerFields&>(other)),
      content(other.content),
      fontSize(other.fontSize),
      fontWeight(other.fontWeight),
      fillStyle(other.fillStyle),
      textAlign(other.textAlign),
      content16_(other.content16_) {}

bool _runsAreWellFormed(const TextRunList& runs, int length) {
  int previousEnd = -1;
  for (const TextStyleRun& run : runs) {
    // Runs may touch but not overlap. With a length of 5, [0,3) and [3,5) pass; [0,3) and [2,5)
    // fail because 2 is below the previous end, and [3,6) fails for passing the length.
    if (run.s < 0 || run.e > length || run.s >= run.e || run.s < previousEnd || !run.hasStyle()) return false;
    previousEnd = run.e;
  }
  return true;
}

TextRunList _reconcileRuns(const TextRunList& runs, int length) {
  if (runs.empty()) return runs;
  if (_runsAreWellFormed(runs, length)) return runs;
  return normalizeRuns(runs, length);
}

EditorLayerPtr TextLayer::copyWith(const LayerCommonChanges& changes) const { return copyWith(changes, TextLayerChanges{}); }

std::shared_ptr<const TextLayer> TextLayer::copyWith(const LayerCommonChanges& changes, const TextLayerChanges& c) const {
  // Slices off a copy of the optional fields, which the changes are then written over. Fields
  // without a change argument, such as the puppet, travel along in this copy.
  TextLayerFields f = *this;
  if (c.fontFamily) f.fontFamily = *c.fontFamily;
  if (c.fontStyle) f.fontStyle = *c.fontStyle;
  if (c.hasFixedWidth) f.hasFixedWidth = *c.hasFixedWidth;
  if (c.hasFixedHeight) f.hasFixedHeight = *c.hasFixedHeight;
  if (c.strokeWidth) f.strokeWidth = *c.strokeWidth;
  if (c.strokeStyle) f.strokeStyle = c.strokeStyle;
  if (c.shadowOffset) f.shadowOffset = *c.shadowOffset;
  if (c.shadowBlurRadius) f.shadowBlurRadius = *c.shadowBlurRadius;
  if (c.shadowColor) f.shadowColor = *c.shadowColor;
  if (c.letterSpacing) f.letterSpacing = *c.letterSpacing;
  if (c.textPath) f.textPath = *c.textPath;
  if (c.underline) f.underline = *c.underline;
  if (c.lineThrough) f.lineThrough = *c.lineThrough;
  if (c.slantDeg) f.slantDeg = *c.slantDeg;
  if (c.fitLinesToWidth) f.fitLinesToWidth = *c.fitLinesToWidth;
  if (c.wrapObstacles) f.wrapObstacles = *c.wrapObstacles;
  if (c.clearDistortQuad) {
    f.distortQuad.reset();
  } else if (c.distortQuad) {
    f.distortQuad = *c.distortQuad;
  }
  if (c.clearWarp) {
    f.warp.reset();
  } else if (c.warp) {
    f.warp = *c.warp;
  }
  std::string newContent = c.content ? *c.content : content;
  // Run offsets count UTF-16 units, so new content is converted before its length is taken: "é" is
  // two bytes in UTF-8 but one unit. Unchanged content reuses the stored length.
  const int length = c.content ? static_cast<int>(utf16FromUtf8(newContent).size()) : contentLength();
  // Runs are checked even when only the content changes. If ten units shrink to four, a kept run
  // [2,8) no longer fits and the list is normalised for the new length.
  f.runs = _reconcileRuns(c.runs ? *c.runs : runs, length);
  return std::make_shared<const TextLayer>(withChanges(changes), std::move(newContent), c.fontSize.value_or(fontSize),
                                           c.fontWeight.value_or(fontWeight), c.fillStyle ? c.fillStyle : fillStyle,
                                           textAlign, std::move(f));
}

const TextRunList& TextLayer::layoutRuns() const {
  // May trigger the fitting computation. The reference returned points into this layer, either at
  // the cached fit or at the runs field, and must not outlive it.
  const std::optional<FitLines>& fit = fittedLines();
  return fit ? fit->runs : runs;
}

toolkit::TextStyle TextLayer::baseTextStyle() const {
  return baseTextStyleFor(fontFamily, fontStyle, fontWeight, fontSize, letterSpacing, lineHeight, underline, lineThrough);
}

toolkit::TextStyle TextLayer::_pathBaseTextStyle() const {
  return baseTextStyleFor(fontFamily, fontStyle, fontWeight, fontSize, letterSpacing, std::nullopt, underline, lineThrough);
}

TextRunList TextLayer::_runsWithoutFill() const {
  const TextRunList& layout = layoutRuns();
  if (layout.empty()) return TextRunList();
  return clearRunProperties(layout, {TextRunProperty::fill});
}

bool TextLayer::hasShadow() const { return shadowBlurRadius > 0 || shadowOffset.x != 0 || shadowOffset.y != 0; }

SpanFactory TextLayer::spanFactory(const toolkit::TextStyle& base, const TextRunList& runList, const SpanOptions& options) const {
  // Everything is captured by value, the text through its shared pointer, so the factory does not
  // depend on the layer staying alive.
  return [text = content16_, base, runList, options](int start, int end) {
    const int length = static_cast<int>(text->size());
    // The start is clamped first and the end against it, so a reversed or outside range gives an
    // empty span: with length 5, (4,2) becomes (4,4) and (7,9) becomes (5,5).
    start = std::clamp(start, 0, length);
    end = std::clamp(end, start, length);
    if (start == 0 && end == length) return buildStyledSpan(base, *text, runList.items(), options);
    SpanOptions piece = options;
    if (options.runFillRect) {
      // Runs in a piece count from the piece's start, so the start is added back before searching
      // the full list. With run [2,9) and a piece starting at 4, the clipped run starts at 0; 0 +
      // 4 lies in [2,9), and the lookup receives the whole run.
      piece.runFillRect = [runList, start, lookup = options.runFillRect](const TextStyleRun& run) {
        // The first run of the full list holding the piece's start.
        const TextStyleRun* whole = nullptr;
        for (const TextStyleRun& r : runList) {
          if (r.s <= run.s + start && run.s + start < r.e) {
            whole = &r;
            break;
          }
        }
        return lookup(whole ? *whole : run);
      };
    }
    return buildStyledSpan(base, text->substr(start, end - start), runsInRange(runList.items(), start, end), piece);
  };
}

bool TextLayer::slantSupported() const { return !textPath && !warp() && !distortQuad() && !puppet(); }
bool TextLayer::slantApplies() const { return slantDeg != 0 && slantSupported(); }

double TextLayer::slantShear() const {
  if (!slantApplies()) return 0;
  // Horizontal shift per unit of height. The clamp bounds it to about 0.577 either way, the
  // tangent of 30 degrees; 10 degrees gives about 0.176.
  return std::tan(clampedSlant(slantDeg) * std::numbers::pi / 180);
}

double TextLayer::_largestLayoutSize() const {
  double largest = fontSize;
  for (const TextStyleRun& run : layoutRuns()) {
    // Runs can only raise the result. With a layer size of 20, a run at 48 gives 48 and a run at
    // 12 leaves 20.
    if (run.fontSize) largest = std::max(largest, *run.fontSize);
  }
  return largest;
}

double TextLayer::slantOverhang() const {
  // The shear turns about the box's middle, so the edges move by half the height, plus a quarter
  // of the largest size beyond it. At 10 degrees, height 100 and size 40 this is 0.176 * (50 +
  // 10), about 10.6.
  return std::abs(slantShear()) * (LayerCommon::bounds.height() / 2 + 0.25 * _largestLayoutSize());
}

std::vector<std::string> TextLayer::inkFamilies() const {
  std::vector<std::string> families{fontFamily};
  for (const TextStyleRun& run : runs) {
    if (run.fontFamily && std::find(families.begin(), families.end(), *run.fontFamily) == families.end()) {
      families.push_back(*run.fontFamily);
    }
  }
  return families;
}

double TextLayer::inkHeadroom() const {
  if (content.empty() || textPath) return 0;
  // The generation is the cache key, so an allowance measured before the ink table changed is
  // measured again.
  return headroom_.get(FontInkExtents::instance().generation(), [this] { return _measureInkHeadroom(); });
}

double TextLayer::_measureInkHeadroom() const {
  const double size = _largestLayoutSize();
  bool basic = false, accented = false, other = false;
  const std::u16string& text = content16();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair into one code point and skips its second half: D83D DE00 gives
      // 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate stays as it is and classifies as
      // other.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    switch (classify(c)) {
      case InkClass::ignored: break;
      case InkClass::basic: basic = true; break;
      case InkClass::accented: accented = true; break;
      case InkClass::other: other = true; break;
    }
  }
  bool known = false;
  bool accentFloor = false;
  double top = 0;
  for (const std::string& family : inkFamilies()) {
    const std::optional<FontInkTop> ink = FontInkExtents::instance().of(family);
    if (!ink) continue;
    known = true;
    // Tops are fractions of the font size. Only the classes found in the text count, so plain
    // ASCII does not pay for a font's tallest accents.
    double t = basic && ink->asciiTop > 0 ? ink->asciiTop : 0;
    if (accented) t = std::max(t, ink->accentTop);
    if (other) t = std::max(t, ink->fontTop);
    top = std::max(top, t);
    if (accented && !ink->fullAccents) accentFloor = true;
  }
  if (!known) return 0.25 * size;
  const auto painter = _createPlainPainter(spanFactory(baseTextStyle(), layoutRuns())(0, contentLength()));
  const double toBaseline = painter->alphabeticBaseline();
  // Ink height above the baseline less the room the first line already has there. With top 1.1,
  // size 40 and a baseline at 36 this is 44 - 36 = 8; the quarter-size minimum lifts it to 10, and
  // the accent floor would make it 16.
  double h = top * size - toBaseline;
  if (accentFloor) h = std::max(h, 0.4 * size);
  return std::max(h, 0.25 * size);
}

double TextLayer::inkSideReach() const {
  if (content.empty() || textPath) return 0;
  return sideReach_.get(FontInkExtents::instance().generation(), [this] { return _measureInkSideReach(); });
}

double TextLayer::_measureInkSideReach() const {
  bool italic = fontStyle == toolkit::FontStyle::italic;
  for (const TextStyleRun& run : layoutRuns()) {
    if (run.fontStyle == toolkit::FontStyle::italic) italic = true;
  }
  // An italic anywhere in the layout gives at least a quarter of the size, even if no family is in
  // the ink table. Upright text in unlisted families gets 0.
  double reach = italic ? 0.25 : 0;
  for (const std::string& family : inkFamilies()) {
    if (const auto ink = FontInkExtents::instance().of(family)) reach = std::max(reach, ink->side);
  }
  return reach * _largestLayoutSize();
}

bool TextLayer::takesWrapPath() const {
  return !wrapObstacles.empty() && hasFixedWidth && !ignoreWrap && !textPath && LayerCommon::bounds.width() > 0;
}

bool TextLayer::fitsLines() const {
  return fitLinesToWidth && hasFixedWidth && LayerCommon::bounds.width() > 0 && !textPath && !takesWrapPath();
}

const std::optional<FitLines>& TextLayer::fittedLines() const {
  return fit_.get([this]() -> std::optional<FitLines> {
    if (!fitsLines()) return std::nullopt;
    // Must read the stored runs. layoutRuns() calls back into this method, and re-entering the
    // same call_once from its own computation would deadlock.
    return computeFitLines(baseTextStyle(), content16(), runs, LayerCommon::bounds.width());
  });
}

bool TextLayer::usesFragmentLayout() const { return takesWrapPath() || fittedLines().has_value(); }

const WrappedTextLayout& TextLayer::wrappedLayout() const {
  return wrappedLayout_.get([this] {
    // The stored runs are also the layout runs here, because text that flows around obstacles is
    // not fitted.
    return computeWrappedLayout(content16(), wrapObstacles, spanFactory(baseTextStyle(), runs), textAlign, fontSize,
                                LayerCommon::bounds.width());
  });
}

const TextBlockPtr& TextLayer::layoutBlock() const {
  return layoutBlock_.get([this] { return _createBlock(spanFactory(baseTextStyle(), layoutRuns())); });
}

TextBlockPtr TextLayer::_createBlock(const SpanFactory& spans) const {
  // Fitted lines are placed from their ink's left edge: left-aligned whatever the alignment.
  if (const std::optional<FitLines>& fit = fittedLines()) {
    return std::make_shared<const WrappedTextBlock>(fit->layout, spans, toolkit::TextAlign::left);
  }
  // The breaks come from the cached layout, not from the caller's spans, so blocks built for
  // different paint passes split the text at the same places.
  if (takesWrapPath()) return std::make_shared<const WrappedTextBlock>(wrappedLayout(), spans, textAlign);
  return std::make_shared<const PlainTextBlock>(_createPlainPainter(spans(0, contentLength())));
}

std::shared_ptr<toolkit::TextPainter> TextLayer::_createPlainPainter(toolkit::TextSpan span) const {
  auto painter = std::make_shared<toolkit::TextPainter>(std::move(span), textAlign, kFirstRowBehavior);
  const double w = LayerCommon::bounds.width();
  const bool positive = w > 0;
  // For a width of 200 the limits are 200 to 200 when fixed and 0 to 200 when not. Without a
  // positive width the maximum is infinite, and lines end only at the text's own breaks.
  painter->layout(hasFixedWidth && positive ? w : 0, positive ? w : std::numeric_limits<double>::infinity());
  return painter;
}

Rect TextLayer::measuredBounds() const {
  if (textPath) return measurePathTextBounds(pathTextArguments());
  const Rect& b = LayerCommon::bounds;
  if (const std::optional<FitLines>& fit = fittedLines()) {
    return Rect{0, 0, b.width(), hasFixedHeight ? b.height() : fit->layout.height};
  }
  MeasureTextOptions options;
  if (hasFixedWidth) options.constrainedWidth = b.width();
  options.fontFamily = fontFamily;
  options.fontStyle = fontStyle;
  options.letterSpacing = letterSpacing;
  options.lineHeight = lineHeight;
  options.lineThrough = lineThrough;
  options.runs = layoutRuns();
  options.underline = underline;
  const Rect r = measureTextBounds(content, fontWeight, fontSize, options);
  // Fixed sides win over measured ones: text measuring 180 by 48 in a box with a fixed width of
  // 200 gives 200 by 48.
  return Rect{0, 0, hasFixedWidth ? b.width() : r.width(), hasFixedHeight ? b.height() : r.height()};
}

Rect TextLayer::paintBounds() const {
  const Rect base = EditorLayer::paintBounds();
  if (slantDeg != 0 && slantSupported()) {
    const double overhang = slantOverhang();
    return Rect{base.left - overhang, base.top, base.right + overhang, base.bottom};
  }
  if (textPath && !textPath->anchors.empty()) {
    std::vector<Point> points;
    for (const PathAnchor& anchor : textPath->anchors) {
      points.push_back(anchor.position);
      // Handles are included because a Bézier curve stays within the hull of its control points,
      // so their box also holds the curve between the anchors.
      if (anchor.inHandle) points.push_back(*anchor.inHandle);
      if (anchor.outHandle) points.push_back(*anchor.outHandle);
    }
    const Rect box = boundsOfPoints(points);
    const Rect grown{box.left - fontSize, box.top - fontSize, box.right + fontSize, box.bottom + fontSize};
    return unionOf(base, grown);
  }
  return base;
}

Rect TextLayer::rasterBounds() const {
  Rect r = paintBounds();
  // Text pushed down by obstacles can run past the box. With a fixed height the painting is
  // clipped there, so the extra area is not needed.
  if (takesWrapPath() && !hasFixedHeight) {
    const Rect& b = LayerCommon::bounds;
    r = unionOf(r, Rect{b.left, b.top, b.left + b.width(), b.top + wrappedLayout().height});
  }
  const double headroom = inkHeadroom();
  const double side = inkSideReach();
  if (headroom == 0 && side == 0) return r;
  return Rect{r.left - side, r.top - headroom, r.right + side, r.bottom};
}

Rect TextLayer::deformationBounds() const {
  const Rect b = bounds();
  const double headroom = inkHeadroom();
  if (headroom == 0) return b;
  return Rect{b.left, b.top - headroom, b.right, b.bottom};
}

}  // namespace kestrune
