#pragma once
// From a text layer's typography and style runs to the styled span trees the paragraph engine
// lays out. Text with several fills is drawn in several passes over the same text, each
// showing only some characters in some colour; the run fill mode says which, and in what.
//
// "Transparent" is the colour whose four channels are 0; a style field left unset inherits
// from the enclosing span.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>

#include "app/core/fill_style.h"
#include "app/layers/text/text_style_run.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/text_painter.h"

namespace kestrune {

enum class RunFillMode { normal, layerGradientBase, gradientRunsMasked, runFillsOnly, solidRunsOnly, singleRun };

const char* runFillModeName(RunFillMode mode);
std::string toString(RunFillMode mode);  // "RunFillMode.singleRun"

// The rectangle, in painting coordinates, over which a run's gradient is spread; none when
// the run has no area.
using RunFillRect = std::function<std::optional<toolkit::Rect>(const TextStyleRun& run)>;

// A colour value (straight ARGB) as the text engine takes it.
QColor qColorOf(const Color& color);

// A text style of the size, weight and style; the family only when not empty, the letter
// spacing only when not 0, the line height factor only when given, and a decoration only
// when one is asked for.
toolkit::TextStyle baseTextStyleFor(const std::string& fontFamily, toolkit::FontStyle fontStyle, int fontWeight,
                                    double fontSize, double letterSpacing = 0,
                                    std::optional<double> lineHeight = std::nullopt, bool underline = false,
                                    bool lineThrough = false);

struct SpanOptions {
  RunFillMode colorMode = RunFillMode::normal;
  std::optional<QColor> colorOverride{};
  std::shared_ptr<const toolkit::Paint> foreground{};  // wins over colorOverride
  RunFillRect runFillRect{};
  double scale = 1;  // multiplies the sizes and trackings the runs set
};

// A parent span with the effective base style (the base with the foreground paint, else with
// the colour override) whose children are the pieces of the text: the runs with their delta
// styles and the gaps between them. Without runs or text, one span of the whole text. The
// runs are expected sorted and without overlaps.
toolkit::TextSpan buildStyledSpan(const toolkit::TextStyle& base, const std::u16string& text,
                                  const std::vector<TextStyleRun>& runs, const SpanOptions& options = {});

struct StyleAtOptions {
  RunFillMode colorMode = RunFillMode::normal;
  std::optional<QColor> colorOverride{};
  std::shared_ptr<const toolkit::Paint> foreground{};
  const TextStyleRun* soloRun = nullptr;  // the run a singleRun pass shows
};

// The style of the character at `offset`: the effective base merged with the delta of the
// run there (its set fields win). No run gradient is painted through this path.
toolkit::TextStyle resolveStyleAt(const std::vector<TextStyleRun>& runs, int offset, const toolkit::TextStyle& base,
                                  const StyleAtOptions& options = {});

// A paint whose shader is the gradient laid out on the rectangle.
std::shared_ptr<const toolkit::Paint> runFillShaderPaint(const GradientFill& fill, const toolkit::Rect& rect);

// The runs whose fill is a gradient, in order.
std::vector<TextStyleRun> gradientRunsOf(const std::vector<TextStyleRun>& runs);
// True when any run sets a fill.
bool runsCarryFill(const std::vector<TextStyleRun>& runs);
// True when any run sets a fill that is not a gradient.
bool runsCarrySolidFill(const std::vector<TextStyleRun>& runs);

}  // namespace kestrune
