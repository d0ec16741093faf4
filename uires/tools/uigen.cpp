// Draws the pictures of the resource folder at build time: button and edit
// frames with their state frames, window buttons, check boxes, the eye of the
// password field, the message-box icons and the login banner.
//
//   vt_uigen <output folder>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

const QColor kBlue(0x2F, 0x7C, 0xF6);
const QColor kBlueHover(0x4A, 0x8F, 0xF8);
const QColor kBlueDown(0x26, 0x67, 0xD6);
const QColor kBlueOff(0xA9, 0xC6, 0xF5);
const QColor kGrey(0x8A, 0x94, 0xA6);
const QColor kLine(0xD5, 0xDB, 0xE5);

// A strip of `frames` frames of w x h, each drawn by `draw(painter, frame rect, index)`.
bool Strip(const QString& path, int w, int h, int frames, const std::function<void(QPainter&, QRectF, int)>& draw) {
  QImage img(w * frames, h, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  for (int i = 0; i < frames; ++i) {
    p.save();
    draw(p, QRectF(i * w, 0, w, h), i);
    p.restore();
  }
  p.end();
  return img.save(path, "PNG");
}

void RoundFill(QPainter& p, QRectF r, qreal rad, const QColor& fill, const QColor& border = QColor()) {
  p.setPen(border.isValid() ? QPen(border, 1) : Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), rad, rad);
}

// Window buttons: glyph drawn by `glyph`, hover and pushed backgrounds.
void WindowButton(const QString& path, const QColor& glyphColor, bool danger,
                  const std::function<void(QPainter&, QRectF)>& glyph) {
  Strip(path, 28, 28, 4, [&](QPainter& p, QRectF r, int i) {
    QColor g = glyphColor;
    if (i == 1 || i == 2) {
      QColor bg = danger ? QColor(0xE8, 0x4A, 0x3C) : QColor(glyphColor.red(), glyphColor.green(), glyphColor.blue(), 40);
      if (i == 2) bg = danger ? QColor(0xC4, 0x35, 0x29) : QColor(glyphColor.red(), glyphColor.green(), glyphColor.blue(), 70);
      RoundFill(p, r.adjusted(2, 2, -2, -2), 5, bg);
      if (danger) g = Qt::white;
    }
    if (i == 3) g.setAlpha(90);
    p.setPen(QPen(g, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    glyph(p, r);
  });
}

void Cross(QPainter& p, QRectF r) {
  QPointF c = r.center();
  p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
  p.drawLine(c + QPointF(5, -5), c + QPointF(-5, 5));
}
void Dash(QPainter& p, QRectF r) {
  QPointF c = r.center();
  p.drawLine(c + QPointF(-6, 0.5), c + QPointF(6, 0.5));
}
void Menu(QPainter& p, QRectF r) {
  QPointF c = r.center();
  for (int k = -1; k <= 1; ++k) p.drawLine(c + QPointF(-6, 4.5 * k), c + QPointF(6, 4.5 * k));
}

void Eye(QPainter& p, QRectF r, bool open) {
  QPointF c = r.center();
  p.setPen(QPen(kGrey, 1.5, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  QPainterPath lid;
  lid.moveTo(c + QPointF(-8, 0));
  lid.quadTo(c + QPointF(0, -8), c + QPointF(8, 0));
  if (open) lid.quadTo(c + QPointF(0, 8), c + QPointF(-8, 0));
  else lid.moveTo(c + QPointF(-8, 0)), lid.quadTo(c + QPointF(0, 7), c + QPointF(8, 0));
  p.drawPath(lid);
  if (open) {
    p.setBrush(kGrey);
    p.drawEllipse(c, 2.6, 2.6);
  } else {
    for (int k = -1; k <= 1; ++k) p.drawLine(c + QPointF(5.0 * k, 3.5), c + QPointF(6.0 * k, 6.5));
  }
}

void Icon(const QString& path, const QColor& color, char kind) {
  QImage img(40, 40, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  if (kind == '!') {
    QPainterPath tri;
    tri.moveTo(20, 3);
    tri.lineTo(38, 36);
    tri.lineTo(2, 36);
    tri.closeSubpath();
    p.drawPath(tri);
  } else {
    p.drawEllipse(QRectF(2, 2, 36, 36));
  }
  p.setBrush(Qt::white);
  p.setPen(QPen(Qt::white, 3.6, Qt::SolidLine, Qt::RoundCap));
  if (kind == 'i') {
    p.drawLine(QPointF(20, 18), QPointF(20, 29));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(20, 11.5), 2.4, 2.4);
  } else if (kind == '?') {
    p.setBrush(Qt::NoBrush);
    QPainterPath q;
    q.moveTo(14.5, 15.5);
    q.cubicTo(14.5, 8.5, 25.5, 8.5, 25.5, 15.0);
    q.cubicTo(25.5, 19.5, 20, 19.5, 20, 24.0);
    p.drawPath(q);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(20, 30), 2.3, 2.3);
  } else {
    p.drawLine(QPointF(20, 15), QPointF(20, 25));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(20, 31), 2.2, 2.2);
  }
  p.end();
  img.save(path, "PNG");
}

void Banner(const QString& path) {
  QImage img(380, 170, QImage::Format_ARGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  QLinearGradient g(0, 0, 380, 170);
  g.setColorAt(0, QColor(0x2A, 0x6F, 0xE8));
  g.setColorAt(1, QColor(0x5B, 0xA8, 0xFF));
  p.fillRect(img.rect(), g);
  // Soft circles for depth.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 22));
  p.drawEllipse(QPointF(330, 20), 90, 90);
  p.setBrush(QColor(255, 255, 255, 14));
  p.drawEllipse(QPointF(30, 160), 70, 70);
  // The box: a white rounded body with three drive bays and a light.
  QRectF box(166, 38, 48, 56);
  p.setBrush(Qt::white);
  p.drawRoundedRect(box, 9, 9);
  p.setBrush(QColor(0x2F, 0x7C, 0xF6));
  for (int k = 0; k < 3; ++k) p.drawRoundedRect(QRectF(176, 48 + 12 * k, 28, 6), 3, 3);
  p.setBrush(QColor(0x35, 0xD0, 0x8A));
  p.drawEllipse(QPointF(200, 86), 2.8, 2.8);
  p.end();
  img.save(path, "PNG");
}

// The player's picture while music plays: a blue disc with a white note.
void MusicDisc(const QString& path) {
  QImage img(120, 120, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  QLinearGradient g(0, 0, 120, 120);
  g.setColorAt(0, QColor(0x2A, 0x6F, 0xE8));
  g.setColorAt(1, QColor(0x5B, 0xA8, 0xFF));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(QRectF(4, 4, 112, 112));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(34, 70, 22, 16));   // the two heads
  p.drawEllipse(QRectF(70, 62, 22, 16));
  p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.drawLine(QPointF(54, 78), QPointF(54, 36));  // the stems and the beam
  p.drawLine(QPointF(90, 70), QPointF(90, 28));
  p.drawLine(QPointF(54, 36), QPointF(90, 28));
  p.end();
  img.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: vt_uigen <output folder>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QDir().mkpath(argv[1]);
  QString out = QString::fromLocal8Bit(argv[1]) + "/";

  // Push buttons: nine-patch strips, 4 frames of 40 x 40.
  Strip(out + "btn_primary.png", 40, 40, 4, [](QPainter& p, QRectF r, int i) {
    const QColor c[4] = {kBlue, kBlueHover, kBlueDown, kBlueOff};
    RoundFill(p, r, 6, c[i]);
  });
  Strip(out + "btn_secondary.png", 40, 40, 4, [](QPainter& p, QRectF r, int i) {
    const QColor fill[4] = {Qt::white, QColor(0xEE, 0xF4, 0xFF), QColor(0xDD, 0xE8, 0xFF), QColor(0xF6, 0xF7, 0xF9)};
    const QColor line[4] = {kBlue, kBlue, kBlueDown, kLine};
    RoundFill(p, r, 6, fill[i], line[i]);
  });
  Strip(out + "edit_frame.png", 40, 40, 4, [](QPainter& p, QRectF r, int i) {
    const QColor line[4] = {kLine, QColor(0x9D, 0xBC, 0xF0), kBlue, kLine};
    RoundFill(p, r, 6, i == 3 ? QColor(0xF4, 0xF6, 0xF9) : QColor(Qt::white), line[i]);
  });
  // Window buttons: light glyphs for the banner, dark ones for white captions.
  WindowButton(out + "btn_close_light.png", Qt::white, true, Cross);
  WindowButton(out + "btn_min_light.png", Qt::white, false, Dash);
  WindowButton(out + "btn_menu_light.png", Qt::white, false, Menu);
  WindowButton(out + "btn_close_dark.png", QColor(0x6B, 0x75, 0x86), true, Cross);
  // Check box: 4 unchecked frames, then 4 checked ones.
  Strip(out + "checkbox.png", 16, 16, 8, [](QPainter& p, QRectF r, int i) {
    bool checked = i >= 4;
    int s = i % 4;
    QRectF b = r.adjusted(1, 1, -1, -1);
    if (checked) {
      RoundFill(p, b, 3, s == 3 ? kBlueOff : (s == 1 ? kBlueHover : (s == 2 ? kBlueDown : kBlue)));
      p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      QPainterPath t;
      t.moveTo(b.left() + 3, b.top() + 7);
      t.lineTo(b.left() + 6, b.top() + 10);
      t.lineTo(b.left() + 11, b.top() + 4);
      p.setBrush(Qt::NoBrush);
      p.drawPath(t);
    } else {
      RoundFill(p, b, 3, s == 3 ? QColor(0xF4, 0xF6, 0xF9) : QColor(Qt::white),
                s == 0 ? QColor(0xB0, 0xB8, 0xC4) : (s == 3 ? kLine : kBlue));
    }
  });
  Strip(out + "eye_open.png", 20, 20, 1, [](QPainter& p, QRectF r, int) { Eye(p, r, true); });
  Strip(out + "eye_close.png", 20, 20, 1, [](QPainter& p, QRectF r, int) { Eye(p, r, false); });
  Icon(out + "icon_information.png", kBlue, 'i');
  Icon(out + "icon_question.png", QColor(0x3D, 0x8B, 0xF2), '?');
  Icon(out + "icon_exclamation.png", QColor(0xF5, 0xA6, 0x23), '!');
  Banner(out + "login_banner.png");
  // The player.
  MusicDisc(out + "music_disc.png");
  return 0;
}
