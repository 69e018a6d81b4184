#pragma once
// Geometry of a foldable's moving leaf and spine and of a laptop lid: the angle at a
// time, leaf and spine transforms, the screens' UI planes, eye points and wall planes,
// and the on/blur levels of the two screens as the device closes.
#include <optional>

#include "app/services/showcase/showcase_catalog_types.h"
#include "app/services/showcase/showcase_timeline.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

struct ShowcaseStage;

struct ShowcaseUiPlane {
  ShowcaseVector3 origin;  // top-left corner of the content
  ShowcaseVector3 u;       // top-left to top-right
  ShowcaseVector3 v;       // top-left to bottom-left
  bool operator==(const ShowcaseUiPlane&) const = default;
  ShowcaseUiPlane transformed(const toolkit::Matrix4& m) const;
};

struct ShowcaseFoldScreens {
  double outerOn = 0, outerBlur = 0, innerOn = 1, innerBlur = 0;
  bool operator==(const ShowcaseFoldScreens&) const = default;
};

struct ShowcaseFoldPlanes {
  ShowcaseUiPlane innerUi;
  ShowcaseVector3 innerEye;
  ShowcaseUiPlane innerWall;
  ShowcaseUiPlane outerUi;
  ShowcaseVector3 outerEye;
  ShowcaseUiPlane outerWall;
  bool operator==(const ShowcaseFoldPlanes&) const = default;
};

std::optional<double> showcaseFoldAt(const ShowcaseTimeline& timeline, double tMs, const ShowcaseStage& stage);
toolkit::Matrix4 showcaseFoldLeafMatrix(const ShowcaseHinge& hinge, double angleDeg);
toolkit::Matrix4 showcaseFoldSpineMatrix(const ShowcaseHinge& hinge, double angleDeg);
ShowcaseUiPlane showcaseUiPlaneOf(const ShowcaseVector3& center, const ShowcaseVector3& normal, const ShowcaseVector3& up,
                                  double height, double width);
ShowcaseFoldPlanes showcaseFoldUiPlanes(const toolkit::Matrix4& pose, const ShowcaseHinge& hinge,
                                        const ShowcaseUiPlane& innerPlane, const ShowcaseUiPlane& outerPlane,
                                        double angleDeg);
ShowcaseFoldScreens showcaseFoldScreens(double angleDeg);

double liftOf(double angleDeg);
ShowcaseUiPlane sunkPlane(const ShowcaseUiPlane& plane, double amount);
ShowcaseVector3 viewerPointOf(const ShowcaseUiPlane& plane);

}  // namespace kestrune
