#pragma once
// Reads the code in a raster back with the barcode reader, the picture laid over white first.
#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8  // texts as UTF-8
#endif
#include <ZXing/ReadBarcode.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

#include "toolkit/canvas/image.h"

namespace kestrune::testing {

struct ReadCode {
  std::string text;
  ZXing::BarcodeFormat format = ZXing::BarcodeFormat::None;
};

inline std::optional<ReadCode> readCode(const toolkit::Image& image) {
  const std::vector<std::uint8_t> rgba = image.straightBytes();
  std::vector<std::uint8_t> lum(static_cast<std::size_t>(image.width()) * image.height());
  for (std::size_t i = 0; i < lum.size(); ++i) {
    const double a = rgba[i * 4 + 3] / 255.0;
    const double l = 0.299 * rgba[i * 4] + 0.587 * rgba[i * 4 + 1] + 0.114 * rgba[i * 4 + 2];
    lum[i] = static_cast<std::uint8_t>(l * a + 255 * (1 - a) + 0.5);
  }
  const ZXing::ImageView view(lum.data(), image.width(), image.height(), ZXing::ImageFormat::Lum);
  ZXing::DecodeHints hints;
  hints.setTryHarder(true);
  ZXing::Result result = ZXing::ReadBarcode(view, hints);
  if (!result.isValid()) {
    // The reader's finder search checks the rings' diagonals too; a code drawn straight and
    // upright also reads by its modules alone.
    hints.setIsPure(true);
    result = ZXing::ReadBarcode(view, hints);
  }
  if (!result.isValid()) return std::nullopt;
  return ReadCode{result.text(), result.format()};
}

// The text zbarimg reads from the picture laid over white as a PNG; none when it reads nothing.
inline std::optional<std::string> readCodeWithZbarimg(const toolkit::Image& image) {
  const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
  if (zbarimg.isEmpty()) return std::nullopt;
  QImage over(image.width(), image.height(), QImage::Format_RGB32);
  over.fill(Qt::white);
  const std::vector<std::uint8_t> rgba = image.straightBytes();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * image.width() + x) * 4];
      auto mix = [&](int c) { return static_cast<int>(c * p[3] / 255.0 + 255 * (1 - p[3] / 255.0) + 0.5); };
      over.setPixel(x, y, qRgb(mix(p[0]), mix(p[1]), mix(p[2])));
    }
  QTemporaryDir dir;
  const QString png = dir.filePath("code.png");
  if (!over.save(png)) return std::nullopt;
  QProcess process;
  process.start(zbarimg, {"--quiet", "--raw", png});
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return std::nullopt;
  return process.readAllStandardOutput().trimmed().toStdString();
}

}  // namespace kestrune::testing
