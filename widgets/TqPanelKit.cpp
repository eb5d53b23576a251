/*
 * Makes latching picture buttons, arranges them in columns, then stacks the columns under a title
 * and installs the result on the panel; Select moves the latch within such a group.
 */
#include "TqPanelKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "TqButton_Left4.h"

namespace TqPanelKit {

TqButton_Left4* MakeButton(QWidget* panel, const QString& stem) {
  auto* b = new TqButton_Left4(panel);
  const QString base = QStringLiteral(":pic/") + stem;
  b->SetupButton_tq(QPixmap(base + "_release_off.png"), QPixmap(base + "_press_on.png"),
                    QPixmap(base + "_release_on.png"), QPixmap(base + "_press_off.png"), 0, 0);
  return b;
}

// The match is by pointer, so an `on` that is not among the buttons releases the whole group.
void Select(TqButton_Left4* const* buttons, int count, const TqButton_Left4* on) {
  for (int k = 0; k < count; ++k) {
    if (buttons[k] == on)
      buttons[k]->Press_Button_tq();
    else
      buttons[k]->Release_Button_tq();
  }
}

QHBoxLayout* Columns(TqButton_Left4* const* buttons, int count, int columnCount) {
  auto* columns = new QHBoxLayout;
  columns->setContentsMargins(1, 1, 1, 1);
  columns->setSpacing(1);
  for (int c = 0; c < columnCount; ++c) {
    auto* col = new QVBoxLayout;
    col->setContentsMargins(1, 1, 1, 1);
    col->setSpacing(1);
    // With ten buttons in two columns, column 0 takes 0, 2, 4, 6, 8 and column 1 the odd ones.
    for (int k = c; k < count; k += columnCount) col->addWidget(buttons[k]);
    columns->addLayout(col);
  }
  return columns;
}

QLayout* SetTitledLayout(QWidget* panel, const QString& titlePicture, QLayout* content) {
  // Created without a parent; setLayout below makes it a child of the panel, which then owns it.
  auto* title = new QLabel;
  title->setPixmap(QPixmap(titlePicture));

  auto* box = new QVBoxLayout;
  box->setContentsMargins(1, 1, 1, 1);
  box->setSpacing(1);
  box->addWidget(title, 0, Qt::AlignCenter);
  box->addLayout(content);
  panel->setLayout(box);
  return box;
}

}  // namespace TqPanelKit
