#pragma once
// Shortening the showcase video: the keys a new length would cut off and the question that
// asks before they go. The inspector's duration row and the timeline's end edge both ask it.
#include <QCoroTask>

#include <cstdint>

#include "app/services/showcase/showcase_timeline.h"

class QWidget;

namespace kestrune {

// The keys of the seven lanes (the camera lane by the camera mode) later than `lengthMs`.
int showcaseKeysPastEnd(const ShowcaseTimeline& timeline, std::int64_t lengthMs);

// "Shorten the video?" with the count of keyframes that would be removed; true only when
// "Shorten" is chosen (not for "Cancel" or a dismissal).
QCoro::Task<bool> confirmShowcaseDropKeys(QWidget* context, int count);

}  // namespace kestrune
