/*
 * Implements the chart engine's signals and chart. CSignal reads its column of the loaded table
 * and its sample series, and keeps four min/max pyramids, one per series kind. CChart owns the
 * signals, axes and levels, the time window, zoom drags, the indicator and the live feed. Loading
 * a table rebuilds everything; received samples may rescale the axes. When the chart holds the
 * store's block hooks, each stored block is appended to the pyramids on a serial worker, and
 * pyramid reads and store rewrites wait for that worker first.
 */
#include "tables/NGraphUnit.h"

#include "link/FieldCodec.h"
#include "link/PackageSender.h"

#include <QDateTime>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Times are counted in days, so a second is 1/86400 and a minute 60/86400.
constexpr double kSecond = 1.0 / 86400.0;
constexpr double kMinute = 60.0 / 86400.0;

// Adapts one kind of a series to the value callback and span access that the pyramid update takes;
// it holds a reference, so it must not outlive the series.
struct SeriesValues
{
    const SampleSeries &s;
    SampleSeries::Kind k;
    double operator()(int i) const { return s.value(k, i); }
    const double *span(int i, int &count) const { return s.values(k, i, count); }
};
} // namespace

// ---- CSignal -------------------------------------------------------------------------

CSignal::CSignal(CChart &chart, int column) : Chart(chart), ColumnIndex(column)
{
    // The column index must be valid for the table's columns. Column 0 is always on axis 1; other
    // columns read their axis number from flag bits 4..7, where 0 means none is stored.
    const Cols &c = chart.data().table().Columns[column];
    Colour = columnColourValue(c.Colour);
    m_minLimit = c.MinValue;
    m_maxLimit = c.MaxValue;
    AxisNumber = column == 0 ? 1 : (c.Flags >> 4) & 0x0F;
    Visible = !(c.Flags & Cols::Hidden);
}

// The column stores the limits as float, so it keeps less precision than the signal's doubles.
void CSignal::setLimits(double min, double max)
{
    m_minLimit = min;
    m_maxLimit = max;
    if (Chart.hasTable() && ColumnIndex < Chart.data().table().Columns.size()) {
        Cols &c = Chart.data().table().Columns[ColumnIndex];
        c.MinValue = float(min);
        c.MaxValue = float(max);
    }
}

const SampleSeries &CSignal::series() const
{
    return Chart.data().store().column(ColumnIndex);
}

qint32 CSignal::signalId() const { return Chart.data().table().Columns[ColumnIndex].SignalId; }
QString CSignal::name() const { return Chart.data().table().Columns[ColumnIndex].Name; }
QString CSignal::unit() const { return Chart.data().table().Columns[ColumnIndex].Unit; }
int CSignal::decimals() const { return Chart.data().table().Columns[ColumnIndex].Decimals; }

QString CSignal::seriesName(Kind kind) const
{
    // The kind indexes this table, so Min, Max, Avg and Val must be 0..3 in that order; e.g. Avg
    // of signal 42 gives "Savg_42".
    static const char *const prefixes[4] = {"Smin_", "Smax_", "Savg_", "Sval_"};
    return QLatin1String(prefixes[kind]) + QString::number(signalId());
}

bool CSignal::isActive(Kind kind) const
{
    // A kind is active only when the signal is visible and the chart shows that kind.
    if (!Visible)
        return false;
    switch (kind) {
    case Min: return Chart.ShowMin;
    case Max: return Chart.ShowMax;
    case Avg: return Chart.ShowAvg;
    case Val: return Chart.ShowVal;
    }
    return false;
}

QString CSignal::label(double value) const
{
    if (!std::isfinite(value))
        return QStringLiteral("-");
    return QString::number(value, 'f', std::clamp(decimals(), 0, 15));
}

// Caches the last lookup. The same time returns the cached index at once, and a time still inside
// the cached sample's interval (from its time up to the next sample's) keeps it; only other times
// fall back to the series' own floor search. The size checks guard against a series that has
// shrunk.
int CSignal::floorIndex(double t)
{
    const SampleSeries &s = series();
    if (t == CachedTime && CachedIndex < s.size()) {
        return CachedIndex;
    }
    // Within the cached interval the index stays.
    if (CachedIndex >= 0 && CachedIndex < s.size() && s.time(CachedIndex) <= t
        && (CachedIndex + 1 >= s.size() || s.time(CachedIndex + 1) > t)) {
        CachedTime = t;
        return CachedIndex;
    }
    CachedTime = t;
    CachedIndex = s.floorIndex(t);
    return CachedIndex;
}

const MinMaxPyramid &CSignal::pyramid(Kind kind) const
{
    // Waits for posted block appends before touching the pyramid. A changed series revision forces
    // a rebuild from scratch; otherwise a dirty or shorter pyramid is updated over the series.
    Chart.waitForPyramids();
    const SampleSeries &s = series();
    MinMaxPyramid &p = m_pyramids[size_t(kind)];
    if (m_revisions[size_t(kind)] != s.revision()) {
        p.invalidate();
        m_revisions[size_t(kind)] = s.revision();
    }
    if (p.dirty() || p.size() != s.size())
        p.update(SeriesValues{s, SampleSeries::Kind(kind)}, s.size());
    return p;
}

// The number of samples a pyramid call would process: the whole series when a rebuild is due (new
// revision, dirty, or pyramid longer than the series), else only the samples not yet covered.
int CSignal::pyramidBacklog(Kind kind) const
{
    Chart.waitForPyramids();
    const SampleSeries &s = series();
    const MinMaxPyramid &p = m_pyramids[size_t(kind)];
    if (m_revisions[size_t(kind)] != s.revision() || p.dirty() || p.size() > s.size())
        return s.size();
    return s.size() - p.size();
}

void CSignal::invalidatePyramids()
{
    // Waits first, so no posted append writes into a pyramid while it is reset.
    Chart.waitForPyramids();
    for (auto &p : m_pyramids)
        p.invalidate();
}

size_t CSignal::pyramidBytes() const
{
    Chart.waitForPyramids();
    size_t n = 0;
    for (const auto &p : m_pyramids)
        n += p.memoryBytes();
    return n;
}

// Runs for each stored block. The last BlockPoints samples of every kind must lie in one
// contiguous array, otherwise nothing is posted and a later pyramid call catches up. Example: 3000
// samples with a block size of 1000 give base 2000.
void CSignal::postNewestBlock(SerialWorker &worker)
{
    const SampleSeries &s = series();
    const int base = s.size() - ChartData::BlockPoints;
    if (base < 0)
        return;
    struct Block
    {
        MinMaxPyramid *pyramid;
        const double *values;
    };
    std::array<Block, 4> blocks{};
    for (int k = 0; k < 4; ++k) {
        int count = 0;
        const double *p = s.values(SampleSeries::Kind(k), base, count);
        if (count < ChartData::BlockPoints)
            return;   // not one array: the next update reads it from the series
        blocks[size_t(k)] = {&m_pyramids[size_t(k)], p};
    }
    // The stored block stays where it is while only appending goes on; whatever moves
    // or frees stored points waits for the worker first (SampleStore::beforeRewrite).
    worker.post([blocks, base] {
        for (const Block &b : blocks)
            b.pyramid->appendBlock(b.values, base, ChartData::BlockPoints);
    });
}

// ---- CChart --------------------------------------------------------------------------

bool CChart::shareOut(qint64 samples, size_t jobs)
{
    // Parallel only when the backlog reaches ParallelFrom samples, there are at least two jobs and
    // the pool has more than one thread.
    return samples >= ParallelFrom && jobs > 1 && QThreadPool::globalInstance()->maxThreadCount() > 1;
}

// Collects one job per signal and kind with a backlog, then builds each through pyramid().
// blockingMap returns only when every job is done, so callers can read the pyramids afterwards.
void CChart::updatePyramids() const
{
    struct Job
    {
        const CSignal *signal;
        CSignal::Kind kind;
    };
    std::vector<Job> jobs;
    qint64 backlog = 0;
    for (const auto &s : Signals) {
        for (int k = 0; k < 4; ++k) {
            const int n = s->pyramidBacklog(CSignal::Kind(k));
            if (n > 0) {
                jobs.push_back({s.get(), CSignal::Kind(k)});
                backlog += n;
            }
        }
    }
    auto build = [](const Job &j) { j.signal->pyramid(j.kind); };
    if (shareOut(backlog, jobs.size()))
        QtConcurrent::blockingMap(jobs, build);
    else
        std::for_each(jobs.begin(), jobs.end(), build);
}

CChart::CChart(ChartData &data, bool realtime, QObject *parent)
    : QObject(parent), TimeIndex(data), m_data(data)
{
    Realtime = realtime;
    Levels = std::make_unique<CLevels>();
    Axes = std::make_unique<CAxes>(*this);
    const double now = nowDateTime();
    // Until data arrives, the window is the last day.
    TimeMin = now - 1.0;
    TimeMax = now;
    connect(&data, &ChartData::tableLoaded, this, &CChart::rebuildFromTable);
    connect(&data, &ChartData::dataCleared, this, [this] {
        IndicatorActive = false;
        emit dataChanged();
    });
    connect(&data, &ChartData::samplesReceived, this, [this] {
        if (Axes->RescaleOnData)
            Axes->Rescale();
        emit dataChanged();
    });
    // The chart takes the block hooks only when none are set yet, and the destructor clears them
    // only when this chart took them.
    m_ownsBlockHooks = !data.OnBlockStored;
    if (m_ownsBlockHooks) {
        data.OnBlockStored = [this](int column) { blockStored(column); };
        // Before the store moves or frees points, it waits for posted appends, which read stored
        // arrays directly.
        data.setBeforeRewrite([this] { waitForPyramids(); });
    }
    if (data.hasTable())
        rebuildFromTable();
}

CChart::~CChart()
{
    // Hooks are cleared before the worker is reset, so no new block is posted while it drains.
    if (m_ownsPointHandler)
        m_data.OnPointAdded = nullptr;
    if (m_ownsBlockHooks) {
        m_data.OnBlockStored = nullptr;
        m_data.setBeforeRewrite(nullptr);
    }
    m_pyramidWorker.reset();   // runs what is posted, while the signals still exist
    releaseLive();
}

void CChart::releaseLive()
{
    if (!subscribeLive)
        return;
    // exchange empties the member set first, so a second call has nothing to release.
    const QSet<qint32> subscribed = std::exchange(m_subscribed, {});
    for (qint32 id : subscribed)
        subscribeLive(id, false);
}

void CChart::blockStored(int column)
{
    for (const auto &s : Signals) {
        if (s->ColumnIndex != column)
            continue;
        // The worker is created on the first stored block; every signal on the column posts its
        // newest block.
        if (!m_pyramidWorker)
            m_pyramidWorker = std::make_unique<SerialWorker>();
        s->postNewestBlock(*m_pyramidWorker);
    }
}

void CChart::LoadTable(const ASignalTable &table)
{
    // The current table's view state is written back and saved before the new table replaces it.
    if (m_data.hasTable()) {
        StoreViewState(m_data.table());
        SaveIfChanged();
    }
    m_data.loadTable(table);   // tableLoaded rebuilds the signals
}

void CChart::rebuildFromTable()
{
    // Waits for posted appends before the signals holding the pyramids are destroyed. Axes and
    // levels are then recreated, realtime is switched off and live subscriptions are released.
    waitForPyramids();
    Signals.clear();
    Axes = std::make_unique<CAxes>(*this);
    Levels = std::make_unique<CLevels>();
    IndicatorActive = false;
    Realtime = false;
    RealtimeActive = false;
    releaseLive();
    ScrollFetchPending = false;
    if (!m_data.hasTable()) {
        emit layoutChanged();
        return;
    }
    const ASignalTable &t = m_data.table();
    ShowMin = t.Flags & ASignalTable::ShowMin;
    ShowMax = t.Flags & ASignalTable::ShowMax;
    ShowAvg = t.Flags & ASignalTable::ShowAvg;
    ShowVal = t.Flags & ASignalTable::ShowVal;
    AllOnOneAxis = t.Flags & ASignalTable::AllOnOneAxis;
    // Each column gets a signal and an axis numbered column index + 1; AssignAxes then places the
    // signals, and AllOnOne gathers them when the table asks for it.
    for (int i = 0; i < t.Columns.size(); ++i) {
        Signals.push_back(std::make_unique<CSignal>(*this, i));
        CAxis *axis = Axes->create();
        axis->Number = i + 1;
    }
    Axes->AssignAxes();
    if (AllOnOneAxis)
        Axes->AllOnOne(true);
    if (OnTableLoaded)
        OnTableLoaded(t);
    const double now = nowDateTime();
    TimeMin = now - 1.0;
    TimeMax = now;
    emit layoutChanged();
    emit timeWindowChanged();
}

void CChart::RequestRange(double start, double end)
{
    // The callback sees the request before the store is asked for the range.
    if (OnRangeRequested)
        OnRangeRequested(start, end);
    m_data.requestRange(start, end);
}

SampleStore::Result CChart::AddPoint(CSignal *signal, int flags, double value, double average, double maximum,
                                     double minimum, double time)
{
    // A null signal is reported as Duplicate and nothing is stored; dataChanged is emitted only
    // when a point was actually added.
    if (!signal)
        return SampleStore::Result::Duplicate;
    const SampleStore::Result r = m_data.addPoint(signal->ColumnIndex, flags, value, average, maximum, minimum, time);
    if (r == SampleStore::Result::Added)
        emit dataChanged();
    return r;
}

SampleStore::Result CChart::AddPointById(qint32 signalId, int flags, double value, double average, double maximum,
                                         double minimum, double time)
{
    // The last signal with a matching id wins; an unknown id ends as Duplicate through the null
    // check.
    CSignal *found = nullptr;
    for (const auto &s : Signals)
        if (s->signalId() == signalId)
            found = s.get();
    return AddPoint(found, flags, value, average, maximum, minimum, time);
}

void CChart::ClearData()
{
    m_data.clearData();
    IndicatorActive = false;
    const double now = nowDateTime();
    // Each live signal with a current value gets it twice at the same time, the second with the
    // AcceptDuplicate and RealtimeDedup flags.
    for (const auto &s : Signals) {
        double v = 0;
        if (s->RealtimeActive && currentValue && currentValue(s->signalId(), v)) {
            AddPoint(s.get(), 0, v, v, v, v, now);
            AddPoint(s.get(), AcceptDuplicate | RealtimeDedup, v, v, v, v, now);
        }
    }
    emit dataChanged();
}

bool CChart::setTimeWindow(double start, double end)
{
    // Invalid or empty windows return false and emit nothing; windows shorter than MinWindow are
    // widened around their middle.
    if (!std::isfinite(start) || !std::isfinite(end) || end <= start)
        return false;
    if (end - start < MinWindow) {
        const double mid = (start + end) / 2;
        start = mid - MinWindow / 2;
        end = mid + MinWindow / 2;
    }
    TimeMin = start;
    TimeMax = end;
    emit timeWindowChanged();
    return true;
}

void CChart::ScrollForward(double fraction)
{
    // Negative fractions scroll back; e.g. 0.5 on a one-hour window moves it half an hour.
    const double d = fraction * (TimeMax - TimeMin);
    setTimeWindow(TimeMin + d, TimeMax + d);
}

void CChart::ScrollBack(double fraction)
{
    ScrollForward(-fraction);
}

void CChart::JumpToEnd()
{
    // Keeps the width and ends at the last sample, or at now when there are no samples.
    const double w = TimeMax - TimeMin;
    const double end = TimeIndex.count() ? LastSampleTime() : nowDateTime();
    setTimeWindow(end - w, end);
}

void CChart::JumpToStart()
{
    const double w = TimeMax - TimeMin;
    const double start = TimeIndex.count() ? FirstSampleTime() : nowDateTime() - 1.0;
    setTimeWindow(start, start + w);
}

void CChart::FollowTime(int mode, int percent, double time)
{
    // Mode 0 starts the window at t, mode 1 centres it on t, any other mode ends it at t. t is
    // time plus percent of the window in whole seconds; e.g. a one-hour window at 25 percent puts
    // t 900 s after time.
    const double w = TimeMax - TimeMin;
    // The window in whole milliseconds first, so that an hour is 3600 s and not 3599.99.
    const double seconds = std::round(w * 86400000.0) / 1000.0;
    const double t = time + std::trunc(seconds * percent / 100.0) * kSecond;
    switch (mode) {
    case 0: setTimeWindow(t, t + w); break;
    case 1: setTimeWindow(t - w / 2, t + w / 2); break;
    default: setTimeWindow(t - w, t); break;
    }
}

// The first and last sample by index are taken as each visible series' earliest and latest times.
bool CChart::visibleDataSpan(double &first, double &last) const
{
    bool any = false;
    for (const auto &s : Signals) {
        if (!s->Visible)
            continue;
        const SampleSeries &series = s->series();
        if (series.empty())
            continue;
        first = any ? std::min(first, series.time(0)) : series.time(0);
        last = any ? std::max(last, series.time(series.size() - 1)) : series.time(series.size() - 1);
        any = true;
    }
    return any;
}

void CChart::ZoomToFit()
{
    double first = 0, last = 0;
    if (visibleDataSpan(first, last))
        setTimeWindow(first != 0 ? first : TimeMin, last != 0 ? last : TimeMax);
    for (const auto &a : Axes->Items) {
        double lo = 0, hi = 0;
        if (Axes->dataRange(a.get(), lo, hi)) {
            // Example: data 0..100 becomes -10..110. The rescale that follows may replace these
            // ranges, depending on the style.
            const double pad = (hi - lo) * 0.1;
            a->RangeMin = lo - pad;
            a->RangeMax = hi + pad;
        }
        a->GridOffset = 0;
    }
    Axes->refreshShownFromLimits();
    Axes->Rescale();
    emit layoutChanged();
}

void CChart::BeginZoomDrag(int x, int y)
{
    Zooming = true;
    ZoomStartX = ZoomEndX = x;
    ZoomStartY = ZoomEndY = y;
}

void CChart::ZoomDragTo(int x, int y)
{
    if (!Zooming)
        BeginZoomDrag(x, y);
    ZoomEndX = x;
    ZoomEndY = y;
}

void CChart::EndZoomDrag()
{
    if (!Zooming)
        return;
    Zooming = false;
    const int dx = ZoomEndX - ZoomStartX;
    // A sideways drag of 10 pixels or less does nothing, and a leftward drag zooms to fit.
    if (std::abs(dx) <= 10 || !m_geometry)
        return;
    if (dx < 0) {
        ZoomToFit();
        return;
    }
    double a = m_geometry->timeAt(ZoomStartX), c = m_geometry->timeAt(ZoomEndX);
    const int i0 = TimeIndex.floorIndex(a);   // last sample at or before a
    const int i1 = TimeIndex.floorIndex(c);
    // Example: ends 10 and 12 with samples at 8, 9 and 15: both ends floor to 9, so m = 11, the
    // neighbours are 8 and 15, and since 3 < 4, a becomes 7, giving the window 7..15.
    if (i1 - i0 < 1 && TimeIndex.count() > 0) {
        // No sample between: widen to the neighbours of the middle sample, symmetric.
        const double m = (a + c) / 2;
        const int mid = std::max(TimeIndex.floorIndex(m), 0);
        if (mid > 0)
            a = TimeIndex.at(mid - 1);
        if (mid + 1 < TimeIndex.count())
            c = TimeIndex.at(mid + 1);
        if (m - a >= c - m)
            c = 2 * m - a;
        else
            a = 2 * m - c;
    }
    setTimeWindow(a, c);
    // A vertical extent of at least 21 pixels also sets each axis's shown range to the dragged
    // values; axes where those values are non-finite or equal keep theirs.
    if (std::abs(ZoomEndY - ZoomStartY) >= 21) {
        for (const auto &axis : Axes->Items) {
            const double v1 = m_geometry->valueAt(axis.get(), ZoomStartY);
            const double v2 = m_geometry->valueAt(axis.get(), ZoomEndY);
            if (!std::isfinite(v1) || !std::isfinite(v2) || v1 == v2)
                continue;
            axis->ShownMin = std::min(v1, v2);
            axis->ShownMax = std::max(v1, v2);
            axis->GridOffset = 0;
        }
        Axes->Rescale();
    }
    emit layoutChanged();
}

void CChart::MoveIndicatorToPixel(int x)
{
    if (m_geometry)
        MoveIndicatorTo(m_geometry->timeAt(x));
}

void CChart::MoveIndicatorTo(double time)
{
    // Non-finite times are ignored, and the indicator keeps its place.
    if (!std::isfinite(time))
        return;
    IndicatorActive = true;
    IndicatorTime = time;
    if (OnIndicatorMoved)
        OnIndicatorMoved(time);
}

void CChart::StepIndicator(int direction)
{
    // Starts from the indicator, or from the window middle when none is shown. Forward goes to the
    // sample after the floor sample; back goes to the floor sample, or to the one before when the
    // start sits exactly on a sample. The result is clamped to the first and last sample.
    const int n = TimeIndex.count();
    if (n == 0)
        return;
    const double t = IndicatorActive ? IndicatorTime : (TimeMin + TimeMax) / 2;
    const int f = TimeIndex.floorIndex(t);
    int i;
    if (direction > 0)
        i = f + 1;
    else
        i = f >= 0 && TimeIndex.at(f) == t ? f - 1 : f;
    i = std::clamp(i, 0, n - 1);
    MoveIndicatorTo(TimeIndex.at(i));
}

void CChart::writeTableFlag(quint16 bit, bool on)
{
    // Without a table nothing is written.
    if (!m_data.hasTable())
        return;
    quint16 &f = m_data.table().Flags;
    f = on ? quint16(f | bit) : quint16(f & ~bit);
}

void CChart::showFlagsChanged()
{
    writeTableFlag(ASignalTable::ShowMin, ShowMin);
    writeTableFlag(ASignalTable::ShowMax, ShowMax);
    writeTableFlag(ASignalTable::ShowAvg, ShowAvg);
    writeTableFlag(ASignalTable::ShowVal, ShowVal);
    // Marks the table changed, so a later save stores the four show flags.
    m_data.tableChanged = true;
    emit layoutChanged();
}

void CChart::SetShowMin(bool on) { ShowMin = on; showFlagsChanged(); }
void CChart::SetShowMax(bool on) { ShowMax = on; showFlagsChanged(); }
void CChart::SetShowAvg(bool on) { ShowAvg = on; showFlagsChanged(); }
void CChart::SetShowVal(bool on) { ShowVal = on; showFlagsChanged(); }

void CChart::SetSignalVisible(CSignal *signal, bool visible)
{
    if (!signal || signal->Visible == visible)
        return;
    if (!visible && !RangeRequests())
        return;   // the one-signal chart cannot hide its signal
    signal->Visible = visible;
    // The column's Hidden bit mirrors Visible.
    if (m_data.hasTable() && signal->ColumnIndex < m_data.table().Columns.size()) {
        quint16 &f = m_data.table().Columns[signal->ColumnIndex].Flags;
        f = visible ? quint16(f & ~Cols::Hidden) : quint16(f | Cols::Hidden);
    }
    m_data.tableChanged = true;
    Axes->Rescale();
    emit layoutChanged();
}

void CChart::SetAllOnOneAxis(bool on)
{
    AllOnOneAxis = on;
    Axes->AllOnOne(on);
    writeTableFlag(ASignalTable::AllOnOneAxis, on);
    emit layoutChanged();
}

void CChart::MoveSignalToAxis(CSignal *signal, CAxis *axis)
{
    if (!signal)
        return;
    if (axis)
        Axes->AttachSignal(axis, signal);
    else {
        // A null axis means an axis of its own. If the signal ends on a different axis than
        // before, the old axis is rescaled before all axes are.
        CAxis *old = signal->Axis;
        if (old)
            Axes->DetachSignal(old, signal);
        Axes->GiveOwnAxis(signal);
        if (old && old != signal->Axis)
            Axes->rescaleAxis(old);
    }
    Axes->Rescale();
    emit layoutChanged();
}

void CChart::SetLevelCount(int n)
{
    Axes->SetLevelCount(n);
    emit layoutChanged();
}

// Without Realtime every signal is marked inactive. Otherwise each inactive signal is subscribed
// once through the hook and, when a current value is available, seeded with two points at now and
// marked active. RealtimeActive ends true only when every signal got through.
void CChart::realtimeActivate()
{
    bool all = true;
    const double now = nowDateTime();
    for (const auto &s : Signals) {
        if (!Realtime) {
            s->RealtimeActive = false;
            continue;
        }
        if (s->RealtimeActive)
            continue;
        // With the hook every signal is subscribed for as long as the following lasts,
        // whether or not a schema shows it now: its values keep coming when the schema
        // changes.
        if (subscribeLive && !m_subscribed.contains(s->signalId())) {
            m_subscribed.insert(s->signalId());
            subscribeLive(s->signalId(), true);
        }
        double v = 0;
        if (currentValue && currentValue(s->signalId(), v)) {
            AddPoint(s.get(), 0, v, v, v, v, now);
            AddPoint(s.get(), AcceptDuplicate | RealtimeDedup, v, v, v, v, now);
            s->RealtimeActive = true;
        } else {
            all = false;
            const qint32 id = s->signalId();
            // The package goes out only for ids not yet subscribed, so with the hook present it is
            // skipped.
            if (!m_subscribed.contains(id) && m_sender) {
                MessageWriter w{'W', 'S', 'h'};
                w.writeInt(id);
                m_sender->sendPackage(w.bytes());
                m_subscribed.insert(id);
            }
        }
    }
    RealtimeActive = Realtime && all;
}

void CChart::SetRealtime(bool on)
{
    Realtime = on;
    writeTableFlag(ASignalTable::Realtime, on);
    // Switching off releases the subscriptions; realtimeActivate then marks every signal inactive.
    if (!on)
        releaseLive();
    realtimeActivate();
}

void CChart::SetKeepMinutes(int minutes)
{
    // Negative values become 0, which disables trimming.
    KeepMinutes = std::max(minutes, 0);
    TrimHistory();
}

void CChart::TrimHistory()
{
    if (KeepMinutes <= 0 || TimeIndex.count() == 0)
        return;
    // Example: 10 minutes keep samples from last - 10/1440 days on; nothing is removed while the
    // oldest sample lies inside that span.
    const double cutoff = LastSampleTime() - KeepMinutes * kMinute;
    if (FirstSampleTime() >= cutoff)
        return;
    m_data.removeSamplesBefore(cutoff);
    emit dataChanged();
}

void CChart::RealtimeTick(double now)
{
    TimeIndicatorActive = true;
    TimeIndicatorTime = now;
    if (!Realtime)
        return;
    if (!RealtimeActive)
        realtimeActivate();
    // Live values: a new point when the value moved (or 30 s passed).
    for (const auto &s : Signals) {
        double v = 0;
        if (!s->RealtimeActive || !currentValue || !currentValue(s->signalId(), v))
            continue;
        AddPoint(s.get(), RealtimeDedup, v, v, v, v, now);
    }
    // Every full minute every signal repeats its last values at the minute.
    const QDateTime local = dateTimeOf(now);
    if (local.time().second() == 0) {
        // Flooring now * 1440 gives the start of the current minute; the 1e-9 keeps a time a hair
        // below a whole minute from landing in the minute before.
        const double minute = std::floor(now * 1440.0 + 1e-9) / 1440.0;
        for (const auto &s : Signals) {
            const SampleSeries &series = s->series();
            if (!s->RealtimeActive || series.empty())
                continue;
            const int i = series.size() - 1;
            AddPoint(s.get(), Force | RealtimeDedup, series.value(SampleSeries::Val, i),
                     series.value(SampleSeries::Avg, i), series.value(SampleSeries::Max, i),
                     series.value(SampleSeries::Min, i), minute);
        }
    }
    TrimHistory();
    emit dataChanged();
}

// GridOffset is the fraction of a step from RangeMin up to the next whole multiple of Increment,
// in [0, 1): RangeMin 25 with Increment 10 gives q 2.5, f 0.5, offset 0.5. In FourStep the shown
// range then starts at that multiple and spans four steps.
void CChart::ScrollFinished(bool fetch)
{
    for (const auto &a : Axes->Items) {
        const double inc = a->Increment;
        double offset = 0;
        if (inc > 0) {
            const double q = a->RangeMin / inc;
            const double f = q - std::floor(q);
            offset = 1 - f - std::floor(1 - f);
            if (offset > 1 - 1e-9)
                offset = 0;
        }
        a->GridOffset = offset;
        if (inc > 0 && Axes->Style == CAxes::FourStep) {
            a->ShownMin = a->RangeMin + offset * inc;
            a->ShownMax = a->ShownMin + 4 * inc;
        }
    }
    if (!fetch || !RangeRequests())
        return;
    // Asks for the whole window when there are no samples, otherwise only the uncovered part
    // before the first or after the last sample.
    if (TimeIndex.count() == 0) {
        ScrollFetchPending = true;
        RequestRange(TimeMin, TimeMax);
    } else if (FirstSampleTime() > TimeMin) {
        ScrollFetchPending = true;
        RequestRange(TimeMin, FirstSampleTime());
    } else if (LastSampleTime() < TimeMax) {
        ScrollFetchPending = true;
        RequestRange(LastSampleTime(), TimeMax);
    }
}

void CChart::StoreViewState(ASignalTable &table) const
{
    auto set = [&table](quint16 bit, bool on) { table.Flags = on ? quint16(table.Flags | bit) : quint16(table.Flags & ~bit); };
    set(ASignalTable::ShowVal, ShowVal);
    set(ASignalTable::ShowMax, ShowMax);
    set(ASignalTable::ShowMin, ShowMin);
    set(ASignalTable::ShowAvg, ShowAvg);
    set(ASignalTable::Realtime, Realtime);
    set(ASignalTable::AllOnOneAxis, AllOnOneAxis);
    // Only for another table with the same column count do columns with the same signal id take
    // this table's limits and, except column 0, its axis number bits.
    const bool sameColumns = m_data.hasTable() && &table != &m_data.table()
                             && table.Columns.size() == m_data.table().Columns.size();
    for (const auto &s : Signals) {
        if (s->ColumnIndex >= table.Columns.size())
            continue;
        Cols &c = table.Columns[s->ColumnIndex];
        if (sameColumns && c.SignalId == s->signalId()) {
            // The axis number and the limits travel with the view (the copy has them).
            const Cols &mine = m_data.table().Columns[s->ColumnIndex];
            c.MinValue = mine.MinValue;
            c.MaxValue = mine.MaxValue;
            if (s->ColumnIndex > 0)
                c.Flags = quint16((c.Flags & 0xFF0F) | (mine.Flags & 0x00F0));
        }
        // Every column present gets the Hidden bit from its signal's visibility.
        c.Flags = s->Visible ? quint16(c.Flags & ~Cols::Hidden) : quint16(c.Flags | Cols::Hidden);
    }
}

void CChart::SaveIfChanged()
{
    m_data.saveIfChanged();
}

bool CChart::chartEnabled() const
{
    // Enabled only when at least one kind is shown and at least one signal is visible.
    if (!(ShowMin || ShowMax || ShowAvg || ShowVal))
        return false;
    return std::any_of(Signals.begin(), Signals.end(), [](const auto &s) { return s->Visible; });
}
