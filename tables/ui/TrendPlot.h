#pragma once

#include "tables/NGraphUnit.h"

#include <qcustomplot.h>

#include <QFuture>
#include <QHash>

// The time axis' ticks and labels: the step is chosen from whole seconds, minutes,
// hours and days so that labels keep their distance; labels are "h:mm" / ":ss" below
// one minute, "h:mm" below one hour, "d.MM.yyyy" at midnight and "h:mm" otherwise below
// one day, "d.MM.yyyy" from one day up. Keys are seconds since 1970 (UTC); labels are
// in local time.
class TrendTimeTicker : public QCPAxisTicker
{
public:
    // Whether the label at a tick is a major one (drawn bold) for the current step.
    bool isMajor(double key) const;
    QString labelOf(double key) const;
    double step() const { return m_step; }
    // Minor ticks between labels for a step in seconds.
    static int minorTicks(double stepSeconds);

protected:
    double getTickStep(const QCPRange &range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override;
    QVector<double> createTickVector(double tickStep, const QCPRange &range) override;

private:
    double m_step = 3600;
};

// A graph that draws its line in one call. The plot's fast path draws every segment with
// a call of its own (rounded to whole pixels without antialiasing); with a few thousand
// segments per graph and 64 graphs the calls cost more than the pixels. The segments and
// their rounding are the same, so is the picture. Printing and vector export (PDF), and
// antialiased drawing, keep the plot's own path.
class TrendPlot;

class TrendGraph : public QCPGraph
{
public:
    using QCPGraph::QCPGraph;

protected:
    void draw(QCPPainter *painter) override;
    void drawLinePlot(QCPPainter *painter, const QVector<QPointF> &lines) const override;

private:
    struct Piece
    {
        QLine line;            // a span runs top to bottom or left to right
        bool span = false;     // a vertical or horizontal run of segments
        bool hidden = false;   // covered by the spans on either side
    };
    mutable QVector<Piece> m_pieces;
    mutable QVector<QLine> m_segments;
    mutable QVector<QRect> m_rects;

    friend class TrendPlot;
    TrendPlot *m_feeder = nullptr;   // whose feed job is still working out its points
    int m_job = -1;
};

// The pixel columns of the graphs' points: the pixel the plot rounds a point to (its
// fast path draws between whole pixels), so that what is kept per column is exactly
// what the plot would draw there from all points. The plot itself draws of the points
// before its time range only the last one, and of those after it only the first: times
// outside the range are outside the columns. A point inside the range may round to the
// pixel just right of the axis rect, where a pen 2 pixels wide still reaches into it:
// that pixel is a column too.
struct PixelColumns
{
    const QCPAxis *axis = nullptr;
    int left = 0, width = 0;
    double lower = 0, upper = 0;   // the axis range (keys)
    int operator()(double t) const;
    int count() const { return width + 1; }
};

// The trend's plot: one axis rect per band (level) sharing the time window, the value
// axes of every band stacked outward on its sides, four graphs per signal. What the
// graphs hold is not the samples but, per series, the points the visible time window
// needs at the current pixel width (decimation over the series' min/max pyramid), so a
// replot costs the same for ten thousand and for a million samples.
class TrendPlot : public QCustomPlot, public ChartGeometry
{
    Q_OBJECT
public:
    explicit TrendPlot(CChart &chart, QWidget *parent = nullptr);
    ~TrendPlot() override;

    CChart &chart() { return m_chart; }
    // Builds bands, axes and graphs from the engine.
    void rebuild();
    // Copies the engine's time window and axis ranges to the plot and refreshes what the
    // graphs hold where the window, the width or the data changed.
    void sync();
    // The graphs' points for the current window and band width (after the layout).
    void feedAll();
    // Every graph's data again (after new samples).
    void dataChanged() { m_dataSerial++; }

    QCPAxis *axisOf(const CAxis *axis) const { return m_axes.value(axis); }
    QCPAxisRect *rectOf(int level) const;
    QCPAxis *timeAxis() const;
    // The rect of the label area of every visible axis (CAxis::LabelRect) and the band
    // rectangles (CLevels::BandRects), after a layout.
    void updateGeometry();
    // Points the graphs hold in total (what the last sync handed the plot).
    qint64 pointsHeld() const;
    // Off: the graphs are handed every point of the window instead of what the pixel
    // columns need (the plain way, to compare pictures with). On by default.
    void setDecimation(bool on)
    {
        m_decimation = on;
        dataChanged();
    }

    // ChartGeometry
    double timeAt(int x) const override;
    double valueAt(const CAxis *axis, int y) const override;
    QRect plotRect() const override;

    static double keyOf(double dateTime) { return (dateTime - 25569.0) * 86400.0; }
    static double dateTimeOfKey(double key) { return key / 86400.0 + 25569.0; }
    static QColor colourOf(quint32 bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

    // Overlays: the rubber band and the two vertical lines.
    QCPItemRect *rubberBand = nullptr;
    QCPItemLine *indicatorLine = nullptr;
    QCPItemLine *timeIndicatorLine = nullptr;
    QString unitSuffixOf(const QCPAxis *axis) const;

private:
    struct Entry
    {
        CSignal *signal = nullptr;
        CSignal::Kind kind = CSignal::Val;
        QCPGraph *graph = nullptr;
        double lo = 0, hi = 0;
        int width = -1;
        qint64 serial = -1;
    };
    // The points of a graph for the pixel columns `runs` (the signal's pyramids up to
    // date); reads only, so signals can be worked on side by side.
    static QVector<QCPGraphData> pointsOf(const Entry &e, const decimation::ColumnRuns &runs, bool decimate);

    // One signal's graphs that need new points, worked out on a pool thread while the
    // plot draws what comes before them.
    struct FeedJob
    {
        std::vector<int> entries;   // indices in m_entries
        int width = 1;
        PixelColumns columns;
        std::vector<QVector<QCPGraphData>> points;
        QFuture<void> running;
        bool handedOver = false;
    };
    friend class TrendGraph;
    // Waits for a job and hands its points to its graphs (once).
    void collect(int job);
    void collectAll();
    void placeTimeLabels();

    CChart &m_chart;
    QList<QCPAxisRect *> m_rects;
    QHash<const CAxis *, QCPAxis *> m_axes;
    QHash<const QCPAxis *, const CAxis *> m_cAxes;
    std::vector<Entry> m_entries;
    QSharedPointer<TrendTimeTicker> m_ticker;
    QList<QCPItemText *> m_timeLabels;
    QCPTextElement *m_title = nullptr;
    qint64 m_dataSerial = 0;
    bool m_decimation = true;
    std::vector<FeedJob> m_jobs;
};
