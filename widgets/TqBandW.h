#pragma once

#include <QString>
#include <QWidget>

#include "BandMemory.h"

class TqButton_Left4;

// The band panel: fifteen latching picture buttons in a radio group, and the
// band memories (centre frequency, tuning offset, bandwidth preset and mode
// id of every band). Selecting a band reports its memory by SendBand.
class TqBandW : public QWidget {
  Q_OBJECT

 public:
  TqBandW(int x, int y, QWidget* parent);

  void SelectBand(int band);

  void SetBandVfo(int offsetHz, int band);
  void SetBandMode(int modeId);
  void SetBandBandwidth(QString presetIndex);

  QString GetCenterFrqs() const;
  QString GetBandwidths() const;
  QString GetMods() const;
  QString GetVfoFrqs(int currentOffsetHz);

  void LoadCenterFrqs(QString text);
  void LoadBandwidths(QString text);
  void LoadVfoFrqs(QString text);
  void LoadMods(QString text);

  // The button of a band, for owners and tests; nullptr outside 0..14.
  TqButton_Left4* Button(int band) const;

  // The selected band, 0 to 14.
  int CurrentBand = 0;

 public slots:
  void SetNewCenterFrq(QString text);

 signals:
  void SendBand(QString centre, QString offset, int previousBand, int bandwidthIndex, int modeId);

 private slots:
  void set_b1_8();
  void set_b3_5();
  void set_b5_3();
  void set_b7();
  void set_b10();
  void set_b14();
  void set_b18();
  void set_b21();
  void set_b24();
  void set_b28();
  void set_b50();
  void set_b70();
  void set_b144();
  void set_b430();
  void set_b0();

 private:
  TqButton_Left4* m_buttons[BandMemory::BandCount];
  BandMemory m_memory;
};
