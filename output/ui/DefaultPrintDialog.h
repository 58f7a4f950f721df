#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

// The translated text of an index of the text table; the print dialogs ask it for their
// captions each time they are shown. Without one they use the English texts.
using TextLookup = std::function<QString(int index)>;
QString defaultOutputText(int index);

// The small print dialog every list window offers: print, save to a text file, save as
// a spreadsheet, or cancel. The owner creates it once and reuses it; it sets the caption
// (setWindowTitle) and the question (infoLabel) before showing it.
//
// The dialog is a top-level window of its own (its own task-bar button), stays on top,
// is centred on the screen when shown and is only hidden when closed. Every button
// first hides the dialog, then runs the action: a subclass overrides the ...Action()
// of its owner, or the owner connects to the ...Clicked() signals, which follow the
// action.
class TDefaultPrintDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TDefaultPrintDlg(QWidget *owner = nullptr);

    QLabel *infoLabel;
    QPushButton *printButton;
    QPushButton *saveToFileButton;
    QPushButton *saveToExcelButton;
    QPushButton *cancelButton;

    void setTextLookup(TextLookup texts) { m_texts = std::move(texts); }
    // The server log and the screen capture have no spreadsheet form.
    void setSpreadsheetButtonVisible(bool visible);
    // Sets the button captions from the text table (done on every showing).
    void applyTexts();

public slots:
    void printButtonClick();
    void saveToFileButtonClick();
    void saveToExcelButtonClick();
    void cancelButtonClick();

signals:
    void printClicked();
    void saveToFileClicked();
    void saveToExcelClicked();
    void cancelClicked();

protected:
    virtual void printAction() {}
    virtual void saveToFileAction() {}
    virtual void saveToExcelAction() {}
    virtual void cancelAction() {}

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    QString text(int index) const;

private:
    QWidget *m_owner;
    TextLookup m_texts;
    bool m_spreadsheet = true;
};
