#pragma once
// Puts the generator families of this folder into the generator layers' recipe reader and
// baker: "pixel" (the pixel generators, run on a background worker), "art" (corner art,
// recorded on the UI thread), "chart" (charts) and "code" (QR codes and barcodes), both
// recorded on the UI thread as well.
namespace kestrune {

// At start-up, before documents are read; installing again replaces the same definitions.
void installGeneratorFamilies();

}  // namespace kestrune
