#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

// The main window's screen print dialog: print the captured screen or save it as a
// bitmap. Every button first hides the dialog, then the owner's action runs. It is
// created once and reused; the spreadsheet button is hidden.
class TScreenPrint : public QDialog
{
    Q_OBJECT
public:
    explicit TScreenPrint(QWidget *parent = nullptr);

    void setActions(std::function<void()> print, std::function<void()> save);
    // Captions: printButton 95, saveToFileButton 97, saveToExcelButton 183, cancelButton 4.
    void setCaptions(const QString &print, const QString &save, const QString &excel, const QString &cancel);

    QLabel *infoLabel = nullptr;
    QPushButton *printButton = nullptr;
    QPushButton *saveToFileButton = nullptr;
    QPushButton *saveToExcelButton = nullptr;
    QPushButton *cancelButton = nullptr;

private:
    std::function<void()> m_print;
    std::function<void()> m_save;
};
