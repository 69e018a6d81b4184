// Our Delaunay triangulation beside libqhull_r's on the same random points, one thread each
// (goal: no slower than qhull), both ending with the triangle list; and puppet meshes of a
// 2048-unit silhouette at each density (figures only).
#include <benchmark/benchmark.h>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "app/services/puppet/delaunay.h"
#include "app/services/puppet/puppet_mesh.h"

namespace {

const std::vector<double>& randomPoints(std::size_t n) {
  static std::vector<std::vector<double>> sets;
  for (const auto& s : sets) {
    if (s.size() == 2 * n) return s;
  }
  std::mt19937_64 random(n);
  std::uniform_real_distribution<double> coordinate(0, 2048);
  std::vector<double> points(2 * n);
  for (double& c : points) c = coordinate(random);
  sets.push_back(std::move(points));
  return sets.back();
}

void BM_Delaunay(benchmark::State& state) {
  const std::vector<double>& points = randomPoints(static_cast<std::size_t>(state.range(0)));
  std::size_t triangles = 0;
  for (auto _ : state) {
    auto result = kestrune::delaunay(points, 2048.0 / 256 * 1e-4);
    triangles = result ? result->triangles.size() / 3 : 0;
    benchmark::DoNotOptimize(result);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}

// qhull's Delaunay (the lower hull of the lifted points), triangulated, with the vertex indices
// of every lower facet gathered like our result.
void BM_QhullDelaunay(benchmark::State& state) {
  const std::vector<double>& source = randomPoints(static_cast<std::size_t>(state.range(0)));
  std::vector<coordT> coordinates(source.begin(), source.end());
  std::size_t triangles = 0;
  for (auto _ : state) {
    qhT context;
    qhT* qh = &context;
    qh_zero(qh, stderr);
    char options[] = "qhull d Qt Qbb Qz";
    const int failed = qh_new_qhull(qh, 2, static_cast<int>(source.size() / 2), coordinates.data(), False, options,
                                    nullptr, stderr);
    std::vector<int> indices;
    if (!failed) {
      indices.reserve(source.size() * 3);
      facetT* facet;
      vertexT* vertex;
      vertexT** vertexp;
      FORALLfacets {
        if (facet->upperdelaunay) continue;
        FOREACHvertex_(facet->vertices) indices.push_back(qh_pointid(qh, vertex->point));
      }
    }
    triangles = indices.size() / 3;
    benchmark::DoNotOptimize(indices);
    qh_freeqhull(qh, !qh_ALL);
    int curlong = 0;
    int totlong = 0;
    qh_memfreeshort(qh, &curlong, &totlong);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}

// A 2048 x 2048 layer whose silhouette is a disc of 900 units with a bite out of its side.
void BM_PuppetMesh(benchmark::State& state) {
  std::vector<kestrune::Point> outline;
  for (int i = 0; i < 720; ++i) {
    const double a = 2 * M_PI * i / 720;
    const double r = 900 - 250 * std::exp(-std::pow((a - M_PI) * 3, 2));
    outline.push_back(kestrune::Point{1024 + r * std::cos(a), 1024 + r * std::sin(a)});
  }
  const std::vector<kestrune::Point> anchors = {{1024, 400}, {1500, 1200}, {1506, 1200}, {1494, 1200}};
  std::size_t vertices = 0;
  for (auto _ : state) {
    auto mesh = kestrune::buildPuppetMesh(kestrune::Rect{0, 0, 2048, 2048}, {outline}, anchors,
                                          static_cast<int>(state.range(0)));
    vertices = mesh ? mesh->vertexCount() : 0;
    benchmark::DoNotOptimize(mesh);
  }
  state.counters["vertices"] = static_cast<double>(vertices);
}

}  // namespace

BENCHMARK(BM_Delaunay)->Arg(20000)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QhullDelaunay)->Arg(20000)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PuppetMesh)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
