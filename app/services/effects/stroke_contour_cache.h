#pragma once
// The traced outlines of layer bodies that dashed, dotted and offset strokes follow, one per
// edge key (a body at one raster scale), and the contour offsetting those strokes use.
//
// Painting never waits: lookup answers with the newest outline of a key (which may belong to an
// older body while a new one is traced), request hands a body to the tracer, and listeners are
// told on the UI thread when an outline lands. The tracer itself (the read-back of the body and
// the tracing on a worker) is installed by its owner; until one is, nothing is traced and the
// strokes that need an outline draw nothing. A settled render (renderSettled) notes the outlines
// it needed and renders once more when they land. UI thread only.
#include <QCoroTask>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/geometry.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/canvas/path.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

// A closed outline as a list of points in the body's pixel coordinates (y down). Traced loops
// have the body on the side of the normal (dy, -dx) of every edge direction (dx, dy).
using ContourLoop = std::vector<Point>;

// What a trace gives: every loop, and all of them as one closed path.
struct TracedContour {
  std::vector<ContourLoop> loops;
  toolkit::Path path;
};

// Turns the image handed to request into the image to trace and an offset added to every point.
using PrepareTrace = std::function<std::pair<toolkit::Image, toolkit::Offset>(const toolkit::Image& image)>;

// One settled-render pass produces an image; a result that will not be returned is discarded.
using SettledRender = std::function<QCoro::Task<toolkit::Image>()>;
using DiscardRender = std::function<void(toolkit::Image& result)>;

class StrokeContourCache : public toolkit::ChangeNotifier {
 public:
  // Traces a body: prepares the image, traces its alpha and builds the path. Fails (throws) when
  // the body cannot be traced.
  using Tracer = std::function<QCoro::Task<TracedContour>(toolkit::Image image, PrepareTrace prepare)>;

  // A trace that failed this many times for one body is not started again for it.
  static constexpr int kTraceAttempts = 2;
  static constexpr std::chrono::milliseconds kSettleLimit{10'000};

  explicit StrokeContourCache(Tracer tracer = {});
  ~StrokeContourCache();
  StrokeContourCache(const StrokeContourCache&) = delete;
  StrokeContourCache& operator=(const StrokeContourCache&) = delete;

  static StrokeContourCache& instance();

  // The tracer's owner installs it at start-up (tests install fakes). Traces already running go on.
  void setTracer(Tracer tracer);
  bool hasTracer() const;

  // layerId + "|" + tag + "|0".
  static std::string keyFor(const std::string& layerId, const std::string& tag);

  // The path of the key's outline, whatever body it was traced from.
  std::optional<toolkit::Path> lookup(const std::string& edgeKey) const;
  // The loops of the key's outline, whatever body it was traced from; shared, never modified.
  std::shared_ptr<const std::vector<ContourLoop>> lookupLoops(const std::string& edgeKey) const;
  // The key's outline was traced from this signature.
  bool isFresh(const std::string& edgeKey, const std::string& signature) const;
  // Some trace is running or queued.
  bool hasPending() const;

  // False when the key's outline is fresh for the signature, when its running or queued trace is
  // for it, or when tracing it has already failed kTraceAttempts times; else true.
  bool needsTrace(const std::string& edgeKey, const std::string& signature) const;
  // Traces the image (the cache takes it), or, while a trace runs for the key, queues it in place
  // of the queued one. Without a tracer nothing is traced (logged once).
  void request(const std::string& edgeKey, const std::string& signature, toolkit::Image image,
               PrepareTrace prepare);
  // While settled renders are open: records the pair in each of them unless the outline is fresh
  // or will not be traced again (its traces failed).
  void noteNeeded(const std::string& edgeKey, const std::string& signature);

  // Drops every outline, running trace, queued request and failure record.
  void clear();
  // The same for the edge keys of one layer (those beginning with its id and "|").
  void remove(const std::string& layerId);

  // Runs render; when it noted outlines that were missing, discards the result, waits until they
  // are settled (landed, failed or dropped) or `limit` has passed, and returns a second render.
  // A failing render fails with its error.
  QCoro::Task<toolkit::Image> renderSettled(SettledRender render, DiscardRender discard,
                                            std::chrono::milliseconds limit = kSettleLimit);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Every loop moved by `distance` along the normal (-dy, dx) of its edges (outward for traced
// loops when positive): round joins where the offset edges part, mitres where they cross (bevels
// at near reversals), and edges the offset would turn inside out collapsed first. Loops of fewer
// than 3 distinct points are skipped. A distance of 0 copies the loops as polygons.
toolkit::Path offsetContourPath(const std::vector<ContourLoop>& loops, double distance);

// The steps of offsetContourPath, for one loop.
void _addOffsetLoop(toolkit::Path& path, const ContourLoop& loop, double distance);
// Removes, in place, the edges that an offset by `distance` would invert (up to 64 rounds).
void collapseInverted(ContourLoop& points, double distance);

}  // namespace kestrune
