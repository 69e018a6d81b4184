/*
 * Builds the table of ready-made camera and device moves. Small helpers turn plain numbers into
 * keyframes, each move function gathers them in a Motion, and timeline() turns that into a
 * ShowcaseTimeline which libraryTemplate strips and labels. All moves but openingPullback and
 * frontOpening end on the values they began with, so they can repeat without a jump. The table is
 * built anew on each call, and other code finds its entries by id.
 */
#include "app/services/showcase/showcase_template_library.h"

#include <utility>

namespace kestrune {

namespace {

using A = ShowcaseAnchor;
using OrbitKf = ShowcaseKeyframe<ShowcaseOrbitKey>;
using LensKf = ShowcaseKeyframe<ShowcaseLensKey>;
using PoseKf = ShowcaseKeyframe<ShowcasePoseKey>;
using IconKf = ShowcaseKeyframe<ShowcaseIconKey>;
using FoldKf = ShowcaseKeyframe<ShowcaseFoldKey>;

// Shared by all moves below. They are read when a move function runs, not when the table is
// declared, so building the library from another file's static initialiser could meet them before
// they are set.
const ShowcaseEasing kEase = ShowcaseEasing::ease();
const ShowcaseEasing kInOut = ShowcaseEasing::easeInOut();
const ShowcaseEasing kOut = ShowcaseEasing::easeOut();
const ShowcaseEasing kHold = ShowcaseEasing::hold();

// Orbit key: anchor, yaw, pitch, roll, distance, pan x, pan y, focal length.
OrbitKf orbit(std::int64_t t, A anchor, double yaw, double pitch, double roll, double distance, double panX,
              double panY, double focal, const ShowcaseEasing& e) {
  // Negative yaw puts the camera on the left, negative pitch below the subject looking up. Yaw,
  // pitch and roll are in degrees, the distance is in metres. Subject size in the picture goes
  // with focal length divided by distance, which is how the moves combine the two.
  return {t, ShowcaseOrbitKey{anchor, yaw, pitch, roll, distance, panX, panY, focal}, e};
}

// The same framing again at a later time, so the move loops back to where it began.
OrbitKf again(const OrbitKf& k, std::int64_t t, const ShowcaseEasing& e) { return {t, k.value, e}; }

// A focus offset of 0 lies on the subject and a positive one behind it, as rackFocus uses it. The
// third value of the key is left unset for every library lens.
LensKf lens(std::int64_t t, double fStop, double focusOffset, const ShowcaseEasing& e) {
  return {t, ShowcaseLensKey{fStop, focusOffset, std::nullopt}, e};
}

PoseKf pose(std::int64_t t, double yaw, double pitch, double roll, double x, double y, double z,
            const ShowcaseEasing& e) {
  // Angles come first and offsets last, so a lift belongs in the fifth of the six numbers.
  return {t, ShowcasePoseKey{yaw, pitch, roll, x, y, z}, e};
}

IconKf icon(std::int64_t t, ShowcaseIconSlot slot, double scale, double glow, const ShowcaseEasing& e) {
  // Filled by name, which leaves every other field of the key at its default.
  ShowcaseIconKey k;
  k.slot = slot;
  k.scale = scale;
  k.glow = glow;
  return {t, k, e};
}

FoldKf fold(std::int64_t t, double angle, const ShowcaseEasing& e) { return {t, ShowcaseFoldKey(angle), e}; }

// The moves fill this with designated initialisers, which C++ accepts only in the order of
// declaration: length, orbit, lens, device, icon, fold. A track that is not named stays empty,
// meaning the move does not touch it.
struct Motion {
  std::int64_t ms = 6000;
  ShowcaseTrack<ShowcaseOrbitKey> orbit{};
  ShowcaseTrack<ShowcaseLensKey> lens{};
  ShowcaseTrack<ShowcasePoseKey> device{};
  ShowcaseTrack<ShowcaseIconKey> icon{};
  ShowcaseTrack<ShowcaseFoldKey> fold{};
};

// Takes the motion by value so that its tracks can be moved, not copied, into the timeline.
// Settings other than the length and the camera mode stay at their defaults.
ShowcaseTimeline timeline(Motion m) {
  ShowcaseTimeline t;
  t.settings = ShowcaseSettings{}.copyWith({.durationMs = m.ms, .cameraMode = ShowcaseCameraMode::orbit});
  t.orbit = std::move(m.orbit);
  t.lens = std::move(m.lens);
  t.device = std::move(m.device);
  t.icon = std::move(m.icon);
  t.fold = std::move(m.fold);
  return t;
}

// Has to match the id the starter compares with when it chooses the desk orbit.
const std::string kLaptop = "macbook_pro";

// ---- phone moves round the dock icon ----

ShowcaseTimeline dockPushIn() {
  // The starter's move for every device but the laptop. The icon grows about fourfold: 70 / 50
  // from the longer lens times 0.32 / 0.11 from the shorter distance. Focus reaches the icon at
  // 2400, well before the camera arrives at 4000, so the close view is sharp on arrival.
  auto wide = orbit(0, A::iconDock, 38, -26, 0, 0.32, 0, 0, 50, kEase);
  return timeline({.ms = 6500,
                   .orbit = {wide, orbit(4000, A::iconDock, 22, -16, 0, 0.11, 0, 0, 70, kInOut), again(wide, 6500, kEase)},
                   .lens = {lens(0, 2.8, 0.12, kEase), lens(2400, 2.8, 0, kEase), lens(4000, 2.8, 0, kInOut),
                            lens(6500, 2.8, 0.12, kEase)}});
}

// A low camera looking up at the dock while the phone leans back towards it.
ShowcaseTimeline steepHero() {
  // Orbit and device keys share the times 0, 5000 and 8000; shifting one track alone would pull
  // the phone's lean apart from the camera's pass from yaw 24 to -16.
  auto low = orbit(0, A::iconDock, 24, -34, 0, 0.30, 0, 0, 45, kInOut);
  return timeline({.ms = 8000,
                   .orbit = {low, orbit(5000, A::iconDock, -16, -28, 0, 0.23, 0, 0, 50, kInOut), again(low, 8000, kEase)},
                   .lens = {lens(0, 2.4, 0, kEase)},
                   .device = {pose(0, 0, -8, 0, 0, 0, 0, kInOut), pose(5000, 10, -16, 3, 0, 0, 0, kInOut),
                              pose(8000, 0, -8, 0, 0, 0, 0, kEase)}});
}

// From three quarters above the grid down to the icon itself.
ShowcaseTimeline gridReveal() {
  // The icon key places the icon in the grid, which is also where the camera aims; the two have to
  // name the same place. The push makes the subject three times larger: 0.40 / 0.16 times 60 / 50.
  auto wide = orbit(0, A::iconGrid, -30, 18, 0, 0.40, 0, 0, 50, kInOut);
  return timeline({.ms = 8000,
                   .orbit = {wide, orbit(5000, A::iconGrid, 12, 8, 0, 0.16, 0, 0, 60, kInOut), again(wide, 8000, kEase)},
                   .lens = {lens(0, 2.8, 0, kEase)},
                   .icon = {icon(0, ShowcaseIconSlot::grid, 1, 0, kEase)}});
}

// A half circle below the dock, from one side to the other and back.
ShowcaseTimeline heroOrbit() {
  // The outward path takes 35 degrees in 3 seconds, twice; the way back covers all 70 in 3.5
  // seconds and so runs faster. The middle key is lower and nearer, which bends the path into a
  // dip.
  auto left = orbit(0, A::iconDock, -35, -12, 0, 0.30, 0, 0, 50, kInOut);
  return timeline({.ms = 9500,
                   .orbit = {left, orbit(3000, A::iconDock, 0, -20, 0, 0.24, 0, 0, 55, kInOut),
                             orbit(6000, A::iconDock, 35, -12, 0, 0.30, 0, 0, 50, kInOut), again(left, 9500, kEase)},
                   .lens = {lens(0, 2.8, 0, kEase)}});
}

ShowcaseTimeline slowDrift() {
  // Only 11 degrees of yaw in six seconds, with a slight pan to the side, keeps the motion barely
  // noticeable.
  auto start = orbit(0, A::iconDock, 20, -10, 0, 0.28, 0, 0, 50, kInOut);
  return timeline({.ms = 9500,
                   .orbit = {start, orbit(6000, A::iconDock, 31, -14, 0, 0.25, 0.05, 0, 50, kInOut),
                             again(start, 9500, kEase)},
                   .lens = {lens(0, 4, 0, kEase)}});
}

// Wide open on a long lens; the focus pulls from the background onto the icon and back.
ShowcaseTimeline rackFocus() {
  // The focus has its own timing: 0.15 behind the icon until 1500, on it from 3500 to 5000, and
  // back again at 8000. The equal pairs of keys make the two pauses; without the key at 1500 the
  // pull would have no still start.
  auto start = orbit(0, A::iconDock, 28, -14, 0, 0.22, 0, 0, 85, kInOut);
  return timeline({.ms = 8000,
                   .orbit = {start, orbit(5000, A::iconDock, 20, -12, 0, 0.20, 0, 0, 85, kInOut),
                             again(start, 8000, kEase)},
                   .lens = {lens(0, 1.8, 0.15, kHold), lens(1500, 1.8, 0.15, kInOut), lens(3500, 1.8, 0, kHold),
                            lens(5000, 1.8, 0, kInOut), lens(8000, 1.8, 0.15, kEase)}});
}

ShowcaseTimeline iconPop() {
  // The icon keys at 0 and 1200 are alike, so the icon rests before it jumps to 1.6 times its size
  // within 600 ms. It then settles at 1.15 and 1.1 before returning to 1, with the glow rising and
  // falling alongside. The camera stays near so that the change in size stands out.
  auto start = orbit(0, A::iconDock, 18, -12, 0, 0.14, 0, 0, 70, kEase);
  return timeline({.ms = 6500,
                   .orbit = {start, orbit(4000, A::iconDock, 14, -10, 0, 0.12, 0, 0, 70, kInOut), again(start, 6500, kEase)},
                   .lens = {lens(0, 2.8, 0, kEase)},
                   .icon = {icon(0, ShowcaseIconSlot::dock, 1, 0, kEase), icon(1200, ShowcaseIconSlot::dock, 1, 0, kOut),
                            icon(1800, ShowcaseIconSlot::dock, 1.6, 0.8, kInOut),
                            icon(2700, ShowcaseIconSlot::dock, 1.15, 0.3, kEase),
                            icon(4000, ShowcaseIconSlot::dock, 1.1, 0.2, kInOut),
                            icon(6500, ShowcaseIconSlot::dock, 1, 0, kEase)}});
}

// The phone turns one way while the camera eases the other.
ShowcaseTimeline tiltTurn() {
  // Up to 5000 the phone's yaw rises by 36 degrees while the camera's falls by 14, so the view of
  // the phone changes more than either motion alone would make it.
  auto start = orbit(0, A::iconDock, 22, -16, 0, 0.30, 0, 0, 50, kInOut);
  return timeline({.ms = 8000,
                   .orbit = {start, orbit(5000, A::iconDock, 8, -10, 0, 0.27, 0, 0, 50, kInOut), again(start, 8000, kEase)},
                   .lens = {lens(0, 2.8, 0, kEase)},
                   .device = {pose(0, -18, -6, -4, 0, 0, 0, kInOut), pose(5000, 18, 2, 5, 0, 0, 0, kInOut),
                              pose(8000, -18, -6, -4, 0, 0, 0, kEase)}});
}

// Very close on a long lens, swinging across the icon and back.
ShowcaseTimeline macroSwing() {
  // Three legs of two seconds each: two of 24 degrees out and one of 48 back, so the return is
  // twice as fast. The distance stays between 0.10 and 0.12, where f/2 leaves little in focus
  // besides the icon.
  auto left = orbit(0, A::iconDock, -24, -10, 0, 0.12, 0, 0, 70, kInOut);
  return timeline({.ms = 6000,
                   .orbit = {left, orbit(2000, A::iconDock, 0, -14, 0, 0.10, 0, 0, 70, kInOut),
                             orbit(4000, A::iconDock, 24, -10, 0, 0.12, 0, 0, 70, kInOut), again(left, 6000, kEase)},
                   .lens = {lens(0, 2, 0, kEase)}});
}

// Close to the floor, wide, from far left to the right.
ShowcaseTimeline lowSweep() {
  // Yaw runs from -50 to 40 in six seconds and returns in 3.5. Pitch stays between -22 and -28, so
  // the camera remains below the dock all the way.
  auto left = orbit(0, A::iconDock, -50, -24, 0, 0.34, 0, 0, 40, kInOut);
  return timeline({.ms = 9500,
                   .orbit = {left, orbit(3000, A::iconDock, -10, -28, 0, 0.28, 0, 0, 45, kInOut),
                             orbit(6000, A::iconDock, 40, -22, 0, 0.32, 0, 0, 40, kInOut), again(left, 9500, kEase)},
                   .lens = {lens(0, 3.5, 0, kEase)}});
}

// From high above down to a low, closer view of the dock.
ShowcaseTimeline craneDown() {
  // Pitch falls from 38 to -18, so the camera passes level with the dock on its way and ends up
  // looking at it from below.
  auto high = orbit(0, A::iconDock, 10, 38, 0, 0.42, 0, 0, 45, kInOut);
  return timeline({.ms = 8000,
                   .orbit = {high, orbit(5000, A::iconDock, 18, -18, 0, 0.26, 0, 0, 50, kInOut), again(high, 8000, kEase)},
                   .lens = {lens(0, 2.8, 0, kEase)}});
}

// Starts tilted and close, straightens through the other side while pulling out.
ShowcaseTimeline dutchPullback() {
  // The roll goes from 12 to -6 and so passes through upright while the camera leaves. Distance
  // and a shorter lens together shrink the subject to about 0.28 of its size: 45 / 60 times 0.14 /
  // 0.38.
  auto tilted = orbit(0, A::iconDock, 18, -10, 12, 0.14, 0, 0, 60, kInOut);
  return timeline({.ms = 8000,
                   .orbit = {tilted, orbit(5000, A::iconDock, 26, -16, -6, 0.38, 0, 0, 45, kInOut),
                             again(tilted, 8000, kEase)},
                   .lens = {lens(0, 2.8, 0, kEase)}});
}

// Sweeps in fast from the far side, overshoots a little and settles.
ShowcaseTimeline whipSettle() {
  // The overshoot comes from the curve's last control value of 1.12: the curve peaks at about
  // 1.009, so on the 73 degrees from -55 to 18 the yaw runs some 0.7 degrees too far before it
  // settles. Values above 1 have to survive the easing for this to show.
  auto start = orbit(0, A::iconDock, -55, -14, 0, 0.30, 0, 0, 50, ShowcaseEasing::bezier(0.3, 0, 0.2, 1.12));
  return timeline({.ms = 6500,
                   .orbit = {start, orbit(900, A::iconDock, 18, -16, 0, 0.22, 0, 0, 50, kOut),
                             orbit(4000, A::iconDock, 26, -14, 0, 0.20, 0, 0, 50, kInOut),
                             again(start, 6500, kEase)},
                   .lens = {lens(0, 2.8, 0, kEase)}});
}

// A still camera; the phone bobs and sways as if floating.
ShowcaseTimeline floating() {
  // One orbit key is enough for a camera that does not move. The phone rises by 0.012 and rolls
  // from -2 to 2 degrees by 3000, then returns.
  return timeline({.ms = 6000,
                   .orbit = {orbit(0, A::iconDock, 26, -14, 0, 0.30, 0, 0, 50, kEase)},
                   .lens = {lens(0, 2.8, 0, kEase)},
                   .device = {pose(0, 0, 0, -2, 0, 0, 0, kInOut), pose(3000, 6, -4, 2, 0, 0.012, 0, kInOut),
                              pose(6000, 0, 0, -2, 0, 0, 0, kEase)}});
}

// The foldable opens flat in front of the camera and closes again.
ShowcaseTimeline unfoldReveal() {
  // The hinge goes from 0, shut, to 180, flat, and gets there at 3500 together with the camera's
  // nearest point. The table marks this move as foldable.
  auto start = orbit(0, A::iconDock, 30, -10, 0, 0.36, 0, 0, 45, kInOut);
  return timeline({.ms = 6000,
                   .orbit = {start, orbit(3500, A::iconDock, 10, -14, 0, 0.30, 0, 0, 45, kInOut), again(start, 6000, kEase)},
                   .lens = {lens(0, 2.8, 0, kEase)},
                   .fold = {fold(0, 0, kInOut), fold(3500, 180, kInOut), fold(6000, 0, kEase)}});
}

// ---- laptop moves round the device centre ----

ShowcaseTimeline deskOrbit() {
  // The starter's move for the laptop. The tests expect its distances of 1.20 and 1.10 to be kept
  // whatever the device scale. A single fold key holds the lid at 105 degrees throughout.
  auto left = orbit(0, A::deviceCenter, -32, 18, 0, 1.20, 0, -0.04, 40, kInOut);
  return timeline({.ms = 7500,
                   .orbit = {left, orbit(4100, A::deviceCenter, 28, 14, 0, 1.10, 0, -0.04, 40, kInOut),
                             again(left, 7500, kEase)},
                   .lens = {lens(0, 5.6, 0, kEase)},
                   .fold = {fold(0, 105, kEase)}});
}

ShowcaseTimeline lidReveal() {
  // The lid is fully open at 3400, before the camera reaches its frontal view at 4700, and stays
  // at 108 until 4800. After that lid and camera return together, the lid to 4 degrees and not
  // quite shut.
  auto start = orbit(0, A::deviceCenter, 37, 24, 0, 1.02, 0, -0.06, 36, kEase);
  return timeline({.ms = 8000,
                   .orbit = {start, orbit(4700, A::deviceCenter, 12, 16, 0, 1.16, 0, -0.06, 36, kInOut),
                             again(start, 8000, kInOut)},
                   .lens = {lens(0, 5.6, 0, kEase)},
                   .fold = {fold(0, 4, kEase), fold(3400, 108, kInOut), fold(4800, 108, kEase), fold(8000, 4, kInOut)}});
}

// Close on the nearly shut lid; it opens while the camera pulls back.
ShowcaseTimeline openingPullback() {
  // Camera and lid both wait 450 ms and both finish at 6500; their equal first two keys make the
  // wait. The remaining 1300 ms up to 7800 hold the open laptop, so this move does not return to
  // its start.
  auto close = orbit(0, A::deviceCenter, 14, 22, 0, 0.62, 0, -0.05, 38, kHold);
  return timeline({.ms = 7800,
                   .orbit = {close, again(close, 450, kInOut),
                             orbit(6500, A::deviceCenter, 22, 16, 0, 1.18, 0, -0.05, 38, kEase)},
                   .lens = {lens(0, 5.6, 0, kEase)},
                   .fold = {fold(0, 3, kHold), fold(450, 3, kInOut), fold(6500, 105, kEase)}});
}

// The same opening seen from the front while the laptop turns to face the camera.
ShowcaseTimeline frontOpening() {
  // Timed like openingPullback, except that the laptop's turn from -12 to 0 degrees starts at once
  // and does not wait for the lid. With camera yaw 0 throughout, the turn ends square to the view.
  // This move does not loop either.
  auto close = orbit(0, A::deviceCenter, 0, 12, 0, 0.55, 0, -0.02, 40, kHold);
  return timeline({.ms = 7800,
                   .orbit = {close, again(close, 450, kInOut),
                             orbit(6500, A::deviceCenter, 0, 10, 0, 1.22, 0, -0.04, 40, kEase)},
                   .lens = {lens(0, 5.6, 0, kEase)},
                   .device = {pose(0, -12, 0, 0, 0, 0, 0, kInOut), pose(6500, 0, 0, 0, 0, 0, 0, kEase)},
                   .fold = {fold(0, 3, kHold), fold(450, 3, kInOut), fold(6500, 105, kEase)}});
}

// High over the deck, sweeping across the keyboard from one side to the other.
ShowcaseTimeline keyboardSweep() {
  // A pitch of 42 to 46 degrees looks over the front edge onto the keys. The lid at 82 is above
  // the limit of 60 in the framing test, so the screen's direction is checked for this move too.
  auto left = orbit(0, A::deviceCenter, -40, 42, 0, 0.78, 0, -0.10, 45, kInOut);
  return timeline({.ms = 6800,
                   .orbit = {left, orbit(3400, A::deviceCenter, 38, 46, 0, 0.72, 0, -0.10, 45, kInOut),
                             again(left, 6800, kEase)},
                   .lens = {lens(0, 5.6, 0, kEase)},
                   .fold = {fold(0, 82, kEase)}});
}

// Behind the lid, passing across its back.
ShowcaseTimeline rearFinish() {
  // Yaw passes 180, straight behind, and goes on to 212. Written as -148 it would name the same
  // place, but plain interpolation from 150 would then swing 298 degrees round the front instead
  // of 62 round the back.
  auto start = orbit(0, A::deviceCenter, 150, 16, 0, 1.05, 0, 0, 42, kInOut);
  return timeline({.ms = 7300,
                   .orbit = {start, orbit(3850, A::deviceCenter, 212, 22, 0, 0.98, 0, 0.02, 42, kInOut),
                             again(start, 7300, kEase)},
                   .lens = {lens(0, 6.3, 0, kEase)},
                   .fold = {fold(0, 98, kEase)}});
}

// Nearly side-on, the half-open lid drawn as a silhouette.
ShowcaseTimeline sideProfile() {
  // Yaw crosses 90, the exact side view, in the middle of the move. The lid is held at 48 degrees,
  // so its outline stands clear of the base.
  auto start = orbit(0, A::deviceCenter, 78, 8, 0, 1.15, 0, -0.02, 50, kInOut);
  return timeline({.ms = 7000,
                   .orbit = {start, orbit(3900, A::deviceCenter, 102, 12, 0, 1.05, 0, -0.02, 50, kInOut),
                             again(start, 7000, kEase)},
                   .lens = {lens(0, 7.1, 0, kEase)},
                   .fold = {fold(0, 48, kEase)}});
}

// Looking down on the open laptop, turning slowly above it.
ShowcaseTimeline overheadDeck() {
  // Pitch goes up to 70 but stays short of 90, where a camera looking straight down has no clear
  // upward direction left.
  auto start = orbit(0, A::deviceCenter, -20, 62, 0, 1.10, 0, 0, 40, kInOut);
  return timeline({.ms = 7200,
                   .orbit = {start, orbit(3600, A::deviceCenter, 20, 70, 0, 1.00, 0, 0, 40, kInOut),
                             again(start, 7200, kEase)},
                   .lens = {lens(0, 8, 0, kEase)},
                   .fold = {fold(0, 108, kEase)}});
}

// Straight in front, pushing in towards the screen and back out.
ShowcaseTimeline frontScreenPush() {
  // Yaw stays 0, so only distance, height and pan change. The pan rises from 0.06 to 0.10 as the
  // camera closes in, and the subject grows by 1.40 / 0.82, about 1.7 times.
  auto far = orbit(0, A::deviceCenter, 0, 8, 0, 1.40, 0, 0.06, 45, kInOut);
  return timeline({.ms = 7400,
                   .orbit = {far, orbit(3900, A::deviceCenter, 0, 6, 0, 0.82, 0, 0.10, 45, kInOut),
                             again(far, 7400, kEase)},
                   .lens = {lens(0, 5.6, 0, kEase)},
                   .fold = {fold(0, 100, kEase)}});
}

// ---- the punch-hole phone seen whole ----

ShowcaseTimeline androidProfile() {
  // Aims at the device centre, not at the icon, so that the whole phone is the subject. The turn
  // from 62 to 28 degrees brings it from nearly edge-on towards the front. The table offers this
  // move for one phone only.
  auto side = orbit(0, A::deviceCenter, 62, 6, 0, 0.55, 0, 0, 70, kInOut);
  return timeline({.ms = 7000,
                   .orbit = {side, orbit(3500, A::deviceCenter, 28, 10, 0, 0.48, 0, 0, 70, kInOut),
                             again(side, 7000, kEase)},
                   .lens = {lens(0, 2.8, 0, kEase)}});
}

// ---- moves framing the screen ----

ShowcaseTimeline screenOrbit() {
  // The same pattern as heroOrbit but round the screen and from slightly above: two legs of 30
  // degrees, then all 60 back in the same three seconds.
  auto left = orbit(0, A::deviceScreen, -30, 8, 0, 0.42, 0, 0, 50, kInOut);
  return timeline({.ms = 9000,
                   .orbit = {left, orbit(3000, A::deviceScreen, 0, 4, 0, 0.38, 0, 0, 50, kInOut),
                             orbit(6000, A::deviceScreen, 30, 8, 0, 0.42, 0, 0, 50, kInOut), again(left, 9000, kEase)},
                   .lens = {lens(0, 4, 0, kEase)}});
}

// A still camera in front of the screen; the phone turns from side to side.
ShowcaseTimeline screenTurn() {
  // The phone alone turns, 48 degrees in four seconds, and takes the same time to return, so both
  // directions run at equal speed.
  return timeline({.ms = 8000,
                   .orbit = {orbit(0, A::deviceScreen, 0, 4, 0, 0.40, 0, 0, 50, kEase)},
                   .lens = {lens(0, 4, 0, kEase)},
                   .device = {pose(0, -24, 0, 0, 0, 0, 0, kInOut), pose(4000, 24, -4, 0, 0, 0, 0, kInOut),
                              pose(8000, -24, 0, 0, 0, 0, 0, kEase)}});
}

// Close on the top of the screen, panning down its length like a scroll.
ShowcaseTimeline screenScrollDown() {
  // Only the pan changes, from 0.55 to -0.55. Angle, distance and lens are the same in every key,
  // so the picture slides without turning or zooming.
  auto top = orbit(0, A::deviceScreen, 10, 6, 0, 0.20, 0, 0.55, 50, kInOut);
  return timeline({.ms = 7000,
                   .orbit = {top, orbit(4500, A::deviceScreen, 10, 6, 0, 0.20, 0, -0.55, 50, kInOut),
                             again(top, 7000, kEase)},
                   .lens = {lens(0, 3.5, 0, kEase)}});
}

// From below the phone up to eye level with the screen.
ShowcaseTimeline screenRiseUp() {
  // The pan goes from -0.2 to 0 while the pitch climbs from -26 to 10, so the framing centres on
  // the screen as the camera comes up.
  auto low = orbit(0, A::deviceScreen, -8, -26, 0, 0.34, 0, -0.2, 45, kInOut);
  return timeline({.ms = 7000,
                   .orbit = {low, orbit(4500, A::deviceScreen, 4, 10, 0, 0.30, 0, 0, 45, kInOut), again(low, 7000, kEase)},
                   .lens = {lens(0, 3.5, 0, kEase)}});
}

// Starts on a detail of the screen wide open, pulls back to the whole phone while the
// aperture closes down.
ShowcaseTimeline screenMacroPullback() {
  // The subject shrinks to about a seventh: 50 / 70 times 0.09 / 0.46. Lens and orbit keys share
  // their times, so the aperture reaches f/4 just as the whole phone is in view.
  auto macro = orbit(0, A::deviceScreen, 16, 6, 0, 0.09, 0, 0, 70, kInOut);
  return timeline({.ms = 8000,
                   .orbit = {macro, orbit(5000, A::deviceScreen, 6, 4, 0, 0.46, 0, 0, 50, kInOut),
                             again(macro, 8000, kEase)},
                   .lens = {lens(0, 1.8, 0, kInOut), lens(5000, 4, 0, kInOut), lens(8000, 1.8, 0, kEase)}});
}

// Across the screen from one side to the other, the framing leading into the move.
ShowcaseTimeline screenSideGlide() {
  // The pan changes sides along with the yaw, from 0.1 at -42 degrees to -0.1 at 42. Distance and
  // lens are equal at both ends, so the two views mirror each other in size.
  auto left = orbit(0, A::deviceScreen, -42, 4, 0, 0.40, 0.1, 0, 55, kInOut);
  return timeline({.ms = 8000,
                   .orbit = {left, orbit(5000, A::deviceScreen, 42, 4, 0, 0.40, -0.1, 0, 55, kInOut),
                             again(left, 8000, kEase)},
                   .lens = {lens(0, 4, 0, kEase)}});
}

// The phone leans back; the camera glides above it.
ShowcaseTimeline screenLeanbackGlide() {
  // One pose key keeps the phone at a pitch of -20 for the whole move. The camera stays between 18
  // and 24 degrees above it, where the tilted screen is turned towards it.
  auto left = orbit(0, A::deviceScreen, -16, 18, 0, 0.40, 0, 0, 50, kInOut);
  return timeline({.ms = 8000,
                   .orbit = {left, orbit(4000, A::deviceScreen, 16, 24, 0, 0.36, 0, 0, 50, kInOut),
                             again(left, 8000, kEase)},
                   .lens = {lens(0, 4, 0, kEase)},
                   .device = {pose(0, 0, -20, 0, 0, 0, 0, kEase)}});
}

// From above the phone down to face the screen.
ShowcaseTimeline screenOverheadCrane() {
  // Ends at a pitch of 14, not at 0, so the camera still looks slightly down on the screen when it
  // is nearest.
  auto high = orbit(0, A::deviceScreen, 0, 42, 0, 0.46, 0, 0, 45, kInOut);
  return timeline({.ms = 8000,
                   .orbit = {high, orbit(5000, A::deviceScreen, 12, 14, 0, 0.36, 0, 0, 45, kInOut),
                             again(high, 8000, kEase)},
                   .lens = {lens(0, 4, 0, kEase)}});
}

ShowcaseTimeline screenDutchClose() {
  // The roll swings by 20 degrees, from 12 to -8, while the distance drops from 0.20 to 0.16, so
  // the horizon tips over to the other side during a slow push.
  auto tilted = orbit(0, A::deviceScreen, 20, 6, 12, 0.20, 0, 0, 60, kInOut);
  return timeline({.ms = 8000,
                   .orbit = {tilted, orbit(5000, A::deviceScreen, 8, 2, -8, 0.16, 0, 0, 60, kInOut),
                             again(tilted, 8000, kEase)},
                   .lens = {lens(0, 2.8, 0, kEase)}});
}

// The phone stays angled away and drifts a little; the camera follows.
ShowcaseTimeline screenAngledDrift() {
  // Phone and camera both ease towards the front, the phone from 18 to 10 degrees and the camera
  // from -26 to -14, but neither gets there. The sideways shift of 0.006 adds a trace of drift.
  auto start = orbit(0, A::deviceScreen, -26, 10, 0, 0.40, 0, 0, 50, kInOut);
  return timeline({.ms = 9000,
                   .orbit = {start, orbit(5000, A::deviceScreen, -14, 6, 0, 0.36, 0, 0, 50, kInOut),
                             again(start, 9000, kEase)},
                   .lens = {lens(0, 4, 0, kEase)},
                   .device = {pose(0, 18, -6, 4, 0, 0, 0, kInOut), pose(5000, 10, -10, 2, 0.006, 0, 0, kInOut),
                              pose(9000, 18, -6, 4, 0, 0, 0, kEase)}});
}

// The phone turns through the camera's view from one angle to the opposite one.
ShowcaseTimeline screenAngledTurn() {
  // The phone sweeps 48 degrees, from -26 to 22, while the camera goes from 24 to 8. Both tracks
  // are keyed at 0, 5000 and 9000 so that the turn and the camera stay in step.
  auto start = orbit(0, A::deviceScreen, 24, 12, 0, 0.42, 0, 0, 50, kInOut);
  return timeline({.ms = 9000,
                   .orbit = {start, orbit(5000, A::deviceScreen, 8, 8, 0, 0.38, 0, 0, 50, kInOut),
                             again(start, 9000, kEase)},
                   .lens = {lens(0, 4, 0, kEase)},
                   .device = {pose(0, -26, -8, -6, 0, 0, 0, kInOut), pose(5000, 22, -4, 6, 0, 0, 0, kInOut),
                              pose(9000, -26, -8, -6, 0, 0, 0, kEase)}});
}

// Below the screen looking up, a wide lens making the phone tower.
ShowcaseTimeline screenLowHero() {
  // The subject grows by about 1.3: 45 / 40 from the lens times 0.44 / 0.38 from the distance.
  // Pitch stays negative, so the upward view is kept even at the nearest point.
  auto start = orbit(0, A::deviceScreen, -14, -24, 0, 0.44, 0, 0.1, 40, kInOut);
  return timeline({.ms = 8000,
                   .orbit = {start, orbit(5000, A::deviceScreen, 12, -18, 0, 0.38, 0, 0.08, 45, kInOut),
                             again(start, 8000, kEase)},
                   .lens = {lens(0, 3.5, 0, kEase)}});
}

}  // namespace

// Passes the timeline through showcaseMotionOnly before storing it, so the settings set up in
// timeline() are not necessarily kept as they are. An empty deviceId ties the template to no
// particular device.
ShowcaseTemplate libraryTemplate(const std::string& id, const std::string& name, const ShowcaseTimeline& timeline,
                                 std::optional<std::string> deviceId, bool foldable) {
  return ShowcaseTemplate{id, foldable, std::move(deviceId), name, showcaseMotionOnly(timeline)};
}

// The ids are used elsewhere and have to stay as they are: the starter dereferences the entries
// "dock_push_in" and "macbook_desk_orbit" without a check, the chosen id is kept in the timeline's
// settings, and the framing test leaves out two laptop moves by id. A new move needs its function
// above and an entry here with an id of its own; the framing tests then play it on each device it
// is offered for.
std::vector<ShowcaseTemplate> showcaseTemplateLibrary() {
  return {
      libraryTemplate("dock_push_in", "Dock push-in", dockPushIn()),
      libraryTemplate("steep_hero", "Steep hero", steepHero()),
      libraryTemplate("macbook_desk_orbit", "Desk orbit", deskOrbit(), kLaptop),
      libraryTemplate("macbook_lid_reveal", "Lid reveal", lidReveal(), kLaptop),
      libraryTemplate("macbook_opening_pullback", "Opening pullback", openingPullback(), kLaptop),
      libraryTemplate("macbook_front_opening", "Front opening pullback", frontOpening(), kLaptop),
      libraryTemplate("macbook_keyboard_sweep", "Keyboard sweep", keyboardSweep(), kLaptop),
      libraryTemplate("macbook_rear_finish", "Lid emblem orbit", rearFinish(), kLaptop),
      libraryTemplate("macbook_side_profile", "Side profile glide", sideProfile(), kLaptop),
      libraryTemplate("macbook_overhead_deck", "Overhead deck", overheadDeck(), kLaptop),
      libraryTemplate("macbook_front_screen_push", "Front screen push-in", frontScreenPush(), kLaptop),
      libraryTemplate("android_profile", "Android profile", androidProfile(), "phone_punch"),
      libraryTemplate("grid_reveal", "Grid reveal", gridReveal()),
      libraryTemplate("hero_orbit", "Hero orbit", heroOrbit()),
      libraryTemplate("slow_drift", "Slow drift", slowDrift()),
      libraryTemplate("rack_focus", "Rack focus", rackFocus()),
      libraryTemplate("icon_pop", "Icon pop", iconPop()),
      libraryTemplate("tilt_turn", "Tilt and turn", tiltTurn()),
      libraryTemplate("macro_swing", "Macro swing", macroSwing()),
      libraryTemplate("low_sweep", "Low sweep", lowSweep()),
      libraryTemplate("crane_down", "Crane down", craneDown()),
      libraryTemplate("dutch_pullback", "Dutch pull-back", dutchPullback()),
      libraryTemplate("whip_settle", "Whip and settle", whipSettle()),
      libraryTemplate("float", "Float", floating()),
      libraryTemplate("unfold_reveal", "Unfold reveal", unfoldReveal(), std::nullopt, true),
      libraryTemplate("screen_orbit", "Screen orbit", screenOrbit()),
      libraryTemplate("screen_turn", "Screen turn", screenTurn()),
      libraryTemplate("screen_scroll_down", "Scroll down", screenScrollDown()),
      libraryTemplate("screen_rise_up", "Rise up", screenRiseUp()),
      libraryTemplate("screen_macro_pullback", "Macro pull-back", screenMacroPullback()),
      libraryTemplate("screen_side_glide", "Side glide", screenSideGlide()),
      libraryTemplate("screen_leanback_glide", "Lean-back glide", screenLeanbackGlide()),
      libraryTemplate("screen_overhead_crane", "Overhead crane", screenOverheadCrane()),
      libraryTemplate("screen_dutch_close", "Dutch close-up", screenDutchClose()),
      libraryTemplate("screen_angled_drift", "Angled drift", screenAngledDrift()),
      libraryTemplate("screen_angled_turn", "Angled turn", screenAngledTurn()),
      libraryTemplate("screen_low_hero", "Low hero", screenLowHero()),
  };
}

}  // namespace kestrune
