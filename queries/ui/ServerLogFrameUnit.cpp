/*
 * Builds the server log window. It holds two time fields with buttons that open time input
 * dialogs, send and print buttons, a red message line, and a list view over the server log unit's
 * model. The fields start from ctx.serverLog's range and follow its rangeChanged signal through
 * showRange. sendButtonClick reads both fields, refuses a reversed range with a message, and
 * otherwise asks the log unit for the lines. The print dialog's two actions call printLog and
 * saveLog, and both read the same model the list shows.
 */
#include "queries/ui/ServerLogFrameUnit.h"

#include "app/ClientContext.h"
#include "output/ui/ExportDialogs.h"
#include "output/ui/ListPrintout.h"
#include "signals/ui/VantaTimeInputComponent.h"
#include "signals/ui/VantaTimeInputUnit.h"
#include "signals/ui/VantaTimeTextField.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

TServerLogFrame::TServerLogFrame(ClientContext &ctx, Texts texts, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_texts(std::move(texts))
{
    setObjectName(QStringLiteral("TServerLogFrame"));
    resize(760, 560);

    // One error sink is shared by both fields and both input dialogs, so every parse error reaches
    // ctx.log.
    const auto errorLog = [this](int level, const QString &line) { m_ctx.log.log(level, line); };
    startLabel = new QLabel(QStringLiteral("Algus"), this);
    endLabel = new QLabel(QStringLiteral("Lõpp"), this);
    startField = new TVantaTimeTextField(this);
    startField->setObjectName(QStringLiteral("startField"));
    endField = new TVantaTimeTextField(this);
    endField->setObjectName(QStringLiteral("endField"));
    for (TVantaTimeTextField *f : {startField, endField}) {
        f->setTimeFormats(ctx.timeFormats);
        f->setErrorLog(errorLog);
        // The width of a full sample date and time plus 12 pixels keeps a complete value visible
        // in each field.
        f->setMinimumWidth(f->fontMetrics().horizontalAdvance(QStringLiteral(" 00.00.00 00:00:00 ")) + 12);
    }
    startField->set(QString(), ctx.serverLog.start(), false);
    endField->set(QString(), ctx.serverLog.end(), false);
    setStart = new QPushButton(this);
    setStart->setObjectName(QStringLiteral("setStart"));
    setEnd = new QPushButton(this);
    setEnd->setObjectName(QStringLiteral("setEnd"));
    sendButton = new QPushButton(this);
    sendButton->setObjectName(QStringLiteral("sendButton"));
    sendButton->setDefault(true);
    printButton = new QPushButton(this);
    printButton->setObjectName(QStringLiteral("printButton"));

    startInput = new TVantaTimeInputComponent(this);
    endInput = new TVantaTimeInputComponent(this);
    // The input dialogs get the same texts, log and time formats as the fields, so both parse
    // times the same way.
    for (TVantaTimeInputComponent *input : {startInput, endInput}) {
        input->setLanguage(m_texts);
        input->setErrorLog(errorLog);
        input->setTimeFormats(ctx.timeFormats);
    }

    auto *range = new QGridLayout;
    range->addWidget(startLabel, 0, 0);
    range->addWidget(startField, 0, 1);
    range->addWidget(setStart, 0, 2);
    range->addWidget(endLabel, 1, 0);
    range->addWidget(endField, 1, 1);
    range->addWidget(setEnd, 1, 2);
    // The stretching column 3 pushes the send and print buttons to the right edge.
    range->setColumnStretch(3, 1);
    range->addWidget(sendButton, 0, 4);
    range->addWidget(printButton, 1, 4);

    messageLabel = new QLabel(this);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageLabel->setStyleSheet(QStringLiteral("color: #b00000"));
    // Stays hidden until a range is refused; showRange and a successful send hide it again.
    messageLabel->hide();

    ListBox1 = new QListView(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    // The view shows the log unit's model directly. setModel does not take ownership, so the model
    // stays with ctx.serverLog.
    ListBox1->setModel(&ctx.serverLog.model());
    ListBox1->setUniformItemSizes(true);
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lines are read-only, and several can be selected at once.
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(range);
    layout->addWidget(messageLabel);
    layout->addWidget(ListBox1, 1);

    // The print dialog is a child of the frame and is deleted with it, which is why the destructor
    // can be defaulted.
    printDialog = new TLogPrint(this);
    printDialog->setTextLookup(m_texts);
    printDialog->setActions(
        [this] {
            // printLog runs only when the operator accepts the printer dialog.
            QPrinter printer;
            if (askPrinter(printer, this))
                printLog(printer);
        },
        [this] {
            // The default suffix adds ".txt" when the operator types a name without one. saveLog
            // gets the first selected file.
            QFileDialog dialog(this, QString(), QString(), QStringLiteral("txt (*.txt)"));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setDefaultSuffix(QStringLiteral("txt"));
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                saveLog(dialog.selectedFiles().constFirst());
        });

    connect(setStart, &QPushButton::clicked, this, [this] { askTime(startInput, startField); });
    connect(setEnd, &QPushButton::clicked, this, [this] { askTime(endInput, endField); });
    connect(sendButton, &QPushButton::clicked, this, &TServerLogFrame::sendButtonClick);
    // The title and info text are set on each open, so a changed text table shows without
    // rebuilding the dialog.
    connect(printButton, &QPushButton::clicked, this, [this] {
        printDialog->setWindowTitle(text(95));
        printDialog->infoLabel->setText(text(100));
        printDialog->show();
        printDialog->raise();
    });
    connect(&ctx.serverLog, &ServerLogUnit::rangeChanged, this, &TServerLogFrame::showRange);
    // Unlike open(), this only brings the window up and sends no time request.
    connect(&ctx.serverLog, &ServerLogUnit::showRequested, this, [this] {
        show();
        raise();
    });
    // Each batch of new rows scrolls the list so the newest line stays in view.
    connect(&ctx.serverLog.model(), &QAbstractItemModel::rowsInserted, ListBox1, &QListView::scrollToBottom);
    applyCaptions();
}

TServerLogFrame::~TServerLogFrame() = default;

QString TServerLogFrame::text(int index) const { return m_texts ? m_texts(index) : QString(); }

// A fixed English sentence, not taken from the text table. The same text goes to the label and to
// the log.
QString TServerLogFrame::reversedRangeMessage() { return QStringLiteral("The end of the range precedes its start."); }

void TServerLogFrame::applyCaptions()
{
    setWindowTitle(text(22));
    setStart->setText(text(1));
    setEnd->setText(text(1));
    sendButton->setText(text(7));
    printButton->setText(text(96));
    startInput->setCaption(text(143));
    endInput->setCaption(text(144));
}

void TServerLogFrame::open()
{
    applyCaptions();
    show();
    raise();
    activateWindow();
    // The fields change later only through rangeChanged and showRange, not here.
    m_ctx.serverTime.request(ServerTimeUnit::ServerLog);
}

void TServerLogFrame::showRange(const vantatime &start, const vantatime &end)
{
    startField->setTime(start);
    endField->setTime(end);
    // A new range from the log unit replaces any refused one, so the old message goes away.
    messageLabel->hide();
}

void TServerLogFrame::askTime(TVantaTimeInputComponent *input, TVantaTimeTextField *field)
{
    // Text typed but not yet parsed is read first, so the dialog opens at what the field shows.
    // The field changes only when the dialog is accepted.
    field->readTyped();
    input->setTime(field->time());
    if (input->execute(this))
        field->setTime(input->time());
}

bool TServerLogFrame::sendButtonClick()
{
    // Both fields parse their typed text before the check, so the range tested is the one on
    // screen.
    startField->readTyped();
    endField->readTyped();
    if (!ServerLogUnit::validRange(startField->time(), endField->time())) {
        messageLabel->setText(reversedRangeMessage());
        messageLabel->show();
        m_ctx.log.log(ClientLog::Standard, QStringLiteral("Server log: ") + reversedRangeMessage());
        // A refused range sends nothing; the message is shown and also logged at Standard level.
        return false;
    }
    messageLabel->hide();
    return m_ctx.serverLog.requestRange(startField->time(), endField->time());
}

void TServerLogFrame::printLog(QPrinter &printer)
{
    ServerLogModel &model = m_ctx.serverLog.model();
    // The model is flushed before rowCount() is read.
    model.flush();
    ListPrintout out(printer, m_ctx.config.FontPrintSize, {});
    if (!out.begin())
        return;
    const int lineHeight = out.lineHeight() + 2;
    int first = 0;
    for (int i = 0; i < model.rowCount(); ++i) {
        // Each line takes lineHeight units and lines start 100 below the top. A new page begins
        // once three more lines would overflow. Example: lineHeight 20 and pageHeight 1000 break
        // at i - first = 43, putting 43 lines on a page. The i > first guard prints at least one
        // line per page.
        if (i > first && lineHeight * (i - first + 3) + 100 > out.pageHeight()) {
            out.newPage();
            first = i;
        }
        out.textOut(ListPrintout::kLeft, lineHeight * (i - first) + 100, model.line(i));
    }
    out.end();
}

bool TServerLogFrame::saveLog(const QString &path)
{
    ExportRequest request;
    request.targetFile = path;
    request.programFolder = QCoreApplication::applicationDirPath();
    const QStringList lines = m_ctx.serverLog.model().lines();
    // The lines are copied before the export runs. The writer gets them one per line, and the
    // export form is ignored.
    const ExportResult result = runExport(request, [&lines](ExportWriter &w, ExportForm) {
        for (const QString &l : lines)
            w.writeLine(l);
    });
    reportExportResult(result, this);
    // The outcome is reported to the operator first; only ExportResult::Ok counts as saved.
    return result.status == ExportResult::Ok;
}
