#pragma once

#include <QProxyStyle>

// The application style: Fusion underneath, a dark grey palette, an amber
// tree-branch pen, a few changed metrics and item geometries, and the
// application font taken from settings/font/arial.ttf beside the executable
// when that file is there.
class TqStylePlastique : public QProxyStyle {
  Q_OBJECT

 public:
  TqStylePlastique();

  void polish(QPalette& palette) override;
  using QProxyStyle::polish;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  QRect subElementRect(SubElement element, const QStyleOption* option,
                       const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                         const QWidget* widget = nullptr) const override;

  // Loads the font file at fontPath and makes its first family, 10 points,
  // the application font. Returns false (and changes nothing) when the
  // file is missing or holds no usable font.
  static bool LoadApplicationFont(const QString& fontPath);
};
