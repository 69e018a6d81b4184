/*
 * Keeps one traced outline per edge key, renews it in the background and turns outlines into
 * offset paths. A request passes through start into a detached trace, whose result land stores
 * before it starts the queued request of that key, notifies listeners and completes waiters. The
 * maps sit in a shared State, so a trace can end after the cache has gone. renderSettled renders,
 * waits on the same maps for the outlines noted meanwhile and renders again. The offset code at
 * the end needs none of this state and works on plain loops.
 */
#include "app/services/effects/stroke_contour_cache.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <utility>

#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/services/effects/bevel_field_cache.h"
#include "app/services/effects/settle_waiters.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {

const Log& contourLog() {
  static const Log log("effects");
  return log;
}

// The layer id of an edge key (keyFor(id, tag) = id + "|" + tag + "|0"): what comes before its
// last two segments, so that an id holding "|" is still matched whole.
std::string layerIdOfEdgeKey(const std::string& key) {
  // For "a|b|body|0" the last bar is at 8 and the one before it at 3, which leaves "a|b". A bar at
  // position 0 returns early, since last - 1 would wrap round.
  const std::size_t last = key.rfind('|');
  if (last == std::string::npos || last == 0) return {};
  const std::size_t tag = key.rfind('|', last - 1);
  return tag == std::string::npos ? std::string() : key.substr(0, tag);
}

using Noted = NotedPairs;

std::string keysOf(const Noted& noted) {
  std::string out;
  for (const auto& [key, signature] : noted) out += (out.empty() ? "" : ", ") + key;
  return out;
}

}  // namespace

// Held by shared pointer so that a running trace can watch it weakly and renderSettled can keep it
// alive across its waits.
struct StrokeContourCache::State : std::enable_shared_from_this<StrokeContourCache::State> {
  struct Entry {
    std::string signature;
    std::shared_ptr<const TracedContour> contour;
  };
  // Identifies one run by its address, not by its signature: after clear, a new trace of the same
  // body gets another token, and the old run can't land in its place.
  struct Token {
    std::string signature;
  };
  struct Request {
    std::string signature;
    toolkit::Image image;
    PrepareTrace prepare;
  };
  // Counts failures for one signature only; a failure of another body starts the count again.
  struct Failure {
    std::string signature;
    int count = 0;
  };

  // Null once the cache is destroyed, which may happen before the State goes.
  StrokeContourCache* owner = nullptr;
  Tracer tracer;
  bool missingTracerLogged = false;
  std::map<std::string, Entry> entries;
  std::map<std::string, std::shared_ptr<const Token>> inflight;
  // Holds a key only while inflight holds it too: request queues behind a running trace, and land
  // takes the entry out when that trace ends.
  std::map<std::string, Request> queued;
  std::map<std::string, Failure> failures;
  // One map for each renderSettled call whose first render is still under way.
  std::vector<std::shared_ptr<Noted>> notedMaps;
  SettleWaiters waiters;

  bool isFresh(const std::string& key, const std::string& signature) const {
    const auto it = entries.find(key);
    return it != entries.end() && it->second.signature == signature;
  }

  bool tracing(const std::string& key, const std::string& signature) const {
    const auto run = inflight.find(key);
    if (run != inflight.end() && run->second->signature == signature) return true;
    const auto next = queued.find(key);
    return next != queued.end() && next->second.signature == signature;
  }

  bool givenUp(const std::string& key, const std::string& signature) const {
    const auto it = failures.find(key);
    return it != failures.end() && it->second.signature == signature && it->second.count >= kTraceAttempts;
  }

  // Settled means that waiting longer brings nothing: the outline is there, or no running or
  // queued trace is for this signature. Failed, dropped and never requested pairs therefore count
  // as settled.
  bool pairSettled(const std::string& key, const std::string& signature) const {
    return isFresh(key, signature) || !tracing(key, signature);
  }

  SettleWaiters::Settled pairSettledTest() const {
    return [this](const std::string& key, const std::string& signature) { return pairSettled(key, signature); };
  }

  void settleIdle() { waiters.completeSettled(pairSettledTest()); }

  QCoro::Task<void> whenPairsSettled(Noted noted) {
    return waiters.whenSettled(std::move(noted), pairSettledTest(), "stroke contours settled");
  }

  // Without a tracer the request is dropped and nothing enters inflight, so a settled render
  // doesn't wait for it.
  void start(const std::string& key, Request request) {
    if (!tracer) {
      if (!missingTracerLogged) {
        missingTracerLogged = true;
        contourLog().warning("StrokeContourCache: no tracer is installed - strokes along the traced edge are not drawn");
      }
      return;
    }
    auto token = std::make_shared<const Token>(Token{request.signature});
    // Registered before the trace begins, so that even a trace finishing at once finds its token
    // in land.
    inflight[key] = token;
    toolkit::detach(trace(weak_from_this(), tracer, key, token, std::move(request)), "stroke contour trace");
  }

  // Takes its arguments by value because the coroutine outlives the caller's references. It holds
  // its own copy of the tracer, so setTracer doesn't affect a trace under way.
  static QCoro::Task<void> trace(std::weak_ptr<State> weak, Tracer tracer, std::string key,
                                 std::shared_ptr<const Token> token, Request request) {
    std::optional<TracedContour> contour;
    std::string error;
    try {
      // Both the call and the await are inside the try, so a tracer that throws before its first
      // suspension is also counted as a failure.
      auto work = tracer(std::move(request.image), std::move(request.prepare));
      contour = co_await std::move(work);
    } catch (...) {
      error = exceptionText(std::current_exception());
    }
    // Lets go of any pixels the moved-from image may still hold before landing runs listeners.
    request.image = toolkit::Image();
    const std::shared_ptr<State> self = weak.lock();
    if (!self) co_return;
    if (!contour) contourLog().warning("StrokeContourCache: trace failed for " + key + ": " + error);
    self->land(key, token, std::move(contour));
  }

  void land(const std::string& key, const std::shared_ptr<const Token>& token, std::optional<TracedContour> contour) {
    const auto run = inflight.find(key);
    // A missing or different token means the key was cleared, removed or started afresh while this
    // trace ran; its result must not touch the maps.
    if (run != inflight.end() && run->second == token) {
      inflight.erase(run);
      if (contour) {
        entries[key] = {token->signature, std::make_shared<const TracedContour>(std::move(*contour))};
        failures.erase(key);
      } else {
        Failure& failure = failures[key];
        // With v1 failed twice, a first failure of v2 resets the count and leaves it at 1, so v2
        // still has its second attempt.
        if (failure.signature != token->signature) failure = {token->signature, 0};
        ++failure.count;
      }
      const auto next = queued.find(key);
      if (next != queued.end()) {
        Request request = std::move(next->second);
        queued.erase(next);
        // The queued body may be the one that has just failed for the last time, which would
        // otherwise be traced once more than kTraceAttempts allows.
        if (!givenUp(key, request.signature)) start(key, std::move(request));
      }
      // Runs after the entry is stored and the queued trace started, so a listener sees the new
      // outline and the current pending state. The optional still tests true although its value
      // was moved out.
      if (contour && owner) owner->notifyListeners();
    }
    // Otherwise the key was removed or cleared meanwhile: the outline is dropped here.
    settleIdle();
  }
};

StrokeContourCache::StrokeContourCache(Tracer tracer) : state_(std::make_shared<State>()) {
  state_->owner = this;
  state_->tracer = std::move(tracer);
}

// A State kept alive by a suspended renderSettled can still receive a landing; without this it
// would notify a destroyed cache.
StrokeContourCache::~StrokeContourCache() { state_->owner = nullptr; }

StrokeContourCache& StrokeContourCache::instance() {
  static StrokeContourCache* cache = new StrokeContourCache();  // lives until the process ends
  return *cache;
}

void StrokeContourCache::setTracer(Tracer tracer) { state_->tracer = std::move(tracer); }

bool StrokeContourCache::hasTracer() const { return static_cast<bool>(state_->tracer); }

std::string StrokeContourCache::keyFor(const std::string& layerId, const std::string& tag) {
  return layerId + "|" + tag + "|0";
}

std::optional<toolkit::Path> StrokeContourCache::lookup(const std::string& edgeKey) const {
  const auto it = state_->entries.find(edgeKey);
  if (it == state_->entries.end()) return std::nullopt;
  return it->second.contour->path;
}

std::shared_ptr<const std::vector<ContourLoop>> StrokeContourCache::lookupLoops(const std::string& edgeKey) const {
  const auto it = state_->entries.find(edgeKey);
  if (it == state_->entries.end()) return nullptr;
  // Points at the loops but shares ownership of the whole contour, so the caller's loops stay
  // valid after the entry is replaced or removed.
  return {it->second.contour, &it->second.contour->loops};
}

bool StrokeContourCache::isFresh(const std::string& edgeKey, const std::string& signature) const {
  return state_->isFresh(edgeKey, signature);
}

bool StrokeContourCache::hasPending() const { return !state_->inflight.empty() || !state_->queued.empty(); }

bool StrokeContourCache::needsTrace(const std::string& edgeKey, const std::string& signature) const {
  return !state_->isFresh(edgeKey, signature) && !state_->tracing(edgeKey, signature) &&
         !state_->givenUp(edgeKey, signature);
}

void StrokeContourCache::request(const std::string& edgeKey, const std::string& signature, toolkit::Image image,
                                 PrepareTrace prepare) {
  // Neither freshness nor past failures are checked here; needsTrace answers that beforehand.
  State::Request request{signature, std::move(image), std::move(prepare)};
  if (state_->inflight.count(edgeKey)) {
    state_->queued[edgeKey] = std::move(request);  // the one it replaces is dropped
    return;
  }
  state_->start(edgeKey, std::move(request));
}

void StrokeContourCache::noteNeeded(const std::string& edgeKey, const std::string& signature) {
  // Fresh outlines need no second render, and given-up ones would not gain from it.
  if (state_->notedMaps.empty() || state_->isFresh(edgeKey, signature) || state_->givenUp(edgeKey, signature)) return;
  for (auto& noted : state_->notedMaps) (*noted)[edgeKey] = signature;
}

void StrokeContourCache::clear() {
  state_->entries.clear();
  // Running traces aren't cancelled. Losing their tokens is what makes land drop their results.
  state_->inflight.clear();
  state_->queued.clear();
  state_->failures.clear();
  state_->settleIdle();
}

void StrokeContourCache::remove(const std::string& layerId) {
  const auto ofLayer = [&](const auto& item) { return layerIdOfEdgeKey(item.first) == layerId; };
  std::erase_if(state_->entries, ofLayer);
  std::erase_if(state_->inflight, ofLayer);
  std::erase_if(state_->queued, ofLayer);
  std::erase_if(state_->failures, ofLayer);
  // Comes after the erasures, so that waits on the dropped pairs see them as settled and end.
  state_->settleIdle();
}

QCoro::Task<toolkit::Image> StrokeContourCache::renderSettled(SettledRender render, DiscardRender discard,
                                                              std::chrono::milliseconds limit) {
  const std::shared_ptr<State> state = state_;
  auto noted = std::make_shared<Noted>();
  // Registered before render is called, so that needs noted before its first suspension are
  // recorded. Overlapping settled renders each record what the other notes.
  state->notedMaps.push_back(noted);
  toolkit::Image result;
  try {
    auto first = render();
    result = co_await std::move(first);
  } catch (...) {
    std::erase(state->notedMaps, noted);
    throw;
  }
  // Closed before the second render, which therefore adds nothing to the list and causes no third
  // one.
  std::erase(state->notedMaps, noted);
  if (noted->empty()) co_return result;

  if (discard) discard(result);
  if (limit > std::chrono::milliseconds(0)) {
    auto timedOut = std::make_shared<bool>(false);
    // The wait gets a copy of the pairs, since the originals are needed for the message below. The
    // callback shares ownership of the flag it sets.
    auto settled = settleTimeout<void>(state->whenPairsSettled(*noted), [timedOut] { *timedOut = true; }, limit);
    co_await std::move(settled);
    if (*timedOut) {
      Noted missing;
      // Some outlines may have settled before the limit, so only those still being traced are
      // named.
      for (const auto& [key, signature] : *noted) {
        if (!state->pairSettled(key, signature)) missing.emplace(key, signature);
      }
      contourLog().warning("StrokeContourCache: rendering without the outlines still being traced: " + keysOf(missing));
    }
  } else {
    contourLog().warning("StrokeContourCache: no time left to wait - rendering without the outlines of " +
                         keysOf(*noted));
  }
  auto second = render();
  co_return co_await std::move(second);
}

// ---- contour offsetting --------------------------------------------------------------------

namespace {

// With y down, a positive cross product of two successive directions is a clockwise turn on
// screen: right (1, 0), then down (0, 1), gives 1.
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point times(Point a, double s) { return {a.x * s, a.y * s}; }
double squaredDistance(Point a, Point b) {
  const Point d = sub(a, b);
  return dot(d, d);
}
// The unit vector from a to b; zero when they coincide.
Point unitFrom(Point a, Point b) {
  const Point d = sub(b, a);
  const double length = std::hypot(d.x, d.y);
  return length > 0 ? times(d, 1 / length) : Point{};
}

}  // namespace

// An offset shortens an edge at each end that turns towards the offset side, by distance times the
// tangent of half the turn. An edge losing more than its length would come out reversed, so its
// two ends are merged into one point. Merging changes the neighbouring edges, hence the repeated
// rounds; a triangle is left as it is, because one point fewer would leave no area.
void collapseInverted(ContourLoop& p, double d) {
  for (int round = 0; round < 64; ++round) {
    const std::size_t n = p.size();
    if (n < 4) return;
    auto after = [n](std::size_t i) { return (i + 1) % n; };
    auto before = [n](std::size_t i) { return (i + n - 1) % n; };
    std::vector<double> loss(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const Point tin = unitFrom(p[before(i)], p[i]);
      const Point tout = unitFrom(p[i], p[after(i)]);
      const double o = d * cross(tin, tout);
      const double bend = 1 + dot(tin, tout);
      // o / bend is d * sin / (1 + cos), the half-angle tangent. A right-angle turn at distance 3
      // costs 3 at each end, so an edge of 5 between two such turns collapses and one of 10 stays.
      // Near reversals are left out because the quotient grows without bound.
      if (o > 1e-9 && bend > 0.2) loss[i] = o / bend;
    }
    std::vector<bool> removed(n, false);
    std::map<std::size_t, Point> replaced;
    bool changed = false;
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t next = after(j);
      const std::size_t prev = before(j);
      // The losses belong to the old points, so an edge whose end was already merged waits for the
      // next round. The last test covers the wrap from the final vertex to vertex 0.
      if (removed[j] || removed[next] || replaced.count(prev) || (j == n - 1 && replaced.count(0))) continue;
      const double length = std::sqrt(squaredDistance(p[next], p[j]));
      if (loss[j] + loss[next] <= length + 1e-9) continue;
      // The midpoint is the fallback when the neighbouring edges are parallel or meet too far
      // away.
      Point x = times(add(p[j], p[next]), 0.5);
      const Point u = unitFrom(p[prev], p[j]);
      const Point w = unitFrom(p[next], p[after(next)]);
      const double b = cross(u, w);
      if (std::abs(b) > 1e-6) {
        // Extends both neighbouring edges to their intersection. Arriving rightwards at (0, 0) and
        // leaving downwards from (1, 1) gives s = 1 and the point (1, 0), the corner without its
        // chamfer.
        const double s = cross(sub(p[next], p[j]), w) / b;
        const Point y = add(p[j], times(u, s));
        // Nearly parallel neighbours can meet far off and would leave a spike.
        if (std::sqrt(squaredDistance(y, x)) <= 2 * std::abs(d) + length) x = y;
      }
      replaced[j] = x;
      removed[next] = true;
      changed = true;
    }
    if (!changed) return;
    ContourLoop kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (removed[i]) continue;
      const auto it = replaced.find(i);
      kept.push_back(it == replaced.end() ? p[i] : it->second);
    }
    p = std::move(kept);
  }
}

void _addOffsetLoop(toolkit::Path& path, const ContourLoop& loop, double d) {
  // 1.-2. Repeated points and a closing point equal to the first go.
  ContourLoop p;
  p.reserve(loop.size());
  for (const Point& point : loop) {
    // The distances are squared, so 1e-12 stands for 1e-6 px. A repeated point would make an edge
    // without a direction and so without a normal.
    if (p.empty() || squaredDistance(point, p.back()) > 1e-12) p.push_back(point);
  }
  while (p.size() >= 2 && squaredDistance(p.back(), p.front()) <= 1e-12) p.pop_back();
  // 3.-4. Edges the offset would invert collapse; too little left adds nothing.
  if (d != 0) collapseInverted(p, d);
  const std::size_t n = p.size();
  if (n < 3) return;
  // 5. No offset: the polygon itself.
  if (d == 0) {
    path.moveTo(p[0].x, p[0].y);
    for (std::size_t i = 1; i < n; ++i) path.lineTo(p[i].x, p[i].y);
    path.close();
    return;
  }
  // 6. Offset edges joined at every vertex.
  std::vector<Point> e(n), m(n);
  for (std::size_t i = 0; i < n; ++i) {
    e[i] = unitFrom(p[i], p[(i + 1) % n]);
    // For the bottom edge of a traced square, heading right as (1, 0), this is (0, 1), downwards
    // and away from the body; a distance of 2 moves y = 4 to y = 6.
    m[i] = {-e[i].y, e[i].x};
  }
  // Joins edge q, which ends at vertex i, to edge i, which starts there. Vertex 0 is visited
  // twice: first only to place the start of the path, last to draw what still leads back to that
  // start.
  auto join = [&](std::size_t i, bool first, bool last) {
    const std::size_t q = (i + n - 1) % n;
    const Point a = add(p[i], times(m[q], d));
    const Point b = add(p[i], times(m[i], d));
    const double t = cross(e[q], e[i]);
    if (-d * t > 1e-9) {  // the offset edges part: round join
      if (first) {
        path.moveTo(b.x, b.y);
      } else {
        path.lineTo(a.x, a.y);
        // The short arc around the original vertex, turning the same way as the outline does.
        path.arcToPoint({b.x, b.y}, toolkit::Radius::circular(std::abs(d)), 0, false, t > 0);
      }
      return;
    }
    const double c = dot(m[q], m[i]) + 1;
    if (c > 0.2) {  // mitre
      // The point at distance d from both edges. Normals (0, 1) and (1, 0) give c = 1 and a shift
      // of (d, d); on a straight run c is 2 and the shift is plainly d along the normal.
      const Point mitre = add(p[i], times(add(m[q], m[i]), d / c));
      if (first) {
        path.moveTo(mitre.x, mitre.y);
      } else if (!last) {
        // On the last visit the path already starts at this mitre, so close draws the remaining
        // edge.
        path.lineTo(mitre.x, mitre.y);
      }
      return;
    }
    // A near reversal: bevel.
    if (first) {
      path.moveTo(b.x, b.y);
    } else {
      path.lineTo(a.x, a.y);
      if (!last) path.lineTo(b.x, b.y);
    }
  };
  // The order matters: moveTo must come first, and the last visit completes vertex 0 after the
  // other corners are drawn.
  join(0, true, false);
  for (std::size_t i = 1; i < n; ++i) join(i, false, false);
  join(0, false, true);
  path.close();
}

toolkit::Path offsetContourPath(const std::vector<ContourLoop>& loops, double distance) {
  toolkit::Path path;
  // Loops share one path, so holes stay holes. As traced normals point away from the body, a
  // positive distance widens outer outlines and narrows holes.
  for (const ContourLoop& loop : loops) _addOffsetLoop(path, loop, distance);
  return path;
}

}  // namespace kestrune
