#pragma once
// Reading binary glTF 2.0 device models (triangle primitives, FLOAT positions, normals and
// first texture coordinates, metallic-roughness materials, embedded buffers and images)
// into a Scene3D with every node flattened into world space.
#include <QCoroTask>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/render3d/scene3d.h"

namespace kestrune::render3d {

// A model the loader refuses; what() is "Glb3DException: " + message().
class Glb3DException : public std::runtime_error {
 public:
  explicit Glb3DException(std::string message)
      : std::runtime_error("Glb3DException: " + message), message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Malformed JSON or UTF-8, a required member missing, a member of the wrong kind, or a node
// hierarchy that cannot be flattened (a cycle, too deep, too many meshes or vertices).
class GlbFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An index outside a JSON array or a read outside a buffer is a std::out_of_range.

class GlbLoader {
 public:
  static constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;
  static constexpr std::int64_t kMaxImagePixels = std::int64_t{8192} * 8192;
  static constexpr int kMaxNodeDepth = 256;
  static constexpr std::size_t kMaxMeshes = 16384;
  static constexpr std::int64_t kMaxVertices = std::int64_t{1} << 26;

  // Parses and decodes on a worker thread; the scene arrives on the UI thread. Never a
  // partial scene: any failure ends the task with the exception.
  static QCoro::Task<Scene3D> load(std::vector<std::uint8_t> bytes);
  // The same work on the calling thread.
  static Scene3D parse(std::span<const std::uint8_t> bytes);
};

}  // namespace kestrune::render3d
