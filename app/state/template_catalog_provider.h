#pragma once
// The template asset store of the application state container, and the trimming of its cache
// that start-up schedules.
#include <functional>
#include <memory>

#include "app/services/templates/cloud/template_asset_store.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// One store per container, made on first use and kept for the container's life.
extern const toolkit::Provider<std::shared_ptr<TemplateAssetStore>> templateAssetStoreProvider;

// Runs a callback once at the end of the next frame the window draws.
using AfterNextFrame = std::function<void(std::function<void()>)>;

// After the next frame, then 20 s on the clock in effect, the container's store evicts once.
// A failure is logged as "TemplateAssetStore: launch eviction failed: " and the error.
void scheduleTemplateAssetEviction(toolkit::ProviderContainer& container, const AfterNextFrame& afterNextFrame);

}  // namespace kestrune
