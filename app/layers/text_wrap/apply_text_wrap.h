#pragma once
// The text-wrap pass over a whole layer tree: every text layer gets the obstacles that concern
// it, mapped into its own text box, and a text box without a fixed height is re-fitted to
// the text laid out around them.
#include <functional>
#include <string>
#include <unordered_set>

#include "app/layers/editor_layer.h"
#include "app/layers/text_wrap/wrap_obstacles.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

class TextLayer;

// The layers with every text layer wrapped round the obstacles resolved from them (at the
// contour source's `revision`). The very same list when no layer changed; otherwise a new
// list in which only the changed text layers and the groups holding them are new.
LayerList applyTextWrap(const LayerList& layers, int revision, const WrapContourSource& contourSource);

// True when a text layer anywhere in the tree (hidden groups included) holds obstacles.
bool _anyWrapped(const LayerList& layers);

// The obstacles (document space) mapped into the text box of a layer whose accumulated
// transform is `matrix`: those not left of, right of or above the box, and not of a group
// that encloses the layer. None when the matrix has no inverse.
WrapObstacleList _localObstacles(const TextLayer& layer, const toolkit::Matrix4& matrix,
                                 const WrapObstacleList& obstacles, const std::unordered_set<std::string>& enclosingIds);

// The candidates (box space) the layer's text reaches: with a fixed height those whose top
// lies inside the box; otherwise those above the height the text takes when it flows round
// them, found by iterating to a fixed point.
WrapObstacleList _reached(const TextLayer& layer, const WrapObstacleList& candidates);

// The fixed point itself: starting from the unwrapped height, the candidates whose top lies
// above the height are taken, and the height is measured again with them, until two rounds
// take as many. After 16 rounds the last candidates stand (logged once).
WrapObstacleList reachedFixedPoint(const WrapObstacleList& candidates, double unwrappedHeight,
                                    const std::function<double(const WrapObstacleList&)>& heightWith);

}  // namespace kestrune
