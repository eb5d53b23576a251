/*
 * Builds a fixed-size help window: two picture buttons around a title and mail link, above a text
 * browser. Each button's signal leads to a slot that points the browser at one language's page, so
 * the browser's source is the only state that changes after construction.
 */
#include "TqHelpSdr.h"

#include "MakerMail.h"
#include "TqButton_Left2.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

TqHelpSdr::TqHelpSdr(QString title, QWidget* parent) : QWidget(parent) {
  setFixedSize(750, 600);
  // Centred on the desktop, 50 pixels above its middle.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->geometry();
    // On a 1920 x 1080 screen this gives x = 585 and y = 240 - 50 = 190.
    move((desktop.width() - 750) / 2, (desktop.height() - 600) / 2 - 50);
  }
  setWindowIcon(QIcon(QPixmap(":pic_main/icon_sdr.png")));
  setWindowTitle("Help " + title);

  browser = new QTextBrowser;
  browser->setReadOnly(true);

  const QString mail = QString::fromLatin1(MakerMail);
  QLabel* label = new QLabel;
  label->setTextFormat(Qt::RichText);
  label->setText(title + "<br>" + "<a href=\"mailto:" + mail + "\">" + mail + "</a>");
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  label->setOpenExternalLinks(true);
  label->setAlignment(Qt::AlignHCenter);

  enButton = new TqButton_Left2(this);
  enButton->SetupButton_tq(QPixmap(":pic/en_release.png"), QPixmap(":pic/en_press.png"), 0, 0);
  connect(enButton, &TqButton_Left2::Release_Lift_Button_tq, this, &TqHelpSdr::SetText_en);

  bgButton = new TqButton_Left2(this);
  bgButton->SetupButton_tq(QPixmap(":pic/bg_release.png"), QPixmap(":pic/bg_press.png"), 0, 0);
  connect(bgButton, &TqButton_Left2::Release_Lift_Button_tq, this, &TqHelpSdr::SetText_bg);

  QHBoxLayout* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setAlignment(Qt::AlignCenter);
  top->setSpacing(40);
  top->addWidget(enButton, 0);
  top->addWidget(label, 0);
  top->addWidget(bgButton, 0);

  QVBoxLayout* main = new QVBoxLayout;
  main->setContentsMargins(4, 4, 4, 4);
  setLayout(main);
  // The browser and the label were made without a parent. Adding them to a layout already set on
  // this window makes them its children, so they are deleted with it.
  main->addLayout(top);
  main->addWidget(browser);

  // The selector keeps the dark background to the browser; the label and buttons are not affected.
  setStyleSheet("QTextBrowser { background: rgb(60, 60, 60); }");

  // Shows the English page before any button is pressed; the browser must exist by now.
  SetText_en();
}

TqHelpSdr::~TqHelpSdr() = default;

// Opening a page by its resource path lets its relative picture names resolve
// to the pictures stored beside it.
void TqHelpSdr::SetText_en() { browser->setSource(QUrl::fromLocalFile(":url/help_en.html")); }

void TqHelpSdr::SetText_bg() { browser->setSource(QUrl::fromLocalFile(":url/help_bg.html")); }
