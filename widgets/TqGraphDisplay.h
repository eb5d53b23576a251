#pragma once
// The spectrum panel and main tuning surface: the latest spectrum frame as a
// closed polygon over a dB grid, a frequency scale with 1 kHz ticks and MHz
// labels, the receive passband shade and the tuning cursor. Clicks, drags,
// the wheel and the VFO knob move the cursor; every move is reported by
// Send_Tune with the tuning offset in Hz.
//
// Grid, scale and labels only change when their inputs change, so they are
// drawn once into a cached picture; a frame only rewrites the polygon.

#include <QFont>
#include <QFontMetrics>
#include <QLine>
#include <QPixmap>
#include <QPolygon>
#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>

class QPainter;

class TqGraphDisplay : public QWidget {
  Q_OBJECT
 public:
  TqGraphDisplay(int x, int y, QWidget* parent);
  ~TqGraphDisplay() override;

  // Frame length in values (the display's width in pixels).
  static constexpr int kFrameLength = 990;

  // Read by the main window and the settings writer. While frames are drawn
  // it lies within what their rate can show (see ApplyTune).
  int TuningOffset = 0;  // Hz; +f is f Hz right of the display centre
  bool ScaleFlag = false;
  int YOffset = 0;  // vertical-position slider value - 50

  void SetCenterFrq(QString hz);
  void SetPassband(int widthHz, int centreHz);
  void SetDemodMode(int mode);
  void SetScale(bool on);

  // Computed geometry, for callers that check the display without pixels.
  const QVector<QLine>& GridLines() const { return gridLines_; }
  const QVector<int>& GridLabelValues() const { return gridLabelValues_; }
  const QVector<int>& GridLabelBaselines() const { return gridLabelBaselines_; }
  const QVector<QLine>& ScaleLines() const { return scaleLines_; }
  const QVector<int>& LabelColumns() const { return labelColumns_; }
  const QVector<double>& LabelValues() const { return labelValues_; }
  int LabelCount() const { return labelCount_; }
  QString LabelText(int i) const;
  bool ScaleBuilt() const { return scaleBuilt_; }
  int HalfLabelWidth() const { return halfLabelWidth_; }
  const QPolygon& Trace() const { return polygon_; }
  int CursorColumn() const { return cursorColumn_; }
  double HzPerPixel() const { return hzPerPixel_; }
  int SampleRate() const { return sampleRate_; }
  bool FrameSeen() const { return frameSeen_; }
  bool FillFlag() const { return fillFlag_; }
  bool ShadeOnLowerSide() const;
  // First and last column of the passband shade.
  int ShadeFirstColumn() const;
  int ShadeLastColumn() const;

  // Draws a trace polygon with the painter's pen and brush, odd-even
  // filled, pixel for pixel as QPainter::drawPolygon would, but faster for
  // the display's own trace (one point per column, closed along the bottom).
  static void DrawTrace(QPainter& p, const QPolygon& trace);
  static constexpr int kStripColumns = 32;

 public slots:
  // Takes ownership of values (from new double[]) and releases it.
  void SetValue(int count, double* values);
  void SetupGraph(QString sampleRate, bool fill, bool swap);
  void SetVfo(int delta);
  void SetDirectFrq(int hz);
  void SetYpos(int value);

 signals:
  void Send_Tune(int hz);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void ApplyTune(int hz);
  // The largest tuning offset, either way, that the sample rate can show,
  // and an offset held within it.
  int OffsetLimit() const;
  int WithinSpan(long long hz) const;
  void BuildDbGrid();
  void BuildFrqScale(int sampleRate);
  void TuneToPointer(int x);
  void RenderBackground();
  // The shade's first column before it is held on the int range; its width
  // in pixels goes to `pixels`.
  long long ShadeColumns(long long* pixels) const;

  int passbandWidth_ = 2400;
  int passbandCentre_ = 1400;
  int mode_ = 3;
  bool swap_ = false;
  QPolygon polygon_;
  QColor fillColour_;
  int cursorColumn_ = kFrameLength / 2;
  bool frameSeen_ = false;
  double hzPerPixel_ = 44100 / 992.0;
  int centreColumn_ = kFrameLength / 2;
  int sampleRate_ = 44100;
  int yScale_ = 1;
  QVector<QLine> scaleLines_;
  QVector<int> labelColumns_;
  int labelBaseline_ = 141;
  QVector<double> labelValues_;
  int labelCount_ = 3;
  int halfLabelWidth_ = 0;
  double centreMHz_ = 0.0;
  int scaleBaseline_ = 120;
  int longTickEnd_ = 130;
  int shortTickEnd_ = 125;
  QVector<QLine> gridLines_;
  QVector<int> gridLabelValues_;
  QVector<int> gridLabelBaselines_;
  int dbBase_ = 50;
  QFont displayFont_;
  std::unique_ptr<QFontMetrics> fontMetrics_;
  bool fillFlag_ = true;

  bool scaleBuilt_ = false;  // no MHz labels until the scale is first built
  QPixmap background_;       // grid, scale and labels
  bool backgroundDirty_ = true;
};
