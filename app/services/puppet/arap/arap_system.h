#pragma once
// The puppet deformation: new positions for every vertex of a puppet mesh such that the pinned
// vertices sit exactly at their targets and the triangles keep their shape as far as the mode
// asks. Two steps of as-rigid-as-possible shape manipulation: step 1 fits, in the least-squares
// sense, every triangle edge's prediction of the opposite vertex in coordinates that turning and
// uniform scaling leave unchanged; step 2 fits a pure rotation per triangle, aims each edge
// between its current shape and the turned rest edge by the mode's weight and solves the edge
// system, up to 6 passes. Pins are hard constraints: they leave the unknowns and move into the
// right-hand sides. Every system is solved by warm-started conjugate gradients.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/layers/warp/puppet_spec.h"
#include "app/services/puppet/arap/sparse_solver.h"
#include "app/services/puppet/puppet_mesh.h"

namespace kestrune {

struct ArapSystem {
  PuppetMesh mesh;                     // its positions are the rest shape
  std::vector<std::int32_t> freeIndex;  // per vertex: its unknown 0 .. freeCount - 1, -1 when pinned
  int freeCount = 0;
  SparseMatrix step1;                    // 2 rows per term, 2 columns per free vertex (x at 2c, y at 2c + 1)
  std::vector<std::int32_t> termVertices;  // per term: opposite vertex, edge start, edge end
  std::vector<double> termA;             // per term vertex: coefficient a
  std::vector<double> termB;             // per term vertex: coefficient b
  SparseMatrix step2;                    // 1 row per directed triangle edge, 1 column per free vertex
  std::vector<std::int32_t> edgeFrom;    // per step-2 row
  std::vector<std::int32_t> edgeTo;
};

struct ArapConstraint {
  int vertex = 0;
  double x = 0;  // target, layer units
  double y = 0;
};

struct ArapSolution {
  std::vector<float> positions;  // x, y per mesh vertex
  int iterations = 0;            // step-1 iterations plus every step-2 iteration
};

// None when the mesh has fewer than 3 vertices or no triangle, when no vertex or every vertex is
// pinned (indices outside the mesh are ignored, repeats are harmless), or when every triangle
// edge is shorter than 1e-9.
std::optional<ArapSystem> buildArapSystem(const PuppetMesh& mesh, const std::vector<int>& pinnedVertices);

// The deformed positions for the constraints (later ones win for a vertex; vertices outside the
// mesh are ignored): distort stops after step 1, normal refines with weight 0.5, rigid with 1.
// `previous` (2 values per vertex; another length is ignored) warm-starts step 1. Never fails:
// an unconverged solve gives its last finite iterate, a non-finite coordinate is written as 0.
ArapSolution solveArap(const ArapSystem& system, const std::vector<ArapConstraint>& constraints, PuppetMode mode,
                       const std::vector<float>* previous);

// Internal steps, exposed for tests.
struct _Refined {
  std::vector<double> x;
  std::vector<double> y;
  int iterations = 0;
  bool converged = true;  // the last pass's solves met their tolerance
};
inline constexpr int kArapRefinePasses = 6;
void fillStep1Rhs(const ArapSystem& system, const std::vector<double>& ax, const std::vector<double>& ay,
                   std::vector<double>& rhs);
void fillStep2Rhs(const ArapSystem& system, const std::vector<double>& cx, const std::vector<double>& cy,
                   const std::vector<double>& ax, const std::vector<double>& ay, std::vector<double>& rhsX, double weight,
                   std::vector<double>& rhsY);
_Refined _refine(const ArapSystem& system, const std::vector<double>& px, const std::vector<double>& py,
                 const std::vector<double>& ax, const std::vector<double>& ay, double weight);
std::vector<float> toFloat32(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace kestrune
