/*
 * Dialog for acknowledging events in bulk by the entry picked in a combo box, with a checkbox that
 * toggles between "<=" and "=". Two panels share the window: the range panel shows first, and a
 * confirmation panel replaces it only when the fourth entry is picked. Each showing calls prepare
 * to reload texts and entries, then centers the dialog. Every choice goes to the acknowledge
 * callback as the entry index plus the checkbox state.
 */
#include "events/ui/ServerEventKvitAllDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TKvitAllDlg::TKvitAllDlg(char mode, TextLookup texts, Acknowledge acknowledge, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_mode(mode), m_texts(std::move(texts)),
      m_acknowledge(std::move(acknowledge))
{
    // The mode letter is appended, so each mode gets its own object name; for example, 'E' gives
    // TKvitAllDlgE.
    setObjectName(QStringLiteral("TKvitAllDlg") + QLatin1Char(mode));
    auto *root = new QHBoxLayout(this);
    rangePanel = new QFrame(this);
    auto *rl = new QVBoxLayout(rangePanel);
    Label1 = new QLabel(rangePanel);
    auto *row = new QHBoxLayout;
    CheckBox1 = new QCheckBox(QStringLiteral("<="), rangePanel);
    ComboBox1 = new QComboBox(rangePanel);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    row->addWidget(CheckBox1);
    row->addWidget(ComboBox1, 1);
    auto *buttons = new QHBoxLayout;
    OkBtn = new QPushButton(rangePanel);
    CancelBtn = new QPushButton(rangePanel);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    rl->addWidget(Label1);
    rl->addLayout(row);
    rl->addLayout(buttons);

    confirmPanel = new QFrame(this);
    auto *cl = new QVBoxLayout(confirmPanel);
    auto *warn = new QHBoxLayout;
    auto *bang = new QLabel(QStringLiteral("!!!"), confirmPanel);
    bang->setAutoFillBackground(true);
    bang->setStyleSheet(QStringLiteral("background: red; color: white; font-weight: bold; padding: 4px;"));
    Label2 = new QLabel(confirmPanel);
    Label2->setWordWrap(true);
    warn->addWidget(bang);
    warn->addWidget(Label2, 1);
    auto *cb = new QHBoxLayout;
    ButtonOK = new QPushButton(confirmPanel);
    ButtonCancel = new QPushButton(confirmPanel);
    cb->addWidget(ButtonOK);
    cb->addWidget(ButtonCancel);
    cl->addLayout(warn);
    cl->addLayout(cb);
    root->addWidget(rangePanel);
    root->addWidget(confirmPanel);
    // The dialog starts on the range panel.
    confirmPanel->hide();

    connect(CheckBox1, &QCheckBox::toggled, this,
            [this](bool on) { CheckBox1->setText(on ? QStringLiteral("=") : QStringLiteral("<=")); });
    connect(OkBtn, &QPushButton::clicked, this, &TKvitAllDlg::okBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::hide);
    connect(ButtonOK, &QPushButton::clicked, this, [this] {
        // The confirmed fourth entry sends index 3, the same index the combo would give.
        m_acknowledge(3, CheckBox1->isChecked());
        hide();
    });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] {
        confirmPanel->hide();
        rangePanel->show();
    });
}

// The range panel comes back, captions are reloaded, the combo is refilled with three fixed
// entries plus one from the text table, and the first entry is selected.
void TKvitAllDlg::prepare()
{
    confirmPanel->hide();
    rangePanel->show();
    setWindowTitle(m_texts(62));
    Label1->setText(m_texts(62));
    Label2->setText(m_texts(185));
    OkBtn->setText(m_texts(12));
    ButtonOK->setText(m_texts(12));
    CancelBtn->setText(m_texts(4));
    ButtonCancel->setText(m_texts(4));
    ComboBox1->clear();
    ComboBox1->addItems({QStringLiteral("2, 3, 4, .."), QStringLiteral("3, 4, .."), QStringLiteral("4, .."), m_texts(8)});
    ComboBox1->setCurrentIndex(0);
}

void TKvitAllDlg::showEvent(QShowEvent *event)
{
    // Running prepare before adjustSize makes the size fit the new texts; centering then subtracts
    // the dialog's own center from the screen's center.
    prepare();
    adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TKvitAllDlg::okBtnClick()
{
    const int entry = ComboBox1->currentIndex();
    // The fourth entry needs a second click on the warning panel before anything is acknowledged.
    if (entry == 3) {
        rangePanel->hide();
        confirmPanel->show();
        return;
    }
    // An empty combo gives -1, so nothing is sent, but the dialog still hides.
    if (entry >= 0)
        m_acknowledge(entry, CheckBox1->isChecked());
    hide();
}
