/*
 * Turns each colour channel of a pixel fully on or off by comparing it with a hashed threshold.
 * The seed is hashed into several keys, the pixel's coordinates relative to the origin pick a
 * pattern element, and the element's hash supplies one threshold per channel. Since the result
 * depends only on the pixel, its coordinates and the parameters, bands can run in any order and
 * still join without seams. The coroutine checks the parameters over the whole picture first, and
 * each band checks its own rows again.
 */
#include "app/imaging/pixelate/mezzotint.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/color/json_numbers.h"
#include "app/imaging/kernels/cell_grid.h"
#include "app/imaging/pixelate/cell_kernels.h"

namespace kestrune {

namespace {

constexpr int kSizes[10] = {1, 2, 3, 4, 6, 16, 40, 4, 8, 16};

// Rounds towards minus infinity, where plain division rounds towards zero: -1 / 2 gives -1 here,
// not 0. Without it the elements on both sides of the origin would merge into one. Expects b above
// 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Keeps the low 32 bits, so negative coordinates wrap, -1 to 0xffffffff, and can be hashed.
std::uint32_t low(std::int64_t v) { return static_cast<std::uint32_t>(v); }

std::int64_t remainder(std::uint32_t h, std::int64_t g) {
  return static_cast<std::int64_t>(h % static_cast<std::uint64_t>(g));
}

int validType(int typeIndex) { return typeIndex < 0 || typeIndex > 9 ? 0 : typeIndex; }

// The pixel's whole coordinate floor(i + 0.5 - origin), refusing what is no safe integer.
std::int64_t coordinate(std::int64_t i, double origin) {
  const std::optional<std::int64_t> c = cellIndexOf(static_cast<double>(i) + 0.5 - origin);
  if (!c) throw FilterRefusal(kFilterCouldNotRead);
  return *c;
}

// The element size max(round(n x scale), 1) of the type, after checking that the columns
// 0 .. width - 1 and the rows y0 .. y1 - 1 have whole coordinates (the corners bound them all,
// so the loops need no checks).
std::int64_t checkedElementSize(int typeIndex, double scale, std::int64_t width, std::int64_t y0, std::int64_t y1,
                                double originX, double originY) {
  // Type 1 at scale 1.6 gives 3.2, so 3. A tiny or negative scale rounds to 0 or less and is
  // raised to 1 below, which keeps the later divisions by the size valid.
  const std::optional<std::int64_t> size = json_numbers::roundToInt64(kSizes[typeIndex] * scale);
  if (!size) throw FilterRefusal(kFilterCouldNotRead);
  coordinate(0, originX);
  coordinate(width - 1, originX);
  coordinate(y0, originY);
  coordinate(y1 - 1, originY);
  return std::max<std::int64_t>(*size, 1);
}

}  // namespace

std::string toString(MezzotintType type) {
  static const char* const names[] = {"fineDots",    "mediumDots", "grainyDots",   "coarseDots",    "shortLines",
                                      "mediumLines", "longLines",  "shortStrokes", "mediumStrokes", "longStrokes"};
  const auto i = static_cast<std::size_t>(type);
  return std::string("MezzotintType.") + (i < 10 ? names[i] : names[0]);
}

Bytes mezzotintBand(const BandSlice& slice, int typeIndex, std::int64_t seed, double originX, double originY,
                    double scale) {
  const std::int64_t w = std::max<std::int64_t>(slice.width, 0);
  const std::int64_t rows = std::max<std::int64_t>(slice.end - slice.start, 0);
  Bytes out(static_cast<std::size_t>(w * rows * 4), 0);
  if (out.empty()) return out;
  typeIndex = validType(typeIndex);
  const std::int64_t n = checkedElementSize(typeIndex, scale, w, slice.start, slice.end, originX, originY);
  const bool dots = typeIndex <= 3, lines = typeIndex >= 4 && typeIndex <= 6, grainy = typeIndex == 2;
  // Only the low 32 bits of the seed count; seeds that differ by a multiple of 2^32 draw the same
  // pattern.
  const auto s = static_cast<std::uint32_t>(seed);
  const std::uint32_t S = mix32(s), Gr = mix32(s ^ 0x27d4eb2fu), H0 = mix32(s ^ 0x1b873593u);
  const std::uint32_t Lr = mix32(H0), V = mix32(H0 ^ 1u), Wd = mix32(H0 ^ 3u), O = mix32(s ^ 0x68e31da4u);
  std::vector<std::int64_t> X(static_cast<std::size_t>(w)), dotColumn;
  for (std::int64_t x = 0; x < w; ++x) X[static_cast<std::size_t>(x)] = coordinate(x, originX);
  if (dots) {
    dotColumn.resize(X.size());
    for (std::size_t x = 0; x < X.size(); ++x) dotColumn[x] = floorDiv(X[x], n);
  }
  std::uint8_t* o = out.data();
  for (std::int64_t y = slice.start; y < slice.end; ++y) {
    const std::int64_t Y = coordinate(y, originY);
    const std::uint8_t* p = slice.bytes.data() + slice.rowStart(y) * 4;
    // What a row shares: its dot row's or line's partial chain, its run offset, its grain chain.
    const std::uint32_t rowChain = dots ? mix32(S ^ low(floorDiv(Y, n))) : mix32(S ^ low(Y));
    // Shifts the runs of a row by its own hashed amount from 0 to n - 1, so that their ends do not
    // line up from row to row.
    const std::int64_t rowOffset = lines ? remainder(mix32(Lr ^ low(Y)), n) : 0;
    const std::uint32_t grainChain = mix32(Gr ^ low(Y));
    for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x, p += 4, o += 4) {
      const int A = p[3];
      o[3] = static_cast<std::uint8_t>(A);
      // The output starts zeroed, so skipping leaves the colour at 0; the loop header still
      // advances both pointers.
      if (A == 0) continue;
      std::uint32_t J;
      if (dots) {
        J = mix32(rowChain ^ low(dotColumn[x]));
      } else if (lines) {
        J = mix32(rowChain ^ low(floorDiv(X[x] + rowOffset, n)));
      } else {
        // X + Y is constant along one diagonal and X - Y along the other, so each hash belongs to
        // one diagonal, cut into runs of n columns. Bit 30 lies above the three thresholds' bits;
        // when it is clear, the run on the other diagonal replaces this one.
        const std::int64_t d1 = X[x] + Y;
        J = mix32(mix32(S ^ low(d1)) ^ low(floorDiv(X[x] + remainder(mix32(V ^ low(d1)), n), n)));
        if (!(J & (1u << 30))) {
          const std::int64_t d2 = X[x] - Y;
          J = mix32(mix32(O ^ low(d2)) ^ low(floorDiv(X[x] + remainder(mix32(Wd ^ low(d2)), n), n)));
        }
      }
      const std::uint32_t K = grainy ? mix32(grainChain ^ low(X[x])) : 0;
      for (int j = 0; j < 3; ++j) {
        std::uint32_t T = (J >> (10 * j)) & 1023u;
        if (grainy) T = (((K >> (10 * j)) & 1023u) + T) >> 1;
        // Compares p / A with T / 1024 without dividing. With p = 90 and A = 100, 92160 exceeds T
        // x 100 up to T = 921. Opaque white gives 261120 against at most 260865, so it is lit at
        // every threshold, and a zero byte at none.
        const bool lit = static_cast<std::uint32_t>(p[j]) * 1024u > T * static_cast<std::uint32_t>(A);
        o[j] = lit ? static_cast<std::uint8_t>(A) : 0;
      }
    }
  }
  return out;
}

BandFunction mezzotintWork(int typeIndex, std::int64_t seed, double originX, double originY, double scale) {
  return [typeIndex, seed, originX, originY, scale](const BandSlice& slice) {
    return mezzotintBand(slice, typeIndex, seed, originX, originY, scale);
  };
}

QCoro::Task<toolkit::Image> mezzotint(toolkit::Image image, FilterRunContext context, std::int64_t seed,
                                      MezzotintType type, double originX, double originY, double scale) {
  const int typeIndex = validType(static_cast<int>(type));
  // Refused before any band starts.
  if (image.width() > 0 && image.height() > 0) {
    checkedElementSize(typeIndex, scale, image.width(), 0, image.height(), originX, originY);
  }
  BandFunction work = mezzotintWork(typeIndex, seed, originX, originY, scale);
  QCoro::Task<toolkit::Image> running = runPixelateBands(std::move(image), 0, std::move(context), std::move(work));
  co_return co_await std::move(running);
}

}  // namespace kestrune
