/*
 * Converts a passband in Hz to a trapezoid in pixels. SetPassband stores marker, narrowing and
 * shift and requests a repaint; UpdateOutline turns them into points when paintEvent or Outline()
 * needs them. Both choose their formulas through SideOf, so they agree on the side for the stored
 * mode and swap flag.
 */
#include "TqGraphBandwidth.h"

#include <QPainter>
#include <QPen>

namespace {

constexpr int kW = 113;
constexpr int kH = 35;

enum class Side { Upper, Lower, Centred, None };

// Swap exchanges upper and lower and leaves the centred modes as they are. Modes outside 0..6,
// such as the initial -1, give None.
Side SideOf(int mode, bool swap) {
  const bool lowerMode = mode == 0 || mode == 2;
  const bool upperMode = mode == 1 || mode == 3 || mode == 6;
  if (mode == 4 || mode == 5) return Side::Centred;
  if (upperMode) return swap ? Side::Lower : Side::Upper;
  if (lowerMode) return swap ? Side::Upper : Side::Lower;
  return Side::None;
}

}  // namespace

TqGraphBandwidth::TqGraphBandwidth(QWidget* parent) : QWidget(parent) {
  QFont f = font();
  f.setPointSize(7);
  setFont(f);
  setFixedSize(kW, kH);
  markerX_ = kW / 2;
}

QString TqGraphBandwidth::Caption() const {
  return swap_ ? QStringLiteral("SWAPPED") : QStringLiteral("NORMAL");
}

void TqGraphBandwidth::SetPassband(int bandwidth, int centre, int mode, int presetWidth,
                                   bool swap) {
  mode_ = mode;
  swap_ = swap;
  // The inner division is in whole numbers: a preset of 2400 gives 2400 / 113 = 21, so 42 Hz per
  // pixel. A preset below 113 would make the scale 0.
  const double k = 2 * (presetWidth / kW);  // Hz per pixel

  switch (SideOf(mode, swap)) {
    case Side::Upper:
    case Side::Lower:
      markerX_ = SideOf(mode, swap) == Side::Upper ? 13 : kW - 13;
      narrowing_ = ((presetWidth - bandwidth) / 2) / k;
      // Distance of the near edge from the carrier: centre 1400 and width 2400 leave 200 Hz, about
      // 4.8 pixels at that scale.
      pixelShift_ = (centre - bandwidth / 2) / k;
      break;
    case Side::Centred:
      markerX_ = kW / 2;
      // Both ends move in here, so each takes half of what the single moving end takes in the
      // other modes.
      narrowing_ = ((presetWidth - bandwidth) / 2) / k * 0.5;
      pixelShift_ = centre / k;
      break;
    case Side::None:
      break;  // keeps the previous shape
  }
  // With preset 250 the scale is 4 Hz per pixel, and a 400 Hz shift would be 100 pixels, putting
  // the far foot at 13 + 100 + 46 = 159, outside the widget. Halved, it lands at 109.
  if (presetWidth <= 250) pixelShift_ *= 0.5;
  update();
}

void TqGraphBandwidth::UpdateOutline() {
  const double m = markerX_;
  const double n = narrowing_;
  const double s = pixelShift_;
  double x[4];
  switch (SideOf(mode_, swap_)) {
    case Side::Upper:
      // The foot near the carrier moves with the shift alone; narrowing pulls in the far slope.
      // The lower side mirrors this.
      x[0] = m + s;
      x[1] = m + s + 10;
      x[2] = m + s + 36 - n;
      x[3] = m + s + 46 - n;
      break;
    case Side::Lower:
      x[0] = m - 46 - s + n;
      x[1] = m - 36 - s + n;
      x[2] = m - 10 - s;
      x[3] = m - s;
      break;
    case Side::Centred:
      x[0] = m - 23 - s + n;
      x[1] = m - 13 - s + n;
      x[2] = m + 13 - s - n;
      x[3] = m + 23 - s - n;
      break;
    case Side::None:
      return;  // the previous points are drawn again
  }
  outline_[0] = QPointF(5, 30);
  outline_[1] = QPointF(x[0], 30);
  outline_[2] = QPointF(x[1], 10);
  outline_[3] = QPointF(x[2], 10);
  outline_[4] = QPointF(x[3], 30);
  outline_[5] = QPointF(108, 30);
}

std::array<QPointF, 6> TqGraphBandwidth::Outline() {
  UpdateOutline();
  return outline_;
}

void TqGraphBandwidth::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.save();
  p.fillRect(rect(), QColor(60, 60, 60));

  p.setPen(QColor(200, 200, 200));
  if (swap_)
    p.drawText(QPointF(33.0, 9.0), QStringLiteral("SWAPPED"));
  else
    p.drawText(QPointF(37.0, 9.0), QStringLiteral("NORMAL"));

  UpdateOutline();
  p.setPen(QColor(0, 255, 0));
  p.drawPolyline(outline_.data(), static_cast<int>(outline_.size()));

  p.setPen(QColor(255, 0, 0));
  p.drawLine(markerX_, 32, markerX_, 5);

  p.setPen(QColor(100, 100, 100));
  p.drawRect(0, 0, kW - 1, kH - 1);
  p.restore();
}
