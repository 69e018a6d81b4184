/*
 * Turns a catalog row into a glTF document with geometry sized from that row. buildModel picks a
 * builder by the row's kind and, for devices, by its lid rig or scene; an environment or an
 * unknown prop or scene ends in an exception that names the row. A builder shapes its parts and
 * passes each to a Model, which adds a mesh, a material and a node and widens a running box. Parts
 * have to be added before the group that lists them as children. The last call, finish(), compares
 * the box with the row's bounds and hands the document over.
 */
#include "showcase_models.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

#include "keyboard_layout.h"
#include "mesh_kit.h"

namespace showcase_models {

using corvane::glb::Document;
using corvane::glb::Material;
using corvane::glb::Node;
using kestrune::ShowcaseCatalogEntry;
using kestrune::ShowcaseScreenGeometry;
using kestrune::ShowcaseSurface;
using kestrune::ShowcaseVector3;

namespace {

Vec3 v3(const ShowcaseVector3& v) { return {float(v.x), float(v.y), float(v.z)}; }

// sRGB to linear, because glTF stores base colour factors in linear light while the catalog's
// colours are sRGB. A value of 0.5 becomes about 0.214; the short straight piece near 0 follows
// the sRGB curve.
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Marked noreturn, so callers can dereference an optional right after the check, and buildModel
// needs no return value on its failing paths.
[[noreturn]] void fail(const ShowcaseCatalogEntry& entry, const std::string& why) {
  throw std::runtime_error("row \"" + entry.id + "\": " + why);
}

// Compares by distance between the two points or directions, not axis by axis, and a distance of
// exactly eps still counts as near.
bool near(Vec3 a, Vec3 b, double eps = 1e-6) {
  const Vec3 d = a - b;
  return std::sqrt(dot(d, d)) <= eps;
}

// A model under construction: nodes with their own meshes and materials.
class Model {
 public:
  // Keeps a reference to the row, so the row must outlive the Model.
  explicit Model(const ShowcaseCatalogEntry& entry) : entry_(entry) { doc_.generator = "vellicor showcase models"; }

  // A node with its own mesh and its own material; the material takes the first finish
  // that names the node, else `fallback`, and blends when any finish of the node is
  // not fully opaque.
  int meshNode(const std::string& name, Mesh mesh, const ShowcaseSurface& fallback, int texture = -1) {
    ShowcaseSurface surface = fallback;
    bool found = false, blend = false;
    for (const auto& finish : entry_.finishes) {
      // The loop does not stop at the first match, since a later finish may still make the node
      // translucent. With alpha 1 in the first finish and 0.8 in the second, the material gets the
      // first surface and is written as blended.
      for (const auto& [node, s] : finish.surfaces) {
        if (node != name) continue;
        if (!found) surface = s;
        found = true;
        blend = blend || s.color.a < 1;
      }
    }
    Material m;
    m.name = name;
    // Only the three colour channels are converted; alpha is not a light value and passes through
    // unchanged.
    m.baseColor = {toLinear(surface.color.r), toLinear(surface.color.g), toLinear(surface.color.b), surface.color.a};
    m.roughness = std::clamp(surface.roughness, 0.0, 1.0);
    m.metallic = std::clamp(surface.metallic, 0.0, 1.0);
    m.blend = blend;
    m.baseColorTexture = texture;
    doc_.materials.push_back(m);
    mesh.name = name;
    // The material was pushed just before, so it is the last in the list. Pushing a new one on
    // each call is what keeps materials unshared.
    mesh.material = int(doc_.materials.size() - 1);
    // Must come before the mesh is moved into the document, because the box is read from its
    // positions.
    extend(mesh, lo_, hi_);
    doc_.meshes.push_back(std::move(mesh));
    doc_.nodes.push_back({name, int(doc_.meshes.size() - 1), {}, std::nullopt});
    // The node's index, which the builder then passes either to groupNode as a child or to finish
    // as a root.
    return int(doc_.nodes.size() - 1);
  }
  // Adds a node without a mesh (-1), so it leaves the running box alone. The children are indices
  // returned by earlier calls, and a child must not be listed among the roots as well, since a
  // glTF node has at most one parent.
  int groupNode(const std::string& name, std::vector<int> children) {
    doc_.nodes.push_back({name, -1, std::move(children), std::nullopt});
    return int(doc_.nodes.size() - 1);
  }
  // Returns the image's index for use as the `texture` argument of meshNode, where -1 stands for
  // no texture.
  int texture(const std::vector<uint8_t>& png) {
    doc_.pngImages.push_back(png);
    return int(doc_.pngImages.size() - 1);
  }
  // Ends the construction: the document is moved out, so the Model must not be used afterwards.
  Document finish(std::vector<int> roots) {
    doc_.roots = std::move(roots);
    if (!entry_.bounds) fail(entry_, "has no bounds");
    const Vec3 want[2] = {v3(entry_.bounds->min), v3(entry_.bounds->max)};
    const Vec3 got[2] = {lo_, hi_};
    for (int k = 0; k < 2; ++k) {
      const Vec3 d = want[k] - got[k];
      // Each axis is held to the tolerance by itself, for the minimum corner (k = 0) and then the
      // maximum. This ties the catalog to the geometry: changing a builder's shape means changing
      // the row's bounds, or the build of that model stops here.
      if (std::fabs(d.x) > kBoundsTolerance || std::fabs(d.y) > kBoundsTolerance || std::fabs(d.z) > kBoundsTolerance) {
        std::ostringstream s;
        s.precision(6);
        s << "bounds " << (k ? "max" : "min") << " of the model is [" << got[k].x << ", " << got[k].y << ", "
          << got[k].z << "], the row says [" << want[k].x << ", " << want[k].y << ", " << want[k].z << "]";
        fail(entry_, s.str());
      }
    }
    return std::move(doc_);
  }

 private:
  const ShowcaseCatalogEntry& entry_;
  Document doc_;
  // Starts inverted, so the first mesh sets both corners. The upper corner needs lowest(), because
  // min() of a float is the smallest positive number, and a model entirely below zero would get a
  // wrong box.
  Vec3 lo_{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  Vec3 hi_{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
};

// Takes 0xRRGGBB and sets the alpha byte to FF, so 0xD7D8DA becomes 0xFFD7D8DA. Fallback surfaces
// made here are opaque, and only a finish can make a node blend.
ShowcaseSurface surface(uint32_t rgb, double roughness, double metallic) {
  return {kestrune::Color::fromArgb(0xFF000000u | rgb), roughness, metallic};
}
// These constants are fallbacks for meshNode and give way as soon as a finish of the row names the
// node.
const ShowcaseSurface kScreenGlass = surface(0x050607, 0.12, 0);
const ShowcaseSurface kCutoutBlack = surface(0x000000, 0.6, 0);
const ShowcaseSurface kAluminium = surface(0xD7D8DA, 0.3, 1);

// The right-hand direction of a screen (its u axis).
Vec3 rightOf(const ShowcaseScreenGeometry& s) { return normalized(cross(v3(s.up), v3(s.normal))); }

// The screen's rectangle, texture coordinates (u0, 0) at its top-left to (u1, 1) at its
// bottom-right; `from` and `to` cut out a vertical strip (fractions of the width).
Mesh screenMesh(const ShowcaseScreenGeometry& s, double from = 0, double to = 1) {
  // The direction down the screen is `up` times minus the height, so v grows from the top. For the
  // strip from 0.5 to 1 the origin is the middle of the top edge, the span half the width, and u
  // runs from 0.5 to 1, so both strips show their parts of one image.
  const Vec3 right = rightOf(s), up = v3(s.up);
  const Vec3 topLeft = v3(s.at(from, 0));
  return grid(topLeft, right * (s.width * (to - from)), up * -s.height, v3(s.normal), from, 0, to, 1, 4, 8);
}

// A cut-out outline (in metres, x to the right and y up from the screen's centre) laid
// on the screen, lifted towards the viewer.
Mesh onScreen(const ShowcaseScreenGeometry& s, const std::vector<Point2>& outline, double lift) {
  return flatPolygon(outline, v3(s.center) + v3(s.normal) * lift, rightOf(s), v3(s.up), v3(s.normal));
}

enum class Cutout { island, punchHole, duoCover };

// Outlines are sized as fractions of the screen, in metres from its centre, so they follow the
// row's dimensions. `top` is the upper edge; with h = 0.15 it lies at 0.075.
std::vector<Point2> cutoutOutline(Cutout kind, double w, double h) {
  const double top = h / 2;
  switch (kind) {
    case Cutout::island: {
      // For h = 0.15 the height is 0.0408 * 0.15, about 6.1 mm, and the upper edge sits 2.5 mm
      // below the screen's top. A radius of half that height turns the rectangle into a pill.
      const double pw = 0.3103 * w, ph = 0.0408 * h, y1 = top - 0.0164 * h;
      const double r = ph / 2, radii[4] = {r, r, r, r};
      return roundedRect(-pw / 2, y1 - ph, pw / 2, y1, radii, 10);
    }
    case Cutout::punchHole:
      // Radius and distance from the top both scale with the width, so the hole stays round and
      // keeps its place on a taller screen.
      return circle(0, top - 0.0804 * w, 0.0365 * w, 40);
    case Cutout::duoCover:
      // Measured from the top-right corner as the viewer of the cover sees it. For w = 0.07 the
      // centre lies 0.035 - 0.0072 = 0.0278 to the right of the middle.
      return circle(w / 2 - 52.5 / 510 * w, top - 51.5 / 510 * w, 17.0 / 510 * w, 40);
  }
  return {};
}

constexpr double kLayer = 0.0002;  // between the body, a screen and what lies on it

void requireFacing(const ShowcaseCatalogEntry& e, const ShowcaseScreenGeometry& s, Vec3 normal, Vec3 up,
                   const char* which) {
  // The builders place their parts on the assumption that the screen has exactly this orientation,
  // so a row that differs is refused instead of giving a skewed model. The allowance of 1e-4
  // covers rounding in the row's numbers.
  if (!near(v3(s.normal), normal, 1e-4) || !near(v3(s.up), up, 1e-4)) {
    fail(e, std::string("the ") + which + " must face (" + std::to_string(normal.x) + ", " + std::to_string(normal.y) +
                ", " + std::to_string(normal.z) + ") with its top up");
  }
}

// ---------------------------------------------------------------- phones

Document phone(const ShowcaseCatalogEntry& e, Cutout cutout) {
  // Everything below dereferences these two fields.
  if (!e.screen || !e.bounds) fail(e, "a phone needs a screen and bounds");
  const ShowcaseScreenGeometry& s = *e.screen;
  requireFacing(e, s, {0, 0, 1}, {0, 1, 0}, "screen");
  const auto& b = *e.bounds;
  Model model(e);
  const double width = b.max.x - b.min.x;
  // The corners take 13 percent of the width: a phone 70 mm wide gets a radius of 9.1 mm.
  const double r = 0.13 * width, radii[4] = {r, r, r, r};
  // The body stops one kLayer short of the screen, and the cut-out lies one kLayer in front of it.
  // Surfaces at the same depth would flicker. The frontmost part is thus the cut-out, and the
  // row's maximum z has to allow for it.
  const int body = model.meshNode(
      "Body", prismZ(roundedRect(b.min.x, b.min.y, b.max.x, b.max.y, radii, 12), b.min.z, s.center.z - kLayer),
      surface(0x2B2C30, 0.35, 1));
  const int screen = model.meshNode("Screen", screenMesh(s), kScreenGlass);
  const int hole = model.meshNode("Cutout", onScreen(s, cutoutOutline(cutout, s.width, s.height), kLayer), kCutoutBlack);
  return model.finish({body, screen, hole});
}

// ---------------------------------------------------------------- foldable

// A partial tube about the hinge line, open towards the screens: the rounded spine
// that covers the fold.
Mesh spineMesh(Vec3 point, Vec3 back, Vec3 across, double radius, double y0, double y1) {
  Mesh m;
  const int arcs = 24;
  // Covers 80 degrees to each side of the back direction, 160 in all, and leaves the rest open.
  // Step 0 lies at -80 degrees, step 12 straight back and step 24 at +80.
  const double half = 80 * kPi / 180;
  for (int j = 0; j <= 1; ++j) {
    for (int i = 0; i <= arcs; ++i) {
      const double phi = -half + 2 * half * i / arcs;
      const Vec3 radial = normalized(back * std::cos(phi) + across * std::sin(phi));
      const Vec3 p = point + radial * radius;
      // The height is taken from y0 or y1 instead of from the point, which is right only for a
      // hinge along y; foldable() checks that first.
      m.vertex({p.x, float(j ? y1 : y0), p.z}, radial, float(double(i) / arcs), float(j));
    }
  }
  // Vertices per ring: 25 for 24 arcs. The first quad has the corners 0, 1, 26 and 25 and is split
  // into the triangles 0-1-26 and 0-26-25.
  const auto row = uint32_t(arcs + 1);
  for (uint32_t i = 0; i < uint32_t(arcs); ++i) {
    addFacing(m, i, i + 1, row + i + 1);
    addFacing(m, i, row + i + 1, row + i);
  }
  return m;
}

// Builds the device flat open as two slabs that meet at the hinge. The half under the cover screen
// goes beneath the node "LeafFront"; the other half and the spine stay at the root, so that
// turning one node folds the device.
Document foldable(const ShowcaseCatalogEntry& e) {
  if (!e.screen || !e.innerScreen || !e.hinge || !e.bounds) {
    fail(e, "a foldable needs a screen, an inner screen, a hinge and bounds");
  }
  const ShowcaseScreenGeometry& inner = *e.innerScreen;
  const ShowcaseScreenGeometry& cover = *e.screen;
  const auto& hinge = *e.hinge;
  const auto& b = *e.bounds;
  requireFacing(e, inner, {0, 0, 1}, {0, 1, 0}, "inner screen");
  requireFacing(e, cover, {0, 0, -1}, {0, 1, 0}, "cover screen");
  // Either sign of the axis will do. The later steps need it vertical, because the slabs are split
  // at one x and the spine is raised along y.
  if (std::fabs(std::fabs(hinge.axis.y) - 1) > 1e-6) fail(e, "the hinge must run along y");
  // The inner screen is cut at the fraction 0.5, so the fold has to lie at its centre or the cut
  // would miss the slabs' edge.
  if (std::fabs(inner.center.x - hinge.point.x) > 1e-6) fail(e, "the hinge must split the inner screen in halves");
  if (!hinge.back || !hinge.spineRadius) fail(e, "the hinge needs a back direction and a spine radius");
  const double hx = hinge.point.x;
  // The two slab faces lie between the screens: the inner one faces +z and the cover -z, so the
  // layer is subtracted at the front and added at the rear.
  const double front = inner.center.z - kLayer, rear = cover.center.z + kLayer;
  // The moving leaf is the one that carries the cover screen.
  const bool movingRight = cover.center.x > hx;
  const double r = 0.006;
  // The first set goes to the slab left of the hinge and the second to the slab right of it,
  // whichever of them moves. Zeros keep the corners at the fold square so that the halves meet
  // without a notch.
  const double outerRounded[4] = {r, 0, 0, r}, hingeRounded[4] = {0, r, r, 0};
  Model model(e);
  const auto slab = [&](double x0, double x1, const double* radii) {
    return prismZ(roundedRect(x0, b.min.y, x1, b.max.y, radii, 10), rear, front);
  };
  const ShowcaseSurface shell = surface(0x303236, 0.35, 1);
  const int fixedBody = model.meshNode(
      "Body", movingRight ? slab(b.min.x, hx, outerRounded) : slab(hx, b.max.x, hingeRounded), shell);
  // "L" and "R" tell where the half lies, while "Body" and "LeafBody" tell whether it moves. With
  // the cover at larger x than the hinge, the fixed half is the left one and carries ScreenInnerL.
  const int fixedScreen = movingRight ? model.meshNode("ScreenInnerL", screenMesh(inner, 0, 0.5), kScreenGlass)
                                      : model.meshNode("ScreenInnerR", screenMesh(inner, 0.5, 1), kScreenGlass);
  const int leafBody = model.meshNode(
      "LeafBody", movingRight ? slab(hx, b.max.x, hingeRounded) : slab(b.min.x, hx, outerRounded), shell);
  const int leafScreen = movingRight ? model.meshNode("ScreenInnerR", screenMesh(inner, 0.5, 1), kScreenGlass)
                                     : model.meshNode("ScreenInnerL", screenMesh(inner, 0, 0.5), kScreenGlass);
  const int outer = model.meshNode("ScreenOuter", screenMesh(cover), kScreenGlass);
  // Lifted along the cover's own normal, so it lies further back than the screen in model space.
  const int hole = model.meshNode("Cutout", onScreen(cover, cutoutOutline(Cutout::duoCover, cover.width, cover.height), kLayer),
                                  kCutoutBlack);
  const int leaf = model.groupNode("LeafFront", {leafBody, leafScreen, outer, hole});
  const Vec3 back = normalized(v3(*hinge.back));
  // Square to both the hinge and the back direction; with `back` it forms the plane in which the
  // spine's arc is drawn.
  const Vec3 across = normalized(cross(v3(hinge.axis), back));
  // Kept 2 mm short of the body at both ends. Its radius counts towards the model's box like any
  // other part, so a larger spine can need new bounds in the row.
  const int spine = model.meshNode(
      "Spine", spineMesh(v3(hinge.point), back, across, *hinge.spineRadius, b.min.y + 0.002, b.max.y - 0.002),
      surface(0x1E1F22, 0.45, 1));
  return model.finish({fixedBody, fixedScreen, leaf, spine});
}

// ---------------------------------------------------------------- laptop

// Maps a mesh built in a local frame (x along `ex`, y along `ey`, z along `ez`, all
// unit and right-handed) to the model, placed at `origin`.
Mesh placed(Mesh m, Vec3 origin, Vec3 ex, Vec3 ey, Vec3 ez) {
  // Positions are turned and shifted, normals only turned, since a direction has no place. A
  // left-handed frame would mirror the mesh and turn its triangles inside out.
  for (Vec3& p : m.positions) p = origin + ex * p.x + ey * p.y + ez * p.z;
  for (Vec3& n : m.normals) n = normalized(ex * n.x + ey * n.y + ez * n.z);
  return m;
}

struct Rect {
  double x0, z0, x1, z1;  // on the deck: x to the right, z towards the front
};

// A rectangle sunk into the deck: its floor `depth` below the top and the four walls
// up to the top, facing into the hollow.
Mesh recess(const Rect& r, double top, double depth) {
  // x0 < x1 and z0 < z1 are expected, as the wall normals are fixed: the wall at z0 faces +z, the
  // one at z1 faces -z, and likewise for x. On the walls v is 1 at the floor and 0 at the top.
  Mesh m;
  const float y0 = float(top - depth), y1 = float(top);
  const float x0 = float(r.x0), x1 = float(r.x1), z0 = float(r.z0), z1 = float(r.z1);
  m.append(grid({x0, y0, z0}, {x1 - x0, 0, 0}, {0, 0, z1 - z0}, {0, 1, 0}, 0, 0, 1, 1));
  m.append(grid({x0, y0, z0}, {x1 - x0, 0, 0}, {0, y1 - y0, 0}, {0, 0, 1}, 0, 1, 1, 0));
  m.append(grid({x0, y0, z1}, {x1 - x0, 0, 0}, {0, y1 - y0, 0}, {0, 0, -1}, 0, 1, 1, 0));
  m.append(grid({x0, y0, z0}, {0, 0, z1 - z0}, {0, y1 - y0, 0}, {1, 0, 0}, 0, 1, 1, 0));
  m.append(grid({x1, y0, z0}, {0, 0, z1 - z0}, {0, y1 - y0, 0}, {-1, 0, 0}, 0, 1, 1, 0));
  return m;
}

// The deck's top plate: `outer` less the holes, as the cells of the grid that the
// holes' edges make.
Mesh plate(const Rect& outer, const std::vector<Rect>& holes, double y) {
  // Holes must lie within `outer`, since an edge beyond it would add cells outside the plate. With
  // a range of 0 to 10 and a hole from 3 to 5, the lines are 0, 3, 5 and 10.
  std::vector<double> xs{outer.x0, outer.x1}, zs{outer.z0, outer.z1};
  for (const Rect& h : holes) {
    xs.insert(xs.end(), {h.x0, h.x1});
    zs.insert(zs.end(), {h.z0, h.z1});
  }
  std::sort(xs.begin(), xs.end());
  std::sort(zs.begin(), zs.end());
  // Shared edges, such as the common front and back of key well and grilles, would otherwise
  // produce cells of zero width. The comparison is exact, so holes meant to line up should be
  // built from the same value.
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  zs.erase(std::unique(zs.begin(), zs.end()), zs.end());
  Mesh m;
  const double w = outer.x1 - outer.x0, d = outer.z1 - outer.z0;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    for (size_t j = 0; j + 1 < zs.size(); ++j) {
      // No hole edge runs through a cell, so a cell is either wholly inside a hole or wholly
      // outside, and testing its centre is enough. In the example above only the cell centred on 4
      // is left out.
      const double cx = (xs[i] + xs[i + 1]) / 2, cz = (zs[j] + zs[j + 1]) / 2;
      bool inHole = false;
      for (const Rect& h : holes) inHole = inHole || (cx > h.x0 && cx < h.x1 && cz > h.z0 && cz < h.z1);
      if (inHole) continue;
      // Texture coordinates are taken relative to the whole plate, so they continue across cells
      // and a texture would not restart at each one.
      m.append(grid({float(xs[i]), float(y), float(zs[j])}, {float(xs[i + 1] - xs[i]), 0, 0},
                    {0, 0, float(zs[j + 1] - zs[j])}, {0, 1, 0}, (xs[i] - outer.x0) / w, (zs[j] - outer.z0) / d,
                    (xs[i + 1] - outer.x0) / w, (zs[j + 1] - outer.z0) / d));
    }
  }
  return m;
}

// A key cap: its top `lift` above the key-well floor's `floorY` plus its four sides.
// The top samples the legends image at the cap's place in the key field; the sides
// sample the empty gap beside it.
Mesh keyCap(const KeyCap& k, double pitch, double gap, Vec3 fieldOrigin, double floorY, double topY) {
  // Positions in the layout are in key units and become metres here, with half the gap taken off
  // each side. A key of width 1 at x = 0 runs from 1.3 mm to 17.3 mm, a cap of 16 mm on a pitch of
  // 18.6 mm.
  const double x0 = k.x * pitch + gap / 2, x1 = (k.x + k.width) * pitch - gap / 2;
  const double z0 = k.y * pitch + gap / 2, z1 = (k.y + k.height) * pitch - gap / 2;
  const Vec3 lo{float(fieldOrigin.x + x0), float(floorY), float(fieldOrigin.z + z0)};
  const Vec3 hi{float(fieldOrigin.x + x1), float(topY), float(fieldOrigin.z + z1)};
  // Dividing by the pitch returns to key units, now with the gap removed, so the top shows just
  // the part of the image that lies over the cap and the glyph keeps its scale.
  Mesh m = grid({lo.x, hi.y, lo.z}, {hi.x - lo.x, 0, 0}, {0, 0, hi.z - lo.z}, {0, 1, 0}, legendsU(x0 / pitch),
                legendsV(z0 / pitch), legendsU(x1 / pitch), legendsV(z1 / pitch));
  const double gu = legendsU(k.x), gv = legendsV(k.y);  // a corner of the cell: in the gap
  const float h = hi.y - lo.y;
  // Both texture corners are the same point, so each side takes a single texel. It stays plain
  // only while the image is empty at cell corners. There is no bottom face, as the cap stands on
  // the well's floor.
  m.append(grid({lo.x, lo.y, hi.z}, {hi.x - lo.x, 0, 0}, {0, h, 0}, {0, 0, 1}, gu, gv, gu, gv));
  m.append(grid({lo.x, lo.y, lo.z}, {hi.x - lo.x, 0, 0}, {0, h, 0}, {0, 0, -1}, gu, gv, gu, gv));
  m.append(grid({lo.x, lo.y, lo.z}, {0, 0, hi.z - lo.z}, {0, h, 0}, {-1, 0, 0}, gu, gv, gu, gv));
  m.append(grid({hi.x, lo.y, lo.z}, {0, 0, hi.z - lo.z}, {0, h, 0}, {1, 0, 0}, gu, gv, gu, gv));
  return m;
}

// Lays out deck and keyboard from the pivot and the row's bounds, then builds the lid in a frame
// of its own and places it at the rest angle. The lid's vertices are stored already tilted, so the
// node "LidPivot" needs no transform at rest.
Document laptop(const ShowcaseCatalogEntry& e, const std::vector<uint8_t>& legendsPng) {
  if (!e.screen || !e.lidRig || !e.bounds) fail(e, "a laptop needs a screen, a lid rig and bounds");
  const ShowcaseScreenGeometry& s = *e.screen;
  const auto& lid = *e.lidRig;
  const auto& b = *e.bounds;
  const double rest = lid.restAngle * kPi / 180;
  const Vec3 pivot = v3(lid.pivot);
  // `along` runs from the pivot up the lid and `facing` out of the screen. At 0 degrees they are
  // (0, 0, 1) and (0, -1, 0), lid forward and screen down; at 90 the lid is upright; at 108 they
  // are about (0, 0.951, -0.309) and (0, 0.309, 0.951), leaning back.
  const Vec3 ex{1, 0, 0}, along{0, float(std::sin(rest)), float(std::cos(rest))},
      facing{0, float(-std::cos(rest)), float(std::sin(rest))};
  requireFacing(e, s, facing, along, "screen");
  // Key field, grilles, trackpad and hinge barrel are laid out symmetrically about x = 0, so an
  // off-centre row would push them to one side of the deck.
  if (std::fabs(s.center.x) > 1e-6 || std::fabs(b.min.x + b.max.x) > 1e-6) fail(e, "the laptop must be centred on x = 0");

  Model model(e);
  // The deck's top is level with the pivot and reaches 6 mm behind it, enough for the hinge
  // barrel's radius of 4.5 mm.
  const double yTop = pivot.y, zBack = pivot.z - 0.006, zFront = b.max.z;
  const double chamfer = 0.0012, drop = 0.0008;

  // The deck: the aluminium base, its polished chamfer and the top plate with its holes.
  const Rect outer{b.min.x, zBack, b.max.x, zFront};
  const Rect inner{b.min.x + chamfer, zBack + chamfer, b.max.x - chamfer, zFront - chamfer};
  // The box ends 0.8 mm below the deck's top. The chamfer bridges that step, and the plate closes
  // the top inside it.
  Mesh base = box({float(b.min.x), float(b.min.y), float(zBack)}, {float(b.max.x), float(yTop - drop), float(zFront)});
  const int baseNode = model.meshNode("Base", std::move(base), kAluminium);

  Mesh polish;
  {
    const float yo = float(yTop - drop), yi = float(yTop);
    // Outer corners at the base's height and inner corners at the top, in the same order: front
    // left, front right, back right, back left. Side k runs from corner k to the next, with the
    // last one returning to the first.
    const Vec3 o[4] = {{float(outer.x0), yo, float(outer.z1)}, {float(outer.x1), yo, float(outer.z1)},
                       {float(outer.x1), yo, float(outer.z0)}, {float(outer.x0), yo, float(outer.z0)}};
    const Vec3 in[4] = {{float(inner.x0), yi, float(inner.z1)}, {float(inner.x1), yi, float(inner.z1)},
                        {float(inner.x1), yi, float(inner.z0)}, {float(inner.x0), yi, float(inner.z0)}};
    for (int k = 0; k < 4; ++k) {
      const int l = (k + 1) % 4;
      const Vec3 edge = o[l] - o[k];
      // Holds for this order of corners: the front edge runs along +x, and (1, 0, 0) crossed with
      // up gives (0, 0, 1), away from the deck.
      const Vec3 outward = normalized(cross(edge, Vec3{0, 1, 0}));
      // The slope goes inwards by `chamfer` and up by `drop`; swapping the two amounts makes the
      // normal square to it, since -chamfer * drop + drop * chamfer = 0.
      const Vec3 n = normalized(outward * drop + Vec3{0, 1, 0} * chamfer);
      // Each side gets its own four vertices, so the normals are not blended around the corners
      // and the polished edge stays flat.
      const uint32_t a = polish.vertex(o[k], n, 0, 1), c = polish.vertex(o[l], n, 1, 1);
      const uint32_t d = polish.vertex(in[l], n, 1, 0), f = polish.vertex(in[k], n, 0, 0);
      addFacing(polish, a, c, d);
      addFacing(polish, a, d, f);
    }
  }
  const int polishNode = model.meshNode("BasePolish", std::move(polish), surface(0xD7D8DA, 0.08, 1));

  const KeyboardLayout& keys = laptopKeyboard();
  const double pitch = 0.0186, gap = 0.0026, wellDepth = 0.0014, margin = 0.0015;
  const double fieldW = keys.columns * pitch, fieldD = keys.rows * pitch;
  // The back left corner of the key field at the height of the well's floor, 20 mm in front of the
  // deck's back edge. keyCap adds its offsets to this point.
  const Vec3 field{float(-fieldW / 2), float(yTop - wellDepth), float(zBack + 0.020)};
  const Rect well{field.x - margin, field.z - margin, field.x + fieldW + margin, field.z + fieldD + margin};
  const double grilleIn = fieldW / 2 + margin + 0.003, grilleOut = b.max.x - 0.0055;
  // One rectangle and its mirror image. They share the key well's z range, which keeps the number
  // of grid lines in the top plate low.
  const Rect grilles[2] = {{-grilleOut, well.z0, -grilleIn, well.z1}, {grilleIn, well.z0, grilleOut, well.z1}};
  const double padW = 0.150, padD = 0.075, padZ0 = well.z1 + 0.012;
  // Both size checks run before any hole is cut, because plate() needs the holes inside its
  // outline. At least 3 mm must remain between the trackpad and the inner edge of the chamfer.
  if (padZ0 + padD > inner.z1 - 0.003) fail(e, "the deck is too shallow for the trackpad");
  const Rect pad{-padW / 2, padZ0, padW / 2, padZ0 + padD};
  if (grilleOut <= grilleIn) fail(e, "the deck is too narrow for the keyboard");

  // The holes are the same rectangles that recess() gets below, so the hollows' walls meet the
  // plate's edges.
  const int palmNode = model.meshNode("PalmRest", plate(inner, {well, grilles[0], grilles[1], pad}, yTop), kAluminium);
  const int wellNode = model.meshNode("KeyWell", recess(well, yTop, wellDepth), surface(0x050506, 0.87, 0));
  Mesh grilleMesh = recess(grilles[0], yTop, 0.0004);
  grilleMesh.append(recess(grilles[1], yTop, 0.0004));
  const int grilleNode = model.meshNode("SpeakerGrilles", std::move(grilleMesh), surface(0x020202, 0.9, 1));
  // The floor lies 0.1 + 0.3 = 0.4 mm below the deck, so the pad is seen slightly sunk.
  const int padNode = model.meshNode("Trackpad", recess(pad, yTop - 0.0001, 0.0003), surface(0xDADBDD, 0.38, 1));

  const int legends = model.texture(legendsPng);
  // The touch key is kept out of the common mesh so that it can have its own material without the
  // legends image. The cap tops lie 0.3 mm below the deck, 1.1 mm above the well's floor, which
  // keeps them clear of the shut lid.
  Mesh caps, sensor;
  for (const KeyCap& k : keys.keys) {
    (k.touchId ? sensor : caps).append(keyCap(k, pitch, gap, field, field.y, yTop - 0.0003));
  }
  // Keys are drawn white through the legends image until the deck material takes over.
  const int keysNode = model.meshNode("Keys", std::move(caps), surface(0xFFFFFF, 0.82, 0), legends);
  const int touchNode = model.meshNode("TouchId", std::move(sensor), surface(0x070708, 0.82, 0));

  // The hinge barrel along x at the pivot.
  const double barrel = 0.0045, barrelHalf = 0.112;
  // The profile lists pairs of radius and distance along the axis, starting at -0.112 on x, so the
  // barrel is 0.224 m long and closed at both ends by the points of radius 0.
  const int hingeNode = model.meshNode(
      "Hinge",
      lathe({float(-barrelHalf), pivot.y, pivot.z}, ex,
            {{0, 0}, {barrel, 0}, {barrel, 0}, {barrel, 2 * barrelHalf}, {barrel, 2 * barrelHalf}, {0, 2 * barrelHalf}}, 32, false),
      surface(0x2A2B2E, 0.4, 1));

  // The lid at its rest angle, in the frame (x, along the lid, out of the screen).
  const Vec3 rel = v3(s.center) - pivot;
  // The screen's centre split into a distance up the lid and an offset out of it, both seen from
  // the pivot. The lid's size follows from these, so moving the screen in the row moves the lid's
  // top edge and faces with it.
  const double screenAt = dot(rel, along), screenOut = dot(rel, facing);
  // The lid's front lies one kLayer behind the screen and its back 5.5 mm behind that; it reaches
  // 4.5 mm past the screen's upper edge.
  const double frontOut = screenOut - kLayer, backOut = frontOut - 0.0055;
  const double lidTop = screenAt + s.height / 2 + 0.0045;
  const double lidW = b.max.x - b.min.x;
  Mesh shell;
  {
    const float x0 = float(b.min.x), x1 = float(b.max.x), w = float(lidW);
    const float s0 = 0, s1 = float(lidTop), f = float(frontOut), k = float(backOut);
    // Starts at the high x end and runs towards low x, so that u goes from left to right as seen
    // from behind. The shell has no front face, because the bezel fills that side.
    shell.append(grid({x1, s0, k}, {-w, 0, 0}, {0, s1 - s0, 0}, {0, 0, -1}, 0, 1, 1, 0));     // back
    shell.append(grid({x0, s1, k}, {w, 0, 0}, {0, 0, f - k}, {0, 1, 0}, 0, 0, 1, 1));         // top edge
    shell.append(grid({x0, s0, k}, {w, 0, 0}, {0, 0, f - k}, {0, -1, 0}, 0, 0, 1, 1));        // hinge edge
    shell.append(grid({x0, s0, k}, {0, 0, f - k}, {0, s1 - s0, 0}, {-1, 0, 0}, 0, 1, 1, 0));  // sides
    shell.append(grid({x1, s0, k}, {0, 0, f - k}, {0, s1 - s0, 0}, {1, 0, 0}, 0, 1, 1, 0));
  }
  const int lidNode = model.meshNode("Lid", placed(std::move(shell), pivot, ex, along, facing), kAluminium);
  Mesh bezel = grid({float(b.min.x), 0, float(frontOut)}, {float(lidW), 0, 0}, {0, float(lidTop), 0}, {0, 0, 1}, 0, 1, 1, 0);
  const int bezelNode = model.meshNode("Bezel", placed(std::move(bezel), pivot, ex, along, facing), surface(0x0A0A0B, 0.2, 0));
  // Already in model space, as it is built from the row's tilted rectangle, so it does not go
  // through placed().
  const int screenNode = model.meshNode("Screen", screenMesh(s), kScreenGlass);
  const int lidPivot = model.groupNode("LidPivot", {lidNode, bezelNode, screenNode});

  // Lid, bezel and screen are reached through the pivot node and so do not appear among the roots.
  return model.finish({baseNode, polishNode, palmNode, wellNode, grilleNode, padNode, keysNode, touchNode, hingeNode,
                       lidPivot});
}

// ---------------------------------------------------------------- backdrop

// A cyclorama: a wall at the back (min z) that curves into the floor (min y) and runs
// to the front (max z). Texture coordinates span the surface: u across x, v from the
// top of the wall (0) to the front edge of the floor (1).
Document cyclorama(const ShowcaseCatalogEntry& e) {
  if (!e.bounds) fail(e, "a backdrop needs bounds");
  const auto& b = *e.bounds;
  // The curve may not be larger than the wall is high or the floor is deep, or it would overshoot
  // the bounds. A backdrop 3 m high and 5 m deep gets the full 0.8 m.
  const double radius = std::min({0.8, b.max.y - b.min.y, b.max.z - b.min.z});
  struct P {
    double y, z, ny, nz;
  };
  // The cross-section from the top of the wall down to the front of the floor. Each point has a
  // normal, first towards the front and in the end straight up.
  std::vector<P> profile{{b.max.y, b.min.z, 0, 1}};
  const int arcs = 16;
  for (int i = 0; i <= arcs; ++i) {
    const double a = 0.5 * kPi * i / arcs;  // 0 on the wall, quarter turn on the floor
    const double cy = b.min.y + radius, cz = b.min.z + radius;
    // At angle 0 this is a point on the wall with normal (0, 1), at a quarter turn one on the
    // floor with normal (1, 0). The curve therefore joins both straight parts without a crease in
    // the shading.
    profile.push_back({cy - radius * std::sin(a), cz - radius * std::cos(a), std::sin(a), std::cos(a)});
  }
  profile.push_back({b.min.y, b.max.z, 1, 0});
  // Running length of the cross-section up to each point. Using it for v spreads the image evenly
  // over wall, curve and floor; counting points instead would squeeze most of it into the densely
  // divided curve.
  std::vector<double> along{0};
  for (size_t i = 1; i < profile.size(); ++i) {
    along.push_back(along.back() + std::hypot(profile[i].y - profile[i - 1].y, profile[i].z - profile[i - 1].z));
  }
  Mesh m;
  const int cols = 16;
  for (size_t j = 0; j < profile.size(); ++j) {
    for (int i = 0; i <= cols; ++i) {
      const double x = b.min.x + (b.max.x - b.min.x) * i / cols;
      m.vertex({float(x), float(profile[j].y), float(profile[j].z)}, normalized({0, float(profile[j].ny), float(profile[j].nz)}),
               float(double(i) / cols), float(along[j] / along.back()));
    }
  }
  // 17 vertices per row for 16 columns. Quad (j, i) joins vertex j * 17 + i to its right neighbour
  // and to the two at the same place in the next row.
  const auto row = uint32_t(cols + 1);
  for (uint32_t j = 0; j + 1 < profile.size(); ++j) {
    for (uint32_t i = 0; i < uint32_t(cols); ++i) {
      const uint32_t p = j * row + i;
      addFacing(m, p, p + 1, p + row + 1);
      addFacing(m, p, p + row + 1, p + row);
    }
  }
  Model model(e);
  const int node = model.meshNode("Cyclorama", std::move(m), surface(0xE9E6E1, 0.95, 0));
  return model.finish({node});
}

// ---------------------------------------------------------------- props

// A faceted crystal: a hexagonal column from `base` along `axis` with a pointed tip.
Mesh crystal(Vec3 base, Vec3 axis, double radius, double height, double tip, double twist = 0) {
  const Vec3 a = normalized(axis);
  // A helper direction that is not nearly parallel to the axis, or the cross product below would
  // shrink to zero and could not be normalised. An upright crystal has a.y = 1 and so uses x.
  const Vec3 side = std::fabs(a.y) < 0.9 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
  const Vec3 e1 = normalized(cross(side, a)), e2 = cross(a, e1);
  auto ring = [&](int k, double h) {
    // Six corners 60 degrees apart, turned by `twist`. Index 6 falls on corner 0 again, which
    // closes the column when the loop asks for k + 1.
    const double t = twist + 2 * kPi * k / 6;
    return base + a * h + (e1 * std::cos(t) + e2 * std::sin(t)) * radius;
  };
  const Vec3 apex = base + a * (height + tip);
  Mesh m;
  for (int k = 0; k < 6; ++k) {
    const Vec3 p0 = ring(k, 0), p1 = ring(k + 1, 0), q0 = ring(k, height), q1 = ring(k + 1, height);
    const Vec3 n = normalized(cross(p1 - p0, q0 - p0));
    const Vec3 out = normalized((p0 + p1) * 0.5 - base);
    // The cross product may point either way, so it is turned to agree with the direction from the
    // axis to the middle of the side. The tip faces get the same treatment with a direction that
    // also leans upwards.
    const Vec3 wall = dot(n, out) < 0 ? n * -1.0 : n;
    const uint32_t i0 = m.vertex(p0, wall, 0, 1), i1 = m.vertex(p1, wall, 1, 1);
    const uint32_t i2 = m.vertex(q1, wall, 1, 0), i3 = m.vertex(q0, wall, 0, 0);
    addFacing(m, i0, i1, i2);
    addFacing(m, i0, i2, i3);
    Vec3 tn = normalized(cross(q1 - q0, apex - q0));
    if (dot(tn, out + a) < 0) tn = tn * -1.0;
    // No vertex is shared between faces, not even the apex, because a shared one could hold just
    // one normal and the facets would look rounded.
    const uint32_t t0 = m.vertex(q0, tn, 0, 1), t1 = m.vertex(q1, tn, 1, 1), t2 = m.vertex(apex, tn, 0.5f, 0);
    addFacing(m, t0, t1, t2);
  }
  std::vector<Point2> hex;
  // The same angles as ring(), expressed in the e1-e2 plane, so the bottom polygon meets the lower
  // edges of the sides. Its normal points away from the tip.
  for (int k = 0; k < 6; ++k) hex.push_back({radius * std::cos(twist + 2 * kPi * k / 6), radius * std::sin(twist + 2 * kPi * k / 6)});
  m.append(flatPolygon(hex, base, e1, e2, a * -1.0));
  return m;
}

// Smooth value noise on the sphere of directions, for pebbles and rocks.
double lumpy(Vec3 d, double seed, double amount) {
  // The first product stays within 1 and the second within 0.5, so the factor lies within 1 plus
  // or minus 1.5 * amount: for 0.08 that is 0.88 to 1.12. The seed shifts the waves, so the same
  // seed gives the same stone on each run.
  const double n = std::sin(3.1 * d.x + seed) * std::sin(2.3 * d.y + 1.7 * seed) * std::sin(2.7 * d.z + 0.6 * seed) +
                   0.5 * std::sin(5.3 * d.x + 2.1 * d.z + seed) * std::sin(4.1 * d.y + 0.3 * seed);
  return 1 + amount * n;
}

// A column of irregular outline (counter-clockwise in x-z) standing from y0 to y1.
Mesh column(const std::vector<Point2>& outlineXZ, double y0, double y1) {
  // prismZ extrudes along z; turn it so the extrusion runs up y (x stays, outline y -> -z).
  std::vector<Point2> flipped;
  // Negating y mirrors the outline and would turn it clockwise; walking it backwards restores the
  // counter-clockwise order.
  for (auto it = outlineXZ.rbegin(); it != outlineXZ.rend(); ++it) flipped.push_back({it->x, -it->y});
  Mesh m = prismZ(flipped, y0, y1);
  // The outline point (0.5, -0.2) was flipped to (0.5, 0.2) and extruded to height h; here it
  // becomes (0.5, h, -0.2), back at its own z with the extrusion upright.
  for (Vec3& p : m.positions) p = {p.x, p.z, -p.y};
  for (Vec3& n : m.normals) n = {n.x, n.z, -n.y};
  // The turn keeps each triangle's winding consistent with its normal (a proper rotation).
  return m;
}

Mesh cloud(const std::vector<std::pair<Vec3, double>>& puffs) {
  Mesh m;
  // The puffs are flattened to 85 percent of their height. They are simply added together, so
  // overlapping ones keep their hidden inner surfaces.
  for (const auto& [c, r] : puffs) m.append(blob(c, {float(r), float(r * 0.85), float(r)}, 16, 24, nullptr));
  return m;
}

using PropBuilder = std::function<Mesh()>;

// The key is the catalog id. A new prop needs an entry here whose shape fits the bounds in its
// row, since finish() compares them.
const std::map<std::string, PropBuilder>& propBuilders() {
  static const std::map<std::string, PropBuilder> builders = {
      {"prop_sphere", [] { return blob({0, 0, 0}, {0.05f, 0.05f, 0.05f}, 24, 48, nullptr); }},
      {"prop_cube", [] { return box({-0.045f, -0.045f, -0.045f}, {0.045f, 0.045f, 0.045f}); }},
      {"prop_torus", [] { return torus({0, 0, 0}, 0.04, 0.015, 48, 20); }},
      {"prop_cone", [] { return lathe({0, 0, 0}, {0, 1, 0}, {{0, 0}, {0.045, 0}, {0.045, 0}, {0, 0.1}}, 48, false); }},
      {"prop_capsule",
       [] {
         std::vector<Point2> profile;
         const double r = 0.025, h = 0.05;
         // The lower quarter circle, from (0, 0) out to (r, r). The second loop runs from (r, r +
         // h) to the top at 2r + h = 0.1, and the step between the two loops forms the straight
         // side.
         for (int i = 0; i <= 8; ++i) profile.push_back({r * std::sin(0.5 * kPi * i / 8), r - r * std::cos(0.5 * kPi * i / 8)});
         for (int i = 0; i <= 8; ++i) profile.push_back({r * std::cos(0.5 * kPi * i / 8), r + h + r * std::sin(0.5 * kPi * i / 8)});
         return lathe({0, 0, 0}, {0, 1, 0}, profile, 40, false);
       }},
      {"prop_pebble_a", [] { return blob({0, 0.022f, 0}, {0.05f, 0.022f, 0.038f}, 20, 32, [](Vec3 d) { return lumpy(d, 0.4, 0.06); }); }},
      {"prop_pebble_b", [] { return blob({0, 0.018f, 0}, {0.036f, 0.018f, 0.034f}, 20, 32, [](Vec3 d) { return lumpy(d, 1.9, 0.08); }); }},
      {"prop_pebble_c", [] { return blob({0, 0.026f, 0}, {0.06f, 0.026f, 0.03f}, 20, 32, [](Vec3 d) { return lumpy(d, 3.3, 0.05); }); }},
      {"prop_crystal_shard", [] { return crystal({0, -0.05f, 0}, {0, 1, 0}, 0.012, 0.075, 0.025); }},
      {"prop_crystal_cluster",
       [] {
         // One upright crystal with three smaller ones leaning outwards. The base of a leaning
         // crystal is square to its axis, so part of it dips below y = 0 and the row's lower bound
         // has to include that.
         Mesh m = crystal({0, 0, 0}, {0, 1, 0}, 0.014, 0.07, 0.022);
         m.append(crystal({0.016f, 0, 0.004f}, {0.45f, 1, 0.1f}, 0.01, 0.045, 0.016, 0.3));
         m.append(crystal({-0.014f, 0, 0.008f}, {-0.5f, 1, 0.25f}, 0.009, 0.04, 0.014, 0.7));
         m.append(crystal({0.002f, 0, -0.016f}, {0.1f, 1, -0.55f}, 0.008, 0.035, 0.012, 0.2));
         return m;
       }},
      {"prop_split_basalt",
       [] {
         // Two columns that face each other across a gap of about 0.06 at the back and 0.04 at the
         // front. The second is shorter, 0.92 against 1.0.
         Mesh m = column({{-0.5, -0.22}, {-0.03, -0.3}, {-0.02, 0.26}, {-0.44, 0.2}, {-0.52, 0.02}}, 0, 1.0);
         m.append(column({{0.03, -0.28}, {0.48, -0.24}, {0.52, 0.05}, {0.42, 0.24}, {0.02, 0.27}}, 0, 0.92));
         return m;
       }},
      {"prop_cloud_a", [] { return cloud({{{0, 0, 0}, 0.035}, {{0.035f, -0.008f, 0.004f}, 0.026}, {{-0.034f, -0.01f, -0.002f}, 0.024}, {{0.012f, 0.016f, -0.006f}, 0.024}}); }},
      {"prop_cloud_b", [] { return cloud({{{0, 0, 0}, 0.03}, {{0.03f, -0.006f, 0}, 0.022}, {{-0.028f, -0.008f, 0.004f}, 0.02}}); }},
      {"prop_cloud_c", [] { return cloud({{{0, 0, 0}, 0.032}, {{0.04f, -0.006f, 0.006f}, 0.025}, {{-0.042f, -0.01f, -0.004f}, 0.022}, {{0.07f, -0.014f, 0}, 0.016}, {{-0.012f, 0.018f, 0.004f}, 0.022}}); }},
      {"podium_round",
       [] {
         // The profile goes from the centre of the underside to the rim, up the wall to 0.19, in
         // over a bevel of 0.01 to the top at 0.2, and back to the centre.
         return lathe({0, 0, 0}, {0, 1, 0}, {{0, 0}, {0.5, 0}, {0.5, 0}, {0.5, 0.19}, {0.49, 0.2}, {0.49, 0.2}, {0, 0.2}}, 96, false);
       }},
      {"podium_square",
       [] {
         const double radii[4] = {0.02, 0.02, 0.02, 0.02};
         return column(roundedRect(-0.4, -0.4, 0.4, 0.4, radii, 6), 0, 0.16);
       }},
  };
  return builders;
}

Document prop(const ShowcaseCatalogEntry& e) {
  const auto& builders = propBuilders();
  const auto it = builders.find(e.id);
  // A catalog row alone is not enough for a prop; without a builder under the same id it stops
  // here.
  if (it == builders.end()) fail(e, "no model is made for this prop");
  Model model(e);
  const int body = model.meshNode("Body", it->second(), surface(0xBFBFBF, 0.5, 0));
  return model.finish({body});
}

}  // namespace

// The legends image is used only by the laptop, so for the other models its content has no effect.
// The result is a complete document that has passed the bounds check.
Document buildModel(const ShowcaseCatalogEntry& entry, const std::vector<uint8_t>& legendsPng) {
  using kestrune::ShowcaseAssetKind;
  switch (entry.kind) {
    case ShowcaseAssetKind::device: {
      const std::string scene = entry.scene.value_or("");
      // Tested before the scene, so a device with a lid rig is built as a laptop whatever its
      // scene says.
      if (entry.lidRig) return laptop(entry, legendsPng);
      if (scene == "duo") return foldable(entry);
      if (scene == "android") return phone(entry, Cutout::punchHole);
      if (scene == "iphone") return phone(entry, Cutout::island);
      // Does not return, so control cannot run on into the backdrop case below.
      fail(entry, "no model is made for a device of scene \"" + scene + "\"");
    }
    case ShowcaseAssetKind::backdrop:
      return cyclorama(entry);
    case ShowcaseAssetKind::prop:
      return prop(entry);
    case ShowcaseAssetKind::environment:
      break;
  }
  fail(entry, "an environment is not a model");
}

}  // namespace showcase_models
