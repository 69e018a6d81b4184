/*
 * Draws a scene into RGBA8 pixels on the CPU, one triangle at a time. For each mesh, rasterize
 * picks material, texture and coordinates, projects corners into a shared TriangleScratch, then
 * walks the clipped bounding box and depth-tests, shades and writes each covered pixel at once.
 * Projection uses the full frame size, while the colour and depth buffers hold just the requested
 * rows, which is why bands line up with the whole frame. computeScreenUVs runs before the
 * triangles of a screen mesh that has normals, and its result replaces the stored coordinates.
 */
#include "app/services/render3d/software_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace kestrune::render3d {

namespace {

// One set of corner values, reused by every triangle of a call.
struct TriangleScratch {
  // Corner values in structure-of-arrays form: sx and sy are in frame pixels, iw is 1 / clip w,
  // and wx, wy, wz are the untransformed position. project leaves u, v and the normals alone, so
  // read them only when the mesh is textured or has normals.
  double sx[3], sy[3], depth[3], iw[3], u[3], v[3], wx[3], wy[3], wz[3], nx[3], ny[3], nz[3];

  // False when the corner lies at or behind the eye plane.
  bool project(int corner, const double* m, const float* p, int width, int height) {
    const double x = p[0], y = p[1], z = p[2];
    const double cx = m[0] * x + m[1] * y + m[2] * z + m[3];
    const double cy = m[4] * x + m[5] * y + m[6] * z + m[7];
    const double cz = m[8] * x + m[9] * y + m[10] * z + m[11];
    const double cw = m[12] * x + m[13] * y + m[14] * z + m[15];
    // Written as a negation so that a NaN w is rejected too. Triangles are not clipped against the
    // eye plane: one rejected corner drops the whole triangle.
    if (!(cw > 1e-6)) return false;
    const double inv = 1 / cw;
    sx[corner] = (cx * inv * 0.5 + 0.5) * width;
    // Clip y points up and rows run down, hence the flip: in a 64-row frame y = 1 maps to 0 and y
    // = 0 to 32.
    sy[corner] = (1 - (cy * inv * 0.5 + 0.5)) * height;
    // Depth after the divide is linear across the screen, so the pixel loop may blend it with
    // plain barycentric weights.
    depth[corner] = cz * inv;
    iw[corner] = inv;
    wx[corner] = x;
    wy[corner] = y;
    wz[corner] = z;
    return true;
  }
};

std::uint8_t toByte(double v) {
  if (!(v > 0)) return 0;  // also a value that is not a number
  if (v >= 1) return 255;
  // Truncates rather than rounds: 0.425 gives 108.375 and so 108.
  return static_cast<std::uint8_t>(std::floor(v * 255));
}

// Leaves a vector at or below minLength unchanged, which avoids dividing by zero; callers must
// cope with a result that is not unit length.
void normaliseIfLong(double& x, double& y, double& z, double minLength) {
  const double len = std::sqrt(x * x + y * y + z * z);
  if (len > minLength) {
    x /= len;
    y /= len;
    z /= len;
  }
}

}  // namespace

std::vector<std::uint8_t> SoftwareRenderer::rasterize(const Camera3D& camera, EnvironmentMap& environment,
                                                      bool flatShade, int height, const RenderScene& scene,
                                                      std::optional<int> screenMaterialIndex,
                                                      const TexturePixels* screenTexture, int width, int rowStart,
                                                      int rowEnd) {
  // The negative default has to be replaced before the clamps, which would otherwise turn it into
  // an empty band.
  if (rowEnd < 0) rowEnd = height;
  rowStart = std::clamp(rowStart, 0, std::max(height, 0));
  rowEnd = std::clamp(rowEnd, rowStart, std::max(height, 0));
  if (width <= 0 || height <= 0 || rowEnd <= rowStart) return {};
  // Widened before multiplying, since 50000 x 50000 exceeds a 32-bit int. The limit applies to the
  // whole frame, even when one row is asked for.
  if (static_cast<std::int64_t>(width) * height > kMaxFramePixels) {
    throw std::length_error("A device frame of " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels is too large to rasterize.");
  }
  const int bandRows = rowEnd - rowStart;
  const std::size_t pixelCount = static_cast<std::size_t>(width) * bandRows;
  std::vector<std::uint8_t> rgba(pixelCount * 4, 0);
  // Starts beyond the far plane's depth of 1, so a surface within the view range beats an empty
  // pixel.
  std::vector<float> depthBuffer(pixelCount, 2.0f);

  double L[3] = {0.45, 0.7, 0.55};
  if (auto key = environment.keyDirection()) {
    L[0] = (*key)[0];
    L[1] = (*key)[1];
    L[2] = (*key)[2];
  }
  normaliseIfLong(L[0], L[1], L[2], 0);
  double K[3] = {1, 1, 1};
  if (auto color = environment.keyColor()) {
    K[0] = (*color)[0];
    K[1] = (*color)[1];
    K[2] = (*color)[2];
  }
  const bool hasEnvData = environment.data() != nullptr;

  double radius = scene.boundingRadius();
  // An empty or NaN extent would make the depth range meaningless. With radius 1 and distance 5
  // the planes lie at 3 and 8; the 0.01 floor keeps near positive when the camera is inside the
  // scene.
  if (!(radius > 0)) radius = 1;
  const double near = std::max(camera.distance - 2 * radius, 0.01);
  const double far = camera.distance + 2 * radius + 1;
  // The aspect comes from the full height, not bandRows, or each band would be stretched
  // differently.
  const auto M = camera.viewProjection(static_cast<double>(width) / height, near, far);
  const auto eye = camera.eyePosition();

  TriangleScratch t;
  int texel[3];
  double diffuse[3], reflected[3];

  for (const auto& meshPtr : scene.meshes) {
    const Mesh3D& mesh = *meshPtr;
    // An index outside the material list yields null, and the mesh is then drawn white,
    // non-metallic and with roughness 0.8.
    const RenderMaterial* material =
        mesh.materialIndex >= 0 && static_cast<std::size_t>(mesh.materialIndex) < scene.materials.size()
            ? &scene.materials[static_cast<std::size_t>(mesh.materialIndex)]
            : nullptr;
    const bool isScreen = screenTexture && screenMaterialIndex && *screenMaterialIndex == mesh.materialIndex;
    const TexturePixels* texture = isScreen ? screenTexture : (material ? material->texture.get() : nullptr);
    const std::size_t vertexCount = mesh.positions.size() / 3;
    const bool hasNormals = mesh.normals.size() == mesh.positions.size();
    std::vector<float> screenUvs;
    if (isScreen && hasNormals) screenUvs = computeScreenUVs(mesh.positions, mesh.normals);
    // A reference to one of two vectors, not a copy, so screenUvs must be declared at loop scope
    // to outlive it.
    const std::vector<float>& uvs = isScreen && hasNormals ? screenUvs : mesh.uvs;
    // A coordinate count that does not match the vertices falls back to the base colour, which
    // also keeps the uvs reads below in range.
    const bool textured = texture && uvs.size() == vertexCount * 2;
    const double baseR = material ? material->baseR : 1, baseG = material ? material->baseG : 1,
                 baseB = material ? material->baseB : 1;
    const double metallic = isScreen ? 0 : (material ? material->metallic : 0);
    const double roughness = isScreen ? 0.05 : (material ? material->roughness : 0.8);
    const bool flatModel = flatShade && !isScreen;
    const bool bilinear = flatShade && !isScreen;

    for (std::size_t first = 0; first + 3 <= mesh.indices.size(); first += 3) {
      bool usable = true;
      for (int c = 0; c < 3 && usable; ++c) {
        const std::uint32_t vi = mesh.indices[first + c];
        if (vi >= vertexCount) {
          usable = false;
          break;
        }
        if (!t.project(c, M.data(), &mesh.positions[3 * static_cast<std::size_t>(vi)], width, height)) {
          usable = false;
          break;
        }
        if (textured) {
          t.u[c] = uvs[2 * static_cast<std::size_t>(vi)];
          t.v[c] = uvs[2 * static_cast<std::size_t>(vi) + 1];
        }
        if (hasNormals) {
          t.nx[c] = mesh.normals[3 * static_cast<std::size_t>(vi)];
          t.ny[c] = mesh.normals[3 * static_cast<std::size_t>(vi) + 1];
          t.nz[c] = mesh.normals[3 * static_cast<std::size_t>(vi) + 2];
        }
      }
      if (!usable) continue;
      const double x0 = t.sx[0], y0 = t.sy[0], x1 = t.sx[1], y1 = t.sy[1], x2 = t.sx[2], y2 = t.sy[2];
      // Twice the signed screen area. Its sign follows the winding and cancels in the weights
      // below, so both windings are drawn.
      const double area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
      if (area == 0 || std::isnan(area)) continue;
      const double minX = std::min({x0, x1, x2}), maxX = std::max({x0, x1, x2});
      const double minY = std::min({y0, y1, y2}), maxY = std::max({y0, y1, y2});
      // Clip the box in floating point first so that far-off corners cannot overflow an int.
      const int colFrom = static_cast<int>(std::floor(std::clamp(minX, 0.0, static_cast<double>(width))));
      // Last column, inclusive: maxX = 10 gives 9, because the centre of column 10 lies at 10.5. A
      // triangle wholly left of the frame gives -1 and the loop does not run.
      const int colTo = static_cast<int>(std::ceil(std::clamp(maxX, 0.0, static_cast<double>(width)))) - 1;
      const int rowFrom = std::max(static_cast<int>(std::floor(std::clamp(minY, 0.0, static_cast<double>(height)))), rowStart);
      const int rowTo = std::min(static_cast<int>(std::ceil(std::clamp(maxY, 0.0, static_cast<double>(height)))) - 1, rowEnd - 1);
      for (int row = rowFrom; row <= rowTo; ++row) {
        const double py = row + 0.5;
        // Rows stay in frame coordinates for sampling; rowStart is subtracted just for the buffer
        // offset.
        const std::size_t rowBase = static_cast<std::size_t>(row - rowStart) * width;
        for (int col = colFrom; col <= std::min(colTo, width - 1); ++col) {
          const double px = col + 0.5;
          // Barycentric weights at the pixel centre. For corners (0,0), (10,0), (0,10) the area is
          // 100, and the centre (2.5, 2.5) gets 0.5, 0.25 and 0.25.
          const double w0 = ((x1 - px) * (y2 - py) - (x2 - px) * (y1 - py)) / area;
          const double w1 = ((x2 - px) * (y0 - py) - (x0 - px) * (y2 - py)) / area;
          const double w2 = 1 - w0 - w1;
          if (w0 < 0 || w1 < 0 || w2 < 0) continue;
          const std::size_t pi = rowBase + col;
          const float z = static_cast<float>(w0 * t.depth[0] + w1 * t.depth[1] + w2 * t.depth[2]);
          // The strict comparison lets the earlier triangle keep a pixel on equal depth, and the
          // negated form also drops a NaN depth.
          if (!(z < depthBuffer[pi])) continue;
          depthBuffer[pi] = z;

          double cr = baseR, cg = baseG, cb = baseB;
          if (textured) {
            // Perspective correction: u * iw is linear on screen, u is not. Halfway between
            // corners with w 1 and 2 and u 0 and 1, q is 1 / 0.75 and u becomes 0.25 / 0.75 =
            // 0.333, not 0.5.
            const double q = 1 / (w0 * t.iw[0] + w1 * t.iw[1] + w2 * t.iw[2]);
            const double u = (w0 * t.u[0] * t.iw[0] + w1 * t.u[1] * t.iw[1] + w2 * t.u[2] * t.iw[2]) * q;
            const double v = (w0 * t.v[0] * t.iw[0] + w1 * t.v[1] * t.iw[1] + w2 * t.v[2] * t.iw[2]) * q;
            if (bilinear) texture->sampleRgbBilinear(texel, u, v);
            else texture->sampleRgb(texel, u, v);
            cr = texel[0] / 255.0;
            cg = texel[1] / 255.0;
            cb = texel[2] / 255.0;
          }

          double outR, outG, outB;
          if (!hasNormals) {
            outR = 0.85 * cr;
            outG = 0.85 * cg;
            outB = 0.85 * cb;
          } else {
            double nx = w0 * t.nx[0] + w1 * t.nx[1] + w2 * t.nx[2];
            double ny = w0 * t.ny[0] + w1 * t.ny[1] + w2 * t.ny[2];
            double nz = w0 * t.nz[0] + w1 * t.nz[1] + w2 * t.nz[2];
            // Blending shortens normals: halfway between two perpendicular unit normals the length
            // is about 0.71, which would darken the dot products.
            normaliseIfLong(nx, ny, nz, 1e-6);
            const double wx = w0 * t.wx[0] + w1 * t.wx[1] + w2 * t.wx[2];
            const double wy = w0 * t.wy[0] + w1 * t.wy[1] + w2 * t.wy[2];
            const double wz = w0 * t.wz[0] + w1 * t.wz[1] + w2 * t.wz[2];
            double vx = eye[0] - wx, vy = eye[1] - wy, vz = eye[2] - wz;
            normaliseIfLong(vx, vy, vz, 1e-6);
            const double NdotL = std::clamp(nx * L[0] + ny * L[1] + nz * L[2], 0.0, 1.0);
            const double NdotV = std::clamp(nx * vx + ny * vy + nz * vz, 0.0, 1.0);
            if (flatModel) {
              // Ranges from 0.82 facing away from the light to 1 facing it; NdotL = 0.5 gives
              // 0.91.
              const double k = 0.82 + 0.18 * NdotL;
              outR = cr * k;
              outG = cg * k;
              outB = cb * k;
            } else {
              if (isScreen) {
                diffuse[0] = diffuse[1] = diffuse[2] = 0.92;
              } else if (!hasEnvData) {
                diffuse[0] = diffuse[1] = diffuse[2] = 0.28 * environment.intensity();
              } else {
                environment.irradiance(diffuse, nx, ny, nz);
              }
              // Mirrors the view direction about the normal, 2(N.V)N - V; seen head-on this is the
              // normal itself.
              environment.reflection(reflected, 2 * NdotV * nx - vx, 2 * NdotV * ny - vy, 2 * NdotV * nz - vz,
                                     roughness);
              const double fresnel = std::pow(1 - NdotV, 5);
              // Share of reflected light, which is also taken out of the diffuse part below. A
              // non-metal with roughness 1 seen head-on gets 0.1 * 0.5 = 0.05.
              const double F = std::clamp(((0.1 + 0.9 * fresnel) * (1 - metallic) + metallic) * (1 - 0.5 * roughness), 0.0, 1.0);
              double hx = vx + L[0], hy = vy + L[1], hz = vz + L[2];
              normaliseIfLong(hx, hy, hz, 1e-6);
              const double NdotH = std::clamp(nx * hx + ny * hy + nz * hz, 0.0, 1.0);
              // Roughness narrows and scales the highlight together: 0.05 gives exponent 255 and
              // factor 0.95, while 1 gives exponent 8 and factor 0, so no highlight.
              const double s = NdotL > 0 && NdotH > 0
                                   ? std::pow(NdotH, 8 + 260 * (1 - roughness)) * (1 - roughness) * NdotL * 1.6
                                   : 0.0;
              // For a screen, 0.08 tops up the constant 0.92 to at most 1 under a white key light,
              // so the picture depends little on lighting.
              const double kd = NdotL * (isScreen ? 0.08 : 0.72);
              const double c[3] = {cr, cg, cb};
              double o[3];
              for (int ch = 0; ch < 3; ++ch) {
                // Metals colour their reflections with the base colour, non-metals leave them
                // white: metallic 0.5 with a channel of 0.4 gives 0.7.
                const double tint = metallic * c[ch] + (1 - metallic);
                o[ch] = c[ch] * (diffuse[ch] + K[ch] * kd) * (1 - metallic) * (1 - F) + reflected[ch] * tint * F +
                        tint * s * K[ch];
              }
              outR = o[0];
              outG = o[1];
              outB = o[2];
            }
          }
          std::uint8_t* px4 = rgba.data() + 4 * pi;
          px4[0] = toByte(outR);
          px4[1] = toByte(outG);
          px4[2] = toByte(outB);
          px4[3] = 255;
        }
      }
    }
  }
  return rgba;
}

std::vector<float> SoftwareRenderer::computeScreenUVs(const std::vector<float>& positions,
                                                      const std::vector<float>& normals) {
  const std::size_t count = positions.size() / 3;
  std::vector<float> out(count * 2, 0.0f);
  // Returns before the centroid division by count and before the minima and maxima could stay
  // infinite.
  if (count == 0) return out;
  double n[3] = {0, 0, 0};
  for (std::size_t i = 0; i + 2 < normals.size(); i += 3) {
    n[0] += normals[i];
    n[1] += normals[i + 1];
    n[2] += normals[i + 2];
  }
  normaliseIfLong(n[0], n[1], n[2], 1e-9);
  // The reference for up is +y, or +z once the normal is within about 18 degrees of vertical,
  // where +y would nearly vanish when projected onto the screen plane.
  const double r[3] = {std::abs(n[1]) > 0.95 ? 0.0 : 0.0, std::abs(n[1]) > 0.95 ? 0.0 : 1.0,
                       std::abs(n[1]) > 0.95 ? 1.0 : 0.0};
  const double nr = n[0] * r[0] + n[1] * r[1] + n[2] * r[2];
  double up[3] = {r[0] - n[0] * nr, r[1] - n[1] * nr, r[2] - n[2] * nr};
  normaliseIfLong(up[0], up[1], up[2], 1e-9);
  // up x n, in this order, points right for a viewer whom the normal faces: up +y and normal +z
  // give +x.
  double right[3] = {up[1] * n[2] - up[2] * n[1], up[2] * n[0] - up[0] * n[2], up[0] * n[1] - up[1] * n[0]};
  normaliseIfLong(right[0], right[1], right[2], 1e-9);
  double c[3] = {0, 0, 0};
  for (std::size_t i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) c[k] += positions[3 * i + k];
  }
  for (double& v : c) v /= static_cast<double>(count);
  double minA = std::numeric_limits<double>::infinity(), maxA = -minA, minB = minA, maxB = -minA;
  std::vector<double> ab(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    const double d[3] = {positions[3 * i] - c[0], positions[3 * i + 1] - c[1], positions[3 * i + 2] - c[2]};
    const double a = d[0] * right[0] + d[1] * right[1] + d[2] * right[2];
    const double b = d[0] * up[0] + d[1] * up[1] + d[2] * up[2];
    ab[2 * i] = a;
    ab[2 * i + 1] = b;
    minA = std::min(minA, a);
    maxA = std::max(maxA, a);
    minB = std::min(minB, b);
    maxB = std::max(maxB, b);
  }
  double rangeA = maxA - minA, rangeB = maxB - minB;
  // A collapsed axis would divide by zero; with range 1 its vertices all get u = 0, or v = 1 on
  // the other axis.
  if (!(std::abs(rangeA) >= 1e-9)) rangeA = 1;
  if (!(std::abs(rangeB) >= 1e-9)) rangeB = 1;
  for (std::size_t i = 0; i < count; ++i) {
    out[2 * i] = static_cast<float>((ab[2 * i] - minA) / rangeA);
    // v runs downwards: heights from -1 to 1 map to 1 at the bottom and 0 at the top.
    out[2 * i + 1] = static_cast<float>(1 - (ab[2 * i + 1] - minB) / rangeB);
  }
  return out;
}

}  // namespace kestrune::render3d
