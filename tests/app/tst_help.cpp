// The help window: its frame, the English page first, the Bulgarian page
// after its button (kept across hide and show), and every picture of both
// pages found beside the page it belongs to.

#include "TqButton_Left2.h"
#include "TqHelpSdr.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

namespace {

// Pictures in a text document are fragments with an image format, so every fragment of every block
// is looked at; repeated names are kept.
QStringList imageNames(QTextDocument* doc) {
  QStringList names;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (f.isImageFormat()) names.append(f.toImageFormat().name());
    }
  }
  return names;
}

// The resource may come as a decoded image or as the raw bytes of the file, so both are tried.
// Bytes that do not decode give a null image, which the caller checks for.
QImage loadedImage(QTextBrowser* browser, const QString& name) {
  const QVariant v = browser->loadResource(QTextDocument::ImageResource, QUrl(name));
  if (v.canConvert<QImage>() && !v.value<QImage>().isNull()) return v.value<QImage>();
  return QImage::fromData(v.toByteArray());
}

QList<TqButton_Left2*> languageButtons(TqHelpSdr& help) {
  QList<TqButton_Left2*> buttons = help.findChildren<TqButton_Left2*>();
  // findChildren promises no order by position; sorting by x puts the English button at index 0
  // and the Bulgarian one at index 1.
  std::sort(buttons.begin(), buttons.end(),
            [](TqButton_Left2* a, TqButton_Left2* b) { return a->x() < b->x(); });
  return buttons;
}

}  // namespace

class TestHelp : public QObject {
  Q_OBJECT

 private slots:
  void windowFrame();
  void englishFirstThenBulgarian();
  void pagesShowTheirPictures_data();
  void pagesShowTheirPictures();
};

// The name is passed with its trailing space, which has to survive in both the title and the
// label.
void TestHelp::windowFrame() {
  TqHelpSdr help("QM7TQ SDR ");
  QCOMPARE(help.windowTitle(), QString("Help QM7TQ SDR "));
  QCOMPARE(help.size(), QSize(750, 600));
  QVERIFY(help.isWindow());
  QVERIFY(!help.windowIcon().isNull());
  QLabel* label = help.findChild<QLabel*>();
  QVERIFY(label);
  QVERIFY(label->text().startsWith("QM7TQ SDR <br><a href=\"mailto:"));
  QVERIFY(label->text().contains("@example.org"));
  QVERIFY(label->openExternalLinks());
}

void TestHelp::englishFirstThenBulgarian() {
  TqHelpSdr help("QM7TQ SDR ");
  help.show();
  QVERIFY(QTest::qWaitForWindowExposed(&help));
  QTextBrowser* browser = help.browserWidget();
  QCOMPARE(browser->source().toLocalFile(), QString(":url/help_en.html"));
  QVERIFY(browser->toPlainText().contains("System requirements"));

  const QList<TqButton_Left2*> buttons = languageButtons(help);
  QCOMPARE(buttons.size(), 2);
  QCOMPARE(buttons.at(0)->size(), QSize(48, 20));
  // The middle of a 48 by 20 button.
  QTest::mouseClick(buttons.at(1), Qt::LeftButton, {}, QPoint(24, 10));
  QCOMPARE(browser->source().toLocalFile(), QString(":url/help_bg.html"));
  // Declared UTF-8: the Cyrillic title comes through intact.
  QCOMPARE(browser->documentTitle(), QString::fromUtf8("QM7TQ SDR - Помощ"));

  // Pictures are saved only when SDR_SHOTS names a directory; the checks do not depend on them.
  const QString shot = qEnvironmentVariable("SDR_SHOTS");
  if (!shot.isEmpty()) {
    help.grab().save(shot + "/help_bg.png");
    // The whole page, beyond what the window shows.
    QTextDocument* doc = browser->document();
    QImage page(doc->size().toSize(), QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so whatever the page leaves unpainted needs a
    // colour first.
    page.fill(QColor(60, 60, 60));
    QPainter painter(&page);
    doc->drawContents(&painter);
    // Painting has to be finished before the image is saved.
    painter.end();
    page.save(shot + "/help_bg_page.png");
  }

  // Closing only hides; the page shown last comes back.
  help.close();
  help.show();
  QCOMPARE(browser->source().toLocalFile(), QString(":url/help_bg.html"));

  // Going back to English shows that the buttons work in both directions, and still do after the
  // window was hidden.
  QTest::mouseClick(buttons.at(0), Qt::LeftButton, {}, QPoint(24, 10));
  QCOMPARE(browser->source().toLocalFile(), QString(":url/help_en.html"));
  if (!shot.isEmpty()) help.grab().save(shot + "/help_en.png");
}

void TestHelp::pagesShowTheirPictures_data() {
  QTest::addColumn<bool>("bulgarian");
  QTest::addColumn<int>("pictures");
  QTest::newRow("en") << false << 1;
  QTest::newRow("bg") << true << 17;
}

void TestHelp::pagesShowTheirPictures() {
  QFETCH(bool, bulgarian);
  TqHelpSdr help("QM7TQ SDR ");
  // English needs no click, being the page a new window starts with. The window is not shown here,
  // so the pages must load without that.
  if (bulgarian) QTest::mouseClick(languageButtons(help).at(1), Qt::LeftButton, {}, QPoint(24, 10));
  QTextBrowser* browser = help.browserWidget();
  const QString prefix = bulgarian ? "help_bg_html_" : "help_en_html_";

  const QStringList names = imageNames(browser->document());
  // QTEST compares with the row's "pictures" column; the cast gives the size the column's type,
  // int.
  QTEST(int(names.size()), "pictures");
  for (const QString& name : names) {
    // The prefix ties each picture to its language, so a page that borrowed the other page's
    // picture fails even though the file exists.
    QVERIFY2(name.startsWith(prefix), qPrintable(name));
    // A relative name: it resolves only against the page's own path.
    const QImage image = loadedImage(browser, name);
    QVERIFY2(!image.isNull(), qPrintable(name));
    QVERIFY(image.width() > 0 && image.height() > 0);
  }
}

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
