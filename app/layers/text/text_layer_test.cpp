/*
 * Checks the values that a text layer computes without looking at pixels: its defaults and limits,
 * what a copy keeps or repairs, how far ink may reach past the box, the bounds built from that
 * reach, the laid-out block and the styled spans. The helpers textLayer and family build the
 * layers, mostly with a box at the origin and size 100, so that a fraction of the font size reads
 * directly as a length. The ink tests share one process-wide table of font extents, so they reset
 * it before measuring. Tests that need no real font name an unknown family and get fixed fallback
 * allowances.
 */
#include "app/layers/text/text_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/core/fonts/font_ink_extents.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/group/laurel.h"
#include "app/layers/text/text_test_fonts_test.h"

namespace kestrune {
namespace {

using text_test::loadFamily;

// The box starts at the origin, so whatever a bound adds on the left or at the top shows up
// directly as a negative number.
std::shared_ptr<const TextLayer> textLayer(std::string content, TextLayerFields fields = {}, double fontSize = 100,
                                           Rect box = {0, 0, 400, 120}) {
  return std::make_shared<const TextLayer>(LayerCommon{.id = "t", .name = "Text", .bounds = box}, std::move(content),
                                           fontSize, 400, solidFill(0xFF000000), toolkit::TextAlign::left,
                                           std::move(fields));
}

TextLayerFields family(std::string name) {
  TextLayerFields f;
  f.fontFamily = std::move(name);
  return f;
}

TEST(TextLayer, TakesTheDefaultsAndHoldsTheSlant) {
  const auto layer = textLayer("Hi");
  EXPECT_EQ(layer->kindName(), "text");
  EXPECT_EQ(layer->fontFamily, "");
  EXPECT_EQ(layer->shadowColor.toArgb(), 0x80000000u);
  EXPECT_FALSE(layer->hasShadow());  // the colour alone makes no shadow
  EXPECT_EQ(layer->pathBaseline, PathBaseline::on);
  EXPECT_TRUE(layer->runs.empty());
  EXPECT_EQ(layer->contentLength(), 2);
  // Slant is held to 30 degrees either way, so 45 becomes 30 and -90 becomes -30, while 12 passes
  // unchanged. NaN has to be caught separately, because it compares false with both limits and
  // would slip through a plain clamp.
  for (auto [given, held] : {std::pair{45.0, 30.0}, {-90.0, -30.0}, {12.0, 12.0}, {std::nan(""), 0.0}}) {
    TextLayerFields f;
    f.slantDeg = given;
    EXPECT_EQ(textLayer("Hi", f)->slantDeg, held) << given;
  }
  TextLayerFields offset;
  // An offset in one direction is enough for a shadow, even without a blur.
  offset.shadowOffset = {0, 2};
  EXPECT_TRUE(textLayer("Hi", offset)->hasShadow());
}

// The units add up as 1 + 2 + 1 = 4, while the string holds 7 bytes, so the byte length of the
// content cannot stand in for this count.
TEST(TextLayer, CountsOffsetsInUtf16CodeUnits) {
  // "é" is two UTF-8 bytes and one code unit; the emoji is four bytes and two units.
  EXPECT_EQ(textLayer("é\xF0\x9F\x98\x80!")->contentLength(), 4);
}

TEST(TextLayerCopy, ReconcilesRunsWithTheContent) {
  TextLayerFields f;
  f.runs = TextRunList{{.s = 3, .e = 11, .fontWeight = 700}};
  const auto layer = textLayer("Hello world", f);
  // The new content has 5 units, so a run from 3 to 11 is cut back to 3 to 5 and keeps its weight.
  const auto shorter = layer->copyWith({}, {.content = "Hello"});
  EXPECT_EQ(shorter->runs, (TextRunList{{.s = 3, .e = 5, .fontWeight = 700}}));

  TextLayerFields tail;
  tail.runs = TextRunList{{.s = 6, .e = 11, .fontWeight = 700}};
  // This run starts at 6, beyond the new end at 5. Nothing of it is left, so it is dropped rather
  // than kept as an empty run.
  EXPECT_TRUE(textLayer("Hello world", tail)->copyWith({}, {.content = "Hello"})->runs.empty());

  const auto longer = layer->copyWith({}, {.content = "Hello world, again"});
  // sameAs asks for the same list, not an equal one. A list that needs no repair must be shared
  // and not rebuilt.
  EXPECT_TRUE(longer->runs.sameAs(layer->runs));  // well formed: the very same list

  const TextRunList overlapping{{.s = 0, .e = 8, .fontWeight = 700}, {.s = 4, .e = 6, .fontSize = 20}};
  const auto normalised = layer->copyWith({}, {.runs = overlapping});
  // The overlap is cut at 4 and 6, which gives the pieces 0 to 4, 4 to 6 and 6 to 8.
  EXPECT_EQ(normalised->runs.size(), 3u);
  EXPECT_FALSE(normalised->runs.sameAs(overlapping));

  // Touching runs of equal style do not make a list ill formed.
  const TextRunList touching{{.s = 0, .e = 2, .fontWeight = 700}, {.s = 2, .e = 4, .fontWeight = 700}};
  EXPECT_TRUE(layer->copyWith({}, {.runs = touching})->runs.sameAs(touching));
}

TEST(TextLayerCopy, ChangesWhatItMayAndKeepsTheRest) {
  TextLayerFields f;
  f.lineHeight = 1.5;
  f.pathBaseline = PathBaseline::below;
  f.pathStartOffset = 7;
  f.flipPath = true;
  f.ignoreWrap = true;
  f.warp = WarpSpec{};
  f.strokeWidth = 2;
  f.strokeStyle = solidFill(0xFFFF0000);
  const auto layer = std::make_shared<const TextLayer>(LayerCommon{.id = "t", .bounds = {0, 0, 10, 10}}, "Hi", 12, 400,
                                                       solidFill(0xFF000000), toolkit::TextAlign::center, f);
  // Gives a new warp and clearWarp together on purpose: clearing wins, as the null warp below
  // shows.
  const auto copy = layer->copyWith({.name = "renamed"}, {.fontSize = 30, .slantDeg = 80, .warp = WarpSpec{}, .clearWarp = true});
  EXPECT_EQ(copy->name, "renamed");
  EXPECT_EQ(copy->fontSize, 30);
  EXPECT_EQ(copy->slantDeg, 30);  // held again by the constructor
  EXPECT_EQ(copy->warp(), nullptr);
  EXPECT_EQ(copy->textAlign, toolkit::TextAlign::center);
  EXPECT_EQ(copy->lineHeight, 1.5);
  EXPECT_EQ(copy->pathBaseline, PathBaseline::below);
  EXPECT_EQ(copy->pathStartOffset, 7);
  EXPECT_TRUE(copy->flipPath);
  EXPECT_TRUE(copy->ignoreWrap);
  EXPECT_EQ(copy->strokeWidth, 2);  // none given: kept
  // Compares the fills by value, so it holds whether or not the copy shares the pointer.
  EXPECT_TRUE(fillStylesEqual(copy->strokeStyle, f.strokeStyle));
  EXPECT_NE(copy, layer);
  // This overload takes only the common changes and returns the base pointer, yet the result must
  // still be a text layer with its content.
  const EditorLayerPtr common = layer->copyWith(LayerCommonChanges{.isVisible = false});
  EXPECT_FALSE(common->isVisible);
  // A cast to a reference throws if the copy lost its type, so a wrong kind cannot go unnoticed.
  EXPECT_EQ(dynamic_cast<const TextLayer&>(*common).content, "Hi");
}

TEST(TextLayerInk, EmptyTextPathTextAndUnknownFamilies) {
  EXPECT_EQ(textLayer("")->inkHeadroom(), 0);
  EXPECT_EQ(textLayer("")->inkSideReach(), 0);
  TextLayerFields onPath = family("Josefin Sans");
  onPath.textPath = VectorPath{{{Point{0, 0}}, {Point{100, 0}}}};
  // The accented capital would call for headroom in a box. On a path both allowances are 0, since
  // the bounds there are grown in another way.
  EXPECT_EQ(textLayer("Élan", onPath)->inkHeadroom(), 0);
  EXPECT_EQ(textLayer("Élan", onPath)->inkSideReach(), 0);

  // A family the ink table does not know: a quarter of the largest size, no side reach.
  TextLayerFields unknown = family("No Such Family");
  // The run's size of 40 is larger than the layer's 20, so the headroom is 40 / 4 = 10 and not 5.
  unknown.runs = TextRunList{{.s = 0, .e = 2, .fontSize = 40}};
  const auto layer = textLayer("Hello", unknown, 20);
  EXPECT_DOUBLE_EQ(layer->inkHeadroom(), 10);
  EXPECT_EQ(layer->inkSideReach(), 0);
  TextLayerFields italic = family("No Such Family");
  italic.fontStyle = toolkit::FontStyle::italic;
  // Italic letters lean out of their box, so even an unknown family gets a quarter of the size at
  // the sides: 20 / 4 = 5.
  EXPECT_DOUBLE_EQ(textLayer("Hello", italic, 20)->inkSideReach(), 5);
}

TEST(TextLayerInk, MeasuresTheBundledFaceAgainstItsInkTable) {
  ASSERT_TRUE(loadFamily("Josefin Sans"));
  // The table is shared by the whole process, so entries registered by an earlier test would
  // change the figures below.
  FontInkExtents::instance().resetForTesting();
  // Josefin Sans: ascent 0.75 em (hhea, read through FreeType); ink table: basic top 0.8041,
  // accented top 1.242, side 0.106. At size 100 the first baseline lies 75 below the top.
  const auto accented = textLayer("Élan", family("Josefin Sans"));
  // The accented top lies 124.2 above the baseline and the box's top 75 above it, which leaves
  // 49.2 of ink over the box.
  EXPECT_NEAR(accented->inkHeadroom(), 124.2 - 75, 0.1);
  EXPECT_NEAR(accented->inkSideReach(), 10.6, 1e-9);
  // Plain letters rise 5.41 above the box: the quarter-size floor wins.
  EXPECT_DOUBLE_EQ(textLayer("Hello", family("Josefin Sans"))->inkHeadroom(), 25);
  // Blank text is not empty text: it still gets the quarter-size floor, where an empty string gets
  // 0.
  EXPECT_DOUBLE_EQ(textLayer("    ", family("Josefin Sans"))->inkHeadroom(), 25);
  // A family without every accent: accented text gets at least 0.4 of the size.
  EXPECT_DOUBLE_EQ(textLayer("Élan", family("InstrumentSerif"))->inkHeadroom(), 40);
}

TEST(TextLayerInk, MeasuresAgainWhenTheInkTableChanges) {
  ASSERT_TRUE(loadFamily("Josefin Sans"));
  FontInkExtents::instance().resetForTesting();
  const auto layer = textLayer("Élan", family("Josefin Sans"));
  // This first call matters: a value remembered from it must not survive the change of the table
  // below.
  const double before = layer->inkHeadroom();
  EXPECT_NEAR(before, 49.2, 0.1);
  // Registering another file under the family replaces its ink entry, and the same layer
  // value measures again.
  const QByteArray other = text_test::readFace("Unbounded", "400");
  ASSERT_FALSE(other.isEmpty());
  FontInkExtents::instance().registerFont(
      "Josefin Sans", FontData(reinterpret_cast<const std::uint8_t*>(other.constData()), std::size_t(other.size())));
  const std::optional<FontInkTop> registered = FontInkExtents::instance().of("Josefin Sans");
  ASSERT_TRUE(registered);
  // If the other face had the same accent height, the layer could return its old value and still
  // pass.
  ASSERT_NE(registered->accentTop, 1.242);
  // Only the ink entry was replaced. The text is still laid out with the loaded face, so the
  // baseline stays 75 below the top, and the floor of 25 still applies.
  EXPECT_NEAR(layer->inkHeadroom(), std::max(registered->accentTop * 100 - 75, 25.0), 0.1);
  EXPECT_NE(layer->inkHeadroom(), before);
  EXPECT_NEAR(layer->inkSideReach(), registered->side * 100, 1e-9);
  // Puts the shared table back, so the replaced entry does not reach later tests.
  FontInkExtents::instance().resetForTesting();
}

TEST(TextLayerBounds, SlantTextPathAndInkAllowances) {
  // An unknown family: headroom 0.25 x 100, no side reach.
  TextLayerFields slanted = family("No Such Family");
  slanted.slantDeg = 12;
  const auto s = textLayer("Hi", slanted);
  // The shear turns about the middle of the box, so the ink furthest from it moves most: half the
  // height plus the headroom, 60 + 25 = 85, times tan 12°, about 18.07.
  const double overhang = std::tan(12 * std::numbers::pi / 180) * (120 / 2.0 + 25);
  EXPECT_NEAR(s->slantOverhang(), overhang, 1e-9);
  const Rect p = s->paintBounds();
  EXPECT_NEAR(p.left, -overhang, 1e-9);
  EXPECT_NEAR(p.right, 400 + overhang, 1e-9);
  // Paint bounds grow sideways only. The headroom above the box enters with the raster bounds
  // further down.
  EXPECT_EQ(p.top, 0);
  EXPECT_EQ(p.bottom, 120);
  const Rect r = s->rasterBounds();
  EXPECT_NEAR(r.top, -25, 1e-9);
  EXPECT_EQ(r.bottom, 120);  // never grown at the bottom
  // The deformation bounds include the headroom but not the overhang of the slant.
  EXPECT_EQ(s->deformationBounds(), (Rect{0, -25, 400, 120}));

  // A warp stops the slant: no overhang.
  TextLayerFields warped = slanted;
  // The quad counts as a warp, and the slant field stays set; it just no longer applies.
  warped.distortQuad = DistortQuad{};
  EXPECT_FALSE(textLayer("Hi", warped)->slantApplies());
  EXPECT_EQ(textLayer("Hi", warped)->slantShear(), 0);

  // On a path: the anchors' box grown by the font size.
  TextLayerFields onPath;
  onPath.textPath = VectorPath{{{Point{0, 0}}, {Point{100, 0}}}};
  onPath.slantDeg = 12;  // not slanted on a path
  // The anchors run from 0 to 100 at height 0 and the font size is 20, so the bounds must reach at
  // least from -20 to 120 across and from -20 to 20 down. The box, only 10 wide, plays no part in
  // that.
  const Rect path = textLayer("Hi", onPath, 20, {0, 0, 10, 10})->paintBounds();
  EXPECT_LE(path.left, -20);
  EXPECT_LE(path.top, -20);
  EXPECT_GE(path.right, 120);
  EXPECT_GE(path.bottom, 20);
}

TEST(TextLayerBounds, WrappedTextBelowTheBoxJoinsTheRasterBounds) {
  TextLayerFields f = family("No Such Family");
  f.hasFixedWidth = true;
  // The obstacle is wider than the box and 40 high, so no text fits beside it and the lines start
  // below it, already past the box's bottom at 30.
  f.wrapObstacles = WrapObstacleList{
      WrapObstacle("o", {{{0, 0}, {300, 0}, {300, 40}, {0, 40}}}, TextWrap(TextWrapMode::jumpObject, 0))};
  const auto layer = textLayer("one two three four five six seven", f, 20, {0, 0, 200, 30});
  ASSERT_TRUE(layer->takesWrapPath());
  EXPECT_TRUE(layer->usesFragmentLayout());
  const double height = layer->wrappedLayout().height;
  EXPECT_GT(height, 40);
  // The box starts at 0, so the height of the wrapped text is also its lower edge.
  EXPECT_NEAR(layer->rasterBounds().bottom, height, 1e-9);
  // With a fixed height the overflow is clipped, so the raster bounds end at the box again.
  f.hasFixedHeight = true;
  EXPECT_EQ(textLayer("one two three four five six seven", f, 20, {0, 0, 200, 30})->rasterBounds().bottom, 30);
}

TEST(TextLayerBlock, PlainBlocksUseTheBoxWidthAsTheirMaximum) {
  const std::string words = "alpha beta gamma delta epsilon zeta eta theta";
  const auto free = textLayer(words, {}, 20, {0, 0, 150, 30});
  const TextBlockPtr& block = free->layoutBlock();
  // Compares addresses, not contents: the layer has to hand out a reference to one stored block.
  EXPECT_EQ(&block, &free->layoutBlock());  // computed once
  EXPECT_LE(block->width(), 150);
  EXPECT_GT(block->height(), 30);  // wrapped into several lines
  TextLayerFields fixed;
  fixed.hasFixedWidth = true;
  // A fixed width makes the block fill the box even for a single letter. Without it the width is
  // only an upper limit and the block shrinks to its text, as the next check shows.
  EXPECT_EQ(textLayer("a", fixed, 20, {0, 0, 150, 30})->layoutBlock()->width(), 150);
  EXPECT_LT(textLayer("a", {}, 20, {0, 0, 150, 30})->layoutBlock()->width(), 150);
  // No width: the natural width of one line.
  EXPECT_GT(textLayer(words, {}, 20, {0, 0, 0, 30})->layoutBlock()->width(), 150);
}

TEST(TextLayerBlock, EmptyTextAZeroWidthAndAMissingFontLayOut) {
  // The three cases are empty text in an empty box, a missing font without a width, and a font
  // size of 0. Each must still give a usable block.
  for (const auto& layer : {textLayer("", {}, 20, {0, 0, 0, 0}), textLayer("x", family("No Such Family"), 20, {0, 0, 0, 0}),
                            textLayer("", family("No Such Family"), 0, {0, 0, 100, 0})}) {
    const TextBlockPtr& block = layer->layoutBlock();
    EXPECT_GE(block->height(), 0);
    // Catches a NaN or an infinity that a zero size or width could bring into the ink allowances.
    EXPECT_TRUE(std::isfinite(layer->rasterBounds().top));
  }
}

TEST(TextLayerSpans, APieceRunAsksForItsWholeRun) {
  TextLayerFields f;
  f.runs = TextRunList{{.s = 2, .e = 8, .fill = std::make_shared<GradientFill>(
                                              GradientType::linear,
                                              std::vector<GradientStop>{{Color::fromArgb(0xFF0000FF), 0}})}};
  const auto layer = textLayer("abcdefghij", f);
  std::vector<std::pair<int, int>> asked;
  // The callback notes which run it is asked about and returns a fixed rectangle. It captures the
  // list by reference, so the list has to outlive the factory.
  const SpanFactory spans = layer->spanFactory(layer->baseTextStyle(), layer->runs,
                                               {.runFillRect = [&](const TextStyleRun& run) {
                                            asked.emplace_back(run.s, run.e);
                                            return std::optional<toolkit::Rect>(toolkit::Rect::fromLTWH(0, 0, 5, 5));
                                          }});
  // The piece from 5 to 10 begins in the middle of the run from 2 to 8, as a wrapped line may.
  const toolkit::TextSpan piece = spans(5, 10);
  EXPECT_EQ(piece.toPlainText(), u"fghij");
  ASSERT_EQ(asked.size(), 1u);
  // The whole run is asked for, not the part from 5 to 8. Otherwise the gradient would start
  // afresh in each piece instead of running on.
  EXPECT_EQ(asked[0], std::make_pair(2, 8));
  // The piece splits where the run ends, at 8: "fgh" carries the gradient paint and "ij" the base
  // style.
  ASSERT_EQ(piece.children.size(), 2u);
  EXPECT_EQ(piece.children[0].text, u"fgh");
  EXPECT_TRUE(piece.children[0].style->foregroundPaint);
}

// The text's own box comes back as the area for the laurel. A child with only spaces counts as no
// text, so the result is empty and not a blank area.
TEST(TextLayer, GroupsFindTheTextOfTextLayersForTheirLaurel) {
  const LayerList children{textLayer("Award", {}, 20, {10, 10, 110, 40})};
  const auto group = std::make_shared<const GroupLayer>(LayerCommon{.id = "g"}, GroupFields{.children = children});
  EXPECT_EQ(laurelTextInk(*group), (Rect{10, 10, 110, 40}));
  const auto blank = std::make_shared<const GroupLayer>(
      LayerCommon{.id = "g"}, GroupFields{.children = LayerList{textLayer("   ", {}, 20, {10, 10, 110, 40})}});
  EXPECT_EQ(laurelTextInk(*blank), std::nullopt);
}

}  // namespace
}  // namespace kestrune
