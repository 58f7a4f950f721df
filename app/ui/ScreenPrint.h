#pragma once

#include "output/ui/DefaultPrintDialog.h"

#include <functional>

// The main window's screen print dialog: print the captured screen or save it as a
// bitmap, through the owner's actions. The spreadsheet button is hidden.
class TScreenPrint : public TDefaultPrintDlg
{
    Q_OBJECT
public:
    explicit TScreenPrint(QWidget *owner = nullptr);

    void setActions(std::function<void()> print, std::function<void()> save);

protected:
    void printAction() override;
    void saveToFileAction() override;

private:
    std::function<void()> m_print;
    std::function<void()> m_save;
};
