// The application style: palette, branch pen, metrics, item geometry and the
// application font.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QtTest>

#include "TqStylePlastique.h"

// Fusion with the application style's metrics and nothing else: the
// reference for the geometry the style itself moves.
class SameMetricsFusion : public QProxyStyle {
 public:
  // QProxyStyle takes over the Fusion style created here and makes itself that style's proxy. The
  // metrics style is only borrowed and has to outlive this object.
  explicit SameMetricsFusion(const QStyle* metrics)
      : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), m_metrics(metrics) {}
  // Fusion asks its proxy for margins and widths, so its requests land here and its rectangles are
  // worked out with the application style's numbers. Without this, differing metrics would show up
  // in the comparison along with the shifts under test.
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    return m_metrics->pixelMetric(metric, option, widget);
  }

 private:
  // Not owned: itemGeometry passes the style that the application owns.
  const QStyle* m_metrics;
};

// The slots depend on their order. initTestCase saves the untouched font,
// withoutFontFileDefaultFontStays installs the style, and the tests after it read the palette,
// metrics and geometry from QApplication. Without that installation they would examine the
// platform's default style.
class tst_style : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void withoutFontFileDefaultFontStays();
  void palette_data();
  void palette();
  void disabledColours_data();
  void disabledColours();
  void metrics_data();
  void metrics();
  void itemGeometry();
  void branchIndicatorDrawnInAmber();
  void fontFileBesideExecutableBecomesApplicationFont();

 private:
  QFont m_defaultFont;
  TqStylePlastique* m_style = nullptr;
};

// This has to happen before the first TqStylePlastique is built, since its constructor can replace
// the application font.
void tst_style::initTestCase() { m_defaultFont = QApplication::font(); }

void tst_style::withoutFontFileDefaultFontStays() {
  // A precondition: with a font file in this place the constructor would load it, and the
  // comparison with the default font would mean nothing.
  QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/settings/font/arial.ttf"));
  m_style = new TqStylePlastique;
  QApplication::setStyle(m_style);  // the application owns it from here
  QCOMPARE(QApplication::font(), m_defaultFont);
  QCOMPARE(QApplication::style(), static_cast<QStyle*>(m_style));
}

void tst_style::palette_data() {
  // The roles travel as plain int and are cast back to QPalette::ColorRole in the test.
  QTest::addColumn<int>("role");
  QTest::addColumn<QColor>("colour");
  QTest::newRow("Button") << int(QPalette::Button) << QColor(70, 70, 70);
  QTest::newRow("ButtonText") << int(QPalette::ButtonText) << QColor(255, 255, 255);
  QTest::newRow("Window") << int(QPalette::Window) << QColor(90, 90, 90);
  QTest::newRow("WindowText") << int(QPalette::WindowText) << QColor(255, 255, 255);
  QTest::newRow("BrightText") << int(QPalette::BrightText) << QColor(0, 150, 0);
  QTest::newRow("Base") << int(QPalette::Base) << QColor(25, 25, 25);
  QTest::newRow("Text") << int(QPalette::Text) << QColor(255, 255, 255);
  QTest::newRow("HighlightedText") << int(QPalette::HighlightedText) << QColor(255, 255, 255);
  QTest::newRow("Highlight") << int(QPalette::Highlight) << QColor(80, 80, 80);
  QTest::newRow("Light") << int(QPalette::Light) << QColor(110, 110, 110);
  QTest::newRow("Midlight") << int(QPalette::Midlight) << QColor(65, 65, 65);
  QTest::newRow("Dark") << int(QPalette::Dark) << QColor(30, 30, 30);
  QTest::newRow("Mid") << int(QPalette::Mid) << QColor(20, 20, 20);
  QTest::newRow("Shadow") << int(QPalette::Shadow) << QColor(0, 0, 0);
}

void tst_style::palette() {
  QFETCH(int, role);
  QFETCH(QColor, colour);
  // What the application's widgets get once the style is installed.
  const QPalette pal = QApplication::palette();
  // Active and Inactive must agree, so a window does not change colours when it loses focus. The
  // Disabled group differs and has its own test.
  QCOMPARE(pal.color(QPalette::Active, QPalette::ColorRole(role)), colour);
  QCOMPARE(pal.color(QPalette::Inactive, QPalette::ColorRole(role)), colour);
  // A new widget takes its palette from the application, which shows that the colours reach
  // widgets and not only QApplication.
  QWidget w;
  QCOMPARE(w.palette().color(QPalette::Active, QPalette::ColorRole(role)), colour);
}

void tst_style::disabledColours_data() {
  QTest::addColumn<int>("role");
  QTest::addColumn<QColor>("colour");
  // Six roles share this grey when disabled. The two "stays" rows keep the colours they have in
  // the enabled palette.
  const QColor dim(45, 45, 45);
  QTest::newRow("WindowText") << int(QPalette::WindowText) << dim;
  QTest::newRow("Text") << int(QPalette::Text) << dim;
  QTest::newRow("ButtonText") << int(QPalette::ButtonText) << dim;
  QTest::newRow("Base") << int(QPalette::Base) << dim;
  QTest::newRow("Button") << int(QPalette::Button) << dim;
  QTest::newRow("Mid") << int(QPalette::Mid) << dim;
  QTest::newRow("Window stays") << int(QPalette::Window) << QColor(90, 90, 90);
  QTest::newRow("Light stays") << int(QPalette::Light) << QColor(110, 110, 110);
}

void tst_style::disabledColours() {
  QFETCH(int, role);
  QFETCH(QColor, colour);
  QCOMPARE(QApplication::palette().color(QPalette::Disabled, QPalette::ColorRole(role)), colour);
}

void tst_style::metrics_data() {
  QTest::addColumn<int>("metric");
  QTest::addColumn<int>("value");
  QTest::newRow("DefaultFrameWidth") << int(QStyle::PM_DefaultFrameWidth) << 2;
  QTest::newRow("HeaderMargin") << int(QStyle::PM_HeaderMargin) << 2;
  QTest::newRow("HeaderGripMargin") << int(QStyle::PM_HeaderGripMargin) << 5;
  QTest::newRow("FocusFrameVMargin") << int(QStyle::PM_FocusFrameVMargin) << 0;
  QTest::newRow("FocusFrameHMargin") << int(QStyle::PM_FocusFrameHMargin) << 4;
  QTest::newRow("LayoutVerticalSpacing") << int(QStyle::PM_LayoutVerticalSpacing) << 5;
  // The metrics that are passed through are compared with a fresh Fusion at run time, because
  // their values can depend on the screen and platform. The factory hands the style to the caller,
  // so it is held in a unique_ptr and freed when the rows are built.
  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  QTest::newRow("other: ScrollBarExtent")
      << int(QStyle::PM_ScrollBarExtent) << fusion->pixelMetric(QStyle::PM_ScrollBarExtent);
  QTest::newRow("other: IndicatorWidth")
      << int(QStyle::PM_IndicatorWidth) << fusion->pixelMetric(QStyle::PM_IndicatorWidth);
}

void tst_style::metrics() {
  QFETCH(int, metric);
  QFETCH(int, value);
  QCOMPARE(QApplication::style()->pixelMetric(QStyle::PixelMetric(metric)), value);
}

void tst_style::itemGeometry() {
  QStyle* style = QApplication::style();
  // The reference takes its metrics from the installed style, so what differs between the two is
  // what that style adds on top of Fusion.
  SameMetricsFusion reference(style);
  QStyle* fusion = &reference;

  QStyleOptionViewItem item;
  item.rect = QRect(0, 0, 120, 20);
  item.text = QStringLiteral("Sound Input Output");
  // Without HasDisplay the common style code leaves the text out when it measures an item, and
  // there would be no text rectangle to compare.
  item.features = QStyleOptionViewItem::HasDisplay;
  item.fontMetrics = QFontMetrics(QApplication::font());
  const QRect plainText = fusion->subElementRect(QStyle::SE_ItemViewItemText, &item);
  // The text sits one pixel lower than Fusion puts it, with its size and x unchanged.
  QCOMPARE(style->subElementRect(QStyle::SE_ItemViewItemText, &item), plainText.translated(0, 1));

  const QSize plainSize = fusion->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize());
  // Guards the next comparison: an item measured as empty would make the 4 extra pixels of width
  // say little.
  QVERIFY(plainSize.width() > 0);
  QCOMPARE(style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize()),
           QSize(plainSize.width() + 4, plainSize.height()));

  QStyleOptionHeader header;
  header.rect = QRect(0, 0, 80, 22);
  header.text = QStringLiteral("Device");
  header.fontMetrics = item.fontMetrics;
  // Header labels get the same shift of one pixel down.
  QCOMPARE(style->subElementRect(QStyle::SE_HeaderLabel, &header),
           fusion->subElementRect(QStyle::SE_HeaderLabel, &header).translated(0, 1));

  // Everything else is Fusion's.
  QStyleOptionButton button;
  button.rect = QRect(0, 0, 80, 24);
  button.text = QStringLiteral("OK");
  button.fontMetrics = item.fontMetrics;
  QCOMPARE(style->subElementRect(QStyle::SE_PushButtonContents, &button),
           fusion->subElementRect(QStyle::SE_PushButtonContents, &button));
  QCOMPARE(style->sizeFromContents(QStyle::CT_PushButton, &button, QSize(30, 16)),
           fusion->sizeFromContents(QStyle::CT_PushButton, &button, QSize(30, 16)));
}

void tst_style::branchIndicatorDrawnInAmber() {
  // On a black image and with a blue pen, amber can only come from the style.
  QImage img(40, 40, QImage::Format_RGB32);
  img.fill(Qt::black);
  QStyleOption opt;
  opt.rect = img.rect();
  opt.palette = QApplication::palette();
  // State_Children marks a row that has children, the case in which a branch gets its expander.
  opt.state = QStyle::State_Children | QStyle::State_Item | QStyle::State_Enabled;
  {
    // The inner block ends the painter before the pixels are read.
    QPainter p(&img);
    p.setPen(Qt::blue);  // must come back after the branch is drawn
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorBranch, &opt, &p);
    QCOMPARE(p.pen().color(), QColor(Qt::blue));
  }
  // Only exact matches count, so blended edge pixels are left out; one pure amber pixel is enough.
  int amber = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y) == QColor(255, 207, 0)) ++amber;
  QVERIFY(amber > 0);
}

void tst_style::fontFileBesideExecutableBecomesApplicationFont() {
  const QString source = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (!QFile::exists(source)) QSKIP("no font file to stand in for arial.ttf");
  const QString dir = QCoreApplication::applicationDirPath() + "/settings/font";
  const QString target = dir + "/arial.ttf";
  QVERIFY(QDir().mkpath(dir));
  // QFile::copy refuses to overwrite, so a leftover from an earlier run has to go first.
  QFile::remove(target);
  QVERIFY(QFile::copy(source, target));

  auto* style = new TqStylePlastique;
  // The file is removed straight after the constructor has read it and before any comparison,
  // because a failing QCOMPARE returns at once. A file left behind would fail
  // withoutFontFileDefaultFontStays on the next run. rmpath then removes the directories upwards
  // as long as they are empty.
  QFile::remove(target);
  QDir().rmpath(dir);

  const QFont f = QApplication::font();
  // The family name comes from inside the font file, not from the name arial.ttf it was copied to.
  QCOMPARE(f.family(), QStringLiteral("DejaVu Sans"));
  QCOMPARE(f.pointSize(), 10);
  QVERIFY(!f.italic());
  QCOMPARE(QWidget().font().family(), QStringLiteral("DejaVu Sans"));
  // This style was never passed to setStyle, so the test still owns it.
  delete style;

  // An unreadable file changes nothing.
  QApplication::setFont(m_defaultFont);
  // The default font was put back just before, so the comparison after this call would expose a
  // change made by the failed load.
  QVERIFY(!TqStylePlastique::LoadApplicationFont(QStringLiteral("/nonexistent/arial.ttf")));
  QCOMPARE(QApplication::font(), m_defaultFont);
}

QTEST_MAIN(tst_style)
#include "tst_style.moc"
