#include "TqModeW.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include <initializer_list>

#include "TqButton_Left4.h"

namespace {
TqButton_Left4 *makeButton(QWidget *panel, const QString &stem)
{
    auto *b = new TqButton_Left4(panel);
    const QString base = QStringLiteral(":pic/") + stem;
    b->SetupButton_tq(QPixmap(base + "_release_off.png"), QPixmap(base + "_press_on.png"),
                      QPixmap(base + "_release_on.png"), QPixmap(base + "_press_off.png"), 0, 0);
    return b;
}

QVBoxLayout *column(std::initializer_list<QWidget *> widgets)
{
    auto *box = new QVBoxLayout;
    box->setContentsMargins(1, 1, 1, 1);
    box->setSpacing(1);
    for (QWidget *w : widgets)
        box->addWidget(w);
    return box;
}
} // namespace

TqModeW::TqModeW(int x, int y, QWidget *parent)
    : QWidget(parent)
{
    move(x, y);

    m_cwl = makeButton(this, "cwl");
    connect(m_cwl, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_cwl_mode);
    m_cwu = makeButton(this, "cwu");
    connect(m_cwu, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_cwu_mode);
    m_lsb = makeButton(this, "lsb");
    connect(m_lsb, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_lsb_mode);
    m_usb = makeButton(this, "usb");
    connect(m_usb, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_usb_mode);
    m_am = makeButton(this, "am");
    connect(m_am, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_am_mode);
    m_fm = makeButton(this, "fm");
    connect(m_fm, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_fm_mode);
    m_imd = makeButton(this, "imd");
    connect(m_imd, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_imd_mode);
    m_psk = makeButton(this, "psk");
    connect(m_psk, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_psk_mode);
    m_rtty = makeButton(this, "rtty");
    connect(m_rtty, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_rtty_mode);
    m_user = makeButton(this, "user");
    connect(m_user, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_user_mode);

    auto *title = new QLabel;
    title->setPixmap(QPixmap(":pic/mode.png"));

    auto *columns = new QHBoxLayout;
    columns->setContentsMargins(1, 1, 1, 1);
    columns->setSpacing(1);
    columns->addLayout(column({ m_cwl, m_lsb, m_am, m_imd, m_rtty }));
    columns->addLayout(column({ m_cwu, m_usb, m_fm, m_psk, m_user }));

    auto *box = new QVBoxLayout;
    box->setContentsMargins(1, 1, 1, 1);
    box->setSpacing(1);
    box->addWidget(title, 0, Qt::AlignCenter);
    box->addLayout(columns);
    setLayout(box);

    SelectMode(0);

    setFixedSize(box->sizeHint());
}

TqButton_Left4 *TqModeW::Button(int id) const
{
    switch (id) {
    case 0: return m_cwl;
    case 1: return m_cwu;
    case 2: return m_lsb;
    case 3: return m_usb;
    case 4: return m_am;
    case 5: return m_fm;
    case 6: return m_imd;
    case 7: return m_psk;
    case 8: return m_rtty;
    case 9: return m_user;
    default: return nullptr;
    }
}

void TqModeW::SelectMode(int id)
{
    // Receivers of SendMode run inside the emission and may look at the
    // buttons: those below the chosen id are already off, the rest not yet
    // updated.
    for (int k = 0; k < ModeIds::Count; ++k) {
        TqButton_Left4 *button = Button(k);
        if (k == id) {
            emit SendMode(ModeIds::ToDemodMode(k), k);
            button->Press_Button_tq();
        } else {
            button->Release_Button_tq();
        }
    }
}

void TqModeW::set_cwl_mode() { SelectMode(0); }
void TqModeW::set_cwu_mode() { SelectMode(1); }
void TqModeW::set_usb_mode() { SelectMode(3); }
void TqModeW::set_lsb_mode() { SelectMode(2); }
void TqModeW::set_am_mode() { SelectMode(4); }
void TqModeW::set_fm_mode() { SelectMode(5); }
void TqModeW::set_imd_mode() { SelectMode(6); }
void TqModeW::set_psk_mode() { SelectMode(7); }
void TqModeW::set_rtty_mode() { SelectMode(8); }
void TqModeW::set_user_mode() { SelectMode(9); }
