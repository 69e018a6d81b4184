// The backend's image-based light, sky, accent spot lights and the environment's part of
// the backdrop. The light and sky files live in a private folder of this process (mode
// 0700), under names no document can steer outside it, and are deleted with the backend.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <system_error>

#include "app/core/color/gradient_ramp.h"
#include "app/services/showcase/corvane_showcase_backend.h"

namespace kestrune {

namespace {

// Accepts 1 to 96 bytes of ASCII letters, digits, '-', '_' and '.', so a slash, a space, a colon
// or any byte of a multi-byte UTF-8 character refuses the id. The names "." and ".." need their
// own test because the character loop would let them through.
bool isPlainSegment(const std::string& id) {
  if (id.empty() || id.size() > 96 || id == "." || id == "..") return false;
  for (unsigned char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Flushing before the test brings a failed buffered write to light here; the stream's destructor
  // could not report it.
  out.flush();
  if (!out) throw std::runtime_error("Showcase environment file could not be written: " + path.string());
}

std::string fileUri(const std::filesystem::path& path) { return "file://" + path.string(); }

}  // namespace

// An id that is not a plain segment is replaced by the 64 hex digits of its SHA-256, so "a/b" and
// "a\b" still get different names and neither brings a separator into the path.
std::string showcaseIblFileName(const std::string& environmentId) {
  std::string segment = environmentId;
  if (!isPlainSegment(environmentId)) {
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(environmentId),
                                                       QCryptographicHash::Sha256);
    segment = digest.toHex().toStdString();
  }
  return "kestrune_showcase_" + segment + "_ibl.ktx";
}

// Only looks the folder up and does not make it: nullopt until _privateFolder has succeeded.
std::optional<std::filesystem::path> CorvaneShowcaseBackend::fileFolder() const {
  if (!folder_ || !folder_->isValid()) return std::nullopt;
  return std::filesystem::path(folder_->path().toStdString());
}

std::filesystem::path CorvaneShowcaseBackend::_privateFolder() {
  if (!folder_ || !folder_->isValid()) {
    folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kestrune_showcase_XXXXXX");
    if (!folder_->isValid()) {
      // The reason is copied before reset() destroys the object that holds it; the reset lets the
      // next call try again.
      const std::string reason = folder_->errorString().toStdString();
      folder_.reset();
      throw std::runtime_error("Showcase environment folder could not be made: " + reason);
    }
    QFile::setPermissions(folder_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  return std::filesystem::path(folder_->path().toStdString());
}

void CorvaneShowcaseBackend::_deleteQuietly(const std::filesystem::path& file) {
  // The overload with an error code does not throw on a file system error, so a file that is
  // missing or cannot be removed does not fail the caller's operation.
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

QCoro::Task<void> CorvaneShowcaseBackend::setEnvironment(ShowcaseEnvironment environment) {
  viewer::CorvaneViewerFFI& v = _v();
  // The coroutine's own share keeps the viewer alive across the awaits below, even if viewer_ is
  // reset meanwhile.
  std::shared_ptr<viewer::CorvaneViewerFFI> keep = viewer_;
  // 1.
  const bool reload = !iblFile_ || environment.id != iblId_ || environment.intensity != iblIntensity_;
  // 2.
  if (reload) {
    if (v.isRendering()) {
      QCoro::Task<void> idling = _goIdle();
      co_await std::move(idling);
    }
    const std::filesystem::path path = _privateFolder() / showcaseIblFileName(environment.id);
    static const std::vector<std::uint8_t> kNoBytes;
    const std::vector<std::uint8_t>& bytes = environment.bytes ? *environment.bytes : kNoBytes;
    std::error_code ec;
    // When only the intensity changed, the path is the same and the file is still there, so it is
    // loaded again without being rewritten.
    if (iblFile_ != path || !std::filesystem::exists(path, ec)) writeFile(path, bytes);
    const std::optional<std::filesystem::path> previous = std::exchange(iblFile_, path);
    QCoro::Task<void> loading = keep->loadIbl(fileUri(path), environment.intensity);
    co_await std::move(loading);
    // Recorded only once the load has finished, so a load that throws is not taken for the current
    // light.
    iblId_ = environment.id;
    iblIntensity_ = environment.intensity;
    // The old file goes only after the new light is in. The comparison protects the file when both
    // loads use the same path.
    if (previous && *previous != path) _deleteQuietly(*previous);
  }
  // 3.
  const double c = std::cos(environment.rotation), s = std::sin(environment.rotation);
  keep->rotateIbl({c, 0, -s, 0, 1, 0, s, 0, c});
  // 4.
  _applyKeyLight(environment.keyLight.value_or(ShowcaseKeyLight::fallback()));
  // 5.
  backdropGain_ = environment.backdropGain > 0 ? environment.backdropGain : 1;
  if (tintInstance_) {
    // The tint depends on the gain, so the current colour is applied again.
    QCoro::Task<void> step = setBackdrop(backdropColor_);
    co_await std::move(step);
  }
}

QCoro::Task<void> CorvaneShowcaseBackend::setEnvironmentBackground(std::shared_ptr<const std::vector<std::uint8_t>> ktx) {
  viewer::CorvaneViewerFFI& v = _v();
  std::shared_ptr<viewer::CorvaneViewerFFI> keep = viewer_;
  // 1.
  if (v.isRendering()) {
    QCoro::Task<void> idling = _goIdle();
    co_await std::move(idling);
  }
  if (ktx) {
    // 2.
    const std::filesystem::path path = _privateFolder() / ("kestrune_showcase_sky_" + std::to_string(skyCounter_++) + ".ktx");
    writeFile(path, *ktx);
    std::exception_ptr failure;
    try {
      QCoro::Task<void> loading = keep->loadSkybox(fileUri(path));
      co_await std::move(loading);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // A failed load leaves skyFile_ and the backdrop as they were; only the new file is deleted
      // before the caller gets the exception.
      _deleteQuietly(path);
      std::rethrow_exception(failure);
    }
    const std::optional<std::filesystem::path> previous = std::exchange(skyFile_, path);
    // The backdrop leaves the scene only on the step from no sky to a sky. For a later sky it is
    // already out.
    if (!previous) {
      if (backdrop_) {
        QCoro::Task<void> removing = keep->removeFromScene(backdrop_);
        co_await std::move(removing);
      }
    } else {
      _deleteQuietly(*previous);
    }
    co_return;
  }
  if (!skyFile_) co_return;  // 4.
  // 3.
  const std::filesystem::path previous = *std::exchange(skyFile_, std::nullopt);
  if (backdrop_) {
    QCoro::Task<void> adding = keep->addToScene(backdrop_);
    co_await std::move(adding);
  }
  QCoro::Task<void> step = setBackdrop(backdropColor_);
  co_await std::move(step);
  _deleteQuietly(previous);
}

QCoro::Task<void> CorvaneShowcaseBackend::setAccentLights(std::vector<ShowcaseAccentLight> lights) {
  _v();
  std::shared_ptr<viewer::CorvaneViewerFFI> keep = viewer_;
  // 1.
  while (accentLights_.size() > lights.size()) {
    // The entity leaves the list before the await, so the list does not name a light that is being
    // removed.
    const ::EntityId last = accentLights_.back();
    accentLights_.pop_back();
    QCoro::Task<void> removing = keep->removeLight(last);
    co_await std::move(removing);
  }
  // 2.
  auto& manager = app_->lightManager();
  for (std::size_t i = 0; i < lights.size(); ++i) {
    const ShowcaseAccentLight& light = lights[i];
    const toolkit::Color c(light.color);
    const viewer::LinearColor linear{GradientRamp::toLinear(c.red() / 255.0), GradientRamp::toLinear(c.green() / 255.0),
                                     GradientRamp::toLinear(c.blue() / 255.0)};
    const double outer = light.cone * std::numbers::pi / 180;
    // Degrees become radians, and the inner cone is 0.6 of the outer: 50 gives 0.8727 and 0.5236.
    const double inner = outer * 0.6;
    // A light already at this index is updated in place and keeps its entity. Shadows and falloff
    // radius are the same for each spot, so they are set only on creation.
    if (i < accentLights_.size()) {
      const ::EntityId entity = accentLights_[i];
      manager.setPosition(entity, light.position.x, light.position.y, light.position.z);
      manager.setDirection(entity, light.direction.x, light.direction.y, light.direction.z);
      manager.setColor(entity, linear.r, linear.g, linear.b);
      manager.setIntensity(entity, light.intensity);
      manager.setSpotLightCone(entity, inner, outer);
      continue;
    }
    viewer::DirectLight spot;
    spot.type = viewer::LightType::SPOT;
    spot.color = linear;
    spot.intensity = light.intensity;
    spot.castShadows = false;
    spot.position = {light.position.x, light.position.y, light.position.z};
    spot.direction = {light.direction.x, light.direction.y, light.direction.z};
    spot.falloffRadius = 6;
    spot.spotLightConeInner = inner;
    spot.spotLightConeOuter = outer;
    QCoro::Task<::EntityId> adding = keep->addDirectLight(spot);
    accentLights_.push_back(co_await std::move(adding));
  }
}

}  // namespace kestrune
