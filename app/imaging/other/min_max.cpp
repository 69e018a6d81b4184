#include "app/imaging/other/min_max.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace kestrune {

std::string toString(MinMaxOp value) { return value == MinMaxOp::min ? "MinMaxOp.min" : "MinMaxOp.max"; }

RoundShape roundShape(int r) {
  if (r <= 16) return {0, r, 0};
  const long b = std::lround((r - 16) * 0.96);
  const long p = std::lround(static_cast<double>(b) / 3.414213562373095);
  return {static_cast<int>(p), 16, static_cast<int>(b - 2 * p)};
}

namespace {

// Largest radius worked: far beyond any image side, and small enough for the halo arithmetic.
constexpr double kMaxRadius = 1 << 20;

template <bool kMax>
inline std::uint8_t pick(std::uint8_t a, std::uint8_t b) {
  if constexpr (kMax) {
    return a > b ? a : b;
  } else {
    return a < b ? a : b;
  }
}

// The row steps of the vertical pass, straight loops the compiler turns into vector min/max; also
// built for AVX2, which the loader picks where the processor has it.
#define KESTRUNE_EXTREMA_ROWS __attribute__((target_clones("avx2", "default")))

// dst = op(a, b), n bytes.
template <bool kMax>
inline void foldStep(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = pick<kMax>(a[i], b[i]);
}
// running = op(running, sample) (running = sample when `restart`), then, when `out` is given,
// out = op(running, other); n bytes.
template <bool kMax>
inline void sweepStep(std::uint8_t* running, const std::uint8_t* sample, bool restart, const std::uint8_t* other,
                      std::uint8_t* out, std::size_t n) {
  if (restart) {
    for (std::size_t i = 0; i < n; ++i) {
      running[i] = sample[i];
      if (out) out[i] = pick<kMax>(sample[i], other[i]);
    }
    return;
  }
  if (!out) {
    for (std::size_t i = 0; i < n; ++i) running[i] = pick<kMax>(running[i], sample[i]);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t v = pick<kMax>(running[i], sample[i]);
    running[i] = v;
    out[i] = pick<kMax>(v, other[i]);
  }
}

KESTRUNE_EXTREMA_ROWS void foldMin(std::uint8_t* d, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  foldStep<false>(d, a, b, n);
}
KESTRUNE_EXTREMA_ROWS void foldMax(std::uint8_t* d, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  foldStep<true>(d, a, b, n);
}
KESTRUNE_EXTREMA_ROWS void sweepMin(std::uint8_t* running, const std::uint8_t* s, bool restart,
                                    const std::uint8_t* other, std::uint8_t* out, std::size_t n) {
  sweepStep<false>(running, s, restart, other, out, n);
}
KESTRUNE_EXTREMA_ROWS void sweepMax(std::uint8_t* running, const std::uint8_t* s, bool restart,
                                    const std::uint8_t* other, std::uint8_t* out, std::size_t n) {
  sweepStep<true>(running, s, restart, other, out, n);
}

// The vertical pass runs over every column at once: each line is a column of one channel, and the
// running extremum steps a whole row of a strip of columns at a time. Strips keep a block's
// suffix rows in cache.
constexpr std::size_t kStripBytes = 2048;

// The rows of one step of the square's vertical pass, at least: at small radii 48 rows of a
// 2048-pixel picture (384 KiB) stay in a core's cache between the two passes.
constexpr int kStepRows = 48;

// Scratch a worker keeps between bands, up to this size (larger is let go after the band).
constexpr std::size_t kKeptScratch = std::size_t(8) << 20;

// The horizontal pass runs over eight rows at once: a vector holds one pixel of each (lane j,
// four bytes, is row j's), so the running extremum steps a pixel of eight rows and all four
// channels in one operation. Rows go in and out of that layout four pixels at a time, by a 4 x 4
// transpose of 32-bit pixels within each half of the vector (rows 0 to 3 in the low half, 4 to 7
// in the high one).
using Pixels8 = std::uint32_t __attribute__((vector_size(32)));
using Pixels4 = std::uint32_t __attribute__((vector_size(16)));
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));
// A vector as a container's element: a template argument loses the vector type's alignment.
struct alignas(32) Lane8 {
  Pixels8 v;
};

template <bool kMax>
[[gnu::always_inline]] inline Bytes32 pickBytes(Bytes32 x, Bytes32 y) {
  if constexpr (kMax) {
    return x > y ? x : y;
  } else {
    return x < y ? x : y;
  }
}
template <bool kMax>
[[gnu::always_inline]] inline Pixels8 pickLanes(Pixels8 a, Pixels8 b) {
  return reinterpret_cast<Pixels8>(pickBytes<kMax>(reinterpret_cast<Bytes32>(a), reinterpret_cast<Bytes32>(b)));
}

[[gnu::always_inline]] inline void transpose4x4Halves(Pixels8& a, Pixels8& b, Pixels8& c, Pixels8& d) {
  const Pixels8 t0 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
  const Pixels8 t1 = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
  const Pixels8 t2 = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
  const Pixels8 t3 = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
  a = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
  b = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
  c = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  d = __builtin_shufflevector(t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}

// Four pixels of `low` and four of `high` as one vector, and back.
[[gnu::always_inline]] inline Pixels8 joinHalves(const std::uint8_t* low, const std::uint8_t* high) {
  Pixels4 l, h;
  std::memcpy(&l, low, sizeof l);
  std::memcpy(&h, high, sizeof h);
  return __builtin_shufflevector(l, h, 0, 1, 2, 3, 4, 5, 6, 7);
}
[[gnu::always_inline]] inline void splitHalves(Pixels8 v, std::uint8_t* low, std::uint8_t* high) {
  const Pixels4 l = __builtin_shufflevector(v, v, 0, 1, 2, 3);
  const Pixels4 h = __builtin_shufflevector(v, v, 4, 5, 6, 7);
  std::memcpy(low, &l, sizeof l);
  std::memcpy(high, &h, sizeof h);
}

// The horizontal pass of eight rows `in` (of which the first `valid` are written to `out`; the
// others repeat a row and are not written), `w` pixels each, reach r (at most w: a longer reach
// covers the same pixels). `lanes` and `forward` hold w + 2r vectors each.
template <bool kMax>
[[gnu::always_inline]] inline void horizontalRows(const std::uint8_t* const in[8], std::uint8_t* const out[8],
                                                  int valid, int w, int r, Lane8* lanes, Lane8* forward) {
  constexpr std::uint32_t kNeutralPixel = kMax ? 0u : 0xffffffffu;
  const Pixels8 neutral = Pixels8{} + kNeutralPixel;
  // Padded position i holds pixel i - r, neutral outside 0 .. w - 1.
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(w) + 2 * static_cast<std::ptrdiff_t>(r);
  for (int i = 0; i < r; ++i) lanes[i].v = lanes[r + w + i].v = neutral;
  Lane8* pixels = lanes + r;
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    const std::size_t at = static_cast<std::size_t>(x) * 4;
    Pixels8 a = joinHalves(in[0] + at, in[4] + at), b = joinHalves(in[1] + at, in[5] + at);
    Pixels8 c = joinHalves(in[2] + at, in[6] + at), d = joinHalves(in[3] + at, in[7] + at);
    transpose4x4Halves(a, b, c, d);
    pixels[x].v = a;
    pixels[x + 1].v = b;
    pixels[x + 2].v = c;
    pixels[x + 3].v = d;
  }
  for (; x < w; ++x) {
    std::uint32_t px[8];
    for (int j = 0; j < 8; ++j) std::memcpy(&px[j], in[j] + static_cast<std::size_t>(x) * 4, 4);
    std::memcpy(&pixels[x].v, px, sizeof px);
  }
  // Forward within blocks of the window's length; then backward, pixel k's result going to
  // position k, which is read before it is written (what is still to be read lies to its left).
  const std::ptrdiff_t win = 2 * static_cast<std::ptrdiff_t>(r) + 1;
  for (std::ptrdiff_t start = 0; start < n; start += win) {
    const std::ptrdiff_t end = std::min(n, start + win);
    Pixels8 acc = lanes[start].v;
    forward[start].v = acc;
    for (std::ptrdiff_t i = start + 1; i < end; ++i) forward[i].v = acc = pickLanes<kMax>(acc, lanes[i].v);
  }
  for (std::ptrdiff_t start = (n - 1) / win * win; start >= 0; start -= win) {
    std::ptrdiff_t i = std::min(n, start + win) - 1;
    Pixels8 acc = neutral;
    for (; i >= std::max<std::ptrdiff_t>(start, w); --i) acc = pickLanes<kMax>(acc, lanes[i].v);
    for (; i >= start; --i) {
      acc = pickLanes<kMax>(acc, lanes[i].v);
      lanes[i].v = pickLanes<kMax>(acc, forward[i + 2 * r].v);
    }
  }
  x = 0;
  for (; x + 4 <= w; x += 4) {
    const std::size_t at = static_cast<std::size_t>(x) * 4;
    Pixels8 a = lanes[x].v, b = lanes[x + 1].v, c = lanes[x + 2].v, d = lanes[x + 3].v;
    transpose4x4Halves(a, b, c, d);
    const Pixels8 rows[4] = {a, b, c, d};
    std::uint8_t part[16];
    for (int j = 0; j < 4; ++j) {
      if (j + 4 < valid) {
        splitHalves(rows[j], out[j] + at, out[j + 4] + at);
      } else if (j < valid) {
        splitHalves(rows[j], out[j] + at, part);
      }
    }
  }
  for (; x < w; ++x) {
    std::uint32_t px[8];
    std::memcpy(px, &lanes[x].v, sizeof px);
    for (int j = 0; j < valid; ++j) std::memcpy(out[j] + static_cast<std::size_t>(x) * 4, &px[j], 4);
  }
}

KESTRUNE_EXTREMA_ROWS void horizontalMin(const std::uint8_t* const in[8], std::uint8_t* const out[8], int valid,
                                         int w, int r, Lane8* lanes, Lane8* forward) {
  horizontalRows<false>(in, out, valid, w, r, lanes, forward);
}
KESTRUNE_EXTREMA_ROWS void horizontalMax(const std::uint8_t* const in[8], std::uint8_t* const out[8], int valid,
                                         int w, int r, Lane8* lanes, Lane8* forward) {
  horizontalRows<true>(in, out, valid, w, r, lanes, forward);
}

// Small square reaches take the window's extremum directly, which at these reaches costs less
// than the running passes' forward and backward arrays and the eight-row transposes: a vector
// holds 32 bytes of a row and takes its samples in turn, with no stores between. The horizontal
// pass goes first, a row at a time as the rows come in (one stream through memory), into a ring
// of rows that stays in the core's cache; the vertical pass reads the ring and writes the output.
//
// The vertical pass works B output rows at once (B <= 2r + 1): the rows common to their windows
// are folded once, and the rows above and below that only some of them reach are added as
// running extrema in registers (the running passes' scheme within the B rows), so each output
// costs about (2r + 3B) / B operations and (2r + B) / B loads.
constexpr int kDirectMaxRadius = 12;
constexpr int kDirectMaxBlock = 4;

template <int R>
constexpr int kDirectBlock = std::min(kDirectMaxBlock, 2 * R + 1);

[[gnu::always_inline]] inline Bytes32 loadBytes(const std::uint8_t* at) {
  Bytes32 v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
// The extremum of M pixels' bytes, from `from` on, 4 bytes apart (V = 32: a vector's worth).
template <bool kMax, int M>
[[gnu::always_inline]] inline Bytes32 pixelRun(const std::uint8_t* from) {
  Bytes32 v = loadBytes(from);
#pragma GCC unroll 32
  for (int k = 1; k < M; ++k) v = pickBytes<kMax>(v, loadBytes(from + 4 * k));
  return v;
}
template <bool kMax>
[[gnu::always_inline]] inline std::uint8_t pixelRunByte(const std::uint8_t* from, int m) {
  std::uint8_t v = from[0];
  for (int k = 1; k < m; ++k) v = pick<kMax>(v, from[4 * k]);
  return v;
}

// A window of 2R + 1 pixels in runs of M: at larger reaches, the row's runs of M pixels first
// and the window then from ceil((2R + 1) / M) of them costs fewer operations than the window's
// pixels one by one.
template <int R>
constexpr int kRowRun = R >= 4 ? (2 * R + 1 >= 21 ? 5 : 2 * R + 1 >= 13 ? 4 : 3) : 1;

// One row of `n` bytes: each byte the extremum of the 2R + 1 pixels' bytes around it; `padded`
// is the row with 4R neutral bytes before and after it. `runs` holds n + 8R bytes.
template <bool kMax, int R>
[[gnu::always_inline]] inline void directRow(const std::uint8_t* padded, std::uint8_t* out, std::size_t n,
                                             std::uint8_t* runs) {
  constexpr int kW = 2 * R + 1, kM = kRowRun<R>;
  const std::uint8_t* from = padded - 4 * R;
  if constexpr (kM == 1) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
      const Bytes32 v = pixelRun<kMax, kW>(from + i);
      std::memcpy(out + i, &v, 32);
    }
    for (; i < n; ++i) out[i] = pixelRunByte<kMax>(from + i, kW);
  } else {
    // runs[b] is the run of kM pixels from padded byte b (pixel b / 4 - R); the window of pixel
    // x takes the runs from x - R every kM pixels, the last one ending at x + R.
    constexpr int kRuns = (kW + kM - 1) / kM;
    const std::size_t count = n + 4 * static_cast<std::size_t>(kW - kM);
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
      const Bytes32 v = pixelRun<kMax, kM>(from + i);
      std::memcpy(runs + i, &v, 32);
    }
    for (; i < count; ++i) runs[i] = pixelRunByte<kMax>(from + i, kM);
    auto window = [&](std::size_t at) {
      Bytes32 v = loadBytes(runs + at + 4 * (kW - kM));
#pragma GCC unroll 8
      for (int t = 0; t < kRuns - 1; ++t) v = pickBytes<kMax>(v, loadBytes(runs + at + 4 * kM * t));
      return v;
    };
    i = 0;
    for (; i + 32 <= n; i += 32) {
      const Bytes32 v = window(i);
      std::memcpy(out + i, &v, 32);
    }
    for (; i < n; ++i) {
      std::uint8_t v = runs[i + 4 * (kW - kM)];
      for (int t = 0; t < kRuns - 1; ++t) v = pick<kMax>(v, runs[i + 4 * kM * t]);
      out[i] = v;
    }
  }
}

// 32 bytes at byte i of output rows j = 0 .. B - 1: the extremum of window rows rows[j] ..
// rows[j + 2R].
template <bool kMax, int R, int B>
[[gnu::always_inline]] inline void directColumnStep(const std::uint8_t* const* rows, std::uint8_t* const* to,
                                                    std::size_t i) {
  // Rows B - 1 .. 2R are in every window.
  Bytes32 common = loadBytes(rows[B - 1] + i);
#pragma GCC unroll 32
  for (int k = B; k <= 2 * R; ++k) common = pickBytes<kMax>(common, loadBytes(rows[k] + i));
  // Upward: window j also holds rows j .. B - 2; downward: rows 2R + 1 .. 2R + j.
  Bytes32 upper[B];
  upper[B - 1] = common;
#pragma GCC unroll 8
  for (int j = B - 2; j >= 0; --j) upper[j] = pickBytes<kMax>(upper[j + 1], loadBytes(rows[j] + i));
  std::memcpy(to[0] + i, &upper[0], 32);
  if constexpr (B > 1) {
    Bytes32 lower = loadBytes(rows[2 * R + 1] + i);
#pragma GCC unroll 8
    for (int j = 1; j < B; ++j) {
      if (j > 1) lower = pickBytes<kMax>(lower, loadBytes(rows[2 * R + j] + i));
      const Bytes32 v = pickBytes<kMax>(upper[j], lower);
      std::memcpy(to[j] + i, &v, 32);
    }
  }
}

// Output rows j = 0 .. B - 1 of `n` bytes from window rows windowRows[0 .. 2R + B - 1].
template <bool kMax, int R, int B>
[[gnu::always_inline]] inline void directColumns(const std::uint8_t* const* windowRows, std::uint8_t* const* outs,
                                                 std::size_t n) {
  static_assert(B >= 1 && B <= 2 * R + 1);
  const std::uint8_t* rows[2 * R + B];
  for (int k = 0; k < 2 * R + B; ++k) rows[k] = windowRows[k];
  std::uint8_t* to[B];
  for (int j = 0; j < B; ++j) to[j] = outs[j];
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) directColumnStep<kMax, R, B>(rows, to, i);
  for (; i < n; ++i) {
    for (int j = 0; j < B; ++j) {
      std::uint8_t v = rows[j][i];
      for (int k = 1; k <= 2 * R; ++k) v = pick<kMax>(v, rows[j + k][i]);
      to[j][i] = v;
    }
  }
}

// One step of the direct square: the horizontal pass over `newRows` rows (each copied into
// `padded` first, 4R neutral bytes either side), then the vertical pass over one block.
struct DirectPass {
  const std::uint8_t* const* newRows;
  std::uint8_t* const* newResults;
  int newCount;
  std::uint8_t* padded;
  std::uint8_t* runs;
  const std::uint8_t* const* windowRows;  // 2R + outCount of them
  std::uint8_t* const* outRows;
  int outCount;  // 1 .. kDirectBlock<R>
  std::size_t rowLength;
};

template <bool kMax, int R>
[[gnu::always_inline]] inline void directStep(const DirectPass& p) {
  for (int j = 0; j < p.newCount; ++j) {
    std::memcpy(p.padded, p.newRows[j], p.rowLength);
    directRow<kMax, R>(p.padded, p.newResults[j], p.rowLength, p.runs);
  }
  constexpr int kB = kDirectBlock<R>;
  if (p.outCount == kB) {
    directColumns<kMax, R, kB>(p.windowRows, p.outRows, p.rowLength);
  } else {
    for (int j = 0; j < p.outCount; ++j) {
      directColumns<kMax, R, 1>(p.windowRows + j, p.outRows + j, p.rowLength);
    }
  }
}

template <bool kMax, int... Rs>
[[gnu::always_inline]] inline void directStepAt(const DirectPass& p, int r, std::integer_sequence<int, Rs...>) {
  (void)((r == Rs + 1 ? (directStep<kMax, Rs + 1>(p), true) : false) || ...);
}

KESTRUNE_EXTREMA_ROWS void directStepMin(const DirectPass& p, int r) {
  directStepAt<false>(p, r, std::make_integer_sequence<int, kDirectMaxRadius>());
}
KESTRUNE_EXTREMA_ROWS void directStepMax(const DirectPass& p, int r) {
  directStepAt<true>(p, r, std::make_integer_sequence<int, kDirectMaxRadius>());
}

// One band's working copy and the running-extremum scratch.
template <bool kMax>
class MinMaxWork {
 public:
  static constexpr std::uint8_t kNeutral = kMax ? 0 : 255;

  // The slice's `rows` rows of `width` pixels from `src`; the band is rows firstRow .. endRow - 1.
  MinMaxWork(const std::uint8_t* src, int rows, int width, int firstRow, int endRow)
      : src_(src), w_(width), rows_(rows), firstRow_(firstRow), endRow_(endRow) {}

  // The band rows for whole radius r, written to `out`.
  void whole(int r, bool round, std::uint8_t* out) {
    const std::size_t rowLen = static_cast<std::size_t>(w_) * 4;
    const std::size_t first = static_cast<std::size_t>(firstRow_) * rowLen;
    const std::size_t count = static_cast<std::size_t>(endRow_ - firstRow_) * rowLen;
    if (endRow_ <= firstRow_ || w_ <= 0) return;
    if (r <= 0) {
      std::memcpy(out, src_ + first, count);
      return;
    }
    if (!round && r <= kDirectMaxRadius) {
      directSquare(r, out);
      return;
    }
    if (!round) {
      // The vertical pass reads the slice and writes the band's rows, a few dozen at a time, to
      // scratch this worker keeps; the horizontal pass (rows alike) takes them from there while
      // they are still in cache and writes the result. A step's rows are a multiple of the
      // eight the horizontal pass takes at once; a step that starts inside a window works that
      // window's first rows again, which costs less than holding rows back between steps, and
      // steps of at least four windows keep that within an eighth of the vertical pass.
      const int win = 2 * std::min(r, rows_) + 1;
      const int step = (std::max(kStepRows, 4 * win) + 7) / 8 * 8;
      thread_local Bytes scratch;
      const std::size_t held = static_cast<std::size_t>(std::min(step, endRow_ - firstRow_)) * rowLen;
      if (scratch.size() < held) scratch.resize(held);
      for (int next = firstRow_; next < endRow_; next += step) {
        const int stop = std::min(endRow_, next + step);
        vertical(src_, scratch.data(), r, next, stop);
        horizontal(scratch.data(), out + static_cast<std::size_t>(next - firstRow_) * rowLen, stop - next, r);
      }
      if (scratch.size() > kKeptScratch) Bytes().swap(scratch);
      return;
    }
    work_.assign(src_, src_ + static_cast<std::size_t>(rows_) * rowLen);
    const RoundShape shape = roundShape(r);
    if (shape.disc > 0) disc(shape.disc);
    if (shape.square > 0) {
      horizontal(work_.data(), work_.data(), rows_, shape.square);
      Bytes columns(work_.size());
      vertical(work_.data(), columns.data(), shape.square, 0, rows_);
      work_ = std::move(columns);
    }
    if (shape.diagonal > 0) {
      downRight(shape.diagonal);
      upRight(shape.diagonal);
    }
    std::memcpy(out, work_.data() + first, count);
  }

 private:
  // The square of reach r <= kDirectMaxRadius: the horizontal results of the slice rows the
  // band's windows reach go to a ring of rows this worker keeps, a block of output rows at a
  // time, and the vertical pass takes each block's windows from there. Window rows outside the
  // slice (and pixels outside a row) are the neutral value.
  void directSquare(int r, std::uint8_t* out) {
    const std::size_t rowLen = static_cast<std::size_t>(w_) * 4;
    const std::size_t pad = 4 * static_cast<std::size_t>(r);
    const int block = std::min(kDirectMaxBlock, 2 * r + 1);
    // The ring holds every row of one block's windows. Its rows are an odd number of cache lines
    // apart, so that the rows of a window spread over the cache's sets.
    const int slots = 2 * r + block;
    std::size_t stride = (rowLen + 63) / 64 * 64;
    if (stride / 64 % 2 == 0) stride += 64;
    thread_local Bytes ring, padded, runs;
    const std::size_t ringBytes = static_cast<std::size_t>(slots) * stride;
    if (ring.size() < ringBytes) ring.resize(ringBytes);
    if (padded.size() < rowLen + 2 * pad) padded.resize(rowLen + 2 * pad);
    if (runs.size() < rowLen + 2 * pad) runs.resize(rowLen + 2 * pad);
    std::memset(padded.data(), kNeutral, pad);
    std::memset(padded.data() + pad + rowLen, kNeutral, pad);
    if (neutralRow_.size() != rowLen) neutralRow_.assign(rowLen, kNeutral);
    auto slot = [&](int row) { return ring.data() + static_cast<std::size_t>(row % slots) * stride; };

    const std::uint8_t* newRows[kDirectMaxBlock + 2 * kDirectMaxRadius];
    std::uint8_t* newResults[kDirectMaxBlock + 2 * kDirectMaxRadius];
    const std::uint8_t* window[2 * kDirectMaxRadius + kDirectMaxBlock];
    std::uint8_t* outRows[kDirectMaxBlock];
    int made = std::max(firstRow_ - r, 0);  // the next slice row to take in
    for (int y = firstRow_; y < endRow_; y += block) {
      const int count = std::min(block, endRow_ - y);
      const int need = std::min(y + count + r, rows_);  // rows made before this block's windows
      int fresh = 0;
      for (; made < need; ++made, ++fresh) {
        newRows[fresh] = src_ + static_cast<std::size_t>(made) * rowLen;
        newResults[fresh] = slot(made);
      }
      for (int k = 0; k < 2 * r + count; ++k) {
        const int row = y - r + k;
        window[k] = row >= 0 && row < rows_ ? slot(row) : neutralRow_.data();
      }
      for (int j = 0; j < count; ++j) outRows[j] = out + static_cast<std::size_t>(y - firstRow_ + j) * rowLen;
      const DirectPass p{newRows, newResults, fresh, padded.data() + pad, runs.data(), window, outRows, count, rowLen};
      if constexpr (kMax) {
        directStepMax(p, r);
      } else {
        directStepMin(p, r);
      }
    }
    if (ring.size() > kKeptScratch) Bytes().swap(ring);
  }

  // The running extremum of window 2r + 1 along one line of m samples, written back in place.
  void line(std::uint8_t* base, std::ptrdiff_t stride, int m, int r) {
    if (m <= 0) return;
    const std::size_t n = static_cast<std::size_t>(m) + 2 * static_cast<std::size_t>(r);
    const std::size_t win = 2 * static_cast<std::size_t>(r) + 1;
    if (g_.size() < n) {
      g_.resize(n);
      b_.resize(n);
    }
    // Padded position i holds sample i - r, neutral outside 0 .. m - 1.
    auto sample = [&](std::size_t i) -> std::uint8_t {
      const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(i) - r;
      return (k >= 0 && k < m) ? base[k * stride] : kNeutral;
    };
    std::size_t phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t v = sample(i);
      g_[i] = phase == 0 ? v : pick<kMax>(g_[i - 1], v);
      if (++phase == win) phase = 0;
    }
    for (std::size_t i = n; i-- > 0;) {
      const std::uint8_t v = sample(i);
      b_[i] = (i == n - 1 || (i + 1) % win == 0) ? v : pick<kMax>(b_[i + 1], v);
    }
    for (int k = 0; k < m; ++k) {
      base[k * stride] = pick<kMax>(b_[static_cast<std::size_t>(k)], g_[static_cast<std::size_t>(k) + 2 * r]);
    }
  }

  std::uint8_t* at(int x, int y) { return work_.data() + (static_cast<std::size_t>(y) * w_ + x) * 4; }

  // The horizontal pass over `rows` rows from `src` to `dst` (which may be `src`).
  void horizontal(const std::uint8_t* src, std::uint8_t* dst, int rows, int r) {
    const std::size_t rowLen = static_cast<std::size_t>(w_) * 4;
    r = std::min(r, w_);
    lanes_.resize(static_cast<std::size_t>(w_) + 2 * static_cast<std::size_t>(r));
    forward_.resize(lanes_.size());
    for (int y = 0; y < rows; y += 8) {
      const int valid = std::min(8, rows - y);
      const std::uint8_t* in[8];
      std::uint8_t* out[8];
      for (int j = 0; j < 8; ++j) {
        const int row = y + std::min(j, valid - 1);  // a short group repeats its last row
        in[j] = src + static_cast<std::size_t>(row) * rowLen;
        out[j] = dst + static_cast<std::size_t>(row) * rowLen;
      }
      if constexpr (kMax) {
        horizontalMax(in, out, valid, w_, r, lanes_.data(), forward_.data());
      } else {
        horizontalMin(in, out, valid, w_, r, lanes_.data(), forward_.data());
      }
    }
  }

  // The vertical pass over the slice's rows `src`, writing rows firstRow .. endRow - 1 to `dst`
  // (its row 0 is firstRow; never `src`). The running extremum in one sweep down the padded
  // positions, a block of the window's length at a time: a block's suffixes, then the next
  // block's prefixes beside them, so that each row is read twice while it is still in cache.
  void vertical(const std::uint8_t* src, std::uint8_t* dst, int r, int firstRow, int endRow) {
    const std::size_t rowLen = static_cast<std::size_t>(w_) * 4;
    const int m = rows_;
    r = std::min(r, m);  // a longer reach covers the same rows
    const int win = 2 * r + 1;
    if (neutral_.size() < kStripBytes) neutral_.assign(kStripBytes, kNeutral);
    for (std::size_t x0 = 0; x0 < rowLen; x0 += kStripBytes) {
      const std::size_t len = std::min(kStripBytes, rowLen - x0);
      suffixRows_.resize(static_cast<std::size_t>(win) * len);
      prefixRow_.resize(len);
      // Padded position i holds slice row i - r, neutral outside the slice.
      auto sample = [&](int i) -> const std::uint8_t* {
        const int k = i - r;
        return (k >= 0 && k < m) ? src + static_cast<std::size_t>(k) * rowLen + x0 : neutral_.data();
      };
      auto suffix = [&](int t) { return suffixRows_.data() + static_cast<std::size_t>(t) * len; };
      auto out = [&](int k) { return dst + static_cast<std::size_t>(k - firstRow) * rowLen + x0; };
      std::uint8_t* prefix = prefixRow_.data();
      // Output k = base + t of block base: the window is positions base + t .. base + t + 2r,
      // the suffix of its own block from t and the prefix of the next block up to t - 1.
      for (int base = firstRow / win * win; base < endRow; base += win) {
        const int tStart = std::max(firstRow - base, 0), tEnd = std::min(endRow - base, win);
        std::memcpy(suffix(win - 1), sample(base + win - 1), len);
        for (int t = win - 2; t >= tStart; --t) {
          if constexpr (kMax) {
            foldMax(suffix(t), suffix(t + 1), sample(base + t), len);
          } else {
            foldMin(suffix(t), suffix(t + 1), sample(base + t), len);
          }
        }
        if (tStart == 0) std::memcpy(out(base), suffix(0), len);
        for (int t = 1; t < tEnd; ++t) {
          std::uint8_t* target = t >= tStart ? out(base + t) : nullptr;
          if constexpr (kMax) {
            sweepMax(prefix, sample(base + win + t - 1), t == 1, suffix(t), target, len);
          } else {
            sweepMin(prefix, sample(base + win + t - 1), t == 1, suffix(t), target, len);
          }
        }
      }
    }
  }

  void downRight(int r) {
    const std::ptrdiff_t stride = (static_cast<std::ptrdiff_t>(w_) + 1) * 4;
    for (int c = 0; c < w_; ++c) {
      for (int ch = 0; ch < 4; ++ch) line(at(c, 0) + ch, stride, std::min(w_ - c, rows_), r);
    }
    for (int j = 1; j < rows_; ++j) {
      for (int ch = 0; ch < 4; ++ch) line(at(0, j) + ch, stride, std::min(w_, rows_ - j), r);
    }
  }
  void upRight(int r) {
    const std::ptrdiff_t stride = (1 - static_cast<std::ptrdiff_t>(w_)) * 4;
    for (int c = 0; c < w_; ++c) {
      for (int ch = 0; ch < 4; ++ch) line(at(c, rows_ - 1) + ch, stride, std::min(w_ - c, rows_), r);
    }
    for (int j = 0; j + 1 < rows_; ++j) {
      for (int ch = 0; ch < 4; ++ch) line(at(0, j) + ch, stride, std::min(w_, j + 1), r);
    }
  }

  // The exact disc of reach d: rows dy apart fold the row spans of half-width
  // floor(sqrt(d^2 - dy^2)), widened one pixel at a time.
  void disc(int d) {
    const std::size_t rowLen = static_cast<std::size_t>(w_) * 4;
    Bytes acc(work_.size(), kNeutral);
    Bytes cur = work_;
    Bytes prev(rowLen);
    int k = 0;
    for (int dy = d; dy >= 0; --dy) {
      const std::int64_t rest = std::int64_t(d) * d - std::int64_t(dy) * dy;
      std::int64_t half = static_cast<std::int64_t>(std::sqrt(static_cast<double>(rest)));
      while (half * half > rest) --half;
      while ((half + 1) * (half + 1) <= rest) ++half;
      while (k < half) {
        for (int y = 0; y < rows_; ++y) {
          std::uint8_t* row = cur.data() + static_cast<std::size_t>(y) * rowLen;
          std::memcpy(prev.data(), row, rowLen);
          for (std::size_t i = 0; i < rowLen; ++i) {
            std::uint8_t v = prev[i];
            if (i >= 4) v = pick<kMax>(v, prev[i - 4]);
            if (i + 4 < rowLen) v = pick<kMax>(v, prev[i + 4]);
            row[i] = v;
          }
        }
        ++k;
      }
      for (int j = 0; j < rows_; ++j) {
        std::uint8_t* a = acc.data() + static_cast<std::size_t>(j) * rowLen;
        if (j - dy >= 0) {
          const std::uint8_t* c = cur.data() + static_cast<std::size_t>(j - dy) * rowLen;
          for (std::size_t i = 0; i < rowLen; ++i) a[i] = pick<kMax>(a[i], c[i]);
        }
        if (dy > 0 && j + dy < rows_) {
          const std::uint8_t* c = cur.data() + static_cast<std::size_t>(j + dy) * rowLen;
          for (std::size_t i = 0; i < rowLen; ++i) a[i] = pick<kMax>(a[i], c[i]);
        }
      }
    }
    work_ = std::move(acc);
  }

  const std::uint8_t* src_;
  int w_;
  int rows_;
  int firstRow_, endRow_;
  Bytes work_;
  std::vector<std::uint8_t> g_, b_;
  std::vector<std::uint8_t> neutral_, neutralRow_, suffixRows_, prefixRow_;
  std::vector<Lane8> lanes_, forward_;
};

double saneRadius(double radius) { return radius > 0 ? std::min(radius, kMaxRadius) : 0.0; }

// The band's rows of the slice `src` (`rows` rows, the band rows firstRow .. endRow - 1) to `out`.
template <bool kMax>
void writeRows(const std::uint8_t* src, int rows, int width, int firstRow, int endRow, bool round, double radius,
               std::uint8_t* out) {
  MinMaxWork<kMax> work(src, rows, width, firstRow, endRow);
  const int n = static_cast<int>(std::floor(radius));
  work.whole(n, round, out);
  const double f = radius - n;
  if (f < 0.000001) return;
  Bytes hi(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(std::max(endRow - firstRow, 0)));
  work.whole(n + 1, round, hi.data());
  for (std::size_t i = 0; i < hi.size(); ++i) {
    if (out[i] != hi[i]) out[i] = static_cast<std::uint8_t>(std::lround(out[i] + (hi[i] - out[i]) * f));
  }
}

void writeMinMaxRows(const std::uint8_t* src, int rows, int width, int firstRow, int endRow, MinMaxOp op, bool round,
                     double radius, std::uint8_t* out) {
  radius = saneRadius(radius);
  if (op == MinMaxOp::max) {
    writeRows<true>(src, rows, width, firstRow, endRow, round, radius, out);
  } else {
    writeRows<false>(src, rows, width, firstRow, endRow, round, radius, out);
  }
}

}  // namespace

Bytes minMaxRows(const BandSlice& slice, MinMaxOp op, bool round, double radius) {
  if (slice.end <= slice.start || slice.width <= 0) return {};
  const int width = static_cast<int>(slice.width);
  const int rows = static_cast<int>(slice.bytes.size() / (static_cast<std::size_t>(width) * 4));
  Bytes out(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(slice.end - slice.start));
  writeMinMaxRows(slice.bytes.data(), rows, width, static_cast<int>(slice.start - slice.sliceTop),
                  static_cast<int>(slice.end - slice.sliceTop), op, round, radius, out.data());
  return out;
}

BandFunction minMaxBand(MinMaxOp op, bool round, double radius) {
  return [op, round, radius](const BandSlice& slice) { return minMaxRows(slice, op, round, radius); };
}

QCoro::Task<toolkit::Image> minMax(toolkit::Image image, MinMaxOp op, bool round, FilterRunContext context,
                                   double radius) {
  radius = saneRadius(radius);
  const int halo = static_cast<int>(std::floor(radius)) + 1;
  BandWriter band = [op, round, radius](const BandView& view, std::uint8_t* out) {
    if (view.end <= view.start || view.width <= 0) return;
    writeMinMaxRows(view.rows, static_cast<int>(view.sliceEnd - view.sliceTop), static_cast<int>(view.width),
                    static_cast<int>(view.start - view.sliceTop), static_cast<int>(view.end - view.sliceTop), op,
                    round, radius, out);
  };
  QCoro::Task<toolkit::Image> running = writePixelateBands(std::move(image), halo, std::move(context), std::move(band));
  toolkit::Image out = co_await std::move(running);
  co_return out;
}

}  // namespace kestrune
