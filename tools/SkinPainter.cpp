// SkinPainter: draws every picture of the receiver's skin and writes them as
// PNG files plus the resource collection file skin.qrc into one folder.
//
// Run at build time on the offscreen platform. Every picture is listed once
// in skinTable() below: its resource prefix, its file name, its size and how
// to draw it. Pictures the help pages show beside themselves (":url/...")
// are aliases of skin pictures, listed in the text files named after the
// output folder:
//
//   SkinPainter <output folder> [url picture list ...]

#include <QBuffer>
#include <QConicalGradient>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "SMeterScale.h"

namespace {

// ---------------------------------------------------------------------------
// Palette of the skin

const QColor kFace(25, 25, 25);         // latching button face
const QColor kLabelOff(197, 148, 0);    // label while latched off
const QColor kLabelOn(127, 255, 0);     // label while latched on
const QColor kTitleText(190, 143, 0);   // panel titles
const QColor kTitleGround(16, 31, 17);  // panel title ground
const QColor kSegLit(127, 255, 0);      // lit seven-segment digit
const QColor kSegGhost(22, 38, 16);     // unlit segment, faintly visible
const QColor kSlot(8, 11, 9);           // dark field behind digits and bars
const QColor kPanelTop(50, 52, 55);     // front panel, top
const QColor kPanelBottom(31, 32, 34);  // front panel, bottom

using DrawFn = std::function<void(QPainter&, const QRect&)>;

struct Picture {
  QString prefix;  // "pic" or "pic_main"
  QString name;    // file name inside the prefix
  int width;
  int height;
  bool alpha;  // transparent parts (otherwise the picture is opaque)
  DrawFn draw;
};

// Pictures shown by the help pages are skin pictures stored once more under
// ":url/" with the names the pages use. They are listed in text files given
// on the command line (resources/url/help_pictures.txt): one line per picture,
// "<page picture name> <skin picture>", where the skin picture is
// "pic/<name>" or "pic_main/<name>"; '#' starts a comment line.
struct UrlPicture {
  QString urlName;
  QString skinPicture;
};

// ---------------------------------------------------------------------------
// Text

QString gFamily = QStringLiteral("DejaVu Sans");

QFont skinFont(int pixelSize, bool bold = true) {
  QFont f(gFamily);
  f.setStyleHint(QFont::SansSerif);
  f.setBold(bold);
  f.setPixelSize(pixelSize);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// Largest bold font (at most maxPx) whose text fits the given width.
QFont fittedFont(const QString& text, int maxWidth, int maxPx) {
  for (int px = maxPx; px > 5; --px) {
    QFont f = skinFont(px);
    if (QFontMetrics(f).horizontalAdvance(text) <= maxWidth) return f;
  }
  return skinFont(6);
}

// ---------------------------------------------------------------------------
// Deterministic noise for brushed surfaces

struct Lcg {
  quint32 state;
  explicit Lcg(quint32 seed) : state(seed) {}
  int next(int range) {
    state = state * 1664525u + 1013904223u;
    return int((state >> 8) % quint32(range));
  }
};

// ---------------------------------------------------------------------------
// Buttons

// A bevelled button face; pressed ones look pushed in.
void drawFace(QPainter& p, const QRect& r, bool pressed) {
  p.fillRect(r, QColor(6, 6, 6));
  const QRect in = r.adjusted(1, 1, -1, -1);
  QLinearGradient g(in.topLeft(), in.bottomLeft());
  if (!pressed) {
    g.setColorAt(0.0, QColor(40, 40, 40));
    g.setColorAt(0.5, kFace);
    g.setColorAt(1.0, QColor(19, 19, 19));
  } else {
    g.setColorAt(0.0, QColor(13, 13, 13));
    g.setColorAt(1.0, QColor(24, 24, 24));
  }
  p.fillRect(in, g);
  const QColor light = pressed ? QColor(0, 0, 0) : QColor(78, 78, 78);
  const QColor dark = pressed ? QColor(46, 46, 46) : QColor(4, 4, 4);
  p.setPen(light);
  p.drawLine(in.left(), in.top(), in.right(), in.top());
  p.drawLine(in.left(), in.top(), in.left(), in.bottom());
  p.setPen(dark);
  p.drawLine(in.left() + 1, in.bottom(), in.right(), in.bottom());
  p.drawLine(in.right(), in.top() + 1, in.right(), in.bottom());
  if (pressed) {
    p.setPen(QColor(8, 8, 8));
    p.drawLine(in.left() + 1, in.top() + 1, in.right() - 1, in.top() + 1);
  }
}

void drawLabel(QPainter& p, const QRect& r, const QString& text, const QColor& colour, bool pressed,
               int maxPx) {
  const QFont f = fittedFont(text, r.width() - 6, maxPx);
  p.setFont(f);
  QRect tr = r;
  if (pressed) tr.translate(1, 1);
  // A faint halo lifts the lit label off the dark face.
  QColor halo = colour;
  halo.setAlpha(colour == kLabelOn ? 55 : 30);
  p.setPen(halo);
  for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)})
    p.drawText(tr.translated(d), Qt::AlignCenter, text);
  p.setPen(colour);
  p.drawText(tr, Qt::AlignCenter, text);
}

DrawFn latchPicture(const QString& label, bool labelOn, bool pressed) {
  return [=](QPainter& p, const QRect& r) {
    drawFace(p, r, pressed);
    drawLabel(p, r, label, labelOn ? kLabelOn : kLabelOff, pressed, r.height() <= 16 ? 9 : 11);
  };
}

// Momentary buttons: amber label at rest, green while held.
DrawFn pushPicture(const QString& label, bool pressed) {
  return [=](QPainter& p, const QRect& r) {
    drawFace(p, r, pressed);
    drawLabel(p, r, label, pressed ? kLabelOn : kLabelOff, pressed, r.height() <= 15 ? 9 : 11);
  };
}

// Window buttons of the title strip: a symbol instead of a word.
DrawFn windowButton(bool close, bool pressed) {
  return [=](QPainter& p, const QRect& r) {
    drawFace(p, r, pressed);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor c = pressed ? (close ? QColor(255, 90, 60) : kLabelOn) : kLabelOff;
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
    const QPointF o = pressed ? QPointF(1, 1) : QPointF(0, 0);
    if (close) {
      p.drawLine(QPointF(4.5, 4.5) + o, QPointF(9.5, 9.5) + o);
      p.drawLine(QPointF(9.5, 4.5) + o, QPointF(4.5, 9.5) + o);
    } else {
      p.drawLine(QPointF(4.0, 9.5) + o, QPointF(10.0, 9.5) + o);
    }
  };
}

// ---------------------------------------------------------------------------
// Panel titles: amber word between two rules

DrawFn titlePicture(const QString& text) {
  return [=](QPainter& p, const QRect& r) {
    p.fillRect(r, kTitleGround);
    // Narrow captions give up their rules before their legibility.
    QFont f = fittedFont(text, r.width() - 8, 9);
    if (f.pixelSize() < 8) f = fittedFont(text, r.width() - 2, 9);
    p.setFont(f);
    const QFontMetrics fm(f);
    const int tw = fm.horizontalAdvance(text);
    const int tx = (r.width() - tw) / 2;
    p.setPen(kTitleText);
    p.drawText(QRect(tx, 0, tw + 1, r.height()), Qt::AlignCenter, text);
    const int y = r.height() / 2;
    QColor rule = kTitleText;
    rule.setAlpha(210);
    p.setPen(rule);
    if (tx - 4 > 2) {
      p.drawLine(2, y, tx - 4, y);
      p.drawLine(r.width() - tx + 3, y, r.width() - 3, y);
    }
  };
}

// ---------------------------------------------------------------------------
// Seven-segment digits

// Segment bits: a top, b upper right, c lower right, d bottom, e lower left,
// f upper left, g middle.
enum { SA = 1, SB = 2, SC = 4, SD = 8, SE = 16, SF = 32, SG = 64 };
const int kDigitSegments[10] = {
    SA | SB | SC | SD | SE | SF, SB | SC,           SA | SB | SG | SE | SD,
    SA | SB | SG | SC | SD,      SF | SG | SB | SC, SA | SF | SG | SC | SD,
    SA | SF | SG | SE | SD | SC, SA | SB | SC,      SA | SB | SC | SD | SE | SF | SG,
    SA | SB | SC | SD | SF | SG};

// The dark field under every cell of the readout; depends only on y, so the
// cells join the background without a seam.
void drawDigitField(QPainter& p, const QRect& r) {
  QLinearGradient g(0, 0, 0, r.height());
  g.setColorAt(0.0, QColor(3, 5, 4));
  g.setColorAt(0.12, kSlot);
  g.setColorAt(0.85, QColor(10, 14, 11));
  g.setColorAt(1.0, QColor(4, 6, 5));
  p.fillRect(r, g);
  p.setPen(QColor(0, 0, 0));
  p.drawLine(r.left(), 0, r.right(), 0);
  p.setPen(QColor(58, 60, 62));
  p.drawLine(r.left(), r.height() - 1, r.right(), r.height() - 1);
}

QPolygonF segmentShape(QPointF a, QPointF b, double t) {
  // A bar from a to b with pointed ends, t thick.
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double len = std::hypot(dx, dy);
  const double ux = dx / len, uy = dy / len;
  const double nx = -uy * t / 2, ny = ux * t / 2;
  const double tip = t / 2;
  QPolygonF poly;
  poly << QPointF(a.x(), a.y()) << QPointF(a.x() + ux * tip + nx, a.y() + uy * tip + ny)
       << QPointF(b.x() - ux * tip + nx, b.y() - uy * tip + ny) << QPointF(b.x(), b.y())
       << QPointF(b.x() - ux * tip - nx, b.y() - uy * tip - ny)
       << QPointF(a.x() + ux * tip - nx, a.y() + uy * tip - ny);
  return poly;
}

void drawSevenSegment(QPainter& p, const QRect& cell, int lit) {
  p.setRenderHint(QPainter::Antialiasing, true);
  const bool narrow = cell.width() < 28;
  const double t = narrow ? 4.2 : 4.8;  // segment thickness
  const double gap = 0.9;               // gap between segments
  const double left = cell.left() + (narrow ? 5.0 : 6.0);
  const double right = cell.right() + 1 - (narrow ? 4.0 : 5.0);
  const double top = 6.0, bottom = cell.height() - 6.0;
  const double mid = (top + bottom) / 2;
  const double slant = 0.07;  // a slight forward lean
  auto P = [&](double x, double y) { return QPointF(x + (mid - y) * slant, y); };

  struct Seg {
    int bit;
    QPointF a, b;
  };
  const Seg segs[] = {
      {SA, P(left + gap, top), P(right - gap, top)},
      {SB, P(right, top + gap), P(right, mid - gap)},
      {SC, P(right, mid + gap), P(right, bottom - gap)},
      {SD, P(left + gap, bottom), P(right - gap, bottom)},
      {SE, P(left, mid + gap), P(left, bottom - gap)},
      {SF, P(left, top + gap), P(left, mid - gap)},
      {SG, P(left + gap, mid), P(right - gap, mid)},
  };
  p.setPen(Qt::NoPen);
  for (const Seg& s : segs) {
    if (!(lit & s.bit)) {
      p.setBrush(kSegGhost);
      p.drawPolygon(segmentShape(s.a, s.b, t));
    }
  }
  // Glow first, then the lit bars, then a brighter core.
  for (const Seg& s : segs) {
    if (lit & s.bit) {
      QColor glow = kSegLit;
      glow.setAlpha(40);
      p.setBrush(glow);
      p.drawPolygon(segmentShape(s.a, s.b, t + 3.0));
    }
  }
  for (const Seg& s : segs) {
    if (lit & s.bit) {
      p.setBrush(kSegLit);
      p.drawPolygon(segmentShape(s.a, s.b, t));
      p.setBrush(QColor(205, 255, 150));
      p.drawPolygon(segmentShape(s.a, s.b, t * 0.35));
    }
  }
}

DrawFn digitPicture(int segments) {
  return [=](QPainter& p, const QRect& r) {
    drawDigitField(p, r);
    drawSevenSegment(p, r, segments);
  };
}

DrawFn minusPicture(bool shown) {
  return [=](QPainter& p, const QRect& r) {
    drawDigitField(p, r);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double mid = r.height() / 2.0;
    QPolygonF bar = segmentShape(QPointF(7, mid), QPointF(r.width() - 6, mid), 4.8);
    p.setPen(Qt::NoPen);
    if (shown) {
      QColor glow = kSegLit;
      glow.setAlpha(40);
      p.setBrush(glow);
      p.drawPolygon(segmentShape(QPointF(7, mid), QPointF(r.width() - 6, mid), 7.8));
      p.setBrush(kSegLit);
      p.drawPolygon(bar);
    } else {
      p.setBrush(kSegGhost);
      p.drawPolygon(bar);
    }
  };
}

// The readout's background: the field, and optionally the two decimal points
// in the gaps between the MHz, kHz and Hz groups.
DrawFn readoutBackground(bool points) {
  return [=](QPainter& p, const QRect& r) {
    drawDigitField(p, r);
    if (!points) return;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    for (double x : {123.0, 221.0}) {
      QColor glow = kSegLit;
      glow.setAlpha(45);
      p.setBrush(glow);
      p.drawEllipse(QPointF(x + 0.5, r.height() - 7.5), 3.6, 3.6);
      p.setBrush(kSegLit);
      p.drawEllipse(QPointF(x + 0.5, r.height() - 7.5), 2.3, 2.3);
    }
  };
}

// ---------------------------------------------------------------------------
// Bar meters: S-meter and processor load

QColor smeterColour(int x) {
  if (x < 40) return QColor(40, 130, 255);                    // blue: the noise floor
  if (x < SMeterScale::S9Pixel) return QColor(110, 240, 20);  // green: up to S9
  return QColor(255, 45, 30);                                 // red: over S9
}

void drawSegments(QPainter& p, int width, int height, int period, int litWidth,
                  const std::function<QColor(int)>& colourAt, bool lit) {
  for (int x = 0; x < width; x += period) {
    QColor c = colourAt(x);
    if (!lit) c = QColor(c.red() / 7 + 8, c.green() / 7 + 10, c.blue() / 7 + 9);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0.0, lit ? c.lighter(150) : c);
    g.setColorAt(0.45, c);
    g.setColorAt(1.0, lit ? c.darker(160) : c.darker(120));
    p.fillRect(QRect(x, 1, qMin(litWidth, width - x), height - 2), g);
  }
}

void drawSMeterBar(QPainter& p, const QRect& r, bool lit) {
  p.fillRect(r, kSlot);
  drawSegments(p, r.width(), r.height(), SMeterScale::SegmentPixels, SMeterScale::SegmentPixels - 1,
               smeterColour, lit);
}

void drawSMeterScale(QPainter& p, const QRect& r) {
  // Top half: the bar's slot with unlit segments; bottom half: the scale.
  // A dot in the top row of the scale marks every S-unit and the levels
  // over S9, each where the bar reaches that level; odd S-units and the
  // levels over S9 are labelled where the label fits.
  drawSMeterBar(p, QRect(0, 0, r.width(), 10), false);
  p.fillRect(QRect(0, 10, r.width(), 10), QColor(14, 16, 15));
  const QColor grey(195, 195, 195), red(255, 80, 60);
  const QFont f = skinFont(8);
  p.setFont(f);
  const QFontMetrics fm(f);
  const QRect caption(1, 11, 9, 9);
  p.setPen(grey);
  p.drawText(caption, Qt::AlignCenter, QStringLiteral("S"));

  struct Mark {
    int x;
    QString text;
    QColor dot;
    QColor label;
  };
  std::vector<Mark> marks;
  for (int s = 1; s <= 9; ++s) {
    const QColor dot = s % 2 ? grey : QColor(110, 110, 110);
    marks.push_back(
        {SMeterScale::PixelOfSUnit(s), s % 2 ? QString::number(s) : QString(), dot, grey});
  }
  for (int db : {20, 40})
    marks.push_back({SMeterScale::PixelOfDbOverS9(db), QStringLiteral("+%1").arg(db), red, red});

  for (const Mark& m : marks) {
    if (m.x < 0 || m.x >= r.width()) continue;  // beyond the bar: the bar never shows it
    p.setPen(m.dot);
    p.drawPoint(m.x, 10);
    if (m.text.isEmpty()) continue;
    const int w = fm.horizontalAdvance(m.text);
    const QRect box(m.x - w / 2 - 1, 11, w + 2, 9);
    if (box.left() <= caption.right() || box.right() >= r.width())
      continue;  // a label that does not fit beside the caption and inside
    p.setPen(m.label);
    p.drawText(box, Qt::AlignCenter, m.text);
  }
}

void drawPeak(QPainter& p, const QRect& r) {
  p.fillRect(r, kSlot);
  QLinearGradient g(0, 0, 0, r.height());
  g.setColorAt(0.0, QColor(255, 255, 230));
  g.setColorAt(0.5, QColor(255, 220, 90));
  g.setColorAt(1.0, QColor(200, 150, 40));
  p.fillRect(QRect(0, 1, 3, r.height() - 2), g);
}

QColor loadColour(int x) {
  if (x < 60) return QColor(110, 240, 20);
  if (x < 85) return QColor(240, 180, 0);
  return QColor(255, 45, 30);
}

void drawLoadBar(QPainter& p, const QRect& r, bool lit) {
  p.fillRect(r, kSlot);
  drawSegments(p, r.width(), r.height(), 3, 2, loadColour, lit);
}

// ---------------------------------------------------------------------------
// Sliders

const QColor kSliderBody(30, 31, 33);
const QColor kThumbKey(255, 0, 255);  // corner colour cut away by the slider

void sliderBody(QPainter& p, const QRect& r, bool vertical) {
  QLinearGradient g =
      vertical ? QLinearGradient(0, 0, r.width(), 0) : QLinearGradient(0, 0, 0, r.height());
  g.setColorAt(0.0, QColor(38, 39, 41));
  g.setColorAt(1.0, QColor(26, 27, 29));
  p.fillRect(r, g);
}

// A recessed groove along the slider, from..to along its length.
void sliderGroove(QPainter& p, bool vertical, int centre, int from, int to) {
  const int w = 3;
  const int a = centre - 1;
  if (!vertical) {
    p.fillRect(QRect(from, a, to - from + 1, w), QColor(4, 5, 4));
    p.setPen(QColor(12, 12, 12));
    p.drawLine(from, a - 1, to, a - 1);
    p.setPen(QColor(70, 72, 74));
    p.drawLine(from, a + w, to, a + w);
  } else {
    p.fillRect(QRect(a, from, w, to - from + 1), QColor(4, 5, 4));
    p.setPen(QColor(12, 12, 12));
    p.drawLine(a - 1, from, a - 1, to);
    p.setPen(QColor(70, 72, 74));
    p.drawLine(a + w, from, a + w, to);
  }
}

void drawHTrack(QPainter& p, const QRect& r) {
  sliderBody(p, r, false);
  sliderGroove(p, false, r.height() / 2, 0, r.width() - 1);
  // Ticks at the thumb's centre for every tenth of the range.
  const int travel = r.width() - 9;
  for (int i = 0; i <= 10; ++i) {
    const int x = 4 + i * travel / 10;
    const bool major = (i % 5) == 0;
    p.setPen(major ? QColor(150, 115, 20) : QColor(85, 85, 85));
    p.drawLine(x, 1, x, major ? 3 : 2);
    p.drawLine(x, r.height() - 2, x, r.height() - (major ? 4 : 3));
  }
}

void drawHCap(QPainter& p, const QRect& r, bool left) {
  sliderBody(p, r, false);
  const int c = r.height() / 2;
  if (left)
    sliderGroove(p, false, c, 2, r.width() - 1);
  else
    sliderGroove(p, false, c, 0, r.width() - 3);
  p.setPen(QColor(18, 18, 18));
  const int edge = left ? 0 : r.width() - 1;
  p.drawLine(edge, 0, edge, r.height() - 1);
}

void drawVTrack(QPainter& p, const QRect& r) {
  sliderBody(p, r, true);
  sliderGroove(p, true, r.width() / 2, 0, r.height() - 1);
  const int travel = r.height() - 9;
  for (int i = 0; i <= 10; ++i) {
    const int y = 4 + i * travel / 10;
    const bool major = (i % 5) == 0;
    p.setPen(major ? QColor(150, 115, 20) : QColor(85, 85, 85));
    p.drawLine(2, y, major ? 5 : 4, y);
    p.drawLine(r.width() - 3, y, r.width() - (major ? 6 : 5), y);
  }
}

void drawVCap(QPainter& p, const QRect& r, bool top) {
  sliderBody(p, r, true);
  const int c = r.width() / 2;
  if (top)
    sliderGroove(p, true, c, 2, r.height() - 1);
  else
    sliderGroove(p, true, c, 0, r.height() - 3);
  p.setPen(QColor(18, 18, 18));
  const int edge = top ? 0 : r.height() - 1;
  p.drawLine(0, edge, r.width() - 1, edge);
}

// The thumb: a small metal block with a grip line; its four corner pixels
// carry the key colour, which the slider's heuristic mask cuts away.
void drawThumb(QPainter& p, const QRect& r, bool vertical, bool hover) {
  p.fillRect(r, kThumbKey);
  const QRect body = r;
  QLinearGradient g =
      vertical ? QLinearGradient(0, 0, 0, r.height()) : QLinearGradient(0, 0, r.width(), 0);
  const int lift = hover ? 30 : 0;
  g.setColorAt(0.0, QColor(190 + lift / 2, 192 + lift / 2, 195 + lift / 2));
  g.setColorAt(0.5, QColor(120 + lift, 122 + lift, 126 + lift));
  g.setColorAt(1.0, QColor(70 + lift, 72 + lift, 75 + lift));
  p.fillRect(body.adjusted(1, 1, -1, -1), g);
  // outline without the corner pixels
  p.setPen(QColor(10, 10, 10));
  p.drawLine(1, 0, r.width() - 2, 0);
  p.drawLine(1, r.height() - 1, r.width() - 2, r.height() - 1);
  p.drawLine(0, 1, 0, r.height() - 2);
  p.drawLine(r.width() - 1, 1, r.width() - 1, r.height() - 2);
  // grip line across the thumb, lit while it is held
  const QColor grip = hover ? kLabelOn : kLabelOff;
  p.setPen(grip);
  if (vertical) {
    const int y = r.height() / 2;
    p.drawLine(2, y, r.width() - 3, y);
  } else {
    const int x = r.width() / 2;
    p.drawLine(x, 2, x, r.height() - 3);
  }
}

// ---------------------------------------------------------------------------
// The tuning knob (transparent outside its rim, since it is drawn turned)

void drawKnob(QPainter& p, const QRect& r) {
  p.setRenderHint(QPainter::Antialiasing, true);
  const QPointF c(r.width() / 2.0, r.height() / 2.0);
  const double R = r.width() / 2.0 - 1.0;

  // soft shadow
  QRadialGradient sh(c + QPointF(0, 1.5), R);
  sh.setColorAt(0.90, QColor(0, 0, 0, 150));
  sh.setColorAt(1.0, QColor(0, 0, 0, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(sh);
  p.drawEllipse(c, R, R);

  // knurled skirt
  const double skirt = R - 2.5;
  QRadialGradient sk(c, skirt);
  sk.setColorAt(0.80, QColor(50, 51, 54));
  sk.setColorAt(1.0, QColor(22, 22, 24));
  p.setBrush(sk);
  p.drawEllipse(c, skirt, skirt);
  p.setPen(QPen(QColor(12, 12, 13), 1.3));
  for (int i = 0; i < 90; ++i) {
    const double a = i * 2 * M_PI / 90;
    p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * (skirt - 7),
               c + QPointF(std::cos(a), std::sin(a)) * (skirt - 0.5));
  }
  p.setPen(QPen(QColor(85, 86, 90), 0.8));
  for (int i = 0; i < 90; ++i) {
    const double a = (i + 0.5) * 2 * M_PI / 90;
    p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * (skirt - 6),
               c + QPointF(std::cos(a), std::sin(a)) * (skirt - 1.5));
  }

  // cap: spun metal
  const double capR = skirt - 9;
  p.setPen(QPen(QColor(8, 8, 8), 1.5));
  QConicalGradient spun(c, 45);
  const QColor hi(150, 152, 156), lo(62, 63, 66);
  spun.setColorAt(0.0, hi);
  spun.setColorAt(0.125, lo);
  spun.setColorAt(0.25, hi.darker(115));
  spun.setColorAt(0.375, lo);
  spun.setColorAt(0.5, hi);
  spun.setColorAt(0.625, lo);
  spun.setColorAt(0.75, hi.darker(115));
  spun.setColorAt(0.875, lo);
  spun.setColorAt(1.0, hi);
  p.setBrush(spun);
  p.drawEllipse(c, capR, capR);
  // fine rings of the spinning
  for (double rr = 6; rr < capR - 1; rr += 2.5) {
    p.setPen(QPen(QColor(255, 255, 255, 10), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, rr, rr);
  }
  // a darker inner face
  QRadialGradient face(c - QPointF(8, 10), capR);
  face.setColorAt(0.0, QColor(255, 255, 255, 40));
  face.setColorAt(0.7, QColor(0, 0, 0, 0));
  face.setColorAt(1.0, QColor(0, 0, 0, 70));
  p.setPen(Qt::NoPen);
  p.setBrush(face);
  p.drawEllipse(c, capR, capR);
  p.setPen(QPen(QColor(200, 200, 205, 90), 1.0));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, capR - 1.2, capR - 1.2);

  // finger dimple
  const double da = -55.0 * M_PI / 180.0;
  const QPointF dc = c + QPointF(std::cos(da), std::sin(da)) * (capR * 0.58);
  const double dr = capR * 0.2;
  QRadialGradient dimple(dc + QPointF(dr * 0.35, dr * 0.35), dr * 1.3);
  dimple.setColorAt(0.0, QColor(150, 150, 155));
  dimple.setColorAt(0.6, QColor(70, 70, 74));
  dimple.setColorAt(1.0, QColor(30, 30, 32));
  p.setPen(QPen(QColor(20, 20, 22), 1.0));
  p.setBrush(dimple);
  p.drawEllipse(dc, dr, dr);

  // indicator at the top of the skirt
  p.setPen(QPen(kLabelOff, 3.0, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c + QPointF(0, -(skirt - 2)), c + QPointF(0, -(skirt - 7)));
}

// ---------------------------------------------------------------------------
// About badge, icon

DrawFn aboutBadge(bool hover) {
  return [=](QPainter& p, const QRect& r) {
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(r.width() / 2.0, r.height() / 2.0);
    const QColor ring = hover ? kLabelOn : kLabelOff;
    if (hover) {
      QRadialGradient glow(c, 11.5);
      glow.setColorAt(0.6, QColor(127, 255, 0, 90));
      glow.setColorAt(1.0, QColor(127, 255, 0, 0));
      p.setPen(Qt::NoPen);
      p.setBrush(glow);
      p.drawEllipse(c, 11.5, 11.5);
    }
    QRadialGradient g(c - QPointF(2, 3), 9);
    g.setColorAt(0.0, QColor(60, 60, 60));
    g.setColorAt(1.0, QColor(18, 18, 18));
    p.setPen(QPen(ring, 1.4));
    p.setBrush(g);
    p.drawEllipse(c, 7.6, 7.6);
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(QPointF(c.x(), c.y() - 3.6), 1.2, 1.2);
    p.drawRoundedRect(QRectF(c.x() - 1.1, c.y() - 1.3, 2.2, 6.0), 0.8, 0.8);
  };
}

void drawIcon(QPainter& p, const QRect& r) {
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient g(0, 0, 0, r.height());
  g.setColorAt(0.0, QColor(40, 42, 44));
  g.setColorAt(1.0, QColor(12, 13, 14));
  p.setPen(QPen(kTitleText, 1.0));
  p.setBrush(g);
  p.drawRoundedRect(box, 5, 5);
  // a small spectrum with one strong carrier
  QPolygonF trace;
  trace << QPointF(3, 27);
  const double ys[] = {25, 24, 25, 23, 24, 22, 23, 19, 8,  6,  10,
                       21, 23, 22, 24, 21, 23, 24, 25, 24, 25, 26};
  const int n = int(sizeof ys / sizeof ys[0]);
  for (int i = 0; i < n; ++i) trace << QPointF(3 + i * 27.0 / (n - 1), ys[i]);
  trace << QPointF(30, 27);
  QLinearGradient fill(0, 6, 0, 27);
  fill.setColorAt(0.0, QColor(127, 255, 0, 200));
  fill.setColorAt(1.0, QColor(127, 255, 0, 40));
  p.setPen(QPen(kLabelOn, 1.0));
  p.setBrush(fill);
  p.drawPolygon(trace);
  p.setPen(QPen(QColor(255, 60, 40), 1.0));
  p.drawLine(QPointF(15.5, 4), QPointF(15.5, 28));
}

// ---------------------------------------------------------------------------
// Main window background and title strip

void drawMainBackground(QPainter& p, const QRect& r) {
  QLinearGradient g(0, 0, 0, r.height());
  g.setColorAt(0.0, kPanelTop);
  g.setColorAt(1.0, kPanelBottom);
  p.fillRect(r, g);

  // brushed metal: faint horizontal streaks
  Lcg rnd(20240601u);
  for (int y = 0; y < r.height(); ++y) {
    int x = 0;
    while (x < r.width()) {
      const int len = 20 + rnd.next(140);
      const int shade = rnd.next(9) - 4;
      if (shade != 0) {
        p.setPen(shade > 0 ? QColor(255, 255, 255, shade * 2) : QColor(0, 0, 0, -shade * 3));
        p.drawLine(x, y, qMin(x + len, r.width() - 1), y);
      }
      x += len;
    }
  }

  // bevelled edge of the front panel
  p.setPen(QColor(0, 0, 0));
  p.drawRect(r.adjusted(0, 0, -1, -1));
  p.setPen(QColor(92, 94, 98));
  p.drawLine(1, 1, r.width() - 2, 1);
  p.drawLine(1, 1, 1, r.height() - 2);
  p.setPen(QColor(14, 14, 15));
  p.drawLine(2, r.height() - 2, r.width() - 2, r.height() - 2);
  p.drawLine(r.width() - 2, 2, r.width() - 2, r.height() - 2);
}

void drawTitleStrip(QPainter& p, const QRect& r) {
  QLinearGradient g(0, 0, 0, r.height());
  g.setColorAt(0.0, QColor(30, 32, 34));
  g.setColorAt(1.0, QColor(12, 13, 14));
  p.fillRect(r, g);
  p.setPen(QColor(0, 0, 0));
  p.drawLine(0, 0, r.width() - 1, 0);
  p.drawLine(0, 0, 0, r.height() - 1);
  p.drawLine(r.width() - 1, 0, r.width() - 1, r.height() - 1);
  QColor line = kTitleText;
  line.setAlpha(170);
  p.setPen(line);
  p.drawLine(1, r.height() - 1, r.width() - 2, r.height() - 1);

  p.setFont(skinFont(11));
  p.setPen(kTitleText);
  p.drawText(QRect(10, 0, 200, r.height() - 1), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("QM7TQ SDR"));
  const int w = QFontMetrics(skinFont(11)).horizontalAdvance(QStringLiteral("QM7TQ SDR"));
  p.setFont(skinFont(9, false));
  p.setPen(QColor(140, 140, 140));
  p.drawText(QRect(18 + w, 0, 300, r.height() - 1), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("sound card receiver"));
}

// ---------------------------------------------------------------------------
// The table

std::vector<Picture> skinTable() {
  std::vector<Picture> t;
  auto add = [&](const char* prefix, const QString& name, int w, int h, DrawFn fn,
                 bool alpha = false) {
    t.push_back(Picture{QString::fromLatin1(prefix), name, w, h, alpha, std::move(fn)});
  };
  // A latching button stem: the four pictures of one label.
  auto latch = [&](const QString& stem, int w, int h, const QString& label) {
    add("pic", stem + "_release_off.png", w, h, latchPicture(label, false, false));
    add("pic", stem + "_press_on.png", w, h, latchPicture(label, true, true));
    add("pic", stem + "_release_on.png", w, h, latchPicture(label, true, false));
    add("pic", stem + "_press_off.png", w, h, latchPicture(label, false, true));
  };
  // A momentary button: released and pressed pictures.
  auto push = [&](const QString& released, const QString& pressed, int w, int h,
                  const QString& label) {
    add("pic", released, w, h, pushPicture(label, false));
    add("pic", pressed, w, h, pushPicture(label, true));
  };

  // band panel
  latch("b1-8", 40, 20, "1.8");
  latch("b3-5", 40, 20, "3.5");
  latch("b5-3", 40, 20, "5.3");
  latch("b7", 40, 20, "7");
  latch("b10", 40, 20, "10");
  latch("b14", 40, 20, "14");
  latch("b18", 40, 20, "18");
  latch("b21", 40, 20, "21");
  latch("b24", 40, 20, "24");
  latch("b28", 40, 20, "28");
  latch("b50", 40, 20, "50");
  latch("b70", 40, 20, "70");
  latch("b144", 40, 20, "144");
  latch("b430", 40, 20, "430");
  latch("b0", 40, 20, "0");
  add("pic", "band.png", 123, 11, titlePicture("BAND"));

  // bandwidth panel
  latch("bw250", 40, 20, "250");
  latch("bw500", 40, 20, "500");
  latch("bw1k", 40, 20, "1k");
  latch("bw18k", 40, 20, "1.8k");
  latch("bw24k", 40, 20, "2.4k");
  latch("bw3k", 40, 20, "3k");
  latch("bw6k", 40, 20, "6k");
  latch("bw10k", 40, 20, "10k");
  latch("bw15k", 40, 20, "15k");
  latch("bw25k", 40, 20, "25k");
  add("pic", "bandwidth.png", 198, 11, titlePicture("BANDWIDTH"));
  add("pic", "sld_left.png", 4, 19, [](QPainter& p, const QRect& r) { drawHCap(p, r, true); });
  add("pic", "sld_track.png", 105, 19, drawHTrack);
  add("pic", "sld_right.png", 4, 19, [](QPainter& p, const QRect& r) { drawHCap(p, r, false); });
  add("pic", "tumb.png", 9, 11, [](QPainter& p, const QRect& r) { drawThumb(p, r, false, false); });
  add("pic", "tumb_over.png", 9, 11,
      [](QPainter& p, const QRect& r) { drawThumb(p, r, false, true); });

  // mode panel
  latch("cwl", 40, 20, "CWL");
  latch("cwu", 40, 20, "CWU");
  latch("lsb", 40, 20, "LSB");
  latch("usb", 40, 20, "USB");
  latch("am", 40, 20, "AM");
  latch("fm", 40, 20, "FM");
  latch("imd", 40, 20, "IMD");
  latch("psk", 40, 20, "PSK");
  latch("rtty", 40, 20, "RTTY");
  latch("user", 40, 20, "USER");
  add("pic", "mode.png", 82, 11, titlePicture("MODE"));

  // AGC panel; the gain toggle reads 0dB while off and +10dB while on
  latch("agc", 40, 20, "AGC");
  latch("fast", 40, 20, "FAST");
  latch("med", 40, 20, "MED");
  latch("slow", 40, 20, "SLOW");
  add("pic", "0db_release_off.png", 40, 20, latchPicture("0dB", false, false));
  add("pic", "0db_press_off.png", 40, 20, latchPicture("0dB", false, true));
  add("pic", "10db_press_on.png", 40, 20, latchPicture("+10dB", true, true));
  add("pic", "10db_release_on.png", 40, 20, latchPicture("+10dB", true, false));
  add("pic", "agc.png", 40, 11, titlePicture("AGC"));

  // VFO panel
  latch("b_1", 45, 16, "1 Hz");
  latch("b_10", 45, 16, "10 Hz");
  latch("b_100", 45, 16, "100 Hz");
  add("pic", "vfo.png", 130, 130, drawKnob, true);

  // frequency readout
  for (int d = 0; d < 10; ++d) {
    add("pic", QString("%1b.png").arg(d), 30, 46, digitPicture(kDigitSegments[d]));
    add("pic", QString("0%1b.png").arg(d), 26, 46, digitPicture(kDigitSegments[d]));
  }
  add("pic", "10b.png", 30, 46, digitPicture(0));
  add("pic", "11b.png", 26, 46, digitPicture(0));
  add("pic", "ppb.png", 304, 46, readoutBackground(true));
  add("pic", "pnb.png", 304, 46, readoutBackground(false));
  add("pic", "minusb.png", 30, 46, minusPicture(true));
  add("pic", "minusnb.png", 30, 46, minusPicture(false));

  // S-meter
  add("pic", "on.png", 200, 10, [](QPainter& p, const QRect& r) { drawSMeterBar(p, r, true); });
  add("pic", "clip.png", 4, 10, drawPeak);
  add("pic", "back.png", 200, 20, drawSMeterScale);

  // processor-load meter
  add("pic", "progress_on01.png", 100, 10,
      [](QPainter& p, const QRect& r) { drawLoadBar(p, r, true); });
  add("pic", "progress_off01.png", 100, 10,
      [](QPainter& p, const QRect& r) { drawLoadBar(p, r, false); });

  // main window
  add("pic_main", "main_back.png", 1004, 400, drawMainBackground);
  add("pic_main", "main_back_up.png", 1004, 20, drawTitleStrip);
  add("pic_main", "icon_sdr.png", 33, 33, drawIcon, true);
  add("pic_main", "y_pos.png", 29, 11, titlePicture("YPOS"));
  add("pic_main", "af_sld.png", 29, 11, titlePicture("AF"));
  add("pic", "p_about.png", 24, 24, aboutBadge(false), true);
  add("pic", "p_about_over.png", 24, 24, aboutBadge(true), true);
  add("pic", "close_rep.png", 14, 14, windowButton(true, false));
  add("pic", "close_press.png", 14, 14, windowButton(true, true));
  add("pic", "min.png", 14, 14, windowButton(false, false));
  add("pic", "min_press.png", 14, 14, windowButton(false, true));
  add("pic", "sld_up_v_s.png", 29, 6, [](QPainter& p, const QRect& r) { drawVCap(p, r, true); });
  add("pic", "sld_track_v_s.png", 29, 93, drawVTrack);
  add("pic", "sld_down_v_s.png", 29, 6, [](QPainter& p, const QRect& r) { drawVCap(p, r, false); });
  add("pic", "tumb_v_s.png", 17, 9,
      [](QPainter& p, const QRect& r) { drawThumb(p, r, true, false); });
  add("pic", "tumb_over_v_s.png", 17, 9,
      [](QPainter& p, const QRect& r) { drawThumb(p, r, true, true); });
  latch("scale", 90, 20, "dB SCALE");
  push("mixer_wp.png", "mixer_wp_press.png", 83, 20, "MIXER PLAY");
  push("mixer_wr.png", "mixer_wr_press.png", 78, 20, "MIXER REC");
  push("options_release.png", "options_press.png", 64, 15, "OPTIONS");
  push("sav_set_release.png", "sav_set_press.png", 108, 15, "SAVE SETTINGS");
  push("about_release.png", "about_press.png", 52, 15, "ABOUT");
  push("help_release.png", "help_press.png", 40, 15, "HELP");

  // help window
  push("en_release.png", "en_press.png", 48, 20, "EN");
  push("bg_release.png", "bg_press.png", 48, 20, "BG");
  return t;
}

bool writeFile(const QString& path, const QByteArray& data) {
  // Leave an unchanged file alone so that its time stamp does not force
  // the resource compiler to run again.
  QFile old(path);
  if (old.open(QIODevice::ReadOnly) && old.readAll() == data) return true;
  old.close();
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(data) == data.size();
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: SkinPainter <output folder> [url picture list ...]\n");
    return 2;
  }
  const QString outDir = QString::fromLocal8Bit(argv[1]);

  std::vector<UrlPicture> urlPictures;
  for (int i = 2; i < argc; ++i) {
    QFile list(QString::fromLocal8Bit(argv[i]));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
      std::fprintf(stderr, "SkinPainter: cannot read %s\n", argv[i]);
      return 1;
    }
    int lineNo = 0;
    while (!list.atEnd()) {
      ++lineNo;
      const QString line = QString::fromUtf8(list.readLine()).trimmed();
      if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
      const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")));
      if (parts.size() != 2) {
        std::fprintf(stderr, "%s:%d: expected \"<page picture> <skin picture>\"\n", argv[i],
                     lineNo);
        return 1;
      }
      urlPictures.push_back(UrlPicture{parts.at(0), parts.at(1)});
    }
  }

  // Prefer the DejaVu file itself so the text looks the same on every
  // machine that has the package; otherwise whatever sans font is there.
  for (const char* file : {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    const QStringList fam = QFontDatabase::applicationFontFamilies(id);
    if (!fam.isEmpty()) {
      gFamily = fam.first();
      break;
    }
  }

  const std::vector<Picture> table = skinTable();
  QDir dir;
  for (const char* sub : {"pic", "pic_main"}) {
    if (!dir.mkpath(outDir + "/" + sub)) {
      std::fprintf(stderr, "SkinPainter: cannot create %s/%s\n", qPrintable(outDir), sub);
      return 1;
    }
  }

  QString qrc;
  QTextStream qs(&qrc);
  qs << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n";
  QStringList prefixes;
  for (const Picture& pic : table)
    if (!prefixes.contains(pic.prefix)) prefixes << pic.prefix;

  QStringList written;
  for (const QString& prefix : prefixes) {
    qs << "  <qresource prefix=\"/" << prefix << "\">\n";
    for (const Picture& pic : table) {
      if (pic.prefix != prefix) continue;
      const QString rel = pic.prefix + "/" + pic.name;
      if (written.contains(rel)) {
        std::fprintf(stderr, "SkinPainter: %s listed twice\n", qPrintable(rel));
        return 1;
      }
      written << rel;
      QImage img(pic.width, pic.height, QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::transparent);
      {
        QPainter p(&img);
        pic.draw(p, QRect(0, 0, pic.width, pic.height));
      }
      if (!pic.alpha) img = img.convertToFormat(QImage::Format_RGB32);
      QByteArray png;
      {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
      }
      if (!writeFile(outDir + "/" + rel, png)) {
        std::fprintf(stderr, "SkinPainter: cannot write %s\n", qPrintable(rel));
        return 1;
      }
      qs << "    <file alias=\"" << pic.name << "\">" << rel << "</file>\n";
    }
    qs << "  </qresource>\n";
  }

  qs << "  <qresource prefix=\"/url\">\n";
  for (const UrlPicture& u : urlPictures) {
    if (!written.contains(u.skinPicture)) {
      std::fprintf(stderr, "SkinPainter: %s names the unknown picture %s\n", qPrintable(u.urlName),
                   qPrintable(u.skinPicture));
      return 1;
    }
    qs << "    <file alias=\"" << u.urlName << "\">" << u.skinPicture << "</file>\n";
  }
  qs << "  </qresource>\n</RCC>\n";
  qs.flush();

  if (!writeFile(outDir + "/skin.qrc", qrc.toUtf8())) {
    std::fprintf(stderr, "SkinPainter: cannot write skin.qrc\n");
    return 1;
  }
  return 0;
}
