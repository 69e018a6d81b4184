/*
 * Renders the sky pixel by pixel, keeping no state between calls. writeDaylightSky() turns each
 * pixel centre into a direction with skyDirection(), takes a gradient colour from its height, adds
 * the glow around the sun and lets the disc replace both. rgbe() packs the result into a row
 * buffer, written out from the zenith down.
 */
#include "daylight_sky.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

namespace showcase_models {

namespace {

struct Rgb {
  double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

void rgbe(Rgb c, unsigned char out[4]) {
  const double m = std::max({c.r, c.g, c.b});
  // Black has no exponent to share, and the division below would be 0 / 0.
  if (m < 1e-32) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  int e;
  // The largest channel sets the shared exponent and lands in 128..255: 400 is 0.78125 * 2^9, so
  // scale is 0.5, its byte 200 and the exponent byte 137.
  const double scale = std::frexp(m, &e) * 256.0 / m;
  out[0] = (unsigned char)std::clamp(int(c.r * scale), 0, 255);
  out[1] = (unsigned char)std::clamp(int(c.g * scale), 0, 255);
  out[2] = (unsigned char)std::clamp(int(c.b * scale), 0, 255);
  out[3] = (unsigned char)(e + 128);
}

}  // namespace

// For example, u = 0.75 at v = 0.5 gives phi = pi / 2, which looks along -X.
kestrune::ShowcaseVector3 skyDirection(double u, double v) {
  const double phi = 2 * std::numbers::pi * (u - 0.5);  // atan2(-x, z)
  const double elevation = std::numbers::pi * (0.5 - v);  // +pi/2 at the top row
  const double c = std::cos(elevation);
  return {-std::sin(phi) * c, std::sin(elevation), std::cos(phi) * c};
}

bool writeDaylightSky(const std::string& path, const kestrune::ShowcaseVector3& sunDirection, SkyImageSize size) {
  const double len = std::sqrt(sunDirection.x * sunDirection.x + sunDirection.y * sunDirection.y +
                               sunDirection.z * sunDirection.z);
  // Written this way round, the test also refuses a NaN length, before the file is opened or
  // truncated.
  if (!(len > 0)) return false;
  const kestrune::ShowcaseVector3 sun{sunDirection.x / len, sunDirection.y / len, sunDirection.z / len};
  // A pale studio sky: with the warm sun of the key light beside it, a wall facing the
  // camera is lit white, so a backdrop shows the colour it was given (a deep blue zenith
  // tinted it blue by a sixth).
  const Rgb zenith{0.52, 0.62, 0.82}, horizon{0.90, 0.94, 0.96}, ground{0.30, 0.28, 0.25}, sunColour{1.0, 0.95, 0.86};
  const double discRadius = 1.2 * std::numbers::pi / 180, discCos = std::cos(discRadius);

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " << size.height << " +X " << size.width << "\n";
  std::vector<unsigned char> row(size_t(size.width) * 4);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const auto d = skyDirection((x + 0.5) / size.width, (y + 0.5) / size.height);
      Rgb c;
      if (d.y >= 0) {
        c = mix(horizon, zenith, std::pow(d.y, 0.45));
      } else {
        // Starts 60% of the way to the ground colour and reaches it at d.y = -1/6, about 10
        // degrees below the horizon.
        c = mix(mix(horizon, ground, 0.6), ground, std::min(1.0, -d.y * 6));
      }
      const double toSun = d.x * sun.x + d.y * sun.y + d.z * sun.z;
      // Both powers are even, so without the max a second glow would appear opposite the sun.
      const double glow = 2.5 * std::pow(std::max(0.0, toSun), 64) + 0.6 * std::pow(std::max(0.0, toSun), 8);
      c = {c.r + sunColour.r * glow, c.g + sunColour.g * glow, c.b + sunColour.b * glow};
      if (toSun >= discCos) c = {sunColour.r * 400, sunColour.g * 400, sunColour.b * 400};
      rgbe(c, &row[size_t(x) * 4]);
    }
    out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
  }
  return bool(out);
}

}  // namespace showcase_models
