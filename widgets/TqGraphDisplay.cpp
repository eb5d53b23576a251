#include "TqGraphDisplay.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>
#include <QtMath>

#include <climits>
#include <cmath>

namespace {

constexpr int kWidth = TqGraphDisplay::kFrameLength;  // 990
constexpr int kHeight = 145;
constexpr int kHalfWidth = kWidth / 2;  // 495

// Truncates toward zero like a plain cast, but stays defined for values out
// of the int range and for NaN (a rate of 0 makes the pixel scale 0).
int TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

// Largest multiple of a (a > 0) that is not above v.
int FloorMultiple(int v, int a) {
  int q = v / a;
  if (v % a != 0 && v < 0) --q;
  return q * a;
}

constexpr long long kColumnLimit = INT_MAX / 2;

int ClampColumn(long long column) {
  return static_cast<int>(qBound(-kColumnLimit, column, kColumnLimit));
}

int TextToInt(const QString& s) {
  bool ok = false;
  const int v = s.toInt(&ok, 10);
  return ok ? v : 0;
}

}  // namespace

TqGraphDisplay::TqGraphDisplay(int x, int y, QWidget* parent) : QWidget(parent) {
  polygon_ = QPolygon(kFrameLength + 2);
  polygon_.fill(QPoint(0, 0));
  fillColour_ = QColor(0, 0, 225, 90);
  move(x, y);
  setFixedSize(kWidth, kHeight);
  // Each paint starts with the opaque grid picture over the whole display:
  // the window beneath never needs painting for a new frame.
  setAttribute(Qt::WA_OpaquePaintEvent);

  frameSeen_ = false;
  TuningOffset = 0;
  sampleRate_ = 44100;

  scaleLines_ = QVector<QLine>(45, QLine(0, 0, 0, 0));
  labelColumns_ = QVector<int>(3, 0);
  labelValues_ = QVector<double>(3, 0.0);
  labelCount_ = 3;
  labelBaseline_ = kHeight - 4;
  scaleBaseline_ = kHeight - 25;
  longTickEnd_ = kHeight - 15;
  shortTickEnd_ = kHeight - 20;

  displayFont_ = font();
  displayFont_.setPointSize(9);
  setFont(displayFont_);
  fontMetrics_ = std::make_unique<QFontMetrics>(displayFont_);
  halfLabelWidth_ = fontMetrics_->horizontalAdvance(QStringLiteral("0.000")) / 2;
  centreMHz_ = 0.0;

  yScale_ = 1;
  ScaleFlag = false;
  YOffset = 0;
  dbBase_ = 50;
  BuildDbGrid();

  hzPerPixel_ = 44100 / 992.0;
  passbandWidth_ = 2400;
  passbandCentre_ = 1400;
  swap_ = false;
  mode_ = 3;
  fillFlag_ = true;
  update();
}

TqGraphDisplay::~TqGraphDisplay() = default;

QString TqGraphDisplay::LabelText(int i) const {
  if (i < 0 || i >= labelValues_.size()) return QString();
  return QStringLiteral("%1").arg(labelValues_[i], 0, 'f', 3);
}

bool TqGraphDisplay::ShadeOnLowerSide() const {
  if (!swap_) return mode_ == 0 || mode_ == 2;
  return mode_ == 1 || mode_ == 3 || mode_ == 6;
}

// The shade's columns are summed in 64 bits: a rate of 0 makes the pixel
// scale 0, and then the passband's offset and width in pixels are the int
// limits. The result is held within +-(2^30 - 1), far beyond the screen, so
// the painter's width (last - first + 1) also fits an int.
long long TqGraphDisplay::ShadeColumns(long long* pixels) const {
  const long long t = TruncToInt((passbandCentre_ - passbandWidth_ / 2) / hzPerPixel_);
  const long long p = TruncToInt(passbandWidth_ / hzPerPixel_);
  *pixels = p;
  return ShadeOnLowerSide() ? cursorColumn_ - t - p : cursorColumn_ + t;
}

int TqGraphDisplay::ShadeFirstColumn() const {
  long long p = 0;
  return ClampColumn(ShadeColumns(&p));
}

int TqGraphDisplay::ShadeLastColumn() const {
  long long p = 0;
  const long long first = ShadeColumns(&p);
  return ClampColumn(first + p - 1);
}

void TqGraphDisplay::SetCenterFrq(QString hz) {
  centreMHz_ = TextToInt(hz) / 1000000.0;
  BuildFrqScale(sampleRate_);
}

void TqGraphDisplay::SetPassband(int widthHz, int centreHz) {
  passbandWidth_ = widthHz;
  passbandCentre_ = centreHz;
}

void TqGraphDisplay::SetDemodMode(int mode) { mode_ = mode; }

void TqGraphDisplay::SetScale(bool on) {
  ScaleFlag = on;
  yScale_ = on ? 2 : 1;
  BuildDbGrid();
}

void TqGraphDisplay::SetYpos(int value) {
  YOffset = value - 50;
  BuildDbGrid();
}

void TqGraphDisplay::SetupGraph(QString sampleRate, bool fill, bool swap) {
  swap_ = swap;
  fillFlag_ = fill;
  sampleRate_ = TextToInt(sampleRate);
  frameSeen_ = false;
}

void TqGraphDisplay::BuildDbGrid() {
  const int a = yScale_ * (ScaleFlag ? 10 : 20);
  const int n = kHeight / a - 1;
  const int d = yScale_ * (YOffset + (ScaleFlag ? dbBase_ : 0));
  const int y0 = FloorMultiple(20 + d, a);

  gridLines_.resize(n);
  gridLabelValues_.resize(n);
  gridLabelBaselines_.resize(n);
  for (int i = 0; i < n; ++i) {
    const int y = y0 - d + i * a;
    gridLines_[i] = QLine(0, y, kWidth, y);
    gridLabelValues_[i] = -(y0 + i * a) / yScale_;
    gridLabelBaselines_[i] = y - 2;
  }
  backgroundDirty_ = true;
}

void TqGraphDisplay::BuildFrqScale(int rate) {
  int n = rate / 1000 + 1;
  if (n < 1) n = 1;
  const int m = n / 2;

  scaleLines_ = QVector<QLine>(n, QLine(0, 0, 0, 0));
  scaleLines_[0] = QLine(0, scaleBaseline_, kWidth, scaleBaseline_);
  scaleLines_[m] = QLine(kHalfWidth, scaleBaseline_, kHalfWidth, longTickEnd_);

  const bool wide = rate > 96000;
  const int ticksPerLabel = wide ? 10 : 5;
  const double step = wide ? 0.01 : 0.005;

  const int l = TruncToInt(wide ? rate / 10000.0 : rate / 5000.0);
  labelCount_ = (l % 2 == 0) ? l + 1 : l;
  if (labelCount_ < 1) labelCount_ = 1;
  labelColumns_ = QVector<int>(labelCount_, 0);
  labelValues_ = QVector<double>(labelCount_, 0.0);
  const int k = labelCount_ / 2;
  labelValues_[k] = centreMHz_;
  labelColumns_[k] = kHalfWidth - halfLabelWidth_;

  // Right of the centre.
  double value = centreMHz_;
  int slot = k;
  for (int i = m + 1; i <= n - 1; ++i) {
    const double t = (i - m) * 1000.0;
    const int x = TruncToInt(t / hzPerPixel_ + kHalfWidth);
    if ((i - m) % ticksPerLabel == 0) {
      scaleLines_[i] = QLine(x, scaleBaseline_, x, longTickEnd_);
      if (++slot < labelCount_) {
        value += step;
        labelValues_[slot] = value;
        labelColumns_[slot] = TruncToInt(kHalfWidth + t / hzPerPixel_ - halfLabelWidth_);
      }
    } else {
      scaleLines_[i] = QLine(x, scaleBaseline_, x, shortTickEnd_);
    }
  }

  // Left of the centre.
  value = centreMHz_;
  slot = k;
  for (int i = m - 1; i >= 1; --i) {
    const double t = (m - i) * 1000.0;
    const int x = TruncToInt(kHalfWidth - t / hzPerPixel_);
    if ((m - i) % ticksPerLabel == 0) {
      scaleLines_[i] = QLine(x, scaleBaseline_, x, longTickEnd_);
      if (--slot >= 0) {
        value -= step;
        labelValues_[slot] = value;
        labelColumns_[slot] = TruncToInt(kHalfWidth - t / hzPerPixel_ - halfLabelWidth_);
      }
    } else {
      scaleLines_[i] = QLine(x, scaleBaseline_, x, shortTickEnd_);
    }
  }

  scaleBuilt_ = true;
  backgroundDirty_ = true;
}

void TqGraphDisplay::SetValue(int count, double* values) {
  std::unique_ptr<double[]> frame(values);  // ours from here on, whatever happens
  if (!frame || count != kFrameLength) return;

  if (!frameSeen_) {
    cursorColumn_ = count / 2;
    hzPerPixel_ = sampleRate_ / static_cast<double>(count);
    centreColumn_ = count / 2;
    frameSeen_ = true;
    BuildFrqScale(sampleRate_);
    ApplyTune(TuningOffset);
  }

  // Column x shows element 989 - x; the polygon closes one pixel below the
  // last row.
  QPoint* pts = polygon_.data();
  pts[0] = QPoint(0, kHeight);
  for (int j = 1; j <= kFrameLength; ++j) {
    double v = YOffset + frame[kFrameLength - j];
    if (std::isnan(v)) v = 1e6;  // a broken value drops out of sight
    v = qBound(-1e6, v, 1e6);
    pts[j] = QPoint(j - 1, -static_cast<int>(v));
  }
  pts[kFrameLength + 1] = QPoint(kFrameLength - 1, kHeight);

  frame.reset();
  update();
}

// The mixer brings the point -offset of the captured band to 0 Hz, and the
// readout names centre + offset. Inside +-rate/2 every offset is a mix of
// its own, so the readout names the one frequency that is heard. At exactly
// +-rate/2 both signs multiply each sample by -1, one sound under two
// readouts a whole rate apart, and beyond it the mix repeats every rate Hz
// while the readout runs on. So the limit is the last whole Hz below rate/2,
// (rate - 1) / 2 for even and odd rates alike; the cursor is then still
// drawn in the first or the last column.
int TqGraphDisplay::OffsetLimit() const { return sampleRate_ > 0 ? (sampleRate_ - 1) / 2 : 0; }

int TqGraphDisplay::WithinSpan(long long hz) const {
  const long long limit = OffsetLimit();
  return static_cast<int>(qBound(-limit, hz, limit));
}

// Every offset that reaches the engine and the readout passes here, at the
// rate the display draws.
void TqGraphDisplay::ApplyTune(int hz) {
  if (!frameSeen_) return;
  hz = WithinSpan(hz);
  emit Send_Tune(hz);
  TuningOffset = hz;
  cursorColumn_ = TruncToInt(hz / hzPerPixel_ + centreColumn_);
}

// The knob and the wheel stop at the edge of the rate in force, even before
// a frame is drawn, and their sum cannot run past the int range.
void TqGraphDisplay::SetVfo(int delta) {
  TuningOffset = WithinSpan(static_cast<long long>(TuningOffset) + delta);
  ApplyTune(TuningOffset);
}

// A band's stored offset may come before the rate it was tuned at: at
// start-up the saved band is recalled before the saved rate is set up. So
// while no frame is drawn it is kept as given; the first frame, at the rate
// then in force, brings it inside the span.
void TqGraphDisplay::SetDirectFrq(int hz) {
  TuningOffset = hz;
  ApplyTune(hz);
}

void TqGraphDisplay::TuneToPointer(int x) {
  const int c = ShadeOnLowerSide() ? -passbandCentre_ : passbandCentre_;
  ApplyTune(TruncToInt((x - centreColumn_) * hzPerPixel_ - c));
}

void TqGraphDisplay::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && frameSeen_) TuneToPointer(qFloor(event->position().x()));
}

void TqGraphDisplay::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() == Qt::LeftButton && frameSeen_)
    TuneToPointer(qFloor(event->position().x()));
}

void TqGraphDisplay::wheelEvent(QWheelEvent* event) {
  // Either orientation tunes; a standard notch of 120 moves 40 Hz.
  const QPoint d = event->angleDelta();
  const int delta = d.y() != 0 ? d.y() : d.x();
  TuningOffset = WithinSpan(static_cast<long long>(TuningOffset) + delta / 3);
  ApplyTune(TuningOffset);
  event->accept();
}

void TqGraphDisplay::RenderBackground() {
  const qreal dpr = devicePixelRatioF();
  if (background_.size() != QSize(qRound(kWidth * dpr), qRound(kHeight * dpr)))
    background_ = QPixmap(qRound(kWidth * dpr), qRound(kHeight * dpr));
  background_.setDevicePixelRatio(dpr);
  background_.fill(QColor(250, 250, 250));

  QPainter p(&background_);
  p.setFont(displayFont_);

  p.setPen(QPen(QColor(0, 0, 0, 70), 0));
  p.drawLines(gridLines_);
  for (int i = 0; i < gridLines_.size(); ++i) {
    const QString text = QStringLiteral("%1dB").arg(gridLabelValues_[i]);
    const int baseline = gridLabelBaselines_[i];
    p.drawText(2, baseline, text);
    p.drawText(kWidth - 2 - fontMetrics_->horizontalAdvance(text), baseline, text);
  }

  p.setPen(QPen(Qt::black, 0));
  p.drawLines(scaleLines_);
  if (scaleBuilt_) {
    for (int i = 0; i < labelCount_; ++i)
      p.drawText(labelColumns_[i], labelBaseline_, LabelText(i));
  }
  backgroundDirty_ = false;
}

void TqGraphDisplay::DrawTrace(QPainter& p, const QPolygon& trace) {
  // The toolkit's scan converter keeps each scanline's crossings in a tree
  // that a trace running left to right degrades into a list: a noisy trace
  // crosses a scanline hundreds of times, and filling it in one piece costs
  // time quadratic in that. Strips of kStripColumns columns, each closed
  // along a common floor, cover the same pixels once each (a strip's sides
  // fall between pixel centres) at linear cost; the outline is then drawn
  // over them in one piece, as before. Anything but a trace of one point
  // per column closed along the bottom is drawn in one piece.
  const QPoint* pts = trace.constData();
  bool columns = p.brush().style() != Qt::NoBrush && trace.size() == kFrameLength + 2 &&
                 pts[0] == QPoint(0, kHeight) &&
                 pts[kFrameLength + 1] == QPoint(kFrameLength - 1, kHeight);
  for (int x = 0; columns && x < kFrameLength; ++x) columns = pts[x + 1].x() == x;
  if (!columns) {
    p.drawPolygon(trace, Qt::OddEvenFill);
    return;
  }

  const QPoint* column = pts + 1;  // the point of column x at column[x]
  // Below the trace's lowest point every column is filled: one rectangle
  // there (the toolkit fills it as fast as it fills anything), and the
  // strips closed along its top.
  int lowest = column[0].y();
  for (int x = 1; x < kFrameLength; ++x) lowest = qMax(lowest, column[x].y());
  const int floor = qMin(lowest, int(kHeight));
  QPoint strip[kStripColumns + 3];
  const QPen pen = p.pen();
  const QBrush brush = p.brush();
  p.setPen(Qt::NoPen);
  if (floor < kHeight) p.fillRect(QRect(0, floor, kFrameLength - 1, kHeight - floor), brush);
  for (int a = 0; a < kFrameLength - 1; a += kStripColumns) {
    const int b = qMin(a + kStripColumns, kFrameLength - 1);
    int n = 0;
    strip[n++] = QPoint(a, floor);
    for (int x = a; x <= b; ++x) strip[n++] = column[x];
    strip[n++] = QPoint(b, floor);
    p.drawPolygon(strip, n, Qt::OddEvenFill);
  }
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(trace, Qt::OddEvenFill);
  p.setBrush(brush);
}

void TqGraphDisplay::paintEvent(QPaintEvent*) {
  if (backgroundDirty_ || background_.devicePixelRatio() != devicePixelRatioF()) RenderBackground();

  QPainter p(this);
  p.drawPixmap(0, 0, background_);

  p.save();
  p.setPen(QPen(Qt::black, 0));
  p.setBrush(fillFlag_ ? QBrush(fillColour_) : QBrush(Qt::NoBrush));
  if (ScaleFlag) {
    // A value v lands at device y = 2 * (-(YOffset + v) - 50).
    p.scale(1, 2);
    p.translate(0, -dbBase_);
  }
  DrawTrace(p, polygon_);

  const int first = ShadeFirstColumn();
  const int width = ShadeLastColumn() - first + 1;
  if (width > 0) p.fillRect(QRect(first, 0, width, kHeight), QColor(0, 0, 250, 30));

  p.drawLine(cursorColumn_, 0, cursorColumn_, kHeight);
  p.restore();
}
