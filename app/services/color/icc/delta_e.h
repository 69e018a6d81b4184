#pragma once
// The CIEDE2000 colour difference of two CIE Lab colours (all parametric weights 1).
namespace kestrune {

double deltaE2000(double l1, double a1, double b1, double l2, double a2, double b2);

}  // namespace kestrune
