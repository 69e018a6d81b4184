/*
 * Turns an open document and its studio metadata into one project file and back. Saving takes two
 * calls: encodeVellicor plans the media, rewrites the metadata and lets the family codec make the
 * project bytes, then writeVellicor passes bytes and media plan to the archive writer.
 * decodeVellicor goes the other way: archive checks on a worker, the family load, the media
 * extraction, and last the paths put back into the metadata.
 */
#include "app/vellicor_app/vellicor_file.h"

#include <exception>

#include "app/core/isolate.h"
#include "app/state/project/kestrune_project_service.h"

namespace kestrune {

namespace {

class KestruneFamilyCodec final : public VellicorFamilyCodec {
 public:
  QCoro::Task<std::vector<std::uint8_t>> saveToBytes(EditorDocumentState state,
                                                     nlohmann::ordered_json appIconMeta) override {
    project::KestruneSaveOptions options;
    options.appIconMeta = std::move(appIconMeta);
    auto saveTask = service_.saveToBytes(std::move(state), std::move(options));
    co_return co_await std::move(saveTask);
  }

  QCoro::Task<VellicorFamilyDocument> loadFromBytes(std::vector<std::uint8_t> bytes) override {
    auto loadTask = service_.loadFromBytes(std::move(bytes));
    project::KestruneLoadResult loaded = co_await std::move(loadTask);
    co_return VellicorFamilyDocument{std::move(loaded.document), std::move(loaded.appIcon)};
  }

 private:
  project::KestruneProjectService service_{project::KestruneArchivePolicy::defaults()};
};

}  // namespace

std::shared_ptr<VellicorFamilyCodec> kestruneFamilyCodec() { return std::make_shared<KestruneFamilyCodec>(); }

// The parameters are taken by value and so live in the coroutine's frame: the codec, whose tasks
// use its own service, stays alive across the awaits even if the caller lets go of it.
QCoro::Task<VellicorEncoded> encodeVellicor(nlohmann::ordered_json appIconMeta, EditorDocumentState state,
                                            std::shared_ptr<VellicorFamilyCodec> family) {
  VellicorEncoded encoded;
  // The plan has to come first, since the rewrite takes its references from it and the family file
  // must store the rewritten metadata, not the original paths.
  auto planTask = planVellicorMedia(appIconMeta);
  encoded.media = co_await std::move(planTask);
  nlohmann::ordered_json rewritten = encoded.media.rewrite(appIconMeta);
  auto saveTask = family->saveToBytes(std::move(state), std::move(rewritten));
  encoded.projectBytes = co_await std::move(saveTask);
  co_return encoded;
}

QCoro::Task<void> writeVellicor(std::filesystem::path target, VellicorEncoded encoded) {
  auto writeTask = writeVellicorArchive(std::move(target), std::move(encoded.projectBytes), std::move(encoded.media));
  co_await std::move(writeTask);
}

QCoro::Task<VellicorOpen> decodeVellicor(std::shared_ptr<const project::ZipSource> source,
                                         std::filesystem::path mediaDir, std::shared_ptr<VellicorFamilyCodec> family) {
  // The checks and the family file's inflating run on a worker, so a file that is slow to
  // refuse never holds the window.
  struct Read {
    VellicorArchive archive;
    std::vector<std::uint8_t> projectBytes;
  };
  auto readTask = runIsolated(
      [source = std::move(source)]() mutable {
        // The archive is opened with projectBytes still empty, because the bytes are then read out
        // of that same archive. Both travel back together, as the archive is needed again for the
        // media.
        Read read{readVellicorArchive(std::move(source)), {}};
        read.projectBytes = readVellicorProject(read.archive);
        return read;
      },
      "vellicor-open");
  Read read = co_await std::move(readTask);
  VellicorArchive archive = std::move(read.archive);
  std::vector<std::uint8_t> projectBytes = std::move(read.projectBytes);
  std::optional<VellicorFamilyDocument> loaded;
  std::string failure;
  // An exception of the codec becomes a failure of kind broken that carries its text. The
  // extraction comes only after this check, so a project whose family file does not load is
  // refused before any media are extracted; errors of the extraction itself are outside the try
  // and pass on.
  try {
    auto loadTask = family->loadFromBytes(std::move(projectBytes));
    loaded = co_await std::move(loadTask);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!loaded) throw VellicorFileException(VellicorFileProblem::broken, "project: " + failure);
  auto extractTask = extractVellicorMedia(std::move(archive), std::move(mediaDir));
  VellicorExtractedMedia media = co_await std::move(extractTask);
  // A project without studio settings goes on with an empty object, so opening it is not an error.
  const nlohmann::ordered_json meta = loaded->appIconMeta.value_or(nlohmann::ordered_json::object());
  co_return VellicorOpen{std::move(loaded->document), restoreVellicorMediaPaths(meta, media.files),
                         std::move(media.written)};
}

}  // namespace kestrune
