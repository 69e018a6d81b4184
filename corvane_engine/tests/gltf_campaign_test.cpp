// A campaign of mutated GLB files, each loaded, wrapped, rendered and released by an
// engine in a worker process: none may end the process, hang, or take memory beyond
// a fixed bound. A failure names the seed that makes its file again.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "gltf_test_support.h"
#include "toolkit/testing/child_campaign.h"

namespace {

using namespace corvane::testing;
using nlohmann::json;
using toolkit::testing::CampaignOptions;
using toolkit::testing::CampaignReport;
using toolkit::testing::CaseRandom;

// 64 MiB, the bound that both campaigns hand to the report's memory check.
constexpr uint64_t kFixedBytes = uint64_t{64} << 20;
// Case i uses this base plus i as its seed, so a given case builds the same file on each run.
constexpr uint64_t kBaseSeed = 0x61f0000;

// A GLB file taken apart so that its JSON can be edited as a tree. An absent bin differs from an
// empty one: joinGlb writes no chunk for the first and a chunk of length 0 for the second.
struct Glb {
  json document;
  std::optional<std::vector<uint8_t>> bin;
};

// Reads byte by byte, so the position needs no alignment and the host's byte order does not
// matter. The casts come before the shifts because a byte promoted to int could overflow when
// shifted by 24.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void putLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

// Expects a well-formed GLB, since the lengths are used without checks; here it gets only the
// fixture's own file. The file header takes 12 bytes and each chunk header 8, so the JSON length
// is at 12 and its text starts at 20.
Glb splitGlb(const std::vector<uint8_t>& glb) {
  Glb out;
  const uint32_t jsonLength = le32(glb.data() + 12);
  out.document = json::parse(glb.begin() + 20, glb.begin() + 20 + jsonLength);
  const size_t bin = 20 + jsonLength;
  // Without room for a second chunk header there is no binary chunk, and bin stays unset.
  if (bin + 8 <= glb.size()) {
    const uint32_t binLength = le32(glb.data() + bin);
    out.bin.emplace(glb.begin() + std::ptrdiff_t(bin + 8), glb.begin() + std::ptrdiff_t(bin + 8 + binLength));
  }
  return out;
}

// Builds a GLB whose framing is right whatever the JSON says, so that edited fields get past the
// container checks. Chunks must be multiples of 4 bytes: text of 101 bytes is padded to 104, and
// without a BIN chunk the total is 12 + 8 + 104 = 124.
std::vector<uint8_t> joinGlb(const Glb& glb) {
  std::string text = glb.document.dump();
  while (text.size() % 4) text.push_back(' ');
  std::vector<uint8_t> out;
  putLe32(out, 0x46546C67);  // "glTF"
  putLe32(out, 2);
  putLe32(out, 0);  // total length, below
  putLe32(out, uint32_t(text.size()));
  putLe32(out, 0x4E4F534A);  // "JSON"
  out.insert(out.end(), text.begin(), text.end());
  if (glb.bin) {
    std::vector<uint8_t> bin = *glb.bin;
    while (bin.size() % 4) bin.push_back(0);
    putLe32(out, uint32_t(bin.size()));
    putLe32(out, 0x004E4942);  // "BIN\0"
    out.insert(out.end(), bin.begin(), bin.end());
  }
  const uint32_t total = uint32_t(out.size());
  // The total is known only now; it belongs at byte 8, after the magic and the version, where a
  // zero was written as a placeholder.
  std::memcpy(out.data() + 8, &total, 4);
  return out;
}

// One draw in five is an arbitrary number below 5000. The others come from a list weighted towards
// limits: 65535 and 65536 straddle 16 bits, 2147483647 is the largest signed 32-bit value, and
// 4294967296 no longer fits in 32 bits at all.
json interestingNumber(CaseRandom& random) {
  static const int64_t values[] = {0, 1, -1, 2, 3, 4, 7, 12, 24, 250, 252, 253, 256, 4095, 65535, 65536,
                                   2147483632, 2147483647, 4294967295LL, 4294967296LL};
  if (random.below(5) == 0) return int64_t(random.below(5000));
  return values[random.below(std::size(values))];
}

// One edit of a document field of the kinds the loader trusts: sizes, offsets,
// strides, types, references and index values.
void editField(Glb& glb, CaseRandom& random) {
  json& d = glb.document;
  static const char* const arrays[] = {"accessors", "bufferViews", "buffers", "images", "meshes", "textures"};
  const char* name = arrays[random.below(std::size(arrays))];
  // A document without the chosen array is left as it is, so a file can end up with fewer edits
  // than were drawn. It also keeps below() from being asked for an index into nothing.
  if (!d.contains(name) || !d[name].is_array() || d[name].empty()) return;
  // A reference into the document, so the assignments below change the file itself. Assigning to a
  // field that is absent adds it.
  json& item = d[name][random.below(d[name].size())];
  const std::string which = name;
  if (which == "accessors") {
    static const char* const fields[] = {"count", "byteOffset", "componentType", "type", "bufferView", "normalized", "sparse"};
    const std::string field = fields[random.below(std::size(fields))];
    if (field == "componentType") {
      // glTF defines 5120 to 5123, 5125 and 5126; the other values are there to be unknown to a
      // reader. VEC5 does the same for the type names below.
      static const int types[] = {5120, 5121, 5122, 5123, 5124, 5125, 5126, 5127, 0};
      item[field] = types[random.below(std::size(types))];
    } else if (field == "type") {
      static const char* const types[] = {"SCALAR", "VEC2", "VEC3", "VEC4", "MAT2", "MAT3", "MAT4", "VEC5"};
      item[field] = types[random.below(std::size(types))];
    } else if (field == "normalized") {
      item[field] = true;
    } else if (field == "sparse") {
      // Replaces the whole sparse block. Its shape is valid, so it is the count, offsets and view
      // numbers inside that may not fit the data.
      item[field] = {{"count", interestingNumber(random)},
                     {"indices", {{"bufferView", random.below(14)}, {"componentType", random.below(2) ? 5123 : 5125},
                                  {"byteOffset", interestingNumber(random)}}},
                     {"values", {{"bufferView", random.below(14)}, {"byteOffset", interestingNumber(random)}}}};
    } else {
      item[field] = interestingNumber(random);
    }
  } else if (which == "bufferViews") {
    static const char* const fields[] = {"byteOffset", "byteLength", "byteStride", "buffer"};
    item[fields[random.below(std::size(fields))]] = interestingNumber(random);
  } else if (which == "buffers") {
    item["byteLength"] = interestingNumber(random);
  } else if (which == "images") {
    if (random.below(2)) {
      item["bufferView"] = interestingNumber(random);
    } else {
      item["mimeType"] = random.below(2) ? "image/jpeg" : "image/ktx2";
    }
  } else if (which == "textures") {
    // The source may name an image that does not exist, or be negative.
    item["source"] = interestingNumber(random);
  } else if (item.contains("primitives") && !item["primitives"].empty()) {
    // Of the six array names only meshes is left here, and the condition above has made sure there
    // is a primitive to choose.
    json& primitive = item["primitives"][random.below(item["primitives"].size())];
    static const char* const semantics[] = {"POSITION", "NORMAL", "TANGENT", "TEXCOORD_0", "COLOR_0", "JOINTS_0", "WEIGHTS_0"};
    switch (random.below(4)) {
      case 0: primitive["indices"] = interestingNumber(random); break;
      case 1: primitive["mode"] = interestingNumber(random); break;
      case 2:  // tangents must be made, perhaps from nothing
        primitive["attributes"].erase(random.below(2) ? "NORMAL" : "POSITION");
        break;
      // Points an attribute at any of the first 16 accessor numbers, whose type or count may not
      // suit it, or which may not exist.
      default: primitive["attributes"][semantics[random.below(std::size(semantics))]] = random.below(16); break;
    }
  }
}

// Makes one to three edits, then writes the file out. Every choice comes from one generator
// started with the seed, so the same good file and seed give the same bytes. Adding or reordering
// a draw changes the files that known seeds stand for.
std::vector<uint8_t> mutatedGlb(const std::vector<uint8_t>& good, uint64_t seed) {
  CaseRandom random(seed);
  Glb glb = splitGlb(good);
  const int edits = 1 + int(random.below(3));
  // Raw damage is only noted here and done once after joining. Chunk headers do not exist before
  // that, and joinGlb would write correct lengths over the damage.
  bool rawBytes = false;
  for (int e = 0; e < edits; ++e) {
    switch (random.below(6)) {
      case 0:
      case 1:
      case 2: editField(glb, random); break;
      case 3:  // index values and other binary data
        // An earlier edit may have removed the chunk, so this has to be checked each time.
        if (glb.bin && !glb.bin->empty()) {
          const int n = 1 + int(random.below(16));
          // Since C++17 the right side of an assignment is evaluated first, so the new byte is
          // drawn before its position and the order of draws is fixed.
          for (int k = 0; k < n; ++k) (*glb.bin)[random.below(glb.bin->size())] = uint8_t(random.next());
        }
        break;
      case 4:
        if (random.below(4) == 0) {
          glb.bin.reset();  // no BIN chunk
        } else {
          rawBytes = true;
        }
        break;
      default: rawBytes = true; break;
    }
  }
  std::vector<uint8_t> bytes = joinGlb(glb);
  if (rawBytes) {
    // Random bytes anywhere, chunk headers included, or the file cut short.
    if (random.below(3) == 0) {
      // Keeps at least the 12-byte header and drops at least one byte. The total length in the
      // header then promises more than the file holds.
      bytes.resize(12 + random.below(bytes.size() - 12));
    } else {
      const int n = 1 + int(random.below(8));
      for (int k = 0; k < n; ++k) bytes[random.below(bytes.size())] = uint8_t(random.next());
    }
  }
  return bytes;
}

// What a worker holds: an engine on its own thread (the worker's), with a loader,
// and a view to render loaded models in.
struct Worker {
  TEngine* engine = nullptr;
  TRenderer* renderer = nullptr;
  TSwapChain* swapChain = nullptr;
  TView* view = nullptr;
  TScene* scene = nullptr;
  TCamera* camera = nullptr;
  TNameComponentManager* names = nullptr;
  TGltfAssetLoader* loader = nullptr;

  // Runs inside each worker process, before its first case. Exceptions report a worker that cannot
  // do its job; without the trial load at the end, a loader that refused everything would look
  // like a campaign without faults.
  void setUp() {
    engine = Engine_create(1, nullptr, nullptr, 1, false);
    if (!engine) throw std::runtime_error("no engine");
    renderer = Engine_createRenderer(engine);
    swapChain = Engine_createHeadlessSwapChain(engine, 32, 32, 0);
    view = Engine_createView(engine);
    scene = Engine_createScene(engine);
    camera = Engine_createCamera(engine, EntityManager_createEntity(Engine_getEntityManager(engine)));
    View_setScene(view, scene);
    View_setCamera(view, camera);
    View_setViewport(view, 32, 32);
    Camera_setProjection(camera, 1, -1.0, 1.0, -1.0, 1.0, 0.1, 10.0);
    Camera_lookAt(camera, double3{0, 0, 3}, double3{0, 0, 0}, double3{0, 1, 0});
    names = NameComponentManager_create();
    loader = GltfAssetLoader_create(engine, nullptr, names);
    // One sound load first, so that what the engine keeps for good is in the baseline.
    if (!load(makeFixtureGlb())) throw std::runtime_error("the sound model does not load");
  }

  // Loads, wraps, renders and releases; false when the file is refused.
  bool load(const std::vector<uint8_t>& bytes) {
    // Null means the file was refused while parsing. A refusal can also come later, when its
    // buffers and images are loaded.
    TFilamentAsset* asset = GltfAssetLoader_load(engine, loader, bytes.data(), bytes.size(), 1);
    bool loaded = false;
    if (asset) {
      TGltfResourceLoader* resources = GltfResourceLoader_create(engine);
      loaded = GltfResourceLoader_loadResources(resources, asset);
      // The resource loader lives for one file and is destroyed whether or not loading succeeded.
      GltfResourceLoader_destroy(engine, resources);
      if (loaded) {
        TSceneAsset* wrapped = SceneAsset_createFromFilamentAsset(engine, loader, names, asset, false);
        if (wrapped) {
          SceneAsset_addToScene(wrapped, scene);
          // A frame may be declined, in which case nothing is rendered and endFrame must not be
          // called. The file still counts as loaded.
          if (Renderer_beginFrame(renderer, swapChain, 0)) {
            Renderer_render(renderer, view);
            Renderer_endFrame(renderer);
          }
          // Waits until the queued drawing is done before the model it uses is taken out of the
          // scene and destroyed.
          Engine_flushAndWait(engine);
          SceneAsset_removeFromScene(wrapped, scene);
          SceneAsset_destroy(wrapped);
        } else {
          // Without a wrapper the asset still belongs to this function and goes back through the
          // loader, as it does when its resources fail to load.
          loader->destroyAsset(asset);
        }
      } else {
        loader->destroyAsset(asset);
      }
    }
    // Lets the queued releases finish too, so that one case's memory is not carried into the next.
    Engine_flushAndWait(engine);
    return loaded;
  }
};

void silenceWorker() {
  // The per-file refusals and the loader's complaints are not wanted: a worker's output is
  // its report.
  std::fflush(nullptr);
  // Runs ahead of the engine's creation, so its start-up messages are dropped as well. A worker
  // that cannot redirect both streams aborts.
  if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) std::abort();
}

TEST(GltfCampaign, EveryCraftedReproducerIsRefusedInAWorkerThatLives) {
  // Both rounds of reproducers, each loaded, rendered when loaded, and released by an
  // engine in a worker process: each is refused, none ends the worker.
  CORVANE_REQUIRE_DISPLAY();
  const std::filesystem::path folder = std::filesystem::path(CORVANE_TESTDATA) / "crafted_gltf";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  // Directory order is unspecified, while a fault is reported by index. Sorting gives each index
  // the same file from run to run.
  std::sort(files.begin(), files.end());
  // An empty or incomplete folder would otherwise pass without testing much.
  ASSERT_GE(files.size(), 21u);
  Worker worker;
  CampaignOptions options;
  options.caseCount = files.size();
  options.workers = 2;
  options.setUpWorker = [&] {
    silenceWorker();
    worker.setUp();
  };
  options.runCase = [&](size_t i) -> uint64_t {
    std::ifstream in(files[i], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // An unreadable file would be refused by the loader and look like a pass, so it is made a
    // fault of its own.
    if (bytes.empty()) throw std::runtime_error("cannot read the file");
    // Here loading is the failure: the exception turns a file that got through into a reported
    // fault, listed below under its file name.
    if (worker.load(bytes)) throw std::runtime_error("loaded");
    return 0;
  };
  const CampaignReport report = runCampaign(options);
  EXPECT_EQ(report.casesRun, files.size());
  for (const auto& f : report.faults) ADD_FAILURE() << files[f.index].filename().string() << ": " << f.what;
  EXPECT_TRUE(report.withinBound(kFixedBytes)) << report.boundExceededBy(kFixedBytes);
}

TEST(GltfCampaign, MutatedGlbFilesNeverEndTheProcessHangOrOutgrowTheBound) {
  CORVANE_REQUIRE_DISPLAY();
  const std::vector<uint8_t> good = makeFixtureGlb();
  constexpr size_t kCases = 1200;
  Worker worker;  // each worker process fills in its own copy
  CampaignOptions options;
  options.caseCount = kCases;
  options.workers = 2;
  options.setUpWorker = [&] {
    silenceWorker();
    worker.setUp();
  };
  options.runCase = [&](size_t i) -> uint64_t {
    // The result is ignored on purpose, because a mutated file may still be sound. Only crashes,
    // hangs and memory growth count.
    worker.load(mutatedGlb(good, kBaseSeed + i));
    return 0;
  };
  const CampaignReport report = runCampaign(options);
  EXPECT_EQ(report.casesRun, kCases);
  std::string faults;
  for (const auto& f : report.faults) {
    // A fault in case 5 is printed with seed 102694917; passing that to mutatedGlb with the
    // fixture file builds the same bytes again.
    faults += "GLB mutated with seed " + std::to_string(kBaseSeed + f.index) + ": " + f.what + "\n";
  }
  EXPECT_TRUE(report.faults.empty()) << faults;
  EXPECT_TRUE(report.withinBound(kFixedBytes)) << report.boundExceededBy(kFixedBytes);
}

}  // namespace
