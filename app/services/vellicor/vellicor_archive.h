#pragma once
// The ".vellicor" project archive: "vellicor.json" (the manifest), "project.kestrune" (the
// family project file) and one "media/<token>" entry per distinct media file that the
// showcase settings point to, every entry stored, a regular file with the mode 0644, no
// directories.
//
// Saving plans the media first (each readable file hashed on a worker, one after another),
// then writes the archive straight to a file, streaming the media from their own files, so
// no recording is ever held in memory. Opening checks the outer archive (the shared entry
// checks: count, names, links, sizes), reads the manifest within the metadata cap and the
// family file within the family's limits, and extracts each media entry in chunks into the
// media folder, where a file is named by its content hash and proven by it.
#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/project/zip_reader.h"

namespace kestrune {

enum class VellicorFileProblem {
  kestruneFile,  // the file is a plain family project file
  newerVersion,  // the manifest's version is above 1
  broken,        // anything else that is wrong
};
const char* vellicorFileProblemName(VellicorFileProblem problem);

// A file that is not a project this version can open. what() is the text form:
// "VellicorFileException(broken: manifest)".
class VellicorFileException : public std::runtime_error {
 public:
  explicit VellicorFileException(VellicorFileProblem problem, std::optional<std::string> detail = std::nullopt);

  VellicorFileProblem problem() const { return problem_; }
  const std::optional<std::string>& detail() const { return detail_; }
  std::string toString() const { return what(); }

 private:
  VellicorFileProblem problem_;
  std::optional<std::string> detail_;
};

inline constexpr std::string_view kVellicorManifestName = "vellicor.json";
inline constexpr std::string_view kVellicorProjectName = "project.kestrune";
inline constexpr std::string_view kVellicorMediaPrefix = "media/";
inline constexpr std::string_view kVellicorMediaReference = "media:";
// The folder of the media folder that holds the files extracted under their own names.
inline constexpr std::string_view kVellicorNamedMediaFolder = "named";

// The lower-cased extension of the last path component ("/" and "\" separate components)
// when it is 1 to 10 characters of a-z0-9; none for a component without a dot, with its last
// dot first or last, or with another extension.
std::optional<std::string> vellicorExtensionOf(std::string_view path);
// The last component of a path.
std::string vellicorNameOf(std::string_view path);
// The token of a file: its SHA-1 in hex, then "." and the extension when it has one.
std::string vellicorTokenOf(std::string_view sha1Hex, std::string_view path);
// Matches ^[0-9a-f]{40}(\.[a-z0-9]{1,10})?$.
bool isVellicorToken(std::string_view token);
// Whether `name` (a media file's name in the manifest) can name the extracted file of
// `token`: one path component of 1 to 255 bytes, neither "." nor "..", without control
// characters, whose extension is the token's; a name equal to the token adds nothing.
bool isVellicorKeptName(std::string_view name, std::string_view token);
// The files a save may read: a picture extension of the image service, or "mp4", "mov" or
// "m4v". Any other path (a crafted project or preset could name a private file) is never read.
bool isVellicorMediaPath(std::string_view path);

// A deep copy of the app-icon studio metadata in which every media-path field of
// "showcase" -> "settings" is replaced by `rewrite` of its old value: "screen" and
// "outerScreen" ("path" of a map), the string items of "decoyIcons", the keys of "decoyNames",
// "backdropImage", "iconImage" and "wallpaperImage" (strings). Fields are visited in that
// order; nothing else changes.
using VellicorMediaRewrite = std::function<std::string(const std::string&)>;
nlohmann::ordered_json vellicorMapMedia(const nlohmann::ordered_json& meta, const VellicorMediaRewrite& rewrite);

// One distinct media file of a save.
struct VellicorMediaFile {
  std::string token;
  std::filesystem::path source;  // the first path that produced the token
  std::uint64_t size = 0;
  bool operator==(const VellicorMediaFile&) const = default;
};

// The media of a save, in the order their tokens were first produced.
struct VellicorMediaPlan {
  std::vector<VellicorMediaFile> files;
  std::map<std::string, std::string> tokenOfPath;  // every readable path
  std::vector<std::string> missing;                // unreadable or refused paths, in visiting order
  std::uint64_t mediaBytes = 0;                    // each distinct entry counted once

  // The metadata with every planned path turned into "media:" and its token; missing paths
  // stay as they are.
  nlohmann::ordered_json rewrite(const nlohmann::ordered_json& meta) const;
  // {"format": "vellicor", "version": 1, "media": {token: file name}}.
  nlohmann::ordered_json manifest() const;
};

// Collects the media paths of the metadata and hashes each readable one on a short-lived
// worker ("vellicor-sha1"), one after another.
QCoro::Task<VellicorMediaPlan> planVellicorMedia(nlohmann::ordered_json meta);

// Writes the archive to `target` (created or replaced whole): the manifest, the family
// file, then the planned media streamed from their files, and flushes it to the disk. Runs
// on a worker. Throws
// project::ZipError (or a file-system error) when it cannot be written; `target` is then
// not left behind.
QCoro::Task<void> writeVellicorArchive(std::filesystem::path target, std::vector<std::uint8_t> projectBytes,
                                       VellicorMediaPlan plan);

// What the checks of an archive found (decoding steps 1 to 5).
struct VellicorArchive {
  std::shared_ptr<project::ZipReader> reader;
  project::ZipEntry project;
  std::vector<std::pair<std::string, project::ZipEntry>> media;  // token -> entry, in archive order
  // token -> the file name the manifest keeps for it, for the entries whose name can be kept
  std::map<std::string, std::string> names;
  std::uint64_t sourceBytes = 0;                                  // the archive's own size
};

// An open takes out no more than the file could honestly hold. A project writes every entry
// stored, so its family file is at most as large as the archive; one deflated by another
// tool is allowed up to kVellicorInflateFactor times the archive (at least
// kVellicorInflateFloorBytes, at most the family's materialised budget). The media, stored
// and each in its own range of the file, are together at most the archive's size.
inline constexpr std::uint64_t kVellicorInflateFloorBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kVellicorInflateFactor = 8;
std::uint64_t vellicorProjectBudget(std::uint64_t archiveBytes);

// Reads and checks the directory (entries whose bytes overlap another's are refused: "entries
// overlap"), the manifest, the entry names and the total of the media. Throws
// VellicorFileException for every refusal.
VellicorArchive readVellicorArchive(std::shared_ptr<const project::ZipSource> source);
// The family file's bytes, read within the family's limits and the archive's budget
// (vellicorProjectBudget); inflating stops at the size the entry declares. Throws
// VellicorFileException (broken, "project: " and the reason).
std::vector<std::uint8_t> readVellicorProject(const VellicorArchive& archive);
// What an extraction gives: token -> file, and the files it wrote (those that were not there
// already), which an open that fails later removes again.
struct VellicorExtractedMedia {
  std::map<std::string, std::filesystem::path> files;
  std::vector<std::filesystem::path> written;
};
// Extracts every media entry into `mediaDir` (created with its parents): as the file the
// manifest names, in a folder of its own named by the token below "named" (so the file keeps
// the name the person gave it through every later save), or as the token itself when the
// manifest keeps no name for it. A file already there is kept only when its SHA-1 is its
// token; otherwise the entry is written to the name plus ".part", checked (size, CRC, SHA-1
// equal to the token: else broken, "media name " and the entry name), flushed and renamed
// over it. When an extraction fails, no ".part" file stays and the files this extraction
// wrote are removed. File-system errors are passed on.
QCoro::Task<VellicorExtractedMedia> extractVellicorMedia(VellicorArchive archive, std::filesystem::path mediaDir);
// Removes files an extraction wrote, ignoring errors.
void removeVellicorMedia(const std::vector<std::filesystem::path>& written);
// Turns "media:<token>" values back into the extracted files; a token without a file stays a
// reference.
nlohmann::ordered_json restoreVellicorMediaPaths(const nlohmann::ordered_json& meta,
                                                 const std::map<std::string, std::filesystem::path>& files);

// Whether the file at `path` is a project archive: a ZIP whose directory holds
// "vellicor.json". Never throws.
bool isVellicorArchiveFile(const std::filesystem::path& path);

}  // namespace kestrune
