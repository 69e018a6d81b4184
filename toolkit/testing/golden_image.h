#pragma once
// Golden-image checks for painting tests.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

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

// Expects the premultiplied `bytes` to match the raw RGBA golden at `file` within 1 per byte
// (a kernel's output, where only rounding may move). With VELLICOR_UPDATE_GOLDENS set the
// bytes are written there instead.
inline void expectWithinOneOfRawGolden(const std::vector<std::uint8_t>& bytes, const QString& file) {
  if (std::getenv("VELLICOR_UPDATE_GOLDENS")) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return;
  }
  QFile in(file);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
  const QByteArray golden = in.readAll();
  ASSERT_EQ(static_cast<std::size_t>(golden.size()), bytes.size()) << file.toStdString();
  int worst = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    worst = std::max(worst, std::abs(int(bytes[i]) - int(static_cast<std::uint8_t>(golden[static_cast<qsizetype>(i)]))));
  }
  EXPECT_LE(worst, 1) << file.toStdString();
}

}  // namespace toolkit::testing
