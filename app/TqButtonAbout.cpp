/*
 * Draws one of two pictures depending on where the pointer is, and on a press runs a modal box
 * with the version, a mail link and the change list. The mouse handlers never paint: they hand a
 * picture to ShowImage, which stores it for the next paintEvent. The box is built from the same
 * public texts that other windows can read.
 */
#include "TqButtonAbout.h"

#include "MakerMail.h"
#include "VersionStr.h"

#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextEdit>
#include <QVBoxLayout>

TqButtonAbout::TqButtonAbout(int x, int y, QPixmap over, QPixmap normal, QWidget* parent)
    : QWidget(parent),
      VersionText(QString("version ") + VersionStr),
      TitleText("QM7TQ SDR "),
      YearsText("2009 - 2012") {
  overPicture = over;
  normalPicture = normal;
  // The size comes from the normal picture and must be fixed before the hit region below is
  // computed from width() and height(): 40 pixels wide gives columns 4 to 35.
  setFixedSize(normalPicture.width(), normalPicture.height());
  move(x, y);
  ShowImage(normalPicture);
  // Without tracking, Qt sends move events only while a button is held, and the picture would not
  // light up on hovering.
  setAttribute(Qt::WA_MouseTracking);
  // A 4-pixel border around the inner square does not light the picture.
  hit = QRegion(QRect(QPoint(4, 4), QPoint(width() - 5, height() - 5)));
}

// update() only schedules the repaint, so several calls in a row end in one paintEvent showing the
// last picture.
void TqButtonAbout::ShowImage(const QPixmap& picture) {
  currentPicture = picture;
  update();
}

// Fixed text that does not follow VersionStr: a new version needs its own entry here.
QString TqButtonAbout::ChangesText() {
  return QString(
      "CHANGES\n"
      "\n"
      "1. v0.50 - First public version: capture, spectrum display, LSB and USB.\n"
      "2. v0.52 - AM and FM demodulators.\n"
      "3. v0.54 - CW lower and CW upper modes with narrow filters.\n"
      "4. v0.56 - AGC with fast, medium and slow release.\n"
      "5. v0.58 - S-meter bar with peak hold.\n"
      "6. v0.60 - Fifteen band memories with centre frequency and tuning offset.\n"
      "7. v0.62 - Bandwidth panel with ten presets from 250 Hz to 25 kHz.\n"
      "8. v0.64 - Passband shift and fine bandwidth sliders.\n"
      "9. v0.66 - Nine-digit frequency readout.\n"
      "10. v0.68 - VFO knob with 1, 10 and 100 Hz steps.\n"
      "11. v0.70 - Options dialog: choice of capture and playback devices.\n"
      "12. v0.72 - Sample rates from 11025 Hz to 192000 Hz.\n"
      "13. v0.74 - I/Q channel swap and USB/LSB swap.\n"
      "14. v0.76 - Settings file: every choice is kept between runs.\n"
      "15. v0.78 - Playback latency and buffer polls in the options.\n"
      "16. v0.80 - Filter sizes selectable for slower processors.\n"
      "17. v0.82 - Processor-load meter.\n"
      "18. v0.84 - Second spectrum scale and vertical position slider.\n"
      "19. v0.86 - +10 dB audio gain; IMD, PSK, RTTY and USER mode buttons.\n"
      "20. v0.90 - Mixer buttons open the system's recording and playback mixer.\n"
      "21. v0.92 - Help window in English and Bulgarian; DC blocker on I and Q.");
}

void TqButtonAbout::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, currentPicture);
}

void TqButtonAbout::mouseMoveEvent(QMouseEvent* event) {
  if (hit.contains(event->position().toPoint()))
    ShowImage(overPicture);
  else
    ShowImage(normalPicture);
}

void TqButtonAbout::mousePressEvent(QMouseEvent* event) {
  // Any mouse button opens the box.
  if (QRect(0, 0, width(), height()).contains(event->position().toPoint())) {
    // Returns only once the box is closed, so the normal picture is set after that.
    ShowBox();
    ShowImage(normalPicture);
  }
}

void TqButtonAbout::ShowBox() {
  // Built anew at every opening and released when closed.
  QDialog* box = new QDialog(this);
  box->setWindowTitle(TitleText + VersionText);
  box->setFixedSize(450, 400);
  // Clears just this one flag and keeps the rest. It is done before the box is shown, since
  // changing window flags hides a visible window.
  box->setWindowFlags(box->windowFlags() & ~Qt::WindowContextHelpButtonHint);

  QVBoxLayout* layout = new QVBoxLayout(box);
  layout->setContentsMargins(4, 4, 4, 4);

  const QString mail = QString::fromLatin1(MakerMail);
  QLabel* label = new QLabel(box);
  label->setTextFormat(Qt::RichText);
  label->setText(TitleText + VersionText + "<br>" + YearsText + "<br>" +
                 "<a href=\"mailto:" + mail + "\">" + mail + "</a>");
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // A click on the address goes to the desktop's mail program instead of emitting linkActivated.
  label->setOpenExternalLinks(true);
  label->setAlignment(Qt::AlignHCenter);
  layout->addWidget(label, 0);

  QTextEdit* changes = new QTextEdit(box);
  changes->setReadOnly(true);
  changes->setPlainText(ChangesText());
  layout->addWidget(changes, 0);

  box->setWindowModality(Qt::ApplicationModal);
  box->exec();
  // Closing only hides the dialog; as a child of this widget it would otherwise stay, one more for
  // each opening.
  delete box;
}
