/*
 * Builds icon documents in memory for the journeys and measures what the program makes of them.
 * Small builders make single layers, which the background and foreground lists gather into two
 * groups on a 1024 by 1024 canvas. The kind and record helpers walk those layers or compare their
 * JSON once ids minted on load have been evened out. The last functions work on pictures:
 * slotBetween finds the rectangle where an icon appeared, and probeSlot and slotInLiveView take
 * such a rectangle further. No changing state is shared between calls.
 */
#include "runner/journeys/every_kind_icon.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "app/core/color/gradient_ramp.h"
#include "app/core/fill_style.h"
#include "app/core/vector_path.h"
#include "app/layers/adjustment/adjustment_layer.h"
#include "app/layers/collage/collage_layer.h"
#include "app/layers/device3d/device3d_layer.h"
#include "app/layers/drawing/drawing_layer.h"
#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/effects/kinds/shadow_effects.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "app/layers/generator/generator_layer.h"
#include "app/layers/generator/generator_recipe.h"
#include "app/layers/gradient_fill/gradient_fill_layer.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_adjustments.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/image/liquify_mesh.h"
#include "app/layers/kept_layer_record.h"
#include "app/layers/layer_mask.h"
#include "app/layers/line/line_layer.h"
#include "app/layers/magnifier/magnifier_layer.h"
#include "app/layers/material/layer_material.h"
#include "app/layers/path/path_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/smart_object/smart_filter_entry.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/layers/smart_object/smart_object_source.h"
#include "app/layers/spotlight/spotlight_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/layers/vector_icon/vector_icon_layer.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_spec.h"
#include "app/services/project/layer_serialization.h"
#include "app/services/render3d/glb_fixture_test.h"

namespace vellicor::journeys {

namespace k = kestrune;
using Json = nlohmann::ordered_json;

// Uses the id as the name too, so the layer can still be found by name after a load has minted new
// ids. The box holds left, top, right and bottom edges, not a width and height, and the colour is
// ARGB.
k::EditorLayerPtr iconRectangle(const std::string& id, k::Rect box, std::uint32_t argb) {
  k::LayerCommon common;
  common.id = id;
  common.name = id;
  common.bounds = box;
  return std::make_shared<k::ShapeLayer>(common, k::ShapeType::rectangle, k::solidFill(argb));
}

// Takes the children by value and moves them into the group. Unlike the other builders it sets a
// name apart from the id and leaves the bounds at their default.
k::EditorLayerPtr iconGroup(const std::string& id, const std::string& name, std::vector<k::EditorLayerPtr> children) {
  k::LayerCommon common;
  common.id = id;
  common.name = name;
  k::GroupFields fields;
  fields.children = k::LayerList(std::move(children));
  return std::make_shared<k::GroupLayer>(common, fields);
}

// The recipe is JSON text. Malformed text throws from the parse, so a typing slip in a recipe ends
// the caller instead of giving an empty layer.
k::EditorLayerPtr iconGenerator(const std::string& id, k::Rect box, const std::string& recipe) {
  k::LayerCommon common;
  common.id = id;
  common.name = id;
  common.bounds = box;
  k::GeneratorFields fields;
  fields.recipe = k::GeneratorRecipe::fromJson(Json::parse(recipe));
  return std::make_shared<k::GeneratorLayer>(common, fields);
}

// Without groups the document keeps its canvas but has no layers at all, and its name changes to
// match.
k::EditorDocumentState orangeIconDocument(bool withGroups) {
  k::EditorDocumentState document;
  document.name = withGroups ? "Orange Icon" : "Blank Icon";
  document.canvasSize = {1024, 1024};
  if (withGroups) {
    // Later entries lie over earlier ones, so the background comes first. The white square runs
    // from 352 to 672 on both axes: 320 wide and centred on 512.
    document.layers = k::LayerList(
        {iconGroup("icon-bg", "Background", {iconRectangle("icon-bg-fill", {0, 0, 1024, 1024}, 0xFFFF7800)}),
         iconGroup("icon-fg", "Foreground", {iconRectangle("icon-glyph", {352, 352, 672, 672}, 0xFFFFFFFF)})});
  }
  return document;
}

namespace {

// Id and name must stay equal: the damaged-icon journey looks up the ids from layerKinds among the
// layer names it spoils, and its script finds records by name. Renaming a layer here means
// renaming it there too.
k::LayerCommon everyKindCommon(const std::string& id, k::Rect box) {
  k::LayerCommon common;
  common.id = id;
  common.name = id;
  common.bounds = box;
  return common;
}

// Draws a diagonal ramp with a paler block over the middle half and returns it encoded as PNG. At
// 64 by 64 the block starts at 16, 16 and is 32 wide. The new image's pixels start out undefined,
// so both colours should be opaque: the ramp is then what fills every pixel.
std::shared_ptr<const std::vector<std::uint8_t>> everyKindPng(int width, int height, QColor from, QColor to) {
  QImage image(width, height, QImage::Format_ARGB32);
  QPainter painter(&image);
  QLinearGradient ramp(0, 0, width, height);
  ramp.setColorAt(0, from);
  ramp.setColorAt(1, to);
  painter.fillRect(image.rect(), ramp);
  painter.fillRect(QRect(width / 4, height / 4, width / 2, height / 2), QColor(255, 255, 255, 200));
  // Ends the painting before the image is encoded, so no painter is still active on it.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

// A round hole of full coverage in a `side` x `side` plane over `anchor`.
std::shared_ptr<const k::LayerMask> everyKindRoundMask(int side, k::Rect anchor) {
  // One byte per pixel, row after row, starting at zero; the size is widened before the
  // multiplication.
  auto plane = std::make_shared<std::vector<std::uint8_t>>(std::size_t(side) * side, 0);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // Distances are taken from pixel centres, hence the half. With side 96 the centre is 48 and
      // the limit 96 * 96 / 4 = 2304: pixel (0, 48) gives 2256.5 and is covered, the corner (0, 0)
      // gives 4512.5 and stays zero.
      const double dx = x + 0.5 - side / 2.0, dy = y + 0.5 - side / 2.0;
      if (dx * dx + dy * dy <= side * side / 4.0) (*plane)[std::size_t(y) * side + x] = 255;
    }
  auto mask = std::make_shared<k::LayerMask>();
  mask->pixels = plane;
  mask->width = side;
  mask->height = side;
  mask->anchorRect = anchor;
  mask->feather = 2;
  return mask;
}

k::EffectList everyKindEffects(std::vector<k::LayerEffectPtr> effects) { return k::EffectList(std::move(effects)); }

// The colour's first byte is its alpha: 0xB0 is 176 of 255, about 69 percent. The fields are
// passed by position, so their order here must follow that of DropShadowFields.
k::LayerEffectPtr everyKindShadow(const std::string& id) {
  return std::make_shared<k::DropShadowEffect>(k::EffectCommon{id}, k::DropShadowFields{k::solidFill(0xB0200020), {0, 12}, false, 18, 0});
}
k::LayerEffectPtr everyKindStroke(const std::string& id) {
  k::StrokeFields fields;
  fields.fillStyle = k::solidFill(0xFFFFFFFF);
  fields.width = 6;
  fields.position = k::StrokePosition::outside;
  return std::make_shared<k::StrokeEffect>(k::EffectCommon{id}, fields);
}
k::LayerEffectPtr everyKindBevel(const std::string& id) {
  k::BevelEmbossFields fields;
  fields.size = 14;
  fields.soften = 2;
  return std::make_shared<k::BevelEmbossEffect>(k::EffectCommon{id}, fields);
}
k::LayerEffectPtr everyKindGlow(const std::string& id) {
  return std::make_shared<k::OuterGlowEffect>(k::EffectCommon{id}, k::OuterGlowFields{k::solidFill(0xE0FFE070), 24, 4});
}

// Makes one anchor per point, in the order given. Without `curved` the handles are left as a new
// anchor has them, which is how the straight text line is made.
k::VectorPath everyKindPath(std::vector<k::Point> points, bool closed, bool curved) {
  k::VectorPath path;
  path.closed = closed;
  for (std::size_t i = 0; i < points.size(); ++i) {
    k::PathAnchor anchor;
    anchor.position = points[i];
    if (curved) {
      // Handles are positions, not offsets from the anchor. They lie opposite each other at equal
      // distance, so the curve passes smoothly through: the anchor (700, 560) gets handles at
      // (660, 500) and (740, 620).
      anchor.inHandle = k::Point{points[i].x - 40, points[i].y - 60};
      anchor.outHandle = k::Point{points[i].x + 40, points[i].y + 60};
    }
    path.anchors.push_back(anchor);
  }
  return path;
}

k::PuppetSpec everyKindPuppet() {
  // The box's outline as the silhouette; one pin held, one dragged up and to the right.
  const std::vector<k::PuppetContour> contours{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  // Pins are given as fractions of the box, first at rest and then where they were moved to, with
  // y growing downwards. The first has both alike; the second goes from (0.8, 0.2) to (0.9, 0.1).
  const std::vector<k::PuppetPin> pins{{{0.2, 0.8}, {0.2, 0.8}, std::nullopt, 0}, {{0.8, 0.2}, {0.9, 0.1}, std::nullopt, 0}};
  return k::PuppetSpec(pins, k::PuppetMode::normal, k::PuppetDensity::fewer, 0, contours);
}

// Sets the low end for the layer itself and the high end for what lies under it. Each start is
// below its end (20 to 60, 200 to 240), so there is a range to fade over and not one hard
// threshold; the other limits keep their defaults.
k::LayerBlending everyKindBlendIf() {
  k::LayerBlending blending;
  blending.blendIf.current.lowStart = 20;
  blending.blendIf.current.lowEnd = 60;
  blending.blendIf.under.highStart = 200;
  blending.blendIf.under.highEnd = 240;
  return blending;
}

// The background: a gradient fill, an image with a round mask, liquify and a warp, corner art,
// grain blended by blend-if, a collage, a chart and a colour lookup over all of them.
std::vector<k::EditorLayerPtr> everyKindBackground() {
  std::vector<k::EditorLayerPtr> layers;

  // Orange at the start to purple at the end. Opacity has stops of its own, both at 1, so the fill
  // covers the whole canvas.
  const k::GradientRamp ramp = k::GradientRamp::normalized(
      {k::RampColorStop(k::Color::fromArgb(0xFFFF7800), 0), k::RampColorStop(k::Color::fromArgb(0xFF7A1FD0), 1)},
      {k::RampOpacityStop{1, 0}, k::RampOpacityStop{1, 1}});
  layers.push_back(std::make_shared<k::GradientFillLayer>(everyKindCommon("ek-gradient", {0, 0, 1024, 1024}), 1.0, ramp,
                                                          k::GradientShape::linear, k::Point{0.5, 0}, 90, 1, false, false));

  {
    // The box is 384 by 384, the size of the picture put in it, so one picture pixel meets one
    // canvas unit. Mask and liquify mesh share an anchor of that size starting at 0, 0; the 96
    // pixel mask therefore covers 4 units with each of its pixels.
    k::LayerCommon common = everyKindCommon("ek-image", {560, 80, 944, 464});
    common.blendMode = toolkit::BlendMode::screen;
    const k::Rect anchor{0, 0, 384, 384};
    k::ImageLayerFields fields;
    fields.mask = everyKindRoundMask(96, anchor);
    k::LiquifyMesh mesh = k::LiquifyMesh::identity(anchor);
    // A copy of the vertices, so the identity mesh stays as it was and copyWith takes the changed
    // list.
    std::vector<float> displaced = mesh.vertexDisplaced();
    // The list holds x and y in turn, so a step of two visits the x values and i + 1 is the y of
    // the same vertex. Each row slides sideways by a sine of its height: nothing at y 0, the full
    // 12 units near y 63. The y values are not touched, so the wave does not feed on itself.
    for (std::size_t i = 0; i < displaced.size(); i += 2) displaced[i] += float(12 * std::sin(displaced[i + 1] / 40.0));
    fields.liquifyMesh = std::make_shared<const k::LiquifyMesh>(mesh.copyWith(nullptr, true, std::move(displaced)));
    k::WarpSpec warp;
    warp.style = k::WarpStyle::arc;
    warp.bend = 0.3;
    fields.warp = std::make_shared<const k::WarpSpec>(warp);
    layers.push_back(std::make_shared<k::ImageLayer>(common, everyKindPng(384, 384, QColor(40, 200, 255), QColor(0, 80, 200)),
                                                     384, 384, "sky.png", fields));
  }

  // JSON has no hexadecimal numbers, so recipe colours are decimal ARGB: 4278206719 is 0xFF0040FF,
  // an opaque blue.
  layers.push_back(iconGenerator("ek-corner-art", {0, 0, 512, 512},
                                 R"({"family":"art","token":"swoosh","seed":5,"art":{"lineCount":3,"thickness":0.12,"spread":0.6},"style":{"ramp":[4278206719]}})"));
  {
    // Built by hand because iconGenerator has no way to pass a blend mode, an opacity or blend-if
    // limits. It covers the lower half of the canvas.
    k::LayerCommon common = everyKindCommon("ek-grain", {0, 512, 1024, 1024});
    common.blendMode = toolkit::BlendMode::overlay;
    common.opacity = 0.6;
    common.blending = everyKindBlendIf();
    k::GeneratorFields fields;
    fields.recipe = k::GeneratorRecipe::fromJson(Json::parse(R"({"family":"pixel","token":"noise","seed":7,"params":{"amount":0.5}})"));
    layers.push_back(std::make_shared<k::GeneratorLayer>(common, fields));
  }

  {
    k::CollageLayerFields fields;
    fields.layout = k::CollageLayout::horizontal;
    fields.spacing = 8;
    fields.background = k::solidFill(0xFFFFFFFF);
    fields.cornerRadius = 12;
    fields.borderFill = k::solidFill(0xFFFFFFFF);
    // The width and height stand beside the encoded picture and have to agree with the size it was
    // drawn at.
    fields.slots_.push_back(k::CollageSlot{everyKindPng(64, 64, QColor(255, 60, 60), QColor(255, 200, 0)), 64, 64, "a.png"});
    fields.slots_.push_back(k::CollageSlot{everyKindPng(64, 64, QColor(60, 255, 120), QColor(0, 120, 60)), 64, 64, "b.png"});
    layers.push_back(std::make_shared<k::CollageLayer>(everyKindCommon("ek-collage", {64, 840, 344, 990}), fields));
  }

  // The values 3, 2 and 1 add up to 6, so the ring divides into a half, a third and a sixth.
  layers.push_back(iconGenerator("ek-chart", {700, 760, 980, 1000},
                                 R"({"family":"chart","token":"chart","kind":"donut","data":{"labels":["a","b","c"],"series":[{"name":"s","values":[3,2,1]}]},"style":{"legend":"off"}})"));

  {
    // Added last because the lookup grades what lies beneath it; a background layer added after it
    // would go ungraded.
    k::ImageAdjustmentFields grade;
    grade.lutId = "warm";
    grade.lutIntensity = 0.6;
    layers.push_back(std::make_shared<k::AdjustmentLayer>(everyKindCommon("ek-lut", {0, 0, 1024, 1024}),
                                                          k::AdjustmentKind::colorLookup, k::ImageAdjustments::create(grade)));
  }
  return layers;
}

// The foreground: a group with a clipped layer, a frame, a smart object with two smart filters, a vector
// icon with a bevel, a glow and a metal material, a line, a path with a puppet pin set, a
// drawing, text on a line and on a path, a QR code and a barcode, a 3D device, a magnifier and a
// spotlight.
std::vector<k::EditorLayerPtr> everyKindForeground() {
  std::vector<k::EditorLayerPtr> layers;

  {
    // A group whose ellipse is clipped to the card below it, with a shadow and a stroke.
    k::LayerCommon common = everyKindCommon("ek-clip-group", {300, 300, 724, 724});
    common.effects = everyKindEffects({everyKindShadow("fx-shadow"), everyKindStroke("fx-stroke")});
    k::GroupFields fields;
    k::LayerCommon clipped = everyKindCommon("ek-clipped", {300, 500, 724, 800});
    // Clipping works on the layer below, so the card has to come first in the children. The
    // ellipse reaches down to 800 while the card ends at 724, which leaves 76 units for the clip
    // to cut away.
    clipped.clipToBelow = true;
    clipped.blendMode = toolkit::BlendMode::multiply;
    fields.children = k::LayerList(
        {iconRectangle("ek-clip-card", {300, 300, 724, 724}, 0xFFFFFFFF),
         std::make_shared<k::ShapeLayer>(clipped, k::ShapeType::ellipse, k::solidFill(0xFF2060FF))});
    layers.push_back(std::make_shared<k::GroupLayer>(common, fields));
  }
  {
    // A frame: its first child's outline clips the picture of its second.
    k::GroupFields fields;
    // The order of the children matters here: outline first, picture second. The picture is wider
    // than the outline by 20 units on either side and starts 10 higher, so the clipping has
    // something to remove.
    fields.isFrame = true;
    k::LayerCommon photo = everyKindCommon("ek-frame-photo", {400, 880, 580, 1010});
    fields.children = k::LayerList(
        {std::make_shared<k::ShapeLayer>(everyKindCommon("ek-frame-outline", {420, 890, 560, 1010}), k::ShapeType::ellipse,
                                         k::solidFill(0xFFFFFFFF)),
         std::make_shared<k::ImageLayer>(photo, everyKindPng(180, 130, QColor(255, 240, 0), QColor(255, 0, 120)), 180, 130,
                                         "photo.png")});
    layers.push_back(std::make_shared<k::GroupLayer>(everyKindCommon("ek-frame", {420, 890, 560, 1010}), fields));
  }

  {
    k::SmartObjectFields fields;
    // The content has coordinates of its own, from 0 to 200, apart from the canvas. The layer's
    // box is also 200 by 200, so the content is shown at its own size. Both content layers turn up
    // in layerKinds as well.
    fields.source = k::SmartObjectSource::create(
        toolkit::Size(200, 200), k::LayerList({iconRectangle("ek-smart-content", {0, 0, 200, 200}, 0xFF10C060),
                                                 iconRectangle("ek-smart-dot", {60, 60, 140, 140}, 0xFFFFFFFF)}));
    fields.sourceId = "ek-smart-source";
    k::ImageAdjustmentFields warm;
    warm.saturation = 0.4;
    fields.smartFilters = k::SmartFilterList(
        {k::SmartFilterEntry::fromJson(Json::parse(R"({"id":"sf-blur","kind":"filter","specId":"gaussian_blur","values":{"radius":4}})")),
         std::make_shared<const k::AdjustSmartEntry>("sf-tone", true, k::AdjustmentKind::hueSaturation,
                                                     k::ImageAdjustments::create(warm))});
    layers.push_back(std::make_shared<k::SmartObjectLayer>(everyKindCommon("ek-smart", {90, 600, 290, 800}), fields));
  }

  {
    // The outline is a five-pointed star drawn in a 100 by 100 space and shown in a 200 by 200
    // box, so it doubles in size: its tip at (50, 0) lands on (512, 362).
    k::LayerCommon common = everyKindCommon("ek-icon", {412, 362, 612, 562});
    common.effects = everyKindEffects({everyKindBevel("fx-bevel"), everyKindGlow("fx-glow")});
    k::MetalMaterialFields metal;
    metal.baseColor = k::Color::fromArgb(0xFFFFD040);
    common.material = std::make_shared<k::MetalMaterial>(k::MaterialCommon{}, metal);
    layers.push_back(std::make_shared<k::VectorIconLayer>(
        common, "M50 0 L61 35 L98 35 L68 57 L79 91 L50 70 L21 91 L32 57 L2 35 L39 35 Z", toolkit::Size(100, 100),
        k::solidFill(0xFFFFE000)));
  }

  {
    // The ends are canvas coordinates and coincide with two corners of the box given below; move
    // one and the other has to follow.
    k::LineFields fields;
    fields.start = {120, 140};
    fields.end = {400, 220};
    fields.strokeStyle = k::solidFill(0xFFFFFFFF);
    fields.strokeWidth = 10;
    fields.endCap = k::ArrowCap::triangle;
    layers.push_back(std::make_shared<k::LineLayer>(everyKindCommon("ek-line", {120, 140, 400, 220}), fields));
  }

  {
    k::PathFields fields;
    fields.path = everyKindPath({{700, 560}, {900, 600}, {820, 720}}, true, true);
    fields.fillStyle = k::solidFill(0xFFFF3080);
    fields.strokeStyle = k::solidFill(0xFF400020);
    fields.strokeWidth = 4;
    fields.puppet = everyKindPuppet();
    k::LayerCommon common = everyKindCommon("ek-path", {680, 540, 920, 740});
    // This mode is set through a field apart from the blendMode used by the other layers, so a
    // record of this layer covers that field too.
    common.extendedBlend = k::ExtendedBlendMode::linearBurn;
    layers.push_back(std::make_shared<k::PathLayer>(common, fields));
  }

  {
    // The points span 600 to 820 and 800 to 860. The box adds 10 on each side, more than the 7
    // units by which half the stroke's width reaches out. The damaged-icon journey spoils stroke 0
    // of this layer, so at least one stroke must remain.
    k::Stroke stroke;
    stroke.points = {{600, 860}, {640, 820}, {700, 850}, {760, 800}, {820, 840}};
    stroke.fillStyle = k::solidFill(0xFF00E0FF);
    stroke.strokeWidth = 14;
    layers.push_back(std::make_shared<k::DrawingLayer>(everyKindCommon("ek-drawing", {590, 790, 830, 870}),
                                                       std::vector<k::Stroke>{stroke}));
  }

  {
    // Two points and no handles give a straight baseline at y 280; the second text below follows a
    // curve through three points instead.
    k::TextLayerFields onLine;
    onLine.textPath = everyKindPath({{330, 280}, {690, 280}}, false, false);
    layers.push_back(std::make_shared<k::TextLayer>(everyKindCommon("ek-text-line", {330, 230, 690, 300}), "EVERY KIND", 44,
                                                    700, k::solidFill(0xFFFFFFFF), toolkit::TextAlign::center, onLine));
    k::TextLayerFields onPath;
    onPath.textPath = everyKindPath({{330, 860}, {510, 760}, {690, 860}}, false, true);
    onPath.pathBaseline = k::PathBaseline::above;
    k::LayerCommon common = everyKindCommon("ek-text-path", {330, 740, 690, 880});
    common.effects = everyKindEffects({everyKindShadow("fx-text-shadow")});
    layers.push_back(std::make_shared<k::TextLayer>(common, "on a path", 36, 400, k::solidFill(0xFF202020),
                                                    toolkit::TextAlign::left, onPath));
  }

  // The symbol is dark blue on yellow: 4279246912 is 0xFF102040 and 4294959104 is 0xFFFFE000. The
  // two string pieces join into one JSON text, so the comma at the end of the first must stay.
  layers.push_back(iconGenerator("ek-qr", {40, 40, 240, 240},
                                 R"({"family":"code","token":"qr","symbol":{"data":"https://example.com/every-kind","ecc":"q"},)"
                                 R"("style":{"fg":{"type":"solid","color":4279246912},"bg":{"type":"solid","color":4294959104}}})"));
  // Names a background colour (4294930110 is 0xFFFF6EBE, a pink) but no symbol data, so this
  // recipe also covers reading one with that part left out.
  layers.push_back(iconGenerator("ek-barcode", {760, 40, 990, 140},
                                 R"({"family":"code","token":"barcode","style":{"bg":{"type":"solid","color":4294930110}}})"));

  {
    k::Device3DFields fields;
    // The model is made in memory, so the document needs no model file on disk.
    const std::vector<std::uint8_t> glb = k::render3d::testing::boxAndScreenGlb();
    fields.modelBytes = std::make_shared<const std::vector<std::uint8_t>>(glb);
    fields.fileName = "box.glb";
    layers.push_back(std::make_shared<k::Device3DLayer>(everyKindCommon("ek-device", {40, 300, 280, 560}), fields));
  }

  {
    // Placed over the star and added after it, so there is a drawn shape with edges beneath the
    // lens.
    k::MagnifierFields fields;
    fields.zoom = 2;
    fields.borderWidth = 4;
    layers.push_back(std::make_shared<k::MagnifierLayer>(everyKindCommon("ek-magnifier", {430, 380, 590, 540}), fields));
  }
  {
    k::SpotlightFields fields;
    fields.darkness = 0.25;
    fields.feather = 40;
    layers.push_back(std::make_shared<k::SpotlightLayer>(everyKindCommon("ek-spotlight", {160, 160, 864, 864}), fields));
  }
  return layers;
}

}  // namespace

// Builds a new document on each call from fixed ids and colours, so two calls describe the same
// icon. A kind added to either list has to be added to everyKindIconKinds too, since the
// damaged-icon journey compares the sets for equality.
k::EditorDocumentState everyKindIconDocument() {
  k::EditorDocumentState document;
  document.name = "Every Kind Icon";
  document.canvasSize = {1024, 1024};
  document.layers = k::LayerList(
      {iconGroup("ek-bg", "Background", everyKindBackground()), iconGroup("ek-fg", "Foreground", everyKindForeground())});
  return document;
}

// One smart object with four filters over a white ground, with ids fixed in the code. The filters
// cover three forms of entry: catalogue filters and an automatic tone read from JSON, and an
// adjustment built directly.
k::EditorDocumentState smartFilterIconDocument() {
  k::SmartObjectFields fields;
  // The 256 unit source is stretched over the 1024 canvas, so each unit becomes 4: the left
  // block's corner (37, 21) lands on (148, 84). None of the two blocks' edges is a multiple of the
  // mosaic's cell of 32, so cells counted from 0 straddle them and mix colours.
  fields.source = k::SmartObjectSource::create(
      toolkit::Size(256, 256), k::LayerList({iconRectangle("sf-ground", {0, 0, 256, 256}, 0xFF5A4632),
                                               iconRectangle("sf-left", {37, 21, 131, 203}, 0xFF8CA06E),
                                               iconRectangle("sf-right", {150, 61, 233, 239}, 0xFF4B6E96)}));
  fields.sourceId = "sf-source";
  fields.fit = k::SmartObjectFit::stretch;
  k::ImageAdjustmentFields turned;
  // Half a turn of the colour wheel, which takes a hue to its opposite.
  turned.hueShift = 180;
  fields.smartFilters = k::SmartFilterList(
      {k::SmartFilterEntry::fromJson(Json::parse(R"({"id":"sf-mosaic","kind":"filter","specId":"mosaic","values":{"cell":32}})")),
       k::SmartFilterEntry::fromJson(Json::parse(
           R"({"id":"sf-displace","kind":"filter","specId":"displace",)"
           R"("values":{"horizontal_scale":40,"vertical_scale":40,"map":"0123456789abcdef0123456789abcdef01234567"}})")),
       std::make_shared<const k::AdjustSmartEntry>("sf-hue", true, k::AdjustmentKind::hueSaturation,
                                                   k::ImageAdjustments::create(turned)),
       k::SmartFilterEntry::fromJson(Json::parse(R"({"id":"sf-tone","kind":"autoTone","mode":"tone"})"))});
  k::EditorDocumentState document;
  document.name = "Smart Filter Icon";
  document.canvasSize = {1024, 1024};
  document.layers = k::LayerList(
      {iconGroup("sf-bg", "Background", {iconRectangle("sf-bg-fill", {0, 0, 1024, 1024}, 0xFFFFFFFF)}),
       iconGroup("sf-fg", "Foreground",
                 {std::make_shared<k::SmartObjectLayer>(everyKindCommon("sf-smart", {0, 0, 1024, 1024}), fields)})});
  return document;
}

// Must match what kindName() returns letter for letter, mixed spellings such as "smartObject" and
// "vector_icon" included. The list is kept by hand and is not derived from the layers.
const std::set<std::string>& everyKindIconKinds() {
  static const std::set<std::string> kinds{
      "group",    "shape",     "gradientFill", "image",    "generator",  "collage",    "adjustment",
      "smartObject", "vector_icon", "line",     "path",       "drawing",    "text",       "device3d",
      "magnifier", "spotlight"};
  return kinds;
}

// Walks depth first and lists a parent before its contents, going into groups and into the content
// of smart objects. Ids are paired with kinds and nothing is merged, so a kind appears once for
// each layer that has it.
std::vector<std::pair<std::string, std::string>> layerKinds(const k::LayerList& layers) {
  std::vector<std::pair<std::string, std::string>> kinds;
  std::function<void(const k::LayerList&)> walk = [&](const k::LayerList& list) {
    for (const k::EditorLayerPtr& layer : list) {
      kinds.emplace_back(layer->id, std::string(layer->kindName()));
      if (auto group = std::dynamic_pointer_cast<const k::GroupLayer>(layer)) walk(group->children());
      // A smart object without a source is listed itself but has nothing to walk into.
      if (auto smart = std::dynamic_pointer_cast<const k::SmartObjectLayer>(layer); smart && smart->source())
        walk(smart->source()->content());
    }
  };
  walk(layers);
  return kinds;
}

// Keeps the order and the repeats of layerKinds: the orange icon with its groups gives group,
// shape, group, shape.
std::vector<std::string> kindNames(const k::LayerList& layers) {
  std::vector<std::string> names;
  for (auto& [id, kind] : layerKinds(layers)) names.push_back(kind);
  return names;
}

// Gives one record for each top-level layer, in document order. Whatever else layerToJson returns
// beside the record is dropped, so a comparison of these lists does not cover it.
std::vector<Json> layerRecordsOf(const k::EditorDocumentState& document) {
  std::vector<Json> records;
  for (const k::EditorLayerPtr& layer : document.layers) records.push_back(k::project::layerToJson(*layer).record);
  return records;
}

namespace {

// Goes through both values side by side and returns the path and text of the first mismatch, or an
// empty string when they agree. Types are compared before values, so 1 against 1.0 counts as a
// difference. The dumps are cut to 120 characters to keep a message readable when a whole subtree
// differs.
std::string everyKindDifference(const Json& a, const Json& b, const std::string& at) {
  if (a.type() != b.type() || (!a.is_object() && !a.is_array() && a != b)) {
    return at + ": " + a.dump().substr(0, 120) + " against " + b.dump().substr(0, 120);
  }
  if (a.is_array()) {
    // Shared items are compared before the lengths, so the message points at the first item that
    // changed: [1, 2] against [1, 3, 4] reports item 1 and not the count.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
      if (auto d = everyKindDifference(a[i], b[i], at + "[" + std::to_string(i) + "]"); !d.empty()) return d;
    if (a.size() != b.size()) return at + ": " + std::to_string(a.size()) + " items against " + std::to_string(b.size());
  }
  if (a.is_object()) {
    // This JSON type keeps keys in the order they were written, and the pairs are matched by
    // position. The same keys in another order are therefore reported, which makes key order part
    // of what is compared.
    auto i = a.begin();
    auto j = b.begin();
    for (; i != a.end() && j != b.end(); ++i, ++j) {
      if (i.key() != j.key()) return at + ": key \"" + i.key() + "\" against \"" + j.key() + "\"";
      if (auto d = everyKindDifference(i.value(), j.value(), at + "." + i.key()); !d.empty()) return d;
    }
    if (i != a.end()) return at + ": key \"" + i.key() + "\" only in the first";
    if (j != b.end()) return at + ": key \"" + j.key() + "\" only in the second";
  }
  return {};
}

// The records with every id of a node (an object with a "type" and a string "id"), every
// reference to one and every entry name made of one ("masks/" + id + ".png") with that id
// replaced by "#" and the order in which the id first appears.
Json everyKindIdsInOrder(Json records) {
  // Keys whose value may be the id of another node. A reference under a key not listed here keeps
  // its raw id and would show up as a difference after a load.
  static const char* const kReferenceKeys[] = {"layerId", "focusPlaneId", "sourceId", "placedId", "skyLayerId",
                                               "foregroundLayerId"};
  std::map<std::string, std::string> order;
  std::function<void(const Json&)> collect = [&](const Json& j) {
    if (j.is_object()) {
      if (j.contains("type") && j.contains("id") && j["id"].is_string()) {
        const std::string id = j["id"].get<std::string>();
        // The right side is evaluated before the new entry is inserted, so the numbers start at
        // "#0" and rise by one for each new id. A repeated id keeps its first number.
        if (!order.count(id)) order[id] = "#" + std::to_string(order.size());
      }
      for (const auto& v : j) collect(v);
    } else if (j.is_array()) {
      for (const auto& v : j) collect(v);
    }
  };
  std::function<void(Json&)> rewrite = [&](Json& j) {
    if (j.is_object()) {
      if (j.contains("type") && j.contains("id") && j["id"].is_string()) j["id"] = order[j["id"].get<std::string>()];
      // The lookup comes first because order[...] on an unknown id would insert an empty token and
      // blank the value. A source id that belongs to no node, such as "ek-smart-source", passes
      // through unchanged.
      for (const char* key : kReferenceKeys)
        if (auto it = j.find(key); it != j.end() && it->is_string() && order.count(it->get<std::string>()))
          *it = order[it->get<std::string>()];
      for (auto& v : j) rewrite(v);
    } else if (j.is_array()) {
      for (auto& v : j) rewrite(v);
    } else if (j.is_string()) {
      // Entry names carry the id inside a longer string: if "ek-image" became "#3", then
      // "masks/ek-image.png" becomes "masks/#3.png". Strings that do not start with one of the
      // prefixes are left alone.
      const std::string text = j.get<std::string>();
      for (const char* prefix : {"assets/", "masks/", "liquify/"}) {
        if (text.rfind(prefix, 0) != 0) continue;
        const std::string rest = text.substr(std::string(prefix).size());
        for (const auto& [id, token] : order) {
          // The id has to be followed by "_" or ".", so a shorter id does not match the start of a
          // longer one: "ek-clip" would not match "ek-clip-card.png". The length test comes first
          // so that there is a character to look at.
          if (rest.size() > id.size() && rest.compare(0, id.size(), id) == 0 && (rest[id.size()] == '_' || rest[id.size()] == '.')) {
            j = std::string(prefix) + token + rest.substr(id.size());
            break;
          }
        }
      }
    }
  };
  // All ids are gathered before the first is replaced, since a reference may stand earlier in the
  // record than the node it names.
  collect(records);
  rewrite(records);
  return records;
}

}  // namespace

// Each side is numbered on its own, so two saves of one document compare equal although their ids
// differ, as long as the nodes come in the same order. An empty result means no difference;
// otherwise the text starts with a path such as "[0].name".
std::string firstRecordDifference(const std::vector<Json>& a, const std::vector<Json>& b) {
  return everyKindDifference(everyKindIdsInOrder(Json(a)), everyKindIdsInOrder(Json(b)), "");
}

// Compares a picture without the icon to one with it and returns the rectangle that changed. The
// result is an empty rectangle when the second picture is null, the sizes differ or nothing
// changed enough, so callers should check for that.
QRect slotBetween(const QImage& without, const QImage& with) {
  if (with.isNull() || without.size() != with.size()) return {};
  std::vector<int> rows(with.height(), 0), columns(with.width(), 0);
  for (int y = 0; y < with.height(); ++y) {
    for (int x = 0; x < with.width(); ++x) {
      const QRgb a = without.pixel(x, y), b = with.pixel(x, y);
      // The three channel differences are added up, and small ones are taken for noise: 11 in each
      // channel gives 33 and is skipped, 12 in each gives 36 and counts.
      if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 36) continue;
      ++rows[y];
      ++columns[x];
    }
  }
  // Trims from both ends the lines that hold less than a third of the busiest line's count, so
  // stray changed pixels do not widen the slot. Counts of 0, 1, 9, 10, 9, 3 have a peak of 10, so
  // a line needs at least 4 and the span is 2 to 4. The loops stop at the busiest line at the
  // latest; with no change at all the span is 0 to -1, which the caller reads as empty.
  const auto span = [](const std::vector<int>& counts) -> std::pair<int, int> {
    const int most = *std::max_element(counts.begin(), counts.end());
    if (most == 0) return {0, -1};
    int first = 0, last = int(counts.size()) - 1;
    while (counts[first] * 3 < most) ++first;
    while (counts[last] * 3 < most) --last;
    return {first, last};
  };
  const auto [top, bottom] = span(rows);
  const auto [left, right] = span(columns);
  if (bottom < top || right < left) return {};
  // Built from two corner points, both of which belong to the rectangle: left 2 and right 4 make a
  // width of 3.
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

namespace {

// The mean colour of `area` in `image`.
QColor slotMeanColour(const QImage& image, const QRect& area) {
  // Cut to the image first, so no pixel outside it is read. If nothing is left, the loops do not
  // run and the divisor of at least 1 gives black.
  const QRect box = area.intersected(image.rect());
  double r = 0, g = 0, b = 0;
  const double n = std::max(1, box.width() * box.height());
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      r += c.red(), g += c.green(), b += c.blue();
    }
  return QColor(int(r / n), int(g / n), int(b / n));
}

}  // namespace

std::string SlotProbes::text() const {
  return "differs from the icon by " + std::to_string(difference) + " per channel, brightness " +
         std::to_string(brightness);
}

// Compares the icon with what the picture shows in the slot, by the mean colours of nine cells.
// Small shifts and smoothing at edges thus weigh little.
SlotProbes probeSlot(const QImage& picture, const QRect& slot, const QImage& icon) {
  SlotProbes probes;
  // Below 6 pixels the cells would be too small to mean much; the probes are then returned as
  // newly made, without a measurement.
  if (picture.isNull() || icon.isNull() || slot.width() < 6 || slot.height() < 6) return probes;
  // Scaled to exactly the slot's size, without keeping its proportions, so that one cell covers
  // the same part of the icon in both pictures.
  const QImage scaled = icon.convertToFormat(QImage::Format_RGB32)
                            .scaled(slot.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  double sum = 0;
  int strongest = 0;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      // The cells start at 20, 40 and 60 percent and are a fifth wide, so they cover the middle
      // from 20 to 80 percent and leave out the rim, where rounded corners show the background.
      // For a slot 100 wide they start at 20, 40 and 60.
      const QRect cell(slot.width() * (2 + 2 * i) / 10, slot.height() * (2 + 2 * j) / 10, std::max(1, slot.width() / 5),
                       std::max(1, slot.height() / 5));
      const QColor there = slotMeanColour(picture, cell.translated(slot.topLeft()));
      const QColor want = slotMeanColour(scaled, cell);
      sum += (std::abs(there.red() - want.red()) + std::abs(there.green() - want.green()) +
              std::abs(there.blue() - want.blue())) / 3.0;
      // Takes the strongest channel, so a pure blue cell counts as bright as a white one. This
      // measures the picture alone; the icon plays no part in it.
      strongest += std::max({there.red(), there.green(), there.blue()});
    }
  }
  probes.difference = sum / 9;
  probes.brightness = strongest / 9;
  return probes;
}

// Carries a slot found in a still over to a live view of another size, scaling each axis by
// itself. With a live view half as wide, x 101 and width 51 become 50 and 25, as fractions are
// dropped; a side does not fall below 1. The still must not be empty, because its size is the
// divisor.
QRect slotInLiveView(const QRect& slot, const QImage& still, const QImage& live) {
  const double sx = double(live.width()) / still.width(), sy = double(live.height()) / still.height();
  return QRect(int(slot.x() * sx), int(slot.y() * sy), std::max(1, int(slot.width() * sx)),
               std::max(1, int(slot.height() * sy)));
}

}  // namespace vellicor::journeys
