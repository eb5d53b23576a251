/*
 * Wraps Fusion and changes it at a few points: the overrides handle their own cases and leave the
 * rest to QProxyStyle. Construction also loads the application font, which affects the whole
 * application, not just this style. Colours enter through polish, which writes the palette; the
 * geometry overrides adjust what the base computes or replace it with fixed numbers.
 */
#include "TqStylePlastique.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QStyleFactory>

TqStylePlastique::TqStylePlastique()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
  // The path starts at the executable's folder, so the working directory doesn't matter, but the
  // application object must already exist. The result is ignored: if loading fails, the current
  // font stays.
  LoadApplicationFont(QCoreApplication::applicationDirPath() +
                      QStringLiteral("/settings/font/arial.ttf"));
}

bool TqStylePlastique::LoadApplicationFont(const QString& fontPath) {
  const int id = QFontDatabase::addApplicationFont(fontPath);
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  // A failed load gives id -1, for which Qt returns an empty list, so this one check covers that
  // too.
  if (families.isEmpty()) return false;
  QApplication::setFont(QFont(families.first(), 10, -1, false));
  return true;
}

void TqStylePlastique::polish(QPalette& palette) {
  struct RoleColour {
    QPalette::ColorRole role;
    QColor colour;
  };
  static const RoleColour roles[] = {
      {QPalette::Button, QColor(70, 70, 70)},    {QPalette::ButtonText, QColor(255, 255, 255)},
      {QPalette::Window, QColor(90, 90, 90)},    {QPalette::WindowText, QColor(255, 255, 255)},
      {QPalette::BrightText, QColor(0, 150, 0)}, {QPalette::Base, QColor(25, 25, 25)},
      {QPalette::Text, QColor(255, 255, 255)},   {QPalette::HighlightedText, QColor(255, 255, 255)},
      {QPalette::Highlight, QColor(80, 80, 80)}, {QPalette::Light, QColor(110, 110, 110)},
      {QPalette::Midlight, QColor(65, 65, 65)},  {QPalette::Dark, QColor(30, 30, 30)},
      {QPalette::Mid, QColor(20, 20, 20)},       {QPalette::Shadow, QColor(0, 0, 0)},
  };
  for (const RoleColour& rc : roles)
    palette.setBrush(QPalette::All, rc.role, QBrush(rc.colour, Qt::SolidPattern));

  // Disabled text and backgrounds share one dim grey, half the window's value.
  QBrush dim = palette.brush(QPalette::Window);
  // A factor of 200 halves the brightness: the window's 90, 90, 90 becomes 45, 45, 45. The
  // Disabled brushes must be set after the loop, which writes that group too and would overwrite
  // them.
  dim.setColor(dim.color().darker(200));
  palette.setBrush(QPalette::Disabled, QPalette::WindowText, dim);
  palette.setBrush(QPalette::Disabled, QPalette::Text, dim);
  palette.setBrush(QPalette::Disabled, QPalette::ButtonText, dim);
  palette.setBrush(QPalette::Disabled, QPalette::Base, dim);
  palette.setBrush(QPalette::Disabled, QPalette::Button, dim);
  palette.setBrush(QPalette::Disabled, QPalette::Mid, dim);

  QProxyStyle::polish(palette);
}

void TqStylePlastique::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
  if (element == PE_IndicatorBranch) {
    // Save and restore keep the amber pen out of the proxy call below, which runs for this element
    // as well.
    painter->save();
    painter->setPen(
        QPen(QBrush(QColor(255, 207, 0)), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    QCommonStyle::drawPrimitive(element, option, painter, widget);
    painter->restore();
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QRect TqStylePlastique::subElementRect(SubElement element, const QStyleOption* option,
                                       const QWidget* widget) const {
  QRect r = QProxyStyle::subElementRect(element, option, widget);
  // Moves the text down one pixel without changing its size.
  if (element == SE_HeaderLabel || element == SE_ItemViewItemText) r.translate(0, 1);
  return r;
}

int TqStylePlastique::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                  const QWidget* widget) const {
  // Fixed pixel counts, whatever the option or widget.
  switch (metric) {
    case PM_DefaultFrameWidth:
      return 2;
    case PM_HeaderMargin:
      return 2;
    case PM_HeaderGripMargin:
      return 5;
    case PM_FocusFrameVMargin:
      return 0;
    case PM_FocusFrameHMargin:
      return 4;
    case PM_LayoutVerticalSpacing:
      return 5;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

QSize TqStylePlastique::sizeFromContents(ContentsType type, const QStyleOption* option,
                                         const QSize& contentsSize, const QWidget* widget) const {
  QSize s = QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
  // Widens after the base has measured, so 100 pixels become 104.
  if (type == CT_ItemViewItem) s.setWidth(s.width() + 4);
  return s;
}
