#pragma once

#include <QPixmap>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;

// Picture button whose hit area is its widget mask. It tracks a left click
// (press inside, release inside; moving out and back in between still
// counts) and reports it by the two signals; the pictures shown for the
// resting and the held state come from the concrete button.
class TqButtonBase : public QWidget {
  Q_OBJECT

 public:
  QPixmap currentPixmap() const { return m_current; }

 signals:
  void Press_Lift_Button_tq();
  void Release_Lift_Button_tq();

 protected:
  explicit TqButtonBase(QWidget* parent);

  // Size, place and shape the button after its resting picture, then show
  // the current resting picture.
  void Place(const QPixmap& shape, int x, int y);
  void showPicture(const QPixmap& picture);

  // The pictures of the current state, at rest and while held.
  virtual const QPixmap& restingPicture() const = 0;
  virtual const QPixmap& pressedPicture() const = 0;

  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap m_current;
  bool m_noPress = true;
  bool m_pointerInside = true;
};
