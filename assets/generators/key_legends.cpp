#include "key_legends.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QString>

#include "keyboard_layout.h"

namespace showcase_models {

std::vector<uint8_t> drawKeyLegends() {
  const KeyboardLayout& keys = laptopKeyboard();
  const int w = kLegendsWidth, h = legendsHeight();
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::white);
    const double unitX = w / keys.columns, unitY = h / keys.rows;
    for (const KeyCap& k : keys.keys) {
      if (k.legend.empty()) continue;
      // The face of the cap, well inside the gap between caps.
      const QRectF cap(k.x * unitX, k.y * unitY, k.width * unitX, k.height * unitY);
      const QRectF face = cap.adjusted(0.16 * unitX, 0.16 * unitY, -0.16 * unitX, -0.16 * unitY);
      const QString text = QString::fromStdString(k.legend);
      const bool word = text.size() > 2;
      QFont font("DejaVu Sans");
      font.setPixelSize(int(unitY * (word ? 0.2 : 0.36) * (k.height < 1 ? 0.85 : 1.0)));
      QFontMetricsF metrics(font);
      while (font.pixelSize() > 6 && metrics.horizontalAdvance(text) > face.width()) {
        font.setPixelSize(font.pixelSize() - 1);
        metrics = QFontMetricsF(font);
      }
      p.setFont(font);
      // Letters sit in the middle of the cap, words at its lower left, as printed keys do.
      p.drawText(face, word ? int(Qt::AlignLeft | Qt::AlignBottom) : int(Qt::AlignCenter), text);
    }
  }
  // Premultiplied white stores the coverage in every channel; keep it so in the file.
  const QImage file(image.constBits(), w, h, image.bytesPerLine(), QImage::Format_ARGB32);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!file.save(&buffer, "PNG")) return {};
  return {bytes.begin(), bytes.end()};
}

}  // namespace showcase_models
