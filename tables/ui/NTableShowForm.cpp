/*
 * Runs the numeric table window for the shared chart data. The date and time pickers set a window.
 * The check boxes and View menu items choose which value kinds and row mode a TableGridModel
 * shows, under a two-line header. The update button asks ChartData for the range, and ChartData's
 * signals then drive the progress bar, the status label and grid rebuilds. View options go into
 * the first column's Flags of the loaded table and of its entry in the context's table list; on
 * close the data is saved if it changed. The grid can also be saved as a spreadsheet or CSV,
 * printed or previewed.
 */
#include "tables/ui/NTableShowForm.h"
#include "tables/ui/TimePickers.h"

#include "app/ClientContext.h"
#include "output/ExportFile.h"
#include "tables/ChartData.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Background for a picker whose value differs from the window last requested.
const QColor kChangedPicker(0xFB, 0xCE, 0xB1);   // 0xB1CEFB as 0x00BBGGRR
constexpr double kSecond = 1.0 / 86400.0;
} // namespace

// ---------------------------------------------------------------------------------
// Header

TableGridHeader::TableGridHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    // Clicking a section does nothing, so columns cannot be sorted from the header.
    setSectionsClickable(false);
    setDefaultAlignment(Qt::AlignCenter);
}

// Doubles the usual height so each section holds two lines: the signal heading above and the
// column heading below.
QSize TableGridHeader::sectionSizeFromContents(int logicalIndex) const
{
    QSize s = QHeaderView::sectionSizeFromContents(logicalIndex);
    s.setHeight(s.height() * 2);
    return s;
}

void TableGridHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // With any other model the plain one-line header is drawn.
    const auto *grid = qobject_cast<const TableGridModel *>(model());
    if (!grid)
        return QHeaderView::paintSection(painter, rect, logicalIndex);
    // When the height is odd, the lower half gets the extra pixel; for example, 41 splits into 20
    // above and 21 below.
    const int half = rect.height() / 2;
    const QRect upper(rect.x(), rect.y(), rect.width(), half);
    const QRect lower(rect.x(), rect.y() + half, rect.width(), rect.height() - half);

    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.section = logicalIndex;
    opt.textAlignment = Qt::AlignCenter;
    opt.rect = lower;
    // The lower line is the section's own column heading, drawn in the section's own rectangle.
    opt.text = grid->headerText(1, logicalIndex);
    painter->save();
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();

    // The signal heading spans the signal's visible columns.
    const int s = grid->signalOfColumn(logicalIndex);
    // Without a signal, or with all of its columns hidden, the heading stays within this section's
    // upper half.
    QRect span = upper;
    if (s >= 0) {
        // Assumes a signal's columns are contiguous, starting at its Min column and
        // columnsPerSignal wide. The span runs from the first visible one to the end of the last;
        // for example, sections at x=100 (width 50) and x=150 (width 60) give a span from 100 to
        // 210.
        const int first = grid->columnOf(s, TableGridModel::Min);
        const int last = first + grid->columnsPerSignal() - 1;
        int left = -1, right = -1;
        for (int c = first; c <= last; ++c) {
            if (isSectionHidden(c))
                continue;
            const int x = sectionViewportPosition(c);
            if (left < 0)
                left = x;
            right = x + sectionSize(c);
        }
        if (left >= 0)
            span = QRect(left, upper.y(), right - left, upper.height());
    }
    // Every section of the group draws the same wide heading.
    opt.rect = span;
    // A heading wider than its columns is cut at the end, not on both sides.
    opt.text = fontMetrics().elidedText(grid->headerText(0, logicalIndex), Qt::ElideRight, qMax(span.width() - 8, 8));
    painter->save();
    // Clipping to this section's own upper half lets neighbouring sections together show one
    // continuous heading without painting over each other.
    painter->setClipRect(upper);
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
}

// ---------------------------------------------------------------------------------
// Window

TNTableForm::TNTableForm(ClientContext &ctx, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_ctx(ctx)
{
    setObjectName(QStringLiteral("NTableForm"));
    setMinimumSize(600, 200);
    resize(1000, 600);
    m_model = new TableGridModel(ctx.chartData, ctx.texts, ctx.timeFormats, this);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);

    menuBar = new QMenuBar(this);
    root->setMenuBar(menuBar);
    menuFile = menuBar->addMenu(QString());
    View1 = menuBar->addMenu(QString());
    menuSaveAs = menuFile->addAction(QString(), this, &TNTableForm::saveAsClick);
    menuPrint = menuFile->addAction(QString(), this, &TNTableForm::printClick);
    menuPrintPreview = menuFile->addAction(QString(), this, &TNTableForm::printPreviewClick);
    // Creates the checkable View menu items; the popup menu below reuses the same action objects,
    // so both menus always show the same check state.
    auto makeOption = [this](const char *name) {
        auto *a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        View1->addAction(a);
        return a;
    };
    menuMin = makeOption("menuMin");
    menuMax = makeOption("menuMax");
    menuAvg = makeOption("menuAvg");
    menuVal = makeOption("menuVal");
    View1->addSeparator();
    menu1h = makeOption("menu1h");
    menu24h = makeOption("menu24h");
    menuChanges = makeOption("menuChanges");
    PopupMenu1 = new QMenu(this);
    PopupMenu1->addActions({menuMin, menuMax, menuAvg, menuVal});
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({menu1h, menu24h, menuChanges});

    auto *top = new QHBoxLayout;
    top->setContentsMargins(6, 4, 6, 0);
    lblStart = new QLabel(this);
    lblEnd = new QLabel(this);
    SDate = new QDateEdit(this);
    EDate = new QDateEdit(this);
    STime = new QTimeEdit(this);
    ETime = new QTimeEdit(this);
    for (QDateEdit *d : {SDate, EDate})
        d->setCalendarPopup(true);
    btnUpdate = new QPushButton(this);
    btnGraph = new QPushButton(this);
    cMin = new QCheckBox(this);
    cMax = new QCheckBox(this);
    cAvg = new QCheckBox(this);
    cVal = new QCheckBox(this);
    // Values are shown by default; the loop further down copies this state to menuVal.
    cVal->setChecked(true);
    top->addWidget(lblStart);
    top->addWidget(SDate);
    top->addWidget(STime);
    top->addSpacing(8);
    top->addWidget(lblEnd);
    top->addWidget(EDate);
    top->addWidget(ETime);
    top->addSpacing(8);
    top->addWidget(btnUpdate);
    top->addWidget(btnGraph);
    top->addSpacing(12);
    for (QCheckBox *c : {cMin, cMax, cAvg, cVal})
        top->addWidget(c);
    top->addStretch(1);
    root->addLayout(top);

    AdvStringGrid1 = new QTableView(this);
    AdvStringGrid1->setObjectName(QStringLiteral("AdvStringGrid1"));
    // The two-line header is installed before the model is set.
    AdvStringGrid1->setHorizontalHeader(new TableGridHeader(AdvStringGrid1));
    AdvStringGrid1->setModel(m_model);
    AdvStringGrid1->verticalHeader()->hide();
    AdvStringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is fixed to the font height plus 6 pixels.
    AdvStringGrid1->verticalHeader()->setDefaultSectionSize(AdvStringGrid1->fontMetrics().height() + 6);
    AdvStringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    AdvStringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AdvStringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    AdvStringGrid1->setWordWrap(false);
    AdvStringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(AdvStringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(AdvStringGrid1->viewport()->mapToGlobal(p)); });
    connect(AdvStringGrid1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // The first two columns carry no signal. For any other column, a non-negative signal id is
        // opened through the schema's levels.
        if (index.column() < 2)
            return;
        const qint32 id = m_model->signalIdOfColumn(index.column());
        if (id >= 0)
            m_ctx.schema.levels.showObject(id);
    });
    root->addWidget(AdvStringGrid1, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(6, 0, 6, 4);
    ProgressBar1 = new QProgressBar(this);
    // Range 0..1 with value 1 shows a full bar while nothing is transferring.
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(1);
    btnCancel = new QPushButton(this);
    btnCancel->setEnabled(false);
    LabelCurrent = new QLabel(QStringLiteral("--"), this);
    LabelCurrent->setMinimumWidth(220);
    bottom->addWidget(ProgressBar1, 1);
    bottom->addWidget(btnCancel);
    bottom->addWidget(LabelCurrent);
    root->addLayout(bottom);

    // Options: a check box and its menu item show the same state.
    const std::pair<QCheckBox *, QAction *> kinds[] = {{cMin, menuMin}, {cMax, menuMax}, {cAvg, menuAvg}, {cVal, menuVal}};
    // Ticking a box checks its item, and triggering an item ticks its box. That emits toggled
    // again, but setChecked on the action does not emit triggered, so there is no loop. Changing a
    // kind rebuilds only the columns (rows false); m_syncing suppresses this while the code sets
    // the boxes itself.
    for (auto [box, action] : kinds) {
        action->setChecked(box->isChecked());
        connect(box, &QCheckBox::toggled, this, [this, action = action](bool on) {
            action->setChecked(on);
            if (!m_syncing)
                optionsChanged(false);
        });
        connect(action, &QAction::triggered, box, [box = box](bool on) { box->setChecked(on); });
    }
    // Hourly and daily rows exclude each other, and with neither checked every sample gets a row.
    // These options change the rows, so they rebuild with rows true.
    connect(menu1h, &QAction::triggered, this, [this](bool on) {
        if (on)
            menu24h->setChecked(false);
        optionsChanged(true);
    });
    connect(menu24h, &QAction::triggered, this, [this](bool on) {
        if (on)
            menu1h->setChecked(false);
        optionsChanged(true);
    });
    connect(menuChanges, &QAction::triggered, this, [this] { optionsChanged(true); });
    auto *rebuildKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F5), this);
    // Ctrl+F5 rebuilds the rows from the data already loaded.
    connect(rebuildKey, &QShortcut::activated, this, [this] { RebuildGrid(true); });

    connect(btnUpdate, &QPushButton::clicked, this, &TNTableForm::btnUpdateClick);
    // Cancel reuses the update handler, which cancels while a transfer runs.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        if (transferRunning())
            btnUpdateClick();
    });
    connect(btnGraph, &QPushButton::clicked, this, &TNTableForm::graphRequested);
    for (QDateEdit *d : {SDate, EDate})
        connect(d, &QDateEdit::dateChanged, this, &TNTableForm::paintPickers);
    for (QTimeEdit *t : {STime, ETime})
        connect(t, &QTimeEdit::timeChanged, this, &TNTableForm::paintPickers);

    ChartData &data = ctx.chartData;
    // Progress and status follow ChartData's transfer signals.
    connect(&data, &ChartData::rangeRequested, this, &TNTableForm::TransferStarted);
    connect(&data, &ChartData::expectedCountReceived, this, &TNTableForm::setExpectedCount);
    connect(&data, &ChartData::samplesReceived, this, &TNTableForm::samplesReceived);
    // A finished or interrupted transfer rebuilds with what arrived; a failed one only resets the
    // buttons and shows the error status.
    connect(&data, &ChartData::transferFinished, this, [this] {
        RebuildGrid(true);
        transferFinished();
        LabelCurrent->setText(statusOk());
    });
    connect(&data, &ChartData::transferFailed, this, [this] { transferEnded(statusError()); });
    connect(&data, &ChartData::transferInterrupted, this, [this] {
        RebuildGrid(true);
        transferEnded(statusIncomplete());
    });
    connect(&data, &ChartData::tableLoaded, this, [this] {
        const ASignalTable &t = m_ctx.chartData.table();
        // The title becomes the table name and its stations text, separated by " > ", and the view
        // options are reloaded from the new table.
        setWindowTitle(t.Name + QStringLiteral(" > ") + t.StationsText);
        applyOptionsFromTable();
    });

    setWindowTitle(text(113));
    applyCaptions();
}

TNTableForm::~TNTableForm() = default;

QString TNTableForm::text(int index) const
{
    return m_ctx.texts.text(index);
}

void TNTableForm::applyCaptions()
{
    cMin->setText(text(170));
    cMax->setText(text(169));
    cAvg->setText(text(171));
    cVal->setText(text(15));
    menuMin->setText(text(170));
    menuMax->setText(text(169));
    menuAvg->setText(text(171));
    menuVal->setText(text(15));
    View1->setTitle(text(173));
    menuFile->setTitle(text(226));
    btnGraph->setText(text(69));
    menuSaveAs->setText(text(97));
    menuPrint->setText(text(95));
    menuPrintPreview->setText(text(228));
    lblStart->setText(text(143));
    lblEnd->setText(text(144));
    menu1h->setText(text(175));
    menu24h->setText(text(229));
    menuChanges->setText(text(177));
    btnCancel->setText(text(4));
    // While a transfer runs, the update button keeps the cancel caption set when the transfer
    // started.
    if (!transferRunning())
        btnUpdate->setText(text(120));
    applyPickerFormats(m_ctx.timeFormats, text(143), text(144), SDate, STime, EDate, ETime);
}

bool TNTableForm::transferRunning() const
{
    return m_ctx.chartData.transferRunning();
}

double TNTableForm::startTime() const
{
    // Combines a date picker and a time picker into one time value through dateTimeValue; endTime
    // does the same for the end pickers.
    return dateTimeValue(QDateTime(SDate->date(), STime->time()));
}

double TNTableForm::endTime() const
{
    return dateTimeValue(QDateTime(EDate->date(), ETime->time()));
}

void TNTableForm::SetTimeWindow(double start, double end)
{
    // Each setter emits a change signal, so paintPickers runs after each picker is set.
    const QDateTime s = dateTimeOf(start), e = dateTimeOf(end);
    SDate->setDate(s.date());
    STime->setTime(s.time());
    EDate->setDate(e.date());
    ETime->setTime(e.time());
}

void TNTableForm::paintPickers()
{
    auto paint = [](QWidget *w, bool changed) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, changed ? kChangedPicker : QApplication::palette().color(QPalette::Base));
        w->setPalette(p);
    };
    // Times are compared in whole seconds after scaling by 86400 and rounding, so a tiny
    // floating-point difference does not mark a picker as changed.
    const bool startChanged = std::llround(startTime() * 86400) != std::llround(RequestedStart * 86400);
    const bool endChanged = std::llround(endTime() * 86400) != std::llround(RequestedEnd * 86400);
    paint(SDate, startChanged);
    paint(STime, startChanged);
    paint(EDate, endChanged);
    paint(ETime, endChanged);
}

TableGridModel::Options TNTableForm::currentOptions() const
{
    TableGridModel::Options o;
    o.kinds[TableGridModel::Min] = cMin->isChecked();
    o.kinds[TableGridModel::Max] = cMax->isChecked();
    o.kinds[TableGridModel::Avg] = cAvg->isChecked();
    o.kinds[TableGridModel::Val] = cVal->isChecked();
    // Changes count only while the item is enabled, so a disabled item left checked has no effect.
    o.changes = menuChanges->isEnabled() && menuChanges->isChecked();
    // Hourly wins if both row items are somehow checked; neither means one row per sample.
    o.mode = menu1h->isChecked()    ? TableGridModel::RowMode::Hourly
             : menu24h->isChecked() ? TableGridModel::RowMode::Daily
                                    : TableGridModel::RowMode::EverySample;
    return o;
}

void TNTableForm::applyOptionsFromTable()
{
    if (!m_ctx.chartData.hasTable())
        return;
    const ASignalTable &t = m_ctx.chartData.table();
    // A table without columns falls back to showing values only.
    const quint16 f = t.Columns.isEmpty() ? quint16(Cols::ShowValColumn) : t.Columns.first().Flags;
    // m_syncing stops the toggled handlers from calling optionsChanged and writing these flags
    // straight back.
    m_syncing = true;
    cVal->setChecked(f & Cols::ShowValColumn);
    cMax->setChecked(f & Cols::ShowMaxColumn);
    cMin->setChecked(f & Cols::ShowMinColumn);
    cAvg->setChecked(f & Cols::ShowAvgColumn);
    menu1h->setChecked(f & Cols::HourlyRows);
    menu24h->setChecked(!(f & Cols::HourlyRows) && (f & Cols::DailyRows));
    // Changes are offered only for tables that allow them and have a non-negative Id. Reloading
    // turns the option on whenever it is allowed, whatever its earlier check state.
    const bool allowed = (t.Flags & ASignalTable::ChangesAllowed) && t.Id >= 0;
    menuChanges->setEnabled(allowed);
    menuChanges->setChecked(allowed);
    m_syncing = false;
}

// Clears the six view bits of the first column's Flags and sets them again from the controls; the
// other bits are kept. The changes option is not stored. A table without columns is left
// unchanged.
void TNTableForm::storeViewState(ASignalTable &table) const
{
    if (table.Columns.isEmpty())
        return;
    quint16 &f = table.Columns.first().Flags;
    f &= quint16(~(Cols::ShowValColumn | Cols::ShowMaxColumn | Cols::ShowMinColumn | Cols::ShowAvgColumn
                   | Cols::HourlyRows | Cols::DailyRows));
    if (cVal->isChecked())
        f |= Cols::ShowValColumn;
    if (cMax->isChecked())
        f |= Cols::ShowMaxColumn;
    if (cMin->isChecked())
        f |= Cols::ShowMinColumn;
    if (cAvg->isChecked())
        f |= Cols::ShowAvgColumn;
    if (menu1h->isChecked())
        f |= Cols::HourlyRows;
    if (menu24h->isChecked())
        f |= Cols::DailyRows;
}

// Writes the view into the loaded copy and, when an entry with the same Id is found, into the
// context's table list too.
void TNTableForm::storeViewStateEverywhere()
{
    ChartData &data = m_ctx.chartData;
    if (!data.hasTable())
        return;
    storeViewState(data.table());
    if (ASignalTable *t = m_ctx.tables.findById(data.table().Id))
        storeViewState(*t);
}

void TNTableForm::optionsChanged(bool rows)
{
    // Only the loaded copy gets the new view here; tableChanged makes closeEvent's saveIfChanged
    // write it out.
    RebuildGrid(rows);
    if (m_ctx.chartData.hasTable()) {
        storeViewState(m_ctx.chartData.table());
        m_ctx.chartData.tableChanged = true;
    }
}

void TNTableForm::RebuildGrid(bool rows)
{
    // A hidden window skips the work; showEvent rebuilds once the window is shown.
    if (!isVisible())
        return;
    // At least one kind must be shown, so Val is switched back on. m_syncing keeps that from
    // calling optionsChanged.
    if (!cMin->isChecked() && !cMax->isChecked() && !cAvg->isChecked() && !cVal->isChecked()) {
        m_syncing = true;
        cVal->setChecked(true);
        m_syncing = false;
    }
    m_model->setOptions(currentOptions());
    m_model->setWindow(startTime(), endTime());
    m_model->rebuild(rows);
    for (int c = 0; c < m_model->columnCount(); ++c)
        AdvStringGrid1->setColumnHidden(c, m_model->isColumnHidden(c));
    // The first two column widths are reset after every rebuild.
    AdvStringGrid1->setColumnWidth(0, 60);
    AdvStringGrid1->setColumnWidth(1, 120 + AdvStringGrid1->fontMetrics().averageCharWidth() * 4);
    if (rows) {
        // A row rebuild adopts the pickers' current window as the requested one, which clears the
        // highlight.
        RequestedStart = startTime();
        RequestedEnd = endTime();
        paintPickers();
    }
}

void TNTableForm::btnUpdateClick()
{
    // Acts as a toggle: while a transfer runs it cancels it and shows what arrived; otherwise it
    // clears the data and requests the picker window.
    ChartData &data = m_ctx.chartData;
    if (transferRunning()) {
        data.cancelTransfer();
        transferFinished();
        RebuildGrid(true);
        LabelCurrent->setText(statusCanceled());
        return;
    }
    // Without a loaded table there is nothing to request.
    if (!data.hasTable())
        return;
    data.clearData();
    RequestedStart = startTime();
    RequestedEnd = endTime();
    paintPickers();
    data.requestRange(RequestedStart, RequestedEnd);
    btnUpdate->setText(text(4));
    LabelCurrent->setText(QStringLiteral("--"));
}

// Handles ChartData's rangeRequested. Progress starts in time mode: the range is the window times
// 1000, truncated and capped at 2e9 to fit an int, and each step is 1% of that, at least 1. For
// example, a window of 2 gives a maximum of 2000 and a step of 20. If end is before start, the
// range stays 0..1.
void TNTableForm::TransferStarted(double start, double end)
{
    btnUpdate->setText(text(4));
    btnCancel->setEnabled(true);
    LabelCurrent->setText(QStringLiteral("--"));
    m_countProgress = false;
    ExpectedCount = 0;
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    ProgressStep = 1;
    if (end >= start) {
        ProgressStart = start;
        const int maximum = int(std::min(std::trunc((end - start) * 1000), 2.0e9));
        ProgressBar1->setRange(0, qMax(maximum, 1));
        ProgressStep = qMax(maximum / 100, 1);
    }
    ProgressBar1->setValue(0);
}

void TNTableForm::showProgress(double time)
{
    const double p = std::trunc((time - ProgressStart) * 1000);
    // Moves the bar only by at least one step and never past the maximum, so most samples cost no
    // repaint. For example, with value 40 and step 20, p=55 is skipped and p=60 is shown.
    if (p < ProgressBar1->value() + ProgressStep || p > ProgressBar1->maximum())
        return;
    ProgressBar1->setValue(int(p));
    LabelCurrent->setText(m_model->timeText(time));
}

// A positive count switches the bar to counting samples; a count of zero or less keeps time mode
// but leaves a 0..1 range. The seconds argument is ignored.
void TNTableForm::setExpectedCount(qint32 count, qint32 seconds)
{
    Q_UNUSED(seconds);
    ExpectedCount = count;
    m_countProgress = count > 0;
    ProgressBar1->setRange(0, qMax(count, 1));
    ProgressBar1->setValue(0);
}

void TNTableForm::samplesReceived(int n, double lastTime, bool last)
{
    if (m_countProgress) {
        // Adds the batch size, clamped at the maximum so a count that was too low cannot overflow
        // the bar.
        ProgressBar1->setValue(int(qMin<qint64>(qint64(ProgressBar1->value()) + n, ProgressBar1->maximum())));
        if (n > 0)
            LabelCurrent->setText(m_model->timeText(lastTime));
    } else if (n > 0) {
        showProgress(lastTime);
    }
    // The last batch rebuilds the rows straight away.
    if (last)
        RebuildGrid(true);
}

// Fills the bar, restores the update caption and disables Cancel. It also clears NewTableOpened.
void TNTableForm::transferFinished()
{
    ProgressBar1->setValue(ProgressBar1->maximum());
    btnUpdate->setText(text(120));
    btnCancel->setEnabled(false);
    m_ctx.tables.NewTableOpened = false;
}

// Used for failed and interrupted transfers; the bar stays where it stopped.
void TNTableForm::transferEnded(const QString &status)
{
    btnUpdate->setText(text(120));
    btnCancel->setEnabled(false);
    LabelCurrent->setText(status);
}

void TNTableForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Updating is possible only when ChartData allows range requests.
    btnUpdate->setEnabled(m_ctx.chartData.rangeRequests);
    applyCaptions();
    applyOptionsFromTable();
    // Runs last, after the options are loaded from the table; by now isVisible holds, so the
    // rebuild is not skipped.
    RebuildGrid(true);
}

void TNTableForm::hideEvent(QHideEvent *event)
{
    // The view is stored before the window hides.
    storeViewStateEverywhere();
    QWidget::hideEvent(event);
}

void TNTableForm::closeEvent(QCloseEvent *event)
{
    // Cancels any transfer, stores the view in both places, then saves if anything changed, in
    // that order, so the save includes the latest view.
    m_ctx.chartData.cancelTransfer();
    storeViewStateEverywhere();
    m_ctx.chartData.saveIfChanged();
    QWidget::closeEvent(event);
}

// Writes the model's lines through runExport into the chosen file, with the current directory as
// the temporary folder. It returns false on failure, after logging the detail, setting
// lastSaveError and showing a non-modal warning.
bool TNTableForm::saveTo(const QString &file, bool spreadsheet)
{
    ExportRequest request;
    request.targetFile = file;
    request.spreadsheet = spreadsheet;
    request.temp = ExportTemp::Table;
    request.tempFolder = QDir::currentPath();
    lastSaveError.clear();
    const ExportResult result = runExport(request, [this](ExportWriter &w, ExportForm) {
        m_model->writeLines([&w](const QString &line) { w.writeLine(line); });
    });
    if (result.status == ExportResult::Ok)
        return true;
    m_ctx.log.log(1, QStringLiteral("Table export failed: ") + result.detail);
    lastSaveError = QStringLiteral("Error with saving the file!");
    auto *box = new QMessageBox(QMessageBox::Warning, text(113), lastSaveError, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The warning stays on top as well, so the top-most window does not cover it, and it deletes
    // itself when closed.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
    return false;
}

void TNTableForm::saveAsClick()
{
    const QString folder = QDir::currentPath();
    const QString xlsxFilter = text(183) + QStringLiteral(" (*.xlsx)");
    const QString csvFilter = QStringLiteral("CSV File (*.csv)");
    QFileDialog dialog(this, text(97), folder, xlsxFilter + QStringLiteral(";;") + csvFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog, false);
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    // Switching the filter switches the suffix added to a bare file name.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, xlsxFilter](const QString &f) {
        dialog.setDefaultSuffix(f == xlsxFilter ? QStringLiteral("xlsx") : QStringLiteral("csv"));
    });
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        saveTo(dialog.selectedFiles().constFirst(), dialog.selectedNameFilter() == xlsxFilter);
    // The current directory is set back to what it was before the dialog.
    QDir::setCurrent(folder);
}

void TNTableForm::printGrid(QPrinter *printer) const
{
    QPainter p;
    if (!p.begin(printer))
        return;
    QList<int> columns;
    QList<int> widths;
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (!m_model->isColumnHidden(c)) {
            columns << c;
            // Each visible column prints at its screen width, at least 40.
            widths << qMax(AdvStringGrid1->columnWidth(c), 40);
        }
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    const QRect area(0, 0, page.width(), page.height());
    int total = 0;
    for (int w : widths)
        total += w;
    // Scales screen pixels to printer resolution but never beyond the page width. For example, at
    // 1200 dpi with 1000 pixels of columns on a page 9000 wide, min(12.5, 9) gives 9.
    const double scale = qMin(printer->resolution() / 96.0, double(area.width()) / qMax(total, 1));
    QFont font = p.font();
    font.setPointSizeF(8);
    p.setFont(font);
    const int rowH = int(p.fontMetrics().height() * 1.4);
    auto drawRow = [&](int y, const std::function<QString(int)> &cell, bool bold) {
        QFont f = font;
        f.setBold(bold);
        p.setFont(f);
        double x = 0;
        for (int i = 0; i < columns.size(); ++i) {
            const double w = widths[i] * scale;
            const QRectF r(x, y, w, rowH);
            p.drawRect(r);
            p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignVCenter | (columns[i] >= 2 ? Qt::AlignRight : Qt::AlignLeft),
                       cell(columns[i]));
            x += w;
        }
    };
    int y = 0;
    // Both header lines are repeated at the top of each page.
    auto headers = [&] {
        drawRow(y, [this](int c) { return m_model->headerText(0, c); }, true);
        y += rowH;
        drawRow(y, [this](int c) { return m_model->headerText(1, c); }, true);
        y += rowH;
    };
    p.drawText(QRect(0, 0, area.width(), rowH), Qt::AlignLeft, windowTitle());
    y = rowH;
    headers();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // A row that would overflow the page starts a new page.
        if (y + rowH > area.height()) {
            printer->newPage();
            y = 0;
            headers();
        }
        // The row just after the data rows is printed in bold.
        drawRow(y, [this, row](int c) { return m_model->cellText(row, c); }, row == m_model->dataRowCount());
        y += rowH;
    }
    p.end();
}

void TNTableForm::printClick()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(text(95));
    if (dialog.exec() == QDialog::Accepted)
        printGrid(&printer);
}

void TNTableForm::printPreviewClick()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(text(228));
    preview.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The preview calls printGrid again each time it needs its pages painted.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) { printGrid(p); });
    preview.exec();
}
