/*
 * Blends any number of colours by inverse distance: each point pulls a pixel towards its colour,
 * more strongly the closer it is. Points and channels are unpacked into flat arrays first, and the
 * row bands then read them while writing separate rows. An empty list and a single colour return
 * early, before any weights are needed.
 */
#include "app/generators/pixel/mesh_gradient_generator.h"

#include <cmath>

#include "app/core/held_number.h"
#include "app/generators/color_math.h"
#include "app/generators/pixel/pixel_bands.h"

namespace kestrune {

// A given list replaces the old one whole, and an empty list counts as given.
MeshGradientParams MeshGradientParams::copyWith(const Changes& c) const {
  MeshGradientParams p = *this;
  if (c.colors) p.colors = *c.colors;
  if (c.pointsXY) p.pointsXY = *c.pointsXY;
  if (c.softness) p.softness = *c.softness;
  return p;
}

const BoundParamsSchema<MeshGradientParams, GeneratorParams>& MeshGradientParams::typeSchema() {
  using P = MeshGradientParams;
  static const BoundParamsSchema<P, GeneratorParams> schema(
      ParamsSchema<P>("meshGradient", P{},
                      {
                          fields::colorList<P>("colors", &P::colors),
                          fields::realList<P>("pointsXY", &P::pointsXY),
                          fields::real<P>("softness", &P::softness),
                      }));
  return schema;
}

std::vector<std::uint8_t> MeshGradientGenerator::generate(const GenContext& ctx) const {
  const auto& p = dynamic_cast<const MeshGradientParams&>(*ctx.params);
  std::vector<std::uint8_t> out = allocatePixelsOrEmpty(ctx);
  const std::size_t n = p.colors.size();
  // Without colours the buffer goes back as allocated, at its full size.
  if (out.empty() || n == 0) return out;
  std::uint8_t* bytes = out.data();
  if (n == 1) {
    // A single colour keeps its own alpha here, unlike the blend below, which writes opaque
    // pixels.
    for (std::size_t o = 0; o < out.size(); o += 4) writePremultipliedArgb(bytes, o, p.colors[0]);
    return out;
  }
  // The points and channels as flat arrays before the pixel loop.
  std::vector<double> px(n), py(n);
  std::vector<int> reds(n), greens(n), blues(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Missing coordinates fall back one by one. With four colours and no points, k = 1 lands at x
    // = 1.5 / 4 = 0.375 and y = 0.5; an odd list supplies the last x and leaves its y at 0.5.
    // Surplus coordinates are ignored.
    px[k] = 2 * k < p.pointsXY.size() ? p.pointsXY[2 * k] : (k + 0.5) / static_cast<double>(n);
    py[k] = 2 * k + 1 < p.pointsXY.size() ? p.pointsXY[2 * k + 1] : 0.5;
    reds[k] = argbR(p.colors[k]), greens[k] = argbG(p.colors[k]), blues[k] = argbB(p.colors[k]);
  }
  // A higher power makes the nearest point dominate, giving flatter patches with sharper borders;
  // the limits keep the weights usable.
  const double power = heldOrHigh(p.softness, 0.4, 5.0);
  const int W = ctx.width, H = ctx.height;
  fillRowBands(H, W, [&](int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
      const double v = (y + 0.5) / H;
      for (int x = 0; x < W; ++x) {
        const double u = (x + 0.5) / W;
        double sum = 0, red = 0, green = 0, blue = 0;
        for (std::size_t k = 0; k < n; ++k) {
          // The small constant avoids a division by zero on a point: there the weight is 10000 at
          // power 1 and 1e20 at power 5.
          const double d2 = (u - px[k]) * (u - px[k]) + (v - py[k]) * (v - py[k]) + 0.0001;
          // At power 1, d2 values of 0.01 and 0.04 give weights 100 and 25, so the colours mix 80
          // to 20.
          const double w = 1 / std::pow(d2, power);
          sum += w;
          red += w * reds[k];
          green += w * greens[k];
          blue += w * blues[k];
        }
        // Dividing by the total weight makes each channel an average, so it stays within the range
        // of the input colours.
        const double inverse = 1 / sum;
        std::uint8_t* pixel = bytes + (static_cast<std::size_t>(W) * y + x) * 4;
        pixel[0] = static_cast<std::uint8_t>(channelByte(red * inverse, "mesh gradient channel"));
        pixel[1] = static_cast<std::uint8_t>(channelByte(green * inverse, "mesh gradient channel"));
        pixel[2] = static_cast<std::uint8_t>(channelByte(blue * inverse, "mesh gradient channel"));
        // The alpha bytes of the colours never enter the blend, so the result is opaque and needs
        // no premultiplying.
        pixel[3] = 255;
      }
    }
  });
  return out;
}

}  // namespace kestrune
