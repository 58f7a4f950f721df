/*
 * Forwards the print dialog's print and save buttons to the callbacks set with setActions; a
 * button with no callback does nothing.
 */
#include "app/ui/ScreenPrint.h"

TScreenPrint::TScreenPrint(QWidget *owner) : TDefaultPrintDlg(owner)
{
    setObjectName(QStringLiteral("TScreenPrint"));
    setSpreadsheetButtonVisible(false);
}

void TScreenPrint::setActions(std::function<void()> print, std::function<void()> save)
{
    m_print = std::move(print);
    m_save = std::move(save);
}

void TScreenPrint::printAction()
{
    if (m_print)
        m_print();
}

void TScreenPrint::saveToFileAction()
{
    if (m_save)
        m_save();
}
