#pragma once
// Per-frame plug-ins, updated in registration order once for every rendered frame.
#include <cstdint>
#include <string>
#include <vector>

#include "rendering/visibility.h"

namespace corvane::plugin {

class CORVANE_API Plugin {
 public:
  virtual ~Plugin() = default;
  virtual void update(uint64_t frameTimeNanos) = 0;
  virtual const char* name() const = 0;
  virtual void cleanup() = 0;
};

// Adds `plugin` under `name`, replacing (not destroying) an earlier one of the same
// name, which moves the name to the end of the update order. Null is refused.
CORVANE_API bool registerPlugin(const char* name, Plugin* plugin);

// Calls update on every registered plug-in in list order (render thread only).
CORVANE_API void updatePlugins(uint64_t frameTimeNanos);

CORVANE_API std::vector<std::string> registeredPluginNames();

// Forgets every plug-in without destroying any.
CORVANE_API void clearPlugins();

}  // namespace corvane::plugin
