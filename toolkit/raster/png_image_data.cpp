// The image data of a PNG: filtered rows compressed into one zlib stream. Large pictures
// are cut into bands of whole rows that are filtered and deflated on several threads; each
// band but the last ends with a sync flush (so the next one starts on a byte boundary),
// takes the 32 KiB before it as its dictionary (so the ratio stays that of one stream) and
// has its Adler-32 combined into the stream's. The bands depend only on the picture and
// the band size, never on the number of threads, so the bytes written are always the same.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "toolkit/canvas/parallel.h"
#include "toolkit/raster/codec_internal.h"

namespace toolkit::raster_detail {
namespace {

constexpr std::size_t kWindow = 32768;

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

// One filter over a row; prior is the row above (zeros above the first row).
void filterRow(int type, const std::uint8_t* row, const std::uint8_t* prior, std::size_t length,
               int bpp, std::uint8_t* out) {
  switch (type) {
    case 0: std::memcpy(out, row, length); break;
    case 1:
      for (std::size_t i = 0; i < length; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - (i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0));
      }
      break;
    case 2:
      for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < length; ++i) {
        const int left = i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0;
        out[i] = static_cast<std::uint8_t>(row[i] - ((left + prior[i]) >> 1));
      }
      break;
    default:
      for (std::size_t i = 0; i < length; ++i) {
        const bool hasLeft = i >= static_cast<std::size_t>(bpp);
        const int a = hasLeft ? row[i - bpp] : 0;
        const int c = hasLeft ? prior[i - bpp] : 0;
        out[i] = static_cast<std::uint8_t>(row[i] - paethPredictor(a, prior[i], c));
      }
      break;
  }
}

// The usual heuristic: the filter whose output, read as signed bytes, has the smallest sum
// of magnitudes; the earlier filter wins a tie.
std::uint64_t magnitudeSum(const std::uint8_t* bytes, std::size_t length) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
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

struct Band {
  int firstRow = 0;
  int endRow = 0;
  std::vector<std::uint8_t> deflated;
  uLong adler = 1;
};

// Runs work(i) for i in [0, count) on up to the machine's cores; the first exception is
// rethrown on the calling thread after every worker has stopped.
// Runs work(i) for every band on the thread pool (the caller takes bands too); the first
// exception is rethrown on the calling thread once every band has finished.
template <typename Work>
void forEachBand(std::size_t count, const Work& work) {
  std::mutex mutex;
  std::exception_ptr error;
  parallelFor(static_cast<int>(count), 1, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      try {
        work(static_cast<std::size_t>(i));
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!error) error = std::current_exception();
        return;
      }
    }
  });
  if (error) std::rethrow_exception(error);
}

void deflateBand(Band& band, const std::uint8_t* data, std::size_t begin, std::size_t end, int level,
                 int strategy, bool last) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) {
    throw RasterError("PNG encoding failed: the compressor could not start");
  }
  struct Ender {
    z_stream* z;
    ~Ender() { deflateEnd(z); }
  } ender{&z};
  if (begin > 0) {
    const std::size_t dictionary = std::min(kWindow, begin);
    deflateSetDictionary(&z, data + begin - dictionary, static_cast<uInt>(dictionary));
  }
  const std::size_t length = end - begin;
  band.adler = adler32_z(1, data + begin, length);
  band.deflated.resize(deflateBound(&z, static_cast<uLong>(length)) + 16);
  z.next_in = const_cast<Bytef*>(data + begin);
  z.avail_in = static_cast<uInt>(length);
  std::size_t written = 0;
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    if (written == band.deflated.size()) band.deflated.resize(band.deflated.size() * 2);
    z.next_out = band.deflated.data() + written;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(band.deflated.size() - written, 1u << 30));
    const std::size_t room = z.avail_out;
    const int status = deflate(&z, flush);
    written += room - z.avail_out;
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) {
      throw RasterError("PNG encoding failed: the compressor stopped");
    }
    if (!last && z.avail_in == 0 && z.avail_out > 0) break;
  }
  band.deflated.resize(written);
}

}  // namespace

std::vector<std::uint8_t> pngImageData(const RgbaImage& image, int channels, PngFilter filter,
                                       int level, std::size_t bandBytes) {
  const int width = image.width();
  const int height = image.height();
  const std::size_t rowLength = static_cast<std::size_t>(width) * channels;
  const std::size_t lineLength = rowLength + 1;
  const std::size_t rowsPerBand =
      std::max<std::size_t>(1, (std::max<std::size_t>(bandBytes, 1) + lineLength - 1) / lineLength);
  std::vector<Band> bands;
  for (std::size_t first = 0; first < static_cast<std::size_t>(height); first += rowsPerBand) {
    Band band;
    band.firstRow = static_cast<int>(first);
    band.endRow = static_cast<int>(std::min<std::size_t>(height, first + rowsPerBand));
    bands.push_back(std::move(band));
  }

  // Filtering reads the row above, so every band converts the row before its first.
  std::vector<std::uint8_t> filtered(lineLength * static_cast<std::size_t>(height));
  const int fixedFilter = pngFilterByte(filter);
  forEachBand(bands.size(), [&](std::size_t b) {
    const Band& band = bands[b];
    std::vector<std::uint8_t> prior(rowLength, 0);
    std::vector<std::uint8_t> current(rowLength);
    std::vector<std::uint8_t> trial(fixedFilter < 0 ? rowLength : 0);
    if (band.firstRow > 0) convertRow(image, band.firstRow - 1, channels, prior.data());
    for (int y = band.firstRow; y < band.endRow; ++y) {
      convertRow(image, y, channels, current.data());
      std::uint8_t* line = filtered.data() + lineLength * static_cast<std::size_t>(y);
      if (fixedFilter >= 0) {
        line[0] = static_cast<std::uint8_t>(fixedFilter);
        filterRow(fixedFilter, current.data(), prior.data(), rowLength, channels, line + 1);
      } else {
        std::uint64_t best = UINT64_MAX;
        for (int type = 0; type <= 4; ++type) {
          std::uint8_t* out = best == UINT64_MAX ? line + 1 : trial.data();
          filterRow(type, current.data(), prior.data(), rowLength, channels, out);
          const std::uint64_t sum = magnitudeSum(out, rowLength);
          if (sum < best) {
            if (out != line + 1) std::memcpy(line + 1, out, rowLength);
            line[0] = static_cast<std::uint8_t>(type);
            best = sum;
          }
        }
      }
      prior.swap(current);
    }
  });

  const int strategy = filter == PngFilter::none ? Z_DEFAULT_STRATEGY : Z_FILTERED;
  forEachBand(bands.size(), [&](std::size_t b) {
    Band& band = bands[b];
    deflateBand(band, filtered.data(), lineLength * static_cast<std::size_t>(band.firstRow),
                lineLength * static_cast<std::size_t>(band.endRow), level, strategy,
                b + 1 == bands.size());
  });

  std::size_t total = 6;
  for (const Band& band : bands) total += band.deflated.size();
  std::vector<std::uint8_t> stream;
  stream.reserve(total);
  // The zlib header: deflate with a 32 KiB window and the level class zlib itself writes.
  const int levelClass = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  const unsigned header = (0x78u << 8) | (static_cast<unsigned>(levelClass) << 6);
  const unsigned check = 31 - header % 31;
  stream.push_back(0x78);
  stream.push_back(static_cast<std::uint8_t>((levelClass << 6) | (check == 31 ? 0 : check)));
  uLong adler = 1;
  for (const Band& band : bands) {
    stream.insert(stream.end(), band.deflated.begin(), band.deflated.end());
    const std::size_t length = lineLength * static_cast<std::size_t>(band.endRow - band.firstRow);
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(length));
  }
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(adler >> shift));
  return stream;
}

}  // namespace toolkit::raster_detail
