// The image data of a PNG: filtered rows compressed into one zlib stream. Large pictures
// are cut into bands (strips) of whole rows that are filtered and deflated on several
// threads and written in order as they finish, so only a few strips are in memory; each
// band but the last ends with a sync flush (so the next one starts on a byte boundary),
// takes the 32 KiB before it as its dictionary (so the ratio stays that of one stream) and
// has its Adler-32 combined into the stream's. The bands depend only on the picture and
// the band size, never on the number of threads, so the bytes written are always the same.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include <QThreadPool>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "toolkit/canvas/parallel.h"
#include "toolkit/raster/codec_internal.h"

namespace toolkit::raster_detail {
namespace {

constexpr std::size_t kWindow = 32768;
// IDAT chunks of at most 1 MiB each, as readers that hold one chunk at a time expect.
constexpr std::size_t kIdatBytes = std::size_t{1} << 20;

int pngFilterByte(PngFilter filter) {
  switch (filter) {
    case PngFilter::none: return 0;
    case PngFilter::sub: return 1;
    case PngFilter::up: return 2;
    case PngFilter::average: return 3;
    case PngFilter::paeth: return 4;
    case PngFilter::adaptive: break;
  }
  return -1;
}

inline std::uint8_t paethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

#if defined(__SSE2__)
// Filtering reads only the unfiltered rows, so each byte's prediction is independent of the
// others and 16 are made at once: Sub, Up and Average over bytes, Paeth over 16-bit lanes.
// `from` is at least bpp; the first bytes and the tail of a row are left to the plain loops.
std::size_t subVector(const std::uint8_t* row, std::size_t from, std::size_t length, int bpp, std::uint8_t* out) {
  std::size_t i = from;
  for (; i + 16 <= length; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - bpp));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(x, left));
  }
  return i;
}

std::size_t upVector(const std::uint8_t* row, const std::uint8_t* prior, std::size_t length, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(x, above));
  }
  return i;
}

std::size_t averageVector(const std::uint8_t* row, const std::uint8_t* prior, std::size_t from, std::size_t length,
                          int bpp, std::uint8_t* out) {
  const __m128i one = _mm_set1_epi8(1);
  std::size_t i = from;
  for (; i + 16 <= length; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - bpp));
    const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
    // avg rounds up; the floor of the mean is one less where the sum is odd.
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(left, above), _mm_and_si128(_mm_xor_si128(left, above), one));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(x, mean));
  }
  return i;
}

// The predictor of eight bytes widened to 16 bits: pa = |b - c|, pb = |a - c|, pc = |pa + pb|
// with their signs, and the same choice as paethPredictor.
inline __m128i paethLanes(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i da = _mm_sub_epi16(b, c), db = _mm_sub_epi16(a, c);
  const __m128i dc = _mm_add_epi16(da, db);
  const __m128i pa = _mm_max_epi16(da, _mm_sub_epi16(zero, da));
  const __m128i pb = _mm_max_epi16(db, _mm_sub_epi16(zero, db));
  const __m128i pc = _mm_max_epi16(dc, _mm_sub_epi16(zero, dc));
  const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i notB = _mm_cmpgt_epi16(pb, pc);
  const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(notB, b), _mm_and_si128(notB, c));
  return _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
}

std::size_t paethVector(const std::uint8_t* row, const std::uint8_t* prior, std::size_t from, std::size_t length,
                        int bpp, std::uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = from;
  for (; i + 16 <= length; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - bpp));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i - bpp));
    const __m128i low = paethLanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i high = paethLanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(x, _mm_packus_epi16(low, high)));
  }
  return i;
}
#else
std::size_t subVector(const std::uint8_t*, std::size_t from, std::size_t, int, std::uint8_t*) { return from; }
std::size_t upVector(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*) { return 0; }
std::size_t averageVector(const std::uint8_t*, const std::uint8_t*, std::size_t from, std::size_t, int,
                          std::uint8_t*) {
  return from;
}
std::size_t paethVector(const std::uint8_t*, const std::uint8_t*, std::size_t from, std::size_t, int, std::uint8_t*) {
  return from;
}
#endif

// One filter over a row; prior is the row above (zeros above the first row).
void filterRow(int type, const std::uint8_t* row, const std::uint8_t* prior, std::size_t length,
               int bpp, std::uint8_t* out) {
  // The first pixel has nothing to its left.
  const std::size_t first = std::min(length, static_cast<std::size_t>(bpp));
  switch (type) {
    case 0: std::memcpy(out, row, length); break;
    case 1: {
      std::memcpy(out, row, first);
      for (std::size_t i = subVector(row, first, length, bpp, out); i < length; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
      }
      break;
    }
    case 2:
      for (std::size_t i = upVector(row, prior, length, out); i < length; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
      }
      break;
    case 3: {
      for (std::size_t i = 0; i < first; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (prior[i] >> 1));
      for (std::size_t i = averageVector(row, prior, first, length, bpp, out); i < length; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + prior[i]) >> 1));
      }
      break;
    }
    default: {
      for (std::size_t i = 0; i < first; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
      for (std::size_t i = paethVector(row, prior, first, length, bpp, out); i < length; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - paethPredictor(row[i - bpp], prior[i], prior[i - bpp]));
      }
      break;
    }
  }
}

// The usual heuristic: the filter whose output, read as signed bytes, has the smallest sum
// of magnitudes; the earlier filter wins a tie.
std::uint64_t magnitudeSum(const std::uint8_t* bytes, std::size_t length) {
  std::uint64_t sum = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // min(x, 256 - x) as unsigned bytes is the magnitude of x read as signed (128 stays 128).
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  for (; i + 16 <= length; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_min_epu8(x, _mm_sub_epi8(zero, x)), zero));
  }
  sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#endif
  for (; i < length; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
  return sum;
}

// A row of the picture in the written layout.
void convertRow(const RgbaImage& image, int y, int channels, std::uint8_t* out) {
  const std::uint8_t* src = image.row(y);
  const int width = image.width();
  if (channels == 4) {
    std::memcpy(out, src, static_cast<std::size_t>(width) * 4);
    return;
  }
  for (int x = 0; x < width; ++x, src += 4) {
    if (channels == 3) {
      *out++ = src[0], *out++ = src[1], *out++ = src[2];
    } else {
      // Weights sum to 256, so r = g = b = v gives exactly v.
      *out++ = static_cast<std::uint8_t>((77u * src[0] + 150u * src[1] + 29u * src[2] + 128u) >> 8);
    }
  }
}

// A buffer that is not cleared when it grows: every byte is written before it is read.
struct ScratchBuffer {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t capacity = 0;

  ScratchBuffer() = default;
  ScratchBuffer(ScratchBuffer&& other) noexcept
      : bytes(std::move(other.bytes)), capacity(std::exchange(other.capacity, 0)) {}
  ScratchBuffer& operator=(ScratchBuffer&& other) noexcept {
    bytes = std::move(other.bytes);
    capacity = std::exchange(other.capacity, 0);
    return *this;
  }

  std::uint8_t* reserve(std::size_t size) {
    if (size > capacity) {
      bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
      capacity = size;
    }
    return bytes.get();
  }
  // Grows to at least `size`, keeping the first `kept` bytes.
  std::uint8_t* grow(std::size_t size, std::size_t kept) {
    if (size <= capacity) return bytes.get();
    auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    if (kept > 0) std::memcpy(larger.get(), bytes.get(), kept);
    bytes = std::move(larger);
    capacity = size;
    return bytes.get();
  }
  // Buffers far past the usual strip are not kept between pictures.
  void trim(std::size_t keep) {
    if (capacity > keep) bytes.reset(), capacity = 0;
  }
};

// What one thread filters and compresses a strip with, kept from strip to strip and from
// picture to picture: its pages are touched once, not once a strip.
struct StripScratch {
  ScratchBuffer filtered;
  std::vector<std::uint8_t> prior, current, trial;
  z_stream z{};
  bool zReady = false;
  int zLevel = -1, zStrategy = -1;

  StripScratch() = default;
  StripScratch(const StripScratch&) = delete;
  StripScratch& operator=(const StripScratch&) = delete;
  ~StripScratch() {
    if (zReady) deflateEnd(&z);
  }

  // A compressor in its starting state for this level and strategy.
  z_stream& compressor(int level, int strategy) {
    if (zReady && zLevel == level && zStrategy == strategy && deflateReset(&z) == Z_OK) return z;
    if (zReady) deflateEnd(&z), zReady = false;
    z = z_stream{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) {
      throw RasterError("PNG encoding failed: the compressor could not start");
    }
    zReady = true, zLevel = level, zStrategy = strategy;
    return z;
  }
};

StripScratch& stripScratch() {
  thread_local StripScratch scratch;
  return scratch;
}

// A strip's compressed bytes, held until every strip before it is written.
struct StripOutput {
  ScratchBuffer deflated;
  std::size_t size = 0;
  uLong adler = 1;
  bool ready = false;
};

// The strips' output buffers, handed from one picture to the next.
class OutputPool {
 public:
  std::vector<StripOutput> take(std::size_t count) {
    std::vector<StripOutput> outputs(count);
    std::lock_guard lock(mutex_);
    for (StripOutput& o : outputs) {
      if (free_.empty()) break;
      o.deflated = std::move(free_.back());
      free_.pop_back();
    }
    return outputs;
  }
  void give(std::vector<StripOutput>& outputs, std::size_t keep) {
    std::lock_guard lock(mutex_);
    for (StripOutput& o : outputs) {
      o.deflated.trim(keep);
      if (o.deflated.capacity > 0 && free_.size() < kMaxKept) free_.push_back(std::move(o.deflated));
    }
  }

 private:
  static constexpr std::size_t kMaxKept = 64;
  std::mutex mutex_;
  std::vector<ScratchBuffer> free_;
};

OutputPool& outputPool() {
  static OutputPool* pool = new OutputPool;  // outlives every thread that may still encode
  return *pool;
}

// Buffers past a few usual strips are not kept from one picture to the next.
std::size_t keptScratchBytes(std::size_t lineLength) { return 4 * (kPngBandBytes + kWindow + 2 * lineLength); }
// What a thread's filtered rows are kept at between strips and pictures: the dictionary rows
// and a line.
std::size_t keptFilteredBytes(std::size_t lineLength) { return 2 * (kWindow + 2 * lineLength); }

struct StripPlan {
  const RgbaImage* image;
  int channels;
  int fixedFilter;  // -1: the best of the five for each row
  int level;
  int strategy;
  std::size_t rowLength;
  std::size_t lineLength;
  std::size_t rowsPerStrip;
  std::size_t dictionaryRows;  // rows before a strip that hold the 32 KiB it starts from
  std::size_t stripCount;
};

// Filters rows [first, end) into `out`, line after line; `prior` holds row first - 1 (zeros
// above the first row) and ends holding row end - 1.
void filterRows(const StripPlan& plan, StripScratch& s, std::size_t first, std::size_t end, std::uint8_t* out) {
  for (std::size_t y = first; y < end; ++y) {
    convertRow(*plan.image, static_cast<int>(y), plan.channels, s.current.data());
    std::uint8_t* line = out + plan.lineLength * (y - first);
    if (plan.fixedFilter >= 0) {
      line[0] = static_cast<std::uint8_t>(plan.fixedFilter);
      filterRow(plan.fixedFilter, s.current.data(), s.prior.data(), plan.rowLength, plan.channels, line + 1);
    } else {
      std::uint64_t best = UINT64_MAX;
      for (int type = 0; type <= 4; ++type) {
        std::uint8_t* filteredRow = best == UINT64_MAX ? line + 1 : s.trial.data();
        filterRow(type, s.current.data(), s.prior.data(), plan.rowLength, plan.channels, filteredRow);
        const std::uint64_t sum = magnitudeSum(filteredRow, plan.rowLength);
        if (sum < best) {
          if (filteredRow != line + 1) std::memcpy(line + 1, filteredRow, plan.rowLength);
          line[0] = static_cast<std::uint8_t>(type);
          best = sum;
        }
      }
    }
    s.prior.swap(s.current);
  }
}

// Compresses `length` bytes into `out` after its first `written` bytes, growing it as needed:
// with Z_NO_FLUSH until the input is taken, else until the flush is complete.
void deflateInto(z_stream& z, const std::uint8_t* data, std::size_t length, int flush, StripOutput& out,
                 std::size_t& written) {
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(length);
  for (;;) {
    if (written == out.deflated.capacity) {
      out.deflated.grow(std::max<std::size_t>(2 * out.deflated.capacity, 64 * 1024), written);
    }
    z.next_out = out.deflated.bytes.get() + written;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.deflated.capacity - written, 1u << 30));
    const std::size_t before = z.avail_out;
    const int status = deflate(&z, flush);
    written += before - z.avail_out;
    if (status == Z_STREAM_END) return;
    if (status != Z_OK && status != Z_BUF_ERROR) throw RasterError("PNG encoding failed: the compressor stopped");
    if (z.avail_in == 0 && (flush == Z_NO_FLUSH || (flush == Z_SYNC_FLUSH && z.avail_out > 0))) return;
  }
}

// Compresses one strip into `out`, a row at a time as it is filtered: only the rows before the
// strip that its dictionary comes from are filtered ahead, so a thread holds about 32 KiB of
// filtered rows rather than the strip.
void encodeStrip(const StripPlan& plan, std::size_t index, StripOutput& out) {
  StripScratch& s = stripScratch();
  const std::size_t firstRow = index * plan.rowsPerStrip;
  const std::size_t endRow = std::min(firstRow + plan.rowsPerStrip, static_cast<std::size_t>(plan.image->height()));
  const std::size_t fromRow = firstRow - std::min(firstRow, plan.dictionaryRows);
  s.prior.resize(plan.rowLength);
  s.current.resize(plan.rowLength);
  s.trial.resize(plan.fixedFilter < 0 ? plan.rowLength : 0);
  if (fromRow > 0) {
    convertRow(*plan.image, static_cast<int>(fromRow - 1), plan.channels, s.prior.data());
  } else {
    std::fill(s.prior.begin(), s.prior.end(), std::uint8_t{0});
  }
  // The dictionary rows, then room for one line of the strip.
  const std::size_t ahead = plan.lineLength * (firstRow - fromRow);
  std::uint8_t* filtered = s.filtered.reserve(ahead + plan.lineLength);
  filterRows(plan, s, fromRow, firstRow, filtered);
  std::uint8_t* line = filtered + ahead;

  const bool last = index + 1 == plan.stripCount;
  z_stream& z = s.compressor(plan.level, plan.strategy);
  if (firstRow > 0) {
    const std::size_t dictionary = std::min(kWindow, plan.lineLength * firstRow);
    deflateSetDictionary(&z, line - dictionary, static_cast<uInt>(dictionary));
  }
  const std::size_t length = plan.lineLength * (endRow - firstRow);
  out.deflated.reserve(deflateBound(&z, static_cast<uLong>(length)) + 16);
  out.adler = 1;
  std::size_t written = 0;
  for (std::size_t y = firstRow; y < endRow; ++y) {
    filterRows(plan, s, y, y + 1, line);
    out.adler = adler32_z(out.adler, line, plan.lineLength);
    const int flush = y + 1 < endRow ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    deflateInto(z, line, plan.lineLength, flush, out, written);
  }
  out.size = written;
  s.filtered.trim(keptFilteredBytes(plan.lineLength));
}

// The zlib stream written as IDAT chunks of at most kIdatBytes each, as it comes: a chunk is
// gathered whole (its length comes first) and handed to the sink once full.
class IdatWriter {
 public:
  explicit IdatWriter(const ByteSink& sink) : sink_(sink) {}

  void append(const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
      if (chunk_.empty()) begin();
      const std::size_t n = std::min(length, kIdatBytes - (chunk_.size() - 8));
      chunk_.insert(chunk_.end(), data, data + n);
      data += n, length -= n;
      if (chunk_.size() - 8 == kIdatBytes) end();
    }
  }
  void finish() {
    if (!chunk_.empty()) end();
  }

 private:
  void begin() {
    chunk_.reserve(kIdatBytes + 12);
    static const std::uint8_t kHead[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
    chunk_.insert(chunk_.end(), kHead, kHead + 8);
  }
  void end() {
    const std::size_t length = chunk_.size() - 8;
    for (int i = 0; i < 4; ++i) chunk_[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    const uLong crc = crc32_z(0, chunk_.data() + 4, length + 4);
    for (int shift = 24; shift >= 0; shift -= 8) chunk_.push_back(static_cast<std::uint8_t>(crc >> shift));
    sink_(chunk_.data(), chunk_.size());
    chunk_.clear();
  }

  const ByteSink& sink_;
  std::vector<std::uint8_t> chunk_;
};

StripPlan planStrips(const RgbaImage& image, int channels, PngFilter filter, int level, std::size_t bandBytes) {
  StripPlan plan{};
  plan.image = &image;
  plan.channels = channels;
  plan.fixedFilter = pngFilterByte(filter);
  plan.level = level;
  plan.strategy = filter == PngFilter::none ? Z_DEFAULT_STRATEGY : Z_FILTERED;
  plan.rowLength = static_cast<std::size_t>(image.width()) * channels;
  plan.lineLength = plan.rowLength + 1;
  plan.rowsPerStrip =
      std::max<std::size_t>(1, (std::max<std::size_t>(bandBytes, 1) + plan.lineLength - 1) / plan.lineLength);
  plan.dictionaryRows = (kWindow + plan.lineLength - 1) / plan.lineLength;
  const auto height = static_cast<std::size_t>(image.height());
  plan.stripCount = (height + plan.rowsPerStrip - 1) / plan.rowsPerStrip;
  return plan;
}

}  // namespace

std::size_t pngImageDataBound(const RgbaImage& image, int channels, std::size_t bandBytes) {
  const StripPlan plan = planStrips(image, channels, PngFilter::none, 6, bandBytes);
  const auto height = static_cast<std::size_t>(image.height());
  std::size_t bound = 6 + 12;
  for (std::size_t i = 0; i < plan.stripCount; ++i) {
    const std::size_t rows = std::min(plan.rowsPerStrip, height - i * plan.rowsPerStrip);
    bound += compressBound(static_cast<uLong>(plan.lineLength * rows)) + 16;
  }
  return bound + (bound / kIdatBytes + 1) * 12;
}

void writePngImageData(const ByteSink& sink, const RgbaImage& image, int channels, PngFilter filter, int level,
                       std::size_t bandBytes) {
  const StripPlan plan = planStrips(image, channels, filter, level, bandBytes);
  const auto height = static_cast<std::size_t>(image.height());

  IdatWriter writer(sink);
  // The zlib header: deflate with a 32 KiB window and the level class zlib itself writes.
  const int levelClass = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  const unsigned header = (0x78u << 8) | (static_cast<unsigned>(levelClass) << 6);
  const unsigned check = 31 - header % 31;
  const std::uint8_t head[2] = {0x78, static_cast<std::uint8_t>((levelClass << 6) | (check == 31 ? 0 : check))};
  writer.append(head, 2);

  // Strips are taken in order by every thread, at most `window` ahead of the first one not
  // yet written; the thread that finishes the next strip to be written writes it and every
  // finished one after it. Memory stays at about one compressed strip a thread, and a couple
  // more, whatever the picture.
  const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
  const std::size_t window = std::min<std::size_t>(plan.stripCount, static_cast<std::size_t>(threads) + 2);
  std::vector<StripOutput> outputs = outputPool().take(window);
  struct GiveBack {
    std::vector<StripOutput>& outputs;
    std::size_t keep;
    ~GiveBack() { outputPool().give(outputs, keep); }
  } giveBack{outputs, keptScratchBytes(plan.lineLength)};
  struct Progress {
    std::mutex mutex;
    std::condition_variable moved;
    std::size_t next = 0;     // the next strip to take
    std::size_t written = 0;  // strips written so far
    uLong adler = 1;
    std::exception_ptr error;
  } progress;
  auto work = [&] {
    for (;;) {
      std::size_t index;
      {
        std::unique_lock lock(progress.mutex);
        if (progress.error || progress.next >= plan.stripCount) return;
        index = progress.next++;
        progress.moved.wait(lock, [&] { return progress.error || index < progress.written + window; });
        if (progress.error) return;
      }
      StripOutput& output = outputs[index % window];
      try {
        encodeStrip(plan, index, output);
      } catch (...) {
        std::lock_guard lock(progress.mutex);
        if (!progress.error) progress.error = std::current_exception();
        progress.moved.notify_all();
        return;
      }
      std::lock_guard lock(progress.mutex);
      output.ready = true;
      if (index != progress.written) continue;
      try {
        while (progress.written < plan.stripCount && outputs[progress.written % window].ready) {
          StripOutput& done = outputs[progress.written % window];
          writer.append(done.deflated.bytes.get(), done.size);
          const std::size_t rows = std::min(plan.rowsPerStrip, height - progress.written * plan.rowsPerStrip);
          progress.adler = adler32_combine(progress.adler, done.adler, static_cast<z_off_t>(plan.lineLength * rows));
          done.ready = false;
          ++progress.written;
        }
      } catch (...) {
        if (!progress.error) progress.error = std::current_exception();
      }
      progress.moved.notify_all();
    }
  };
  // The caller's thread works too, so the strips get done when the pool is busy.
  parallelFor(threads, 1, [&](int, int) { work(); });
  if (progress.error) std::rethrow_exception(progress.error);

  std::uint8_t trailer[4];
  for (int i = 0; i < 4; ++i) trailer[i] = static_cast<std::uint8_t>(progress.adler >> (24 - 8 * i));
  writer.append(trailer, 4);
  writer.finish();
}

}  // namespace toolkit::raster_detail
