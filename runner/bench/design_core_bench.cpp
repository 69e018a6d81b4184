// The design-document core on the icon of every layer kind, at 1024 x 1024 (or the side given as
// `--side N`, to see how the times grow with the size):
//  1. Flattening it (every effect) with cold caches (each round opens the project anew, so every
//     layer has new ids and nothing cached serves), then warm, and the warm repaint after one
//     property edit of one layer (the opacity of the line, edited as the layer tree edits one
//     layer; the repaint is checked against the edited icon flattened afresh); beside libvips'
//     composite of the document's pre-rasterised layers (each painted alone at 1024 x 1024, premultiplied) in the
//     same blend modes where vips has them (over otherwise). Ours and vips take turns; each side's
//     minimum and median are reported with the ratio of the edit's repaint to vips (goal <= 1.0).
//  2. Opening the project to the first painted icon: the time, and where it goes: reading the
//     archive and decoding its family document's manifest, building the layers, the bakes the
//     first flatten waits for (generators, 3D device, smart filters, effect passes) and the paint.
//     The 3D phone's texture and frame are not part of it (the person journey times them).
// The program's document hooks are installed as at start-up; runs offscreen (no display needed).
// glib's headers name a member `signals`, which Qt defines as a keyword: vips comes first.
#include <vips/vips8>

#include <QApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/layers/base/extended_blend_mode.h"
#include "app/layers/effects/kinds/register_all_effect_json.h"
#include "app/layers/group/group_layer.h"
#include "app/services/effects/layer_effect_cache.h"
#include "app/services/image/backdrop_snapshot_cache.h"
#include "app/services/project/zip_reader.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/export/flatten_layers.h"
#include "app/state/layer_tree.h"
#include "app/vellicor_app/kestrune_main.h"
#include "app/vellicor_app/vellicor_file.h"
#include "app/vellicor_app/vellicor_project.h"
#include "runner/journeys/every_kind_icon.h"
#include "toolkit/core/json_text.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace k = kestrune;
using Clock = std::chrono::steady_clock;
using toolkit::testing::await;

int kSide = 1024;
constexpr int kRounds = 5;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Figures {
  std::vector<double> ms;
  void add(double v) { ms.push_back(v); }
  double min() const { return ms.empty() ? -1 : *std::min_element(ms.begin(), ms.end()); }
  double median() const {
    if (ms.empty()) return -1;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

struct NoDialogs final : k::VellicorFileDialogs {
  QCoro::Task<std::optional<std::string>> pickSavePath(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<std::string>> pickOpenPath() override { co_return std::nullopt; }
};

std::unique_ptr<k::VellicorProject> projectIn(toolkit::ProviderContainer& container, const fs::path& media) {
  k::VellicorProject::Options options;
  options.dialogs = std::make_shared<NoDialogs>();
  options.mediaDir = [media]() -> QCoro::Task<fs::path> { co_return media; };
  return std::make_unique<k::VellicorProject>(container, std::move(options));
}

toolkit::Image flatten(const k::EditorDocumentState& document) {
  return await(k::flattenLayers(document, {}, 1.0, toolkit::Size(kSide, kSide)));
}

// The leaf layers in painting order with the blend mode each is drawn in.
void leaves(const k::LayerList& layers, std::vector<k::EditorLayerPtr>& out) {
  for (const k::EditorLayerPtr& layer : layers) {
    auto group = std::dynamic_pointer_cast<const k::GroupLayer>(layer);
    if (group && !group->isFrame() && group->effects.empty()) {
      leaves(group->children(), out);
    } else {
      out.push_back(layer);
    }
  }
}

VipsBlendMode vipsModeOf(const k::EditorLayer& layer) {
  if (layer.extendedBlend) return VIPS_BLEND_MODE_OVER;
  switch (layer.blendMode) {
    case toolkit::BlendMode::multiply: return VIPS_BLEND_MODE_MULTIPLY;
    case toolkit::BlendMode::screen: return VIPS_BLEND_MODE_SCREEN;
    case toolkit::BlendMode::overlay: return VIPS_BLEND_MODE_OVERLAY;
    case toolkit::BlendMode::darken: return VIPS_BLEND_MODE_DARKEN;
    case toolkit::BlendMode::lighten: return VIPS_BLEND_MODE_LIGHTEN;
    case toolkit::BlendMode::colorDodge: return VIPS_BLEND_MODE_COLOUR_DODGE;
    case toolkit::BlendMode::colorBurn: return VIPS_BLEND_MODE_COLOUR_BURN;
    case toolkit::BlendMode::hardLight: return VIPS_BLEND_MODE_HARD_LIGHT;
    case toolkit::BlendMode::softLight: return VIPS_BLEND_MODE_SOFT_LIGHT;
    case toolkit::BlendMode::difference: return VIPS_BLEND_MODE_DIFFERENCE;
    case toolkit::BlendMode::exclusion: return VIPS_BLEND_MODE_EXCLUSION;
    default: return VIPS_BLEND_MODE_OVER;
  }
}

// Each leaf painted alone (at its own blend mode's place taken by normal), premultiplied.
struct PreRasterised {
  std::vector<toolkit::Image> images;
  std::vector<int> modes;  // between image i and i + 1
};
PreRasterised preRasterise(const k::EditorDocumentState& document) {
  std::vector<k::EditorLayerPtr> all;
  leaves(document.layers, all);
  PreRasterised out;
  for (const k::EditorLayerPtr& layer : all) {
    k::EditorDocumentState alone = document;
    k::LayerCommonChanges normal;
    normal.blendMode = toolkit::BlendMode::srcOver;
    normal.clearExtendedBlend = true;
    alone.layers = k::LayerList({layer->copyWith(normal)});
    alone.isBackgroundTransparent = true;
    out.images.push_back(flatten(alone));
    if (out.images.size() > 1) out.modes.push_back(int(vipsModeOf(*layer)));
  }
  return out;
}

using VipsPixels = std::unique_ptr<std::uint8_t[], void (*)(void*)>;
VipsPixels vipsComposite(const PreRasterised& layers) {
  std::vector<vips::VImage> in;
  for (const toolkit::Image& image : layers.images) {
    in.push_back(vips::VImage::new_from_memory(const_cast<std::uint8_t*>(image.premultipliedData()), image.byteCount(),
                                               kSide, kSide, 4, VIPS_FORMAT_UCHAR)
                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
  }
  vips::VImage out =
      vips::VImage::composite(in, layers.modes, vips::VImage::option()->set("premultiplied", true)).cast(VIPS_FORMAT_UCHAR);
  std::size_t size = 0;
  return VipsPixels(static_cast<std::uint8_t*>(out.write_to_memory(&size)), g_free);
}

// The document with the line's opacity set to `opacity`, edited as the layer tree edits one layer: a new
// line layer, new copies of the groups on its path, every other layer the same object.
// (The open gives every layer a new id: the line is found by its name.)
k::EditorDocumentState withLineOpacity(const k::EditorDocumentState& document, double opacity) {
  for (const k::LayerWalkEntry& entry : k::walkLayers(document.layers)) {
    if (entry.layer->name != "ek-line") continue;
    k::LayerCommonChanges changes;
    changes.opacity = opacity;
    k::EditorDocumentState edited = document;
    edited.layers = k::replaceAtPath(document.layers, *k::findLayerPath(document.layers, entry.layer->id),
                                     entry.layer->copyWith(changes));
    return edited;
  }
  std::printf("the icon has no line\n");
  std::exit(1);
}

std::vector<std::uint8_t> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct BytesOut final : k::project::ZipOutputStream {
  std::vector<std::uint8_t> bytes;
  void writeBytes(std::span<const std::uint8_t> more) override { bytes.insert(bytes.end(), more.begin(), more.end()); }
};
std::vector<std::uint8_t> entryOf(std::shared_ptr<const k::project::ZipSource> source, const std::string& name) {
  k::project::ZipReader reader(std::move(source));
  reader.decodeEntries();
  const k::project::ZipEntry* entry = reader.find(name);
  BytesOut out;
  if (entry) reader.read(*entry, out);
  return out.bytes;
}

struct OpenRound {
  double decode = 0, build = 0, bakes = 0, paint = 0, total = 0;
  k::EditorDocumentState document;
};

// One open of the project in a fresh container, then its first and second flatten.
OpenRound openAndPaint(const fs::path& project, const fs::path& media) {
  OpenRound round;
  const auto t0 = Clock::now();
  const std::vector<std::uint8_t> archive = fileBytes(project);
  const std::vector<std::uint8_t> family = entryOf(k::project::ZipSource::viewBytes(archive), "project.kestrune");
  const std::vector<std::uint8_t> manifest = entryOf(k::project::ZipSource::viewBytes(family), "manifest.json");
  const nlohmann::ordered_json parsed = toolkit::parseJsonText<nlohmann::ordered_json>(
      std::string_view(reinterpret_cast<const char*>(manifest.data()), manifest.size()));
  round.decode = msSince(t0);
  const auto t1 = Clock::now();
  toolkit::ProviderContainer container;
  auto reader = projectIn(container, media);
  if (!await(reader->open(project.string()))) {
    std::printf("the project did not open\n");
    std::exit(1);
  }
  round.document = container.read(k::editorDocumentProvider);
  // The open reads the archive and its manifest again: that share is the decode's.
  round.build = std::max(0.0, msSince(t1) - round.decode);
  const auto t2 = Clock::now();
  const toolkit::Image first = flatten(round.document);
  const double firstMs = msSince(t2);
  const auto t3 = Clock::now();
  const toolkit::Image second = flatten(round.document);
  round.paint = msSince(t3);
  round.bakes = std::max(0.0, firstMs - round.paint);
  round.total = round.decode + round.build + firstMs;
  if (first.width() != kSide || second.width() != kSide || parsed.empty()) {
    std::printf("the icon did not flatten\n");
    std::exit(1);
  }
  return round;
}

int largestDifference(const toolkit::Image& a, const std::uint8_t* b) {
  int worst = 0;
  const std::uint8_t* p = a.premultipliedData();
  for (std::size_t i = 0; i < a.byteCount(); ++i) worst = std::max(worst, std::abs(int(p[i]) - int(b[i])));
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--side") kSide = std::max(16, std::atoi(argv[i + 1]));
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (VIPS_INIT(argv[0])) {
    std::printf("libvips did not start\n");
    return 1;
  }
  const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
  vips_concurrency_set(threads);
  toolkit::ProviderContainer& container = toolkit::ProviderContainer::application();
  k::registerAllEffectJson();
  k::installDocumentPaintHooks(container);
  k::preloadShaders();

  QTemporaryDir work;
  const fs::path root = work.path().toStdString();
  const fs::path project = root / "Every Kind Icon.vellicor";
  {
    toolkit::ProviderContainer maker;
    auto saver = projectIn(maker, root / "media-save");
    const std::string id =
        maker.notifier(k::documentSessionManagerProvider).openSession(vellicor::journeys::everyKindIconDocument(), std::nullopt, true);
    maker.notifier(k::appIconStudioProvider).start(k::AppIconBorder::defaults(), k::AppIconMaskKind::squircle, id);
    if (!await(saver->saveTo(project.string()))) {
      std::printf("the project was not saved\n");
      return 1;
    }
  }

  std::printf("== the icon of every layer kind at %d x %d, %d threads each, %d rounds taking turns\n", kSide, kSide, threads,
              kRounds);
  Figures decode, build, bakes, paint, total, cold, warm, edit, vips;
  PreRasterised layers;
  toolkit::Image edited;
  bool repaintsWrong = false;
  for (int r = 0; r < kRounds; ++r) {
    const OpenRound round = openAndPaint(project, root / ("media-" + std::to_string(r)));
    decode.add(round.decode);
    build.add(round.build);
    bakes.add(round.bakes);
    paint.add(round.paint);
    total.add(round.total);
    cold.add(round.bakes + round.paint);
    auto t = Clock::now();
    const toolkit::Image before = flatten(round.document);
    warm.add(msSince(t));
    // The edit's own cache fills are part of its repaint: a new opacity each round.
    const k::EditorDocumentState changed = withLineOpacity(round.document, 0.5 + 0.05 * r);
    t = Clock::now();
    edited = flatten(changed);
    edit.add(msSince(t));
    // The repaint shows the edit, and the same pixels as the edited icon flattened with no snapshot
    // or effect pass kept.
    k::BackdropSnapshotCache::instance().clear();
    k::LayerEffectCache::instance().clear();
    const toolkit::Image fresh = flatten(changed);
    if (largestDifference(before, edited.premultipliedData()) == 0 ||
        largestDifference(fresh, edited.premultipliedData()) != 0) {
      // Still timed to the end, and the run fails.
      std::printf("round %d: the repaint after the edit is not the edited icon (%d levels from before the edit, %d "
                  "from the edited icon flattened afresh)\n",
                  r, largestDifference(before, edited.premultipliedData()), largestDifference(fresh, edited.premultipliedData()));
      repaintsWrong = true;
    }
    if (layers.images.empty()) layers = preRasterise(changed);
    t = Clock::now();
    const VipsPixels theirs = vipsComposite(layers);
    vips.add(msSince(t));
    if (r == kRounds - 1) {
      std::printf("the composite of %zu pre-rasterised layers differs from our flatten by up to %d level(s) "
                  "(vips lacks blend-if, clipping, the backdrop kinds and the extended modes)\n",
                  layers.images.size(), largestDifference(edited, theirs.get()));
    }
  }
  const auto line = [](const char* what, const Figures& f) {
    std::printf("%-58s min %8.1f ms | median %8.1f ms\n", what, f.min(), f.median());
  };
  line("flatten, cold caches (first flatten after opening)", cold);
  line("flatten, warm", warm);
  line("flatten, warm, after the line's opacity changed", edit);
  line("vips composite of the pre-rasterised layers", vips);
  std::printf("ratio of the edit's repaint to vips: min %.2f | median %.2f (goal <= 1.0)\n", edit.min() / vips.min(),
              edit.median() / vips.median());
  std::printf("\n== opening the project to the first painted icon\n");
  line("total", total);
  line("  decode (archive, family file, manifest)", decode);
  line("  layer build (the rest of the open)", build);
  line("  bakes (what the first flatten waits for)", bakes);
  line("  paint (a flatten with everything baked)", paint);
  vips_shutdown();
  return repaintsWrong ? 1 : 0;
}
