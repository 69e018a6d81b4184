/*
 * Stands in front of the loader's tangent job, forwards each call to the real function and turns
 * exceptions into a counted failure with a message. The count and the message are shared by all
 * job threads, so one is atomic and the other is kept under a lock.
 */
#include "scene/gltf_loader_jobs.h"

#include <dlfcn.h>

#include <atomic>
#include <exception>
#include <mutex>


namespace corvane::gltf {
namespace {

// The symbol of gltfio::TangentsJob::run(gltfio::TangentsJob::Params*).
constexpr const char* kTangentsJob = "_ZN6gltfio11TangentsJob3runEPNS0_6ParamsE";

std::atomic<uint64_t> failures{0};
std::mutex failureLock;
std::string lastFailure;

void noteFailure(const char* what) {
  {
    // The message is stored before the count rises, so whoever sees the new count reads this
    // message or a later one.
    std::lock_guard g(failureLock);
    lastFailure = what;
  }
  failures.fetch_add(1);
}

using JobFunction = void (*)(void*);

JobFunction loadersTangentsJob() {
  // Looked up once and cached, including a failed lookup. RTLD_NEXT skips this library's own
  // definition, which would otherwise call itself endlessly.
  static const JobFunction real = [] {
    void* found = dlsym(RTLD_NEXT, kTangentsJob);
    if (!found) {
      if (void* library = dlopen("libfilament_gltfio_core.so.1.9", RTLD_NOW | RTLD_NOLOAD)) {
        found = dlsym(library, kTangentsJob);
      }
    }
    return reinterpret_cast<JobFunction>(found);
  }();
  return real;
}

}  // namespace

uint64_t loaderJobFailures() { return failures.load(); }

std::string lastLoaderJobFailure() {
  std::lock_guard g(failureLock);
  return lastFailure;
}

}  // namespace corvane::gltf

// Same symbol as the loader's tangent job, so the loader's calls come here first.
extern "C" CORVANE_API void corvaneGuardedTangentsJob(void* params) __asm__(
    "_ZN6gltfio11TangentsJob3runEPNS0_6ParamsE");

void corvaneGuardedTangentsJob(void* params) {
  using namespace corvane::gltf;
  const JobFunction real = loadersTangentsJob();
  if (!real) {
    noteFailure("the loader's tangent job cannot be found");
    return;
  }
  try {
    real(params);
  } catch (const std::exception& e) {
    noteFailure(e.what());
  } catch (...) {
    noteFailure("a check of the geometry library failed");
  }
}
