// Pipeline_* and MovementIntentExecutor_* exports: executors of the library's
// input pipeline, and running an executor on an intent given in C form.
#include "c_api/twin.h"
#include "rendering/visibility.h"
#include "scene/input_pipeline.h"

using corvane::c_api::guardedVoid;
using namespace corvane::plugin::input;

CORVANE_EXPORT void Pipeline_registerMovementIntentExecutor(void* executor) {
  guardedVoid([&] {
    Pipeline* pipeline = libraryPipeline();
    if (!pipeline || !executor) return;
    pipeline->registerExecutor(static_cast<MovementIntentExecutor*>(executor));
  });
}

CORVANE_EXPORT void MovementIntentExecutor_process(void* executor, const TMovementIntent* intent,
                                                   int64_t deltaNanos) {
  guardedVoid([&] {
    if (!executor || !intent) return;
    const MovementIntent converted = fromCIntent(*intent);
    static_cast<MovementIntentExecutor*>(executor)->applyIntent(&converted, deltaNanos);
  });
}

// Not removed from the pipeline: a host destroys a registered executor only after
// TransformPipeline_cleanup.
CORVANE_EXPORT void MovementIntentExecutor_destroy(void* executor) {
  guardedVoid([&] { delete static_cast<MovementIntentExecutor*>(executor); });
}
