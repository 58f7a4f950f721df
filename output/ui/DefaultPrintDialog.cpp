/*
 * Implements the print dialog, which offers print, save to file, save as spreadsheet and cancel.
 * Button texts come from an optional text function, with defaultOutputText as the fallback, and
 * are applied again each time the dialog is shown. Every button hides the dialog first, then runs
 * its action and emits its signal. Closing only hides the dialog, so the owner can show the same
 * dialog again.
 */
#include "output/ui/DefaultPrintDialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// Texts by index for when no text function is set; an index not listed comes back as its number,
// e.g. 5 gives "5".
QString defaultOutputText(int index)
{
    switch (index) {
    case 4: return QStringLiteral("C");
    case 12: return QStringLiteral("OK");
    case 95: return QStringLiteral("Print");
    case 97: return QStringLiteral("Save to file");
    case 160: return QStringLiteral("Black and white");
    case 183: return QStringLiteral("Save in MS Excel format");
    default: return QString::number(index);
    }
}

TDefaultPrintDlg::TDefaultPrintDlg(QWidget *owner)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      infoLabel(new QLabel(this)),
      printButton(new QPushButton(this)),
      saveToFileButton(new QPushButton(this)),
      saveToExcelButton(new QPushButton(this)),
      cancelButton(new QPushButton(this)),
      m_owner(owner)
{
    setObjectName(QStringLiteral("DefaultPrintDlg"));
    infoLabel->setObjectName(QStringLiteral("infoLabel"));
    printButton->setObjectName(QStringLiteral("printButton"));
    saveToFileButton->setObjectName(QStringLiteral("saveToFileButton"));
    saveToExcelButton->setObjectName(QStringLiteral("saveToExcelButton"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    infoLabel->setWordWrap(true);
    infoLabel->setAlignment(Qt::AlignCenter);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {printButton, saveToFileButton, saveToExcelButton, cancelButton})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(infoLabel);
    layout->addLayout(buttons);

    connect(printButton, &QPushButton::clicked, this, &TDefaultPrintDlg::printButtonClick);
    connect(saveToFileButton, &QPushButton::clicked, this, &TDefaultPrintDlg::saveToFileButtonClick);
    connect(saveToExcelButton, &QPushButton::clicked, this, &TDefaultPrintDlg::saveToExcelButtonClick);
    connect(cancelButton, &QPushButton::clicked, this, &TDefaultPrintDlg::cancelButtonClick);
    // Escape hides the dialog like the cancel button.
    connect(this, &QDialog::rejected, this, [this] {
        cancelAction();
        emit cancelClicked();
    });
    applyTexts();
}

QString TDefaultPrintDlg::text(int index) const
{
    // Uses the text function when one is set, else the built-in defaults.
    return m_texts ? m_texts(index) : defaultOutputText(index);
}

void TDefaultPrintDlg::applyTexts()
{
    // By default, indexes 95, 97, 183 and 4 give "Print", "Save to file", "Save in MS Excel
    // format" and "C".
    printButton->setText(text(95));
    saveToFileButton->setText(text(97));
    saveToExcelButton->setText(text(183));
    cancelButton->setText(text(4));
}

void TDefaultPrintDlg::setSpreadsheetButtonVisible(bool visible)
{
    // The choice is stored so that showEvent can apply it again each time the dialog appears.
    m_spreadsheet = visible;
    saveToExcelButton->setVisible(visible);
}

void TDefaultPrintDlg::showEvent(QShowEvent *event)
{
    // The texts and the spreadsheet button are refreshed before adjustSize, so the size and the
    // centring use the final contents.
    applyTexts();
    saveToExcelButton->setVisible(m_spreadsheet);
    adjustSize();
    // Centres on the owner's screen, or on the primary screen when there is no owner or the owner
    // has no screen; with no screen at all, the position is left alone.
    QScreen *screen = m_owner && m_owner->screen() ? m_owner->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

void TDefaultPrintDlg::closeEvent(QCloseEvent *event)
{
    // Closing only hides: the owner shows the same dialog again next time.
    event->ignore();
    hide();
}

void TDefaultPrintDlg::printButtonClick()
{
    // Each click handler hides the dialog before its action and its signal, so the action runs
    // with the dialog already out of the way.
    hide();
    printAction();
    emit printClicked();
}

void TDefaultPrintDlg::saveToFileButtonClick()
{
    hide();
    saveToFileAction();
    emit saveToFileClicked();
}

void TDefaultPrintDlg::saveToExcelButtonClick()
{
    hide();
    saveToExcelAction();
    emit saveToExcelClicked();
}

void TDefaultPrintDlg::cancelButtonClick()
{
    hide();
    cancelAction();
    emit cancelClicked();
}
