#pragma once

#include "output/ui/DefaultPrintDialog.h"

#include <QWidget>

#include <functional>

class ClientContext;
class QLabel;
class QListView;
class QPrinter;
class QPushButton;
class TVantaTimeInputComponent;
class TVantaTimeTextField;
class vantatime;

// The server log's print dialog: print or save as a text file; no spreadsheet.
class TLogPrint : public TDefaultPrintDlg
{
    Q_OBJECT
public:
    explicit TLogPrint(QWidget *owner = nullptr) : TDefaultPrintDlg(owner)
    {
        setObjectName(QStringLiteral("TLogPrint"));
        setSpreadsheetButtonVisible(false);
    }
    void setActions(std::function<void()> print, std::function<void()> save)
    {
        m_print = std::move(print);
        m_save = std::move(save);
    }

protected:
    void printAction() override
    {
        if (m_print)
            m_print();
    }
    void saveToFileAction() override
    {
        if (m_save)
            m_save();
    }

private:
    std::function<void()> m_print;
    std::function<void()> m_save;
};

// The server log window: a time range ("Algus" and "Lõpp" with their time input
// dialogs), the send button that asks the server for the lines of the range, the list
// of lines, and the print dialog (print, save as text). Opening it asks the server for
// its time; the answer sets the range to the current hour and asks for its lines.
// One instance, created at start-up; closing only hides it.
class TServerLogFrame : public QWidget
{
    Q_OBJECT
public:
    using Texts = std::function<QString(int index)>;

    TServerLogFrame(ClientContext &ctx, Texts texts, QWidget *parent = nullptr);
    ~TServerLogFrame() override;

    // The main window's system-log button.
    void open();
    // The send button: the fields' range, refused with a message when its end precedes
    // its start. True when the request went out.
    bool sendButtonClick();
    void applyCaptions();

    // The print dialog's actions.
    void printLog(QPrinter &printer);
    bool saveLog(const QString &path);

    QListView *ListBox1 = nullptr;
    QLabel *startLabel = nullptr;
    QLabel *endLabel = nullptr;
    TVantaTimeTextField *startField = nullptr;
    TVantaTimeTextField *endField = nullptr;
    QPushButton *setStart = nullptr;
    QPushButton *setEnd = nullptr;
    QPushButton *sendButton = nullptr;
    QPushButton *printButton = nullptr;
    QLabel *messageLabel = nullptr;
    TVantaTimeInputComponent *startInput = nullptr;
    TVantaTimeInputComponent *endInput = nullptr;
    TLogPrint *printDialog = nullptr;

    // What the operator is told when a range is refused (shown under the fields).
    static QString reversedRangeMessage();

private:
    void showRange(const vantatime &start, const vantatime &end);
    void askTime(TVantaTimeInputComponent *input, TVantaTimeTextField *field);
    QString text(int index) const;

    ClientContext &m_ctx;
    Texts m_texts;
};
