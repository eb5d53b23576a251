#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;
class TqButton_Left2;

// The help window: the user guide in English or Bulgarian, two HTML pages
// compiled into the program, chosen with two picture buttons.
class TqHelpSdr : public QWidget {
  Q_OBJECT

 public:
  explicit TqHelpSdr(QString title, QWidget* parent = nullptr);
  ~TqHelpSdr() override;

  QTextBrowser* browserWidget() const { return browser; }

 private slots:
  void SetText_en();
  void SetText_bg();

 private:
  QTextBrowser* browser;
  TqButton_Left2* enButton;
  TqButton_Left2* bgButton;
};
