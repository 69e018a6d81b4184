/*
 * Lays out and paints the photo collage. computeLayout works the cells out anew from the fields on
 * each call, and both renderCollage and rasterBounds start from it, so the painting and the area
 * reported for it follow the same cells. Each cell is drawn inside its own save and restore,
 * turned about its centre, as a plain clipped cell or a polaroid card; both go through
 * paintSlotContent, which chooses between photo and placeholder. Decoded pictures come only
 * through one process-wide hook, so no photo appears until it is installed.
 */
#include "app/layers/collage/collage_layer.h"

#include <QColor>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>

#include "app/layers/base/layer_rects.h"
#include "app/layers/line/vector_paint.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paragraph.h"

namespace kestrune {

namespace {

constexpr toolkit::Color kPlaceholderGrey{0xFFE6E6EA};
constexpr toolkit::Color kSignGrey{0xFF9A9AA2};
constexpr toolkit::Color kCardWhite{0xFFFAFAF7};
constexpr std::uint32_t kCaptionColor = 0xFF3A3A3A;
constexpr toolkit::Color kCardShadow{0x40000000};
constexpr double kCardShadowRadius = 2;

// Built on first use, so installing the hook does not depend on the order of static
// initialisation; empty until set.
CollageSlotImageHook& slotImageHook() {
  static CollageSlotImageHook hook;
  return hook;
}

double shorterSide(const Rect& r) { return std::min(r.width(), r.height()); }

// The card of a polaroid photo cell: the cell extended downwards by 0.18 of its shorter side.
Rect cardOf(const Rect& cell) {
  // A 100 x 80 cell gives a card 14.4 longer. paintPolaroidCard repeats the 0.18, so the two must
  // change together or the raster bounds no longer fit the card.
  return Rect{cell.left, cell.top, cell.right, cell.bottom + 0.18 * shorterSide(cell)};
}

// The axis-aligned box of `r` turned by `radians` about `pivot`.
Rect rotatedBox(const Rect& r, double radians, Point pivot) {
  if (radians == 0) return r;
  const double c = std::cos(radians), s = std::sin(radians);
  std::vector<Point> corners;
  for (const auto& [x, y] : std::array<std::pair<double, double>, 4>{
           {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}}) {
    const double dx = x - pivot.x, dy = y - pivot.y;
    // With y pointing down, a positive angle turns clockwise, as canvas.rotate does: a quarter
    // turn about (0, 0) takes (1, 0) to (0, 1).
    corners.push_back({pivot.x + dx * c - dy * s, pivot.y + dx * s + dy * c});
  }
  return boundsOfPoints(corners);
}

toolkit::Paint fillPaintOf(const FillStyle& fill, const toolkit::Rect& over) {
  toolkit::Paint paint;
  applyFillToPaint(fill, over, paint);
  return paint;
}

// The cropped photo of a slot drawn into `r`, or the grey placeholder (with the plus sign when
// the slot has no photo at all). The caller has clipped to the cell.
void paintSlotContent(toolkit::Canvas& canvas, const CollageSlot& slot, const std::optional<toolkit::Image>& image,
                      const toolkit::Rect& r) {
  // The slot's bytes are asked for as well, so a picture still held for a slot that has been
  // emptied is not drawn.
  if (image && !image->isNull() && slot.hasImageBytes()) {
    const Rect cell{r.left, r.top, r.right, r.bottom};
    // The crop is measured in the decoded picture's own pixels, not in slot.w and slot.h, which
    // may differ from it.
    const Rect src = collageCropSrc(slot.cropOffset, cell, image->height(), image->width(), slot.cropZoom);
    canvas.drawImageRect(*image, canvasRect(src), r, toolkit::Paint());
    return;
  }
  canvas.drawRect(r, toolkit::Paint(kPlaceholderGrey));
  if (!slot.hasImageBytes()) paintCollageAddPhotoSign(canvas, r);
}

void paintPlainCell(toolkit::Canvas& canvas, const CollageLayer& layer, const CollageSlot& slot,
                    const std::optional<toolkit::Image>& image, const toolkit::Rect& r) {
  const CollageLayerFields& f = layer.fields();
  const toolkit::RRect shape = f.cornerRadius > 0
                                   ? toolkit::RRect::fromRectAndRadius(r, toolkit::Radius::circular(f.cornerRadius))
                                   : toolkit::RRect::fromRectAndRadius(r, {});
  canvas.save();
  canvas.clipRRect(shape, true);
  paintSlotContent(canvas, slot, image, r);
  // The clip has to go before the border is stroked: the stroke is centred on the cell's edge, and
  // its outer half would be cut away.
  canvas.restore();
  if (f.borderWidth > 0 && f.borderFill) {
    toolkit::Paint border = fillPaintOf(*f.borderFill, r);
    border.style = toolkit::PaintingStyle::stroke;
    border.strokeWidth = f.borderWidth;
    canvas.drawRRect(shape, border);
  }
}

void paintCaption(toolkit::Canvas& canvas, const std::string& caption, const toolkit::Rect& box, double maxWidth) {
  toolkit::ParagraphStyle style;
  style.textAlign = toolkit::TextAlign::center;
  style.textDirection = toolkit::TextDirection::ltr;
  style.maxLines = 1;
  style.ellipsis = "\u2026";
  toolkit::ParagraphBuilder builder(style);
  toolkit::TextStyle text;
  text.color = QColor::fromRgba(kCaptionColor);
  // The box is 0.24 of the cell's shorter side high (0.06 photo margin plus 0.18 extension), so a
  // side of 86 gives a box of 20.64 and a font size of about 8.67.
  text.fontSize = 0.42 * box.height();
  builder.pushStyle(text);
  builder.addText(caption);
  std::shared_ptr<toolkit::Paragraph> paragraph = builder.build();
  // Layout must come before width() and height() are read for the centring; a card too narrow for
  // its margins gets width 0 instead of a negative one.
  paragraph->layout(std::max(maxWidth, 0.0));
  const double x = box.left + (box.width() - paragraph->width()) / 2;
  const double y = box.top + (box.height() - paragraph->height()) / 2;
  canvas.drawParagraph(std::shared_ptr<const toolkit::Paragraph>(std::move(paragraph)), {x, y});
}

// True for an empty string too. The unsigned char parameter matters: isspace is undefined for the
// negative values that bytes of UTF-8 text can have as plain char.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

void paintPolaroidCard(toolkit::Canvas& canvas, const CollageSlot& slot, const std::optional<toolkit::Image>& image,
                       const toolkit::Rect& r) {
  const double side = std::min(r.width(), r.height());
  const toolkit::Rect card = toolkit::Rect::fromLTRB(r.left, r.top, r.right, r.bottom + 0.18 * side);

  // The card's soft shadow: a dark rounded rectangle a little below it, blurred.
  toolkit::Paint shadow(kCardShadow);
  shadow.maskFilter = toolkit::MaskFilter::blur(toolkit::BlurStyle::normal, kCollageCardShadowSigma);
  // Painted before the card, which then covers all but the part that spreads past its edges.
  canvas.drawRRect(toolkit::RRect::fromRectAndRadius(card.shift({0, kCollageCardShadowDy}),
                                                     toolkit::Radius::circular(kCardShadowRadius)),
                   shadow);
  canvas.drawRect(card, toolkit::Paint(kCardWhite));

  const toolkit::Rect photo = r.deflate(0.06 * side);
  canvas.save();
  canvas.clipRect(photo, toolkit::ClipOp::intersect, true);
  paintSlotContent(canvas, slot, image, photo);
  canvas.restore();

  if (slot.caption && !isBlank(*slot.caption)) {
    const toolkit::Rect captionBox = toolkit::Rect::fromLTRB(card.left, photo.bottom, card.right, card.bottom);
    // The text is held to the photo's width, not the card's: a side of 86 leaves 86 - 10.32 =
    // 75.68.
    paintCaption(canvas, *slot.caption, captionBox, r.width() - 2 * 0.06 * side);
  }
}

}  // namespace

CollageLayer::CollageLayer(LayerCommon common, CollageLayerFields fields)
    : EditorLayer(std::move(common)), fields_(std::move(fields)) {}

std::vector<double> CollageLayer::slotAspects() const {
  std::vector<double> aspects;
  aspects.reserve(fields_.slots_.size());
  // Cast before dividing, as 150 / 100 in integers would give 1 instead of 1.5.
  for (const CollageSlot& slot : fields_.slots_) aspects.push_back(slot.h < 1 ? 1.0 : double(slot.w) / double(slot.h));
  return aspects;
}

std::vector<CollageCell> CollageLayer::computeLayout() const {
  return computeCells({.box = bounds(),
                       .columns = fields_.columns,
                       .layout = fields_.layout,
                       .aspects = slotAspects(),
                       .count = int(std::min<std::size_t>(fields_.slots_.size(), std::size_t(1) << 30)),
                       .outerMargin = fields_.outerMargin,
                       .polaroidSeed = fields_.polaroidSeed,
                       .spacing = fields_.spacing});
}

// Has to mirror the painter: a change to the card, shadow, border or pivot there needs the same
// change here. Each cell's drawn area is found untilted, then turned, and its upright box joined
// to the result.
Rect CollageLayer::rasterBounds() const {
  Rect out = paintBounds();
  for (const CollageCell& cell : computeLayout()) {
    const Rect& r = cell.rect;
    Rect drawn = r;
    if (fields_.layout == CollageLayout::polaroid) {
      const Rect card = cardOf(r);
      // Three sigmas plus one pixel, here 13, beyond which the blur leaves next to nothing. With
      // the shadow 4 lower, the area reaches 17 below the card, 13 to each side and 9 above.
      const double reach = 3 * kCollageCardShadowSigma + 1;
      drawn = unionOf(card, Rect{card.left - reach, card.top + kCollageCardShadowDy - reach, card.right + reach,
                                 card.bottom + kCollageCardShadowDy + reach});
    } else if (fields_.borderWidth > 0 && fields_.borderFill) {
      const double half = fields_.borderWidth / 2;
      drawn = Rect{r.left - half, r.top - half, r.right + half, r.bottom + half};
    }
    // The pivot is the cell's centre even for a polaroid, whose longer card has a lower centre,
    // because renderCollage turns about the cell's.
    const Point centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    out = grownToInclude(out, rotatedBox(drawn, cell.rotation, centre));
  }
  return out;
}

void CollageLayer::render(toolkit::Canvas& canvas, toolkit::Size) const { renderCollage(canvas, *this); }

EditorLayerPtr CollageLayer::copyWith(const LayerCommonChanges& changes) const {
  return copyWith(CollageLayerChanges{.common = changes});
}

// A null fill means unchanged, so a copy made here can replace a background or border fill but not
// remove it.
std::shared_ptr<const CollageLayer> CollageLayer::copyWith(const CollageLayerChanges& changes) const {
  auto copy = copiedWith(*this, changes.common, MaterialInCopies::ignored);
  if (changes.background) copy->fields_.background = changes.background;
  if (changes.borderFill) copy->fields_.borderFill = changes.borderFill;
  return copy;
}

void setCollageSlotImageHook(CollageSlotImageHook hook) { slotImageHook() = std::move(hook); }

std::optional<toolkit::Image> collageSlotImage(const std::string& layerId, std::size_t slotIndex) {
  const CollageSlotImageHook& hook = slotImageHook();
  return hook ? hook(layerId, slotIndex) : std::nullopt;
}

void paintCollageAddPhotoSign(toolkit::Canvas& canvas, const toolkit::Rect& rect) {
  const double side = std::min(rect.width(), rect.height());
  const double a = side * 0.12 / 2;
  // Sides up to about 16.67 draw nothing; written as a negation so that a NaN size also stops
  // here.
  if (!(a > 1)) return;
  toolkit::Paint paint(kSignGrey);
  paint.style = toolkit::PaintingStyle::stroke;
  paint.strokeCap = toolkit::StrokeCap::round;
  // The stroke grows with the side between 125 (1.5) and about 333 (4) and is held outside that
  // range.
  paint.strokeWidth = std::clamp(side * 0.012, 1.5, 4.0);
  const toolkit::Offset c = rect.center();
  canvas.drawLine({c.dx - a, c.dy}, {c.dx + a, c.dy}, paint);
  canvas.drawLine({c.dx, c.dy - a}, {c.dx, c.dy + a}, paint);
}

void renderCollage(toolkit::Canvas& canvas, const CollageLayer& layer) {
  const CollageLayerFields& f = layer.fields();
  const toolkit::Rect box = canvasRect(layer.bounds());
  if (!f.backgroundTransparent && f.background) canvas.drawRect(box, fillPaintOf(*f.background, box));

  const std::vector<CollageCell> cells = layer.computeLayout();
  // Guards the slot indexing below should the layout return a different number of cells than there
  // are slots.
  const std::size_t count = std::min(cells.size(), f.slots_.size());
  for (std::size_t i = 0; i < count; ++i) {
    const CollageCell& cell = cells[i];
    const toolkit::Rect r = canvasRect(cell.rect);
    const std::optional<toolkit::Image> image = collageSlotImage(layer.id, i);
    canvas.save();
    if (cell.rotation != 0) {
      const toolkit::Offset c = r.center();
      // Moves the cell's centre to the origin, turns, and moves it back; without the pair the cell
      // would swing about the canvas origin.
      canvas.translate(c.dx, c.dy);
      canvas.rotate(cell.rotation);
      canvas.translate(-c.dx, -c.dy);
    }
    if (f.layout == CollageLayout::polaroid) {
      paintPolaroidCard(canvas, f.slots_[i], image, r);
    } else {
      paintPlainCell(canvas, layer, f.slots_[i], image, r);
    }
    canvas.restore();
  }
}

}  // namespace kestrune
