#pragma once
// Nine-digit frequency readout drawn from seven-segment digit pictures:
// a sign cell, then MHz, kHz and Hz groups (the decimal points belong to the
// background picture). It shows centre frequency + tuning offset in Hz.

#include <QPixmap>
#include <QString>
#include <QWidget>

class Tq9DigitsB01 : public QWidget {
  Q_OBJECT
 public:
  Tq9DigitsB01(QWidget* parent, int x, int y);

  // What a cell shows, for callers that check the readout without pixels:
  // a digit 0..9, or -1 for a blank cell. Cell 1 is the Hz units, cell 9 the
  // hundreds of MHz.
  int CellGlyph(int cell) const;
  // The picture currently shown in cell 1..9.
  const QPixmap& CellPicture(int cell) const;
  bool MinusShown() const { return minusShown_; }
  const QPixmap& SignPicture() const { return sign_; }
  // The readout as text: the sign ('-' or ' ') then cells 9..1, blanks as '_',
  // e.g. " __7001500".
  QString Text() const;
  int CenterOffset() const { return centerOffset_; }
  int LastValue() const { return lastValue_; }

  // Left edges of the cells (index 0 unused, 1..9 as the cells).
  static constexpr int kCellX[10] = {0, 278, 252, 226, 188, 158, 128, 90, 60, 30};

 public slots:
  void SetValue(int v);
  void SetCenterOffset(QString s);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void SetBackground(const QPixmap& p);
  void SetSign(const QPixmap& p);
  void SetDigit(int cell, const QPixmap& p, int glyph);

  QPixmap digit_[10];  // cells 1..9; index 0 unused
  int glyph_[10];
  QPixmap background_;
  QPixmap sign_;
  QPixmap wideBlank_;
  QPixmap narrowBlank_;
  QPixmap wideDigits_[10];
  QPixmap narrowDigits_[10];
  QPixmap backgroundPoints_;
  QPixmap backgroundNoPoints_;
  QPixmap minus_;
  QPixmap noMinus_;
  int signWidth_ = 0;
  int digitAreaWidth_ = 0;
  int digitHeight_ = 0;
  int centerOffset_ = 0;
  int lastValue_ = 0;
  bool minusShown_ = false;
};
