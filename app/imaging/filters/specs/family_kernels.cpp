/*
 * Builds the table of filter kernels and holds the one instance that runs call through.
 * familyKernels() fills its static table from real() on first use and then returns the same
 * mutable reference, so a swapped entry is seen by every later call through it until real() is
 * assigned back.
 */
#include "app/imaging/filters/specs/family_kernels.h"

#include "app/imaging/filter_engine.h"
#include "app/imaging/filters/filter_map_store.h"
#include "app/imaging/pixelate/cell_kernels.h"
#include "app/imaging/pixelate/color_halftone.h"
#include "app/imaging/pixelate/facet_fragment.h"
#include "app/imaging/stylize/stylize_basic.h"

namespace kestrune {

FamilyKernels FamilyKernels::real() {
  FamilyKernels k;
  k.colorHalftone = &kestrune::colorHalftone;
  k.crystallize = &kestrune::crystallize;
  k.facet = &kestrune::facet;
  k.fragment = &kestrune::fragment;
  k.mezzotint = &kestrune::mezzotint;
  k.mosaic = &kestrune::mosaic;
  k.pointillize = &kestrune::pointillize;
  k.renderFilterImage = &kestrune::renderFilterImage;
  k.customKernel = &kestrune::customKernel;
  k.highPass = &FilterEngine::highPass;
  k.hsbHsl = &kestrune::hsbHsl;
  k.minMax = &kestrune::minMax;
  k.offsetImage = &kestrune::offsetImage;
  k.applyDistort = &kestrune::applyDistort;
  // Wrapped in a lambda because imageOf needs the store's instance, which is fetched anew at each
  // call.
  k.mapImageOf = [](std::string sha) { return FilterMapStore::instance().imageOf(std::move(sha)); };
  k.diffuse = &kestrune::diffuse;
  k.emboss = &kestrune::emboss;
  k.extrude = &kestrune::extrude;
  k.findEdges = &kestrune::findEdges;
  k.oilPaint = &kestrune::oilPaint;
  k.solarize = &kestrune::solarize;
  k.tiles = &kestrune::tiles;
  k.traceContour = &kestrune::traceContour;
  k.wind = &kestrune::wind;
  return k;
}

FamilyKernels& familyKernels() {
  static FamilyKernels kernels = FamilyKernels::real();
  return kernels;
}

}  // namespace kestrune
