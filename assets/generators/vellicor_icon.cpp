// Draws the application icon, "vellicor-icon.png": a rounded tile in the brand's violet to
// coral gradient holding a phone outline with a play mark on its screen, 256 x 256 RGBA, or
// SIZE x SIZE (the desktop's icon theme sizes), drawn from the same shapes at that scale.
//   generate_vellicor_icon OUT.png [SIZE]
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: generate_vellicor_icon OUT.png [SIZE]\n");
    return 2;
  }
  constexpr int kSize = 256;
  int size = kSize;
  if (argc == 3) {
    char* end = nullptr;
    const long asked = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || asked < 16 || asked > 1024) {
      std::fprintf(stderr, "generate_vellicor_icon: SIZE is a number of pixels from 16 to 1024, not %s\n", argv[2]);
      return 2;
    }
    size = static_cast<int>(asked);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The shapes below are laid out on a 256-unit tile.
  p.scale(size / double(kSize), size / double(kSize));

  // The tile.
  QLinearGradient tile(QPointF(0, 0), QPointF(kSize, kSize));
  tile.setColorAt(0, QColor(0x7C, 0x5C, 0xFF));
  tile.setColorAt(1, QColor(0xFF, 0x7A, 0x6B));
  p.setPen(Qt::NoPen);
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(8, 8, kSize - 16, kSize - 16), 56, 56);
  // A soft light from the top.
  QLinearGradient sheen(QPointF(0, 8), QPointF(0, kSize / 2.0));
  sheen.setColorAt(0, QColor(255, 255, 255, 70));
  sheen.setColorAt(1, QColor(255, 255, 255, 0));
  p.setBrush(sheen);
  p.drawRoundedRect(QRectF(8, 8, kSize - 16, kSize - 16), 56, 56);

  // The phone: a white outline with its screen and a play mark.
  const QRectF phone(78, 44, 100, 168);
  p.setBrush(QColor(255, 255, 255, 235));
  p.drawRoundedRect(phone, 22, 22);
  QLinearGradient screen(phone.topLeft(), phone.bottomRight());
  screen.setColorAt(0, QColor(0x2A, 0x1F, 0x5C));
  screen.setColorAt(1, QColor(0x5B, 0x2D, 0x4F));
  p.setBrush(screen);
  p.drawRoundedRect(phone.adjusted(8, 8, -8, -8), 15, 15);
  p.setBrush(QColor(255, 255, 255, 235));
  p.drawRoundedRect(QRectF(phone.center().x() - 16, phone.top() + 14, 32, 7), 3.5, 3.5);
  QPainterPath play;
  const QPointF c = phone.center() + QPointF(4, 4);
  play.moveTo(c + QPointF(-16, -22));
  play.lineTo(c + QPointF(24, 0));
  play.lineTo(c + QPointF(-16, 22));
  play.closeSubpath();
  p.setBrush(tile);
  p.drawPath(play);
  p.end();

  if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "generate_vellicor_icon: could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
