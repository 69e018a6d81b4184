#pragma once
// The glyph builders of the home-screen apps: each takes an ArtCtx and returns a
// new path in the 100 x 100 design box (x right, y down). Each is named after the app glyph
// it draws.
#include <string>

#include "app/core/constants/home_screen_art.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/path.h"

namespace kestrune::home_glyphs {

using toolkit::Offset;
using toolkit::Path;

// ---- primitives ----
Path disc(Offset centre, double r);
Path rrect(double left, double top, double right, double bottom, double r);
// A thick line of width t with round ends: circles about A and B and the quadrilateral
// between them; with A and B equal (or too close to give a direction) the circle about A alone.
Path capsule(Offset a, Offset b, double t);
Path annulus(Offset centre, double outer, double inner);  // even-odd ring
toolkit::Matrix4 rotateAbout(double alpha);               // rotation about (50, 50)
Path hand(double turn, double length, double thickness);
Path petalAt(int i);
Offset handsetRawAt(double t, double radius);
double handsetHalfWidth(double t);
Path handsetBandAt(Offset origin);
Offset computeHandsetShift();
Offset handsetShift();  // computed once
Offset handsetAt(double t);
Path musicNotesRaw();
Offset musicShift();  // computed once: (-2.75, 1.75)

// ---- glyphs ----
Path bubble(const ArtCtx&);
Path bubbleSheen(const ArtCtx&);
Path calHeader(const ArtCtx&);
Path calSeam(const ArtCtx&);
Path petal0(const ArtCtx&);
Path petal1(const ArtCtx&);
Path petal2(const ArtCtx&);
Path petal3(const ArtCtx&);
Path petal4(const ArtCtx&);
Path petal5(const ArtCtx&);
Path petal6(const ArtCtx&);
Path petal7(const ArtCtx&);
Path cameraBody(const ArtCtx&);
Path cameraBump(const ArtCtx&);
Path cameraLensRing(const ArtCtx&);
Path cameraGlass(const ArtCtx&);
Path cameraSpecular(const ArtCtx&);
Path cameraFlash(const ArtCtx&);
Path weatherSun(const ArtCtx&);
Path weatherRays(const ArtCtx&);
Path weatherCloud(const ArtCtx&);
Path weatherCloudShade(const ArtCtx&);
Path clockFace(const ArtCtx&);
Path clockTicks(const ArtCtx&);
Path clockHour(const ArtCtx&);
Path clockMinute(const ArtCtx&);
Path clockHub(const ArtCtx&);
Path mapLand(const ArtCtx&);
Path mapPark(const ArtCtx&);
Path mapWater(const ArtCtx&);
Path mapRoadA(const ArtCtx&);
Path mapRoadACore(const ArtCtx&);
Path mapRoadB(const ArtCtx&);
Path mapRoadBCore(const ArtCtx&);
Path mapPin(const ArtCtx&);
Path mapPinDot(const ArtCtx&);
Path noteLines(const ArtCtx&);
Path gear(const ArtCtx&);
Path gearRing(const ArtCtx&);
Path handsetBand(const ArtCtx&);
Path handsetCapA(const ArtCtx&);
Path handsetCapB(const ArtCtx&);
Path mailBody(const ArtCtx&);
Path mailFlap(const ArtCtx&);
Path mailFlapEdge(const ArtCtx&);
Path musicNotes(const ArtCtx&);
Path searchGlass(const ArtCtx&);
Path searchRing(const ArtCtx&);
Path searchHandle(const ArtCtx&);
Path folderBack(const ArtCtx&);
Path folderFront(const ArtCtx&);
Path folderFold(const ArtCtx&);

// ---- texts ----
std::string weekdayOf(const HomeScreenNow& now);  // "SAT"
std::string dayOf(const HomeScreenNow& now);      // "26"

}  // namespace kestrune::home_glyphs
