#pragma once
// Golden-image checks for painting tests.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>

namespace toolkit::testing {

// Expects `image` to match the PNG at `file` within a small tolerance: a mean channel
// difference below 1.5 and under 1% of the pixels off by more than 48 in any channel, so
// antialiasing may move but a missing or misplaced shape fails. With VELLICOR_UPDATE_GOLDENS
// set the image is written there instead (look at it before keeping it).
inline void expectMatchesGolden(const QImage& image, const QString& file) {
  if (std::getenv("VELLICOR_UPDATE_GOLDENS") != nullptr) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(image.convertToFormat(QImage::Format_RGBA8888).save(file)) << file.toStdString();
    return;
  }
  QImage golden(file);
  ASSERT_FALSE(golden.isNull()) << file.toStdString();
  golden = golden.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const QImage actual = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  ASSERT_EQ(golden.size(), actual.size()) << file.toStdString();
  const int w = actual.width(), h = actual.height();
  long off = 0;
  double sum = 0;
  for (int y = 0; y < h; ++y) {
    const uchar* a = actual.constScanLine(y);
    const uchar* b = golden.constScanLine(y);
    for (int x = 0; x < w * 4; x += 4) {
      int d = 0;
      for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a[x + c]) - int(b[x + c])));
      sum += d;
      off += d > 48;
    }
  }
  EXPECT_LT(sum / (double(w) * h), 1.5) << file.toStdString();
  EXPECT_LT(double(off) / (double(w) * h), 0.01) << file.toStdString();
}

}  // namespace toolkit::testing
