/*
 * Turns pictures into PNG bytes or PNG files. Pixels are read as straight RGBA and packed into a
 * job, which checks the size and flattens onto a matte; the job then moves to a background worker,
 * where encodePngJob makes the PNG. Metadata goes in by one of two ways that must give the same
 * bytes: spliced into the finished PNG, or into the held-back start of a streamed one. For files,
 * writeFileReplacing runs the streamed encode as its producer, and the target changes only at the
 * last step, the rename.
 */
#include "app/services/export/export_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/core/isolate.h"
#include "app/services/color/srgb_icc.h"
#include "app/services/image/export_metadata_splice.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"

namespace kestrune {

QCoro::Task<std::vector<std::uint8_t>> ExportService::readStraightRgba(toolkit::Image image) const {
  if (image.isNull() || image.premultipliedData() == nullptr) throw std::runtime_error("Failed to read image pixels");
  co_return image.straightBytes();
}

QCoro::Task<EncodeJob> ExportService::imageJob(toolkit::Image image, std::optional<Color> opaqueMatte,
                                               std::optional<ExportMetadata> metadata) const {
  // Tasks are named locals: GCC 12 mishandles temporaries inside co_await expressions.
  std::vector<std::uint8_t> rgba;
  {
    // The image is copied in, as its size is still needed below. The block ends this task before
    // the image is reset, so the task's copy cannot keep the pixels alive.
    QCoro::Task<std::vector<std::uint8_t>> reading = readStraightRgba(image);
    rgba = co_await std::move(reading);
  }
  // The encoder works on its own straight copy: the image is let go of before it runs, so a
  // caller that handed over its only reference does not hold the frame twice while it encodes.
  const int width = image.width(), height = image.height();
  image = toolkit::Image();
  co_return encodeJob(std::move(rgba), width, height, opaqueMatte, std::move(metadata));
}

QCoro::Task<std::vector<std::uint8_t>> ExportService::encode(toolkit::Image image, std::optional<Color> opaqueMatte,
                                                             std::optional<ExportMetadata> metadata) const {
  QCoro::Task<EncodeJob> preparing = imageJob(std::move(image), opaqueMatte, std::move(metadata));
  EncodeJob job = co_await std::move(preparing);
  // mutable lets the job be moved out instead of copied, so this work is good for one run.
  auto work = [job = std::move(job)]() mutable { return encodePngJob(std::move(job)); };
  QCoro::Task<std::vector<std::uint8_t>> encoding = runIsolated(std::move(work), std::string("png export"));
  co_return co_await std::move(encoding);
}

QCoro::Task<void> ExportService::encodeToFile(toolkit::Image image, std::string path, std::optional<Color> opaqueMatte,
                                              std::optional<ExportMetadata> metadata) const {
  QCoro::Task<EncodeJob> preparing = imageJob(std::move(image), opaqueMatte, std::move(metadata));
  EncodeJob job = co_await std::move(preparing);
  auto work = [job = std::move(job), path = std::move(path)]() mutable {
    // The job is moved into the encoder, so this producer is good for one call, which is what
    // writeFileReplacing makes.
    writeFileReplacing(path, [&job](const toolkit::ByteSink& sink) { encodePngJob(std::move(job), sink); });
  };
  QCoro::Task<void> writing = runIsolated(std::move(work), std::string("png export"));
  co_await std::move(writing);
}

EncodeJob ExportService::encodeJob(std::vector<std::uint8_t> rgba, int width, int height,
                                   const std::optional<Color>& opaqueMatte, std::optional<ExportMetadata> metadata) {
  // The sides are widened before multiplying: 40000 x 40000 x 4 is 6.4 billion, too much for a
  // 32-bit int. A 3 x 2 picture needs exactly 24 bytes.
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    throw std::invalid_argument("Cannot encode " + std::to_string(rgba.size()) + " bytes as a " +
                                std::to_string(width) + "x" + std::to_string(height) + " RGBA image");
  }
  EncodeJob job;
  job.width = width;
  job.height = height;
  job.opaque = opaqueMatte.has_value();
  job.metadata = std::move(metadata);
  job.rgba = opaqueMatte ? flattenOntoMatte(std::move(rgba), *opaqueMatte) : std::move(rgba);
  return job;
}

QCoro::Task<std::vector<std::uint8_t>> ExportService::encodeRgba(std::vector<std::uint8_t> rgba, int width, int height,
                                                                 std::optional<Color> opaqueMatte,
                                                                 std::optional<ExportMetadata> metadata) const {
  EncodeJob job = encodeJob(std::move(rgba), width, height, opaqueMatte, std::move(metadata));
  auto work = [job = std::move(job)]() mutable { return encodePngJob(std::move(job)); };
  QCoro::Task<std::vector<std::uint8_t>> encoding = runIsolated(std::move(work), std::string("png export"));
  co_return co_await std::move(encoding);
}

std::vector<std::uint8_t> ExportService::flattenOntoMatte(std::vector<std::uint8_t> rgba, const Color& matte) {
  const unsigned m[3] = {Color::channelByte(matte.r), Color::channelByte(matte.g), Color::channelByte(matte.b)};
  std::vector<std::uint8_t> out = std::move(rgba);
  const std::size_t pixels = out.size() / 4;
  std::uint8_t* p = out.data();
  for (std::size_t i = 0; i < pixels; ++i, p += 4) {
    const unsigned a = p[3];
    // The formula below would give the same at both ends, c * 255 / 255 and m * 255 / 255; these
    // branches skip the arithmetic.
    if (a == 255) continue;
    if (a == 0) {
      p[0] = static_cast<std::uint8_t>(m[0]);
      p[1] = static_cast<std::uint8_t>(m[1]);
      p[2] = static_cast<std::uint8_t>(m[2]);
    } else {
      // With c = 100, a = 51 and m = 255: (5100 + 52020) / 255 = 224. The sum is at most 255 *
      // 255, so the result fits a byte.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + m[c] * (255 - a)) / 255);
    }
    p[3] = 255;
  }
  return out;
}

namespace {

// Paeth on every row, level 6, the sRGB profile; RGB when opaque.
toolkit::PngEncodeOptions exportPngOptions(const EncodeJob& job) {
  const IccProfileData icc = srgbIccForPng();
  toolkit::PngEncodeOptions options;
  options.compressionLevel = 6;
  options.filter = toolkit::PngFilter::paeth;
  // encodeJob sets opaque only when it also flattens, so the alpha bytes left out of such a job
  // are all 255.
  options.layout = job.opaque ? toolkit::PngLayout::rgb : toolkit::PngLayout::rgba;
  options.iccProfile = icc.data;
  options.iccProfileName = icc.name;
  return options;
}

// Passes an encoder's file on to `sink`, holding back its start until the first IDAT chunk
// begins: the chunks before it then get the metadata spliced in at their end, so the file is
// the one the splices make of the finished bytes. Our encoder writes those chunks first, in a
// few hundred bytes.
class PngMetadataSink {
 public:
  PngMetadataSink(const toolkit::ByteSink& sink, const ExportMetadata& metadata) : sink_(sink), metadata_(metadata) {}

  void operator()(const std::uint8_t* data, std::size_t length) {
    if (passing_) {
      sink_(data, length);
      return;
    }
    held_.insert(held_.end(), data, data + length);
    std::size_t at = 8;  // past the signature
    // Length and type take 8 bytes; with fewer held, the walk waits for the next call and then
    // starts again after the signature. `at` may lie past the held bytes while a chunk is still
    // incomplete.
    while (held_.size() >= at + 8) {
      if (std::memcmp(held_.data() + at + 4, "IDAT", 4) == 0) {
        std::vector<std::uint8_t> head(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(at));
        // Each splice adds at the end of the head, so this order puts eXIf before iTXt, as the
        // whole-file encode does.
        if (metadata_.exifBlock) head = splicePngHeadExif(head, *metadata_.exifBlock);
        if (metadata_.xmpPacket) head = splicePngHeadXmp(head, *metadata_.xmpPacket);
        sink_(head.data(), head.size());
        sink_(held_.data() + at, held_.size() - at);
        // A fresh vector gives the memory back, which clear() would keep.
        held_ = std::vector<std::uint8_t>();
        passing_ = true;
        return;
      }
      // The chunk's data length, big-endian; the 12 more are length, type and CRC. IHDR has 13
      // data bytes, so `at` goes from 8 to 33.
      const std::size_t chunk = std::size_t{held_[at]} << 24 | std::size_t{held_[at + 1]} << 16 |
                                std::size_t{held_[at + 2]} << 8 | held_[at + 3];
      at += chunk + 12;
    }
  }
  // What is still held when no image data came (nothing the encoder makes).
  void finish() {
    if (!passing_ && !held_.empty()) sink_(held_.data(), held_.size());
  }

 private:
  const toolkit::ByteSink& sink_;
  const ExportMetadata& metadata_;
  std::vector<std::uint8_t> held_;
  bool passing_ = false;
};

}  // namespace

std::vector<std::uint8_t> ExportService::encodePngJob(EncodeJob job) {
  const toolkit::PngEncodeOptions options = exportPngOptions(job);
  const toolkit::RgbaImage image(job.width, job.height, std::move(job.rgba));
  std::vector<std::uint8_t> png = toolkit::encodePng(image, options);
  if (job.metadata && job.metadata->exifBlock) png = splicePngExif(png, *job.metadata->exifBlock);
  if (job.metadata && job.metadata->xmpPacket) png = splicePngXmp(png, *job.metadata->xmpPacket);
  return png;
}

void ExportService::encodePngJob(EncodeJob job, const toolkit::ByteSink& sink) {
  const toolkit::PngEncodeOptions options = exportPngOptions(job);
  const toolkit::RgbaImage image(job.width, job.height, std::move(job.rgba));
  if (!job.metadata || (!job.metadata->exifBlock && !job.metadata->xmpPacket)) {
    toolkit::encodePng(image, options, sink);
    return;
  }
  PngMetadataSink spliced(sink, *job.metadata);
  // The lambda refers to `spliced` instead of copying it, so the held bytes and the flag stay in
  // the one object that finish() looks at.
  toolkit::encodePng(image, options, [&spliced](const std::uint8_t* data, std::size_t length) { spliced(data, length); });
  spliced.finish();
}

void writeFileReplacing(const std::string& path, const std::function<void(const toolkit::ByteSink&)>& produce) {
  const std::filesystem::path target(path);
  // The temporary file has to share the target's folder, as rename() does not work across file
  // systems. A bare name has no parent and means the current folder.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const auto fail = [&path](const std::string& why) { throw std::runtime_error("Cannot write " + path + ": " + why); };
  // A short name of our own, made exclusively: a long target name still leaves room for it,
  // and nothing already there (a link least of all) is opened.
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, ".export-%016" PRIx64 ".part", std::uint64_t(random()));
    temporary = (folder / name).string();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Only a name already taken is worth another try; a missing folder or a refused permission
    // would fail the same way each time.
    if (fd < 0 && errno != EEXIST) fail(std::strerror(errno));
  }
  if (fd < 0) fail(std::strerror(EEXIST));
  const auto discard = [&] {
    ::close(fd);
    ::unlink(temporary.c_str());
  };
  // write() may take fewer bytes than asked, so the loop goes on from `done`; a call interrupted
  // by a signal is repeated. A return of 0 sets no errno, hence EIO.
  const toolkit::ByteSink sink = [&](const std::uint8_t* data, std::size_t length) {
    for (std::size_t done = 0; done < length;) {
      const ssize_t n = ::write(fd, data + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail(std::strerror(n < 0 ? errno : EIO));
      done += std::size_t(n);
    }
  };
  try {
    // A failed write throws out of the sink and through `produce`, which has to let it pass: a
    // normal return counts as a complete file.
    produce(sink);
  } catch (...) {
    discard();
    throw;
  }
  // Done before the rename, so that after a crash the name does not stand for data that never
  // reached the disk. errno is read before discard(), whose calls may overwrite it.
  if (::fsync(fd) != 0) {
    const std::string why = std::strerror(errno);
    discard();
    fail(why);
  }
  // After a failed close the descriptor is not closed again: Linux has already released it, and
  // its number may belong to another file by then.
  if (::close(fd) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    fail(why);
  }
  // rename() replaces the name itself: a link at `path` is replaced, never followed.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // Reached, for example, when a folder stands at `path`.
    const std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    fail(why);
  }
}

void writeFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  writeFileReplacing(path, [&bytes](const toolkit::ByteSink& sink) { sink(bytes.data(), bytes.size()); });
}

}  // namespace kestrune
