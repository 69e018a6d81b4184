#pragma once
// The layer kind that shows text: content with its typography, fill, outline and drop shadow,
// styled runs, a synthetic slant, text on a path, wrap and fit options and three deformations
// of its own. Like every layer it is an immutable value; its derived values (the runs layout
// uses, the wrapped layout, the text block, the ink allowances) are computed once per value,
// on first use, and kept with it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/core/color/color.h"
#include "app/core/fill_style.h"
#include "app/core/vector_path.h"
#include "app/layers/distort/distort_quad.h"
#include "app/layers/editor_layer.h"
#include "app/layers/text/fit_lines.h"
#include "app/layers/text/styled_span.h"
#include "app/layers/text/text_block.h"
#include "app/layers/text/text_on_path_layout.h"
#include "app/layers/text/text_style_run.h"
#include "app/layers/text/wrapped_text_layout.h"
#include "app/layers/text_wrap/wrap_obstacles.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_spec.h"
#include "toolkit/canvas/text_painter.h"

namespace kestrune {

// The text layer's fields beside the required ones, with their defaults.
struct TextLayerFields {
  std::string fontFamily{};  // empty: the text engine's default family
  toolkit::FontStyle fontStyle = toolkit::FontStyle::normal;
  bool hasFixedWidth = false;   // the text wraps inside the box width
  bool hasFixedHeight = false;  // painting is clipped to the box height
  std::optional<double> strokeWidth{};
  FillStylePtr strokeStyle{};  // the outline shows only with both stroke fields and a width above 0
  Point shadowOffset{0, 0};
  double shadowBlurRadius = 0;
  Color shadowColor = Color::fromArgb(0x80000000);
  double letterSpacing = 0;
  std::optional<double> lineHeight{};  // a factor of the font size
  std::optional<VectorPath> textPath{};  // set: the text runs along this path
  PathBaseline pathBaseline = PathBaseline::on;
  double pathStartOffset = 0;
  bool flipPath = false;
  bool underline = false;
  bool lineThrough = false;
  TextRunList runs{};
  double slantDeg = 0;  // held to -30..30; positive leans the tops to the right
  bool ignoreWrap = false;
  bool fitLinesToWidth = false;
  WrapObstacleList wrapObstacles{};  // in the box's coordinates, origin at its top-left
  std::optional<DistortQuad> distortQuad{};
  std::optional<WarpSpec> warp{};
  std::optional<PuppetSpec> puppet{};
};

// The arguments of TextLayer::copyWith beside the common ones. A field left as none keeps its
// value (so the stroke and the text path cannot be removed); clearDistortQuad and clearWarp
// win over a value given beside them. The pivot, the preview flag, the alignment, the line
// height, the path baseline, start offset and flip, ignoreWrap and the puppet cannot change.
struct TextLayerChanges {
  std::optional<std::string> content{};
  std::optional<double> fontSize{};
  std::optional<std::string> fontFamily{};
  std::optional<int> fontWeight{};
  std::optional<toolkit::FontStyle> fontStyle{};
  FillStylePtr fillStyle{};  // null keeps
  std::optional<bool> hasFixedWidth{};
  std::optional<bool> hasFixedHeight{};
  std::optional<double> strokeWidth{};
  FillStylePtr strokeStyle{};  // null keeps
  std::optional<Point> shadowOffset{};
  std::optional<double> shadowBlurRadius{};
  std::optional<Color> shadowColor{};
  std::optional<double> letterSpacing{};
  std::optional<VectorPath> textPath{};
  std::optional<bool> underline{};
  std::optional<bool> lineThrough{};
  std::optional<TextRunList> runs{};
  std::optional<double> slantDeg{};
  std::optional<bool> fitLinesToWidth{};
  std::optional<WrapObstacleList> wrapObstacles{};
  std::optional<DistortQuad> distortQuad{};
  bool clearDistortQuad = false;
  std::optional<WarpSpec> warp{};
  bool clearWarp = false;
};

class TextLayer final : public EditorLayer, public TextLayerFields {
 public:
  // Holds slantDeg to -30..30 (a slant that is not a number is none). The runs are stored as
  // given: they reach a layer well formed through copyWith or the layer records.
  TextLayer(LayerCommon common, std::string content, double fontSize, int fontWeight, FillStylePtr fillStyle,
            toolkit::TextAlign textAlign, TextLayerFields fields = {});
  TextLayer(const TextLayer& other);  // the copy starts without derived values

  std::string content;  // UTF-8; offsets count the UTF-16 code units of its text
  double fontSize;
  int fontWeight;  // 100..900
  FillStylePtr fillStyle;
  toolkit::TextAlign textAlign;

  std::string_view kindName() const override { return "text"; }

  // The content as UTF-16, what offsets count.
  const std::u16string& content16() const { return *content16_; }
  int contentLength() const { return static_cast<int>(content16_->size()); }

  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;
  // Runs follow the content: a well-formed list is kept as the very same list, any other is
  // normalised for the content's length (runs keep their offsets and are only clamped).
  std::shared_ptr<const TextLayer> copyWith(const LayerCommonChanges& changes, const TextLayerChanges& own) const;

  const DistortQuad* distortQuad() const override { return TextLayerFields::distortQuad ? &*TextLayerFields::distortQuad : nullptr; }
  const WarpSpec* warp() const override { return TextLayerFields::warp ? &*TextLayerFields::warp : nullptr; }
  const PuppetSpec* puppet() const override { return TextLayerFields::puppet ? &*TextLayerFields::puppet : nullptr; }

  // The runs layout and painting use.
  const TextRunList& layoutRuns() const;
  toolkit::TextStyle baseTextStyle() const;
  // The base style without the line height, for text on a path.
  toolkit::TextStyle _pathBaseTextStyle() const;
  // The layout runs without their fills, for the shadow and outline passes.
  TextRunList _runsWithoutFill() const;
  // A blur or an offset; the colour plays no part.
  bool hasShadow() const;

  // A span factory over the content: the span of [start, end) with the runs clipped to it. A
  // run-rectangle lookup is asked for the whole run of `runs` that a piece belongs to, so a
  // gradient run that a line break splits is spread over all of it.
  SpanFactory spanFactory(const toolkit::TextStyle& base, const TextRunList& runs, const SpanOptions& options = {}) const;

  // Slant: only for text in a box without a warp, distort quad or puppet.
  bool slantSupported() const;
  bool slantApplies() const;
  double slantShear() const;
  double _largestLayoutSize() const;
  // How far the sheared glyphs reach beyond the box on either side.
  double slantOverhang() const;

  // How far ink can rise above the top of the box, and reach past its left and right edges
  // (tall accents, script and italic fonts). 0 for empty text and text on a path; kept per
  // layer value until the ink table's revision changes.
  double inkHeadroom() const;
  double inkSideReach() const;

  // Text flows around wrap obstacles: it has obstacles, a fixed positive width, no path and
  // does not ignore wrap.
  bool takesWrapPath() const;
  // Each line is scaled to fill the box: asked for, with a fixed positive width, no path,
  // and not flowing around obstacles (wrapping wins).
  bool fitsLines() const;
  // The fitted lines, computed once; none when the layer does not fit its lines or no line
  // holds more than whitespace.
  const std::optional<FitLines>& fittedLines() const;
  // Laid out line by line (around obstacles or in fitted lines).
  bool usesFragmentLayout() const;
  // The layout around the obstacles, computed once.
  const WrappedTextLayout& wrappedLayout() const;
  // The layer's text block, computed once.
  const TextBlockPtr& layoutBlock() const;
  // The block the layer requires, over a span factory of the caller's.
  TextBlockPtr _createBlock(const SpanFactory& spans) const;
  // The whole content in one paragraph: the layer's alignment, first-row behaviour, laid out
  // to the box width (as its minimum only when the width is fixed).
  std::shared_ptr<toolkit::TextPainter> _createPlainPainter(toolkit::TextSpan span) const;

  // The size of the laid-out text: the glyph envelope on a path (not moved to the origin),
  // else (0, 0, width, height) with the box's fixed sides, the fitted layout's height or the
  // text measured as one paragraph. Wrap obstacles play no part.
  Rect measuredBounds() const;

  // Paints the body in local coordinates: drop shadow, outline, fill and, on a path, the run
  // gradients, in that order. The page size is not used.
  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;
  // Text on a path, glyph by glyph.
  void _renderOnPath(toolkit::Canvas& canvas) const;
  // The white mask the layer gradient is laid over; runs with their own fill stay clear.
  TextBlockPtr _gradientBasePainter() const;
  // Where a run's gradient is spread in `block`: a run the fitted lines split is looked up
  // as the whole run of `runs`.
  RunFillRect _runRectLookup(TextBlockPtr block) const;
  // The union of a run's selection boxes (as tall as their lines, padded to the widest one)
  // moved by the origin; none when it has no area.
  static std::optional<toolkit::Rect> _runRectIn(const TextBlock& block, const TextStyleRun& run,
                                                 toolkit::Offset origin);
  // A block's box: from the box's top-left with the block's width and height.
  toolkit::Rect _blockBox(const TextBlock& block) const;
  // The rectangle grown by the side reach left and right and the headroom at the top.
  toolkit::Rect _withInkReach(const toolkit::Rect& rect) const;
  // What this layer hands the path layout.
  PathTextArguments pathTextArguments() const;

  // The deformation envelope, widened by the slant overhang, or grown round a text path by
  // the font size.
  Rect paintBounds() const override;
  // paintBounds with the wrapped text below the box and the ink allowances (never at the
  // bottom).
  Rect rasterBounds() const override;
  // The bounds raised at the top by the ink headroom.
  Rect deformationBounds() const override;

 private:
  // A value computed on first use; a copy of the layer starts without it.
  template <typename T>
  class Lazy {
   public:
    Lazy() = default;
    Lazy(const Lazy&) {}
    Lazy& operator=(const Lazy&) = delete;
    template <typename Compute>
    const T& get(Compute compute) const {
      std::call_once(once_, [&] { value_.emplace(compute()); });
      return *value_;
    }

   private:
    mutable std::once_flag once_;
    mutable std::optional<T> value_;
  };

  // A value measured at a revision of the ink table; measured again when the revision moves.
  class RevisionMemo {
   public:
    RevisionMemo() = default;
    RevisionMemo(const RevisionMemo&) {}
    RevisionMemo& operator=(const RevisionMemo&) = delete;
    template <typename Measure>
    double get(int revision, Measure measure) const {
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (entry_ && entry_->first == revision) return entry_->second;
      }
      const double value = measure();
      std::lock_guard<std::mutex> guard(lock_);
      entry_ = std::make_pair(revision, value);
      return value;
    }

   private:
    mutable std::mutex lock_;
    mutable std::optional<std::pair<int, double>> entry_;
  };

  double _measureInkHeadroom() const;
  double _measureInkSideReach() const;
  std::vector<std::string> inkFamilies() const;

  std::shared_ptr<const std::u16string> content16_;
  Lazy<std::optional<FitLines>> fit_;
  Lazy<WrappedTextLayout> wrappedLayout_;
  Lazy<TextBlockPtr> layoutBlock_;
  RevisionMemo headroom_;
  RevisionMemo sideReach_;
};

// The runs are well formed for a content of `length` code units: in order, inside it, not
// overlapping, each with a style.
bool _runsAreWellFormed(const TextRunList& runs, int length);
// The runs as a layer of that length stores them: empty stays empty, a well-formed list is
// the very same list, any other is normalised.
TextRunList _reconcileRuns(const TextRunList& runs, int length);

}  // namespace kestrune
