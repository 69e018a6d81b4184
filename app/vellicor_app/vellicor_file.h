#pragma once
// A project as one ".vellicor" file: the family project file of the open document, whose
// app-icon studio metadata holds the showcase, with every media file the showcase settings
// point to. On saving the media paths become "media:<token>" references; on opening the
// media are extracted into the media folder and the references become paths again.
#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/project/zip_reader.h"
#include "app/services/vellicor/vellicor_archive.h"
#include "app/state/editor_document_state.h"

namespace kestrune {

// What the family project file gives back.
struct VellicorFamilyDocument {
  EditorDocumentState document;
  std::optional<nlohmann::ordered_json> appIconMeta;  // none when the file holds no studio settings
};

// The family project file (".kestrune") as the project file uses it: bytes in and out.
class VellicorFamilyCodec {
 public:
  virtual ~VellicorFamilyCodec() = default;
  // The family file of the document as its only page, with the app-icon metadata and no
  // preview image.
  virtual QCoro::Task<std::vector<std::uint8_t>> saveToBytes(EditorDocumentState state,
                                                             nlohmann::ordered_json appIconMeta) = 0;
  // Fails for bytes it cannot load (its own format errors included).
  virtual QCoro::Task<VellicorFamilyDocument> loadFromBytes(std::vector<std::uint8_t> bytes) = 0;
};

// The family project service with the family's standard archive limits.
std::shared_ptr<VellicorFamilyCodec> kestruneFamilyCodec();

struct VellicorEncoded {
  std::vector<std::uint8_t> projectBytes;  // the family file, metadata rewritten
  VellicorMediaPlan media;

  // The media paths that could not be read (or may not be), in visiting order.
  const std::vector<std::string>& missing() const { return media.missing; }
  // The sizes of the embedded media entries, each distinct one counted once.
  std::uint64_t mediaBytes() const { return media.mediaBytes; }
};

struct VellicorOpen {
  EditorDocumentState state;
  nlohmann::ordered_json appIconMeta;  // media references turned back into paths
  // The media files this open wrote into the media folder; removed when the open fails after
  // decoding.
  std::vector<std::filesystem::path> writtenMedia;
};

// Plans the media and writes the family file. Errors of the family writer pass on.
QCoro::Task<VellicorEncoded> encodeVellicor(nlohmann::ordered_json appIconMeta, EditorDocumentState state,
                                            std::shared_ptr<VellicorFamilyCodec> family);
// Writes the archive of `encoded` to `target` (created or replaced whole), streaming the media
// from their files.
QCoro::Task<void> writeVellicor(std::filesystem::path target, VellicorEncoded encoded);

// Reads a project: the archive checks and the family file's bytes on a worker, the family
// file, then the media into `mediaDir`.
// Throws VellicorFileException for a file that is not a project it can open; file-system
// errors of the extraction pass on.
QCoro::Task<VellicorOpen> decodeVellicor(std::shared_ptr<const project::ZipSource> source,
                                         std::filesystem::path mediaDir, std::shared_ptr<VellicorFamilyCodec> family);

}  // namespace kestrune
