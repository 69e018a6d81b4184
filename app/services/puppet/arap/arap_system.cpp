/*
 * Deforms a triangle mesh to follow its pinned vertices. buildArapSystem turns the rest shape and
 * the choice of pins into two sparse least-squares matrices, and solveArap can reuse them for new
 * targets without a rebuild. A solve lays the targets over the rest positions, gets a first shape
 * from step 1 and, except in distort mode, passes it to _refine, which alternates between fitting
 * one rotation per triangle and solving for positions. freeIndex ties the parts together: a vertex
 * at -1 has no matrix column, so both right-hand sides must carry its share. Pinning other
 * vertices therefore needs a new build.
 */
#include "app/services/puppet/arap/arap_system.h"

#include <cmath>
#include <string>

#include "app/core/log.h"

namespace kestrune {

namespace {

const Log& log() {
  static const Log instance("puppet");
  return instance;
}

double restX(const ArapSystem& s, int v) { return static_cast<double>(s.mesh.positions[2 * std::size_t(v)]); }
double restY(const ArapSystem& s, int v) { return static_cast<double>(s.mesh.positions[2 * std::size_t(v) + 1]); }

// One line per solve that ends without meeting its tolerance; its positions are used anyway.
void noteUnconverged(const ArapSystem& s, PuppetMode mode, int iterations, const char* where) {
  log().warning(std::string("ARAP solve (") + puppetModeName(mode) + ", " + std::to_string(s.freeCount) +
                " free vertices) ended unconverged in " + where + " after " + std::to_string(iterations) +
                " iterations - using the last finite positions");
}

}  // namespace

std::optional<ArapSystem> buildArapSystem(const PuppetMesh& mesh, const std::vector<int>& pinnedVertices) {
  const int vertexCount = static_cast<int>(mesh.positions.size() / 2);
  const int triangleCount = static_cast<int>(mesh.indices.size() / 3);
  if (vertexCount < 3 || triangleCount < 1) return std::nullopt;

  ArapSystem s;
  s.mesh = mesh;
  std::vector<bool> pinned(static_cast<std::size_t>(vertexCount), false);
  for (const int v : pinnedVertices) {
    if (v >= 0 && v < vertexCount) pinned[v] = true;
  }
  s.freeIndex.assign(static_cast<std::size_t>(vertexCount), -1);
  for (int v = 0; v < vertexCount; ++v) {
    if (!pinned[v]) s.freeIndex[v] = s.freeCount++;
  }
  // Without a pin nothing would hold the mesh in place, because the terms and edge rows below do
  // not change when all vertices shift together.
  if (s.freeCount <= 0 || s.freeCount >= vertexCount) return std::nullopt;

  // Step-1 terms: the opposite vertex o of each edge (s, e) as s + u E + v R90(E) at rest.
  for (int t = 0; t < triangleCount; ++t) {
    for (int k = 0; k < 3; ++k) {
      const int o = mesh.indices[3 * t + (k + 2) % 3];
      const int st = mesh.indices[3 * t + k];
      const int en = mesh.indices[3 * t + (k + 1) % 3];
      const double ex = restX(s, en) - restX(s, st), ey = restY(s, en) - restY(s, st);
      const double l2 = ex * ex + ey * ey;
      // The divisions by l2 need a length well above zero. The skipped edge still gets its step-2
      // row further down.
      if (l2 < 1e-18) continue;
      const double ox = restX(s, o) - restX(s, st), oy = restY(s, o) - restY(s, st);
      // With s = (0, 0), e = (10, 0) and o = (0, 10), l2 is 100, u is 0 and v is 100 / 100 = 1, so
      // o is s plus E turned by 90 degrees, where R90(E) = (-ey, ex).
      const double u = (ox * ex + oy * ey) / l2;
      const double v = (oy * ex - ox * ey) / l2;
      s.termVertices.insert(s.termVertices.end(), {o, st, en});
      // Moving the prediction to one side leaves weights a + ib of 1 for o, (u - 1) + iv for s and
      // -u - iv for e. They sum to 0, so shifting the whole mesh leaves the term unchanged.
      s.termA.insert(s.termA.end(), {1.0, u - 1.0, -u});
      s.termB.insert(s.termB.end(), {0.0, v, -v});
    }
  }
  const int terms = static_cast<int>(s.termVertices.size() / 3);
  if (terms == 0) return std::nullopt;

  SparseBuilder b1(2 * terms, 2 * s.freeCount);
  for (int j = 0; j < terms; ++j) {
    for (int q = 0; q < 3; ++q) {
      const int c = s.freeIndex[s.termVertices[3 * j + q]];
      if (c < 0) continue;
      const double a = s.termA[3 * j + q], b = s.termB[3 * j + q];
      // The complex product (a + ib)(x + iy) is split into row 2j, a x - b y, and row 2j + 1, b x
      // + a y. fillStep1Rhs uses the same split for pinned vertices, so the signs must change in
      // both places or in neither.
      if (a != 0) b1.add(2 * j, 2 * c, a);
      if (b != 0) b1.add(2 * j, 2 * c + 1, -b);
      if (b != 0) b1.add(2 * j + 1, 2 * c, b);
      if (a != 0) b1.add(2 * j + 1, 2 * c + 1, a);
    }
  }

  // A row stands for position(to) - position(from), the same for x and y, so one matrix serves
  // both solves. A row whose two ends are pinned stays empty but keeps its place, because
  // fillStep2Rhs finds triangle t at rows 3t to 3t + 2.
  SparseBuilder b2(3 * triangleCount, s.freeCount);
  s.edgeFrom.resize(3 * std::size_t(triangleCount));
  s.edgeTo.resize(3 * std::size_t(triangleCount));
  for (int t = 0; t < triangleCount; ++t) {
    for (int k = 0; k < 3; ++k) {
      const int row = 3 * t + k;
      const int from = mesh.indices[3 * t + k], to = mesh.indices[3 * t + (k + 1) % 3];
      s.edgeFrom[row] = from;
      s.edgeTo[row] = to;
      if (s.freeIndex[from] >= 0) b2.add(row, s.freeIndex[from], -1.0);
      if (s.freeIndex[to] >= 0) b2.add(row, s.freeIndex[to], 1.0);
    }
  }
  s.step1 = b1.build();
  s.step2 = b2.build();
  return s;
}

// The pinned vertices' products are known numbers, so they cross the equals sign and are
// subtracted. Values of ax and ay at free vertices are not read.
void fillStep1Rhs(const ArapSystem& s, const std::vector<double>& ax, const std::vector<double>& ay,
                   std::vector<double>& rhs) {
  const std::size_t terms = s.termVertices.size() / 3;
  rhs.assign(2 * terms, 0.0);
  for (std::size_t j = 0; j < terms; ++j) {
    for (int q = 0; q < 3; ++q) {
      const int p = s.termVertices[3 * j + q];
      if (s.freeIndex[p] >= 0) continue;
      const double a = s.termA[3 * j + q], b = s.termB[3 * j + q];
      rhs[2 * j] -= a * ax[p] - b * ay[p];
      rhs[2 * j + 1] -= b * ax[p] + a * ay[p];
    }
  }
}

// Here cx, cy is the current shape, which gives the rotations, while ax, ay is read for pinned
// targets alone. Mind the argument order: the weight w stands between the two outputs.
void fillStep2Rhs(const ArapSystem& s, const std::vector<double>& cx, const std::vector<double>& cy,
                   const std::vector<double>& ax, const std::vector<double>& ay, std::vector<double>& rhsX, double w,
                   std::vector<double>& rhsY) {
  const std::size_t rows = s.edgeFrom.size();
  rhsX.resize(rows);
  rhsY.resize(rows);
  for (std::size_t t = 0; t < rows / 3; ++t) {
    double rx[3], ry[3], qx[3], qy[3];
    double dot = 0, cross = 0;
    for (int k = 0; k < 3; ++k) {
      const int f = s.edgeFrom[3 * t + k], g = s.edgeTo[3 * t + k];
      rx[k] = restX(s, g) - restX(s, f);
      ry[k] = restY(s, g) - restY(s, f);
      qx[k] = cx[g] - cx[f];
      qy[k] = cy[g] - cy[f];
      // Summed over the triangle, dot and cross give the least-squares angle as atan2(cross, dot).
      // Rest edges (1, 0) that now read (0, 2) add 0 to dot and 2 to cross, which means 90
      // degrees; the doubled length does not affect the angle.
      dot += rx[k] * qx[k] + ry[k] * qy[k];
      cross += rx[k] * qy[k] - ry[k] * qx[k];
    }
    double cosT = 1, sinT = 0;
    // A triangle collapsed to a point has no direction to fit, so it keeps the unturned rest edges
    // as its goal.
    if (!(std::abs(cross) < 1e-15 && std::abs(dot) < 1e-15)) {
      const double theta = std::atan2(cross, dot);
      cosT = std::cos(theta);
      sinT = std::sin(theta);
    }
    for (int k = 0; k < 3; ++k) {
      const std::size_t row = 3 * t + k;
      const int f = s.edgeFrom[row], g = s.edgeTo[row];
      const double turnedX = cosT * rx[k] - sinT * ry[k], turnedY = sinT * rx[k] + cosT * ry[k];
      // At w = 1 the goal is the turned rest edge; at 0.5 it lies halfway, so a current 20 against
      // a turned 10 aims for 15.
      double tx = qx[k] + w * (turnedX - qx[k]);
      double ty = qy[k] + w * (turnedY - qy[k]);
      // The row reads x[g] - x[f] = tx. A pinned f moves to the right as + ax[f] and a pinned g as
      // - ax[g], matching the columns left out of step2.
      if (s.freeIndex[f] < 0) {
        tx += ax[f];
        ty += ay[f];
      }
      if (s.freeIndex[g] < 0) {
        tx -= ax[g];
        ty -= ay[g];
      }
      rhsX[row] = tx;
      rhsY[row] = ty;
    }
  }
}

// Expects px, py to hold the targets at pinned vertices already, since the passes move free
// vertices only. fx and fy live across passes, so each solve starts from the result of the one
// before.
_Refined _refine(const ArapSystem& s, const std::vector<double>& px, const std::vector<double>& py,
                 const std::vector<double>& ax, const std::vector<double>& ay, double w) {
  _Refined out{px, py, 0};
  const std::size_t vertices = s.freeIndex.size();
  std::vector<double> fx(static_cast<std::size_t>(s.freeCount)), fy(static_cast<std::size_t>(s.freeCount));
  for (std::size_t i = 0; i < vertices; ++i) {
    if (const int c = s.freeIndex[i]; c >= 0) {
      fx[c] = out.x[i];
      fy[c] = out.y[i];
    }
  }
  std::vector<double> rhsX, rhsY;
  bool converged = true;
  for (int pass = 0; pass < kArapRefinePasses; ++pass) {
    fillStep2Rhs(s, out.x, out.y, ax, ay, rhsX, w, rhsY);
    const SolveReport rx = solveNormalEquations(s.step2, rhsX, fx);
    const SolveReport ry = solveNormalEquations(s.step2, rhsY, fy);
    // Overwritten on each pass, so an early unconverged solve is forgotten once a later pass
    // converges.
    converged = rx.converged && ry.converged;
    double largest = 0;
    bool sawNaN = false;
    for (std::size_t i = 0; i < vertices; ++i) {
      const int c = s.freeIndex[i];
      if (c < 0) continue;
      // The move has to be measured before out takes the new position, or it would always be 0.
      const double dx = fx[c] - out.x[i], dy = fy[c] - out.y[i];
      const double moved = dx * dx + dy * dy;
      // A NaN fails the > comparison and would leave largest at 0, which looks like a settled
      // mesh, so it is tracked separately to prevent an early stop.
      if (std::isnan(moved)) sawNaN = true;
      else if (moved > largest) largest = moved;
      out.x[i] = fx[c];
      out.y[i] = fy[c];
    }
    out.iterations += rx.iterations + ry.iterations;
    // moved is a squared distance, so 4e-4 means that no free vertex moved more than 0.02 units.
    if (!sawNaN && largest <= 4e-4) break;
  }
  out.converged = converged;
  return out;
}

std::vector<float> toFloat32(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<float> out(2 * x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    out[2 * i] = std::isfinite(x[i]) ? static_cast<float>(x[i]) : 0.0f;
    out[2 * i + 1] = std::isfinite(y[i]) ? static_cast<float>(y[i]) : 0.0f;
  }
  return out;
}

ArapSolution solveArap(const ArapSystem& s, const std::vector<ArapConstraint>& constraints, PuppetMode mode,
                       const std::vector<float>* previous) {
  const std::size_t vertices = s.freeIndex.size();
  std::vector<double> ax(vertices), ay(vertices);
  for (std::size_t i = 0; i < vertices; ++i) {
    ax[i] = restX(s, static_cast<int>(i));
    ay[i] = restY(s, static_cast<int>(i));
  }
  // A pinned vertex without a constraint stays at its rest position. A constraint on a free vertex
  // does not hold it; it merely shifts that vertex's starting guess when there is no warm start.
  for (const ArapConstraint& c : constraints) {
    if (c.vertex < 0 || static_cast<std::size_t>(c.vertex) >= vertices) continue;
    ax[c.vertex] = c.x;
    ay[c.vertex] = c.y;
  }

  std::vector<double> rhs;
  fillStep1Rhs(s, ax, ay, rhs);
  const bool warm = previous && previous->size() == 2 * vertices;
  std::vector<double> guess(2 * static_cast<std::size_t>(s.freeCount));
  for (std::size_t i = 0; i < vertices; ++i) {
    const int c = s.freeIndex[i];
    if (c < 0) continue;
    guess[2 * c] = warm ? static_cast<double>((*previous)[2 * i]) : ax[i];
    guess[2 * c + 1] = warm ? static_cast<double>((*previous)[2 * i + 1]) : ay[i];
  }
  const SolveReport first = solveNormalEquations(s.step1, rhs, guess);

  // Copying ax and ay puts pinned vertices exactly on their targets; the loop then replaces the
  // free ones with the step-1 result.
  std::vector<double> px(ax), py(ay);
  for (std::size_t i = 0; i < vertices; ++i) {
    if (const int c = s.freeIndex[i]; c >= 0) {
      px[i] = guess[2 * c];
      py[i] = guess[2 * c + 1];
    }
  }
  if (mode == PuppetMode::distort) {
    if (!first.converged) noteUnconverged(s, mode, first.iterations, "step 1");
    return ArapSolution{toFloat32(px, py), first.iterations};
  }
  const _Refined refined = _refine(s, px, py, ax, ay, mode == PuppetMode::rigid ? 1.0 : 0.5);
  const int total = first.iterations + refined.iterations;
  // One message covers the whole solve. When both steps fail to converge, step 1 is named, as
  // refinement started from its result.
  if (!first.converged || !refined.converged) {
    noteUnconverged(s, mode, total, !first.converged ? "step 1" : "refinement");
  }
  return ArapSolution{toFloat32(refined.x, refined.y), total};
}

}  // namespace kestrune
