// The program as the AI client's journey starts it: Vellicor itself (the process entry of the
// executable, on the same library), with one difference that exists for the end-to-end tests
// alone: its video exports write the journeys' first frames of a showcase, not all of them. It is
// a test executable, built with the tests only; the Vellicor executable has no such hold.
#include "app/services/showcase/showcase_export_pixels.h"
#include "runner/journeys/journey_tools.h"
#include "runner/vellicor_main.h"

int main(int argc, char** argv) {
  kestrune::setShowcaseVideoFrameLimitForTests(vellicor::journeys::kJourneyVideoFrames);
  return vellicor::runVellicor(argc, argv);
}
