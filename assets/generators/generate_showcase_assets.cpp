// Writes the built-in showcase assets from the shipped catalog:
//   generate_showcase_assets <catalog.json> <output folder>
// Every row without an element id gets its file in the output folder: id + ".glb" for
// devices, backdrops and props, id + ".ktx" for environments (a procedural sky baked
// by the application's own light bake into an image-based light with spherical harmonics). The laptop's key
// legends go to "macbook_pro_legends.png". A row the catalog reader drops, or a model
// that does not match its row, fails the build.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/services/hdri/ibl_bake.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "daylight_sky.h"
#include "glb_writer.h"
#include "key_legends.h"
#include "showcase_models.h"
#include "toolkit/core/json_text.h"

namespace fs = std::filesystem;
using kestrune::ShowcaseAssetCatalog;
using kestrune::ShowcaseAssetKind;
using kestrune::ShowcaseCatalogEntry;

namespace {

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  const fs::path partial = path.string() + ".tmp";
  if (!corvane::glb::writeFile(partial.string(), bytes)) throw std::runtime_error("cannot write " + partial.string());
  fs::rename(partial, path);
}

// Bakes the environment's procedural sky into a KTX image-based light with "sh", with the
// same light bake the application gives downloaded environments.
void bakeEnvironment(const ShowcaseCatalogEntry& entry, const fs::path& outDir) {
  if (entry.id != "env_daylight") throw std::runtime_error("row \"" + entry.id + "\": no sky is made for this environment");
  if (!entry.keyLight) throw std::runtime_error("row \"" + entry.id + "\": the sky's sun follows the key light, and there is none");
  const auto& d = entry.keyLight->direction;
  const fs::path hdr = outDir / (entry.id + ".hdr.tmp");
  if (!showcase_models::writeDaylightSky(hdr.string(), {-d.x, -d.y, -d.z})) {
    throw std::runtime_error("cannot write " + hdr.string());
  }
  const std::string radiance = readText(hdr);
  fs::remove(hdr);
  const std::vector<uint8_t> bytes(radiance.begin(), radiance.end());
  writeBytes(outDir / (entry.id + ".ktx"), kestrune::hdri::bakeShowcaseIbl(bytes).ktx);
}

int run(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <catalog.json> <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path catalogPath = argv[1], outDir = argv[2];
  fs::create_directories(outDir);

  const std::string text = readText(catalogPath);
  const auto catalog = ShowcaseAssetCatalog::parse(text);
  if (!catalog) throw std::runtime_error(catalogPath.string() + " is not JSON");
  // Every row of the file must be one the application reads.
  const auto raw = toolkit::parseJsonText<nlohmann::ordered_json>(text);
  for (const auto& [id, row] : raw.at("assets").items()) {
    if (!(*catalog)[id]) throw std::runtime_error("row \"" + id + "\" is dropped by the catalog reader");
  }

  const std::vector<uint8_t> legends = showcase_models::drawKeyLegends();
  if (legends.empty()) throw std::runtime_error("the key legends could not be drawn");
  writeBytes(outDir / "macbook_pro_legends.png", legends);

  for (const ShowcaseCatalogEntry& entry : catalog->entries()) {
    if (entry.elementId) continue;  // downloaded, not built in
    if (entry.kind == ShowcaseAssetKind::environment) {
      bakeEnvironment(entry, outDir);
    } else {
      writeBytes(outDir / (entry.id + ".glb"), corvane::glb::write(showcase_models::buildModel(entry, legends)));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "generate_showcase_assets: %s\n", e.what());
    return 1;
  }
}
