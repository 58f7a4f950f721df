#pragma once

#include "output/ui/DefaultPrintDialog.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLabel;
class QListWidget;
class QPrinter;
class QPushButton;

// What the operator chose in the printer options dialog.
struct PrinterOptions
{
    int printerIndex = -1;  // row of the printer list, -1 when no printer was clicked
    bool blackAndWhite = false;
    bool landscape = false;
};

// The printer options dialog of the schema printout: installed printers, black and
// white, landscape. Modal; the owner keeps one and asks choosePrinterOptions().
//
// On every showing the list is filled with the installed printers in the system's order,
// the printer result goes back to -1 and black and white is switched off; the landscape
// box keeps its state. The current printer's row is shown selected when its index is
// above 0, but only a click on a printer (or moving the selection with the keyboard)
// chooses it: confirming the pre-selection alone gives -1.
class TPringDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TPringDialog(QWidget *parent = nullptr);

    QLabel *Label1;
    QListWidget *ListBox1;
    QCheckBox *CheckBox1;
    QCheckBox *landscapebox;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

    void setTextLookup(TextLookup texts) { m_texts = std::move(texts); }
    // Where the printer names and the current printer's index come from
    // (QPrinterInfo by default).
    void setPrinterSource(std::function<QStringList()> names, std::function<int()> currentIndex);

    // Shows the dialog modally with the title; true when the operator pressed OK, with
    // the results in *options.
    bool choosePrinterOptions(const QString &title, PrinterOptions *options);

    PrinterOptions results() const { return m_results; }
    QStringList printerNames() const { return m_names; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void prepare();

    TextLookup m_texts;
    std::function<QStringList()> m_namesSource;
    std::function<int()> m_currentSource;
    QStringList m_names;
    PrinterOptions m_results;
    bool m_preparing = false;
};

// Applies chosen options to a printer: the printer of the chosen row (none chosen keeps
// the printer), grey scale for black and white, the orientation.
void applyPrinterOptions(QPrinter &printer, const PrinterOptions &options, const QStringList &printerNames);
