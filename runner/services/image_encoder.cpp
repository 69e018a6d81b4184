/*
 * Checks a request, settles which ICC profile to embed, and hands the pixels to one of three
 * encoders that build the whole file in memory. A channel call enters at handleImageEncoderCall,
 * whose request only borrows the argument buffers, and encodeImage then picks the PNG, TIFF or
 * HEIC path. The TIFF and HEIC paths rely on encodeImage having checked the size and buffer
 * length, and do not check again. Failures come back as an EncodeResult with ok false and a
 * message, which the handler turns into a channel error. A profile that can't be attached does not
 * fail the encoding; it only leaves colorContextAttached false.
 */
#include "runner/services/image_encoder.h"

#include <lcms2.h>
#include <libheif/heif.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "toolkit/raster/image_codec.h"

namespace vellicor {

namespace {

// Compared with the request's uti byte for byte, so case matters: "public.PNG" matches none of
// them.
constexpr const char* kPng = "public.png";
constexpr const char* kTiff = "public.tiff";
constexpr const char* kHeic = "public.heic";

// A profile lcms2 cannot open is not embedded: the file is written without one.
bool iccIsUsable(std::span<const std::uint8_t> icc) {
  cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  if (!profile) return false;
  cmsCloseProfile(profile);
  return true;
}

// A growable in-memory file for libtiff.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  // May lie past the end after a seek: a read there gives 0 bytes, and a write first fills the gap
  // with zeros through resize.
  toff_t position = 0;
};

tmsize_t memoryRead(thandle_t handle, void* data, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (file->position >= file->bytes.size() || size <= 0) return 0;
  // The check above keeps this subtraction from wrapping below zero. With 10 bytes held and
  // position 6, a request for 8 copies 4.
  const auto count = std::min<toff_t>(static_cast<toff_t>(size), file->bytes.size() - file->position);
  std::memcpy(data, file->bytes.data() + file->position, count);
  file->position += count;
  return static_cast<tmsize_t>(count);
}

// Overwrites in place and grows the buffer only when the write ends past it, because libtiff goes
// back to patch offsets it wrote earlier. With 100 bytes held and position 96, writing 10 resizes
// to 106.
tmsize_t memoryWrite(thandle_t handle, void* data, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (size <= 0) return 0;
  const toff_t end = file->position + static_cast<toff_t>(size);
  if (end > file->bytes.size()) file->bytes.resize(end);
  std::memcpy(file->bytes.data() + file->position, data, static_cast<std::size_t>(size));
  file->position = end;
  return size;
}

// SEEK_SET keeps base at 0. toff_t is unsigned, so a negative offset arrives as a huge value and
// the addition wraps round to the intended position.
toff_t memorySeek(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = file->position;
  if (whence == SEEK_END) base = file->bytes.size();
  file->position = base + offset;
  return file->position;
}

// Nothing to release: the MemoryFile belongs to encodeTiff, which still needs its bytes after the
// close.
int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// Returning 0 tells libtiff that the file can't be mapped, so memoryUnmap has nothing to undo.
int memoryMap(thandle_t, void**, toff_t*) { return 0; }
void memoryUnmap(thandle_t, void*, toff_t) {}

// Drops libtiff's messages, which would otherwise go to stderr; encodeTiff notices errors through
// return values instead.
void silentTiffHandler(const char*, const char*, va_list) {}

EncodeResult failure(std::string message) {
  EncodeResult result;
  result.message = std::move(message);
  return result;
}

// Sets the tags, writes the rows one by one, then the directory, and takes the bytes only after
// closing. The TIFF handle has no owner object, so each early return after the open must call
// TIFFClose itself.
EncodeResult encodeTiff(const ImageEncodeRequest& request, std::span<const std::uint8_t> icc) {
  // The handlers are process-wide state in libtiff, so this setting outlasts the call.
  TIFFSetErrorHandler(&silentTiffHandler);
  TIFFSetWarningHandler(&silentTiffHandler);
  MemoryFile file;
  // The name is only a label for libtiff; no file on disk is opened. The address of file is kept
  // as the handle, so file must outlive tiff.
  TIFF* tiff = TIFFClientOpen("image.tiff", "w", &file, &memoryRead, &memoryWrite, &memorySeek, &memoryClose,
                              &memorySize, &memoryMap, &memoryUnmap);
  if (!tiff) return failure("Failed to initialize the image encoder.");
  const auto width = static_cast<std::uint32_t>(request.width);
  const auto height = static_cast<std::uint32_t>(request.height);
  // The fourth sample is declared as straight alpha, matching the request's pixels; readers would
  // otherwise not know whether the colours are premultiplied.
  const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  // The chain stops at the first refused tag. The strip size comes last because
  // TIFFDefaultStripSize works from the row size, which depends on the width, bit depth and sample
  // count set before it.
  bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) &&
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4) &&
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra) &&
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  if (!ok) {
    TIFFClose(tiff);
    return failure("Failed to initialize the image frame.");
  }
  EncodeResult result;
  if (!icc.empty()) {
    result.colorContextAttached =
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()), icc.data()) == 1;
  }
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  // TIFFWriteScanline takes a non-const buffer that a codec may alter, so each row goes through
  // this copy and the caller's pixels stay untouched.
  std::vector<std::uint8_t> row(stride);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::memcpy(row.data(), request.rgba.data() + y * stride, stride);
    if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) {
      TIFFClose(tiff);
      return failure("Failed to write the image pixels.");
    }
  }
  // Written explicitly because TIFFClose returns nothing, so a failure there could not be
  // reported.
  if (!TIFFWriteDirectory(tiff)) {
    TIFFClose(tiff);
    return failure("Failed to finalize the encoded image.");
  }
  // Must come before the move below: libtiff may write through the handle until it is closed.
  TIFFClose(tiff);
  result.ok = true;
  result.bytes = std::move(file.bytes);
  return result;
}

struct HeifContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifEncoderDeleter {
  void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct HeifImageDeleter {
  void operator()(heif_image* image) const { heif_image_release(image); }
};

// Receives the finished file from heif_context_write; userdata is the result's byte vector.
// Appending keeps the output whole even if it arrives in several pieces.
heif_error appendBytes(heif_context*, const void* data, size_t size, void* userdata) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(userdata);
  const auto* begin = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

const std::string& heicUnavailable() {
  static const std::string message = std::string("This system can't encode ") + kHeic +
                                     " (a codec may need to be installed).";
  return message;
}

// Copies the pixels into a libheif image, encodes that into the context, then writes the context
// out as a file. The unique_ptrs free everything on each early return, in reverse order of
// creation, so the context goes last.
EncodeResult encodeHeic(const ImageEncodeRequest& request, std::span<const std::uint8_t> icc) {
  std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
  if (!context) return failure("Failed to allocate the output stream.");
  heif_encoder* rawEncoder = nullptr;
  if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok ||
      !rawEncoder) {
    return failure(heicUnavailable());
  }
  std::unique_ptr<heif_encoder, HeifEncoderDeleter> encoder(rawEncoder);
  // A percent selects lossy coding, such as 90 for a quality of 0.9; no value means lossless was
  // asked for.
  if (const std::optional<int> percent = heicQualityPercent(request.quality, request.lossless)) {
    heif_encoder_set_lossy_quality(encoder.get(), *percent);
  } else {
    heif_encoder_set_lossless(encoder.get(), 1);
  }
  heif_image* rawImage = nullptr;
  if (heif_image_create(request.width, request.height, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &rawImage)
              .code != heif_error_Ok ||
      !rawImage) {
    return failure("Failed to create the image frame.");
  }
  std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);
  if (heif_image_add_plane(image.get(), heif_channel_interleaved, request.width, request.height, 8).code !=
      heif_error_Ok) {
    return failure("Failed to set the image size.");
  }
  int planeStride = 0;
  std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &planeStride);
  if (!plane) return failure("Failed to wrap the pixel buffer.");
  const std::size_t stride = static_cast<std::size_t>(request.width) * 4;
  for (std::int32_t y = 0; y < request.height; ++y) {
    // libheif chooses its own row length, which may include padding, so rows are copied singly.
    // For a width of 48 the source advances 192 bytes a row and the plane advances planeStride.
    std::memcpy(plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(planeStride),
                request.rgba.data() + static_cast<std::size_t>(y) * stride, stride);
  }
  EncodeResult result;
  if (!icc.empty()) {
    // "prof" is the HEIF colour type for an unrestricted ICC profile. It is set before encoding so
    // that the encoded image carries it.
    result.colorContextAttached =
        heif_image_set_raw_color_profile(image.get(), "prof", icc.data(), icc.size()).code == heif_error_Ok;
  }
  if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr).code != heif_error_Ok) {
    return failure("Failed to write the image pixels.");
  }
  heif_writer writer{};
  writer.writer_api_version = 1;
  writer.write = &appendBytes;
  if (heif_context_write(context.get(), &writer, &result.bytes).code != heif_error_Ok) {
    return failure("Failed to finalize the encoded image.");
  }
  result.ok = true;
  return result;
}

// Asks for an encoder exactly as encodeHeic does, then releases it, so the advertised types agree
// with what encoding can obtain.
bool heicEncoderAvailable() {
  std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
  if (!context) return false;
  heif_encoder* encoder = nullptr;
  if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code != heif_error_Ok ||
      !encoder) {
    return false;
  }
  heif_encoder_release(encoder);
  return true;
}

}  // namespace

std::optional<int> heicQualityPercent(double quality, bool lossless) {
  if (lossless) return std::nullopt;
  // Negated because NaN fails every comparison: a plain "quality < 0.0" would let it reach the
  // integer cast, which is undefined for NaN.
  if (!(quality >= 0.0)) quality = 0.0;  // also NaN
  if (quality > 1.0) quality = 1.0;
  // Adding 0.5 rounds to the nearest percent: 0.876 gives 88.1 and so 88, while 1.0 gives 100.5
  // and so 100.
  return static_cast<int>(quality * 100.0 + 0.5);
}

std::vector<std::uint8_t> srgbIccProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  if (!profile) return {};
  cmsUInt32Number size = 0;
  std::vector<std::uint8_t> bytes;
  // The first call, without a buffer, only reports the size; the second fills the buffer. A
  // failure in either gives an empty vector, which the encoders take as no profile.
  if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  cmsCloseProfile(profile);
  return bytes;
}

std::vector<std::string> writableImageTypes() {
  std::vector<std::string> types;
  // LZW is what encodeTiff writes, so TIFF is offered only when libtiff was built with that codec.
  if (TIFFIsCODECConfigured(COMPRESSION_LZW)) types.emplace_back(kTiff);
  if (heicEncoderAvailable()) types.emplace_back(kHeic);
  return types;
}

EncodeResult encodeImage(const ImageEncodeRequest& request) {
  // The signs are tested first, so the casts can't turn a negative size into a huge one. The
  // product is taken in 64 bits, which holds even the largest int32 sizes. A 4 by 3 image needs 48
  // bytes; a longer buffer is accepted and the surplus ignored.
  if (request.width < 1 || request.height < 1 ||
      static_cast<std::uint64_t>(request.rgba.size()) <
          static_cast<std::uint64_t>(request.width) * static_cast<std::uint64_t>(request.height) * 4) {
    return failure("Invalid pixel buffer for image encoding.");
  }
  const bool png = request.uti == kPng, tiff = request.uti == kTiff, heic = request.uti == kHeic;
  if (!png && !tiff && !heic) return failure("This system can't encode " + request.uti + ".");

  std::vector<std::uint8_t> profile;
  if (!request.icc.empty()) {
    // A supplied profile that can't be opened leaves profile empty instead of falling back to
    // sRGB, which might misdescribe the pixels.
    if (iccIsUsable(request.icc)) profile.assign(request.icc.begin(), request.icc.end());
  } else {
    profile = srgbIccProfile();
  }
  EncodeResult result;
  try {
    if (png) {
      const std::size_t size = static_cast<std::size_t>(request.width) * static_cast<std::size_t>(request.height) * 4;
      toolkit::RgbaImage image(request.width, request.height,
                               std::vector<std::uint8_t>(request.rgba.begin(), request.rgba.begin() + size));
      toolkit::PngEncodeOptions options;
      options.iccProfile = profile;
      result.bytes = toolkit::encodePng(image, options);
      result.ok = true;
      result.colorContextAttached = !profile.empty();
    } else if (tiff) {
      result = encodeTiff(request, profile);
    } else {
      result = encodeHeic(request, profile);
    }
  } catch (const std::exception&) {
    return failure("Failed to write the image pixels.");
  }
  if (result.ok && !result.colorContextAttached) {
    std::fprintf(stderr, "Kestrune: %s encoded without an sRGB colour context.\n", request.uti.c_str());
  }
  return result;
}

// Answers each call before returning, with one reply on every path. Method names are matched
// exactly, and encode checks its arguments before any pixels are touched.
void handleImageEncoderCall(const toolkit::MethodCall& call, toolkit::MethodResult result) {
  if (call.method == "probe") {
    result.success(toolkit::EncodableMap{{"available", true}});
    return;
  }
  if (call.method == "writableTypes") {
    toolkit::EncodableList types;
    for (std::string& type : writableImageTypes()) types.emplace_back(std::move(type));
    result.success(toolkit::EncodableValue(std::move(types)));
    return;
  }
  if (call.method != "encode") {
    result.notImplemented();
    return;
  }
  if (!call.arguments.isMap()) {
    result.error("INVALID_ARGS", std::string("encode requires a map"));
    return;
  }
  const auto* rgba = argumentOf<std::vector<std::uint8_t>>(call.arguments, "rgba");
  const auto* width = argumentOf<std::int32_t>(call.arguments, "width");
  const auto* height = argumentOf<std::int32_t>(call.arguments, "height");
  const auto* uti = argumentOf<std::string>(call.arguments, "uti");
  // argumentOf gives null both for a missing key and for a value of another kind, so one test
  // covers both.
  if (!rgba || !width || !height || !uti) {
    result.error("INVALID_ARGS", std::string("encode requires { rgba, width, height, uti }"));
    return;
  }
  ImageEncodeRequest request;
  request.uti = *uti;
  // The request's spans view the argument vectors without copying, so encodeImage has to finish
  // while call is alive, as it does here.
  request.rgba = *rgba;
  request.width = *width;
  request.height = *height;
  // The optional arguments never cause an error: when absent or of another kind, the defaults in
  // ImageEncodeRequest stay.
  if (const double* quality = argumentOf<double>(call.arguments, "quality")) request.quality = *quality;
  if (const bool* lossless = argumentOf<bool>(call.arguments, "lossless")) request.lossless = *lossless;
  if (const auto* icc = argumentOf<std::vector<std::uint8_t>>(call.arguments, "icc")) request.icc = *icc;
  EncodeResult encoded = encodeImage(request);
  if (!encoded.ok) {
    result.error("ENCODE_FAILED", encoded.message);
    return;
  }
  result.success(toolkit::EncodableValue(std::move(encoded.bytes)));
}

}  // namespace vellicor
