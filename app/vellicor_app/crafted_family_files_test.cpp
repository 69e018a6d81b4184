// Family files made to cost much or to hold one damaged record: a layer record of many keys,
// hundreds of image layers naming one picture, mask and liquify grid, and damaged records
// beside valid ones. The costly ones are opened, painted, saved and opened again, as the
// program does, in a forked child whose CPU time and peak memory are held to bounds.
#include <QThreadPool>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/core/json_bounded.h"
#include "app/layers/effects/kinds/register_all_effect_json.h"
#include "app/layers/image/liquify_mesh.h"
#include "app/services/project/kestrune_archive_policy.h"
#include "app/services/project/zip_reader.h"
#include "app/services/project/zip_writer.h"
#include "app/state/export/flatten_layers.h"
#include "app/state/project/kestrune_project_service.h"
#include "app/vellicor_app/kestrune_main.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/async/worker_pool.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/testing/child_campaign.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::ordered_json;
using project::KestruneLoadResult;
using project::KestruneProjectService;
using toolkit::testing::await;

// Of CPU, in the plain build (toolkit::testing::campaignCpuBound).
const std::chrono::milliseconds kCpuBound = toolkit::testing::campaignCpuBound(std::chrono::milliseconds(10000));
constexpr std::uint64_t kPeakBoundBytes = std::uint64_t(1126) << 20;  // 1.1 GiB

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Json identityTransform() { return Json::array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }

Json manifestWith(Json layers) {
  Json m = Json::object();
  m["version"] = 4;
  m["name"] = "T";
  m["canvasWidth"] = 1024.0;
  m["canvasHeight"] = 1024.0;
  m["backgroundFill"] = {{"type", "solid"}, {"color", 4294967295u}};
  m["layers"] = std::move(layers);
  return m;
}

Bytes archiveOf(const Json& manifest, const std::vector<std::pair<std::string, Bytes>>& entries = {}) {
  project::ZipWriter writer;
  writer.addFile("manifest.json", textBytes(manifest.dump()));
  for (const auto& [name, bytes] : entries) writer.addFile(name, bytes);
  return writer.finish();
}

// A complete rectangle shape layer whose record also holds `extra` keys "k0", "k1", ...
Json shapeRecordWithKeys(int extra) {
  Json r = Json::object();
  r["id"] = "a";
  r["name"] = "Plate";
  r["isVisible"] = true;
  r["isLocked"] = false;
  r["opacity"] = 1.0;
  r["blendMode"] = 3;
  r["transform"] = identityTransform();
  r["bounds"] = Json::array({0, 0, 200, 200});
  r["pivotX"] = 0.5;
  r["pivotY"] = 0.5;
  r["type"] = "shape";
  r["shapeType"] = "rectangle";
  r["fillStyle"] = {{"type", "solid"}, {"color", 4279287904u}};
  r["strokeWidth"] = 2.0;
  // Appended without the search an ordered object makes per key, so the fixture itself is cheap.
  auto& members = static_cast<Json::object_t::Container&>(r.get_ref<Json::object_t&>());
  for (int i = 0; i < extra; ++i) members.emplace_back("k" + std::to_string(i), i);
  return r;
}

// An image layer "id" of a 384 x 384 picture in the entry `assetRef`.
Json imageRecord(const std::string& id, const std::string& assetRef) {
  Json image = Json::object();
  image["id"] = id;
  image["name"] = id;
  image["isVisible"] = true;
  image["isLocked"] = false;
  image["opacity"] = 1.0;
  image["blendMode"] = 14;
  image["transform"] = identityTransform();
  image["bounds"] = Json::array({560.0, 80.0, 384.0, 384.0});
  image["pivotX"] = 0.5;
  image["pivotY"] = 0.5;
  image["warp"] = Json::array({"arc", 0.3, 0.0, 0.0, false});
  image["type"] = "image";
  image["assetRef"] = assetRef;
  image["sourceWidth"] = 384;
  image["sourceHeight"] = 384;
  image["fileName"] = "sky.png";
  return image;
}

// `count` image layers that all name one 384 x 384 picture, one 96 x 96 mask and one
// displaced 256 x 256 liquify grid.
Bytes sharedImageFile(int count) {
  toolkit::RgbaImage picture(384, 384);
  for (int y = 0; y < 384; ++y) {
    std::uint8_t* row = picture.row(y);
    for (int x = 0; x < 384; ++x) {
      row[x * 4] = std::uint8_t(x * 255 / 383);
      row[x * 4 + 1] = std::uint8_t(y * 255 / 383);
      row[x * 4 + 2] = 160;
      row[x * 4 + 3] = 255;
    }
  }
  toolkit::RgbaImage mask(96, 96);
  for (int y = 0; y < 96; ++y) {
    std::uint8_t* row = mask.row(y);
    for (int x = 0; x < 96; ++x) {
      const std::uint8_t v = (x - 48) * (x - 48) + (y - 48) * (y - 48) < 40 * 40 ? 255 : 0;
      for (int c = 0; c < 3; ++c) row[x * 4 + c] = v;
      row[x * 4 + 3] = 255;
    }
  }
  const LiquifyMesh rest = LiquifyMesh::identity(Rect{0, 0, 384, 384});
  std::vector<float> displaced = rest.vertexRest();
  for (std::size_t i = 0; i < displaced.size(); i += 2) {
    displaced[i] += float(6 * std::sin(displaced[i + 1] / 40));
    displaced[i + 1] += float(6 * std::cos(displaced[i] / 40));
  }
  const LiquifyMesh mesh = rest.copyWith(nullptr, true, std::move(displaced));
  const auto grid = mesh.toBytes();

  Json image = imageRecord("img", "assets/shared_sky.png");
  image["mask"] = {{"assetRef", "masks/shared.png"}, {"width", 96}, {"height", 96},
                   {"anchorRect", Json::array({0.0, 0.0, 384.0, 384.0})}, {"isEnabled", true},
                   {"isInverted", false}, {"feather", 2.0}, {"contractExpand", 0}, {"smooth", 0.0}};
  image["liquifyMesh"] = mesh.toJson("liquify/shared.mesh");
  Json layers = Json::array();
  for (int i = 0; i < count; ++i) {
    Json layer = image;
    layer["id"] = "img" + std::to_string(i);
    layer["name"] = "img" + std::to_string(i);
    layers.push_back(std::move(layer));
  }
  return archiveOf(manifestWith(std::move(layers)),
                   {{"assets/shared_sky.png", toolkit::encodePng(picture)},
                    {"masks/shared.png", toolkit::encodePng(mask)},
                    {"liquify/shared.mesh", Bytes(grid.begin(), grid.end())}});
}

// Opens the file, paints every page, saves it and opens the saved copy, as the program does
// when a person opens, looks at and saves a file. Answers the saved copy.
Bytes openPaintSaveAndReopen(const Bytes& file, std::size_t expectedLayers) {
  const KestruneProjectService service;
  KestruneLoadResult loaded = await(service.loadFromBytes(file));
  if (loaded.document.layers.size() != expectedLayers) {
    throw std::runtime_error("read " + std::to_string(loaded.document.layers.size()) + " layers");
  }
  for (const PageState& page : loaded.pages) await(flattenLayers(page.document));
  project::KestruneSaveOptions options;
  options.pages = loaded.pages;
  Bytes saved = await(service.saveToBytes(loaded.document, options));
  const KestruneLoadResult again = await(service.loadFromBytes(saved));
  if (again.document.layers.size() != expectedLayers) {
    throw std::runtime_error("the saved copy reads " + std::to_string(again.document.layers.size()) + " layers");
  }
  return saved;
}

// The entries of an archive by name, the manifest parsed.
struct Saved {
  Json manifest;
  std::vector<std::string> entries;
};
Saved savedOf(const Bytes& archive) {
  const project::KestruneArchivePolicy& policy = project::KestruneArchivePolicy::defaults();
  auto reader = policy.open(project::ZipSource::fromBytes(archive));
  Saved saved;
  for (const project::ZipEntry& entry : reader.entries()) {
    if (entry.name == "manifest.json") {
      const Bytes manifest = policy.readBytes(reader, entry);
      saved.manifest = parseBoundedJson<Json>(bytesAsText(manifest));  // in linear time, as the program reads it
    } else {
      saved.entries.push_back(entry.name);
    }
  }
  return saved;
}

struct CostlyCase {
  const char* name;
  Bytes file;
  std::size_t layers;
  // Checks the saved copy; throws what is wrong.
  std::function<void(const Saved& saved)> check;
};

// Each case alone in a child of its own, with the program's painters installed there.
void expectWithinBounds(const std::vector<CostlyCase>& cases) {
  for (const CostlyCase& c : cases) {
    // A child has none of the threads of this process: pools that kept threads here (an earlier
    // test's painting, this one's fixture) would hand its work to threads that are not there.
    // Emptied, the pools start threads of the child's own.
    QThreadPool::globalInstance()->waitForDone();
    toolkit::waitForWorkerPool(30000);
    toolkit::testing::CampaignOptions options;
    options.caseCount = 1;
    options.workers = 1;
    options.caseTimeout = kCpuBound;
    options.setUpWorker = [] {
      registerAllEffectJson();
      installDocumentPaintHooks(toolkit::ProviderContainer::application());
    };
    options.runCase = [&c](std::size_t) -> std::uint64_t {
      const Bytes saved = openPaintSaveAndReopen(c.file, c.layers);
      c.check(savedOf(saved));
      return saved.size();
    };
    const toolkit::testing::CampaignReport report = toolkit::testing::runCampaign(options);
    for (const auto& fault : report.faults) ADD_FAILURE() << c.name << ": " << fault.what;
    std::printf("[figures] %s: %zu bytes, %llu ms of CPU, peak rose %llu MiB, saved copy %llu bytes\n", c.name,
                c.file.size(), static_cast<unsigned long long>(report.longestCaseCpuMs),
                static_cast<unsigned long long>(report.peakRiseBytes >> 20),
                static_cast<unsigned long long>(report.largestOutputBytes));
    EXPECT_LT(report.longestCaseCpuMs, std::uint64_t(kCpuBound.count())) << c.name;
    EXPECT_LT(report.peakRiseBytes, kPeakBoundBytes) << c.name;
  }
}

TEST(CraftedFamilyFiles, ALayerRecordOfFiftyThousandKeysIsReadPaintedAndSavedWithinBounds) {
  // The extra keys come back, after the shape's own, in their order.
  const auto keysKept = [](const Saved& saved) {
    const Json& record = saved.manifest.at("layers").at(0);
    auto it = record.begin();
    while (it != record.end() && it.key() != "k0") ++it;
    for (int i = 0; i < 50000; ++i, ++it) {
      if (it == record.end() || it.key() != "k" + std::to_string(i) || it.value() != i) {
        throw std::runtime_error("extra key " + std::to_string(i) + " was not kept in its place");
      }
    }
  };
  expectWithinBounds(
      {{"layer record of 50,000 keys", archiveOf(manifestWith(Json::array({shapeRecordWithKeys(50000)}))), 1, keysKept}});
}

TEST(CraftedFamilyFiles, FourHundredLayersNamingOnePictureMaskAndGridStayWithinBounds) {
  // The saved copy holds the picture, the mask and the grid once, and every layer names them.
  const auto writtenOnce = [](const Saved& saved) {
    if (saved.entries.size() != 3) throw std::runtime_error(std::to_string(saved.entries.size()) + " entries");
    const Json& first = saved.manifest.at("layers").at(0);
    for (const Json& layer : saved.manifest.at("layers")) {
      if (layer.at("assetRef") != first.at("assetRef") || layer.at("mask").at("assetRef") != first.at("mask").at("assetRef") ||
          layer.at("liquifyMesh").at("assetRef") != first.at("liquifyMesh").at("assetRef")) {
        throw std::runtime_error("layer " + layer.at("id").get<std::string>() + " names entries of its own");
      }
    }
  };
  expectWithinBounds({{"400 layers of one picture", sharedImageFile(400), 400, writtenOnce}});
}

TEST(CraftedFamilyFiles, PicturesThatWouldDecodePastTheBudgetRefuseTheFileClearly) {
  // Headers of PNG pictures of 16384 x 16384 pixels, the largest the decoder takes, each in an
  // entry of its own: two fit the budget of one open, three do not. Nothing is decoded to tell.
  const auto largePicture = [](std::uint8_t tag) {
    Bytes png = toolkit::encodePng(toolkit::RgbaImage(1, 1));
    for (int at : {16, 20}) {
      png[at] = 0;
      png[at + 1] = 0;
      png[at + 2] = 0x40;
      png[at + 3] = 0;
    }
    png.push_back(tag);  // equal headers, distinct entries
    return png;
  };
  const auto fileOf = [&](int pictures) {
    Json layers = Json::array();
    std::vector<std::pair<std::string, Bytes>> entries;
    for (int i = 0; i < pictures; ++i) {
      const std::string name = "assets/large" + std::to_string(i) + ".png";
      layers.push_back(imageRecord("l" + std::to_string(i), name));
      entries.emplace_back(name, largePicture(std::uint8_t(i)));
    }
    return archiveOf(manifestWith(std::move(layers)), entries);
  };
  const KestruneProjectService service;
  EXPECT_EQ(await(service.loadFromBytes(fileOf(2))).document.layers.size(), 2u);
  try {
    await(service.loadFromBytes(fileOf(3)));
    FAIL() << "three pictures of the largest size were read";
  } catch (const project::KestruneArchiveFormatError& error) {
    EXPECT_EQ(std::string(error.what()), "Invalid .kestrune file: the layers' pictures, masks and liquify grids decode "
                                         "to more than 536870912 pixels");
  }
}

}  // namespace
}  // namespace kestrune
