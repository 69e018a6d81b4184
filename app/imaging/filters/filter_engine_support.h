#pragma once
// Helpers that filter runs and kernels share: the visibility rule of choice-dependent params,
// the shader readiness check that turns a missing program into a refusal, and the copy a run
// answers when it has nothing to do (a run never answers its input).
#include <QCoroTask>

#include <functional>
#include <string>

#include "app/imaging/filters/filter_refusal.h"
#include "app/imaging/filters/filter_spec.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// True when choice(paramId) of the values is optionId.
VisibilityRule whenChoice(std::string paramId, std::string optionId);

// Starts `preload` and awaits it, ignoring any error it raises (also one raised when starting
// it); then completes when `isReady()` answers true, and otherwise raises
// FilterRefusal(kFilterCouldNotStart).
QCoro::Task<void> ensureShaderReady(std::function<bool()> isReady, std::function<QCoro::Task<void>()> preload);

// A new image of the same size: `image` drawn at the origin into a picture made into an image.
// The input stays the caller's.
QCoro::Task<toolkit::Image> copyImage(toolkit::Image image);

}  // namespace kestrune
