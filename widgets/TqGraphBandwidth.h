#pragma once
// Small sketch of the receive passband inside the bandwidth panel: a green
// trapezoid on a baseline beside (or around) a red carrier line, and the
// caption "NORMAL" or "SWAPPED". Its pixel scale follows the selected preset,
// not the actual bandwidth, so narrowing and shift read as movement.

#include <QPointF>
#include <QWidget>

#include <array>

class TqGraphBandwidth : public QWidget {
  Q_OBJECT
 public:
  explicit TqGraphBandwidth(QWidget* parent);

  void SetPassband(int bandwidth, int centre, int mode, int presetWidth, bool swap);

  int MarkerX() const { return markerX_; }
  double Narrowing() const { return narrowing_; }
  double PixelShift() const { return pixelShift_; }
  bool Swapped() const { return swap_; }
  QString Caption() const;
  // The six outline points as the next paint draws them.
  std::array<QPointF, 6> Outline();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void UpdateOutline();

  int markerX_ = 56;
  int mode_ = -1;
  std::array<QPointF, 6> outline_{};
  double narrowing_ = 0.0;
  double pixelShift_ = 0.0;
  bool swap_ = false;
};
