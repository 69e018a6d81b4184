#pragma once
// Read-only access to the files shipped in assets/, by their path relative to the
// application root ("assets/languages/vietnamese.json").
#include <filesystem>
#include <memory>
#include <string>

namespace kestrune {

class AssetBundle {
 public:
  virtual ~AssetBundle() = default;
  // The asset's bytes as text; throws std::runtime_error naming the asset when it is missing
  // or unreadable.
  virtual std::string loadString(const std::string& key) const = 0;
};

// Assets below a folder on disk: a key is a path relative to that folder. Keys that are
// absolute or climb out of the folder are refused.
class FileAssetBundle : public AssetBundle {
 public:
  explicit FileAssetBundle(std::filesystem::path root) : root_(std::move(root)) {}
  std::string loadString(const std::string& key) const override;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// The application's bundle: the folder named by VELLICOR_ASSET_ROOT when set, else the
// first of the executable's folder and its parents that holds an "assets" folder.
std::shared_ptr<const AssetBundle> rootAssetBundle();

}  // namespace kestrune
