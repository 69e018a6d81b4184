/*
 * Draws text layers into small images or into a recorded list of canvas operations, then checks
 * colours at chosen pixels, the order of the passes and, at the end, whole pictures against stored
 * ones. A test fills in a Spec, layerOf turns it into a layer, and rendered or recordedOps draws
 * it; px, inkSpan and inkRows then find the ink. Several tests measure a plain rendering first and
 * probe a second one at the same coordinates, which holds only while both share box, text, size
 * and font. The fixture has to load that font before a layer is laid out.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/layers/text/text_layer.h"
#include "app/layers/text/text_test_fonts_test.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/testing/golden_image.h"

namespace kestrune {
namespace {

// The fixture loads this family and layerOf forces it on the layers it builds, so the pixel
// offsets in the tests depend on the shapes of this one face.
constexpr const char* kRenderFamily = "Josefin Sans";

// Channels run from 0 to 255 and are premultiplied by alpha, as in the image. They are int and not
// bytes so that a failure message prints numbers instead of characters.
struct Rgba {
  int r, g, b, a;
};

// Reads one pixel of an image in the four-byte format that rendered() creates. A point outside the
// image counts as transparent, so a probe past the edge reports no ink instead of reading foreign
// memory.
Rgba px(const QImage& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return {0, 0, 0, 0};
  const std::uint8_t* p = image.constScanLine(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The alpha test rejects edge pixels that are only partly covered: half-covered red is about (128,
// 0, 0, 128) and fails. For black it is also what tells ink from empty background, since both have
// zero colour channels.
bool isRed(Rgba c) { return c.a > 200 && c.r > 200 && c.g < 60 && c.b < 60; }
bool isBlue(Rgba c) { return c.a > 200 && c.b > 200 && c.r < 60 && c.g < 60; }
bool isBlack(Rgba c) { return c.a > 200 && c.r < 60 && c.g < 60 && c.b < 60; }

QImage rendered(const EditorLayer& layer, int w = 240, int h = 160) {
  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  // A new QImage has undefined pixels, so without this fill the background could pass for ink.
  image.fill(Qt::transparent);
  {
    // The inner scope ends the canvas before the image is handed back, so nothing is still drawing
    // on it when its pixels are read.
    toolkit::Canvas canvas(image);
    layer.render(canvas, {double(w), double(h)});
  }
  return image;
}

// Runs the same render call as rendered(), at its default size, but keeps only the names of the
// operations. Pass order can be checked this way even where a later pass hides an earlier one.
std::vector<std::string> recordedOps(const EditorLayer& layer) {
  toolkit::PictureRecorder recorder;
  toolkit::Canvas canvas(recorder);
  layer.render(canvas, {240, 160});
  return recorder.endRecording().opNames();
}

// The ops that show the passes: paragraphs, offscreen layers and the gradients laid over them.
std::vector<std::string> passOps(const std::vector<std::string>& ops) {
  std::vector<std::string> out;
  for (const std::string& op : ops) {
    // Other operations are dropped, so the expected lists do not depend on the state changes
    // between the passes.
    if (op == "drawParagraph" || op == "saveLayer" || op == "drawRect") out.push_back(op);
  }
  return out;
}

// The columns of row y with ink (alpha above 128): first and last, or none.
std::optional<std::pair<int, int>> inkSpan(const QImage& image, int y) {
  std::optional<std::pair<int, int>> out;
  for (int x = 0; x < image.width(); ++x) {
    // Gaps inside the row go unseen: for "I I" the span runs from the left edge of the first stem
    // to the right edge of the second.
    if (px(image, x, y).a <= 128) continue;
    if (!out) out = std::make_pair(x, x);
    out->second = x;
  }
  return out;
}

// The first and last row with any ink.
std::pair<int, int> inkRows(const QImage& image) {
  // Both stay -1 for a blank image. Any alpha above 0 counts here, while inkSpan wants more than
  // 128, so a faint row at either end can lie in this range and still have no span.
  int first = -1, last = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (px(image, x, y).a > 0) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  return {first, last};
}

// The stops sit at 0 and 1, so the two colours fall on the ends of the filled area. Colours are
// written as 0xAARRGGBB and the angle is in radians.
FillStylePtr renderGradient(std::uint32_t from, std::uint32_t to, double angle) {
  return std::make_shared<const GradientFill>(
      GradientType::linear, std::vector<GradientStop>{{Color::fromArgb(from), 0}, {Color::fromArgb(to), 1}}, angle);
}

// A left-to-right ramp: angle pi starts at the left edge.
FillStylePtr horizontal(std::uint32_t from, std::uint32_t to) { return renderGradient(from, to, std::numbers::pi); }

// The defaults give one black "I" in a box 200 wide and 120 high, centred on (120, 80). Its plain
// vertical stem is easy to find and probe, and layerOf({}) yields just this layer as a reference.
struct Spec {
  std::string content = "I";
  double size = 100;
  Rect box{20, 20, 220, 140};
  FillStylePtr fill = solidFill(0xFF000000);
  TextLayerFields fields{};
};

// Takes the spec by value and moves out of its own copy, so a test can change one field of its
// spec and build the next layer from it. A family set in the spec is overwritten.
std::shared_ptr<const TextLayer> layerOf(Spec spec) {
  spec.fields.fontFamily = kRenderFamily;
  return std::make_shared<const TextLayer>(LayerCommon{.id = "t", .bounds = spec.box}, std::move(spec.content),
                                           spec.size, 400, std::move(spec.fill), toolkit::TextAlign::left,
                                           std::move(spec.fields));
}

// Two anchors at one height without handles, so glyphs stand upright and one pixel row cuts them
// all at the same height.
VectorPath straightPath(double x0, double x1, double y) { return VectorPath{{{Point{x0, y}}, {Point{x1, y}}}, false}; }

class TextRender : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a missing font shows up as such
  // and not as a string of wrong pixels.
  void SetUp() override { ASSERT_TRUE(text_test::loadFamily(kRenderFamily)); }
};

// Shadow and outline are set so that those passes would have something to draw. The full operation
// list is compared, not just the passes, both in a box and on a path.
TEST_F(TextRender, EmptyContentPaintsNothing) {
  Spec spec;
  spec.content = "";
  spec.fields.shadowOffset = {4, 4};
  spec.fields.strokeWidth = 3;
  spec.fields.strokeStyle = solidFill(0xFF0000FF);
  EXPECT_TRUE(recordedOps(*layerOf(spec)).empty());
  spec.fields.textPath = straightPath(0, 200, 80);
  EXPECT_TRUE(recordedOps(*layerOf(spec)).empty());
}

TEST_F(TextRender, PassesRunShadowStrokeFillInOrder) {
  Spec box;
  box.fields.shadowOffset = {30, 0};
  box.fields.strokeWidth = 4;
  box.fields.strokeStyle = horizontal(0xFFFF0000, 0xFF0000FF);
  // The first paragraph is the shadow. The layer, paragraph and rectangle that follow are the
  // gradient outline, with the paragraph as its mask. The last paragraph is the solid fill, which
  // needs no layer of its own.
  const std::vector<std::string> want{"drawParagraph", "saveLayer", "drawParagraph", "drawRect", "drawParagraph"};
  EXPECT_EQ(passOps(recordedOps(*layerOf(box))), want);

  // On a path: per glyph, shadow, outline, the gradient fill's mask and the gradient, then
  // each gradient run on its own layer.
  Spec path;
  path.content = "ABC";
  path.size = 40;
  path.fill = horizontal(0xFFFF0000, 0xFF00FF00);
  path.fields.textPath = straightPath(10, 230, 100);
  path.fields.shadowOffset = {0, 5};
  path.fields.strokeWidth = 2;
  path.fields.strokeStyle = solidFill(0xFF000000);
  path.fields.runs = TextRunList{{.s = 1, .e = 2, .fill = horizontal(0xFF0000FF, 0xFF00FFFF)}};
  // On a path each glyph is a paragraph of its own, so one pass over "ABC" gives three.
  const std::vector<std::string> three(3, "drawParagraph");
  std::vector<std::string> pathWant;
  // In order: three shadows, three outlines, then the fill and the run, each as a layer, three
  // paragraphs and a rectangle, 16 operations in all. The run covers only "B", yet its layer still
  // holds a paragraph for each of the three glyphs.
  for (auto part : {three, three, {"saveLayer"}, three, {"drawRect"}, {"saveLayer"}, three, {"drawRect"}}) {
    pathWant.insert(pathWant.end(), part.begin(), part.end());
  }
  EXPECT_EQ(passOps(recordedOps(*layerOf(path))), pathWant);
}

// The middle row of the glyph "I" and the centre of its stem there.
struct Stem {
  // Both edges are inclusive ink columns, so the first column outside the stem is left - 1 or
  // right + 1.
  int y;
  int left, right;
  int centre() const { return (left + right) / 2; }
};

// Expects an image with a single upright "I". Its middle row stays clear of the rounded-off pixels
// at the top and bottom.
Stem stemOf(const QImage& image) {
  const auto [top, bottom] = inkRows(image);
  const int y = (top + bottom) / 2;
  const auto span = inkSpan(image, y);
  // An ASSERT cannot be used in a function that returns a value. The check records the failure,
  // and the zeros below keep an empty span from being dereferenced.
  EXPECT_TRUE(span);
  return {y, span ? span->first : 0, span ? span->second : 0};
}

TEST_F(TextRender, TheShadowIsOffsetAndBlurredAndTheFillCoversIt) {
  const Stem stem = stemOf(rendered(*layerOf({})));
  Spec spec;
  // A shift of 40 moves the shadow clear of the black stem, so its red can be read alone, while 6
  // rows down is still within the height of the letter.
  spec.fields.shadowOffset = {40, 6};
  spec.fields.shadowColor = Color::fromArgb(0xFFFF0000);
  const QImage sharp = rendered(*layerOf(spec));
  EXPECT_TRUE(isBlack(px(sharp, stem.centre(), stem.y)));
  EXPECT_TRUE(isRed(px(sharp, stem.centre() + 40, stem.y + 6)));
  // Four columns past the shadow's right edge a sharp shadow leaves nothing. The blurred one is
  // probed at the same point below.
  EXPECT_EQ(px(sharp, stem.right + 40 + 4, stem.y + 6).a, 0);

  spec.fields.shadowBlurRadius = 8;
  const QImage blurred = rendered(*layerOf(spec));
  const Rgba edge = px(blurred, stem.right + 40 + 4, stem.y + 6);
  EXPECT_GT(edge.a, 0);  // the blur spreads the shadow past the stem's edge
  EXPECT_LT(edge.a, 255);
  EXPECT_TRUE(isBlack(px(blurred, stem.centre(), stem.y)));
}

// The stroke is centred on the glyph's edge: a width of 10 puts 5 outside and 5 inside. The probes
// 3 outside must be blue, and the one 2 inside would be blue as well if the outline were drawn
// after the fill.
TEST_F(TextRender, TheOutlineShowsOutsideTheFillOnly) {
  const Stem stem = stemOf(rendered(*layerOf({})));
  Spec spec;
  spec.fields.strokeWidth = 10;
  spec.fields.strokeStyle = solidFill(0xFF0000FF);
  const QImage image = rendered(*layerOf(spec));
  EXPECT_TRUE(isBlue(px(image, stem.left - 3, stem.y)));
  EXPECT_TRUE(isBlue(px(image, stem.right + 3, stem.y)));
  EXPECT_TRUE(isBlack(px(image, stem.left + 2, stem.y)));  // the fill hides the inner half
  EXPECT_TRUE(isBlack(px(image, stem.centre(), stem.y)));
}

TEST_F(TextRender, ARunFillIsOutlinedAndShadowedLikeTheRest) {
  Spec spec;
  spec.content = "I I";
  // The run takes in the second "I" alone: the first is at offset 0, the space at 1, and the end
  // offset 3 is exclusive.
  spec.fields.runs = TextRunList{{.s = 2, .e = 3, .fill = solidFill(0xFFFF0000)}};
  const QImage plain = rendered(*layerOf(spec));
  const auto [top, bottom] = inkRows(plain);
  const int y = (top + bottom) / 2;
  const auto span = inkSpan(plain, y);
  ASSERT_TRUE(span);
  // Two columns in from either end of the span lies inside the first and the second stem.
  EXPECT_TRUE(isBlack(px(plain, span->first + 2, y)));
  EXPECT_TRUE(isRed(px(plain, span->second - 2, y)));

  spec.fields.strokeWidth = 8;
  spec.fields.strokeStyle = solidFill(0xFF0000FF);
  spec.fields.shadowOffset = {0, 30};
  spec.fields.shadowColor = Color::fromArgb(0xFF00FF00);
  const QImage image = rendered(*layerOf(spec));
  // A stroke of 8 reaches 4 columns out, so 2 past the stem measured without a stroke is well
  // inside it.
  EXPECT_TRUE(isBlue(px(image, span->second + 2, y)));  // the red run is outlined in the stroke colour
  // The letter and its outline end about 4 rows below bottom, while the shadow reaches 30 and
  // more. Only shadow can be here, and it must have the shadow's green, not the red of the run
  // that casts it.
  const Rgba shadow = px(image, span->second - 2, bottom + 20);
  EXPECT_TRUE(shadow.g > 200 && shadow.r < 60) << shadow.r << "," << shadow.g << "," << shadow.b;
}

TEST_F(TextRender, AGradientFillLeavesASolidRunItsOwnColour) {
  Spec spec;
  spec.content = "I I";
  spec.fill = horizontal(0xFFFF0000, 0xFF00FF00);
  spec.fields.runs = TextRunList{{.s = 2, .e = 3, .fill = solidFill(0xFF0000FF)}};
  const QImage image = rendered(*layerOf(spec));
  const auto [top, bottom] = inkRows(image);
  const int y = (top + bottom) / 2;
  const auto span = inkSpan(image, y);
  ASSERT_TRUE(span);
  const Rgba first = px(image, span->first + 2, y);
  // Looser bounds than isRed, because the ramp may already have moved away from pure red two
  // columns into the letter.
  EXPECT_TRUE(first.r > 150 && first.b < 40) << "the layer gradient starts red";
  EXPECT_TRUE(isBlue(px(image, span->second - 2, y))) << "no layer gradient under the run";
}

TEST_F(TextRender, AGradientRunSplitByAWrapSpreadsOverBothLines) {
  Spec spec;
  spec.content = "IIIIII II";
  spec.size = 60;
  spec.box = {10, 10, 130, 150};
  spec.fields.hasFixedWidth = true;
  spec.fields.runs = TextRunList{{.s = 0, .e = 9, .fill = horizontal(0xFFFF0000, 0xFF0000FF)}};
  const auto layer = layerOf(spec);
  // Without a wrap the run would have a single box and the comparison of the two lines would prove
  // nothing.
  ASSERT_EQ(layer->layoutBlock()->getBoxesForSelection({0, 9}).size() > 1, true);
  const QImage image = rendered(*layer);
  const auto [top, bottom] = inkRows(image);
  // Ten rows in from the top and bottom of the ink give one row through the first line and one
  // through the last.
  const int lineOne = top + 10, lineTwo = bottom - 10;
  const auto one = inkSpan(image, lineOne), two = inkSpan(image, lineTwo);
  ASSERT_TRUE(one && two);
  ASSERT_LT(two->second, one->second - 20);  // the second line is the shorter one
  // Gives 0 for pure red and 1 for pure blue. Being a ratio, it does not change with coverage:
  // (64, 0, 64) and (128, 0, 128) both give 0.5. The lower limit of 1 avoids a division by zero on
  // an empty pixel.
  const auto blueShare = [&](int x, int y) {
    const Rgba c = px(image, x, y);
    return double(c.b) / std::max(1, c.r + c.b);
  };
  EXPECT_LT(blueShare(one->first + 1, lineOne), 0.2);
  EXPECT_GT(blueShare(one->second - 1, lineOne), 0.8);
  // One gradient over the union of both lines: the short line ends part-way along it.
  const double end = blueShare(two->second - 1, lineTwo);
  // With the wrap at the space, two letters stand under six and end about a third of the way
  // along. A gradient for each line would put this share above 0.8, as at the end of the first
  // line.
  EXPECT_GT(end, 0.15);
  EXPECT_LT(end, 0.75);
}

TEST_F(TextRender, AGradientRunOfFittedLinesSpreadsOverTheWholeRun) {
  Spec spec;
  spec.content = "IHI\nHIH";
  spec.size = 30;
  spec.box = {10, 10, 210, 150};
  spec.fields.hasFixedWidth = true;
  spec.fields.fitLinesToWidth = true;
  // Top to bottom: angle -pi/2 starts at the top edge.
  spec.fields.runs = TextRunList{{.s = 0, .e = 7, .fill = renderGradient(0xFFFF0000, 0xFF0000FF, -std::numbers::pi / 2)}};
  const auto layer = layerOf(spec);
  ASSERT_TRUE(layer->fittedLines());
  // Taller than the default image, because lines fitted to a width of 200 grow well beyond their
  // nominal size of 30.
  const QImage image = rendered(*layer, 240, 400);
  // The first text row of each line: per-line gradients would start both lines in one colour.
  const auto& lines = layer->fittedLines()->layout.lines;
  ASSERT_EQ(lines.size(), 2u);
  std::vector<double> shares;
  for (const WrappedLine& line : lines) {
    // Line offsets are relative to the box, so its top is added to get image rows.
    const int y0 = int(std::ceil(spec.box.top + line.offset.y));
    for (int y = y0; y < y0 + int(line.height); ++y) {
      if (const auto span = inkSpan(image, y)) {
        // One column in and two rows down from the first inked pixel avoids the blended pixels at
        // the letter's corner.
        const Rgba c = px(image, span->first + 1, y + 2);
        shares.push_back(double(c.b) / std::max(1, c.r + c.b));
        break;
      }
    }
  }
  // Fewer than two shares means that a line had no ink in its rows.
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_LT(shares[0], 0.3);
  // The second line starts about halfway down the run, so its share must be clearly higher. With a
  // gradient for each line the two shares would be nearly equal.
  EXPECT_GT(shares[1], shares[0] + 0.3);
}

TEST_F(TextRender, AFixedHeightClipsBelowTheBoxButNotTheInkAbove) {
  Spec spec;
  spec.content = "\xC3\x89\nB\nC";  // "É" first
  spec.size = 40;
  spec.box = {20, 40, 220, 100};
  spec.fields.hasFixedWidth = true;
  // The image goes down to 240, so text running past the box's bottom at 100 is seen and not cut
  // off by the image itself.
  const QImage loose = rendered(*layerOf(spec), 240, 240);
  EXPECT_GT(inkRows(loose).second, 100);  // three lines run below the box
  spec.fields.hasFixedHeight = true;
  const auto layer = layerOf(spec);
  const QImage clipped = rendered(*layer, 240, 240);
  const auto [top, bottom] = inkRows(clipped);
  EXPECT_LE(bottom, 100);
  EXPECT_GT(bottom, 90);  // the second line is cut at the box's bottom
  EXPECT_LT(top, 40);     // the accent above the box's top still shows
  // The accent may rise no further than the headroom the layer reports. Rounding up allows for a
  // topmost row that is only partly covered.
  EXPECT_GE(top, 40 - int(std::ceil(layer->inkHeadroom())));
}

TEST_F(TextRender, ASlantShearsAboutTheBoxCentre) {
  Spec spec;
  spec.box = {20, 20, 220, 140};
  const QImage upright = rendered(*layerOf(spec));
  spec.fields.slantDeg = 12;
  const auto slanted = layerOf(spec);
  const QImage image = rendered(*slanted);
  const double shear = std::tan(12 * std::numbers::pi / 180);
  EXPECT_NEAR(slanted->slantShear(), shear, 1e-12);
  // The middle of the box, (20 + 140) / 2, is the one height that the shear leaves in place.
  const double cy = 80;
  const auto [top, bottom] = inkRows(upright);
  for (int y : {top + 6, (top + bottom) / 2, bottom - 6}) {
    const auto a = inkSpan(upright, y), b = inkSpan(image, y);
    ASSERT_TRUE(a && b) << y;
    // Compares the middles of the two spans, so blending that widens both sides of the slanted
    // stem cancels out.
    const double moved = (b->first + b->second) / 2.0 - (a->first + a->second) / 2.0;
    // Rows above the centre move right and rows below move left. At row 40 the shift is -0.2126 *
    // (40.5 - 80), about 8.4 pixels to the right. The 0.5 takes the middle of the pixel row, and
    // the tolerance covers spans measured in whole columns.
    EXPECT_NEAR(moved, -shear * (y + 0.5 - cy), 1.5) << "row " << y;
  }
}

TEST_F(TextRender, EmptyBoxesAndEnvelopesSkipTheirPasses) {
  // A block of no width: the gradient fill draws nothing.
  Spec box;
  box.content = "\n";
  box.fill = horizontal(0xFFFF0000, 0xFF0000FF);
  EXPECT_TRUE(passOps(recordedOps(*layerOf(box))).empty());

  // On a path, a glyph of no advance has an empty envelope: only its shadow and outline.
  Spec path;
  path.content = "\xE2\x80\x8B";  // zero-width space
  path.size = 40;
  path.fill = horizontal(0xFFFF0000, 0xFF0000FF);
  path.fields.textPath = straightPath(10, 230, 100);
  path.fields.shadowOffset = {3, 3};
  path.fields.strokeWidth = 2;
  path.fields.strokeStyle = solidFill(0xFF000000);
  // The character takes three UTF-8 bytes but one code unit, so the range 0 to 1 covers it whole.
  path.fields.runs = TextRunList{{.s = 0, .e = 1, .fill = horizontal(0xFF00FF00, 0xFF0000FF)}};
  // The shadow comes first, then the solid outline. Neither the gradient fill nor the gradient run
  // opens a layer.
  EXPECT_EQ(passOps(recordedOps(*layerOf(path))), (std::vector<std::string>{"drawParagraph", "drawParagraph"}));
  path.fields.strokeStyle = horizontal(0xFFFF0000, 0xFF0000FF);  // a gradient outline needs the envelope too
  EXPECT_EQ(passOps(recordedOps(*layerOf(path))), (std::vector<std::string>{"drawParagraph"}));
}

TEST_F(TextRender, OnAPathTheGradientRunIsDrawnOverAGapInTheSolidFill) {
  Spec spec;
  spec.content = "IIII";
  spec.size = 60;
  spec.fields.textPath = straightPath(20, 230, 100);
  spec.fields.letterSpacing = 20;
  // Red to red still takes the gradient route but has one colour throughout, so any pixel of the
  // stem can be tested with isRed.
  spec.fields.runs = TextRunList{{.s = 1, .e = 2, .fill = horizontal(0xFFFF0000, 0xFFFF0000)}};
  const auto layer = layerOf(spec);
  // Laid out from the layer's own arguments, so the probes follow the glyph positions used for
  // drawing.
  const PathTextLayout layout = layoutTextOnPath(layer->pathTextArguments());
  ASSERT_EQ(layout.glyphs.size(), 4u);
  const QImage image = rendered(*layer);
  // Twenty rows above the path, which is the baseline, cuts through the stems of letters of size
  // 60.
  const int y = 100 - 20;
  std::vector<Rgba> stems;
  for (const PositionedGlyph& glyph : layout.glyphs) {
    // The stem lies in the glyph's advance less the tracking.
    const int x0 = int(glyph.position.x), x1 = int(glyph.position.x + glyph.advance - 20);
    // The stem's exact column is not known, so the pixel with the highest alpha in the glyph's
    // range stands for it.
    Rgba best{0, 0, 0, 0};
    for (int x = x0; x <= x1; ++x) {
      if (px(image, x, y).a > best.a) best = px(image, x, y);
    }
    stems.push_back(best);
  }
  EXPECT_TRUE(isBlack(stems[0]));
  EXPECT_TRUE(isRed(stems[1])) << "the run's glyph is left out of the solid pass and drawn in its gradient";
  EXPECT_TRUE(isBlack(stems[2]));
  EXPECT_TRUE(isBlack(stems[3]));
}

// ---- golden images ----

// Set VELLICOR_UPDATE_GOLDENS=1 to write the images anew (then look at them before keeping).
TEST_F(TextRender, EachModeMatchesItsGoldenImage) {
  // The name appears in failure messages and in the file name: "box" is compared with
  // text_box.png. Renaming a mode therefore means renaming its image.
  struct Mode {
    const char* name;
    Spec spec;
  };
  std::vector<Mode> modes;
  {
    // A blurred shadow and an outline under a solid fill.
    Spec s;
    s.content = "Text";
    s.size = 56;
    s.box = {12, 12, 180, 90};
    s.fill = solidFill(0xFF1D3557);
    s.fields.shadowOffset = {4, 5};
    s.fields.shadowBlurRadius = 4;
    s.fields.strokeWidth = 5;
    s.fields.strokeStyle = solidFill(0xFFE9C46A);
    modes.push_back({"box", s});
  }
  {
    // A gradient fill and a gradient outline, with the "a" at offset 2 in a solid colour of its
    // own.
    Spec s;
    s.content = "Grade";
    s.size = 56;
    s.box = {12, 12, 190, 90};
    s.fill = horizontal(0xFFE63946, 0xFF457B9D);
    s.fields.runs = TextRunList{{.s = 2, .e = 3, .fill = solidFill(0xFF2A9D8F)}};
    s.fields.strokeWidth = 3;
    s.fields.strokeStyle = horizontal(0xFF000000, 0xFF6D597A);
    modes.push_back({"gradient", s});
  }
  {
    // The obstacle takes x 70 to 110 and y 0 to 40 of the box, so lines part around it. The
    // gradient run, "flow around the", has to carry on across the pieces.
    Spec s;
    s.content = "Words flow around the box in the middle";
    s.size = 16;
    s.box = {8, 8, 192, 92};
    s.fields.hasFixedWidth = true;
    s.fields.wrapObstacles = WrapObstacleList{
        WrapObstacle("o", {{{70, 0}, {110, 0}, {110, 40}, {70, 40}}}, TextWrap(TextWrapMode::boundingBox, 4))};
    s.fields.runs = TextRunList{{.s = 6, .e = 21, .fill = horizontal(0xFFE63946, 0xFF457B9D)}};
    modes.push_back({"wrapped", s});
  }
  {
    Spec s;
    // Line fitting and slant together, in the default black.
    s.content = "FITTED LINES\nare scaled";
    s.size = 20;
    s.box = {10, 6, 190, 90};
    s.fields.hasFixedWidth = true;
    s.fields.fitLinesToWidth = true;
    s.fields.slantDeg = 10;
    modes.push_back({"fitted", s});
  }
  {
    Spec s;
    // A curved path with a start offset, a translucent shadow and a gradient run on "curve",
    // offsets 5 to 10.
    s.content = "On a curve";
    s.size = 22;
    s.box = {0, 0, 200, 100};
    s.fill = solidFill(0xFF264653);
    s.fields.textPath = VectorPath{{{Point{10, 80}, std::nullopt, Point{60, 0}}, {Point{190, 80}, Point{140, 0}}}, false};
    s.fields.pathStartOffset = 8;
    s.fields.runs = TextRunList{{.s = 5, .e = 10, .fill = horizontal(0xFFF4A261, 0xFFE76F51)}};
    s.fields.shadowOffset = {2, 2};
    s.fields.shadowColor = Color::fromArgb(0x60000000);
    modes.push_back({"path", s});
  }
  const QString dir = QString::fromUtf8(VELLICOR_TESTDATA_DIR);
  for (const Mode& mode : modes) {
    // The modes share one expectation, so only this trace tells which of them failed.
    SCOPED_TRACE(mode.name);
    toolkit::testing::expectMatchesGolden(rendered(*layerOf(mode.spec), 200, 100),
                                          dir + "/text_" + mode.name + ".png");
  }
}

}  // namespace
}  // namespace kestrune
