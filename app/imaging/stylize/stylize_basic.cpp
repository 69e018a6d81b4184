#include "app/imaging/stylize/stylize_basic.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/imaging/other/hsb_hsl.h"

namespace kestrune {

namespace {

// Emboss offsets beyond this many pixels reach past any image alike.
constexpr double kLongestOffset = 1 << 24;

// The straight rows of a slice, made as a band walks down it: image row y is clamped to the
// image and then to the rows the slice holds; a row whose pixels are all opaque is its own
// straight form and is read in place, any other is made straight once into one of `span` slots
// (row y in slot y mod span), so that any `span` consecutive rows can be held at once (no more
// slots than the slice has rows: its rows are all the clamp can give).
class StylizeStraightWindow {
 public:
  StylizeStraightWindow(const BandSlice& slice, std::int64_t span)
      : slice_(slice), rows_(sliceRows(slice)),
        span_(static_cast<int>(
            std::clamp<std::int64_t>(span, 1, std::max<std::int64_t>(rows_.sliceEnd - rows_.sliceTop, 1)))),
        rowBytes_(static_cast<std::size_t>(slice.width) * 4),
        opaque_(static_cast<std::size_t>(std::max<std::int64_t>(rows_.sliceEnd - rows_.sliceTop, 0)), -1),
        held_(static_cast<std::size_t>(span_), -1) {}

  const std::uint8_t* row(std::int64_t y) {
    y = std::clamp<std::int64_t>(y, 0, slice_.height - 1);
    y = std::clamp<std::int64_t>(y, rows_.sliceTop, rows_.sliceEnd - 1);
    const std::size_t index = static_cast<std::size_t>(y - rows_.sliceTop);
    const std::uint8_t* src = slice_.bytes.data() + index * rowBytes_;
    signed char& opaque = opaque_[index];
    if (opaque < 0) opaque = allOpaque(src, slice_.width) ? 1 : 0;
    if (opaque) return src;
    if (store_.empty()) store_.resize(rowBytes_ * static_cast<std::size_t>(span_));
    const std::size_t slot = static_cast<std::size_t>(y % span_);
    std::uint8_t* out = store_.data() + slot * rowBytes_;
    if (held_[slot] != y) {
      straightenPixels(src, out, rowBytes_);
      held_[slot] = y;
    }
    return out;
  }

 private:
  static bool allOpaque(const std::uint8_t* px, std::int64_t width) {
    std::uint8_t all = 255;
    for (std::int64_t x = 0; x < width; ++x) all &= px[x * 4 + 3];
    return all == 255;
  }

  const BandSlice& slice_;
  const SliceRows rows_;
  const int span_;
  const std::size_t rowBytes_;
  std::vector<signed char> opaque_;  // per slice row: -1 not looked at yet, 0 or 1
  std::vector<std::int64_t> held_;   // the image row each slot holds, -1 for none
  Bytes store_;
};

// `out` holds straight results in its colour channels; each is premultiplied by the alpha of the
// pixel below it (`straight`, whose alpha is the source's), which the output keeps.
void premultiplyRow(std::uint8_t* out, const std::uint8_t* straight, std::int64_t width) {
  for (std::int64_t x = 0; x < width; ++x) {
    std::uint8_t* p = out + x * 4;
    const int a = straight[x * 4 + 3];
    p[3] = static_cast<std::uint8_t>(a);
    if (a == 255) continue;
    for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(premultiply(p[k], a));
  }
}

// A real result in byte units: 0 at or below 0 (and for not-a-number), 255 at or above 255, else
// rounded half away from zero. Single precision: the callers' values lie far enough from halves.
inline std::uint8_t byteOf(float m) {
  if (!(m > 0.0f)) return 0;
  if (m >= 255.0f) return 255;
  return static_cast<std::uint8_t>(static_cast<int>(m + 0.5f));
}

inline std::uint8_t edgeValue(int gx, int gy) {
  return byteOf(255.0f - std::sqrt(static_cast<float>(gx * gx + gy * gy)) * 0.5f);
}

bool emptyBand(const BandSlice& slice) { return slice.width <= 0 || slice.end <= slice.start; }

Bytes bandBytes(const BandSlice& slice) {
  return Bytes(static_cast<std::size_t>(slice.width * (slice.end - slice.start) * 4));
}

}  // namespace

Bytes solarizeBand(const BandSlice& slice) {
  if (emptyBand(slice)) return {};
  Bytes out = bandBytes(slice);
  std::uint8_t* o = out.data();
  for (std::int64_t y = slice.start; y < slice.end; ++y) {
    const std::uint8_t* src = slice.bytes.data() + slice.rowStart(y) * 4;
    for (std::int64_t x = 0; x < slice.width; ++x, o += 4, src += 4) {
      const int a = src[3];
      for (int k = 0; k < 3; ++k) {
        const int s = unpremultiply(src[k], a);
        o[k] = static_cast<std::uint8_t>(premultiply(s < 128 ? s : 255 - s, a));
      }
      o[3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

Bytes traceContourBand(const BandSlice& slice, int level, bool upper) {
  if (emptyBand(slice)) return {};
  StylizeStraightWindow rows(slice, 3);
  const std::int64_t w = slice.width;
  Bytes out = bandBytes(slice);
  // inside[v]: whether a straight value lies inside the level.
  bool inside[256];
  for (int v = 0; v < 256; ++v) inside[v] = upper ? v > level : v < level;
  for (std::int64_t y = slice.start; y < slice.end; ++y) {
    const std::uint8_t* up = rows.row(y - 1);
    const std::uint8_t* mid = rows.row(y);
    const std::uint8_t* down = rows.row(y + 1);
    std::uint8_t* o = out.data() + (y - slice.start) * w * 4;
    for (std::int64_t x = 0; x < w; ++x) {
      const std::int64_t l = std::max<std::int64_t>(x - 1, 0) * 4, r = std::min(x + 1, w - 1) * 4, c = x * 4;
      const int a = mid[c + 3];
      for (int k = 0; k < 3; ++k) {
        const bool contour = inside[mid[c + k]] && (!inside[up[c + k]] || !inside[down[c + k]] ||
                                                    !inside[mid[l + k]] || !inside[mid[r + k]]);
        // White once premultiplied is the alpha itself.
        o[c + k] = contour ? 0 : static_cast<std::uint8_t>(a);
      }
      o[c + 3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

Bytes findEdgesBand(const BandSlice& slice) {
  if (emptyBand(slice)) return {};
  StylizeStraightWindow rows(slice, 3);
  const std::int64_t w = slice.width;
  Bytes out = bandBytes(slice);
  for (std::int64_t y = slice.start; y < slice.end; ++y) {
    const std::uint8_t* u = rows.row(y - 1);
    const std::uint8_t* m = rows.row(y);
    const std::uint8_t* d = rows.row(y + 1);
    std::uint8_t* o = out.data() + (y - slice.start) * w * 4;
    // The edge columns with clamped neighbours.
    auto clamped = [&](std::int64_t x) {
      const std::int64_t l = std::max<std::int64_t>(x - 1, 0) * 4, r = std::min(x + 1, w - 1) * 4, c = x * 4;
      for (int k = 0; k < 3; ++k) {
        const int gx = (u[r + k] + 2 * m[r + k] + d[r + k]) - (u[l + k] + 2 * m[l + k] + d[l + k]);
        const int gy = (d[l + k] + 2 * d[c + k] + d[r + k]) - (u[l + k] + 2 * u[c + k] + u[r + k]);
        o[c + k] = edgeValue(gx, gy);
      }
    };
    clamped(0);
    if (w > 1) clamped(w - 1);
    // Inside, every byte of the row alike (the alpha bytes get a value the next step replaces).
    const std::int64_t last = (w - 1) * 4;
    for (std::int64_t i = 4; i < last; ++i) {
      const int gx = (u[i + 4] + 2 * m[i + 4] + d[i + 4]) - (u[i - 4] + 2 * m[i - 4] + d[i - 4]);
      const int gy = (d[i - 4] + 2 * d[i] + d[i + 4]) - (u[i - 4] + 2 * u[i] + u[i + 4]);
      o[i] = edgeValue(gx, gy);
    }
    premultiplyRow(o, m, w);
  }
  return out;
}

Bytes embossBand(const BandSlice& slice, double dx, double dy, double amount) {
  if (emptyBand(slice)) return {};
  const std::int64_t w = slice.width;
  Bytes out = bandBytes(slice);
  // Every pixel samples at the same fractions: a at (x, y) + offset, b at (x, y) - offset.
  struct Tap {
    std::int64_t i, j;  // floor of the offset
    float fx, fy;
  };
  auto tapOf = [](double ox, double oy) {
    const double fi = std::floor(ox), fj = std::floor(oy);
    return Tap{static_cast<std::int64_t>(fi), static_cast<std::int64_t>(fj), static_cast<float>(ox - fi),
               static_cast<float>(oy - fj)};
  };
  const Tap ta = tapOf(dx, dy), tb = tapOf(-dx, -dy);
  const float gain = static_cast<float>(amount);
  const float a00 = (1 - ta.fx) * (1 - ta.fy), a10 = ta.fx * (1 - ta.fy), a01 = (1 - ta.fx) * ta.fy,
              a11 = ta.fx * ta.fy;
  const float b00 = (1 - tb.fx) * (1 - tb.fy), b10 = tb.fx * (1 - tb.fy), b01 = (1 - tb.fx) * tb.fy,
              b11 = tb.fx * tb.fy;
  // The rows one output row reads: its own and the two of each tap.
  const std::int64_t lowest = std::min<std::int64_t>({ta.j, tb.j, 0});
  const std::int64_t highest = std::max<std::int64_t>({ta.j, tb.j, -1}) + 1;
  StylizeStraightWindow rows(slice, highest - lowest + 1);
  // Columns whose four sample columns all lie inside the image.
  const std::int64_t from = std::clamp<std::int64_t>(-std::min(ta.i, tb.i), 0, w);
  const std::int64_t to = std::clamp<std::int64_t>(w - 1 - std::max(ta.i, tb.i), from, w);
  for (std::int64_t y = slice.start; y < slice.end; ++y) {
    const std::uint8_t* pa0 = rows.row(y + ta.j);
    const std::uint8_t* pa1 = rows.row(y + ta.j + 1);
    const std::uint8_t* pb0 = rows.row(y + tb.j);
    const std::uint8_t* pb1 = rows.row(y + tb.j + 1);
    std::uint8_t* o = out.data() + (y - slice.start) * w * 4;
    auto clamped = [&](std::int64_t x) {
      const std::int64_t ca0 = std::clamp<std::int64_t>(x + ta.i, 0, w - 1) * 4;
      const std::int64_t ca1 = std::clamp<std::int64_t>(x + ta.i + 1, 0, w - 1) * 4;
      const std::int64_t cb0 = std::clamp<std::int64_t>(x + tb.i, 0, w - 1) * 4;
      const std::int64_t cb1 = std::clamp<std::int64_t>(x + tb.i + 1, 0, w - 1) * 4;
      for (int k = 0; k < 3; ++k) {
        const float a = a00 * pa0[ca0 + k] + a10 * pa0[ca1 + k] + a01 * pa1[ca0 + k] + a11 * pa1[ca1 + k];
        const float b = b00 * pb0[cb0 + k] + b10 * pb0[cb1 + k] + b01 * pb1[cb0 + k] + b11 * pb1[cb1 + k];
        o[x * 4 + k] = byteOf((a - b) * gain + 128.0f);
      }
    };
    for (std::int64_t x = 0; x < from; ++x) clamped(x);
    for (std::int64_t x = std::max(to, from); x < w; ++x) clamped(x);
    if (from < to) {
      // Inside, every byte alike from fixed offsets (the alpha bytes are replaced below).
      const std::uint8_t* qa0 = pa0 + ta.i * 4;
      const std::uint8_t* qa1 = pa1 + ta.i * 4;
      const std::uint8_t* qb0 = pb0 + tb.i * 4;
      const std::uint8_t* qb1 = pb1 + tb.i * 4;
      for (std::int64_t i = from * 4; i < to * 4; ++i) {
        const float a = a00 * qa0[i] + a10 * qa0[i + 4] + a01 * qa1[i] + a11 * qa1[i + 4];
        const float b = b00 * qb0[i] + b10 * qb0[i + 4] + b01 * qb1[i] + b11 * qb1[i + 4];
        o[i] = byteOf((a - b) * gain + 128.0f);
      }
    }
    premultiplyRow(o, rows.row(y), w);
  }
  return out;
}

BandFunction traceContourWork(int level, bool upper) {
  return [level, upper](const BandSlice& slice) { return traceContourBand(slice, level, upper); };
}

BandFunction embossWork(double dx, double dy, double amount) {
  return [dx, dy, amount](const BandSlice& slice) { return embossBand(slice, dx, dy, amount); };
}

EmbossOffset embossOffset(double angleDegrees, double height) {
  if (!std::isfinite(angleDegrees) || !std::isfinite(height)) return {};
  height = std::clamp(height, -2 * kLongestOffset, 2 * kLongestOffset);
  const double theta = angleDegrees * std::numbers::pi / 180.0;
  EmbossOffset offset;
  offset.dx = std::cos(theta) * height / 2;
  offset.dy = -std::sin(theta) * height / 2;
  offset.halo = static_cast<int>(std::ceil(std::abs(height) / 2)) + 2;
  return offset;
}

QCoro::Task<toolkit::Image> solarize(toolkit::Image image, FilterRunContext context) {
  return runPixelateBands(std::move(image), 0, std::move(context), &solarizeBand);
}

QCoro::Task<toolkit::Image> traceContour(toolkit::Image image, int level, FilterRunContext context, bool upper) {
  return runPixelateBands(std::move(image), 1, std::move(context), traceContourWork(level, upper));
}

QCoro::Task<toolkit::Image> findEdges(toolkit::Image image, FilterRunContext context) {
  return runPixelateBands(std::move(image), 1, std::move(context), &findEdgesBand);
}

QCoro::Task<toolkit::Image> emboss(toolkit::Image image, FilterRunContext context, double amount, double angle,
                                   double height) {
  const EmbossOffset offset = embossOffset(angle, height);
  return runPixelateBands(std::move(image), offset.halo, std::move(context),
                          embossWork(offset.dx, offset.dy, amount));
}

}  // namespace kestrune
