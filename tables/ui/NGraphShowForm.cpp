/*
 * Shows a trend window for the loaded signal table and connects the user's controls to the chart
 * engine (CChart), which the form owns. The constructor builds the engine, the menus, the time
 * pickers, the plot and the signal grid, and wires the signals both ways: controls call engine
 * setters, and engine and ChartData notifications redraw the plot, refill the grid and move the
 * progress bar. The m_syncing flag is set whenever the form writes engine state back into its own
 * widgets, so that those writes do not feed into the engine again. A one-second timer handles live
 * following, and the chart's mouse and drag events reach the engine through eventFilter.
 */
#include "tables/ui/NGraphShowForm.h"
#include "tables/ui/TimePickers.h"

#include "app/ClientContext.h"
#include "signals/TASignalUnit.h"
#include "tables/NGraphUnit.h"
#include "tables/ui/NGraphAxisSettings.h"
#include "tables/ui/TrendPlot.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDrag>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextStream>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {
// MIME type for a grid row dragged onto the chart; the payload is the row index as decimal text,
// and the drop handler reads it back with toInt.
const char kSignalMime[] = "application/x-korvel-trend-signal";
// Grid column order. ColMin to ColVal are contiguous and in the order Min, Max, Avg, Val, which
// ShowIndicatorValues depends on when it writes to ColMin + k. ColCount is the number of columns.
enum GridColumn { ColCheck, ColColour, ColName, ColUnit, ColMin, ColMax, ColAvg, ColVal, ColTime, ColCount };
} // namespace

TNGraphForm::TNGraphForm(ClientContext &ctx, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_ctx(ctx)
{
    setObjectName(QStringLiteral("NGraphForm"));
    resize(1200, 800);
    // The engine is created before any widget because TrendPlot and every lambda below reach it
    // through GetEngine().
    m_engine = std::make_unique<CChart>(ctx.chartData, false);
    CChart &engine = *m_engine;
    engine.setSender(&m_sender);
    // Gives the engine the live value of an analog signal. It returns false for an unknown signal,
    // for one not yet defined, and for one waiting for a refresh. A non-finite value is still
    // written to value, but the call then returns false.
    engine.currentValue = [&ctx](qint32 number, double &value) {
        // A signal defined but not yet updated holds no value, only its definition's 0.
        const TASignal *s = ctx.liveSignals.analog.withNumber(number);
        if (!s || !s->defined || s->refreshPending)
            return false;
        value = s->value;
        return std::isfinite(value);
    };
    // The live values come through the binding list, so that they keep coming whatever
    // the schema binds or releases.
    engine.subscribeLive = [&ctx](qint32 number, bool on) {
        // Each subscribe or release goes to the schema's level bindings as a ChartEntry with an
        // empty name.
        ctx.schema.levels.bind(QString(), on, number, BindingEntry::ChartEntry, 99);
    };

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);
    menuBar = new QMenuBar(this);
    root->setMenuBar(menuBar);
    menuFile = menuBar->addMenu(QString());
    // Menu, label and button captions start empty and are filled by applyCaptions, which
    // Reinitialise runs again.
    menuPrint = menuFile->addAction(QString(), this, &TNGraphForm::print);
    menuPrint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    menuExport = menuFile->addAction(QString(), this, &TNGraphForm::exportClick);
    menuExport->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    Options1 = menuBar->addMenu(QString());
    menuShow = Options1->addMenu(QString());
    // Helper that adds an empty checkable action to a menu; used for the kind toggles and the
    // multi-axis toggle.
    auto checkable = [this](QMenu *menu) {
        auto *a = menu->addAction(QString());
        a->setCheckable(true);
        return a;
    };
    menuVal = checkable(menuShow);
    menuMax = checkable(menuShow);
    menuAvg = checkable(menuShow);
    menuMin = checkable(menuShow);
    menuScrolling1 = checkable(Options1);
    menuFollow = checkable(Options1);
    // Following starts on. timerTick only enters or keeps realtime mode while this item is
    // checked.
    menuFollow->setChecked(true);
    menuBands = Options1->addMenu(QString());
    // One action for each band count from 1 to CLevels::MaxCount; each sets that many levels in
    // the engine.
    for (int n = 1; n <= CLevels::MaxCount; ++n)
        menuBands->addAction(QString::number(n), this, [this, n] { GetEngine().SetLevelCount(n); });

    // Top panel.
    PanelTop = new QWidget(this);
    auto *top = new QHBoxLayout(PanelTop);
    top->setContentsMargins(6, 4, 6, 0);
    lblStart = new QLabel(PanelTop);
    lblEnd = new QLabel(PanelTop);
    SDate = new QDateEdit(PanelTop);
    EDate = new QDateEdit(PanelTop);
    STime = new QTimeEdit(PanelTop);
    ETime = new QTimeEdit(PanelTop);
    btnSet1 = new QPushButton(PanelTop);
    Label2 = new QLabel(PanelTop);
    Label2->setMinimumWidth(140);
    Button4 = new QPushButton(QStringLiteral("<--"), PanelTop);
    Button5 = new QPushButton(QStringLiteral("-->"), PanelTop);
    btnTable = new QPushButton(PanelTop);
    Button11 = new QPushButton(QStringLiteral("|<<"), PanelTop);
    Button10 = new QPushButton(QStringLiteral("<"), PanelTop);
    Button9 = new QPushButton(QStringLiteral(">"), PanelTop);
    Button8 = new QPushButton(QStringLiteral(">>|"), PanelTop);
    btnClear = new QPushButton(PanelTop);
    for (QPushButton *b : {Button4, Button5, Button11, Button10, Button9, Button8})
        b->setMaximumWidth(40);
    top->addWidget(lblStart);
    top->addWidget(SDate);
    top->addWidget(STime);
    top->addWidget(lblEnd);
    top->addWidget(EDate);
    top->addWidget(ETime);
    top->addWidget(btnSet1);
    top->addSpacing(10);
    top->addWidget(Button4);
    top->addWidget(Label2);
    top->addWidget(Button5);
    top->addSpacing(10);
    top->addWidget(btnTable);
    top->addStretch(1);
    for (QPushButton *b : {Button11, Button10, Button9, Button8})
        top->addWidget(b);
    top->addSpacing(10);
    top->addWidget(btnClear);
    root->addWidget(PanelTop);

    splitter = new QSplitter(Qt::Vertical, this);
    // TrendPlot keeps a reference to the engine, so it must not outlive m_engine; the destructor
    // handles this.
    Chart1 = new TrendPlot(engine, splitter);
    Chart1->setMinimumHeight(200);
    Chart1->setAcceptDrops(true);
    // Mouse, resize and drag events on the plot are handled in eventFilter, not in TrendPlot.
    Chart1->installEventFilter(this);
    engine.setGeometry(Chart1);
    splitter->addWidget(Chart1);

    PanelBtm = new QWidget(splitter);
    auto *bottom = new QVBoxLayout(PanelBtm);
    bottom->setContentsMargins(6, 0, 6, 4);
    auto *kinds = new QHBoxLayout;
    cVal = new QCheckBox(PanelBtm);
    cMax = new QCheckBox(PanelBtm);
    cAvg = new QCheckBox(PanelBtm);
    cMin = new QCheckBox(PanelBtm);
    for (QCheckBox *c : {cVal, cMax, cAvg, cMin})
        kinds->addWidget(c);
    kinds->addStretch(1);
    ProgressBar1 = new QProgressBar(PanelBtm);
    // Progress is measured in tenths of a percent, 0 to 1000, of the requested time range.
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setMaximumWidth(300);
    kinds->addWidget(ProgressBar1);
    bottom->addLayout(kinds);
    AdvStringGrid1 = new QTableWidget(0, ColCount, PanelBtm);
    AdvStringGrid1->setObjectName(QStringLiteral("AdvStringGrid1"));
    AdvStringGrid1->verticalHeader()->hide();
    AdvStringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AdvStringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    AdvStringGrid1->setColumnWidth(ColCheck, 25);
    AdvStringGrid1->setColumnWidth(ColColour, 25);
    AdvStringGrid1->setColumnWidth(ColName, 200);
    AdvStringGrid1->setColumnWidth(ColTime, 150);
    AdvStringGrid1->verticalHeader()->setDefaultSectionSize(AdvStringGrid1->fontMetrics().height() + 6);
    // Presses and moves on the grid's viewport are watched so that a Ctrl+left drag can start a
    // signal drag.
    AdvStringGrid1->viewport()->installEventFilter(this);
    AdvStringGrid1->horizontalHeader()->viewport()->installEventFilter(this);
    AdvStringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    bottom->addWidget(AdvStringGrid1, 1);
    splitter->addWidget(PanelBtm);
    // The plot gets four parts of the splitter height for each part the signal panel gets.
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 1);
    root->addWidget(splitter, 1);

    pmSignalList = new QMenu(this);
    pmSelectall1 = pmSignalList->addAction(QString(), this, [this] { setAllVisible(true); });
    pmHideall1 = pmSignalList->addAction(QString(), this, [this] { setAllVisible(false); });
    pmMultiAxis1 = checkable(pmSignalList);
    pmSignalList->addSeparator();
    pmVal = checkable(pmSignalList);
    pmMax = checkable(pmSignalList);
    pmAvg = checkable(pmSignalList);
    pmMin = checkable(pmSignalList);
    connect(AdvStringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { pmSignalList->popup(AdvStringGrid1->viewport()->mapToGlobal(p)); });
    // The caption of the multi-axis action changes with its checked state, using text 219 when
    // checked and 218 otherwise.
    connect(pmMultiAxis1, &QAction::triggered, this, [this](bool on) {
        pmMultiAxis1->setText(text(on ? 219 : 218));
        GetEngine().SetAllOnOneAxis(on);
    });

    // Series kinds: box, main menu and popup show one state.
    const struct { QCheckBox *box; QAction *menu, *popup; int kind; } kindControls[] = {
        {cMin, menuMin, pmMin, CSignal::Min}, {cMax, menuMax, pmMax, CSignal::Max},
        {cAvg, menuAvg, pmAvg, CSignal::Avg}, {cVal, menuVal, pmVal, CSignal::Val}};
    // The checkbox holds the state for each kind. Both menu actions only set the box, and the
    // box's toggled handler updates both actions and the engine. For example, checking pmMin sets
    // cMin, which checks menuMin and pmMin and calls kindClicked(Min). Setting a box to the state
    // it already has emits nothing, so the actions cannot loop.
    for (const auto &k : kindControls) {
        connect(k.box, &QCheckBox::toggled, this, [this, k](bool on) {
            k.menu->setChecked(on);
            k.popup->setChecked(on);
            // While RebuildSignalList copies the engine's Show flags into the boxes, they must not
            // be applied to the engine again.
            if (!m_syncing)
                kindClicked(k.kind, on);
        });
        for (QAction *a : {k.menu, k.popup})
            connect(a, &QAction::triggered, k.box, [box = k.box](bool on) { box->setChecked(on); });
    }

    // itemChanged also fires for each item that RebuildSignalList creates and for check states set
    // in code, so those updates are skipped through m_syncing, and only the check column is
    // handled.
    connect(AdvStringGrid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (m_syncing || item->column() != ColCheck)
            return;
        CChart &e = GetEngine();
        const int row = item->row();
        if (row < 0 || row >= int(e.Signals.size()))
            return;
        e.SetSignalVisible(e.Signals[size_t(row)].get(), item->checkState() == Qt::Checked);
        // The one-signal chart keeps its signal: the box follows the engine.
        m_syncing = true;
        item->setCheckState(e.Signals[size_t(row)]->Visible ? Qt::Checked : Qt::Unchecked);
        m_syncing = false;
    });
    connect(AdvStringGrid1, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        // Double-clicks on the check and colour columns are ignored; any other column asks the
        // schema to show the signal's object.
        if (column < ColName)
            return;
        CChart &e = GetEngine();
        if (row >= 0 && row < int(e.Signals.size()))
            m_ctx.schema.levels.showObject(e.Signals[size_t(row)]->signalId());
    });
    connect(AdvStringGrid1->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, [this](int section) {
        CChart &e = GetEngine();
        // Double-clicking the check column header gives every signal the visibility the first
        // signal has now.
        if (section == ColCheck && !e.Signals.empty())
            setAllVisible(e.Signals.front()->Visible);
    });

    connect(btnSet1, &QPushButton::clicked, this, &TNGraphForm::btnSetClick);
    // Stepping back half a window stops following; stepping forward leaves FollowNow as it is.
    connect(Button10, &QPushButton::clicked, this, [this] { GetEngine().ScrollBack(0.5); FollowNow = false; redraw(); });
    connect(Button9, &QPushButton::clicked, this, [this] { GetEngine().ScrollForward(0.5); redraw(); });
    connect(Button11, &QPushButton::clicked, this, [this] {
        // Jumping to the start or end needs at least two entries in the time index; with fewer,
        // nothing happens.
        if (GetEngine().TimeIndex.count() > 1) {
            GetEngine().JumpToStart();
            FollowNow = false;
            redraw();
        }
    });
    connect(Button8, &QPushButton::clicked, this, [this] {
        if (GetEngine().TimeIndex.count() > 1) {
            GetEngine().JumpToEnd();
            // Jumping to the newest samples turns following back on, so timerTick can switch to
            // realtime again.
            FollowNow = true;
            redraw();
        }
    });
    connect(Button4, &QPushButton::clicked, this, [this] { GetEngine().StepIndicator(-1); redraw(); });
    connect(Button5, &QPushButton::clicked, this, [this] { GetEngine().StepIndicator(1); redraw(); });
    connect(btnTable, &QPushButton::clicked, this, &TNGraphForm::tableRequested);
    connect(btnClear, &QPushButton::clicked, this, [this] {
        GetEngine().ClearData();
        redraw();
    });
    // Any picker edit by the user counts as editing, which stops updatePickers from overwriting it
    // until Set is pressed or timerTick releases it.
    for (QDateEdit *d : {SDate, EDate})
        connect(d, &QDateEdit::dateChanged, this, &TNGraphForm::pickerEdited);
    for (QTimeEdit *t : {STime, ETime})
        connect(t, &QTimeEdit::timeChanged, this, &TNGraphForm::pickerEdited);

    // Ticks once a second. Reinitialise starts the timer and closeEvent stops it.
    TimerRT = new QTimer(this);
    TimerRT->setInterval(1000);
    connect(TimerRT, &QTimer::timeout, this, &TNGraphForm::timerTick);

    engine.OnIndicatorMoved = [this](double t) { ShowIndicatorValues(t); };
    connect(&engine, &CChart::layoutChanged, this, &TNGraphForm::layoutChanged);
    connect(&engine, &CChart::dataChanged, this, [this] {
        Chart1->dataChanged();
        Chart1->replot(QCustomPlot::rpQueuedReplot);
    });
    connect(&engine, &CChart::timeWindowChanged, this, [this] { Chart1->replot(QCustomPlot::rpQueuedReplot); });
    // After each replot the pickers follow the engine's time window, unless the user is editing
    // them.
    connect(Chart1, &QCustomPlot::afterReplot, this, [this] {
        updatePickers();
        Chart1->updateGeometry();
    });
    ChartData &data = ctx.chartData;
    connect(&data, &ChartData::rangeRequested, this, [this] { ProgressBar1->setValue(0); });
    // Maps the last received sample time onto 0 to 1000. For example, with requestedStart 100,
    // requestedEnd 200 and lastTime 150 it gives 500. Values outside the range are clamped, and an
    // empty or inverted span leaves the bar unchanged.
    connect(&data, &ChartData::samplesReceived, this, [this](int, double lastTime) {
        const CChart &e = GetEngine();
        const double span = e.data().requestedEnd - e.data().requestedStart;
        if (span > 0)
            ProgressBar1->setValue(int(std::clamp((lastTime - e.data().requestedStart) / span * 1000, 0.0, 1000.0)));
    });
    connect(&data, &ChartData::transferFinished, this, [this] {
        ProgressBar1->setValue(1000);
        RebuildSignalList();
    });
    // A hidden form is not reinitialised here, because showEvent does that when it is shown; the
    // grid is rebuilt in both cases.
    connect(&data, &ChartData::tableLoaded, this, [this] {
        const ASignalTable &t = m_ctx.chartData.table();
        setWindowTitle(t.Name + QStringLiteral(" > ") + t.StationsText);
        if (isVisible())
            Reinitialise();
        RebuildSignalList();
    });
    applyCaptions();
    setWindowTitle(text(69));
}

// m_engine is destroyed before QWidget's destructor deletes the child widgets, so the plot, which
// refers to the engine, is deleted explicitly first. Deleting a child also removes it from its
// parent, so Qt does not delete it twice.
TNGraphForm::~TNGraphForm()
{
    // The plot refers to the engine: it goes first.
    delete Chart1;
    Chart1 = nullptr;
}

void TNGraphForm::ContextSender::sendPackage(const QByteArray &message)
{
    ctx.sendPackage(message);
}

// The engine is created in the constructor and never reset, so this reference is valid for the
// form's whole life.
CChart &TNGraphForm::GetEngine()
{
    return *m_engine;
}

QString TNGraphForm::text(int index) const
{
    return m_ctx.texts.text(index);
}

QString TNGraphForm::timeText(double t) const
{
    // DateTimeFormat is set by applyCaptions, so times formatted before the first call use
    // whatever it held before.
    return dateTimeOf(t).toString(DateTimeFormat);
}

// Sets every caption from the context's text table, so a later call picks up text or time-format
// changes.
void TNGraphForm::applyCaptions()
{
    lblStart->setText(text(143));
    lblEnd->setText(text(144));
    btnTable->setText(text(113));
    menuPrint->setText(text(95));
    menuExport->setText(text(96));
    Options1->setTitle(text(173));
    menuFile->setTitle(text(226));
    menuShow->setTitle(text(227));
    btnSet1->setText(text(1));
    btnClear->setText(QStringLiteral("Clear"));
    pmSelectall1->setText(text(220));
    pmHideall1->setText(text(221));
    pmMultiAxis1->setText(text(pmMultiAxis1->isChecked() ? 219 : 218));
    menuScrolling1->setText(text(222));
    menuFollow->setText(QStringLiteral("Follow Current Time"));
    menuBands->setTitle(QStringLiteral("Bands"));
    // The four arrays must list the kinds in the same order: Min, Max, Avg, Val.
    const int kindTexts[4] = {170, 169, 171, 15};
    QCheckBox *boxes[4] = {cMin, cMax, cAvg, cVal};
    QAction *menus[4] = {menuMin, menuMax, menuAvg, menuVal};
    QAction *pops[4] = {pmMin, pmMax, pmAvg, pmVal};
    for (int i = 0; i < 4; ++i) {
        boxes[i]->setText(text(kindTexts[i]));
        menus[i]->setText(text(kindTexts[i]));
        pops[i]->setText(text(kindTexts[i]));
    }
    // One header per GridColumn in the same order; the check column's header is empty.
    const QStringList headers{QString(), text(41), text(9), text(152), text(170), text(169), text(171), text(15), text(136)};
    AdvStringGrid1->setHorizontalHeaderLabels(headers);
    DateTimeFormat = TimeFormats::displayFormat(m_ctx.timeFormats.dateTimeFormat(), false);
    applyPickerFormats(m_ctx.timeFormats, text(143), text(144), SDate, STime, EDate, ETime);
}

void TNGraphForm::redraw()
{
    Chart1->replot(QCustomPlot::rpImmediateRefresh);
}

void TNGraphForm::layoutChanged()
{
    Chart1->rebuild();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// Rebuilds the grid from the engine's signal list and copies the engine's kind flags into the
// boxes and the multi-axis action, then lays out the plot again.
void TNGraphForm::RebuildSignalList()
{
    CChart &e = GetEngine();
    // When the engine has ScrollFetchPending set, this call only clears the flag and leaves the
    // grid as it is.
    if (e.ScrollFetchPending) {
        e.ScrollFetchPending = false;
        return;
    }
    // Every write below would otherwise reach the engine through itemChanged or the kind boxes'
    // toggled handlers.
    m_syncing = true;
    AdvStringGrid1->setRowCount(int(e.Signals.size()));
    for (int i = 0; i < int(e.Signals.size()); ++i) {
        const CSignal &s = *e.Signals[size_t(i)];
        auto *check = new QTableWidgetItem;
        // The visibility box can only be changed by the user when the engine reports
        // RangeRequests(); otherwise it only displays the state.
        check->setFlags(e.RangeRequests() ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                          : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        check->setCheckState(s.Visible ? Qt::Checked : Qt::Unchecked);
        AdvStringGrid1->setItem(i, ColCheck, check);
        auto *colour = new QTableWidgetItem;
        colour->setBackground(TrendPlot::colourOf(s.Colour));
        AdvStringGrid1->setItem(i, ColColour, colour);
        auto *name = new QTableWidgetItem(s.name());
        // The signal id is stored with the name for later lookup.
        name->setData(Qt::UserRole, s.signalId());
        AdvStringGrid1->setItem(i, ColName, name);
        AdvStringGrid1->setItem(i, ColUnit, new QTableWidgetItem(s.unit()));
        // The Min to Time cells start as "-" until ShowIndicatorValues fills them.
        for (int c = ColMin; c < ColCount; ++c)
            AdvStringGrid1->setItem(i, c, new QTableWidgetItem(QStringLiteral("-")));
    }
    cMin->setChecked(e.ShowMin);
    cMax->setChecked(e.ShowMax);
    cAvg->setChecked(e.ShowAvg);
    cVal->setChecked(e.ShowVal);
    // The action shows checked only when axes exist, there are at least two signals, and all of
    // them share the first signal's axis. A single signal always gives false.
    bool allOnOne = e.Axes->count() > 0 && !e.Signals.empty();
    for (const auto &s : e.Signals)
        allOnOne = allOnOne && s->Axis == e.Signals.front()->Axis;
    allOnOne = allOnOne && e.Signals.size() > 1;
    pmMultiAxis1->setChecked(allOnOne);
    pmMultiAxis1->setText(text(allOnOne ? 219 : 218));
    m_syncing = false;
    Chart1->setEnabled(e.chartEnabled());
    // The axes are rescaled before layoutChanged rebuilds and replots the chart from them.
    e.Axes->Rescale();
    if (e.IndicatorActive)
        ShowIndicatorValues(e.IndicatorTime);
    layoutChanged();
}

// Fills each row's four value cells and its time cell for the sample that floorIndex returns for
// the indicator time. A negative index or an empty series shows "-".
void TNGraphForm::ShowIndicatorValues(double time)
{
    CChart &e = GetEngine();
    // The loop is limited by both the signal count and the row count, because the grid may still
    // hold fewer rows than the engine has signals.
    for (int i = 0; i < int(e.Signals.size()) && i < AdvStringGrid1->rowCount(); ++i) {
        CSignal &s = *e.Signals[size_t(i)];
        const SampleSeries &series = s.series();
        const int idx = s.floorIndex(time);
        const SampleSeries::Kind kinds[4] = {SampleSeries::Min, SampleSeries::Max, SampleSeries::Avg, SampleSeries::Val};
        for (int k = 0; k < 4; ++k) {
            QTableWidgetItem *item = AdvStringGrid1->item(i, ColMin + k);
            if (item)
                item->setText(idx < 0 || series.empty() ? QStringLiteral("-") : s.label(series.value(kinds[k], idx)));
        }
        if (QTableWidgetItem *item = AdvStringGrid1->item(i, ColTime))
            item->setText(idx < 0 ? QStringLiteral("-") : timeText(series.time(idx)));
    }
    Label2->setText(timeText(time));
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// Resets the form for a newly shown or reloaded table: it clears picker editing, records the plot
// height, starts the timer, refreshes captions and sets the time window.
void TNGraphForm::Reinitialise()
{
    EditingTimes = false;
    TicksSinceEdit = 0;
    LastChartHeight = Chart1->height();
    TimerRT->start();
    applyCaptions();
    CChart &e = GetEngine();
    const double start = m_ctx.chartData.requestedStart;
    const double end = m_ctx.chartData.requestedEnd;
    // The requested range is used only when there are more than two samples per signal; with 3
    // signals that means at least 7 samples. Otherwise a start above 0 gives a window one unit
    // long, which is one day in the day-based times used in timerTick.
    if (e.SampleCount() > 2 * qint64(e.Signals.size()) && end > start)
        e.setTimeWindow(start, end);
    else if (start > 0)
        e.setTimeWindow(start, start + 1);
    e.Axes->SetStyle(CAxes::FourStep);   // also zooms to fit
    redraw();
}

void TNGraphForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    CChart &e = GetEngine();
    // When every kind is off, Max, Min and Avg are turned on, but not Val. Each setChecked reaches
    // the engine through the toggled handler.
    if (!cVal->isChecked() && !cMax->isChecked() && !cMin->isChecked() && !cAvg->isChecked()) {
        cMax->setChecked(true);
        cMin->setChecked(true);
        cAvg->setChecked(true);
    }
    // A table in which every signal is hidden is shown with all of its signals visible.
    if (!e.Signals.empty() && std::none_of(e.Signals.begin(), e.Signals.end(), [](const auto &s) { return s->Visible; }))
        setAllVisible(true);
    Reinitialise();
}

// Saves the engine's view state into the loaded table and also into the table with the same Id in
// the context's table list, if one is found.
void TNGraphForm::storeViewStateEverywhere()
{
    CChart &e = GetEngine();
    if (!e.hasTable())
        return;
    e.StoreViewState(m_ctx.chartData.table());
    if (ASignalTable *t = m_ctx.tables.findById(m_ctx.chartData.table().Id))
        e.StoreViewState(*t);
}

void TNGraphForm::hideEvent(QHideEvent *event)
{
    storeViewStateEverywhere();
    QWidget::hideEvent(event);
}

// The transfer is cancelled and the view state saved only when no table window is still shown:
// either no callback is set, or it reports the window as hidden.
void TNGraphForm::closeEvent(QCloseEvent *event)
{
    TimerRT->stop();
    if (!tableWindowVisible || !tableWindowVisible()) {
        m_ctx.chartData.cancelTransfer();
        storeViewStateEverywhere();
        GetEngine().SaveIfChanged();
    }
    QWidget::closeEvent(event);
}

// Any kind other than Min, Max or Avg is treated as Val.
void TNGraphForm::kindClicked(int kind, bool on)
{
    CChart &e = GetEngine();
    switch (kind) {
    case CSignal::Min: e.SetShowMin(on); break;
    case CSignal::Max: e.SetShowMax(on); break;
    case CSignal::Avg: e.SetShowAvg(on); break;
    default: e.SetShowVal(on); break;
    }
    Chart1->setEnabled(e.chartEnabled());
}

void TNGraphForm::setAllVisible(bool on)
{
    CChart &e = GetEngine();
    // The boxes are updated from the engine after each change, because the engine may keep a
    // signal visible; m_syncing stops itemChanged from applying them again.
    m_syncing = true;
    for (int i = 0; i < int(e.Signals.size()); ++i) {
        e.SetSignalVisible(e.Signals[size_t(i)].get(), on);
        if (QTableWidgetItem *item = AdvStringGrid1->item(i, ColCheck))
            item->setCheckState(e.Signals[size_t(i)]->Visible ? Qt::Checked : Qt::Unchecked);
    }
    m_syncing = false;
    Chart1->setEnabled(e.chartEnabled());
}

// Copies the engine's time window into the pickers, changing a pair only when it differs.
// m_syncing makes pickerEdited ignore these changes.
void TNGraphForm::updatePickers()
{
    if (EditingTimes)
        return;
    const CChart &e = *m_engine;
    const QDateTime s = dateTimeOf(e.TimeMin), end = dateTimeOf(e.TimeMax);
    m_syncing = true;
    if (QDateTime(SDate->date(), STime->time()) != s) {
        SDate->setDate(s.date());
        STime->setTime(s.time());
    }
    if (QDateTime(EDate->date(), ETime->time()) != end) {
        EDate->setDate(end.date());
        ETime->setTime(end.time());
    }
    m_syncing = false;
}

void TNGraphForm::pickerEdited()
{
    if (m_syncing)
        return;
    EditingTimes = true;
    TicksSinceEdit = 0;
}

// Applies the picker times as the time window and ends editing and following. Whether or not the
// window was accepted, the form redraws.
void TNGraphForm::btnSetClick()
{
    CChart &e = GetEngine();
    const double start = dateTimeValue(QDateTime(SDate->date(), STime->time()));
    const double end = dateTimeValue(QDateTime(EDate->date(), ETime->time()));
    // setTimeWindow returns false when the end is before the start; the request is then logged and
    // ScrollFinished is not called.
    if (!e.setTimeWindow(start, end))
        m_ctx.log.log(1, QStringLiteral("Trend: a time window that ends before it starts is not set"));
    else
        e.ScrollFinished(true);
    EditingTimes = false;
    FollowNow = false;
    redraw();
}

void TNGraphForm::timerTick()
{
    try {
        // An edit resets the count to 0. Ticks 1 to 11 raise it to 11, and tick 12 finds it above
        // 10 and releases the pickers, about twelve seconds after the last edit.
        if (TicksSinceEdit <= 10)
            ++TicksSinceEdit;
        else
            EditingTimes = false;
        CChart &e = GetEngine();
        const double now = nowDateTime();
        // Live following: while the view ends at "now", it moves on with the clock.
        const bool atNow = e.TimeMax >= now - 15.0 / 86400.0 && e.TimeMax <= now + 0.5;
        // A view that ends at the present (a table loaded up to now, or brought back to
        // its newest samples with the last-page button) starts following by itself: the
        // signals' live values extend the lines and the window moves on with the clock.
        // A view of the past never does; scrolling back stops the window, not the data.
        const bool present = e.TimeMax >= now - LiveReachMinutes / 1440.0 && e.TimeMax <= now + 0.5;
        // Realtime is switched on once, and only when FollowNow, the Follow menu item, a present
        // view and at least one signal all hold.
        if (!e.Realtime && FollowNow && menuFollow->isChecked() && present && !e.Signals.empty()) {
            e.SetRealtime(true);
            m_ctx.log.log(2, QStringLiteral("Trend: following live values"));
        }
        e.RealtimeTick(now);
        // The window moves with the clock only in realtime, while no mouse button is held on the
        // chart and following is still wanted.
        if (e.Realtime && !ButtonDown && FollowNow && menuFollow->isChecked() && (atNow || present))
            e.FollowTime(2, 10, now);
        Chart1->replot(QCustomPlot::rpQueuedReplot);
    } catch (...) {
    }
}

// Opens the axis dialog modally; every change the dialog applies redraws the plot at once.
void TNGraphForm::editAxis(CAxis *axis)
{
    if (!axis)
        return;
    TEditAxisForm dialog(*GetEngine().Axes, *axis, m_ctx.texts, this);
    connect(&dialog, &TEditAxisForm::applied, this, [this] { redraw(); });
    dialog.exec();
}

// ---- mouse ---------------------------------------------------------------------------

bool TNGraphForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Chart1) {
        switch (event->type()) {
        // Mouse events on the plot are consumed here, so TrendPlot's own mouse handling never sees
        // them.
        case QEvent::MouseButtonPress: chartMousePress(static_cast<QMouseEvent *>(event)); return true;
        case QEvent::MouseMove: chartMouseMove(static_cast<QMouseEvent *>(event)); return true;
        case QEvent::MouseButtonRelease: chartMouseRelease(static_cast<QMouseEvent *>(event)); return true;
        case QEvent::MouseButtonDblClick: chartDoubleClick(static_cast<QMouseEvent *>(event)); return true;
        case QEvent::Resize:
            // Only a change of height matters. Row spacing is a twentieth of the height, so 400
            // pixels gives 20, and the axes rescale to the new plot height.
            if (Chart1->height() != LastChartHeight) {
                LastChartHeight = Chart1->height();
                Chart1->plotLayout()->setRowSpacing(LastChartHeight / 20);
                GetEngine().Axes->PlotHeight = LastChartHeight;
                GetEngine().Axes->Rescale();
            }
            // Resize is passed on so that the plot still lays itself out.
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *d = static_cast<QDropEvent *>(event);
            // Only drags that carry a grid row are accepted, so other drops are refused.
            if (d->mimeData()->hasFormat(QLatin1String(kSignalMime)))
                d->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto *d = static_cast<QDropEvent *>(event);
            const int row = d->mimeData()->data(QLatin1String(kSignalMime)).toInt();
            CChart &e = GetEngine();
            if (row >= 0 && row < int(e.Signals.size())) {
                const QPoint p = d->position().toPoint();
                // The signal moves to whichever axis lies under the drop point.
                e.MoveSignalToAxis(e.Signals[size_t(row)].get(), e.Axes->AxisAt(p.x(), p.y()));
                d->acceptProposedAction();
            }
            return true;
        }
        default: return false;
        }
    }
    if (watched == AdvStringGrid1->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *m = static_cast<QMouseEvent *>(event);
            // The pressed row and point are recorded; a later move uses them to decide whether to
            // start a drag.
            ClickedRow = AdvStringGrid1->rowAt(m->position().toPoint().y());
            m_gridPress = m->position().toPoint();
        } else if (event->type() == QEvent::MouseMove) {
            auto *m = static_cast<QMouseEvent *>(event);
            // A drag starts only while the left button and Ctrl are held, on a real row, past the
            // platform's drag distance. exec blocks until the drop ends.
            if ((m->buttons() & Qt::LeftButton) && (m->modifiers() & Qt::ControlModifier) && ClickedRow >= 0
                && (m->position().toPoint() - m_gridPress).manhattanLength() > QApplication::startDragDistance()) {
                auto *mime = new QMimeData;
                mime->setData(QLatin1String(kSignalMime), QByteArray::number(ClickedRow));
                auto *drag = new QDrag(AdvStringGrid1);
                drag->setMimeData(mime);
                drag->exec(Qt::MoveAction);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Chooses one mouse mode per press: Ctrl+left drags an axis or a band, Shift+left pans an axis,
// left moves the indicator inside the plot, and middle pans time. A right-button zoom starts only
// on the first move.
void TNGraphForm::chartMousePress(QMouseEvent *m)
{
    CChart &e = GetEngine();
    Chart1->setFocus();
    const QPoint p = m->position().toPoint();
    DownX = p.x();
    DownY = p.y();
    ButtonDown = true;
    Chart1->updateGeometry();
    m_dragAxis = nullptr;
    m_dragLevel = nullptr;
    m_axisPan = m_panning = m_indicatorDrag = false;
    if (m->button() == Qt::LeftButton && (m->modifiers() & Qt::ControlModifier)) {
        m_dragAxis = e.Axes->AxisAt(p.x(), p.y());
        if (!m_dragAxis)
            m_dragLevel = e.Levels->LevelAt(p.x(), p.y());
        Chart1->setCursor(Qt::DragMoveCursor);
    } else if (m->button() == Qt::LeftButton && (m->modifiers() & Qt::ShiftModifier)) {
        // When no axis is under the pointer, Current is cleared so that the band check below can
        // choose one.
        if (e.Axes->AxisAt(p.x(), p.y()) || (e.Axes->Current = nullptr, false)) {
        }
        // With no axis chosen, a press inside a band picks the first visible left axis of that
        // band.
        if (!e.Axes->Current) {
            // Inside a band: its first axis.
            if (CLevel *l = e.Levels->LevelAt(p.x(), p.y()))
                for (CAxis *a : l->LeftAxes)
                    if (a->isVisible()) {
                        e.Axes->Current = a;
                        break;
                    }
        }
        e.Axes->beginPan();
        m_axisPan = true;
    } else if (m->button() == Qt::LeftButton) {
        if (Chart1->plotRect().contains(p)) {
            e.MoveIndicatorToPixel(p.x());
            m_indicatorDrag = true;
        }
    } else if (m->button() == Qt::MiddleButton) {
        m_panning = true;
        m_panStartMin = e.TimeMin;
        m_panStartMax = e.TimeMax;
    }
    redraw();
}

// Carries on the mode chosen in chartMousePress, and only while a press is recorded.
void TNGraphForm::chartMouseMove(QMouseEvent *m)
{
    CChart &e = GetEngine();
    const QPoint p = m->position().toPoint();
    if (!ButtonDown)
        return;
    if (m_axisPan && (m->buttons() & Qt::LeftButton)) {
        e.Axes->PanCurrent(p.y() - DownY);
        redraw();
    } else if (m_indicatorDrag && (m->buttons() & Qt::LeftButton)) {
        if (Chart1->plotRect().contains(p)) {
            e.MoveIndicatorToPixel(p.x());
            redraw();
        }
    } else if (m->buttons() & Qt::RightButton) {
        if (!RubberBand) {
            e.BeginZoomDrag(DownX, DownY);
            RubberBand = true;
        }
        // The zoom rectangle is kept in engine coordinates, and the visible band is drawn from it.
        e.ZoomDragTo(p.x(), p.y());
        // Clipped to the plot when it is 20 pixels high or more, else the full height.
        const QRect plot = Chart1->plotRect();
        QRect r = QRect(QPoint(e.ZoomStartX, e.ZoomStartY), QPoint(e.ZoomEndX, e.ZoomEndY)).normalized();
        // A selection less than 20 pixels high is drawn over the plot's full height. For example,
        // a 5-pixel-high drag shows a band covering the whole height for its time span.
        if (r.height() < 20)
            r = QRect(r.left(), plot.top(), r.width(), plot.height());
        r = r.intersected(plot);
        Chart1->rubberBand->topLeft->setCoords(r.topLeft());
        Chart1->rubberBand->bottomRight->setCoords(r.bottomRight());
        Chart1->rubberBand->setVisible(true);
        redraw();
    } else if (m_panning && (m->buttons() & Qt::MiddleButton)) {
        const QRect plot = Chart1->plotRect();
        // Time per pixel comes from the window at the press. For example, 1.0 day over 500 pixels
        // is 0.002 per pixel, so dragging 50 pixels right shifts the window 0.1 earlier. std::max
        // guards against a zero plot width.
        const double perPixel = (m_panStartMax - m_panStartMin) / std::max(plot.width(), 1);
        const double shift = -(p.x() - DownX) * perPixel;
        e.setTimeWindow(m_panStartMin + shift, m_panStartMax + shift);
        Scrolled = true;
        redraw();
    } else if (RubberBand) {
        e.EndZoomDrag();
        RubberBand = false;
        Chart1->rubberBand->setVisible(false);
        redraw();
    }
}

void TNGraphForm::chartMouseRelease(QMouseEvent *m)
{
    CChart &e = GetEngine();
    const QPoint p = m->position().toPoint();
    // Finishing a zoom ends following.
    if (RubberBand) {
        e.EndZoomDrag();
        RubberBand = false;
        Chart1->rubberBand->setVisible(false);
        FollowNow = false;
    }
    if (m_dragAxis || m_dragLevel) {
        Chart1->unsetCursor();
        if (CLevel *target = e.Levels->LevelAt(p.x(), p.y())) {
            if (m_dragAxis) {
                // The target band's rectangle decides the side: an axis dropped right of the
                // band's centre goes to the right side.
                const QRect band = e.Levels->BandRects[size_t(CLevels::bandIndex(e.Levels->Count, e.Levels->indexOf(target)))];
                e.Axes->DropAxis(m_dragAxis, target, p.x() > band.center().x());
                e.Axes->Rescale();
                layoutChanged();
            } else if (target != m_dragLevel) {
                e.Axes->SwapLevels(m_dragLevel, target);
                layoutChanged();
            }
        }
        m_dragAxis = nullptr;
        m_dragLevel = nullptr;
    }
    // Panning tells the engine that scrolling finished, passing the Scrolling menu item's state,
    // and stops following.
    if (Scrolled) {
        e.ScrollFinished(menuScrolling1->isChecked());
        Scrolled = false;
        FollowNow = false;
    }
    ButtonDown = false;
    m_panning = m_axisPan = m_indicatorDrag = false;
    redraw();
}

// Double-clicking an axis opens its editor. Labels under the plot's time axis are ignored, and
// anywhere else toggles both panels.
void TNGraphForm::chartDoubleClick(QMouseEvent *m)
{
    CChart &e = GetEngine();
    const QPoint p = m->position().toPoint();
    Chart1->updateGeometry();
    if (CAxis *a = e.Axes->AxisAt(p.x(), p.y())) {
        // ButtonDown is cleared before the modal dialog opens, so later moves do not act on this
        // press.
        ButtonDown = false;
        editAxis(a);
        return;
    }
    const QRect plot = Chart1->plotRect();
    if (p.y() > plot.bottom() && p.x() >= plot.left() && p.x() <= plot.right())
        return;   // the time axis' labels
    PanelsShown = !PanelsShown;
    PanelTop->setVisible(PanelsShown);
    PanelBtm->setVisible(PanelsShown);
}

// ---- print and export ----------------------------------------------------------------

void TNGraphForm::print()
{
    // The indicator is hidden while printing and restored afterwards.
    CChart &e = GetEngine();
    const bool indicator = e.IndicatorActive;
    e.IndicatorActive = false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(text(95));
    preview.setWindowFlag(Qt::WindowStaysOnTopHint);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) {
        QCPPainter painter(p);
        const QRect page = p->pageLayout().paintRectPixels(p->resolution());
        // The chart is scaled to the printable area while keeping its proportions. For example, a
        // 3000×2000 page and a 1200×800 chart give min(2.5, 2.5), a scale of 2.5.
        const double scale = std::min(double(page.width()) / Chart1->width(), double(page.height()) / Chart1->height());
        painter.scale(scale, scale);
        Chart1->toPainter(&painter, Chart1->width(), Chart1->height());
    });
    preview.exec();
    e.IndicatorActive = indicator;
    redraw();
}

// Writes a semicolon-separated file. The first column is the time, followed by one column for each
// active kind of each visible signal. It returns false when the file cannot be opened or writing
// fails.
bool TNGraphForm::exportCsv(const QString &file) const
{
    const CChart &e = *m_engine;
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&f);
    QStringList header{text(136)};
    const char *const kinds[4] = {"min", "max", "avg", "val"};
    for (const auto &s : e.Signals)
        if (s->Visible)
            for (int k = 0; k < 4; ++k)
                if (s->isActive(CSignal::Kind(k)))
                    header << s->name() + QLatin1Char(' ') + QLatin1String(kinds[k]);
    out << header.join(QLatin1Char(';')) << '\n';
    // Every sample time of the visible window, one row each.
    const int first = std::max(e.TimeIndex.floorIndex(e.TimeMin), 0);
    for (int i = first; i < e.TimeIndex.count(); ++i) {
        const double t = e.TimeIndex.at(i);
        if (t < e.TimeMin)
            continue;
        if (t > e.TimeMax)
            break;
        QStringList row{timeText(t)};
        for (const auto &s : e.Signals) {
            if (!s->Visible)
                continue;
            // Cells are left empty when the signal has no sample at exactly this time, so every
            // row keeps the same column count.
            const int idx = s->series().exactIndex(t);
            for (int k = 0; k < 4; ++k)
                if (s->isActive(CSignal::Kind(k)))
                    row << (idx < 0 ? QString() : s->label(s->series().value(SampleSeries::Kind(k), idx)));
        }
        out << row.join(QLatin1Char(';')) << '\n';
    }
    out.flush();
    return f.error() == QFile::NoError;
}

// Picks the format from the extension, ignoring case, so "A.PDF" is written as PDF. Any other
// extension gives PNG. The indicator is hidden for the export.
bool TNGraphForm::exportTo(const QString &file)
{
    CChart &e = GetEngine();
    const bool indicator = e.IndicatorActive;
    e.IndicatorActive = false;
    Chart1->replot(QCustomPlot::rpImmediateRefresh);
    bool ok = false;
    const QString lower = file.toLower();
    if (lower.endsWith(QLatin1String(".pdf")))
        ok = Chart1->savePdf(file);
    else if (lower.endsWith(QLatin1String(".csv")))
        ok = exportCsv(file);
    else
        ok = Chart1->savePng(file);
    e.IndicatorActive = indicator;
    redraw();
    if (!ok)
        m_ctx.log.log(1, QStringLiteral("Trend export failed: ") + file);
    return ok;
}

void TNGraphForm::exportClick()
{
    const QString png = QStringLiteral("PNG (*.png)"), pdf = QStringLiteral("PDF (*.pdf)"), csv = QStringLiteral("CSV (*.csv)");
    QString chosen;
    const QString file = QFileDialog::getSaveFileName(this, text(96), QString(), png + QStringLiteral(";;") + pdf
                                                      + QStringLiteral(";;") + csv, &chosen);
    if (file.isEmpty())
        return;
    QString target = file;
    // A suffix is added only when the name has none, and it follows the chosen filter: "report"
    // with the CSV filter becomes report.csv. A name with another suffix is passed on unchanged.
    if (QFileInfo(target).suffix().isEmpty())
        target += chosen == pdf ? QStringLiteral(".pdf") : chosen == csv ? QStringLiteral(".csv") : QStringLiteral(".png");
    if (!exportTo(target)) {
        // The warning box is not modal and deletes itself when closed.
        auto *box = new QMessageBox(QMessageBox::Warning, text(96), QStringLiteral("Error with saving the file!"),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    }
}
