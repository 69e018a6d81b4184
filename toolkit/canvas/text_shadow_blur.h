#pragma once
// The soft blur of a text shadow: three box passes per axis that approximate a Gaussian.
#include <QImage>

namespace toolkit {

// Blurs premultiplied four-byte pixels (ARGB32 premultiplied) in place by about `sigma` pixels.
// What lies outside the image counts as transparent. Nothing happens for sigma <= 0.
void blurTextShadow(QImage& img, double sigma);

}  // namespace toolkit
