// The built-in showcase assets as the build wrote them: the shipped catalog read by the
// application's reader, every model checked against its row from its own vertices,
// loaded through the real viewer client, the environment loaded as an image-based
// light, and the key legends against the caps that sample them.
#include <gtest/gtest.h>

#include <QImage>

#include <tiny_gltf.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_space.h"
#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/implementation/ffi_engine_objects.h"
#include "app/viewer_client/viewer/corvane_viewer_ffi.h"
#include "keyboard_layout.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"

namespace fs = std::filesystem;
using namespace kestrune;
using toolkit::testing::await;

namespace {

const fs::path kAssetDir = SHOWCASE_ASSET_DIR;
constexpr double kTolerance = 0.0005;  // half a millimetre

// Binary mode keeps the bytes unchanged, which readBytes needs for GLB and KTX content. A file
// that cannot be opened yields an empty string rather than an error, so the checks on the parsed
// result have to notice it.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
std::vector<uint8_t> readBytes(const fs::path& path) {
  const std::string s = readText(path);
  return {s.begin(), s.end()};
}

// Parsed once, on first use, and shared by the tests. A catalog the reader rejects becomes an
// empty one, so the tests then fail on missing rows instead of dereferencing an empty optional
// here.
const ShowcaseAssetCatalog& shipped() {
  static const ShowcaseAssetCatalog catalog =
      ShowcaseAssetCatalog::parse(readText(SHOWCASE_CATALOG)).value_or(ShowcaseAssetCatalog{});
  return catalog;
}
// Looks a row up by id and falls back to one shared default entry, so the result is a valid
// reference even for an unknown id. Callers still have to check optional fields such as bounds or
// screen before dereferencing them.
const ShowcaseCatalogEntry& row(const std::string& id) {
  static const ShowcaseCatalogEntry none{};
  const auto* e = shipped()[id];
  return e ? *e : none;
}

// ------------------------------------------------------------------ vector maths

using V = ShowcaseVector3;
V add(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V mul(V a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed: up (0, 1, 0) crossed with normal (0, 0, 1) gives (1, 0, 0). The screen checks rely
// on this order to get the direction that runs right as the viewer sees it.
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double len(V a) { return std::sqrt(dot(a, a)); }
// The argument must not be the zero vector: 1 / 0 is infinite and the components would turn into
// NaN.
V unit(V a) { return mul(a, 1 / len(a)); }

// ------------------------------------------------------------------ reading the GLB files

struct Vertex {
  V position, normal;
  double u = 0, v = 0;
};

struct Glb {
  tinygltf::Model model;
  // Filled by load(). When two nodes carry the same name the later index replaces the earlier one,
  // so lookups by name need unique names.
  std::map<std::string, int> nodes;  // name -> node index
  // Child node index to parent node index. Scene roots have no entry, and identityPath uses that
  // absence to know when to stop climbing.
  std::map<int, int> parent;

  // Loads one file and builds both lookup maps from its node list. A failure is recorded with
  // EXPECT because the ASSERT macros return without a value and cannot be used in a function that
  // returns a Glb; the caller then receives whatever was read.
  static Glb load(const fs::path& path) {
    Glb g;
    tinygltf::TinyGLTF loader;
    std::string err, warn;
    EXPECT_TRUE(loader.LoadBinaryFromFile(&g.model, &err, &warn, path.string())) << path << ": " << err;
    for (size_t i = 0; i < g.model.nodes.size(); ++i) {
      g.nodes[g.model.nodes[i].name] = int(i);
      for (int c : g.model.nodes[i].children) g.parent[c] = int(i);
    }
    return g;
  }
  // The pointer refers into this object's own model, so it lasts only as long as the Glb does.
  // Null means that no node has the name.
  const tinygltf::Node* node(const std::string& name) const {
    const auto it = nodes.find(name);
    return it == nodes.end() ? nullptr : &model.nodes[size_t(it->second)];
  }
  // Climbs from the node to its root and demands that every node on the way has no transform
  // written at all. It tests for absence, not for value: a node that spells out an identity matrix
  // fails too.
  bool identityPath(int index) const {
    for (int i = index;; i = parent.at(i)) {
      const auto& n = model.nodes[size_t(i)];
      if (!n.matrix.empty() || !n.translation.empty() || !n.rotation.empty() || !n.scale.empty()) return false;
      if (!parent.count(i)) return true;
    }
  }
  template <class T>
  std::vector<T> read(int accessorIndex, int components) const {
    // Copies an accessor straight out of its buffer. T must match the stored component type and
    // `components` the accessor's type, and the elements must lie tightly packed, because the
    // view's byte stride is not consulted. A VEC3 of floats with count 10 copies 30 floats, 120
    // bytes.
    const auto& a = model.accessors[size_t(accessorIndex)];
    const auto& view = model.bufferViews[size_t(a.bufferView)];
    const auto& buffer = model.buffers[size_t(view.buffer)];
    std::vector<T> out(a.count * size_t(components));
    std::memcpy(out.data(), buffer.data.data() + view.byteOffset + a.byteOffset, out.size() * sizeof(T));
    return out;
  }
  // The vertices of primitive 0 of a node's mesh, in model space (the nodes the models
  // use carry no transforms: identityPath checks that).
  std::vector<Vertex> vertices(const std::string& name) const {
    const tinygltf::Node* n = node(name);
    // A missing node and a group node (mesh -1) both give an empty list, which lets bounds() walk
    // over all named nodes. A mesh that lacks one of the three attributes throws from at()
    // instead.
    if (!n || n->mesh < 0) return {};
    const auto& p = model.meshes[size_t(n->mesh)].primitives.at(0);
    const auto pos = read<float>(p.attributes.at("POSITION"), 3);
    const auto nor = read<float>(p.attributes.at("NORMAL"), 3);
    const auto uv = read<float>(p.attributes.at("TEXCOORD_0"), 2);
    std::vector<Vertex> out;
    for (size_t i = 0; i < pos.size() / 3; ++i) {
      out.push_back({{pos[3 * i], pos[3 * i + 1], pos[3 * i + 2]}, {nor[3 * i], nor[3 * i + 1], nor[3 * i + 2]}, uv[2 * i],
                     uv[2 * i + 1]});
    }
    return out;
  }
  // The box over the meshes of all named nodes, with positions taken as they stand and no node
  // transform applied. Group nodes add nothing. With no vertices at all the result stays inverted,
  // lo at 1e9 and hi at -1e9, which no real row matches.
  std::pair<V, V> bounds() const {
    V lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
    for (const auto& [name, index] : nodes) {
      for (const Vertex& v : vertices(name)) {
        lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
        hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
      }
    }
    return {lo, hi};
  }
};

// Each file is read once per test process. References stay valid while other models are added,
// because std::map does not move its elements. A failed load is cached as well, so its error
// appears only in the first test that asks for that id.
const Glb& glbOf(const std::string& id) {
  static std::map<std::string, Glb> cache;
  auto it = cache.find(id);
  if (it == cache.end()) it = cache.emplace(id, Glb::load(kAssetDir / (id + ".glb"))).first;
  return it->second;
}

// ------------------------------------------------------------------ the rows and their nodes

struct ModelRow {
  // Serves both as the catalog id and as the file name without ".glb".
  const char* id;
  std::vector<std::string> meshNodes;   // each with its own mesh and material
  std::vector<std::string> groupNodes;  // transform-only nodes
};

// These lists repeat the names that phone(), foldable() and laptop() give to meshNode, so a part
// added or renamed there has to be changed here too. Their order does not matter to the tests.
const std::vector<std::string> kPhone = {"Body", "Screen", "Cutout"};
const std::vector<std::string> kFoldable = {"Body", "ScreenInnerL", "LeafBody", "ScreenInnerR", "ScreenOuter", "Cutout", "Spine"};
const std::vector<std::string> kLaptop = {"Keys", "TouchId", "KeyWell", "Base", "BasePolish", "Hinge", "SpeakerGrilles",
                                          "PalmRest", "Trackpad", "Lid", "Bezel", "Screen"};

const std::vector<ModelRow>& modelRows() {
  static const std::vector<ModelRow> rows = [] {
    std::vector<ModelRow> r = {
        {"phone_island", kPhone, {}},       {"phone_plateau", kPhone, {}},      {"phone_punch", kPhone, {}},
        {"phone_duo", kFoldable, {"LeafFront"}}, {"macbook_pro", kLaptop, {"LidPivot"}}, {"laptop", kLaptop, {"LidPivot"}},
        {"studio_cyclorama", {"Cyclorama"}, {}},
    };
    // Each of these models is a single mesh under one node, the "Body" that prop() creates.
    for (const char* id : {"prop_split_basalt", "prop_crystal_cluster", "prop_crystal_shard", "prop_pebble_a", "prop_pebble_b",
                           "prop_pebble_c", "prop_cloud_a", "prop_cloud_b", "prop_cloud_c", "prop_sphere", "prop_cube",
                           "prop_torus", "prop_cone", "prop_capsule", "podium_round", "podium_square"}) {
      r.push_back({id, {"Body"}, {}});
    }
    return r;
  }();
  return rows;
}

}  // namespace

// ------------------------------------------------------------------ the catalog

TEST(ShowcaseCatalogFile, EveryRowSurvivesTheReaderInFileOrder) {
  // ordered_json keeps the keys as the file has them, where plain nlohmann::json would sort them.
  // Comparing the two id lists therefore catches both a row the reader drops and a row it moves.
  const auto raw = toolkit::parseJsonText<nlohmann::ordered_json>(readText(SHOWCASE_CATALOG));
  std::vector<std::string> inFile, read;
  for (const auto& [id, value] : raw.at("assets").items()) inFile.push_back(id);
  for (const auto& e : shipped().entries()) read.push_back(e.id);
  EXPECT_EQ(read, inFile);
  // The defaults of a new showcase are rows of the catalog.
  EXPECT_EQ(row("phone_island").kind, ShowcaseAssetKind::device);
  EXPECT_EQ(row("env_daylight").kind, ShowcaseAssetKind::environment);
}

TEST(ShowcaseCatalogFile, DevicesComeInOrderWithTheirScenesAndFinishes) {
  // The vector comparison fixes the order as well as the set, so a new device row has to be
  // entered here at its place in the catalog.
  std::vector<std::string> ids;
  for (const auto& e : shipped().ofKind(ShowcaseAssetKind::device)) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"phone_island", "phone_plateau", "phone_punch", "phone_duo", "macbook_pro", "laptop"}));
  const std::map<std::string, std::string> scenes = {{"phone_island", "iphone"}, {"phone_plateau", "iphone"},
                                                     {"phone_punch", "android"}, {"phone_duo", "duo"},
                                                     {"macbook_pro", "mac"},     {"laptop", "mac"}};
  const std::set<std::string> finishIds = {"copper", "graphite", "navy", "sand", "silver"};
  // The laptop nodes other than the lid parts: "Lid", "Bezel" and "Screen" are left out, so a
  // finish that names only those does not count as colouring the deck.
  const std::set<std::string> deck = {"Keys", "TouchId", "KeyWell", "Base", "BasePolish", "Hinge", "SpeakerGrilles", "PalmRest", "Trackpad"};
  for (const auto& [id, scene] : scenes) {
    SCOPED_TRACE(id);
    const auto& e = row(id);
    EXPECT_EQ(e.scene, scene);
    EXPECT_FALSE(e.elementId);  // built in
    // ASSERT rather than EXPECT: without a screen and bounds the remaining checks on this device
    // would mean little, and a failure here ends the whole test.
    ASSERT_TRUE(e.screen && e.bounds);
    EXPECT_GE(e.finishes.size(), 2u);
    for (const auto& f : e.finishes) {
      EXPECT_TRUE(finishIds.count(f.id)) << f.id;
      if (scene == "mac") {
        // A laptop finish colours the deck, which the deck material draws.
        const bool namesDeck = std::any_of(f.surfaces.begin(), f.surfaces.end(), [&](const auto& s) { return deck.count(s.first); });
        EXPECT_TRUE(namesDeck) << f.id;
      }
    }
  }
  EXPECT_TRUE(row("phone_duo").hinge && row("phone_duo").innerScreen);
  // The legacy row is the same model as the laptop.
  const auto& mac = row("macbook_pro");
  const auto& legacy = row("laptop");
  // The fields are compared as optionals, so this also holds if both rows lack one; the loop above
  // has already required screen and bounds for both.
  EXPECT_EQ(legacy.screen, mac.screen);
  EXPECT_EQ(legacy.bounds, mac.bounds);
  EXPECT_EQ(legacy.lidRig, mac.lidRig);
}

TEST(ShowcaseCatalogFile, TheLidRigHoldsEveryTemplateLidAngle) {
  const auto& lid = row("macbook_pro").lidRig;
  ASSERT_TRUE(lid);
  // The angle must come back from the rig unchanged. A rig that altered one of them, for example
  // by limiting it to a narrower range, would fail for that angle.
  for (double a : {3.0, 48.0, 82.0, 105.0, 108.0}) EXPECT_DOUBLE_EQ(lid->angle(a), a);
  EXPECT_GT(lid->restAngle, 90);  // at rest the screen leans back, facing the front
}

TEST(ShowcaseCatalogFile, TheBackdropGivesTheFloorAndTheEnvironmentItsSun) {
  const auto backdrops = shipped().ofKind(ShowcaseAssetKind::backdrop);
  ASSERT_EQ(backdrops.size(), 1u);
  ASSERT_TRUE(backdrops[0].bounds);
  // The floor lies below every device, with room for the phones' moves.
  for (const auto& d : shipped().ofKind(ShowcaseAssetKind::device)) {
    // The margin of 5 cm applies to devices without a lid rig only. With a lowest point at y =
    // -0.08 the floor has to lie below -0.13.
    if (!d.lidRig) {
      EXPECT_LT(backdrops[0].bounds->min.y, d.bounds->min.y - 0.05) << d.id;
    }
  }
  const auto& env = row("env_daylight");
  EXPECT_EQ(env.format, "ktx");
  // Has to hold before the next line dereferences the key light.
  ASSERT_TRUE(env.keyLight);
  EXPECT_LT(env.keyLight->direction.y, 0);  // sunlight falls
  EXPECT_GT(env.intensity, 0);
  EXPECT_GT(env.backdropGain, 0);
}

TEST(ShowcaseCatalogFile, PropsCarryFamilyRestBoundsAndSeveralBodyFinishes) {
  std::set<std::string> ids;
  std::set<ShowcasePropFamily> families;
  for (const auto& e : shipped().ofKind(ShowcaseAssetKind::prop)) {
    SCOPED_TRACE(e.id);
    ids.insert(e.id);
    // family and bounds are optionals, and the family is dereferenced next, so a prop without one
    // ends the test here.
    ASSERT_TRUE(e.family && e.restsOn && e.bounds);
    families.insert(*e.family);
    EXPECT_GE(e.finishes.size(), 2u);
    for (const auto& f : e.finishes) {
      // A prop has the single node "Body", so a finish can have only that one surface to name.
      ASSERT_EQ(f.surfaces.size(), 1u) << f.id;
      EXPECT_EQ(f.surfaces[0].first, "Body");
    }
  }
  for (const char* id : {"prop_split_basalt", "prop_crystal_cluster", "prop_crystal_shard", "prop_pebble_a", "prop_pebble_b",
                         "prop_pebble_c", "prop_cloud_a", "prop_cloud_b", "prop_cloud_c"}) {
    EXPECT_TRUE(ids.count(id)) << id;
  }
  // Set equality works both ways: each family needs at least one prop, and a prop of a further
  // family fails until it is added here. The list of ids above is looser and tolerates additional
  // props.
  EXPECT_EQ(families, (std::set<ShowcasePropFamily>{ShowcasePropFamily::shapes, ShowcasePropFamily::rocks,
                                                    ShowcasePropFamily::podiums, ShowcasePropFamily::nature}));
}

TEST(ShowcaseAssetFiles, EveryBuiltInRowHasItsFile) {
  for (const auto& e : shipped().entries()) {
    // Rows with an element id are not built in, so no file is expected for them in the asset
    // directory. For the others the format doubles as the file extension, as in "env_daylight"
    // with "ktx".
    if (e.elementId) continue;
    EXPECT_TRUE(fs::is_regular_file(kAssetDir / (e.id + "." + e.format))) << e.id;
  }
  EXPECT_TRUE(fs::is_regular_file(kAssetDir / "macbook_pro_legends.png"));
}

// ------------------------------------------------------------------ the models

TEST(ShowcaseModels, NamedNodesHaveTheirOwnMeshAndLitMaterial) {
  for (const ModelRow& r : modelRows()) {
    SCOPED_TRACE(r.id);
    const Glb& g = glbOf(r.id);
    const auto& e = row(r.id);
    EXPECT_TRUE(g.model.extensionsUsed.empty());
    // Indices already claimed by a node of this model. insert().second is false on a repeat, which
    // is how sharing is detected. Finishes address surfaces by node name, so two nodes on one
    // material could not be coloured separately.
    std::set<int> meshes, materials;
    for (const std::string& name : r.meshNodes) {
      SCOPED_TRACE(name);
      const tinygltf::Node* n = g.node(name);
      ASSERT_NE(n, nullptr);
      // tinygltf uses -1 for a node without a mesh. This has to be ruled out before the index is
      // cast to size_t below, where -1 would become a huge number.
      ASSERT_GE(n->mesh, 0);
      EXPECT_TRUE(meshes.insert(n->mesh).second) << "shares its mesh";
      const auto& primitive = g.model.meshes[size_t(n->mesh)].primitives.at(0);
      ASSERT_GE(primitive.material, 0);
      EXPECT_TRUE(materials.insert(primitive.material).second) << "shares its material";
      const auto& m = g.model.materials[size_t(primitive.material)];
      EXPECT_TRUE(m.extensions.empty());
      // Blended exactly where some finish of the node is not fully opaque.
      bool translucent = false;
      // The same rule that meshNode applies when writing: all finishes count, not just the one
      // whose colour is baked in. A node with alpha 1 in its first finish and 0.8 in its second
      // must be written as BLEND.
      for (const auto& f : e.finishes) {
        for (const auto& [node, s] : f.surfaces) translucent = translucent || (node == name && s.color.a < 1);
      }
      EXPECT_EQ(m.alphaMode, translucent ? "BLEND" : "OPAQUE");
    }
    for (const std::string& name : r.groupNodes) {
      const tinygltf::Node* n = g.node(name);
      ASSERT_NE(n, nullptr) << name;
      // Group nodes only carry a transform for their children, so they must have no mesh of their
      // own.
      EXPECT_LT(n->mesh, 0) << name;
    }
  }
}

TEST(ShowcaseModels, MeshesFillTheirRowsBounds) {
  for (const ModelRow& r : modelRows()) {
    SCOPED_TRACE(r.id);
    const auto& b = row(r.id).bounds;
    ASSERT_TRUE(b);
    const auto [lo, hi] = glbOf(r.id).bounds();
    // Measures the distance between corners, not each axis by itself. An error of 0.4 mm on all
    // three axes adds up to about 0.69 mm and fails, though each part is below the half
    // millimetre.
    EXPECT_LE(len(sub(lo, b->min)), kTolerance) << lo.x << " " << lo.y << " " << lo.z;
    EXPECT_LE(len(sub(hi, b->max)), kTolerance) << hi.x << " " << hi.y << " " << hi.z;
  }
}

namespace {

// Every vertex of the screen meshes lies on the rectangle, the meshes reach its four
// corners, and texture coordinates follow the position linearly from (u0, 0) at the
// top-left to (u1, 1) at the bottom-right.
struct ScreenPart {
  std::string node;
  double u0, u1;  // the strip of the screen the node covers
};

// Returns void because the ASSERT macros need that. A failed ASSERT leaves only this function, so
// the caller carries on with its next screen.
void expectScreenFits(const Glb& g, const ShowcaseScreenGeometry& s, const std::vector<ScreenPart>& parts) {
  // For a screen facing +z with its top up this is +x. For the foldable's cover, which faces -z,
  // it is -x, since left and right swap when the device is seen from behind.
  const V right = unit(cross(s.up, s.normal));
  const V topLeft = s.at(0, 0);
  // Extremes in metres over all parts together, despite the u and v in the names. Two halves of
  // one screen therefore only have to reach the four edges between them.
  double uMin = 1e9, uMax = -1e9, vMin = 1e9, vMax = -1e9;
  for (const ScreenPart& part : parts) {
    SCOPED_TRACE(part.node);
    ASSERT_TRUE(g.identityPath(g.nodes.at(part.node)));
    const auto vertices = g.vertices(part.node);
    ASSERT_FALSE(vertices.empty());
    for (const Vertex& v : vertices) {
      const V d = sub(v.position, topLeft);
      // Distances from the top-left corner. The up component is negated so that y grows downwards,
      // as the texture's v does.
      const double x = dot(d, right), y = -dot(d, s.up);
      ASSERT_LE(std::fabs(dot(d, s.normal)), kTolerance);
      // Each part has to stay within its own strip: with u1 = 0.5 no vertex may lie beyond half
      // the screen's width. This catches a left half that spills over the fold.
      ASSERT_GE(x, part.u0 * s.width - kTolerance);
      ASSERT_LE(x, part.u1 * s.width + kTolerance);
      ASSERT_GE(y, -kTolerance);
      ASSERT_LE(y, s.height + kTolerance);
      // Divided by the full screen width, not the strip's. The right half of the inner screen thus
      // starts at u = 0.5, and one image runs across both halves.
      ASSERT_NEAR(v.u, x / s.width, 1e-3);
      ASSERT_NEAR(v.v, y / s.height, 1e-3);
      // A cosine of 0.999 allows a tilt of about 2.5 degrees, and it also rejects normals that
      // point into the device.
      ASSERT_GT(dot(v.normal, s.normal), 0.999);
      uMin = std::min(uMin, x), uMax = std::max(uMax, x), vMin = std::min(vMin, y), vMax = std::max(vMax, y);
    }
  }
  EXPECT_NEAR(uMin, 0, kTolerance);
  EXPECT_NEAR(uMax, s.width, kTolerance);
  EXPECT_NEAR(vMin, 0, kTolerance);
  EXPECT_NEAR(vMax, s.height, kTolerance);
}

}  // namespace

TEST(ShowcaseModels, ScreensFitTheirCatalogRectangles) {
  for (const char* id : {"phone_island", "phone_plateau", "phone_punch", "macbook_pro", "laptop"}) {
    SCOPED_TRACE(id);
    expectScreenFits(glbOf(id), *row(id).screen, {{"Screen", 0, 1}});
  }
  const auto& duo = row("phone_duo");
  // The inner screen is checked as one rectangle made of two strips, the cover as a rectangle of
  // its own with a single part.
  expectScreenFits(glbOf("phone_duo"), *duo.innerScreen, {{"ScreenInnerL", 0, 0.5}, {"ScreenInnerR", 0.5, 1}});
  expectScreenFits(glbOf("phone_duo"), *duo.screen, {{"ScreenOuter", 0, 1}});
}

TEST(ShowcaseModels, CutOutsLieJustAboveTheirScreens) {
  for (const char* id : {"phone_island", "phone_plateau", "phone_punch", "phone_duo"}) {
    SCOPED_TRACE(id);
    const auto& s = *row(id).screen;  // the foldable's cover screen is its "screen"
    const V right = unit(cross(s.up, s.normal));
    for (const Vertex& v : glbOf(id).vertices("Cutout")) {
      const V d = sub(v.position, s.center);
      // Height above the screen along its normal. The builder lifts the outline by kLayer, 0.2 mm,
      // so the value falls well between the limits: at 0 the two surfaces would be coplanar, and
      // at 1 mm the cut-out would visibly float.
      const double lift = dot(d, s.normal);
      ASSERT_GT(lift, 0);
      ASSERT_LT(lift, 0.001);
      ASSERT_LE(std::fabs(dot(d, right)), s.width / 2);
      // In the upper part of the screen, where the camera sits.
      ASSERT_GT(dot(d, s.up), s.height / 2 - 0.02);
    }
  }
}

TEST(ShowcaseModels, TheFoldableFoldsItsLeafAboutTheCatalogHinge) {
  const Glb& g = glbOf("phone_duo");
  const auto& e = row("phone_duo");
  // The moving half and its screens hang under the leaf; leaf and spine are children of
  // the scene root with nothing above them, authored flat open.
  const auto& roots = g.model.scenes.at(0).nodes;
  for (const char* name : {"LeafFront", "Spine", "Body", "ScreenInnerL"}) {
    EXPECT_NE(std::find(roots.begin(), roots.end(), g.nodes.at(name)), roots.end()) << name;
    EXPECT_TRUE(g.identityPath(g.nodes.at(name))) << name;
  }
  for (const char* name : {"LeafBody", "ScreenInnerR", "ScreenOuter", "Cutout"}) {
    // The parent must be the leaf itself, so that turning the one node "LeafFront" takes all four
    // parts with it.
    EXPECT_EQ(g.parent.at(g.nodes.at(name)), g.nodes.at("LeafFront")) << name;
  }
  const auto& h = *e.hinge;
  // The leaf lies on the cover's side of the hinge; the rest on the other. The sides
  // are split across the hinge, square to its axis and to its back direction.
  V side = unit(cross(h.axis, *h.back));
  // The cross product gives a direction of either sign. An axis (0, 1, 0) with back (0, 0, -1)
  // gives (-1, 0, 0); if the cover lies at larger x than the hinge, the sign flips so that `side`
  // points towards the leaf.
  if (dot(side, sub(e.screen->center, h.point)) < 0) side = mul(side, -1);
  for (const char* name : {"LeafBody", "ScreenInnerR", "ScreenOuter"}) {
    // Vertices on the fold itself lie at distance 0, where float rounding may put them slightly on
    // the wrong side, hence the small allowance.
    for (const Vertex& v : g.vertices(name)) ASSERT_GE(dot(sub(v.position, h.point), side), -1e-5) << name;
  }
  for (const char* name : {"Body", "ScreenInnerL"}) {
    for (const Vertex& v : g.vertices(name)) ASSERT_LE(dot(sub(v.position, h.point), side), 1e-5) << name;
  }
  // Closed (the leaf half a turn about the hinge), the cover screen faces the front and
  // the two halves of the inner screen face each other without passing through.
  auto closed = [&](V p) {
    // The part along the axis is kept and the rest negated, which is 2 * along - r. About a
    // vertical axis an offset of (3, 5, 1) becomes (-3, 5, -1).
    const V a = unit(h.axis);
    const V r = sub(p, h.point);
    const V along = mul(a, dot(r, a));
    return add(h.point, sub(mul(along, 2), r));  // a half turn: the part across the axis flips
  };
  // Turning two points and subtracting them cancels the hinge's own position and leaves just the
  // turned direction.
  const V coverNormal = sub(closed(add(e.screen->center, e.screen->normal)), closed(e.screen->center));
  EXPECT_GT(coverNormal.z, 0.99);
  double lowestLeaf = 1e9;
  // A point at depth z lands at 2 * hinge z - z, so the hinge has to lie in front of the inner
  // screen. A hinge 1 mm ahead of it leaves 2 mm between the closed halves.
  for (const Vertex& v : g.vertices("ScreenInnerR")) lowestLeaf = std::min(lowestLeaf, closed(v.position).z);
  EXPECT_GT(lowestLeaf, e.innerScreen->center.z);
  // The spine runs along the hinge at its radius.
  for (const Vertex& v : g.vertices("Spine")) {
    const V r = sub(v.position, h.point);
    // Removes the part along the hinge, leaving the distance from the hinge line, whatever the
    // height of the vertex.
    const V across = sub(r, mul(unit(h.axis), dot(r, unit(h.axis))));
    ASSERT_NEAR(len(across), *h.spineRadius, kTolerance);
  }
}

TEST(ShowcaseModels, TheLaptopLidTurnsAboutItsPivotAndClosesOntoTheDeck) {
  for (const char* id : {"macbook_pro", "laptop"}) {
    SCOPED_TRACE(id);
    const Glb& g = glbOf(id);
    const auto& e = row(id);
    const auto& roots = g.model.scenes.at(0).nodes;
    EXPECT_NE(std::find(roots.begin(), roots.end(), g.nodes.at("LidPivot")), roots.end());
    EXPECT_TRUE(g.identityPath(g.nodes.at("LidPivot")));
    // These three must be children of the pivot so that the lid moves as one piece.
    for (const char* name : {"Screen", "Lid", "Bezel"}) EXPECT_EQ(g.parent.at(g.nodes.at(name)), g.nodes.at("LidPivot"));
    // The hinge barrel runs along x through the pivot.
    double xMin = 1e9, xMax = -1e9;
    for (const Vertex& v : g.vertices("Hinge")) {
      xMin = std::min(xMin, v.position.x), xMax = std::max(xMax, v.position.x);
      // Distance from the pivot line in the y-z plane. The builder's barrel has a radius of 4.5
      // mm, which leaves 1.5 mm of room below this limit.
      ASSERT_LE(std::hypot(v.position.y - e.lidRig->pivot.y, v.position.z - e.lidRig->pivot.z), 0.006);
    }
    EXPECT_GT(xMax - xMin, 0.15);
    // Shut, the lid's screen lies face down over the keys, in front of the pivot.
    const auto shut = e.lidRig->transform(0.0);
    // The highest key top. The lid parts are compared with it after shutting, so a cap raised in
    // the builder narrows the gap checked here.
    double deckTop = -1e9;
    for (const Vertex& v : g.vertices("Keys")) deckTop = std::max(deckTop, v.position.y);
    for (const char* name : {"Screen", "Bezel", "Lid"}) {
      for (const Vertex& v : g.vertices(name)) {
        // The rig's matrix is applied to the vertices as stored. That works because they are in
        // model space at the rest angle and the pivot node has no transform of its own, as checked
        // above.
        const auto p = showcase_space::applyPoint(shut, v.position);
        ASSERT_GT(p.y, deckTop) << name;
      }
    }
    const auto normal = showcase_space::applyDirection(shut, e.screen->normal);
    EXPECT_LT(normal.y, -0.999);
    // Larger z is towards the front, so a lid that turned the wrong way and fell behind the deck
    // fails here.
    EXPECT_GT(showcase_space::applyPoint(shut, e.screen->center).z, e.lidRig->pivot.z);
  }
}

TEST(ShowcaseModels, TheCycloramaSpansTheFillImageInsideTheFarPlane) {
  const auto vertices = glbOf("studio_cyclorama").vertices("Cyclorama");
  double uMin = 1e9, uMax = -1e9, vMin = 1e9, vMax = -1e9, far = 0;
  for (const Vertex& v : vertices) {
    uMin = std::min(uMin, v.u), uMax = std::max(uMax, v.u), vMin = std::min(vMin, v.v), vMax = std::max(vMax, v.v);
    far = std::max(far, len(v.position));
    // The surface faces the stage at the origin.
    ASSERT_LT(dot(v.normal, v.position), 0);
  }
  // Exact ends are reachable because the builder divides 0 and the last value by that same last
  // value, which gives 0 and 1 without rounding.
  EXPECT_DOUBLE_EQ(uMin, 0);
  EXPECT_DOUBLE_EQ(uMax, 1);
  EXPECT_DOUBLE_EQ(vMin, 0);
  EXPECT_DOUBLE_EQ(vMax, 1);
  EXPECT_LT(far, 40);  // well inside the 50 m far plane from any camera near the stage
}

// ------------------------------------------------------------------ the key legends

TEST(ShowcaseKeyLegends, TheImageHasTheSizeTheCapsAssumeAndGlyphsOnlyOnCaps) {
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString((kAssetDir / "macbook_pro_legends.png").string())));
  ASSERT_EQ(image.width(), showcase_models::kLegendsWidth);
  ASSERT_EQ(image.height(), showcase_models::legendsHeight());
  // The laptop carries the same image for its "Keys".
  const Glb& g = glbOf("macbook_pro");
  const auto& keys = g.model.materials[size_t(g.model.meshes[size_t(g.node("Keys")->mesh)].primitives[0].material)];
  // A negative index means no texture, so it is tested before it is used to reach the image
  // through the texture's source.
  const int texture = keys.pbrMetallicRoughness.baseColorTexture.index;
  ASSERT_GE(texture, 0);
  const auto& embedded = g.model.images[size_t(g.model.textures[size_t(texture)].source)];
  // Only the dimensions are compared here, not the pixels.
  EXPECT_EQ(embedded.width, image.width());
  EXPECT_EQ(embedded.height, image.height());
  // Every cap top samples inside the image; a lettered cap shows its glyph, and the
  // gaps between caps stay empty.
  for (const Vertex& v : g.vertices("Keys")) {
    ASSERT_GE(v.u, 0);
    ASSERT_LE(v.u, 1);
    ASSERT_GE(v.v, 0);
    ASSERT_LE(v.v, 1);
  }
  const auto& layout = showcase_models::laptopKeyboard();
  // Counts the pixels more than half opaque on one cap. Positions and inset are in key units,
  // converted to pixels by legendsU and legendsV. Half the gap between caps is 0.0013 / 0.0186,
  // about 0.07 units, so an inset of 0.15 stays on the cap's top face.
  auto coverage = [&](const showcase_models::KeyCap& k, double inset) {
    int lit = 0;
    const int x0 = int(showcase_models::legendsU(k.x + inset) * image.width()),
              x1 = int(showcase_models::legendsU(k.x + k.width - inset) * image.width());
    const int y0 = int(showcase_models::legendsV(k.y + inset) * image.height()),
              y1 = int(showcase_models::legendsV(k.y + k.height - inset) * image.height());
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) lit += qAlpha(image.pixel(x, y)) > 128;
    }
    return lit;
  };
  int lettered = 0;
  for (const auto& k : layout.keys) {
    // Caps without a legend have nothing to show and are left out of both the ink check and the
    // count.
    if (k.legend.empty()) continue;
    ++lettered;
    EXPECT_GT(coverage(k, 0.15), 20) << k.legend;
  }
  EXPECT_GT(lettered, 60);
  // The strip between the first two caps of the number row.
  const auto& first = layout.keys[size_t(std::find_if(layout.keys.begin(), layout.keys.end(), [](const auto& k) { return k.legend == "`"; }) - layout.keys.begin())];
  // The right edge of the first cell, in the middle of the gap, since keyCap takes half the gap
  // off each side. The alpha must be exactly 0 because the sides of the caps sample the image at
  // cell corners, and ink there would colour them.
  const int gx = int(showcase_models::legendsU(first.x + first.width) * image.width());
  for (int y = int(showcase_models::legendsV(first.y) * image.height()); y < int(showcase_models::legendsV(first.y + 1) * image.height()); ++y) {
    ASSERT_EQ(qAlpha(image.pixel(gx, y)), 0);
  }
}

// ------------------------------------------------------------------ through the viewer client

namespace {

using viewer::CorvaneViewerFFI;
using viewer::EngineLibrary;
using viewer::FFIAsset;
using viewer::FFIFilamentApp;
using viewer::FilamentConfig;

class ShowcaseAssetsInViewer : public ::testing::Test {
 protected:
  // One engine app serves the whole suite, and each test gets its own viewer on it.
  static void SetUpTestSuite() {
    static std::once_flag once;
    // The suite can be set up more than once in a process, for example with --gtest_repeat; the
    // library location is still set just once, and before the app is created.
    std::call_once(once, [] { EngineLibrary::setSharedLocation(CORVANE_ENGINE_PATH); });
    FilamentConfig config;
    // A coroutine: `uri` is taken by value so that it lives in the coroutine's frame, and nothing
    // is captured, so the task does not depend on the lambda object. Names are resolved against
    // the asset directory.
    config.resourceLoader = [](std::string uri) -> QCoro::Task<std::vector<uint8_t>> {
      const fs::path path = kAssetDir / uri;
      if (!fs::is_regular_file(path)) throw std::runtime_error("no resource " + uri);
      co_return readBytes(path);
    };
    app = await(FFIFilamentApp::create(std::move(config)));
  }
  static void TearDownTestSuite() {
    // By now TearDown has disposed of each test's viewer, so none is left on the app when it is
    // destroyed. The test for null covers a failed creation.
    if (app) await(app->destroy());
    app.reset();
  }
  void SetUp() override {
    viewer = std::make_shared<CorvaneViewerFFI>(app);
    // Construction alone is not enough; the tests may use the viewer only after this has
    // completed.
    await(viewer->initialized());
  }
  void TearDown() override { await(viewer->dispose()); }

  static inline std::shared_ptr<FFIFilamentApp> app;
  std::shared_ptr<CorvaneViewerFFI> viewer;
};

// The "sh" text of a KTX 1 file: 9 RGB triples.
std::vector<double> harmonicsOf(const std::vector<uint8_t>& ktx) {
  // A KTX 1 header is a 12-byte identifier followed by 13 words, 64 bytes in all. The last word is
  // the byte count of the key/value block that starts right after it, so the input must hold at
  // least those 64 bytes.
  uint32_t header[13];
  std::memcpy(header, ktx.data() + 12, sizeof header);
  const size_t end = 64 + header[12];
  // No step in the loop header: `i` is advanced in the body as soon as the pair is copied, so that
  // the `continue` for other keys moves on as well.
  for (size_t i = 64; i + 4 <= end;) {
    uint32_t size;
    std::memcpy(&size, ktx.data() + i, 4);
    const std::string pair(reinterpret_cast<const char*>(ktx.data() + i + 4), size);
    // Each pair is its size word plus the content, padded to a multiple of four. A size of 5 takes
    // up 8 bytes, a size of 8 stays at 8.
    i += 4 + (size + 3) / 4 * 4;
    const size_t nul = pair.find('\0');
    if (pair.substr(0, nul) != "sh") continue;
    // The value begins after the key's terminating zero. Reading numbers stops at the first text
    // that is not one, which includes a zero byte at the end.
    std::istringstream in(pair.substr(nul + 1));
    std::vector<double> out;
    for (double v; in >> v;) out.push_back(v);
    return out;
  }
  // No "sh" key gives an empty list, which the caller's check for 27 values turns into a failure.
  return {};
}

}  // namespace

TEST_F(ShowcaseAssetsInViewer, EveryModelLoadsWithItsNodesFoundAndRenderable) {
  for (const ModelRow& r : modelRows()) {
    SCOPED_TRACE(r.id);
    auto asset = await(viewer->loadGltfFromBuffer(readBytes(kAssetDir / (std::string(r.id) + ".glb"))));
    ASSERT_NE(asset, nullptr);
    // The named lookups used below are called on the FFI type, hence the cast; a null result means
    // the instance is of another kind.
    auto instance = std::dynamic_pointer_cast<FFIAsset>(asset->getInstances().at(0));
    ASSERT_NE(instance, nullptr);
    for (const std::string& name : r.meshNodes) {
      const auto entity = instance->getChildEntity(name);
      ASSERT_TRUE(entity.has_value()) << name;
      EXPECT_TRUE(app->renderableManager().isRenderable(*entity)) << name;
      EXPECT_NE(instance->getMaterialInstanceAt(*entity), nullptr) << name;
    }
    for (const std::string& name : r.groupNodes) {
      const auto entity = instance->getChildEntity(name);
      ASSERT_TRUE(entity.has_value()) << name;
      // Identity at rest: the backend's fold and lid matrices multiply this.
      EXPECT_TRUE(instance->getLocalTransform(*entity).isIdentity()) << name;
    }
    // Released inside the loop, so the models are loaded one after the other and do not pile up in
    // the viewer.
    await(viewer->destroyAsset(asset));
  }
}

TEST_F(ShowcaseAssetsInViewer, TheDaylightEnvironmentLoadsAsALightWithHarmonicsTowardsItsSun) {
  const auto& env = row("env_daylight");
  // The name goes through the fixture's resource loader, so it is relative to the asset directory.
  await(viewer->loadIbl("env_daylight.ktx", env.intensity));
  EXPECT_NE(viewer->scene()->getIndirectLight(), nullptr);

  const auto sh = harmonicsOf(readBytes(kAssetDir / "env_daylight.ktx"));
  ASSERT_EQ(sh.size(), 27u);
  // `band` is the index of a coefficient from 0 to 8. The three weights turn its red, green and
  // blue parts into one brightness; coefficient 1 uses values 3, 4 and 5.
  auto luminance = [&](int band) { return 0.2126 * sh[size_t(3 * band)] + 0.7152 * sh[size_t(3 * band + 1)] + 0.0722 * sh[size_t(3 * band + 2)]; };
  // The first-order terms point at the brightest part of the sky: up, and round the
  // vertical axis towards the sun that the key light comes from.
  const V towards{luminance(3), luminance(1), luminance(2)};
  EXPECT_GT(towards.y, 0);
  // The key light's direction is the way the light travels, so the sun stands the opposite way.
  const V sun = mul(env.keyLight->direction, -1);
  const double azimuth = std::atan2(towards.x, towards.z), sunAzimuth = std::atan2(sun.x, sun.z);
  // remainder() wraps the difference into half a turn either way, so 179 and -179 degrees count as
  // 2 degrees apart and not 358. The limit is 10 degrees.
  EXPECT_NEAR(std::remainder(azimuth - sunAzimuth, 2 * M_PI), 0, 10 * M_PI / 180);
}
