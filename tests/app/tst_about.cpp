// The about widget: identity texts, the hover square inside its border, the
// about box on a press of any button, and the change history.

#include "TqButtonAbout.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>

namespace {

// A pointer move with no button held, as mouse tracking delivers it.
void moveTo(QWidget* w, const QPoint& pos) {
  // Sent directly rather than posted, so the widget has handled the move when this returns.
  QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
}

QPixmap filled(const QColor& c) {
  QPixmap p(24, 24);
  p.fill(c);
  return p;
}

// The two flags start at the opposite of what the test expects, so a value that was not read fails
// the check.
struct SeenBox {
  QString title;
  QSize size;
  QString label;
  QString changes;
  bool helpButton = true;
  bool appModal = false;
};

// Runs `action`, which should open the modal about box, records what the box
// shows and closes it.
QList<SeenBox> openBoxes(const std::function<void()>& action) {
  // The modal box keeps action from returning, so a timer running in the box's own event loop has
  // to read and close it. If no box opens, the list stays empty and the caller's size check fails.
  QList<SeenBox> seen;
  QTimer closer;
  closer.setInterval(10);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // A tick may come before the box is up; the next one tries again.
    if (!box) return;
    SeenBox s;
    s.title = box->windowTitle();
    s.size = box->size();
    s.label = box->findChild<QLabel*>()->text();
    s.changes = box->findChild<QTextEdit*>()->toPlainText();
    s.helpButton = box->windowFlags() & Qt::WindowContextHelpButtonHint;
    s.appModal = box->windowModality() == Qt::ApplicationModal;
    // With SDR_SHOTS naming a directory, a picture of the box is saved there.
    const QString shot = qEnvironmentVariable("SDR_SHOTS");
    if (!shot.isEmpty()) box->grab().save(shot + "/about_box.png");
    seen.append(s);
    // Ends the box's event loop, which lets action return; the values were copied beforehand.
    box->reject();
  });
  closer.start();
  action();
  return seen;
}

}  // namespace

class TestAbout : public QObject {
  Q_OBJECT

 private slots:
  void identityTexts();
  void hoverOnlyInsideTheBorder_data();
  void hoverOnlyInsideTheBorder();
  void anyButtonOpensTheBox_data();
  void anyButtonOpensTheBox();
  void changeHistoryHasHeadingAndTwentyOneEntries();
};

void TestAbout::identityTexts() {
  TqButtonAbout about(3, 4, filled(Qt::yellow), filled(Qt::gray));
  QCOMPARE(about.TitleText, QString("QM7TQ SDR "));
  QCOMPARE(about.VersionText, QString("version 0.92"));
  QVERIFY(!about.YearsText.isEmpty());
  QCOMPARE(about.size(), QSize(24, 24));
  QCOMPARE(about.pos(), QPoint(3, 4));
  QVERIFY(about.hasMouseTracking());
}

// The inner area runs from 4 to 19 in a 24-pixel widget. The rows sit on both sides of its edge: 3
// is border and 4 inside, 19 inside and 20 border.
void TestAbout::hoverOnlyInsideTheBorder_data() {
  QTest::addColumn<QPoint>("pos");
  QTest::addColumn<bool>("hover");
  QTest::newRow("corner") << QPoint(0, 0) << false;
  QTest::newRow("border left") << QPoint(3, 12) << false;
  QTest::newRow("border bottom") << QPoint(12, 20) << false;
  QTest::newRow("inner top-left") << QPoint(4, 4) << true;
  QTest::newRow("inner bottom-right") << QPoint(19, 19) << true;
  QTest::newRow("centre") << QPoint(12, 12) << true;
}

void TestAbout::hoverOnlyInsideTheBorder() {
  QFETCH(QPoint, pos);
  QFETCH(bool, hover);
  const QPixmap over = filled(Qt::yellow);
  const QPixmap normal = filled(Qt::gray);
  TqButtonAbout about(0, 0, over, normal);
  about.show();
  QVERIFY(QTest::qWaitForWindowExposed(&about));

  // Enter on the inside first, so a move onto the border must switch back.
  moveTo(&about, QPoint(12, 12));
  // Copies of a pixmap share its cache key, so equal keys mean the very picture passed in, not one
  // that merely looks the same.
  QCOMPARE(about.currentPixmap().cacheKey(), over.cacheKey());
  moveTo(&about, pos);
  QCOMPARE(about.currentPixmap().cacheKey(), hover ? over.cacheKey() : normal.cacheKey());
  // Checks what is painted, not just what is stored; the centre is sampled wherever the pointer
  // went, since the whole picture changes.
  QCOMPARE(about.grab().toImage().pixelColor(12, 12),
           hover ? QColor(Qt::yellow) : QColor(Qt::gray));
}

void TestAbout::anyButtonOpensTheBox_data() {
  QTest::addColumn<Qt::MouseButton>("button");
  QTest::newRow("left") << Qt::LeftButton;
  QTest::newRow("right") << Qt::RightButton;
  QTest::newRow("middle") << Qt::MiddleButton;
}

void TestAbout::anyButtonOpensTheBox() {
  QFETCH(Qt::MouseButton, button);
  const QPixmap over = filled(Qt::yellow);
  const QPixmap normal = filled(Qt::gray);
  TqButtonAbout about(0, 0, over, normal);
  about.show();
  QVERIFY(QTest::qWaitForWindowExposed(&about));
  moveTo(&about, QPoint(12, 12));
  QCOMPARE(about.currentPixmap().cacheKey(), over.cacheKey());

  // Only a press is sent, with no release, so a box that waited for a full click would not open
  // and the list would be empty.
  const QList<SeenBox> seen =
      openBoxes([&] { QTest::mousePress(&about, button, {}, QPoint(12, 12)); });
  QCOMPARE(seen.size(), 1);
  const SeenBox& box = seen.first();
  QCOMPARE(box.title, QString("QM7TQ SDR version 0.92"));
  QCOMPARE(box.size, QSize(450, 400));
  QVERIFY(!box.helpButton);
  QVERIFY(box.appModal);
  QVERIFY(box.label.startsWith("QM7TQ SDR version 0.92<br>" + about.YearsText + "<br>"));
  QVERIFY(box.label.contains("href=\"mailto:"));
  QVERIFY(box.label.contains("@example.org"));
  QCOMPARE(box.changes, TqButtonAbout::ChangesText());
  // Closed box: the normal picture, though the pointer still rests inside.
  QCOMPARE(about.currentPixmap().cacheKey(), normal.cacheKey());

  // A second opening shows the same content, and the box is built anew.
  const QList<SeenBox> again = openBoxes([&] { about.ShowBox(); });
  QCOMPARE(again.size(), 1);
  QCOMPARE(again.first().label, box.label);
  QCOMPARE(again.first().changes, box.changes);
  // A closed box must not stay behind as a child of the widget, or each opening would add another.
  QVERIFY(about.findChildren<QDialog*>().isEmpty());
}

void TestAbout::changeHistoryHasHeadingAndTwentyOneEntries() {
  const QString text = TqButtonAbout::ChangesText();
  QVERIFY(!text.endsWith('\n'));
  const QStringList lines = text.split('\n');
  // The heading, an empty line and 21 entries; a trailing newline would add an empty element,
  // hence the check above.
  QCOMPARE(lines.size(), 23);
  QCOMPARE(lines.at(0), QString("CHANGES"));
  QCOMPARE(lines.at(1), QString());
  // Entry i stands at index i + 1: entry 1 at index 2, entry 21 at index 22, the last.
  for (int i = 1; i <= 21; ++i)
    QVERIFY2(lines.at(i + 1).startsWith(QString("%1. ").arg(i)), qPrintable(lines.at(i + 1)));
  QVERIFY(lines.last().contains("0.92"));
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
