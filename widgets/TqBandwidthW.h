#pragma once

#include <QString>
#include <QWidget>

#include "BandwidthPresets.h"

class QLabel;
class TqButton_Left4;
class TqGraphBandwidth;
class TqSlider_H;

// The bandwidth panel: ten latching preset buttons, a fine slider that narrows
// the chosen preset down to the next lower one, a shift slider that moves the
// passband, two labels and the passband sketch. Every change ends in one
// SendBandwidth(width, passband centre, preset index text, store).
class TqBandwidthW : public QWidget {
  Q_OBJECT

 public:
  TqBandwidthW(int x, int y, QWidget* parent);

  void SelectBandwidth(int index, int mode, bool store);
  void SetDemodMode(int mode, bool store);
  void SetSwap(bool swap);

  // Children, for owners and tests.
  TqButton_Left4* PresetButton(int index) const;
  TqSlider_H* FineSlider() const { return m_fine; }
  TqSlider_H* ShiftSlider() const { return m_shift; }
  QLabel* BandwidthLabel() const { return m_bandwidthLabel; }
  QLabel* ShiftLabel() const { return m_shiftLabel; }
  TqGraphBandwidth* Sketch() const { return m_sketch; }

 signals:
  void SendBandwidth(int bandwidth, int centre, QString presetIndex, bool store);

 private slots:
  void set_bw250();
  void set_bw500();
  void set_bw1k();
  void set_bw18k();
  void set_bw24k();
  void set_bw3k();
  void set_bw6k();
  void set_bw10k();
  void set_bw15k();
  void set_bw25k();
  void finetune_bw(int value);
  void shift_bw(int value);

 private:
  void UpdateBandwidth(bool store);

  TqButton_Left4* m_presetButtons[BandwidthPresets::Count];
  TqSlider_H* m_fine;
  TqSlider_H* m_shift;
  QLabel* m_shiftLabel;
  QLabel* m_bandwidthLabel;
  TqGraphBandwidth* m_sketch;
  BandwidthPresets m_presets;
  int m_presetIndex = BandwidthPresets::DefaultIndex;
  bool m_busy = false;
  int m_shiftHz = 200;
  int m_bandwidth = 2400;
  int m_mode = 2;
  int m_centre = 1200;
  int m_presetWidth = 2400;
  bool m_swap = false;
};
