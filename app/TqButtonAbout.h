#pragma once

#include <QPixmap>
#include <QRegion>
#include <QString>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;

// The about widget: a small picture that lights up while the pointer is over
// its inner square and opens the modal about box when pressed. It also holds
// the program's identity texts, which the main window and the help window use.
class TqButtonAbout : public QWidget {
  Q_OBJECT

 public:
  TqButtonAbout(int x, int y, QPixmap over, QPixmap normal, QWidget* parent = nullptr);

  void ShowImage(const QPixmap& picture);
  static QString ChangesText();

  QString VersionText;
  QString TitleText;
  QString YearsText;

  QPixmap currentPixmap() const { return currentPicture; }
  QRegion hitArea() const { return hit; }

 public slots:
  void ShowBox();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap overPicture;
  QPixmap normalPicture;
  QPixmap currentPicture;
  QRegion hit;
};
