/*
 * Draws a signed nine-digit number from pictures loaded once in the constructor. The number is the
 * sum of a stored centre offset and the last value; changing either runs SetValue, which splits
 * the sum into decimal digits, fills the cells and requests a repaint. paintEvent only draws the
 * stored pictures. Each cell keeps its picture and its glyph side by side, so Text and CellGlyph
 * can report what is shown without reading pixels.
 */
#include "Tq9DigitsB01.h"

#include <QPainter>
#include <QRect>

#include <cstdint>

Tq9DigitsB01::Tq9DigitsB01(QWidget* parent, int x, int y) : QWidget(parent) {
  move(x, y);
  QWidget::setFixedSize(304, 46);

  wideBlank_ = QPixmap(QStringLiteral(":pic/10b.png"));
  narrowBlank_ = QPixmap(QStringLiteral(":pic/11b.png"));
  for (int d = 0; d < 10; ++d) wideDigits_[d] = QPixmap(QStringLiteral(":pic/%1b.png").arg(d));
  for (int d = 0; d < 10; ++d) narrowDigits_[d] = QPixmap(QStringLiteral(":pic/0%1b.png").arg(d));
  backgroundPoints_ = QPixmap(QStringLiteral(":pic/ppb.png"));
  backgroundNoPoints_ = QPixmap(QStringLiteral(":pic/pnb.png"));
  minus_ = QPixmap(QStringLiteral(":pic/minusb.png"));
  noMinus_ = QPixmap(QStringLiteral(":pic/minusnb.png"));

  // These sizes are taken from the pictures, so the loading above has to come first. They bound
  // the area that SetValue repaints.
  signWidth_ = minus_.width();
  digitAreaWidth_ = backgroundNoPoints_.width() - signWidth_;
  digitHeight_ = wideDigits_[0].height();

  SetBackground(backgroundPoints_);
  SetSign(noMinus_);
  minusShown_ = false;
  glyph_[0] = -1;
  for (int cell = 1; cell <= 3; ++cell) SetDigit(cell, narrowBlank_, -1);
  for (int cell = 4; cell <= 9; ++cell) SetDigit(cell, wideBlank_, -1);
  centerOffset_ = 0;
  lastValue_ = 0;
}

int Tq9DigitsB01::CellGlyph(int cell) const {
  if (cell < 1 || cell > 9) return -1;
  return glyph_[cell];
}

const QPixmap& Tq9DigitsB01::CellPicture(int cell) const {
  // A reference needs an object that outlives the call, so a cell out of range gets the unused
  // entry 0.
  if (cell < 1 || cell > 9) return digit_[0];
  return digit_[cell];
}

QString Tq9DigitsB01::Text() const {
  QString t(minusShown_ ? QLatin1Char('-') : QLatin1Char(' '));
  for (int cell = 9; cell >= 1; --cell)
    t += glyph_[cell] < 0 ? QLatin1Char('_') : QChar(QLatin1Char('0' + glyph_[cell]));
  return t;
}

void Tq9DigitsB01::SetBackground(const QPixmap& p) {
  background_ = p;
  update();
}

void Tq9DigitsB01::SetSign(const QPixmap& p) {
  sign_ = p;
  update(QRect(0, 0, 30, 46));
}

// Requests no repaint itself: SetValue fills all nine cells and then issues one update for the
// whole digit area.
void Tq9DigitsB01::SetDigit(int cell, const QPixmap& p, int glyph) {
  digit_[cell] = p;
  glyph_[cell] = glyph;
}

void Tq9DigitsB01::SetValue(int v) {
  lastValue_ = v;
  // The sum wraps as a 32-bit signed value rather than overflowing.
  const int f = static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(centerOffset_) + v));

  // The sign is settled before the early return below, so it follows the sum even when the digits
  // stay.
  minusShown_ = f < 0;
  SetSign(minusShown_ ? minus_ : noMinus_);

  // -2^31 has no positive counterpart: the cells keep what they show.
  if (f == INT32_MIN) return;
  const int a = f < 0 ? -f : f;

  // A sum of 7001500 leaves 500 here, stored units first as 0, 0, 5 in cells 1 to 3; the kHz group
  // becomes 1, 0, 0 and the MHz group 7.
  const int h = a % 1000;
  const int hz[3] = {h % 10, (h / 10) % 10, h / 100};
  for (int i = 0; i < 3; ++i) SetDigit(1 + i, narrowDigits_[hz[i]], hz[i]);

  const int k = (a / 1000) % 1000;
  const int khz[3] = {k % 10, (k / 10) % 10, k / 100};
  for (int i = 0; i < 3; ++i) SetDigit(4 + i, wideDigits_[khz[i]], khz[i]);

  // Leading MHz zeros are blank; a frequency of 1 GHz or more loses its
  // thousands of MHz.
  const int m = (a / 1000000) % 1000;
  const int units = m % 10;
  const int tens = (m / 10) % 10;
  const int hundreds = m / 100;
  SetDigit(7, wideDigits_[units], units);
  if (hundreds == 0)
    SetDigit(9, wideBlank_, -1);
  else
    SetDigit(9, wideDigits_[hundreds], hundreds);
  // A zero in the tens is blanked only when the hundreds are blank too: 105 MHz keeps its middle
  // zero, while 7 MHz shows a single digit.
  if (tens == 0 && hundreds == 0)
    SetDigit(8, wideBlank_, -1);
  else
    SetDigit(8, wideDigits_[tens], tens);

  update(QRect(signWidth_, 0, digitAreaWidth_, digitHeight_));
}

void Tq9DigitsB01::SetCenterOffset(QString s) {
  bool ok = false;
  const int c = s.toInt(&ok, 10);
  // Text that is no whole number, or one beyond the int range, counts as offset 0. Replaying the
  // last value then brings the readout up to date.
  centerOffset_ = ok ? c : 0;
  SetValue(lastValue_);
}

void Tq9DigitsB01::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The background goes first, since later pictures are painted over earlier ones.
  p.drawPixmap(0, 0, background_);
  p.drawPixmap(0, 0, sign_);
  for (int cell = 1; cell <= 9; ++cell) p.drawPixmap(kCellX[cell], 0, digit_[cell]);
}
