#include "toolkit/shaders/distort_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "toolkit/shaders/fragment_program.h"

namespace toolkit {

namespace {

constexpr double kPi = std::numbers::pi;
// Positions further than this from the frame are read as this far: the bilinear indices stay
// within 64-bit integers and the wrap-around stays exact.
constexpr double kFarthest = 1e12;

struct Position {
  double x = 0, y = 0;
};

// A float slot as an integer, rounded; not-a-number as 0 and far values held.
int whole(float v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -1e9f, 1e9f)));
}

// The values of one draw, read once per row.
struct Distort {
  int srcW = 0, srcH = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  double cx = 0, cy = 0;
  int kind = 0;
  bool repeat = true;
  double p[4] = {0, 0, 0, 0};
  int tableW = 1, tableH = 1;
  int mapW = 1, mapH = 1;
  const std::uint8_t* src = nullptr;
  const std::uint8_t* table = nullptr;
  const std::uint8_t* map = nullptr;

  // Sizes are those of the sampled images themselves, so no read leaves their bytes; the floats
  // that carry them are for the program's GLSL form.
  static Distort of(const float* f, const Image* src, const Image* table, const Image* map) {
    Distort d;
    d.left = whole(f[2]);
    d.top = whole(f[3]);
    d.right = whole(f[4]);
    d.bottom = whole(f[5]);
    d.cx = f[6];
    d.cy = f[7];
    d.kind = whole(f[8]);
    d.repeat = f[9] > 0.5f;
    for (int i = 0; i < 4; ++i) d.p[i] = f[10 + i];
    if (src && src->premultipliedData()) d.src = src->premultipliedData(), d.srcW = src->width(), d.srcH = src->height();
    if (table && table->premultipliedData()) {
      d.table = table->premultipliedData(), d.tableW = table->width(), d.tableH = table->height();
    }
    if (map && map->premultipliedData()) d.map = map->premultipliedData(), d.mapW = map->width(), d.mapH = map->height();
    // A frame beyond the image is held to it.
    d.left = std::clamp(d.left, 0, d.srcW), d.right = std::clamp(d.right, d.left, d.srcW);
    d.top = std::clamp(d.top, 0, d.srcH), d.bottom = std::clamp(d.bottom, d.top, d.srcH);
    return d;
  }

  double frameW() const { return right - left; }
  double frameH() const { return bottom - top; }
  // The radius of the radial kinds: half the frame's shorter side.
  double radius() const { return std::min(frameW(), frameH()) / 2; }

  // The displacement of the output pixel centre (px, py) inside the frame: the source position
  // is (px, py) plus it, so settings that move nothing give exactly 0. Polar answers the
  // position itself instead (`absolute`).
  Position offsetOf(double px, double py, bool& absolute) const {
    absolute = false;
    const double vx = px - cx, vy = py - cy;
    const double R = radius();
    switch (kind) {
      case 0: {
        // Twirl by angle a: inside the circle of radius R around the centre, the source lies at
        // the output's offset v from the centre turned by a (1 - |v| / R).
        // Single precision keeps a turn within a thousandth of a pixel at these sizes.
        const float fx = static_cast<float>(vx), fy = static_cast<float>(vy);
        const float d = std::sqrt(fx * fx + fy * fy);
        if (!(d < R)) return {};
        const float phi = static_cast<float>(p[0]) * (1 - d / static_cast<float>(R));
        const float c = std::cos(phi), s = std::sin(phi);
        return {fx * c - fy * s - fx, fx * s + fy * c - fy};
      }
      case 1: {
        // Pinch by a (-1 .. 1): inside the circle, the source lies at v (1 + a (1 - |v| / R)^2):
        // further out for a > 0 (the middle shrinks), nearer for a < 0 (it swells).
        const double d = std::sqrt(vx * vx + vy * vy);
        if (!(d < R)) return {};
        const double f = 1 - d / R;
        const double k = p[0] * f * f;
        return {vx * k, vy * k};
      }
      case 2: {
        // Spherize by a (-1 .. 1) inside the ellipse of the frame (half-axes W / 2, H / 2), on the
        // normalised distance rho (both axes, or the one axis): the source lies at rho' / rho of
        // the output's offset, rho' = rho + a (2 asin(rho) / pi - rho) for a >= 0 (a bulge) and
        // rho + |a| (sin(pi rho / 2) - rho) for a < 0 (a dent).
        const double ux = vx / (frameW() / 2), uy = vy / (frameH() / 2);
        const int axis = whole(static_cast<float>(p[1]));
        const double rho = axis == 1 ? std::abs(ux) : axis == 2 ? std::abs(uy) : std::sqrt(ux * ux + uy * uy);
        if (!(rho < 1) || !(rho > 0)) return {};
        const double a = p[0];
        const double moved = a >= 0 ? a * (2 * std::asin(rho) / kPi - rho) : -a * (std::sin(kPi * rho / 2) - rho);
        const double k = moved / rho;
        return {axis == 2 ? 0.0 : vx * k, axis == 1 ? 0.0 : vy * k};
      }
      case 3: {
        // ZigZag of amount A (pixels) and n ridges inside the circle, r = |v| / R and
        // w = A sin(2 pi n r) (1 - r): around the centre the source is v turned by w / R
        // radians; out from the centre it is v moved w pixels along itself; pond ripples do both,
        // the turn at half strength.
        const double d = std::sqrt(vx * vx + vy * vy);
        if (!(d < R) || !(d > 0)) return {};
        const double r = d / R;
        const double w = p[0] * std::sin(2 * kPi * p[1] * r) * (1 - r);
        const int style = whole(static_cast<float>(p[2]));
        double ox = 0, oy = 0;
        if (style != 1) {
          const double phi = (style == 0 ? w : w / 2) / R;
          const double c = std::cos(phi), s = std::sin(phi);
          ox = vx * c - vy * s - vx;
          oy = vx * s + vy * c - vy;
        }
        if (style != 0) {
          ox += vx / d * w;
          oy += vy / d * w;
        }
        return {ox, oy};
      }
      case 4: {
        // Polar coordinates around the centre, the frame's ellipse (half-axes W / 2, H / 2) the
        // unit circle and angles clockwise from straight up. Rectangular to polar: the output's
        // angle theta in [0, 2 pi) and normalised distance rho read the source at
        // (left + W theta / 2 pi, top + H rho). Polar to rectangular, its inverse: the output's
        // theta = 2 pi (x - left) / W and rho = (y - top) / H read the source at
        // centre + rho (W / 2 sin theta, -H / 2 cos theta).
        absolute = true;
        const double hw = frameW() / 2, hh = frameH() / 2;
        if (whole(static_cast<float>(p[0])) == 1) {
          const double theta = 2 * kPi * (px - left) / frameW();
          const double rho = (py - top) / frameH();
          return {cx + rho * hw * std::sin(theta), cy - rho * hh * std::cos(theta)};
        }
        const float ux = static_cast<float>(vx / hw), uy = static_cast<float>(vy / hh);
        double theta = std::atan2(ux, -uy);
        if (theta < 0) theta += 2 * kPi;
        return {left + frameW() * theta / (2 * kPi), top + frameH() * std::sqrt(ux * ux + uy * uy)};
      }
      case 5: {
        // Offset table: the output's frame row i moves along x by row offset i and its frame
        // column j along y by column offset j (entry rows + j of the table).
        if (!table) return {};
        const std::int64_t i = static_cast<std::int64_t>(std::floor(py)) - top;
        const std::int64_t j = static_cast<std::int64_t>(std::floor(px)) - left;
        return {tableEntry(i), tableEntry(static_cast<std::int64_t>(bottom - top) + j)};
      }
      case 6: {
        // Displace: the map over the frame (stretched to it, or tiled at its own size times the
        // input scale), read bilinearly; its straight red and green v give (v - 128) / 127 held
        // to -1 .. 1 (128 is no move), times the horizontal and vertical scale in pixels. A
        // transparent map pixel moves nothing.
        if (!map) return {};
        const bool tile = whole(static_cast<float>(p[2])) == 1;
        const double scale = p[3] > 0 ? p[3] : 1.0;
        const double mx = tile ? (px - left) / scale : (px - left) * mapW / frameW();
        const double my = tile ? (py - top) / scale : (py - top) * mapH / frameH();
        double rgba[4];
        readBilinear(map, mapW, mapH, mx, my, tile, rgba);
        if (!(rgba[3] > 0)) return {};
        const double sx = std::clamp((rgba[0] * 255 / rgba[3] - 128) / 127, -1.0, 1.0);
        const double sy = std::clamp((rgba[1] * 255 / rgba[3] - 128) / 127, -1.0, 1.0);
        return {p[0] * sx, p[1] * sy};
      }
      default: return {};
    }
  }

  double tableEntry(std::int64_t k) const {
    if (k < 0 || k >= static_cast<std::int64_t>(tableW) * tableH) return 0;
    const std::uint8_t* e = table + k * 4;
    return static_cast<double>(65536 * std::int64_t(e[0]) + 256 * e[1] + e[2] - 8388608) / 256.0;
  }

  // A whole-image bilinear read at (x, y) of premultiplied bytes, texel centres on half
  // integers: clamped to the edge, or wrapped around the image.
  static void readBilinear(const std::uint8_t* px, int w, int h, double x, double y, bool wrap, double* out) {
    const double fx = std::clamp(x - 0.5, -kFarthest, kFarthest), fy = std::clamp(y - 0.5, -kFarthest, kFarthest);
    const double x0f = std::floor(fx), y0f = std::floor(fy);
    const double tx = fx - x0f, ty = fy - y0f;
    auto index = [wrap](std::int64_t i, int n) {
      if (wrap) {
        const std::int64_t m = i % n;
        return static_cast<int>(m < 0 ? m + n : m);
      }
      return static_cast<int>(std::clamp<std::int64_t>(i, 0, n - 1));
    };
    const std::int64_t x0 = static_cast<std::int64_t>(x0f), y0 = static_cast<std::int64_t>(y0f);
    const int xa = index(x0, w), xb = index(x0 + 1, w), ya = index(y0, h), yb = index(y0 + 1, h);
    const std::uint8_t* a = px + (static_cast<std::size_t>(ya) * w + xa) * 4;
    const std::uint8_t* b = px + (static_cast<std::size_t>(ya) * w + xb) * 4;
    const std::uint8_t* c = px + (static_cast<std::size_t>(yb) * w + xa) * 4;
    const std::uint8_t* d = px + (static_cast<std::size_t>(yb) * w + xb) * 4;
    for (int k = 0; k < 4; ++k) {
      const double top = a[k] + (b[k] - a[k]) * tx, bottom = c[k] + (d[k] - c[k]) * tx;
      out[k] = (top + (bottom - top) * ty) / 255;
    }
  }

  // The frame index of a texel index along one axis: wrapped around the frame or held to its
  // edge.
  int frameIndex(std::int64_t i, int lo, int hi) const {
    if (repeat) return static_cast<int>(std::clamp<std::int64_t>(i, lo, hi - 1));
    const std::int64_t n = hi - lo;
    const std::int64_t m = (i - lo) % n;
    return lo + static_cast<int>(m < 0 ? m + n : m);
  }

  void copyTexel(double px, double py, std::uint8_t* out) const {
    const int x = std::clamp(static_cast<int>(std::floor(px)), 0, srcW - 1);
    const int y = std::clamp(static_cast<int>(std::floor(py)), 0, srcH - 1);
    std::memcpy(out, src + (static_cast<std::size_t>(y) * srcW + x) * 4, 4);
  }

  // One output pixel.
  void shade(double px, double py, std::uint8_t* out) const {
    if (!src) {
      std::memset(out, 0, 4);
      return;
    }
    if (!(px >= left && px < right && py >= top && py < bottom) || kind < 0 || kind > 6) {
      copyTexel(px, py, out);
      return;
    }
    bool absolute = false;
    const Position o = offsetOf(px, py, absolute);
    const double qx = absolute ? o.x : px + o.x, qy = absolute ? o.y : py + o.y;
    if (!std::isfinite(qx) || !std::isfinite(qy)) {
      copyTexel(px, py, out);
      return;
    }
    const double fx = std::clamp(qx - 0.5, -kFarthest, kFarthest), fy = std::clamp(qy - 0.5, -kFarthest, kFarthest);
    const double x0f = std::floor(fx), y0f = std::floor(fy);
    const float tx = static_cast<float>(fx - x0f), ty = static_cast<float>(fy - y0f);
    const std::int64_t x0 = static_cast<std::int64_t>(x0f), y0 = static_cast<std::int64_t>(y0f);
    const int xa = frameIndex(x0, left, right), xb = frameIndex(x0 + 1, left, right);
    const int ya = frameIndex(y0, top, bottom), yb = frameIndex(y0 + 1, top, bottom);
    const std::uint8_t* a = src + (static_cast<std::size_t>(ya) * srcW + xa) * 4;
    const std::uint8_t* b = src + (static_cast<std::size_t>(ya) * srcW + xb) * 4;
    const std::uint8_t* c = src + (static_cast<std::size_t>(yb) * srcW + xa) * 4;
    const std::uint8_t* d = src + (static_cast<std::size_t>(yb) * srcW + xb) * 4;
    int v[4];
    for (int k = 0; k < 4; ++k) {
      const float top = a[k] + (b[k] - a[k]) * tx, bottom = c[k] + (d[k] - c[k]) * tx;
      v[k] = static_cast<int>(top + (bottom - top) * ty + 0.5f);
    }
    out[3] = static_cast<std::uint8_t>(std::clamp(v[3], 0, 255));
    for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(std::clamp(v[k], 0, int(out[3])));
  }
};

const Image* imageOf(const FragmentInputs& in, int i) { return i < in.samplerCount ? &in.sampler(i).image() : nullptr; }

Distort distortOf(const FragmentInputs& in) {
  return Distort::of(in.floats, imageOf(in, 0), imageOf(in, 1), imageOf(in, 2));
}

glsl::vec4 distortKernel(const FragmentInputs& in, glsl::vec2 fragCoord) {
  std::uint8_t px[4];
  distortOf(in).shade(fragCoord.x, fragCoord.y, px);
  return {px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, px[3] / 255.0f};
}

void distortRow(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out) {
  const Distort d = distortOf(in);
  for (int i = 0; i < row.count; ++i) {
    // The single-precision fragment coordinate the per-fragment kernel sees.
    const float x = static_cast<float>(row.startX + i * row.stepX), y = static_cast<float>(row.startY + i * row.stepY);
    d.shade(x, y, out + i * 4);
  }
}

}  // namespace

void registerDistortKernel() {
  static const bool registered =
      registerFragmentKernel({DistortProgram::kAsset, DistortProgram::kFloatCount, DistortProgram::kSamplerCount,
                              &distortKernel, &distortRow});
  (void)registered;
}

}  // namespace toolkit
