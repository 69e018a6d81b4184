// Writes the seed corpora of the fuzz targets (cmake/FuzzTargets.cmake) from the program's own
// writers: pictures from the image encoders, project and family files from the project writers,
// presets, library files, recipes and wire records from their records' own toJson. Where the
// program writes no such file (GIF, BMP, Radiance HDR, glTF), the tests' fixture builders make
// it. Every seed is small, and named "writer_<what>"; the crafted fixtures and the findings that
// sit beside them in a corpus ("crafted_...", "finding_...") are left alone.
//   vellicor_fuzz_seeds SOURCE_ROOT [TARGET...]
#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/fonts/font_embedding.h"
#include "app/core/fonts/font_fixtures_test.h"
#include "app/generators/chart/chart_kind.h"
#include "app/generators/generator_families.h"
#include "app/generators/generator_registry.h"
#include "app/core/fill_style.h"
#include "app/layers/generator/generator_recipe.h"
#include "app/layers/smart_object/smart_filter_entry.h"
#include "app/services/catalog/brand_kit.h"
#include "app/services/catalog/text_style_preset.h"
#include "app/services/contour/user_contour_library.h"
#include "app/services/image/user_look_library.h"
#include "app/services/image/user_lut_library.h"
#include "app/services/style/layer_style_library.h"
#include "app/services/color/icc/icc_test_profiles_test.h"
#include "app/services/color/srgb_icc.h"
#include "app/imaging/filters/filter_registry.h"
#include "app/imaging/filters/filter_spec.h"
#include "app/mcp/connectors/claude_connectors.h"
#include "app/services/render3d/glb_fixture_test.h"
#include "app/mcp/connectors/codex_connector.h"
#include "app/services/showcase/showcase_preset.h"
#include "app/services/showcase/showcase_template_library.h"
#include "app/services/vellicor/vellicor_archive.h"
#include "app/state/gradient_library_state.h"
#include "app/layers/effects/kinds/register_all_effect_json.h"
#include "app/layers/group/group_layer.h"
#include "app/imaging/filters/filter_wire.h"
#include "app/services/hdri/radiance_hdr_fixture_test.h"
#include "app/services/project/layer_serialization.h"
#include "app/state/project/kestrune_project_service.h"
#include "app/core/app_data_directory.h"
#include "app/vellicor_app/fuzz/mcp_session.h"
#include "app/vellicor_app/vellicor_file.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/preferences.h"
#include "runner/journeys/every_kind_icon.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/raster/fixtures_test.h"
#include "toolkit/raster/image_codec.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Seeds = std::vector<std::pair<std::string, Bytes>>;

// ---- pictures ------------------------------------------------------------------------------

namespace rf = toolkit::raster_fixtures;

// Varies the encoder's filter, layout and compression over one picture, then turns to hand-built
// files for the forms the encoder does not offer. The picture is not square, so width and height
// cannot be mixed up unnoticed.
Seeds pngSeeds() {
  const toolkit::RgbaImage image = rf::gradient(12, 9);
  Seeds out;
  out.emplace_back("writer_rgba.png", toolkit::encodePng(image));
  out.emplace_back("writer_rgb_paeth.png", toolkit::encodePng(image, {.filter = toolkit::PngFilter::paeth,
                                                                       .layout = toolkit::PngLayout::rgb}));
  out.emplace_back("writer_grey_none.png", toolkit::encodePng(image, {.compressionLevel = 0,
                                                                       .filter = toolkit::PngFilter::none,
                                                                       .layout = toolkit::PngLayout::grey}));
  // A smaller picture is enough here, as the profile and the text chunks are the point. One text
  // value goes beyond ASCII.
  out.emplace_back("writer_icc_text.png",
                   toolkit::encodePng(rf::gradient(4, 4), {.iccProfile = rf::iccProfile("Seed"),
                                                           .textChunks = {{"Software", "Vellicor"}, {"Title", "Ünïcode"}}}));
  // The layouts the writer has no way to make: a palette with transparency, 16 bits, interlaced.
  rf::RawPng palette;
  // At four bits a pixel, two pixels share a byte, so a row of four pixels takes two bytes.
  palette.width = 4, palette.height = 3, palette.colorType = PNG_COLOR_TYPE_PALETTE, palette.bitDepth = 4;
  // Row 0 is 0x01 0x23, the indices 0, 1, 2, 3; row 1 starts with 0x02 and gives 0, 2, 2, 3. No
  // index passes 3, the last of the four palette entries.
  for (int y = 0; y < 3; ++y) palette.rows.push_back({std::uint8_t(0x01 + y), 0x23});
  palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
  // Shorter than the palette on purpose: PNG treats entries without an alpha value as opaque, so
  // the last two colours are.
  palette.paletteAlpha = {255, 128};
  out.emplace_back("writer_palette_trns.png", rf::writeRawPng(palette));
  rf::RawPng deep;
  deep.width = 3, deep.height = 3, deep.colorType = PNG_COLOR_TYPE_RGB_ALPHA, deep.bitDepth = 16, deep.interlaced = true;
  // Three pixels of four channels at two bytes each make 24 bytes a row. The rows are filled with
  // 7, 47 and 87.
  for (int y = 0; y < 3; ++y) deep.rows.push_back(Bytes(3 * 8, std::uint8_t(40 * y + 7)));
  out.emplace_back("writer_rgba16_interlaced.png", rf::writeRawPng(deep));
  return out;
}

// Orientations 6 and 8 both turn the picture by a quarter, which swaps its sides; the pictures are
// not square, so a reader has to get the swapped size right.
Seeds jpegSeeds() {
  Seeds out;
  out.emplace_back("writer_q90.jpg", toolkit::encodeJpeg(rf::gradient(16, 8)));
  out.emplace_back("writer_q20_icc_exif6.jpg", toolkit::encodeJpeg(rf::gradient(9, 5), {.quality = 20,
                                                                                        .iccProfile = rf::iccProfile("Seed"),
                                                                                        .exif = rf::exifWithOrientation(6)}));
  out.emplace_back("writer_exif8_big_endian.jpg",
                   toolkit::encodeJpeg(rf::gradient(5, 7), {.exif = rf::exifWithOrientation(8, true)}));
  return out;
}

Seeds webpSeeds() {
  Seeds out;
  out.emplace_back("writer_lossy.webp", toolkit::encodeWebp(rf::gradient(16, 8)));
  out.emplace_back("writer_lossless.webp", toolkit::encodeWebp(rf::gradient(7, 5), {.lossless = true}));
  // The encoder calls above take one picture each, so the animation is put together by the test
  // fixtures. Its three frames have the same size and different pixels or timing.
  out.emplace_back("writer_animated.webp",
                   rf::animatedWebp({{rf::gradient(6, 4), 40}, {rf::gradient(6, 4, false), 60}, {rf::gradient(6, 4), 30}}));
  return out;
}

Seeds gifSeeds() {
  Seeds out;
  rf::GifFrame still{.indices = Bytes(8 * 6)};
  // The 48 indices run from 0 to 47 * 5 = 235, so they spread over the colour table without
  // wrapping a byte.
  for (std::size_t i = 0; i < still.indices.size(); ++i) still.indices[i] = std::uint8_t(i * 5);
  out.emplace_back("writer_still.gif", rf::makeGif(8, 6, {still}));
  rf::GifFrame first{.indices = Bytes(6 * 4, 3), .delayCentiseconds = 5};
  // A 2 by 2 patch at (1, 1) inside the 6 by 4 picture. Its pixels all carry the transparent
  // index, so it paints nothing, yet its disposal still has to be carried out.
  rf::GifFrame patch{.indices = Bytes(2 * 2, 200), .delayCentiseconds = 7, .x = 1, .y = 1, .width = 2, .height = 2,
                     .transparent = 200, .disposal = 2};
  // Joins the rarer settings in one frame: rows stored out of order, a delay of zero, and a
  // disposal that goes back to the earlier picture.
  rf::GifFrame interlaced{.indices = Bytes(6 * 4, 77), .delayCentiseconds = 0, .disposal = 3, .interlaced = true};
  out.emplace_back("writer_animated.gif", rf::makeGif(6, 4, {first, patch, interlaced}));
  return out;
}

Seeds bmpSeeds() {
  Seeds out;
  out.emplace_back("writer_24bit.bmp", rf::makeBmp24(rf::gradient(5, 3)));
  // Six pixels for 3 by 2, with alpha from 0x00 through 0x40, 0x7F and 0x80 to 0xFF, so both ends
  // and the middle of the range occur. The rows are stored from the top, the reverse of the usual
  // BMP order.
  rf::BitFieldBmp fields{.width = 3, .height = 2, .bits = 32, .headerSize = 108, .compression = 3,
                         .masks = {0x00FF0000, 0x0000FF00, 0x000000FF}, .alphaMask = 0xFF000000, .topDown = true,
                         .pixels = {0x80FF0000, 0xFF00FF00, 0x400000FF, 0x00FFFFFF, 0xFF123456, 0x7F654321}};
  out.emplace_back("writer_bitfields_alpha_top_down.bmp", rf::makeBitFieldBmp(fields));
  // In a 5-5-5 layout the first four pixels are full red, full green, full blue and white; the
  // small values after them touch only the lowest blue bits.
  rf::BitFieldBmp plain16{.width = 4, .height = 2, .bits = 16, .pixels = {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0, 1, 2, 3}};
  out.emplace_back("writer_16bit.bmp", rf::makeBitFieldBmp(plain16));
  return out;
}

// ---- Radiance HDR --------------------------------------------------------------------------

Seeds hdrSeeds() {
  namespace rt = kestrune::hdri::radiance_testing;
  // Run-length coded scanlines need a width of at least eight, and 40 leaves room for both runs
  // and changing values.
  const int w = 40, h = 3;
  std::vector<std::array<std::uint8_t, 4>> pixels;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Red stays at 128 for the first 16 pixels, a run, and then changes with each pixel, which
      // cannot be packed as one. Pixel 20 has exponent 140 against 128 elsewhere, a factor of 2 to
      // the 12th or 4096, so each row holds a strong highlight.
      pixels.push_back(x == 20 ? std::array<std::uint8_t, 4>{255, 240, 200, 140}
                               : std::array<std::uint8_t, 4>{std::uint8_t(x < 16 ? 128 : 64 + x), std::uint8_t(100 + y),
                                                             std::uint8_t(x * 3), 128});
    }
  }
  Seeds out;
  out.emplace_back("writer_rle_40x3.hdr", rt::rleFile(w, h, pixels));
  out.emplace_back("writer_flat_40x3.hdr", rt::flatFile(w, h, pixels));
  // Narrower than eight pixels: always flat.
  std::vector<std::array<std::uint8_t, 4>> narrow(4 * 2, {10, 20, 30, 129});
  // The header is typed out here to get the other signature and an exposure line. The eight pixels
  // follow as 32 plain bytes.
  out.emplace_back("writer_flat_4x2_rgbe.hdr", [&] {
    Bytes b = rt::text("#?RGBE\nEXPOSURE=1.0\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 4\n");
    for (const auto& p : narrow) b.insert(b.end(), p.begin(), p.end());
    return b;
  }());
  return out;
}

// ---- family project files and their layer records -------------------------------------------

namespace journeys = vellicor::journeys;

// Saving is asynchronous; waiting for it here lets the seed functions stay ordinary functions that
// return bytes.
Bytes familyFile(const kestrune::EditorDocumentState& document, kestrune::project::KestruneSaveOptions options = {}) {
  return toolkit::blockingWait(kestrune::project::KestruneProjectService().saveToBytes(document, std::move(options)));
}

// Documents of a few layers each, so that every seed stays small: the icon of every kind is
// split into its top-level layers, one document each.
std::vector<std::pair<std::string, kestrune::EditorDocumentState>> smallDocuments() {
  std::vector<std::pair<std::string, kestrune::EditorDocumentState>> out;
  out.emplace_back("orange_icon", journeys::orangeIconDocument(true));
  const kestrune::EditorDocumentState every = journeys::everyKindIconDocument();
  std::vector<kestrune::EditorLayerPtr> all;
  // Kept in a std::function because the lambda calls itself for nested groups.
  std::function<void(const kestrune::LayerList&)> collect = [&](const kestrune::LayerList& layers) {
    for (const kestrune::EditorLayerPtr& layer : layers) {
      // A group hands over its children and is itself left out, however deep the nesting, so each
      // collected layer is a leaf.
      if (const auto* group = dynamic_cast<const kestrune::GroupLayer*>(layer.get())) {
        collect(group->children());
      } else {
        all.push_back(layer);
      }
    }
  };
  collect(every.layers);
  for (const kestrune::EditorLayerPtr& layer : all) {
    // The name joins the kind with the first twelve characters of the id, since several layers may
    // be of one kind. The copy changes the layer list only; the rest of the document stays as in
    // the icon.
    out.emplace_back(std::string(layer->kindName()) + "_" + layer->id.substr(0, 12),
                     every.copyWith({.layers = kestrune::LayerList{layer}}));
  }
  out.emplace_back("smart_filters", journeys::smartFilterIconDocument());
  return out;
}

Seeds familySeeds() {
  Seeds out;
  for (const auto& [name, document] : smallDocuments()) {
    Bytes bytes = familyFile(document);
    // Larger files are left out without a message, because big seeds slow a fuzzer down. Which
    // documents end up in the corpus thus depends on their size.
    if (bytes.size() <= 48 * 1024) out.emplace_back("writer_" + name + ".kestrune", std::move(bytes));
  }
  // Two pages, the studio and app-icon settings, no metadata.
  const kestrune::EditorDocumentState orange = journeys::orangeIconDocument(true);
  kestrune::project::KestruneSaveOptions options;
  // The first page is made from the same document that is passed to the save below, the second
  // from the other variant of the icon.
  options.pages = std::vector<kestrune::PageState>{kestrune::PageState::initial(orange, "page_a"),
                                                   kestrune::PageState::initial(journeys::orangeIconDocument(false), "page_b")};
  options.studioMeta = nlohmann::ordered_json{{"frames", nlohmann::ordered_json::array()}};
  options.appIconMeta = nlohmann::ordered_json{{"border", "none"}};
  options.includeMetadata = false;
  out.emplace_back("writer_two_pages.kestrune", familyFile(orange, options));
  return out;
}

Seeds layerRecordSeeds() {
  Seeds out;
  for (const auto& [name, document] : smallDocuments()) {
    for (const nlohmann::ordered_json& record : journeys::layerRecordsOf(document)) {
      const std::string text = record.dump();
      // Measured on the compact text, which is also what gets written. Records above 16 KiB are
      // skipped silently.
      if (text.size() <= 16 * 1024) out.emplace_back("writer_" + name + ".json", Bytes(text.begin(), text.end()));
    }
  }
  return out;
}

// ---- records that travel on their own ------------------------------------------------------

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
// Indented by two spaces, so these seeds also contain the line breaks and blanks a reader has to
// skip.
Bytes jsonBytes(const nlohmann::ordered_json& value) { return textBytes(value.dump(2)); }

// Takes presets from the front of the template library and adds a timeline with nothing changed
// from its defaults.
Seeds presetSeeds() {
  Seeds out;
  int n = 0;
  for (const kestrune::ShowcaseTemplate& t : kestrune::showcaseTemplateLibrary()) {
    Bytes bytes = textBytes(kestrune::encodeShowcasePreset(t.timeline));
    if (bytes.size() <= 24 * 1024) out.emplace_back("writer_" + t.id + ".ksshowcase", std::move(bytes));
    // Counts the templates looked at, not those kept: if two of the first eight are too large, six
    // seeds are written.
    if (++n == 8) break;
  }
  out.emplace_back("writer_default.ksshowcase", textBytes(kestrune::encodeShowcasePreset(kestrune::ShowcaseTimeline{})));
  return out;
}

Seeds recipeSeeds() {
  Seeds out;
  // Each pixel generator at its defaults with a seed.
  for (const kestrune::GeneratorMeta& meta : kestrune::GeneratorRegistry::entries()) {
    // The seed is a constant, so a repeated run makes the same recipe.
    const kestrune::PixelGeneratorRecipe recipe(meta.kind, meta.defaultParams, 7);
    out.emplace_back("writer_pixel_" + kestrune::generatorKindName(meta.kind) + ".json", jsonBytes(recipe.toJson()));
  }
  // Each chart kind with a little data, QR codes and barcodes of each kind, read from their
  // stored maps and written back by the recipes themselves.
  std::vector<nlohmann::ordered_json> stored;
  for (const char* kind : {"bar", "barHorizontal", "line", "area", "pie", "donut", "radialBar", "progressRing", "gauge",
                           "pictograph"}) {
    stored.push_back({{"family", "chart"}, {"token", "chart"}, {"kind", kind},
                      {"data", {{"series", {{{"name", "Sales"}, {"values", {3, 1.5, 4, 2}}}}},
                                {"labels", {"Q1", "Q2", "Q3", "Q4"}}}}});
  }
  stored.push_back({{"family", "code"}, {"token", "qr"}, {"symbol", {{"data", "https://example.com/app"}}}});
  // One text serves all seven kinds. It is a valid EAN-13: the digits in odd places add up to 33
  // and those in even places to 21, and 33 + 3 * 21 = 96 needs the check digit 4.
  for (const char* symbology : {"code128", "ean13", "ean8", "upcA", "itf14", "isbn", "code39"}) {
    stored.push_back({{"family", "code"}, {"token", "barcode"},
                      {"symbol", {{"symbology", symbology}, {"data", "9780201379624"}}}});
  }
  int i = 0;
  for (const nlohmann::ordered_json& map : stored) {
    const kestrune::GeneratorRecipePtr recipe = kestrune::GeneratorRecipe::fromJson(map);
    // A map the reader turns down gives no seed. The counter moves only on a written one, so the
    // numbers in the names have no gaps.
    if (!recipe) continue;
    const nlohmann::ordered_json written = recipe->toJson();
    out.emplace_back("writer_" + recipe->family() + "_" + std::to_string(i++) + ".json", jsonBytes(written));
  }
  return out;
}

Seeds filterWireSeeds() {
  Seeds out;
  // Each filter at its defaults, a list of two, and auto tone.
  nlohmann::ordered_json pair = nlohmann::ordered_json::array();
  int i = 0;
  for (const kestrune::FilterSpecPtr& spec : kestrune::kFilterSpecs()) {
    const kestrune::FilterSmartEntry entry("sf-" + std::to_string(i++), true, spec->id, spec->defaults());
    // The list is written even for a single entry, so the seeds with one filter and the combined
    // one have the same outer shape.
    nlohmann::ordered_json list = nlohmann::ordered_json::array({entry.toJson()});
    // Picks up the first two filters of the registry along the way; the tone entry added after the
    // loop makes the combined list three long.
    if (pair.size() < 2) pair.push_back(entry.toJson());
    out.emplace_back("writer_" + spec->id + ".json", jsonBytes(list));
  }
  pair.push_back(kestrune::AutoToneSmartEntry("sf-tone", false, kestrune::AutoToneMode{}).toJson());
  out.emplace_back("writer_two_filters_and_tone.json", jsonBytes(pair));
  return out;
}

// Builds each library entry by reading a map and writing it back, then wraps the results the way a
// library file holds them, as an array under a named key.
Seeds libraryFileSeeds() {
  Seeds out;
  using kestrune::GradientStop;
  const kestrune::GradientFill sunset(kestrune::GradientType::linear,
                                      {GradientStop{kestrune::Color(0xFFFF8000), 0}, GradientStop{kestrune::Color(0xFF4000C0), 1}});
  // Differs from the first fill in type, has a third stop in the middle at 0.6, and passes the
  // trailing arguments, so those reach the written form too.
  const kestrune::GradientFill ring(kestrune::GradientType::radial,
                                    {GradientStop{kestrune::Color(0xFFFFFFFF), 0}, GradientStop{kestrune::Color(0x80000000), 0.6},
                                     GradientStop{kestrune::Color(0xFF000000), 1}},
                                    0, kestrune::FillPoint{0.3, 0.4}, 0.7);
  nlohmann::ordered_json gradients = nlohmann::ordered_json::array();
  for (const auto& [id, fill] : {std::pair{"g1", sunset}, std::pair{"g2", ring}}) {
    const auto entry = kestrune::GradientLibraryEntry::fromJson({{"id", id}, {"name", id}, {"gradient", fill.toJson()}});
    // An entry the reader refuses is left out, and the file is still written with the rest.
    if (entry) gradients.push_back(entry->toJson());
  }
  out.emplace_back("writer_gradients.json", jsonBytes({{"version", 1}, {"gradients", gradients}}));
  // Layer styles and contours made of the effects of the icon of every kind.
  nlohmann::ordered_json styles = nlohmann::ordered_json::array();
  nlohmann::ordered_json contours = nlohmann::ordered_json::array();
  int i = 0;
  for (const nlohmann::ordered_json& record : journeys::layerRecordsOf(journeys::everyKindIconDocument())) {
    const auto effects = record.find("effects");
    // Passes over layers without effects before the counter moves, so the style ids stay
    // consecutive.
    if (effects == record.end() || !effects->is_array() || effects->empty()) continue;
    nlohmann::ordered_json style{{"id", "style_" + std::to_string(i)}, {"name", "Style " + std::to_string(i)},
                                 {"effects", *effects}};
    // The material is optional in a record and is copied only when present, so both forms of a
    // style can occur.
    if (const auto material = record.find("material"); material != record.end()) style["material"] = *material;
    if (const auto preset = kestrune::LayerStylePreset::fromJson(style)) styles.push_back(preset->toJson());
    for (const nlohmann::ordered_json& effect : *effects) {
      const auto contour = effect.find("contour");
      // Three contours in all are enough; the styles go on being collected after that limit.
      if (contour == effect.end() || contours.size() >= 3) continue;
      nlohmann::ordered_json item{{"id", "user:c" + std::to_string(i)}, {"name", "Contour"}};
      // The contour's own keys are laid over the id and name set above, so a key of the same name
      // in the contour would win.
      for (const auto& [key, value] : contour->items()) item[key] = value;
      if (const auto read = kestrune::UserContour::fromJson(item)) contours.push_back(read->toJson());
    }
    ++i;
  }
  out.emplace_back("writer_layer_styles.json", jsonBytes({{"styles", styles}}));
  out.emplace_back("writer_contours.json", jsonBytes({{"contours", contours}}));
  // The curve is a flat list of x and y in turn: (0, 0), (128, 140) and (255, 255), a slight lift
  // of the middle.
  const auto look = kestrune::DevelopPreset::fromJson(nlohmann::json{
      {"id", "ulook_1"}, {"name", "Warm"}, {"group", "Mine"}, {"format", "xmp"},
      {"settings", {{"Exposure2012", 0.35}, {"Vibrance", 12}, {"ToneCurvePV2012", {0, 0, 128, 140, 255, 255}}}}});
  out.emplace_back("writer_looks.json", jsonBytes({{"looks", {look->toJson()}}}));
  const auto lut = kestrune::UserLut::fromJson(nlohmann::json{{"id", "user_teal_orange"}, {"name", "Teal and orange"}});
  out.emplace_back("writer_luts.json", textBytes(nlohmann::json{{"luts", {lut->toJson()}}}.dump(2)));
  const auto text = kestrune::TextStylePreset::fromJson(
      {{"id", "ts_1"}, {"name", "Headline"}, {"fontFamily", "Liberation Sans"}, {"weight", 700}, {"trackingEm", 0.02}});
  // The file is written only if the reader accepted the map, so an empty library never stands in
  // for it.
  if (text) out.emplace_back("writer_text_styles.json", jsonBytes({{"styles", {text->toJson()}}}));
  return out;
}

Seeds iccSeeds() {
  Seeds out;
  out.emplace_back("writer_srgb.icc", kestrune::srgbIccProfile());
  using kestrune::testing::CmykProfileOptions;
  // Each options object starts from the defaults again, so a profile differs from this first one
  // just in the fields set for it.
  CmykProfileOptions v2;
  out.emplace_back("writer_cmyk_v2_lab.icc", kestrune::testing::makeCmykProfile(v2));
  CmykProfileOptions v4;
  v4.version = 4.3, v4.shaped = true, v4.pcs = cmsSigXYZData;
  out.emplace_back("writer_cmyk_v4_xyz_shaped.icc", kestrune::testing::makeCmykProfile(v4));
  CmykProfileOptions single;
  // Combines two unusual settings in one profile, so a reader meets a missing rendering intent
  // together with an ink scale of zero.
  single.intent0Only = true, single.inkScale = 0;
  out.emplace_back("writer_cmyk_intent0_no_ink.icc", kestrune::testing::makeCmykProfile(single));
  out.emplace_back("writer_rgb_v4.icc", kestrune::testing::makeRgbProfile(4.3));
  return out;
}

Seeds svgPathSeeds() {
  Seeds out;
  int i = 0;
  // Searches the whole record, objects and arrays alike, so a path is found at any depth. An
  // object with a path is still searched further, as its other values may hold more.
  std::function<void(const nlohmann::ordered_json&)> visit = [&](const nlohmann::ordered_json& value) {
    if (value.is_object()) {
      if (const auto path = value.find("svgPath"); path != value.end() && path->is_string()) {
        // The counter runs on across all records, so the names stay distinct and follow the order
        // of the walk.
        out.emplace_back("writer_icon_" + std::to_string(i++) + ".txt", textBytes(path->get<std::string>()));
      }
      for (const auto& [key, child] : value.items()) visit(child);
    } else if (value.is_array()) {
      for (const auto& child : value) visit(child);
    }
  };
  for (const nlohmann::ordered_json& record : journeys::layerRecordsOf(journeys::everyKindIconDocument())) visit(record);
  // Path data as icon sets write it: every command, relative and absolute, implicit repeats,
  // packed numbers and arcs with packed flags.
  out.emplace_back("sample_every_command.txt",
                   textBytes("M2 2h20v4H2zM4 8l4 4-4 4m6-8c2 0 4 1 4 4s-2 4-4 4Q12 18 14 20t4 0S20 14 22 14"
                             "A3 3 0 0 1 16 10a2 2 0 1 0-4 0zM1.5.5.5 1.5e-1"));
  // The packed flags have to be split by the reader: in 00-6 6 both flags are 0 and the end point
  // is (-6, 6), while 014-4 means flags 0 and 1 and the end point (4, -4).
  out.emplace_back("sample_arcs.txt", textBytes("M12 2a10 10 0 1 1 0 20 10 10 0 1 1 0-20zm0 4a6 6 0 00-6 6h2a4 4 0 014-4z"));
  return out;
}

Seeds fontSeeds() {
  namespace ff = kestrune::font_fixtures;
  Seeds out;
  ff::FontSpec sample;
  sample.glyphs = {{U'A', 10, 590, 700, 600}, {U'g', 20, 480, 520, 500}, {U' ', 0, 0, 0, 250, false},
                   {U'\u00c9', 10, 590, 880, 600}};
  out.emplace_back("writer_format4.ttf", ff::makeFont(sample));
  ff::FontSpec wide = sample;
  // Starts as a copy of the sample, so both fonts have the same glyphs and differ in the tables
  // that describe them.
  wide.cmap = ff::CmapKind::format12, wide.longLoca = true, wide.weight = 700, wide.italic = true;
  out.emplace_back("writer_format12_long_loca_bold_italic.ttf", ff::makeFont(wide));
  ff::FontSpec both = sample;
  // Only two glyphs get an advance width of their own; by the rules of the hmtx table the later
  // ones reuse the last width.
  both.cmap = ff::CmapKind::both, both.numberOfHMetrics = 2, both.os2Version = 1;
  out.emplace_back("writer_both_cmaps_short_hmtx.ttf", ff::makeFont(both));
  std::vector<ff::Table> named = ff::fontTables(sample);
  // The record says platform 3 (Windows), encoding 1 (Unicode), language 0x409 (US English) and
  // name 6, the PostScript name, by which the two faces can be told apart.
  named.push_back(ff::nameTable({{3, 1, 0x409, 6, ff::utf16("Seed-Regular")}}));
  std::vector<ff::Table> second = ff::fontTables(wide);
  second.push_back(ff::nameTable({{3, 1, 0x409, 6, ff::utf16("Seed-BoldItalic")}}));
  // The order matters: the face extracted below has index 1, which is the bold italic one. The
  // collection is kept in a variable because both seeds are made from it.
  const Bytes collection = ff::collection({named, second});
  out.emplace_back("writer_collection.ttc", collection);
  // The face the family file's embedding takes out of a collection.
  out.emplace_back("writer_extracted_face.ttf", kestrune::extractCollectionFace(collection, 1));
  return out;
}

// Covers a configuration that already has another server and one that is empty. The paths are made
// up and fixed, so the seeds do not depend on the machine that writes them.
Seeds aiClientSeeds() {
  Seeds out;
  const kestrune::mcp::McpLaunch launch{"/usr/bin/node", "/home/ana/.vellicor/bridge/kestrune_stdio_bridge.mjs"};
  // The line breaks and the blank line matter in TOML: the model key has to stay above the first
  // table header, or it would belong to that table.
  const std::string codex = "model = \"o3\"\n\n[mcp_servers.other]\ncommand = \"npx\"\nargs = [\"-y\", \"other\"]\n";
  out.emplace_back("writer_codex_with_other_server.toml", textBytes(kestrune::mcp::upsertKestruneToml(codex, launch)));
  out.emplace_back("writer_codex_empty.toml", textBytes(kestrune::mcp::upsertKestruneToml("", launch)));
  const std::string claude = R"({"mcpServers": {"other": {"command": "npx", "args": ["-y", "other"]}}, "theme": "dark"})";
  nlohmann::ordered_json root = nlohmann::ordered_json::parse(claude);
  // This entry is put in by hand on the parsed text and keeps the existing server beside it. The
  // inner braces around the script make an array with one element.
  root["mcpServers"]["vellicor"] = {{"command", launch.command}, {"args", {launch.script}}};
  out.emplace_back("writer_claude_with_other_server.json", textBytes(root.dump(2)));
  out.emplace_back("sample_claude_code_projects.json",
                   textBytes(R"({"numStartups": 3, "projects": {"/home/ana/app": {"mcpServers": {}}}, "mcpServers": {}})"));
  return out;
}

Seeds feedSeeds() {
  Seeds out;
  // With an empty short version the whole element is left out rather than written empty, so a
  // reader has to do without it. Only the first item of the two-item feed is built that way.
  const auto item = [](const std::string& version, const std::string& shortVersion) {
    return "<item><title>Release</title><sparkle:version>" + version + "</sparkle:version>" +
           (shortVersion.empty() ? "" : "<sparkle:shortVersionString>" + shortVersion + "</sparkle:shortVersionString>") +
           "<enclosure url=\"https://example.com/app.zip\" length=\"1024\" type=\"application/octet-stream\"/></item>";
  };
  // Holds everything up to the first item and leaves channel and rss open; each seed appends its
  // items and the closing tags.
  const std::string head = R"(<?xml version="1.0" encoding="utf-8"?><rss version="2.0"><channel><title>Releases</title>)";
  out.emplace_back("sample_two_items.xml", textBytes(head + item("1.2.0+41", "") + item("1.3.0+42", "1.3.0") + "</channel></rss>"));
  out.emplace_back("sample_one_item_no_build.xml", textBytes(head + item("1.3.0", "1.3.0") + "</channel></rss>"));
  out.emplace_back("sample_no_items.xml", textBytes(head + "</channel></rss>"));
  return out;
}

Seeds vellicorManifestSeeds() {
  Seeds out;
  // One plan is used throughout and grows between the seeds, which therefore name no media, one
  // and then two.
  kestrune::VellicorMediaPlan plan;
  out.emplace_back("writer_no_media.json", textBytes(plan.manifest().dump()));
  plan.files.push_back({"df7e224c0e7b58ada9dba83536ac6a5df825e026", "/home/ana/Shots/Backdrop.png", 4});
  out.emplace_back("writer_one_media.json", textBytes(plan.manifest().dump()));
  plan.files.push_back({"0123456789abcdef0123456789abcdef01234567", "/home/ana/Shots/Screen recording.mp4", 9});
  out.emplace_back("writer_two_media.json", textBytes(plan.manifest().dump()));
  return out;
}

// A project as File > Save writes it: the family file and the media it names.
Seeds vellicorArchiveSeeds() {
  Seeds out;
  // The archive writer works on paths, so this seed needs real files for a while. They are kept in
  // the temporary folder, outside the corpus.
  const fs::path folder = fs::temp_directory_path() / "vellicor_fuzz_seeds_archive";
  fs::create_directories(folder);
  // The second archive names this one file twice, as the backdrop and as the screen, so the same
  // medium is met under two settings.
  const fs::path backdrop = folder / "Backdrop.png";
  toolkit::RgbaImage picture(3, 2);
  picture.setPixel(0, 0, {255, 128, 0, 255});
  const Bytes png = toolkit::encodePng(picture);
  // The stream is a temporary and closes at the end of the statement, so the picture is complete
  // on disk before an archive is made from it.
  std::ofstream(backdrop, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  const auto archive = [&](const std::string& name, nlohmann::ordered_json meta, kestrune::EditorDocumentState state) {
    const fs::path target = folder / name;
    kestrune::VellicorEncoded encoded =
        toolkit::blockingWait(kestrune::encodeVellicor(std::move(meta), std::move(state), kestrune::kestruneFamilyCodec()));
    toolkit::blockingWait(kestrune::writeVellicor(target, std::move(encoded)));
    // Reads the finished file back, so the seed is exactly what a save leaves on disk.
    std::ifstream in(target, std::ios::binary);
    out.emplace_back("writer_" + name, Bytes(std::istreambuf_iterator<char>(in), {}));
  };
  archive("orange_icon.vellicor", nlohmann::ordered_json::object(), journeys::orangeIconDocument(true));
  archive("backdrop_media.vellicor",
          nlohmann::ordered_json{{"showcase", {{"settings", {{"backdropImage", backdrop.string()},
                                                              {"screen", {{"path", backdrop.string()}}}}}}}},
          journeys::orangeIconDocument(false));
  // With an error code the removal does not throw, so a failed cleanup does not cost the seeds
  // already made.
  std::error_code ec;
  fs::remove_all(folder, ec);
  return out;
}

// A sample value of a JSON schema: its default, its first choice, or one of its type.
nlohmann::ordered_json sampleOf(const nlohmann::ordered_json& schema) {
  if (!schema.is_object()) return nullptr;
  // The default wins over all else and the first choice over the type: an integer with default 5
  // and minimum 1 gives 5, and 1 without the default.
  if (const auto d = schema.find("default"); d != schema.end()) return *d;
  if (const auto e = schema.find("enum"); e != schema.end() && e->is_array() && !e->empty()) return e->front();
  const std::string type = schema.value("type", "");
  if (type == "string") return "Headline";
  if (type == "integer") return schema.value("minimum", 1);
  if (type == "number") return schema.value("minimum", 0.5);
  if (type == "boolean") return true;
  // One element is enough to reach the item schema. Without an item schema the call gets a null
  // value and the array holds a single null.
  if (type == "array") return nlohmann::ordered_json::array({sampleOf(schema.value("items", nlohmann::ordered_json()))});
  if (type == "object") {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    const nlohmann::ordered_json properties = schema.value("properties", nlohmann::ordered_json::object());
    // Fills in all properties, not just the required ones, so a tool call carries each argument
    // its schema describes.
    for (const auto& [key, property] : properties.items()) {
      value[key] = sampleOf(property);
    }
    return value;
  }
  return nullptr;
}

// Requests of a client: the handshake, the lists, and a call of every tool the target may call
// with a sample of each argument of its schema.
Seeds mcpRequestSeeds() {
  Seeds out;
  const fs::path scratch = fs::temp_directory_path() / "vellicor_fuzz_seeds_mcp";
  fs::create_directories(scratch);
  // The folders and preferences are replaced before the session below is made, so its tools work
  // on the scratch folder and not on the user's own data.
  toolkit::setPlatformFoldersForTesting(std::make_shared<toolkit::RootedPlatformFolders>(scratch));
  toolkit::setPreferencesForTesting(std::make_shared<toolkit::InMemoryPreferences>());
  kestrune::AppDataDirectory::resetForTesting();
  const auto request = [](int id, const std::string& method, nlohmann::ordered_json params) {
    nlohmann::ordered_json r{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    // A null means the request has no parameters at all, as for the ping; an empty object is still
    // written out as one.
    if (!params.is_null()) r["params"] = std::move(params);
    return textBytes(r.dump());
  };
  out.emplace_back("writer_initialize.json",
                   request(1, "initialize", {{"protocolVersion", "2025-06-18"}, {"capabilities", nlohmann::ordered_json::object()},
                                             {"clientInfo", {{"name", "seed"}, {"version", "1.0"}}}}));
  out.emplace_back("writer_ping.json", request(2, "ping", nullptr));
  out.emplace_back("writer_tools_list.json", request(3, "tools/list", nlohmann::ordered_json::object()));
  out.emplace_back("writer_resources_list.json", request(4, "resources/list", nlohmann::ordered_json::object()));
  {
    // The coroutine captures nothing, so it does not depend on the lambda staying alive.
    const auto media = []() -> QCoro::Task<fs::path> { co_return fs::temp_directory_path() / "vellicor_fuzz_seeds_mcp_media"; };
    kestrune::fuzzing::McpFuzzSession session(media);
    // Starts above the ids 1 to 4 of the fixed requests.
    int id = 10;
    for (const kestrune::mcp::McpTool& tool : session.tools.tools()) {
      // Tools the fuzz target would not call get no seed, since such a request would be wasted on
      // it.
      if (!kestrune::fuzzing::sandboxedTool(tool)) continue;
      const nlohmann::ordered_json arguments = sampleOf(nlohmann::ordered_json(tool.inputSchema));
      out.emplace_back("writer_call_" + tool.name + ".json",
                       request(id++, "tools/call", {{"name", tool.name}, {"arguments", arguments}}));
    }
    // Waits for the file stores before the scratch folder is removed. The block ends right after,
    // so the session is gone by then as well.
    toolkit::blockingWait(kestrune::JsonFileStore::settle());
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return out;
}

Seeds glbSeeds() {
  namespace gf = kestrune::render3d::testing;
  Seeds out;
  out.emplace_back("writer_box_and_screen.glb", gf::boxAndScreenGlb());
  gf::GlbBuilder triangle;
  // Works from the inside out: the triangle's data, a mesh made of it, then a node that refers to
  // that mesh.
  triangle.addNode({{"mesh", triangle.addMesh(gf::addTriangle(triangle))}});
  // The scene list is set by hand, after the node exists: scene 0 shows node 0, and the line below
  // makes it the default scene.
  triangle.doc["scenes"] = {{{"nodes", {0}}}};
  triangle.doc["scene"] = 0;
  out.emplace_back("writer_triangle.glb", triangle.bytes());
  // glTF text whose buffer and picture are the resources "model.bin" (2080 bytes) and
  // "tex.png" beside it, as the fuzz target supplies them.
  const std::string text = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
    "nodes": [{"mesh": 0}], "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1},
    "indices": 2, "material": 0}]}], "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
    "textures": [{"source": 0}], "images": [{"uri": "tex.png"}], "buffers": [{"uri": "model.bin", "byteLength": 2080}],
    "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 24},
    {"buffer": 0, "byteOffset": 60, "byteLength": 6}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [-1, -1, -1], "max": [1, 1, 1]},
    {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"},
    {"bufferView": 2, "componentType": 5123, "count": 3, "type": "SCALAR"}]})";
  // The three views lie end to end in the buffer: three positions of 12 bytes make 36, three
  // texture coordinates of 8 make 24, and three indices of 2 make 6. They use 66 of the 2080
  // bytes.
  out.emplace_back("sample_external_resources.gltf", textBytes(text));
  return out;
}

// ---- the list ------------------------------------------------------------------------------

struct TargetSeeds {
  // Serves both as the argument that selects the target and as the name of its corpus folder.
  std::string name;
  std::string folder;  // the reader's folder, relative to the source root
  // Run only for a selected target, so asking for one target does not pay for the others.
  std::function<Seeds()> make;
};

// Pairs each fuzz target with its folder and seed function. Two targets may share a function, as
// the family file and the zip reader do; the function then runs once for each and both corpora get
// the same names.
std::vector<TargetSeeds> allTargets() {
  return {
      {"png_decode", "toolkit/raster", pngSeeds},
      {"jpeg_decode", "toolkit/raster", jpegSeeds},
      {"webp_decode", "toolkit/raster", webpSeeds},
      {"gif_decode", "toolkit/raster", gifSeeds},
      {"bmp_decode", "toolkit/raster", bmpSeeds},
      {"radiance_hdr", "app/services/hdri", hdrSeeds},
      {"kestrune_family", "app/state/project", familySeeds},
      {"zip_reader", "app/services/project", familySeeds},
      {"layer_record", "app/services/project", layerRecordSeeds},
      {"showcase_preset", "app/services/showcase", presetSeeds},
      {"generator_recipe", "app/generators", recipeSeeds},
      {"filter_wire", "app/imaging/filters", filterWireSeeds},
      {"user_library", "app/state", libraryFileSeeds},
      {"icc_profile", "app/services/color", iccSeeds},
      {"svg_path", "app/core", svgPathSeeds},
      {"font_file", "app/core/fonts", fontSeeds},
      {"ai_client_config", "app/mcp", aiClientSeeds},
      {"update_feed", "app/online/update", feedSeeds},
      {"vellicor_manifest", "app/vellicor_app", vellicorManifestSeeds},
      {"gltf_check", "corvane_engine/native/src/scene", glbSeeds},
      {"gltf_load", "corvane_engine/native/src/scene", glbSeeds},
      {"vellicor_archive", "app/vellicor_app", vellicorArchiveSeeds},
      {"mcp_request", "app/vellicor_app", mcpRequestSeeds},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vellicor_fuzz_seeds SOURCE_ROOT [TARGET...]\n");
    return 2;
  }
  // Set before the application object, which reads it while it is constructed. A platform the
  // caller has chosen is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt takes the options it knows out of argc and argv here, so the program's own arguments are
  // read only afterwards.
  QGuiApplication app(argc, argv);
  // The readers and writers the program installs at start-up.
  kestrune::registerAllEffectJson();
  // The installers have to run before the first seed function, because recipes and layer records
  // are read back from JSON there.
  kestrune::installGeneratorFamilies();
  kestrune::installFilterSmartEntryReaders();
  const fs::path root(argv[1]);
  // With the source root alone this range is empty, and an empty set selects all targets. A name
  // that matches no target has no effect.
  const std::set<std::string> only(argv + 2, argv + argc);
  int written = 0;
  for (const TargetSeeds& target : allTargets()) {
    if (!only.empty() && !only.contains(target.name)) continue;
    // For the first target this is toolkit/raster/fuzz/png_decode under the source root.
    const fs::path corpus = root / target.folder / "fuzz" / target.name;
    fs::create_directories(corpus);
    for (const auto& entry : fs::directory_iterator(corpus)) {
      // Old output goes first, so a seed that is no longer made does not linger. Seeds with the
      // sample prefix are not removed here, just overwritten under the same name.
      if (entry.path().filename().string().starts_with("writer_")) fs::remove(entry.path());
    }
    for (const auto& [name, bytes] : target.make()) {
      // An empty seed ends the run with status 1 and names the target and the seed; what was
      // written before it stays in place.
      if (bytes.empty()) {
        std::fprintf(stderr, "%s: the writer made nothing for %s\n", target.name.c_str(), name.c_str());
        return 1;
      }
      std::ofstream(corpus / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
      ++written;
    }
    std::printf("%s: %s\n", target.name.c_str(), corpus.c_str());
  }
  std::printf("%d seeds written\n", written);
  return 0;
}
