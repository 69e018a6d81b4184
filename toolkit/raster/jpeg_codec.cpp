// JPEG through the libjpeg API of libjpeg-turbo (CMYK output and marker access). Errors
// longjmp back to the entry point: every C++ object alive across the setjmp is declared
// before it, so a jump never skips a destructor.
#include <cstdio>
// jpeglib.h needs stdio declarations first, and jerror.h the coding options it sets.
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "toolkit/raster/codec_internal.h"

namespace toolkit {
namespace raster_detail {
namespace {

constexpr int kMaxScans = 1000;  // a progressive file with more scans is a decoding bomb
constexpr std::size_t kIccChunkData = 65519;  // 65533 - "ICC_PROFILE\0" - sequence - count
constexpr std::size_t kMaxExifBlock = 65527;  // 65533 - "Exif\0\0"

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool refused = false;  // message is a whole sentence of ours
  char message[JMSG_LENGTH_MAX + 64] = "";
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrors*>(cinfo->err);
  char text[JMSG_LENGTH_MAX] = "";
  (*cinfo->err->format_message)(cinfo, text);
  std::snprintf(err->message, sizeof err->message, "%s", text);
  std::longjmp(err->jump, 1);
}

// Warnings that mean the pixels are not what the file holds: truncation and corrupt
// entropy-coded data. libjpeg would go on with grey filler; we refuse instead.
bool isFatalWarning(int code) {
  return code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
         code == JWRN_ARITH_BAD_CODE || code == JWRN_MUST_RESYNC || code == JWRN_NOT_SEQUENTIAL ||
         code == JWRN_TOO_MUCH_DATA;
}

// The whole-image coefficient buffer a file of several scans is decoded through (one block of
// 64 coefficients per 8 x 8 block of every component, rows and columns of blocks rounded up
// to the sampling factors), which lives until the decode ends.
std::uint64_t coefficientBytes(j_decompress_ptr cinfo) {
  std::uint64_t blocks = 0;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    const std::uint64_t h = std::uint64_t(std::max(1, comp.h_samp_factor));
    const std::uint64_t v = std::uint64_t(std::max(1, comp.v_samp_factor));
    blocks += (std::uint64_t{comp.width_in_blocks} + h - 1) / h * h * ((std::uint64_t{comp.height_in_blocks} + v - 1) / v * v);
  }
  return blocks * sizeof(JBLOCK);
}

// RGB rows packed at the front of the buffer spread to RGBA in place, from the last pixel
// back, so no pixel is overwritten before it is read.
void spreadRgbToRgba(std::uint8_t* p, std::size_t pixelCount) {
  for (std::size_t i = pixelCount; i-- > 0;) {
    const std::uint8_t r = p[3 * i], g = p[3 * i + 1], b = p[3 * i + 2];
    p[4 * i] = r, p[4 * i + 1] = g, p[4 * i + 2] = b, p[4 * i + 3] = 255;
  }
}

void jpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace output
  if (isFatalWarning(cinfo->err->msg_code)) jpegErrorExit(cinfo);
  if (cinfo->err->num_warnings++ == 0) {
    char text[JMSG_LENGTH_MAX] = "";
    (*cinfo->err->format_message)(cinfo, text);
    rasterLogger().fine(std::string("jpeg: ") + text);
  }
}

void jpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* err = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "JPEG data has more than %d scans", kMaxScans);
    err->refused = true;
    std::longjmp(err->jump, 1);
  }
}

// The APP2 "ICC_PROFILE" chunks put together in sequence order; empty (with a log line)
// when the chunks are inconsistent.
std::vector<std::uint8_t> assembleIcc(j_decompress_ptr cinfo) {
  std::vector<const jpeg_marker_struct*> chunks;
  int count = 0;
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 2 || m->data_length < 14 ||
        std::memcmp(m->data, "ICC_PROFILE\0", 12) != 0) {
      continue;
    }
    const int seq = m->data[12], n = m->data[13];
    if (n == 0 || seq == 0 || seq > n || (count != 0 && n != count)) {
      rasterLogger().warning("jpeg: ICC profile chunks are inconsistent; profile ignored");
      return {};
    }
    if (count == 0) {
      count = n;
      chunks.assign(static_cast<std::size_t>(n), nullptr);
    }
    if (chunks[static_cast<std::size_t>(seq - 1)]) {
      rasterLogger().warning("jpeg: ICC profile chunk repeated; profile ignored");
      return {};
    }
    chunks[static_cast<std::size_t>(seq - 1)] = m;
  }
  std::vector<std::uint8_t> icc;
  for (const jpeg_marker_struct* m : chunks) {
    if (!m) {
      rasterLogger().warning("jpeg: ICC profile chunk missing; profile ignored");
      return {};
    }
    icc.insert(icc.end(), m->data + 14, m->data + m->data_length);
  }
  return icc;
}

int orientationOf(j_decompress_ptr cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 14 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      return exifOrientation(std::span<const std::uint8_t>(m->data + 6, m->data_length - 6));
    }
  }
  return 1;
}

// CMYK to RGB in place. Adobe-marked files store inverted ink values (255 = no ink).
void cmykToRgba(std::uint8_t* p, std::size_t pixelCount, bool inverted) {
  for (std::size_t i = 0; i < pixelCount; ++i, p += 4) {
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    p[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    p[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    p[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    p[3] = 255;
  }
}

struct JpegSegment {
  int marker = 0;
  std::vector<std::uint8_t> data;
};

// The compressor's output, 64 KiB at a time, handed to the caller's sink as each fills. A sink
// that throws stops the compressor through its error exit; the exception is kept for the caller.
struct JpegSinkDestination {
  jpeg_destination_mgr pub;
  const ByteSink* sink;
  std::exception_ptr failure;
  std::uint8_t buffer[64 * 1024];
};

bool passToSink(j_compress_ptr cinfo, std::size_t length) {
  auto* dest = reinterpret_cast<JpegSinkDestination*>(cinfo->dest);
  try {
    (*dest->sink)(dest->buffer, length);
    return true;
  } catch (...) {
    dest->failure = std::current_exception();
    return false;
  }
}

void sinkInit(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegSinkDestination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = sizeof dest->buffer;
}

boolean sinkEmpty(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegSinkDestination*>(cinfo->dest);
  if (!passToSink(cinfo, sizeof dest->buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = sizeof dest->buffer;
  return TRUE;
}

void sinkTerm(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegSinkDestination*>(cinfo->dest);
  const std::size_t length = sizeof dest->buffer - dest->pub.free_in_buffer;
  if (length > 0 && !passToSink(cinfo, length)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

struct JpegWriteJob {
  const RgbaImage* image;
  int quality;
  const JpegSegment* segments;
  std::size_t segmentCount;
  JpegSinkDestination* destination;
  char message[JMSG_LENGTH_MAX + 64];
};

// Only trivially destructible locals live here: libjpeg errors longjmp to the setjmp below.
[[gnu::noinline]] bool compressJpeg(JpegWriteJob& job) {
  jpeg_compress_struct cinfo;
  JpegErrors errors;
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jpegErrorExit;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::snprintf(job.message, sizeof job.message, "%s", errors.message);
    return false;
  }
  jpeg_create_compress(&cinfo);
  job.destination->pub.init_destination = sinkInit;
  job.destination->pub.empty_output_buffer = sinkEmpty;
  job.destination->pub.term_destination = sinkTerm;
  cinfo.dest = &job.destination->pub;
  cinfo.image_width = static_cast<JDIMENSION>(job.image->width());
  cinfo.image_height = static_cast<JDIMENSION>(job.image->height());
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBA;  // the alpha byte is skipped
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, job.quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (std::size_t i = 0; i < job.segmentCount; ++i) {
    const JpegSegment& seg = job.segments[i];
    jpeg_write_marker(&cinfo, seg.marker, seg.data.data(), static_cast<unsigned>(seg.data.size()));
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(job.image->row(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

DecodedImage decodeJpeg(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  DecodedImage result;
  std::vector<std::uint8_t> pixels;
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  jpeg_progress_mgr progress;
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jpegErrorExit;
  errors.pub.emit_message = jpegEmitMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (errors.refused) throw RasterError(errors.message);
    throw RasterError(std::string("JPEG data is invalid: ") + errors.message);
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = jpegProgress;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  try {
    checkPixelBound(cinfo.image_width, cinfo.image_height, options, "JPEG");
  } catch (const RasterError& e) {
    std::snprintf(errors.message, sizeof errors.message, "%s", e.what());
    errors.refused = true;
    std::longjmp(errors.jump, 1);
  }
  // Huffman coding spends at least one bit on every 8 x 8 block of every component (a
  // DC code), so a file shorter than that cannot hold the picture it declares.
  // Arithmetic coding can spend less; such files are bounded by their size alone.
  if (!cinfo.arith_code) {
    std::uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
      blocks += std::uint64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
    }
    if (blocks > std::uint64_t{bytes.size()} * 8) {
      std::snprintf(errors.message, sizeof errors.message,
                    "JPEG data cannot hold the %u x %u image it declares: %zu bytes for %llu blocks",
                    static_cast<unsigned>(cinfo.image_width), static_cast<unsigned>(cinfo.image_height),
                    bytes.size(), static_cast<unsigned long long>(blocks));
      errors.refused = true;
      std::longjmp(errors.jump, 1);
    }
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // A file of several scans (progressive) holds every coefficient of the picture while it is
  // decoded. Its RGB rows go to the front of the picture's buffer and are spread to RGBA once
  // the coefficients are gone, which leaves room for them within the bound on a decode's
  // memory: 1.25 x the picture plus 64 MiB. Files whose coefficients need more are refused
  // before they are taken.
  const bool multiScan = jpeg_has_multiple_scans(&cinfo);
  const bool packedRgb = multiScan && !cmyk;
  cinfo.out_color_space = cmyk ? JCS_CMYK : packedRgb ? JCS_EXT_RGB : JCS_EXT_RGBA;
  if (multiScan) {
    const std::uint64_t picture = std::uint64_t{cinfo.image_width} * cinfo.image_height * 4;
    const std::uint64_t whileDecoding = coefficientBytes(&cinfo) + picture / 4 * (packedRgb ? 3 : 4);
    if (whileDecoding > picture + picture / 4 + kDecodeSlackBytes) {
      std::snprintf(errors.message, sizeof errors.message,
                    "JPEG image of %u x %u pixels in several scans needs %llu bytes while it is decoded, more than the "
                    "limit of %llu for its picture",
                    static_cast<unsigned>(cinfo.image_width), static_cast<unsigned>(cinfo.image_height),
                    static_cast<unsigned long long>(whileDecoding),
                    static_cast<unsigned long long>(picture + picture / 4 + kDecodeSlackBytes));
      errors.refused = true;
      std::longjmp(errors.jump, 1);
    }
  }
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != (packedRgb ? 3 : 4)) {
    std::snprintf(errors.message, sizeof errors.message, "unexpected output of %d components",
                  cinfo.output_components);
    std::longjmp(errors.jump, 1);
  }
  const std::size_t width = cinfo.output_width, height = cinfo.output_height;
  const std::size_t rowBytes = width * static_cast<std::size_t>(cinfo.output_components);
  // Taken, but committed only as rows are written: a file that ends early fails with little
  // of the picture's memory in use.
  if (!reserveBuffer(pixels, width * height * 4)) {
    std::snprintf(errors.message, sizeof errors.message, "out of memory");
    std::longjmp(errors.jump, 1);
  }
  // The arithmetic decoder meets the end of the data without a word and goes on with zeros:
  // a marker other than a restart reached while more than the last row of blocks is left
  // means the file was cut short.
  const bool watchEnd = cinfo.arith_code && !multiScan;
  const JDIMENSION lastBlockRows = static_cast<JDIMENSION>(std::max(1, cinfo.max_v_samp_factor)) * DCTSIZE;
  while (cinfo.output_scanline < cinfo.output_height) {
    pixels.resize(pixels.size() + rowBytes);  // within the capacity: no reallocation
    JSAMPROW row = pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * rowBytes;
    const bool ended = jpeg_read_scanlines(&cinfo, &row, 1) != 1 ||
                       (watchEnd && cinfo.unread_marker != 0 &&
                        (cinfo.unread_marker < JPEG_RST0 || cinfo.unread_marker > JPEG_RST0 + 7) &&
                        cinfo.output_height - cinfo.output_scanline > lastBlockRows);
    if (ended) {
      std::snprintf(errors.message, sizeof errors.message, "the data ends early (truncated file)");
      std::longjmp(errors.jump, 1);
    }
  }
  if (cmyk) cmykToRgba(pixels.data(), width * height, cinfo.saw_Adobe_marker);
  result.iccProfile = assembleIcc(&cinfo);
  result.orientation = orientationOf(&cinfo);
  jpeg_finish_decompress(&cinfo);  // releases the coefficients
  jpeg_destroy_decompress(&cinfo);
  if (packedRgb) {
    pixels.resize(width * height * 4);
    spreadRgbToRgba(pixels.data(), width * height);
  }
  result.image = RgbaImage(static_cast<int>(width), static_cast<int>(height), std::move(pixels));
  return result;
}

}  // namespace raster_detail

void encodeJpeg(const RgbaImage& image, const JpegEncodeOptions& options, const ByteSink& sink) {
  using namespace raster_detail;
  if (image.isNull()) throw RasterError("Cannot encode an empty image as JPEG");
  if (image.width() > JPEG_MAX_DIMENSION || image.height() > JPEG_MAX_DIMENSION) {
    throw RasterError("JPEG cannot hold an image of " + std::to_string(image.width()) + " x " +
                      std::to_string(image.height()) + " pixels (at most 65500 per side)");
  }
  if (options.quality < 1 || options.quality > 100) {
    throw RasterError("JPEG quality " + std::to_string(options.quality) + " is outside 1..100");
  }
  std::span<const std::uint8_t> exif(options.exif);
  if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
  if (exif.size() > kMaxExifBlock) {
    throw RasterError("EXIF block of " + std::to_string(exif.size()) +
                      " bytes does not fit one JPEG APP1 segment (at most 65527)");
  }
  const std::size_t iccChunks = (options.iccProfile.size() + kIccChunkData - 1) / kIccChunkData;
  if (iccChunks > 255) {
    throw RasterError("ICC profile of " + std::to_string(options.iccProfile.size()) +
                      " bytes does not fit 255 JPEG APP2 segments");
  }

  std::vector<JpegSegment> segments;
  if (!exif.empty()) {
    JpegSegment& seg = segments.emplace_back();
    seg.marker = JPEG_APP0 + 1;
    seg.data.assign(reinterpret_cast<const std::uint8_t*>("Exif\0\0"), reinterpret_cast<const std::uint8_t*>("Exif\0\0") + 6);
    seg.data.insert(seg.data.end(), exif.begin(), exif.end());
  }
  for (std::size_t i = 0; i < iccChunks; ++i) {
    const std::size_t from = i * kIccChunkData;
    const std::size_t n = std::min(kIccChunkData, options.iccProfile.size() - from);
    JpegSegment& seg = segments.emplace_back();
    seg.marker = JPEG_APP0 + 2;
    seg.data.assign(reinterpret_cast<const std::uint8_t*>("ICC_PROFILE\0"), reinterpret_cast<const std::uint8_t*>("ICC_PROFILE\0") + 12);
    seg.data.push_back(static_cast<std::uint8_t>(i + 1));
    seg.data.push_back(static_cast<std::uint8_t>(iccChunks));
    seg.data.insert(seg.data.end(), options.iccProfile.begin() + static_cast<std::ptrdiff_t>(from),
                    options.iccProfile.begin() + static_cast<std::ptrdiff_t>(from + n));
  }
  auto destination = std::make_unique<JpegSinkDestination>();
  destination->sink = &sink;
  JpegWriteJob job{&image, options.quality, segments.data(), segments.size(), destination.get(), {}};
  if (!compressJpeg(job)) {
    if (destination->failure) std::rethrow_exception(destination->failure);
    throw RasterError(std::string("JPEG encoding failed: ") + job.message);
  }
}

std::vector<std::uint8_t> encodeJpeg(const RgbaImage& image, const JpegEncodeOptions& options) {
  std::vector<std::uint8_t> out;
  encodeJpeg(image, options, [&out](const std::uint8_t* data, std::size_t length) {
    out.insert(out.end(), data, data + length);
  });
  return out;
}

}  // namespace toolkit
