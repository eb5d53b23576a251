#pragma once

#include <QString>
#include <QWidget>

#include "AgcParms.h"

class TqButton_Left4;

// The AGC panel: the +10 dB gain toggle, the AGC on/off toggle and the three
// release speeds FAST, MED and SLOW as a radio group. Every report carries all
// three values of the gain control.
class TqAgcW : public QWidget {
  Q_OBJECT

 public:
  explicit TqAgcW(QWidget* parent);

  void SelectSpeed(int speed);
  // The three texts of the settings file: AGC flag, speed, gain flag.
  void SetAgcParms(QString agcFlag, QString speedText, QString gainFlag);

  // Buttons for owners and tests.
  TqButton_Left4* AgcButton() const { return m_agc; }
  TqButton_Left4* GainButton() const { return m_gain; }
  TqButton_Left4* SpeedButton(int speed) const;

 signals:
  void SendAgcParms(int agcOn, double release, bool gain10dB);

 private slots:
  void set_agc();
  void set_fast();
  void set_med();
  void set_slow();
  void set_gain_db();

 private:
  TqButton_Left4* m_agc;
  TqButton_Left4* m_fast;
  TqButton_Left4* m_med;
  TqButton_Left4* m_slow;
  TqButton_Left4* m_gain;

 public:
  // Read by the settings writer.
  bool agcOn = false;
  int speed = 2;  // stored whatever its value; only 0..2 is ever emitted
  bool gain10dB = false;
};
