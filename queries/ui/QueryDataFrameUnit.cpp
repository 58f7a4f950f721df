/*
 * Shows one QueryResult as a top-level window. The info label and caption follow the result's
 * signals, and the grid views the result's model through a sort proxy that sorts on SortKeyRole.
 * The allow and forbid buttons send measurement requests by query key through the context's query
 * center. The print dialog's actions call printQuery and exportQuery. The window takes its
 * geometry from queryform.dat on first show and writes it back on every close. m_result is a
 * QPointer and is cleared either by closeEvent or by resultGone, so later calls return early
 * instead of using the result.
 */
#include "queries/ui/QueryDataFrameUnit.h"

#include "app/ClientContext.h"
#include "app/ui/WindowPlacement.h"
#include "output/ui/ExportDialogs.h"
#include "output/ui/ListPrintout.h"
#include "queries/QueryCenter.h"
#include "queries/WindowLayoutFile.h"
#include "queries/ui/QueryPrint.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// WA_DeleteOnClose deletes the window after it closes. m_key is copied from the result so that
// closeResult and the measurement requests still have the key once m_result has been cleared.
TQueryDataFrame::TQueryDataFrame(ClientContext &ctx, QueryResult &result, Texts texts, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_ctx(ctx), m_result(&result), m_key(result.key()),
      m_texts(std::move(texts))
{
    setObjectName(QStringLiteral("TQueryDataFrame"));
    setAttribute(Qt::WA_DeleteOnClose);

    infoLabel = new QLabel(this);
    infoLabel->setObjectName(QStringLiteral("infoLabel"));
    infoLabel->setWordWrap(true);
    infoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    infoLabel->setText(result.infoText());

    m_proxy.setSourceModel(&result.model());
    // Sorting goes through SortKeyRole, so numeric columns order by value rather than by text.
    m_proxy.setSortRole(QueryResultModel::SortKeyRole);
    grid = new QTableView(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setModel(&m_proxy);
    grid->setSortingEnabled(true);
    grid->sortByColumn(-1, Qt::AscendingOrder);   // arrival order until the operator sorts
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setAlternatingRowColors(true);
    grid->setWordWrap(false);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows use a fixed height of the font height plus 6 pixels.
    grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(grid->font()).height() + 6);
    grid->horizontalHeader()->setStretchLastSection(true);
    const auto &columns = result.model().columns();
    // Example: a digital grid with bay columns has widths summing to 1000, so the window opens at
    // 1000 plus the vertical header width plus 40 pixels.
    int gridWidth = grid->verticalHeader()->sizeHint().width() + 40;
    for (int c = 0; c < columns.size(); ++c) {
        grid->setColumnWidth(c, columns[c].width);
        gridWidth += columns[c].width;
    }
    // Wide enough for every column until the operator (or queryform.dat) says otherwise.
    resize(gridWidth, 480);

    allowButton = new QPushButton(this);
    allowButton->setObjectName(QStringLiteral("allowButton"));
    forbidButton = new QPushButton(this);
    forbidButton->setObjectName(QStringLiteral("forbidButton"));
    printButton = new QPushButton(this);
    printButton->setObjectName(QStringLiteral("printButton"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(allowButton);
    buttons->addWidget(forbidButton);
    buttons->addStretch(1);
    buttons->addWidget(printButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(infoLabel);
    layout->addWidget(grid, 1);
    layout->addLayout(buttons);

    // The dialog passes an index that both actions ignore. Printing first asks for a printer and
    // prints only when the operator accepts.
    printDialog = new TQueryPrint(m_key, this);
    printDialog->setTextLookup(m_texts);
    printDialog->setActions(
        [this](int) {
            QPrinter printer;
            if (askPrinter(printer, this))
                printQuery(printer);
        },
        [this](int, bool spreadsheet) { exportQuery(spreadsheet); });

    setWindowTitle(result.caption());
    // The caption and info text follow the result for as long as it lives.
    connect(&result, &QueryResult::captionChanged, this, &QWidget::setWindowTitle);
    connect(&result, &QueryResult::infoTextChanged, infoLabel, &QLabel::setText);
    // Allow sends true and forbid sends false; both are addressed by the stored key, not by the
    // result object.
    connect(allowButton, &QPushButton::clicked, this, [this] { m_ctx.queries.sendMeasurement(m_key, true); });
    connect(forbidButton, &QPushButton::clicked, this, [this] { m_ctx.queries.sendMeasurement(m_key, false); });
    // The dialog's title and info text are set again each time it opens.
    connect(printButton, &QPushButton::clicked, this, [this] {
        printDialog->setWindowTitle(text(95));
        printDialog->infoLabel->setText(text(101));
        printDialog->show();
        printDialog->raise();
    });
    connect(grid, &QTableView::doubleClicked, this, &TQueryDataFrame::gridDoubleClick);
}

TQueryDataFrame::~TQueryDataFrame() = default;

// Without a text lookup every text is empty.
QString TQueryDataFrame::text(int index) const { return m_texts ? m_texts(index) : QString(); }

void TQueryDataFrame::showEvent(QShowEvent *event)
{
    // The button texts are refreshed on every show.
    allowButton->setText(text(108));
    forbidButton->setText(text(111));
    printButton->setText(text(96));
    grid->clearSelection();
    // The layout file is read only on the first show; later shows keep the current geometry. The
    // current geometry is passed as the fallback, so a damaged file is repaired with the default
    // size.
    if (!m_placed) {
        m_placed = true;
        WindowLayoutFile file(WindowLayoutFile::queryFormFile(), WindowLayoutFile::queryFormTags(), m_ctx.log);
        const std::optional<QRect> g = file.read(geometry());
        // The stored rectangle is applied only when storedPlaceOnScreen accepts it.
        if (g && storedPlaceOnScreen(*g, m_ctx.log, WindowLayoutFile::queryFormFile()))
            setGeometry(*g);
    }
    QWidget::showEvent(event);
}

void TQueryDataFrame::closeEvent(QCloseEvent *event)
{
    // The geometry is written on every close, so the next window opens where this one was.
    WindowLayoutFile file(WindowLayoutFile::queryFormFile(), WindowLayoutFile::queryFormTags(), m_ctx.log);
    file.write(geometry());
    printDialog->hide();
    QWidget::closeEvent(event);
    // m_result is cleared before the center is told, so a later close does not call closeResult a
    // second time.
    if (m_result) {
        QPointer<QueryResult> result = m_result;
        m_result = nullptr;
        m_ctx.queries.closeResult(m_key);
    }
}

void TQueryDataFrame::resultGone()
{
    // Clearing the pointer first makes the following close() skip closeResult, since the center is
    // already closing the result. Removing the model keeps the view from reaching it through the
    // proxy.
    m_result = nullptr;
    grid->setModel(nullptr);
    close();
}

void TQueryDataFrame::gridDoubleClick(const QModelIndex &index)
{
    if (!index.isValid() || !m_result)
        return;
    // The proxy's row may be sorted, so it is mapped back to the model row before the signal
    // number is looked up. A negative number shows nothing.
    const QModelIndex source = m_proxy.mapToSource(index);
    const qint32 number = m_result->model().signalNumberAt(source.row());
    if (number >= 0)
        m_ctx.schema.levels.showObject(number);
}

bool TQueryDataFrame::exportQuery(bool spreadsheet, const QString &targetFile)
{
    if (!m_result)
        return false;
    // The flush brings pending rows into the export. The writer holds a QPointer, so it writes
    // nothing if the result is gone when it runs.
    m_result->model().flush();
    ExportRequest request;
    request.targetFile = targetFile;
    request.spreadsheet = spreadsheet;
    request.temp = ExportTemp::Query;
    request.tempFolder = QDir::currentPath();
    request.programFolder = QCoreApplication::applicationDirPath();
    QPointer<QueryResult> result = m_result;
    return exportList(this, request, [result](ExportWriter &w, ExportForm form) {
        if (!result)
            return;
        for (const QString &line : result->model().exportLines(result->infoText(), form))
            w.writeLine(line);
    });
}

void TQueryDataFrame::printQuery(QPrinter &printer)
{
    if (!m_result)
        return;
    QueryResultModel &model = m_result->model();
    // The flush makes every received row printable.
    model.flush();
    const QStringList titles = model.titleCells();
    const QString info = m_result->infoText();
    ListPrintout out(printer, m_ctx.config.FontPrintSize, {});
    if (!out.begin())
        return;
    const int h = out.lineHeight();
    const int w1 = out.textWidth(QStringLiteral("00:00:00 000.00.00"));
    const int w2 = out.textWidth(QStringLiteral("0000000000157.000")) + 10;
    // Column 0 starts at the left margin, and column c starts at w2*c + w1 + 80. Example: with w1
    // = 100 and w2 = 90, column 1 starts at 270 and column 2 at 360.
    const auto cellX = [w1, w2](int c) { return c == 0 ? ListPrintout::kLeft : w2 * c + w1 + 80; };
    const auto heading = [&] {
        out.textOut(ListPrintout::kLeft, ListPrintout::kTop, info);
        for (int c = 0; c < titles.size(); ++c)
            out.textOut(cellX(c), h + 102, titles[c]);
    };
    // Each page starts with the info text at the top and the titles at h + 102.
    heading();
    // Grid rows are numbered from 1 below the title row.
    int first = 1;
    for (int row = 1; row <= model.rowCount(); ++row) {
        // A new page begins once the row plus three more lines' worth of space would pass the page
        // height; the row > first test keeps at least one row per page. Example: with h = 20 and a
        // page height of 1000, offsets 0 to 35 fit (offset 35 needs 22*40+100 = 980), so each page
        // holds 36 rows.
        if (row > first && (h + 2) * (row - first + 5) + 100 > out.pageHeight()) {
            out.newPage();
            heading();
            first = row;
        }
        // The first row on a page is drawn two line steps below 100, at 144 when h = 20.
        const int y = (h + 2) * (row - first + 2) + 100;
        const QStringList cells = model.rowCells(row - 1);
        for (int c = 0; c < cells.size(); ++c)
            out.textOut(cellX(c), y, cells[c]);
    }
    out.end();
}
