#include "TqVfo_W.h"

#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>

#include "TqButton_Left4.h"
#include "TqVfo.h"

namespace {
TqButton_Left4 *makeButton(QWidget *panel, const QString &stem)
{
    auto *b = new TqButton_Left4(panel);
    const QString base = QStringLiteral(":pic/") + stem;
    b->SetupButton_tq(QPixmap(base + "_release_off.png"), QPixmap(base + "_press_on.png"),
                      QPixmap(base + "_release_on.png"), QPixmap(base + "_press_off.png"), 0, 0);
    return b;
}
} // namespace

TqVfo_W::TqVfo_W(int x, int y, QWidget *parent)
    : QWidget(parent)
{
    move(x, y);

    m_knob = new TqVfo(0, 0, QPixmap(":pic/vfo.png"), this);

    m_step1 = makeButton(this, "b_1");
    connect(m_step1, &TqButton_Left4::Release_Lift_Button_tq, this, &TqVfo_W::set_step1);
    m_step10 = makeButton(this, "b_10");
    connect(m_step10, &TqButton_Left4::Release_Lift_Button_tq, this, &TqVfo_W::set_step10);
    m_step100 = makeButton(this, "b_100");
    connect(m_step100, &TqButton_Left4::Release_Lift_Button_tq, this, &TqVfo_W::set_step100);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(2, 1, 2, 1);
    buttons->setSpacing(4);
    buttons->addWidget(m_step1);
    buttons->addWidget(m_step10);
    buttons->addWidget(m_step100);

    auto *box = new QVBoxLayout;
    box->setContentsMargins(2, 1, 2, 1);
    box->setSpacing(3);
    box->addLayout(buttons);
    box->addWidget(m_knob, 0, Qt::AlignCenter);
    setLayout(box);

    connect(m_knob, &TqVfo::SendValue, this, &TqVfo_W::SendValue_W);

    setFixedSize(box->sizeHint());

    set_step1();
}

TqButton_Left4 *TqVfo_W::StepButton(int step) const
{
    switch (step) {
    case 1: return m_step1;
    case 10: return m_step10;
    case 100: return m_step100;
    default: return nullptr;
    }
}

int TqVfo_W::GetStep() const
{
    return m_knob->GetStep();
}

void TqVfo_W::SelectStep(int step)
{
    switch (step) {
    case 1: set_step1(); break;
    case 10: set_step10(); break;
    case 100: set_step100(); break;
    default: break;
    }
}

void TqVfo_W::Latch(TqButton_Left4 *on, int step)
{
    for (TqButton_Left4 *b : { m_step1, m_step10, m_step100 }) {
        if (b == on)
            b->Press_Button_tq();
        else
            b->Release_Button_tq();
    }
    m_knob->SetStep(step);
}

void TqVfo_W::set_step1() { Latch(m_step1, 1); }
void TqVfo_W::set_step10() { Latch(m_step10, 10); }
void TqVfo_W::set_step100() { Latch(m_step100, 100); }
