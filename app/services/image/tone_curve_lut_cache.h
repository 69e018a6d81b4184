#pragma once
// The 256 x 1 lookup textures of tone curves (master curve first, then red, green and blue),
// one per owner key: a layer id, or "smart-filter:" and a smart filter raster id. Painting asks
// without waiting (request) and draws with what is held, which may still belong to the previous
// curves; while a key's build runs only the newest request waits behind it. Bakes and exports
// wait for theirs (ensure). Listeners are told when a texture lands. UI thread only.
#include <QCoroTask>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/layers/tone_curve.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

class ToneCurveLutCache : public toolkit::ChangeNotifier {
 public:
  static ToneCurveLutCache& instance();

  // The texture held for the key (perhaps of earlier curves), or none.
  std::optional<toolkit::Image> get(const std::string& key) const;
  // The curves the held texture was built from, or none.
  std::optional<ToneCurves> curvesFor(const std::string& key) const;
  bool isBuilding(const std::string& key) const { return building_.count(key) > 0; }

  // The texture of these curves: at once when held, else built and stored (whatever builds or
  // requests run for the key meanwhile).
  QCoro::Task<toolkit::Image> ensure(std::string key, ToneCurves curves);
  // Nothing when the held texture is of these curves; while the key builds, the curves wait in
  // place of any waiting before; else a build starts.
  void request(const std::string& key, const ToneCurves& curves);
  // Drops the key's texture, build mark and waiting curves; tells nobody.
  void remove(const std::string& key);
  // Drops everything; tells nobody.
  void clear();

  // The texture of the curves: buildCombinedToneLut laid out as 256 x 1 RGBA pixels.
  static toolkit::Image textureFor(const ToneCurves& curves);

  // Tests: how textures are made from now on (a held build); none restores the worker build.
  using Builder = std::function<QCoro::Task<toolkit::Image>(ToneCurves curves)>;
  void setBuilderForTesting(Builder builder) { builder_ = std::move(builder); }

 private:
  ToneCurveLutCache() = default;
  QCoro::Task<toolkit::Image> makeTexture(const ToneCurves& curves);
  void _startBuild(const std::string& key, const ToneCurves& curves);
  QCoro::Task<void> _build(std::string key, ToneCurves curves);
  void store(const std::string& key, const ToneCurves& curves, toolkit::Image image);

  struct Entry {
    toolkit::Image image;
    ToneCurves curves;
  };
  std::map<std::string, Entry> entries_;
  std::set<std::string> building_;
  std::map<std::string, ToneCurves> queued_;
  Builder builder_;
};

}  // namespace kestrune
