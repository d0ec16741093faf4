// Draws the pictures of the resource folder at build time: button and edit
// frames with their state frames, window buttons, check boxes, the eye of the
// password field, the message-box icons and the login banner.
//
//   vt_uigen <output folder>
#include <QDir>
#include <QFont>
#include <QPolygonF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// The state frames take their colours from this palette. Some pictures repeat the same values as
// literals, such as the drive bays in Banner and the track of switch_off.png, so a change here
// doesn't recolour those.
const QColor kBlue(0x2F, 0x7C, 0xF6);
const QColor kBlueHover(0x4A, 0x8F, 0xF8);
const QColor kBlueDown(0x26, 0x67, 0xD6);
const QColor kBlueOff(0xA9, 0xC6, 0xF5);
const QColor kGrey(0x8A, 0x94, 0xA6);
const QColor kLine(0xD5, 0xDB, 0xE5);

// A strip of `frames` frames of w x h, each drawn by `draw(painter, frame rect, index)`.
bool Strip(const QString& path, int w, int h, int frames, const std::function<void(QPainter&, QRectF, int)>& draw) {
  // Frames lie side by side: frame i starts at x = i * w, so checkbox.png with 8 frames of 16 x 16
  // is 128 x 16.
  QImage img(w * frames, h, QImage::Format_ARGB32);
  // A new QImage holds uninitialised pixels. Clearing them gives the frames their transparent
  // ground, and a frame that draws nothing stays clear.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  for (int i = 0; i < frames; ++i) {
    // Each frame starts from the same painter state, so a pen, brush or font set for one frame
    // doesn't leak into the next. Nothing clips to the frame, so a shape that leaves its rect
    // lands in the neighbour.
    p.save();
    // The painter isn't translated: the rect is in strip coordinates. A callback must place its
    // shapes relative to it, as fixed coordinates fit only frame 0.
    draw(p, QRectF(i * w, 0, w, h), i);
    p.restore();
  }
  // Painting must be finished before the image is written.
  p.end();
  return img.save(path, "PNG");
}

// Fills a rounded rect, with a 1 pixel border only if a valid colour is given, as a default QColor
// is invalid. It leaves its pen and brush set on the painter, so callers that draw more afterwards
// set their own.
void RoundFill(QPainter& p, QRectF r, qreal rad, const QColor& fill, const QColor& border = QColor()) {
  p.setPen(border.isValid() ? QPen(border, 1) : Qt::NoPen);
  p.setBrush(fill);
  // A pen is centred on the outline. Moving the rect in by half a pixel puts a 1 pixel border on
  // whole pixels: a 40 x 40 frame gives a 39 x 39 outline starting at 0.5, and the stroke covers
  // exactly the outer pixel row.
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), rad, rad);
}

// Window buttons: glyph drawn by `glyph`, hover and pushed backgrounds.
void WindowButton(const QString& path, const QColor& glyphColor, bool danger,
                  const std::function<void(QPainter&, QRectF)>& glyph) {
  // Frame order is normal, hover, pushed, disabled. Only hover and pushed get a background.
  Strip(path, 28, 28, 4, [&](QPainter& p, QRectF r, int i) {
    QColor g = glyphColor;
    if (i == 1 || i == 2) {
      // A plain button tints its ground with its own glyph colour at alpha 40, or 70 when pushed,
      // so one rule serves both light and dark glyphs. A danger button uses opaque reds instead.
      QColor bg = danger ? QColor(0xE8, 0x4A, 0x3C) : QColor(glyphColor.red(), glyphColor.green(), glyphColor.blue(), 40);
      if (i == 2) bg = danger ? QColor(0xC4, 0x35, 0x29) : QColor(glyphColor.red(), glyphColor.green(), glyphColor.blue(), 70);
      RoundFill(p, r.adjusted(2, 2, -2, -2), 5, bg);
      // On the red ground the glyph turns white, which matters for btn_close_dark.png with its
      // grey glyph.
      if (danger) g = Qt::white;
    }
    if (i == 3) g.setAlpha(90);
    // This has to follow RoundFill, which replaces pen and brush. The glyph functions set neither
    // and rely on this pen and the empty brush, so Maximize and Grid come out as outlines.
    p.setPen(QPen(g, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    glyph(p, r);
  });
}

void Cross(QPainter& p, QRectF r) {
  // Offsets are taken from the frame's centre so that the glyph works in any frame: in frame 1 of
  // a 28 pixel strip the centre is (42, 14) and this first stroke runs from (37, 9) to (47, 19).
  QPointF c = r.center();
  p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
  p.drawLine(c + QPointF(5, -5), c + QPointF(-5, 5));
}
void Dash(QPainter& p, QRectF r) {
  QPointF c = r.center();
  // The centre of a 28 pixel frame falls on a pixel boundary; the extra 0.5 moves the dash to the
  // middle of a pixel row.
  p.drawLine(c + QPointF(-6, 0.5), c + QPointF(6, 0.5));
}
void Menu(QPainter& p, QRectF r) {
  QPointF c = r.center();
  for (int k = -1; k <= 1; ++k) p.drawLine(c + QPointF(-6, 4.5 * k), c + QPointF(6, 4.5 * k));
}

void Eye(QPainter& p, QRectF r, bool open) {
  QPointF c = r.center();
  // Unlike the window glyphs, the eye is drawn straight from Strip, so it sets its own pen and
  // brush.
  p.setPen(QPen(kGrey, 1.5, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  QPainterPath lid;
  lid.moveTo(c + QPointF(-8, 0));
  // A quadratic curve reaches only halfway to its control point: with the point at -8 the upper
  // lid peaks 4 pixels above the centre.
  lid.quadTo(c + QPointF(0, -8), c + QPointF(8, 0));
  // The open eye runs back from the right corner to the left, 4 pixels deep. The closed one
  // restarts at the left corner with a flatter lower curve, 3.5 deep, where the lashes begin.
  if (open) lid.quadTo(c + QPointF(0, 8), c + QPointF(-8, 0));
  else lid.moveTo(c + QPointF(-8, 0)), lid.quadTo(c + QPointF(0, 7), c + QPointF(8, 0));
  p.drawPath(lid);
  if (open) {
    // The brush is set only now, since with it the lid path above would have been filled as well.
    p.setBrush(kGrey);
    p.drawEllipse(c, 2.6, 2.6);
  } else {
    // Three lashes that spread outwards: the left one goes from x = -5 to -6, the middle one
    // straight down, the right one from 5 to 6.
    for (int k = -1; k <= 1; ++k) p.drawLine(c + QPointF(5.0 * k, 3.5), c + QPointF(6.0 * k, 6.5));
  }
}

// Draws a 40 x 40 message-box icon in two steps: the coloured shape, then the white sign on it.
// '!' gets a triangle and other kinds a disc; a kind other than 'i' and '?' gets the exclamation
// sign.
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
    // The dot is drawn without the pen, whose 3.6 width would add 1.8 to its radius.
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(20, 11.5), 2.4, 2.4);
  } else if (kind == '?') {
    // The hook is an open curve. With the white brush still set, the area between its ends would
    // be filled.
    p.setBrush(Qt::NoBrush);
    QPainterPath q;
    q.moveTo(14.5, 15.5);
    // Two joined curves: the bow from the left over the top to (25.5, 15), then back in to the
    // stem's end at (20, 24). The dot at y = 30 leaves a gap below it.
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
  // The gradient covers the whole picture, so no transparent fill is needed before it.
  p.fillRect(img.rect(), g);
  // Soft circles for depth.
  p.setPen(Qt::NoPen);
  // White at alpha 22 of 255 is about 9 percent, so the gradient shows through the circle. Both
  // circles reach past the picture and are cut off at its edge.
  p.setBrush(QColor(255, 255, 255, 22));
  p.drawEllipse(QPointF(330, 20), 90, 90);
  p.setBrush(QColor(255, 255, 255, 14));
  p.drawEllipse(QPointF(30, 160), 70, 70);
  // The box: a white rounded body with three drive bays and a light.
  QRectF box(166, 38, 48, 56);
  p.setBrush(Qt::white);
  // The body is centred across the banner: 166 + 48 / 2 = 190, half of 380.
  p.drawRoundedRect(box, 9, 9);
  p.setBrush(QColor(0x2F, 0x7C, 0xF6));
  // The bays start at y = 48, 60 and 72 and are 6 high, so the last one ends at 78 and leaves room
  // for the light at 86 inside the body, which ends at 94.
  for (int k = 0; k < 3; ++k) p.drawRoundedRect(QRectF(176, 48 + 12 * k, 28, 6), 3, 3);
  p.setBrush(QColor(0x35, 0xD0, 0x8A));
  p.drawEllipse(QPointF(200, 86), 2.8, 2.8);
  p.end();
  img.save(path, "PNG");
}


// ---- Main window pictures -------------------------------------------------

void Maximize(QPainter& p, QRectF r) {
  QPointF c = r.center();
  p.drawRoundedRect(QRectF(c.x() - 5.5, c.y() - 5.5, 11, 11), 1.5, 1.5);
}
void Restore(QPainter& p, QRectF r) {
  QPointF c = r.center();
  // The front window is a whole square. Of the one behind it only the visible edges are drawn,
  // from the front's top edge at (-3, -3) round to its right edge at (3, 3): with no fill, a full
  // second square would show through the first.
  p.drawRoundedRect(QRectF(c.x() - 6, c.y() - 3, 9, 9), 1.5, 1.5);
  p.drawLine(c + QPointF(-3, -3), c + QPointF(-3, -6));
  p.drawLine(c + QPointF(-3, -6), c + QPointF(6, -6));
  p.drawLine(c + QPointF(6, -6), c + QPointF(6, 3));
  p.drawLine(c + QPointF(6, 3), c + QPointF(3, 3));
}
void Chevron(QPainter& p, QRectF r) {
  QPointF c = r.center();
  p.drawLine(c + QPointF(-5, -2.5), c + QPointF(0, 2.5));
  p.drawLine(c + QPointF(0, 2.5), c + QPointF(5, -2.5));
}
void Grid(QPainter& p, QRectF r) {
  QPointF c = r.center();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) p.drawRoundedRect(QRectF(c.x() - 7 + 8 * x, c.y() - 7 + 8 * y, 6, 6), 1, 1);
}
void Refresh(QPainter& p, QRectF r) {
  QPointF c = r.center();
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
  // starts at 40 degrees and spans 280, leaving an 80 degree gap on the right.
  p.drawArc(QRectF(c.x() - 7, c.y() - 7, 14, 14), 40 * 16, 280 * 16);
  // The arrow's tip sits on the start of the arc: at radius 7 and 40 degrees that is about (5.4,
  // -4.5). A change of radius or start angle must move it too.
  p.drawLine(c + QPointF(5.4, -4.5), c + QPointF(6.5, -8.5));
  p.drawLine(c + QPointF(5.4, -4.5), c + QPointF(1.5, -5.2));
}
void Magnifier(QPainter& p, QRectF r) {
  QPointF c = r.center();
  p.drawEllipse(QRectF(c.x() - 7, c.y() - 7, 11, 11));
  // The lens has its centre at (-1.5, -1.5) and radius 5.5, so its rim crosses the diagonal near
  // (2.4, 2.4), where the handle starts.
  p.drawLine(c + QPointF(2.5, 2.5), c + QPointF(7, 7));
}

// The logo of the header: the box on a white disc and the program's name.
void CaptionLogo(const QString& path, bool withTagLine) {
  // 150x40, the mark centred; the tag line in white at a size that reads
  // on the blue header.
  QImage img(150, 40, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(2, 7, 26, 26), 7, 7);
  p.setBrush(kBlue);
  for (int k = 0; k < 3; ++k) p.drawRoundedRect(QRectF(8, 13 + 5.5 * k, 14, 3), 1.5, 1.5);
  p.setPen(Qt::white);
  QFont f("DejaVu Sans");
  // Sizes are set in pixels so that the text fits its rects whatever the screen resolution.
  f.setPixelSize(17);
  f.setBold(true);
  p.setFont(f);
  // Alone, the name is centred in the height: 9 + 22 / 2 = 20 of 40. With a tag line it moves up
  // to y = 1 and ends at 23, where the tag line's rect begins.
  p.drawText(QRectF(36, withTagLine ? 1 : 9, 114, 22), Qt::AlignLeft | Qt::AlignVCenter, "Vostrel");
  if (withTagLine) {
    f.setPixelSize(12);
    f.setBold(true);  // thin strokes of this size fade into the blue
    // The painter holds its own copy of the font, so the new size applies only once the font is
    // set again.
    p.setFont(f);
    p.drawText(QRectF(37, 23, 113, 16), Qt::AlignLeft | Qt::AlignVCenter, "home storage");
  }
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
  // The heads are 8 pixels apart in height, the same rise as the beam's, so both stems come out 42
  // long.
  p.drawEllipse(QRectF(34, 70, 22, 16));   // the two heads
  p.drawEllipse(QRectF(70, 62, 22, 16));
  p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.drawLine(QPointF(54, 78), QPointF(54, 36));  // the stems and the beam
  p.drawLine(QPointF(90, 70), QPointF(90, 28));
  p.drawLine(QPointF(54, 36), QPointF(90, 28));
  p.end();
  img.save(path, "PNG");
}

// Nine-patch backgrounds of the view list and the tiles: normal, hover,
// pushed (also the checked view), disabled.
void SoftStates(const QString& path, const QColor& hover, const QColor& down) {
  // Frames 0 and 3 draw nothing and stay transparent, so a normal or disabled item shows the
  // ground it lies on.
  Strip(path, 24, 24, 4, [&](QPainter& p, QRectF r, int i) {
    if (i == 1) RoundFill(p, r, 6, hover);
    if (i == 2) RoundFill(p, r, 6, down);
  });
}

// A 20 x 20 view icon: a rounded square of `color` with a white mark.
void NavIcon(const QString& path, const QColor& color, int mark) {
  Strip(path, 20, 20, 1, [&](QPainter& p, QRectF r, int) {
    RoundFill(p, r.adjusted(1, 1, -1, -1), 5, color);
    QPointF c = r.center();
    // RoundFill left the square's colour in the brush and no pen; both are replaced before the
    // mark is drawn.
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The numbers are matched by the table in MainWindowPictures; a mark outside 0 to 12 falls to
    // the bin.
    switch (mark) {
      case 0: p.drawRect(QRectF(c.x() - 4, c.y() - 3, 8, 7)); break;                      // box
      // The braces give the polygon its own scope, as a jump to a later case may not cross its
      // initialisation.
      case 1: { QPolygonF t; t << c + QPointF(-2.5, -4) << c + QPointF(4, 0) << c + QPointF(-2.5, 4);
                p.setBrush(Qt::white); p.drawPolygon(t); break; }                           // play
      case 2: p.drawEllipse(c + QPointF(-2, 3), 2, 2); p.drawLine(c + QPointF(0, 3), c + QPointF(0, -4));
              p.drawLine(c + QPointF(0, -4), c + QPointF(3.5, -3)); break;                  // note
      case 3: p.drawLine(c + QPointF(-4, 3), c + QPointF(-1, -1)); p.drawLine(c + QPointF(-1, -1), c + QPointF(1, 1));
              p.drawLine(c + QPointF(1, 1), c + QPointF(4, -3)); break;                     // hills
      case 4: for (int k = -1; k <= 1; ++k) p.drawLine(c + QPointF(-3.5, 3 * k), c + QPointF(3.5, 3 * k)); break;
      // A point takes the size and shape of the pen, so the round cap makes these round dots 1.6
      // wide.
      case 5: for (int k = -1; k <= 1; ++k) p.drawPoint(c + QPointF(3 * k, 0)); break;      // dots
      case 6: p.drawRect(QRectF(c.x() - 3.5, c.y() - 0.5, 7, 5)); p.drawArc(QRectF(c.x() - 2.5, c.y() - 5, 5, 7), 0, 180 * 16); break;
      case 7: p.drawEllipse(c + QPointF(-3, 0), 1.5, 1.5); p.drawEllipse(c + QPointF(3, -3), 1.5, 1.5);
              p.drawEllipse(c + QPointF(3, 3), 1.5, 1.5); break;                            // share
      case 8: p.drawLine(c + QPointF(0, -4), c + QPointF(0, 3)); p.drawLine(c + QPointF(-3, 0), c + QPointF(0, 3));
              p.drawLine(c + QPointF(3, 0), c + QPointF(0, 3)); break;                      // arrow down
      case 9: p.drawLine(c + QPointF(-4, 0), c + QPointF(-1, 3)); p.drawLine(c + QPointF(-1, 3), c + QPointF(4, -3)); break;
      // From the top, 270 degrees anticlockwise, which leaves the upper right quarter open.
      case 10: p.drawArc(QRectF(c.x() - 4, c.y() - 4, 8, 8), 90 * 16, 270 * 16); break;     // backup
      case 11: p.drawLine(c + QPointF(-4, -2), c + QPointF(4, -2)); p.drawLine(c + QPointF(-4, 2), c + QPointF(4, 2)); break;
      case 12: p.drawRoundedRect(QRectF(c.x() - 3, c.y() - 4, 6, 8), 1, 1); break;           // drive
      default: p.drawLine(c + QPointF(-3, -3), c + QPointF(-2.5, 4)); p.drawLine(c + QPointF(3, -3), c + QPointF(2.5, 4));
               p.drawLine(c + QPointF(-4.5, -3), c + QPointF(4.5, -3)); break;              // bin
    }
  });
}


void MainWindowPictures(const QString& out) {
  WindowButton(out + "btn_max_light.png", Qt::white, false, Maximize);
  WindowButton(out + "btn_restore_light.png", Qt::white, false, Restore);
  WindowButton(out + "btn_droplist_light.png", Qt::white, false, Chevron);
  const QColor dark(0x5C, 0x67, 0x7A);
  WindowButton(out + "btn_view_list.png", dark, false, Grid);
  WindowButton(out + "btn_refresh.png", dark, false, Refresh);
  WindowButton(out + "btn_search.png", dark, false, Magnifier);
  CaptionLogo(out + "caption_banner_cn.png", false);
  CaptionLogo(out + "caption_banner_en.png", true);
  SoftStates(out + "nav_item.png", QColor(0xE8, 0xF0, 0xFE), QColor(0xD6, 0xE4, 0xFD));
  SoftStates(out + "tile_item.png", QColor(0xF0, 0xF5, 0xFF), QColor(0xDD, 0xE8, 0xFF));
  // The name becomes part of the file name, "space" giving nav_space.png, and the mark selects a
  // case in NavIcon. A new row with a new mark needs a new case there.
  const struct { const char* name; QColor color; int mark; } nav[] = {
      {"space", kBlue, 0}, {"video", QColor(0xE8, 0x5D, 0x4A), 1}, {"music", QColor(0xA0, 0x5C, 0xE8), 2},
      {"image", QColor(0x2D, 0xB3, 0x7A), 3}, {"doc", QColor(0x3D, 0x8B, 0xF2), 4}, {"other", kGrey, 5},
      {"private", QColor(0x44, 0x4F, 0x63), 6}, {"share", QColor(0x17, 0xA2, 0xB8), 7},
      {"download", QColor(0xF5, 0x8A, 0x23), 8}, {"done", QColor(0x2D, 0xB3, 0x7A), 9},
      {"backup", QColor(0x5B, 0x6E, 0xE8), 10}, {"ftp", QColor(0x2F, 0x9E, 0xD6), 11},
      {"storage", QColor(0x8A, 0x6D, 0x3B), 12}, {"recycle", QColor(0x9A, 0xA3, 0xB2), 13}};
  for (const auto& n : nav) NavIcon(out + "nav_" + n.name + ".png", n.color, n.mark);
  // The wait indicator's two phases.
  for (int phase = 0; phase < 2; ++phase)
    Strip(out + (phase ? "wait_b.png" : "wait_a.png"), 20, 20, 1, [&](QPainter& p, QRectF r, int) {
      p.setPen(Qt::NoPen);
      for (int k = 0; k < 8; ++k) {
        // Eight dots 45 degrees apart. At distance 7 with radius 2 they reach 9 from the centre
        // and stay inside the 20 pixel frame.
        qreal a = k * 3.14159265 / 4;
        QColor c = kBlue;
        // Half of the ring is strong and half faint, and the phases swap them: dot 5 gives 5 in
        // phase 0 and is faint, but (5 + 4) % 8 = 1 in phase 1 and is strong.
        c.setAlpha((k + phase * 4) % 8 < 4 ? 230 : 70);
        p.setBrush(c);
        p.drawEllipse(r.center() + QPointF(7 * cos(a), 7 * sin(a)), 2, 2);
      }
    });
  // The empty-folder picture.
  Strip(out + "space_empty.png", 200, 200, 1, [](QPainter& p, QRectF, int) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xEE, 0xF3, 0xFB));
    // Fixed coordinates work here because the strip has a single frame that starts at 0.
    p.drawEllipse(QRectF(20, 20, 160, 160));
    p.setBrush(QColor(0xC9, 0xD8, 0xF0));
    p.drawRoundedRect(QRectF(56, 70, 40, 16), 5, 5);
    p.setBrush(QColor(0xDA, 0xE5, 0xF7));
    p.drawRoundedRect(QRectF(56, 78, 92, 62), 7, 7);
  });
}

// ---- file icons and tiles of the file area ----------------------------------------
// Big icons fill the tile's 133 x 104 picture box (the glyph centred, the
// rest transparent, so that stretching to the box keeps its shape); small
// ones are 16 x 16.  A document is a page with a folded corner in its kind's
// colour and a label; a folder is a tab-topped folder, the fixed folders
// with their kind's mark.

struct FileKindLook {
  // The middle of the file name: FileIcon puts file_icon_b_ or file_icon_s_ before it and .png
  // after it.
  const char* stem;
  QColor color;
  // Never null: DrawPage measures it with strlen and DrawFolder reads its first character. An
  // empty text means a folder without a letter.
  const char* label;
};

const FileKindLook kFileKinds[] = {
    {"videotype", QColor(0x7B, 0x61, 0xFF), "VIDEO"}, {"musictype", QColor(0xFF, 0x8A, 0x3D), "MUSIC"},
    {"imgtype", QColor(0x2F, 0xB6, 0x7C), "IMG"},     {"doctype", QColor(0x2F, 0x7C, 0xF6), "DOC"},
    {"txttype", QColor(0x8A, 0x94, 0xA6), "TXT"},     {"ppttype", QColor(0xE8, 0x57, 0x3C), "PPT"},
    {"pdftype", QColor(0xD9, 0x30, 0x25), "PDF"},     {"rartype", QColor(0xA0, 0x6A, 0x3C), "RAR"},
    {"xlstype", QColor(0x1E, 0x9E, 0x5A), "XLS"},     {"othertype", QColor(0x9A, 0xA3, 0xB2), "FILE"},
};

const FileKindLook kFolderKinds[] = {
    {"foldertype", QColor(0x5B, 0xA8, 0xFF), ""},        {"backupfoldertype", QColor(0x5B, 0xA8, 0xFF), "B"},
    {"docfoldertype", QColor(0x5B, 0xA8, 0xFF), "D"},    {"musicfoldertype", QColor(0x5B, 0xA8, 0xFF), "M"},
    {"videofoldertype", QColor(0x5B, 0xA8, 0xFF), "V"},  {"imgfoldertype", QColor(0x5B, 0xA8, 0xFF), "I"},
};

void DrawPage(QPainter& p, QRectF r, const FileKindLook& k, bool big) {
  // The fold grows with the page: 14 pixels on the 50 wide big page, about 3 on the 11 wide small
  // one. The rounding of the other three corners stays at 3 for both.
  const qreal fold = r.width() * 0.28;
  QPainterPath page;
  page.moveTo(r.left() + 3, r.top());
  page.lineTo(r.right() - fold, r.top());
  page.lineTo(r.right(), r.top() + fold);
  page.lineTo(r.right(), r.bottom() - 3);
  page.quadTo(r.right(), r.bottom(), r.right() - 3, r.bottom());
  page.lineTo(r.left() + 3, r.bottom());
  page.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - 3);
  page.lineTo(r.left(), r.top() + 3);
  page.quadTo(r.left(), r.top(), r.left() + 3, r.top());
  p.setPen(Qt::NoPen);
  p.setBrush(k.color);
  p.drawPath(page);
  QPainterPath corner;
  // The flap is the triangle inside the page next to the cut corner, painted over it in a lighter
  // tone of the same colour.
  corner.moveTo(r.right() - fold, r.top());
  corner.lineTo(r.right() - fold, r.top() + fold);
  corner.lineTo(r.right(), r.top() + fold);
  corner.closeSubpath();
  p.setBrush(k.color.lighter(140));
  p.drawPath(corner);
  // The small page gets no label; on a width of 11 pixels the text would be unreadable.
  if (!big) return;
  QFont f("DejaVu Sans");
  f.setBold(true);
  // Longer labels get a smaller font to fit the width: on the 50 wide page "VIDEO" is set at 10
  // pixels and "PDF" at 13.
  f.setPixelSize(static_cast<int>(r.width() * (strlen(k.label) > 3 ? 0.2 : 0.26)));
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(r.left(), r.top() + r.height() * 0.45, r.width(), r.height() * 0.35), Qt::AlignCenter, k.label);
}

void DrawFolder(QPainter& p, QRectF r, const FileKindLook& k, bool big) {
  p.setPen(Qt::NoPen);
  p.setBrush(k.color.darker(115));
  const qreal tabW = r.width() * 0.4, tabH = r.height() * 0.14;
  // The tab is twice as tall as the part that shows. Its lower half, with the rounded bottom
  // corners, disappears under the back panel drawn next.
  p.drawRoundedRect(QRectF(r.left(), r.top(), tabW, tabH * 2), 3, 3);
  p.drawRoundedRect(QRectF(r.left(), r.top() + tabH, r.width(), r.height() - tabH), 4, 4);
  p.setBrush(k.color);
  // The front panel starts one tab height below the back one and is drawn last, so a darker strip
  // of the back stays visible above it.
  p.drawRoundedRect(QRectF(r.left(), r.top() + tabH * 2, r.width(), r.height() - tabH * 2), 4, 4);
  if (!big || !*k.label) return;
  QFont f("DejaVu Sans");
  f.setBold(true);
  // On the 58 high big folder this gives 22 pixels.
  f.setPixelSize(static_cast<int>(r.height() * 0.38));
  p.setFont(f);
  p.setPen(QColor(255, 255, 255, 230));
  p.drawText(QRectF(r.left(), r.top() + tabH * 2, r.width(), r.height() - tabH * 2), Qt::AlignCenter, k.label);
}

// Writes two pictures per kind, big and small, so "pdftype" gives file_icon_b_pdftype.png and
// file_icon_s_pdftype.png.
void FileIcon(const QString& out, const FileKindLook& k, bool folder) {
  for (bool big : {true, false}) {
    QImage img(big ? 133 : 16, big ? 104 : 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Both big shapes are centred at x = 67 of 133: the folder spans 31 to 103 and the page 42 to
    // 92.
    QRectF r = big ? (folder ? QRectF(31, 20, 72, 58) : QRectF(42, 12, 50, 64))
                   : (folder ? QRectF(1, 2.5, 14, 11) : QRectF(2.5, 1, 11, 14));
    if (folder) DrawFolder(p, r, k, big);
    else DrawPage(p, r, k, big);
    p.end();
    img.save(out + (big ? "file_icon_b_" : "file_icon_s_") + k.stem + ".png", "PNG");
  }
}

// The tile's background: normal (clear), hover, pushed, checked.
void TileBackground(const QString& path) {
  // The last frame here is the checked state, not the disabled one as in the button strips.
  Strip(path, 24, 24, 4, [](QPainter& p, QRectF r, int i) {
    if (i == 0) return;
    // Entry 0 is not used, since frame 0 has already returned; it keeps the index equal to the
    // frame number.
    const QColor fill[4] = {Qt::transparent, QColor(0xEE, 0xF4, 0xFF), QColor(0xDD, 0xE8, 0xFF),
                            QColor(0xD6, 0xE6, 0xFF)};
    const QColor line[4] = {Qt::transparent, QColor(0xC9, 0xDB, 0xFB), kBlue, kBlue};
    RoundFill(p, r, 5, fill[i], line[i]);
  });
}
// ---- end file icons ----
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: vt_uigen <output folder>\n");
    return 2;
  }
  // Must be set before the application object is made, which picks its platform then. The
  // offscreen platform lets the tool run on a build machine without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Text drawing in the logos and file icons needs the font system, which this object sets up.
  QGuiApplication app(argc, argv);
  // Creates missing parent folders too, and an existing folder is fine.
  QDir().mkpath(argv[1]);
  // The slash is added here because file names are appended directly to this string.
  QString out = QString::fromLocal8Bit(argv[1]) + "/";

  // Push buttons: nine-patch strips, 4 frames of 40 x 40.
  Strip(out + "btn_primary.png", 40, 40, 4, [](QPainter& p, QRectF r, int i) {
    // One colour per frame: normal, hover, pushed, disabled. The other four-frame strips in this
    // function keep this order.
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
    // The state within each half: frame 6 is checked with s = 2, the pushed look, and frame 2 is
    // its unchecked twin.
    int s = i % 4;
    QRectF b = r.adjusted(1, 1, -1, -1);
    if (checked) {
      RoundFill(p, b, 3, s == 3 ? kBlueOff : (s == 1 ? kBlueHover : (s == 2 ? kBlueDown : kBlue)));
      p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      // One path rather than two lines, so that the round join applies at the tick's corner.
      QPainterPath t;
      t.moveTo(b.left() + 3, b.top() + 7);
      t.lineTo(b.left() + 6, b.top() + 10);
      t.lineTo(b.left() + 11, b.top() + 4);
      // RoundFill left a blue brush, which would fill the area between the tick's arms.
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
  // --- FTP/Samba page: the on/off switches (52 x 28) ---
  Strip(out + "switch_on.png", 52, 28, 1, [](QPainter& p, QRectF r, int) {
    // The radius is half of the track's height of 26, which makes the ends round.
    RoundFill(p, r.adjusted(1, 1, -1, -1), 13, kBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The knob spans x = 27 to 47 here and 5 to 25 in the off picture: the same 5 pixel margin
    // from either end, so the two pictures mirror each other.
    p.drawEllipse(QRectF(r.right() - 25, r.top() + 4, 20, 20));
  });
  Strip(out + "switch_off.png", 52, 28, 1, [](QPainter& p, QRectF r, int) {
    RoundFill(p, r.adjusted(1, 1, -1, -1), 13, QColor(0xD5, 0xDB, 0xE5));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(r.left() + 5, r.top() + 4, 20, 20));
  });
  // --- end of FTP/Samba page ---
  // ---- main window ----
  MainWindowPictures(out);
  // ---- file icons and tiles ----
  for (const auto& k : kFileKinds) FileIcon(out, k, false);
  for (const auto& k : kFolderKinds) FileIcon(out, k, true);
  TileBackground(out + "tile_item_bk.png");
  // ---- end file icons ----
  // --- folder chooser and private-space dialogs: folder, lock (20 x 20), the
  // tree's expander (16 x 16: collapsed, expanded) ---
  Strip(out + "dirsel_folder.png", 20, 20, 1, [](QPainter& p, QRectF r, int) {
    const QColor back(0xF2, 0xB6, 0x3D), front(0xF7, 0xC8, 0x5C);
    QPainterPath tab;
    tab.addRoundedRect(QRectF(r.left() + 1, r.top() + 3, 8, 4), 1.5, 1.5);
    p.fillPath(tab, back);
    // Tab, back and front overlap in this order: the tab's lower part merges into the back of the
    // same colour, and the front starts 3 pixels lower, leaving a strip of the back visible.
    RoundFill(p, QRectF(r.left() + 1, r.top() + 5, 18, 12), 2, back);
    RoundFill(p, QRectF(r.left() + 1, r.top() + 8, 18, 10), 2, front);
  });
  Strip(out + "dirsel_lock.png", 20, 20, 1, [](QPainter& p, QRectF r, int) {
    p.setPen(QPen(kBlue, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The upper half of an ellipse whose centre is at y = 7.5. The two lines below go on from its
    // ends at x = 5 and 15 down to the lock's body at y = 9.
    p.drawArc(QRectF(r.left() + 5, r.top() + 2, 10, 11), 0, 180 * 16);
    p.drawLine(QPointF(r.left() + 5, r.top() + 7.5), QPointF(r.left() + 5, r.top() + 9));
    p.drawLine(QPointF(r.left() + 15, r.top() + 7.5), QPointF(r.left() + 15, r.top() + 9));
    RoundFill(p, QRectF(r.left() + 3, r.top() + 9, 14, 10), 2.5, kBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(r.left() + 8.5, r.top() + 12, 3, 3));
  });
  Strip(out + "dirsel_toggle.png", 16, 16, 2, [](QPainter& p, QRectF r, int i) {
    p.setPen(QPen(kGrey, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPointF c = r.center();
    QPainterPath a;
    // Collapsed points right, expanded points down. The path stays open and unfilled, so only the
    // two strokes show.
    if (i == 0) {
      a.moveTo(c.x() - 2, c.y() - 4);
      a.lineTo(c.x() + 2, c.y());
      a.lineTo(c.x() - 2, c.y() + 4);
    } else {
      a.moveTo(c.x() - 4, c.y() - 2);
      a.lineTo(c.x(), c.y() + 2);
      a.lineTo(c.x() + 4, c.y() - 2);
    }
    p.drawPath(a);
  });
  // --- end of folder chooser and private-space dialogs ---

  // ---- Device list, scan-code dialogs and the tray icon ----
  // A box, as in the banner, for the device rows and the tray.
  auto DrawBox = [](QPainter& p, QRectF r, const QColor& body, const QColor& bays) {
    // All measures are shares of the rect, so one routine serves both sizes: the 32 pixel device
    // icon gets a body of about 20 x 28, and the tray icon passes a 24 pixel rect.
    QRectF b = r.adjusted(r.width() * 0.18, r.height() * 0.06, -r.width() * 0.18, -r.height() * 0.06);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(b, b.width() * 0.18, b.width() * 0.18);
    p.setBrush(bays);
    // The bays start at 16, 36 and 56 percent of the height and end at 66 percent, above the light
    // at 86.
    for (int k = 0; k < 3; ++k)
      p.drawRoundedRect(QRectF(b.left() + b.width() * 0.2, b.top() + b.height() * (0.16 + 0.2 * k), b.width() * 0.6,
                               b.height() * 0.1),
                        2, 2);
    p.setBrush(QColor(0x35, 0xD0, 0x8A));
    p.drawEllipse(QPointF(b.right() - b.width() * 0.25, b.bottom() - b.height() * 0.14), b.width() * 0.07,
                  b.width() * 0.07);
  };
  Strip(out + "device_icon.png", 32, 32, 1, [&](QPainter& p, QRectF r, int) { DrawBox(p, r, kBlue, Qt::white); });
  Strip(out + "tray_icon.png", 32, 32, 1, [&](QPainter& p, QRectF r, int) {
    RoundFill(p, r, 7, kBlue);
    // The colours are swapped against the device icon, as a blue body would vanish on the blue
    // ground.
    DrawBox(p, r.adjusted(4, 4, -4, -4), Qt::white, kBlue);
  });
  // Device rows: a light frame, blue while hovered, selected or pushed.
  Strip(out + "device_row.png", 40, 40, 4, [](QPainter& p, QRectF r, int i) {
    const QColor fill[4] = {Qt::white, QColor(0xF3, 0xF7, 0xFF), QColor(0xE6, 0xEF, 0xFF), QColor(0xF6, 0xF7, 0xF9)};
    const QColor line[4] = {kLine, QColor(0x9D, 0xBC, 0xF0), kBlue, kLine};
    // Two clear pixels at the top and bottom of the frame keep stacked rows apart without spacing
    // in the list.
    RoundFill(p, r.adjusted(0, 2, 0, -2), 6, fill[i], line[i]);
  });
  // The frame around a QR code.
  Strip(out + "qr_frame.png", 40, 40, 1, [](QPainter& p, QRectF r, int) { RoundFill(p, r, 8, Qt::white, kLine); });
  // The player.
  MusicDisc(out + "music_disc.png");
  return 0;
}
