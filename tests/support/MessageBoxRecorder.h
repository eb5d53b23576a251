#pragma once
// Stands in for a modal message box in tests: records each box that would
// have been shown, so a test can check the title and text without blocking.

#include <QList>
#include <QString>

class QWidget;

struct BoxCall {
  QString title;
  QString text;
};

inline QList<BoxCall> boxCalls;

inline void recordBox(QWidget*, const QString& title, const QString& text) {
  boxCalls.append({title, text});
}
