#pragma once

#include <QString>

class QHBoxLayout;
class QLayout;
class QWidget;
class TqButton_Left4;

// Building blocks shared by the panels made of latching picture buttons.
namespace TqPanelKit {

// A latching button, child of the panel, set up from the four pictures of one
// stem (":pic/<stem>_release_off.png" and so on) at (0, 0); the panel's
// layout places it.
TqButton_Left4* MakeButton(QWidget* panel, const QString& stem);

// Radio selection: `on` is latched on and every other one of the `count`
// buttons off, in their order. The forcing slots send no signal, so this
// never reaches back into the panel.
void Select(TqButton_Left4* const* buttons, int count, const TqButton_Left4* on);

// The buttons side by side in `columnCount` columns, filled across: column c
// holds buttons c, c + columnCount, c + 2 * columnCount and so on.
QHBoxLayout* Columns(TqButton_Left4* const* buttons, int count, int columnCount);

// The panel's frame: the title picture centred above `content`. Installed as
// the panel's layout.
QLayout* SetTitledLayout(QWidget* panel, const QString& titlePicture, QLayout* content);

}  // namespace TqPanelKit
