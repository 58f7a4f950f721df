#pragma once

#include "tables/ChartData.h"
#include "tables/MinMaxPyramid.h"
#include "tables/NGraphAxes.h"
#include "tables/SerialWorker.h"

#include <QObject>
#include <QSet>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class CChart;
class PackageSender;

// One table column in the trend: four series (minimum, maximum, average, value) over
// the column's samples in the sample store, its colour, visibility and value axis.
class CSignal
{
public:
    enum Kind { Min = 0, Max = 1, Avg = 2, Val = 3 };

    CSignal(CChart &chart, int column);

    CChart &Chart;
    int ColumnIndex;
    bool Visible = true;
    quint32 Colour = 0;            // 0x00BBGGRR
    CAxis *Axis = nullptr;         // not owned
    int AxisNumber = 0;            // 0..15 from the column flags
    bool RealtimeActive = false;
    // The cursor cache: the last looked-up time and the index found.
    double CachedTime = -1;
    int CachedIndex = -1;

    double MaxLimit() const { return m_maxLimit; }
    double MinLimit() const { return m_minLimit; }
    // Also writes the column's MinValue / MaxValue.
    void setLimits(double min, double max);

    const SampleSeries &series() const;
    qint32 signalId() const;
    QString name() const;
    QString unit() const;
    int decimals() const;
    // The names the four series carry once the table is loaded ("Smin_" + identifier ...).
    QString seriesName(Kind kind) const;
    // The series of this kind is drawn: its kind is shown and the signal is visible.
    bool isActive(Kind kind) const;

    // The label text of a value: fixed-point with the column's decimals, no unit.
    QString label(double value) const;
    // The last point at or before t (-1 when none), through the one-entry cache.
    int floorIndex(double t);

    // The pyramids of the four series, brought up to date with the store.
    const MinMaxPyramid &pyramid(Kind kind) const;
    // How many values pyramid(kind) has still to take in (0: up to date).
    int pyramidBacklog(Kind kind) const;
    void invalidatePyramids();
    size_t pyramidBytes() const;
    // The column's newest block of ChartData::BlockPoints points has just been stored:
    // the four pyramids take it in on the worker.
    void postNewestBlock(SerialWorker &worker);

private:
    double m_minLimit = 0, m_maxLimit = 0;
    mutable std::array<MinMaxPyramid, 4> m_pyramids;
    mutable std::array<quint64, 4> m_revisions{};
};

// The time index: every distinct sample time (ascending), the rows of the numeric
// table window's every-sample grid.
class CGeneralSignal
{
public:
    explicit CGeneralSignal(const ChartData &data) : m_data(data) {}
    int count() const { return m_data.store().timeIndex().size(); }
    double at(int i) const { return m_data.store().timeIndex().at(i); }
    int floorIndex(double t) const { return m_data.store().timeIndex().floorIndex(t); }

private:
    const ChartData &m_data;
};

// Pixel <-> value conversions of the plot, given by the window (tests use a linear one).
class ChartGeometry
{
public:
    virtual ~ChartGeometry() = default;
    virtual double timeAt(int x) const = 0;
    virtual double valueAt(const CAxis *axis, int y) const = 0;
    // The plot area (all bands) in pixels.
    virtual QRect plotRect() const = 0;
};

// The trend chart engine: turns the loaded table (ChartData's copy) into signals, value
// axes and bands, keeps the time window and the indicator, and follows the current time
// in realtime. Draws nothing itself: the trend window reads it and drives its plot.
//
// Every change of the view (show flags, visibility, realtime, one axis, axis limits)
// is written into the table copy at once, so the copy always carries the view state;
// TableChanged marks what the server does not know yet (SaveIfChanged sends it).
//
// A long table's pyramids are built on a worker thread while it loads, through the
// data's block hooks. Only the first engine on a ChartData takes them; a second engine
// on the same data builds its pyramids when it reads them, as without the worker.
class CChart : public QObject
{
    Q_OBJECT
public:
    // Sample flags (as SampleStore's).
    enum Flag { AcceptDuplicate = 1, NullPoint = 2, RealtimeDedup = 4, Force = 8 };
    static constexpr double MinWindow = 240.0 / 86400.0;   // 4 minutes, in days

    CChart(ChartData &data, bool realtime = false, QObject *parent = nullptr);
    ~CChart() override;

    ChartData &data() { return m_data; }
    const ChartData &data() const { return m_data; }
    void setSender(PackageSender *sender) { m_sender = sender; }
    // The current value of an analog signal by number (false: the client has no value
    // of it yet, and the signal is subscribed).
    std::function<bool(qint32 number, double &value)> currentValue;
    // Subscribes (true) or releases (false) a signal's live values for the realtime
    // following. Without it the chart asks the server itself ('W','S','h') and keeps
    // what it asked for.
    std::function<void(qint32 number, bool on)> subscribeLive;

    // Fields.
    std::vector<std::unique_ptr<CSignal>> Signals;
    std::unique_ptr<CAxes> Axes;
    std::unique_ptr<CLevels> Levels;
    CGeneralSignal TimeIndex;
    bool ShowAvg = true, ShowMax = true, ShowVal = false, ShowMin = true;
    int ZoomStartX = 0, ZoomEndX = 0, ZoomStartY = 0, ZoomEndY = 0;
    bool Zooming = false;
    bool ScrollFetchPending = false;
    bool Realtime = false;
    bool RealtimeActive = false;
    bool AllOnOneAxis = false;
    int KeepMinutes = 0;
    bool IndicatorActive = false;
    double IndicatorTime = 0;
    bool TimeIndicatorActive = false;
    double TimeIndicatorTime = 0;
    // The time window (date-time values).
    double TimeMin = 0, TimeMax = 1;

    bool RangeRequests() const { return m_data.rangeRequests; }
    bool TableChanged() const { return m_data.tableChanged; }
    qint64 SampleCount() const { return m_data.store().sampleCount(); }
    qint64 PointsSinceRequest() const { return m_data.pointsSinceRequest; }
    bool hasTable() const { return m_data.hasTable(); }

    // Operations.
    void LoadTable(const ASignalTable &table);
    void RequestRange(double start, double end);
    SampleStore::Result AddPoint(CSignal *signal, int flags, double value, double average, double maximum,
                                 double minimum, double time);
    SampleStore::Result AddPointById(qint32 signalId, int flags, double value, double average, double maximum,
                                     double minimum, double time);
    void ClearData();
    void ScrollForward(double fraction);
    void ScrollBack(double fraction);
    void JumpToEnd();
    void JumpToStart();
    void FollowTime(int mode, int percent, double time);
    void ZoomToFit();
    // Sets the time window; a window shorter than 4 minutes becomes 4 minutes around
    // its middle; a reversed or empty one is refused (false).
    bool setTimeWindow(double start, double end);
    // Brings every signal's pyramids up to date with the store. A large backlog (a table
    // just loaded) is built on all processor cores: the pyramids are independent, and
    // the samples are only read while the user interface thread waits for them.
    void updatePyramids() const;
    // From how many values in all a backlog is shared out.
    static constexpr qint64 ParallelFrom = 200000;
    // Whether work over that many samples in `jobs` independent parts is worth sharing
    // out over the processor's cores.
    static bool shareOut(qint64 samples, size_t jobs);

    // Rubber band (pixel points; the geometry converts).
    void setGeometry(const ChartGeometry *geometry) { m_geometry = geometry; }
    void BeginZoomDrag(int x, int y);
    void ZoomDragTo(int x, int y);
    void EndZoomDrag();

    void MoveIndicatorToPixel(int x);
    void MoveIndicatorTo(double time);
    void StepIndicator(int direction);
    void HideIndicator() { IndicatorActive = false; }

    void SetShowMin(bool on);
    void SetShowMax(bool on);
    void SetShowAvg(bool on);
    void SetShowVal(bool on);
    void SetSignalVisible(CSignal *signal, bool visible);
    void SetAllOnOneAxis(bool on);
    void SetRealtime(bool on);
    void SetKeepMinutes(int minutes);
    void SetLevelCount(int n);
    // A signal moved onto an axis (drag and drop); null: an axis of its own.
    void MoveSignalToAxis(CSignal *signal, CAxis *axis);

    // Once a second while realtime following is on.
    void RealtimeTick(double now);
    void TrimHistory();
    // A panning scroll ended: axes record their bounds; with fetch, the part of the new
    // window outside the loaded data is requested.
    void ScrollFinished(bool fetch);

    void StoreViewState(ASignalTable &table) const;
    void SaveIfChanged();

    double FirstSampleTime() const { return m_data.store().firstSampleTime(); }
    double LastSampleTime() const { return m_data.store().lastSampleTime(); }
    double SampleTimeAt(int i) const { return m_data.store().sampleTimeAt(i); }

    // The chart can be drawn: a kind is shown and a signal is visible.
    bool chartEnabled() const;
    // The first and last sample time over the visible signals (0 when none).
    bool visibleDataSpan(double &first, double &last) const;
    // Subscriptions the realtime following asked for.
    const QSet<qint32> &requestedSubscriptions() const { return m_subscribed; }

    // Events (single callbacks, set by the windows).
    std::function<void(const ASignalTable &)> OnTableLoaded;
    std::function<void(double start, double end)> OnRangeRequested;
    std::function<void(double time)> OnIndicatorMoved;
    // After every sample the engine took that was not a duplicate (flags, time). Set
    // through here, straight on the data: a long table loads millions of samples, and
    // no call is made per sample while nobody listens.
    void setOnPointAdded(std::function<void(int flags, double time)> handler)
    {
        m_data.OnPointAdded = std::move(handler);
        m_ownsPointHandler = true;
    }

signals:
    // Something the plot shows changed: the data (new samples), or the whole layout.
    void dataChanged();
    void layoutChanged();
    void timeWindowChanged();

private:
    void rebuildFromTable();
    // A column stored another block of points: its pyramids take it in on the worker.
    void blockStored(int column);
    void showFlagsChanged();
    void writeTableFlag(quint16 bit, bool on);
    void realtimeActivate();
    // Releases what the realtime following subscribed through subscribeLive.
    void releaseLive();

    ChartData &m_data;
    PackageSender *m_sender = nullptr;
    const ChartGeometry *m_geometry = nullptr;
    QSet<qint32> m_subscribed;
    double m_lastAdded = 0;
    // Builds the pyramids of blocks already stored while a long table is still loading
    // (started with the first full block). The signals' pyramids are touched on the
    // user-interface thread only once it has no job left: see waitForPyramids.
    std::unique_ptr<SerialWorker> m_pyramidWorker;
    bool m_ownsBlockHooks = false;   // the data's block and rewrite hooks are this engine's
    bool m_ownsPointHandler = false; // the data's OnPointAdded was set through this engine

public:
    // Waits for the pyramid worker's jobs; everything that reads or changes a pyramid,
    // or moves stored points, calls this first.
    void waitForPyramids() const
    {
        if (m_pyramidWorker)
            m_pyramidWorker->wait();
    }
};
