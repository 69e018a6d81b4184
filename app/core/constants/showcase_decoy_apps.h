#pragma once
// The decoy apps of a showcase home screen: fifteen plain geometric glyphs and
// the two constant lists that pair each with a name, a plate and a mark colour. The decoy
// styles of a showcase recolour these.
#include <vector>

#include "app/core/constants/home_screen_art.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

namespace decoy_glyphs {
// Each ignores its context and returns a freshly built path in the 100 x 100 design box.
toolkit::Path dot(const ArtCtx&);
toolkit::Path pill(const ArtCtx&);
toolkit::Path twoDiscs(const ArtCtx&);
toolkit::Path threeDots(const ArtCtx&);
toolkit::Path arcs(const ArtCtx&);  // open: stroked
toolkit::Path square(const ArtCtx&);
toolkit::Path plus(const ArtCtx&);
toolkit::Path corner(const ArtCtx&);
toolkit::Path ring(const ArtCtx&);  // even-odd
toolkit::Path bars(const ArtCtx&);
toolkit::Path diamond(const ArtCtx&);
toolkit::Path halfDisc(const ArtCtx&);
toolkit::Path wave(const ArtCtx&);  // open: stroked
toolkit::Path triangle(const ArtCtx&);
toolkit::Path disc(const ArtCtx&);
}  // namespace decoy_glyphs

// 8 apps for the grid slots and 7 for the dock, in list order (built once).
const std::vector<HomeScreenApp>& showcaseDecoyGridApps();
const std::vector<HomeScreenApp>& showcaseDecoyDockApps();

}  // namespace kestrune
