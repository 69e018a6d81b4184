#include "app/services/render3d/software_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/services/render3d/glb_fixture_test.h"
#include "app/services/render3d/glb_loader.h"

namespace kestrune::render3d {
namespace {

Camera3D front(double distance = 5) {
  Camera3D c;
  c.distance = distance;
  c.fovDegrees = 40;
  return c;
}

std::shared_ptr<const Mesh3D> mesh(std::vector<float> positions, std::vector<std::uint32_t> indices, int material,
                                   bool normals = true) {
  auto m = std::make_shared<Mesh3D>();
  if (normals) {
    for (std::size_t i = 0; i < positions.size(); i += 3) m->normals.insert(m->normals.end(), {0, 0, 1});
  }
  m->positions = std::move(positions);
  m->indices = std::move(indices);
  m->materialIndex = material;
  return m;
}

// Two materials: mid grey (rough, not metallic) and red.
RenderScene sceneOf(std::vector<std::shared_ptr<const Mesh3D>> meshes) {
  RenderScene s;
  s.meshes = std::move(meshes);
  s.materials = {{0, 1, 0.5, 0.5, 0.5, nullptr}, {0, 1, 1, 0, 0, nullptr}};
  s.minX = s.minY = s.minZ = -1;
  s.maxX = s.maxY = s.maxZ = 1;
  return s;
}

const std::vector<float> kBigTriangle = {-1, -1, 0, 1, -1, 0, 0, 1, 0};

std::array<int, 4> pixel(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
  const std::uint8_t* p = rgba.data() + 4 * (static_cast<std::size_t>(y) * width + x);
  return {p[0], p[1], p[2], p[3]};
}

std::vector<std::uint8_t> draw(const RenderScene& scene, int w, int h, bool flat = false,
                               std::optional<int> screen = std::nullopt, const TexturePixels* texture = nullptr) {
  EnvironmentMap env = EnvironmentMap::procedural();
  return SoftwareRenderer::rasterize(front(), env, flat, h, scene, screen, texture, w);
}

int covered(const std::vector<std::uint8_t>& rgba) {
  int n = 0;
  for (std::size_t i = 3; i < rgba.size(); i += 4) n += rgba[i] == 255;
  return n;
}

TEST(Camera3D, EyeUpAndProjection) {
  Camera3D c;
  c.target = {1, 2, 3};
  c.distance = 2;
  c.yaw = std::numbers::pi / 2;
  c.pitch = 0;
  auto eye = c.eyePosition();
  EXPECT_NEAR(eye[0], 3, 1e-12);
  EXPECT_NEAR(eye[1], 2, 1e-12);
  EXPECT_NEAR(eye[2], 3, 1e-12);
  c.pitch = std::numbers::pi / 6;
  EXPECT_NEAR(c.eyePosition()[1], 3, 1e-12);

  struct Case {
    double roll;
    std::array<double, 3> up;
  };
  // Looking along -z from +z: a quarter turn (right-hand about -z) takes up to +x.
  const Case cases[] = {{0, {0, 1, 0}}, {std::numbers::pi / 2, {1, 0, 0}}, {std::numbers::pi, {0, -1, 0}},
                        {-std::numbers::pi / 2, {-1, 0, 0}}};
  for (const Case& k : cases) {
    Camera3D r = front();
    r.roll = k.roll;
    const auto up = r.upVector();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(up[i], k.up[i], 1e-12) << k.roll;
  }
  EXPECT_EQ(front().upVector(), (std::array<double, 3>{0, 1, 0}));  // exactly

  // The target projects to the centre; near and far land on clip depth -1 and +1.
  Camera3D f = front(5);
  const auto m = f.viewProjection(2, 1, 9);
  auto project = [&](double x, double y, double z) {
    const double cx = m[0] * x + m[1] * y + m[2] * z + m[3];
    const double cy = m[4] * x + m[5] * y + m[6] * z + m[7];
    const double cz = m[8] * x + m[9] * y + m[10] * z + m[11];
    const double cw = m[12] * x + m[13] * y + m[14] * z + m[15];
    return std::array<double, 3>{cx / cw, cy / cw, cz / cw};
  };
  EXPECT_NEAR(project(0, 0, 0)[0], 0, 1e-12);
  EXPECT_NEAR(project(0, 0, 4)[2], -1, 1e-12);
  EXPECT_NEAR(project(0, 0, -4)[2], 1, 1e-12);
  const double half = std::tan(20 * std::numbers::pi / 180) * 5;
  EXPECT_NEAR(project(0, half, 0)[1], 1, 1e-12);      // top of the field of view
  EXPECT_NEAR(project(2 * half, 0, 0)[0], 1, 1e-12);  // aspect 2 widens it
}

TEST(RenderScene, TakesOverMeshesAndFlattensMaterials) {
  Scene3D scene = GlbLoader::parse(testing::boxAndScreenGlb());
  RenderScene rs = RenderScene::fromScene(scene);
  EXPECT_EQ(rs.meshes[0], scene.meshes[0]);  // shared, not copied
  ASSERT_EQ(rs.materials.size(), 2u);
  EXPECT_NEAR(rs.materials[0].baseB, 102 / 255.0, 1e-12);
  EXPECT_EQ(rs.materials[0].metallic, 0.5);
  EXPECT_DOUBLE_EQ(rs.maxY, 2);
  EXPECT_DOUBLE_EQ(rs.boundingRadius(), scene.boundingRadius());
}

TEST(SoftwareRenderer, ABandEqualsTheSameRowsOfTheWholeFrame) {
  RenderScene scene = RenderScene::fromScene(GlbLoader::parse(testing::boxAndScreenGlb()));
  Camera3D cam = front(9);
  cam.yaw = 0.5;
  cam.pitch = 0.3;
  const int w = 80, h = 97;
  EnvironmentMap env = EnvironmentMap::procedural();
  const auto whole = SoftwareRenderer::rasterize(cam, env, false, h, scene, 1, nullptr, w);
  ASSERT_GT(covered(whole), 500);
  for (auto [r0, r1] : std::vector<std::pair<int, int>>{{0, 48}, {48, 97}, {13, 14}, {30, 77}}) {
    const auto band = SoftwareRenderer::rasterize(cam, env, false, h, scene, 1, nullptr, w, r0, r1);
    ASSERT_EQ(band.size(), static_cast<std::size_t>(w) * (r1 - r0) * 4);
    EXPECT_TRUE(std::equal(band.begin(), band.end(), whole.begin() + static_cast<std::ptrdiff_t>(w) * r0 * 4))
        << r0 << ".." << r1;
  }
}

TEST(SoftwareRenderer, GeometryEdgeCases) {
  const RenderScene big = sceneOf({mesh(kBigTriangle, {0, 1, 2}, 0)});
  const auto reference = draw(big, 64, 64);
  const int area = covered(reference);
  ASSERT_GT(area, 300);
  EXPECT_EQ(pixel(reference, 64, 0, 0), (std::array<int, 4>{0, 0, 0, 0}));

  // Both windings draw the same pixels.
  EXPECT_EQ(draw(sceneOf({mesh(kBigTriangle, {0, 2, 1}, 0)}), 64, 64), reference);
  // Zero screen area draws nothing.
  EXPECT_EQ(covered(draw(sceneOf({mesh({-1, -1, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 2}, 0)}), 64, 64)), 0);
  // One corner behind the eye: the whole triangle is skipped.
  EXPECT_EQ(covered(draw(sceneOf({mesh({-1, -1, 0, 1, -1, 0, 0, 1, 6}, {0, 1, 2}, 0)}), 64, 64)), 0);
  // Seven indices draw two triangles; an index outside the mesh skips its triangle.
  std::vector<float> two = kBigTriangle;
  two.insert(two.end(), {-1, 1, 0, 1, 1, 0, 0, -1, 0});
  const int both = covered(draw(sceneOf({mesh(two, {0, 1, 2, 3, 4, 5, 0}, 0)}), 64, 64));
  EXPECT_GT(both, area);
  EXPECT_EQ(covered(draw(sceneOf({mesh(two, {0, 1, 2, 3, 4, 9}, 0)}), 64, 64)), area);
}

TEST(SoftwareRenderer, TheEarlierOfCoincidentTrianglesKeepsEveryPixel) {
  const auto greyFirst = draw(sceneOf({mesh(kBigTriangle, {0, 1, 2}, 0), mesh(kBigTriangle, {0, 1, 2}, 1)}), 64, 64);
  const auto redFirst = draw(sceneOf({mesh(kBigTriangle, {0, 1, 2}, 1), mesh(kBigTriangle, {0, 1, 2}, 0)}), 64, 64);
  EXPECT_EQ(greyFirst, draw(sceneOf({mesh(kBigTriangle, {0, 1, 2}, 0)}), 64, 64));
  EXPECT_EQ(redFirst, draw(sceneOf({mesh(kBigTriangle, {0, 1, 2}, 1)}), 64, 64));
  // Within one index list too.
  EXPECT_EQ(draw(sceneOf({mesh(kBigTriangle, {0, 1, 2, 2, 0, 1}, 1)}), 64, 64), redFirst);
}

TEST(SoftwareRenderer, ShadingModels) {
  // Values at the centre of a camera-facing mid-grey triangle (roughness 1, not metallic)
  // under the procedural sky and the default key light.
  struct Case {
    const char* name;
    bool normals;
    bool flat;
    int material;
    std::array<int, 4> rgba;
  };
  const Case cases[] = {
      {"no normals", false, false, 0, {108, 108, 108, 255}},        // 0.85 x 0.5
      {"no normals, red", false, true, 1, {216, 0, 0, 255}},        // 0.85 x 1
      {"flat", true, true, 0, {117, 117, 117, 255}},                // 0.5 x (0.82 + 0.18 NdotL)
      {"full", true, false, 0, {91, 91, 91, 255}},
  };
  for (const Case& c : cases) {
    const auto out = draw(sceneOf({mesh(kBigTriangle, {0, 1, 2}, c.material, c.normals)}), 65, 65, c.flat);
    const auto p = pixel(out, 65, 32, 32);
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(p[ch], c.rgba[ch], 1) << c.name << " channel " << ch;
  }
}

TEST(SoftwareRenderer, ComputeScreenUVsPutsTheTopLeftAtTheOrigin) {
  const std::vector<float> pos = {-2, -1, 0, 2, -1, 0, 2, 1, 0, -2, 1, 0};
  const std::vector<float> nrm = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  EXPECT_EQ(SoftwareRenderer::computeScreenUVs(pos, nrm), (std::vector<float>{0, 1, 1, 1, 1, 0, 0, 0}));
  // A screen facing up uses +z as its reference axis; a degenerate extent becomes 1.
  const std::vector<float> flat = {0, 0, 0, 1, 0, 0, 1, 0, 1};
  const std::vector<float> upN = {0, 1, 0, 0, 1, 0, 0, 1, 0};
  const auto uv = SoftwareRenderer::computeScreenUVs(flat, upN);
  EXPECT_FLOAT_EQ(uv[1], 1);  // z = 0 is the bottom
  EXPECT_FLOAT_EQ(uv[5], 0);  // z = 1 the top
  EXPECT_FLOAT_EQ(uv[0] + uv[2], 1);  // the x extent maps across 0..1 (mirrored by the up axis)
  const auto line = SoftwareRenderer::computeScreenUVs({0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 1});
  EXPECT_EQ(line, (std::vector<float>{0, 1, 0, 1}));
}

TEST(SoftwareRenderer, TheScreenShowsItsTextureThroughPlanarCoordinates) {
  // Quadrants red, green (top row), blue, white (bottom row).
  TexturePixels tex;
  tex.width = 2;
  tex.height = 2;
  tex.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const std::vector<float> quad = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  auto withUvs = [&](bool normals, std::vector<float> uvs) {
    auto m = std::make_shared<Mesh3D>(*mesh(quad, {0, 1, 2, 0, 2, 3}, 1, normals));
    m->uvs = std::move(uvs);
    return std::shared_ptr<const Mesh3D>(m);
  };
  auto dominant = [](std::array<int, 4> p) {
    if (p[0] > 200 && p[1] > 200 && p[2] > 200) return 'w';
    if (p[0] > p[1] + 60 && p[0] > p[2] + 60) return 'r';
    if (p[1] > p[0] + 60 && p[1] > p[2] + 60) return 'g';
    if (p[2] > p[0] + 60 && p[2] > p[1] + 60) return 'b';
    return '?';
  };
  // Stored uvs upside down: ignored because the screen has normals.
  const auto shown = draw(sceneOf({withUvs(true, {0, 0, 1, 0, 1, 1, 0, 1})}), 64, 64, false, 1, &tex);
  EXPECT_EQ(dominant(pixel(shown, 64, 24, 24)), 'r');
  EXPECT_EQ(dominant(pixel(shown, 64, 40, 24)), 'g');
  EXPECT_EQ(dominant(pixel(shown, 64, 24, 40)), 'b');
  EXPECT_EQ(dominant(pixel(shown, 64, 40, 40)), 'w');
  // Without normals the stored coordinates are used (here upside down), at 85 %.
  const auto stored = draw(sceneOf({withUvs(false, {0, 0, 1, 0, 1, 1, 0, 1})}), 64, 64, false, 1, &tex);
  EXPECT_EQ(pixel(stored, 64, 24, 24), (std::array<int, 4>{0, 0, 216, 255}));
  // The screen keeps nearest sampling and the full model with flat shading on; another
  // material with the same picture as its own texture is sampled bilinearly and lit flat.
  EXPECT_EQ(draw(sceneOf({withUvs(true, {})}), 64, 64, true, 1, &tex), shown);
  RenderScene textured = sceneOf({withUvs(true, {0, 1, 1, 1, 1, 0, 0, 0})});
  textured.materials[1].texture = std::make_shared<TexturePixels>(tex);
  const auto flatOut = draw(textured, 64, 64, true);
  const auto mid = pixel(flatOut, 64, 32, 32);  // where all four texels blend
  EXPECT_GT(mid[0], 80);
  EXPECT_GT(mid[1], 80);
  EXPECT_GT(mid[2], 80);
}

TEST(SoftwareRenderer, AnOversizedFrameIsRefused) {
  EnvironmentMap env = EnvironmentMap::procedural();
  EXPECT_THROW(SoftwareRenderer::rasterize(front(), env, false, 20000, sceneOf({}), std::nullopt, nullptr, 20000, 0, 1),
               std::length_error);
}

}  // namespace
}  // namespace kestrune::render3d
