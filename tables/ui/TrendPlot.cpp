/*
 * Draws the trend's bands and lines. TrendPlot builds one axis rect per level, with its value axes
 * and four TrendGraphs per signal. On each replot, sync copies the engine's window and ranges
 * before the layout, feedAll works out per signal the points the pixel columns need after the
 * layout, and collect hands those points to the graphs. Feeds with many samples run as pool-thread
 * jobs: a TrendGraph whose job is still running waits for it in draw, and afterReplot collects
 * whatever is left. TrendTimeTicker puts ticks on whole local-time steps, and the plot draws their
 * labels as text items so that majors can be bold.
 */
#include "tables/ui/TrendPlot.h"

#include <QDateTime>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// Seconds in a day; keys are seconds since 1970, so a one-day step is this many keys.
constexpr double kDay = 86400.0;


// A plot key, in fractional seconds, becomes a local date-time rounded to whole milliseconds: key
// 1.0005 gives 1001 ms.
QDateTime localOf(double key)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(key * 1000.0)));
}

// Seconds the local zone is ahead of UTC at that instant; the ticker shifts by it to land on local
// midnights and full hours.
int utcOffset(double key)
{
    return localOf(key).offsetFromUtc();
}

// Value axis ticks at the style's increment, with the unit after each label.
class ValueTicker : public QCPAxisTickerFixed
{
public:
    // The axis unit, copied from CAxis::UnitSuffix in sync and appended to every label.
    QString suffix;
    int decimals = -1;

protected:
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override
    {
        QString text = QCPAxisTickerFixed::getTickLabel(tick, locale, formatChar, precision);
        // A tick meant to be zero can come out as a tiny non-zero value after adding steps up;
        // anything below a billionth of the step is written as plain 0.
        if (std::fabs(tick) < tickStep() * 1e-9)
            text = QStringLiteral("0");
        // Labels always use '.' as the decimal separator, whatever the locale.
        text.replace(locale.decimalPoint(), QLatin1String("."));
        return text + suffix;
    }
};

} // namespace

void TrendGraph::draw(QCPPainter *painter)
{
    // m_feeder is set only while a pool job is still working out this graph's points. collect
    // waits for that job and hands its points to every graph of the job before the base class
    // draws the data.
    if (m_feeder)
        m_feeder->collect(m_job);
    QCPGraph::draw(painter);
}

void TrendGraph::drawLinePlot(QCPPainter *painter, const QVector<QPointF> &lines) const
{
    const QPen pen = painter->pen();
    // A pen with no style or a fully transparent colour draws nothing, so there is no work to do.
    if (pen.style() == Qt::NoPen || pen.color().alpha() == 0)
        return;
    applyDefaultAntialiasingHint(painter);
    // The merging below depends on solid, non-antialiased lines drawn on whole pixels of a raster
    // target. Dashed pens, vectorized or uncached painters, antialiasing, or the fast-polyline
    // hint being off all go through the base class.
    if (!mParentPlot->plottingHints().testFlag(QCP::phFastPolylines) || pen.style() != Qt::SolidLine
        || painter->modes().testFlag(QCPPainter::pmVectorized) || painter->modes().testFlag(QCPPainter::pmNoCaching)
        || painter->antialiasing()) {
        QCPGraph::drawLinePlot(painter, lines);
        return;
    }
    // The segments of the plot's fast path: from the first point that is not a gap on,
    // each point to the next unless either is a gap. What is drawn is their union, in
    // fewer and cheaper pieces:
    // - consecutive vertical (or horizontal) segments on one pixel line are gathered
    //   into one span: dense data make three of them in every pixel column (first point
    //   to minimum, to maximum, to last point);
    // - a segment from one vertical span to the next in the neighbouring pixel column
    //   whose both ends lie inside both spans draws no pixel the spans do not (its
    //   pixels lie within its ends' rows, widened by the pen as the spans are), and is
    //   left out.
    const int penWidth = pen.widthF() <= 1 || pen.isCosmetic() ? 1 : int(pen.widthF());
    // Only widths 1 and exactly 2 are merged: a width of 2.5 truncates to 2 but differs from
    // widthF, and a width of 3 is refused, so both take the base path.
    if (penWidth > 1 && (penWidth != 2 || pen.widthF() != penWidth)) {
        // Other widths than the trend's 1 and 2: where the outlines of neighbouring
        // segments meet on pixel centres, the union of the outlines is not always the
        // pixels of each segment drawn on its own.
        QCPGraph::drawLinePlot(painter, lines);
        return;
    }
    // A point with a non-finite coordinate breaks the line; no segment touches it.
    auto gap = [](const QPointF &p) { return !std::isfinite(p.x()) || !std::isfinite(p.y()); };
    // The vectors are members and are reused from one draw to the next, so their memory is not
    // allocated again.
    m_pieces.clear();
    m_pieces.reserve(lines.size());
    // The span being gathered: vertical says whether it runs down a column (fixed is x) or along a
    // row (fixed is y); from..to is its extent, always kept ascending.
    bool open = false, vertical = false;
    int fixed = 0, from = 0, to = 0;
    // Closes the open span as one piece, stored top to bottom or left to right.
    auto flush = [&] {
        if (open)
            m_pieces.append({vertical ? QLine(fixed, from, fixed, to) : QLine(from, fixed, to, fixed), true});
        open = false;
    };
    auto add = [&](const QLine &l) {
        const bool v = l.x1() == l.x2(), h = l.y1() == l.y2();
        // Example: an open span x=10 from 5 to 9, then the segment (10,9)-(10,3), gives x=10 from
        // 3 to 9. A zero-length segment counts as both vertical and horizontal, so it joins an
        // open span of either kind on its line.
        if (open && ((vertical && v && l.x1() == fixed) || (!vertical && h && l.y1() == fixed))) {
            from = std::min({from, vertical ? l.y1() : l.x1(), vertical ? l.y2() : l.x2()});
            to = std::max({to, vertical ? l.y1() : l.x1(), vertical ? l.y2() : l.x2()});
            return;
        }
        flush();
        // A segment on one pixel line that cannot join the open span starts a new span.
        if (v || h) {
            open = true;
            vertical = v;
            fixed = v ? l.x1() : l.y1();
            from = v ? std::min(l.y1(), l.y2()) : std::min(l.x1(), l.x2());
            to = v ? std::max(l.y1(), l.y2()) : std::max(l.x1(), l.x2());
            return;
        }
        // Diagonal segments are kept as they are and never merged.
        m_pieces.append({l, false});
    };
    const qsizetype n = lines.size();
    qsizetype i = 0;
    // Leading gaps are skipped. The ++i then makes lines[i-1] the first real point; if every point
    // is a gap, i passes n and no segment is made.
    while (i < n && gap(lines[i]))
        ++i;
    ++i;
    bool lastIsGap = false;
    for (; i < n; ++i) {
        // A gap closes the open span. The first point after a gap starts a new run, with no
        // segment back to the gap.
        if (gap(lines[i])) {
            lastIsGap = true;
            flush();
        } else if (lastIsGap) {
            lastIsGap = false;
        } else {
            // toLine rounds both ends to the nearest whole pixel.
            add(QLineF(lines[i - 1], lines[i]).toLine());
        }
    }
    flush();
    // True only for a vertical span on column x whose ends lie strictly above and below y;
    // horizontal spans never match.
    auto within = [](const QLine &span, int x, int y) {
        return span.x1() == span.x2() && span.x1() == x && span.y1() < y && y < span.y2();
    };
    // Example: span x=10 from 3 to 9, diagonal (10,7)-(11,5), span x=11 from 2 to 8. Rows 7 and 5
    // lie inside both spans, so the diagonal is hidden. First and last pieces are never hidden.
    for (qsizetype k = 1; k + 1 < m_pieces.size(); ++k) {
        const Piece &a = m_pieces[k - 1], &c = m_pieces[k], &b = m_pieces[k + 1];
        if (c.span || !a.span || !b.span || std::abs(c.line.x2() - c.line.x1()) != 1)
            continue;
        const QLine &l = c.line;
        if (within(a.line, l.x1(), l.y1()) && within(a.line, l.x1(), l.y2()) && within(b.line, l.x2(), l.y1())
            && within(b.line, l.x2(), l.y2()))
            m_pieces[k].hidden = true;
    }

    // With a one-pixel pen, all visible pieces go in one drawLines call made through QPainter
    // directly.
    if (penWidth == 1) {
        m_segments.clear();
        m_segments.reserve(m_pieces.size());
        for (const Piece &p : std::as_const(m_pieces))
            if (!p.hidden)
                m_segments.append(p.line);
        painter->QPainter::drawLines(m_segments.constData(), int(m_segments.size()));
        return;
    }
    // A pen of 2 is stroked: one outline for all pieces, filled once (they are opaque
    // and not antialiased, so the union of their outlines is their picture). The outline
    // of a span with square or flat caps is a rectangle on whole pixels: spans are
    // filled as rectangles, which gives the same pixels without the stroker.
    const int half = penWidth / 2;
    const QTransform &m = painter->transform();
    // Rectangles are used only when the transform is at most a translation by whole pixels, so
    // their edges stay on pixel boundaries.
    const bool rects = (pen.capStyle() == Qt::SquareCap || pen.capStyle() == Qt::FlatCap)
                       && m.type() <= QTransform::TxTranslate && m.dx() == std::floor(m.dx())
                       && m.dy() == std::floor(m.dy());
    // Square caps reach half the width past each end; flat caps stop at the ends.
    const int cap = pen.capStyle() == Qt::SquareCap ? half : 0;
    m_rects.clear();
    QPainterPath path;
    for (const Piece &p : std::as_const(m_pieces)) {
        if (p.hidden)
            continue;
        const QLine &l = p.line;
        // Zero-length spans go into the stroked path instead of being made into rectangles.
        if (rects && p.span && l.p1() != l.p2()) {
            // Example: vertical span x=10 from 3 to 9, pen 2, square caps: half=1, cap=1 gives
            // QRect(9, 2, 2, 8), columns 9–10 and rows 2–9.
            if (l.x1() == l.x2())
                m_rects.append(QRect(l.x1() - half, l.y1() - cap, 2 * half, l.y2() - l.y1() + 2 * cap));
            else
                m_rects.append(QRect(l.x1() - cap, l.y1() - half, l.x2() - l.x1() + 2 * cap, 2 * half));
        } else {
            path.moveTo(l.p1());
            path.lineTo(l.p2());
        }
    }
    // The rectangles are filled in the pen's colour with no outline. The brush and pen are
    // restored afterwards for the stroke and for whatever is drawn later.
    if (!m_rects.isEmpty()) {
        const QBrush brush = painter->brush();
        painter->setPen(Qt::NoPen);
        painter->setBrush(pen.color());
        painter->QPainter::drawRects(m_rects.constData(), int(m_rects.size()));
        painter->setBrush(brush);
        painter->setPen(pen);
    }
    // Every remaining piece is stroked as one path, so the outline is built and filled once.
    if (!path.isEmpty())
        painter->strokePath(path, pen);
}

// ---- time axis -------------------------------------------------------------------------

double TrendTimeTicker::getTickStep(const QCPRange &range)
{
    // Candidate steps in seconds, from one second through minutes, hours and days up to 364 days.
    static const double steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800,
                                   21600, 43200, kDay, 2 * kDay, 7 * kDay, 14 * kDay, 28 * kDay, 91 * kDay, 364 * kDay};
    // The range is split into tickCount parts (8, set by the plot) and the first step at least
    // that long is taken. Example: 3 hours is 10800 s / 8 = 1350, which gives 1800 (30 minutes). A
    // target longer than every step keeps the last one. m_step is kept for isMajor and labelOf.
    const double target = range.size() / std::max(tickCount(), 1);
    m_step = steps[std::size(steps) - 1];
    for (double s : steps)
        if (s >= target) {
            m_step = s;
            break;
        }
    return m_step;
}

int TrendTimeTicker::minorTicks(double stepSeconds)
{
    // Minor ticks for a step counted in seconds or minutes: 5 gives 4, one per unit; 15 gives 2,
    // thirds; 10 and 30 give 1, halves; any other count gives 3.
    auto fromUnits = [](int units) {
        switch (units) {
        case 5: return 4;
        case 10: return 1;
        case 15: return 2;
        case 30: return 1;
        default: return 3;
        }
    };
    if (stepSeconds < 60)
        return fromUnits(int(stepSeconds));
    if (stepSeconds < 3600)
        return fromUnits(int(stepSeconds / 60));
    if (stepSeconds < kDay) {
        // Hour steps: 6 h gives 2 minor ticks (every 2 h), 12 h gives 5, 3 h gives 0, 2 h gives 1,
        // 1 h gives 3. Steps of a day or more get none.
        const int hours = int(stepSeconds / 3600);
        return hours > 2 ? hours / 2 - 1 : hours == 2 ? 1 : 3;
    }
    return 0;
}

int TrendTimeTicker::getSubTickCount(double tickStep)
{
    return minorTicks(tickStep);
}

QVector<double> TrendTimeTicker::createTickVector(double tickStep, const QCPRange &range)
{
    QVector<double> ticks;
    // A non-positive step or an empty or NaN range gives no ticks.
    if (tickStep <= 0 || !(range.size() > 0))
        return ticks;
    // Whole steps of local time (midnight, full hours in the local zone).
    const double offset = utcOffset(range.center());
    // One offset, taken at the range's centre, is used for the whole range. Example: step 3600,
    // lower 1000, offset 1800: ceil(2800/3600)*3600 - 1800 = 1800, the first key at a full local
    // hour.
    double t = std::ceil((range.lower + offset) / tickStep) * tickStep - offset;
    // The loop stops at 1000 ticks at most.
    for (int i = 0; t <= range.upper && i < 1000; ++i, t += tickStep)
        ticks.append(t);
    return ticks;
}

bool TrendTimeTicker::isMajor(double key) const
{
    const QTime t = localOf(key).time();
    // Majors are whole minutes for steps under a minute, full hours under an hour, and midnight
    // under a day. Day steps have none, because every label there is already a date.
    if (m_step < 60)
        return t.second() == 0;
    if (m_step < 3600)
        return t.minute() == 0;
    if (m_step < kDay)
        return t.hour() == 0 && t.minute() == 0;
    return false;
}

// The labels depend on m_step, which getTickStep sets, so they fit only the range the ticker last
// generated for.
QString TrendTimeTicker::labelOf(double key) const
{
    const QDateTime d = localOf(key);
    const QString date = d.toString(QStringLiteral("d.MM.yyyy"));
    const QString hm = d.toString(QStringLiteral("h:mm"));
    if (m_step < 60)
        return isMajor(key) ? hm : d.toString(QStringLiteral(":ss"));
    if (m_step < 3600)
        return hm;
    if (m_step < kDay)
        return isMajor(key) ? date : hm;
    return date;
}

QString TrendTimeTicker::getTickLabel(double tick, const QLocale &, QChar, int)
{
    // Locale, format and precision are ignored; labels come from the local time alone.
    return labelOf(tick);
}

// ---- plot ------------------------------------------------------------------------------

TrendPlot::TrendPlot(CChart &chart, QWidget *parent) : QCustomPlot(parent), m_chart(chart)
{
    setObjectName(QStringLiteral("Chart1"));
    setBackground(QColor(0xF4, 0xF4, 0xF4));
    setNoAntialiasingOnDrag(true);
    setPlottingHint(QCP::phCacheLabels, true);
    // Trend lines are drawn crisp: polylines without antialiasing.
    setPlottingHint(QCP::phFastPolylines, true);
    // Plottables are drawn without antialiasing, which lets TrendGraph's merged drawing take over.
    setNotAntialiasedElements(QCP::aePlottables);
    m_ticker = QSharedPointer<TrendTimeTicker>::create();
    m_ticker->setTickCount(8);
    // Ranges before the layout (they decide the margins), data after it (the width of
    // the bands decides what the graphs need).
    connect(this, &QCustomPlot::beforeReplot, this, &TrendPlot::sync);
    connect(this, &QCustomPlot::afterLayout, this, &TrendPlot::feedAll);
    // Every graph has its points when a replot is over, drawn or not.
    connect(this, &QCustomPlot::afterReplot, this, &TrendPlot::collectAll);
    // Builds the bands from what the chart holds now; rebuild is called again when the chart's
    // layout changes.
    rebuild();
}

QCPAxisRect *TrendPlot::rectOf(int level) const
{
    // A level outside the built bands gives nullptr.
    return level >= 0 && level < m_rects.size() ? m_rects[level] : nullptr;
}

QCPAxis *TrendPlot::timeAxis() const
{
    // The bottom band's time axis, the only one whose tick labels are turned on.
    return m_rects.isEmpty() ? nullptr : m_rects.last()->axis(QCPAxis::atBottom);
}

QString TrendPlot::unitSuffixOf(const QCPAxis *axis) const
{
    // Empty for any axis that rebuild did not make as a value axis.
    const CAxis *a = m_cAxes.value(axis);
    return a ? a->UnitSuffix : QString();
}

TrendPlot::~TrendPlot()
{
    // Pool jobs reference m_entries and their own m_jobs element, so they must all finish before
    // the members go.
    collectAll();
}

void TrendPlot::rebuild()
{
    // Jobs still running read m_entries and write into m_jobs; collecting them first keeps the
    // clearing below from pulling data out from under them.
    collectAll();
    m_jobs.clear();
    clearGraphs();
    clearItems();
    m_entries.clear();
    m_axes.clear();
    m_cAxes.clear();
    m_timeLabels.clear();
    // clearItems has deleted the overlays, so their pointers are reset here.
    rubberBand = nullptr;
    indicatorLine = timeIndicatorLine = nullptr;
    plotLayout()->clear();
    m_rects.clear();
    m_title = nullptr;
    plotLayout()->setRowSpacing(0);

    const CLevels &levels = *m_chart.Levels;
    QString title = m_chart.hasTable() ? m_chart.data().table().Name : QString();
    m_title = new QCPTextElement(this, title, QFont(font().family(), 10, QFont::Bold));
    plotLayout()->addElement(0, 0, m_title);
    // The title row takes almost no stretch; the bands share the rest of the height equally.
    plotLayout()->setRowStretchFactor(0, 0.001);
    // Margin groups give every band the same left and right margins, so the time axes line up.
    auto *leftGroup = new QCPMarginGroup(this);
    auto *rightGroup = new QCPMarginGroup(this);
    QFont small = font();
    small.setPointSize(8);
    // Only levels that are both counted and present in Items get a band.
    for (int j = 0; j < levels.Count && j < int(levels.Items.size()); ++j) {
        auto *rect = new QCPAxisRect(this, false);
        plotLayout()->addElement(j + 1, 0, rect);
        plotLayout()->setRowStretchFactor(j + 1, 1);
        rect->setMarginGroup(QCP::msLeft, leftGroup);
        rect->setMarginGroup(QCP::msRight, rightGroup);
        rect->setMinimumMargins(QMargins(5, 5, 5, 5));
        QCPAxis *time = rect->addAxis(QCPAxis::atBottom);
        time->setTicker(m_ticker);
        time->setTickLabelFont(small);
        // Only the bottom band keeps tick labels, so the layout leaves room under it. They are
        // transparent because placeTimeLabels draws them.
        time->setTickLabels(j == levels.Count - 1);
        time->setTickLabelColor(Qt::transparent);   // drawn by the overlay (bold majors)
        time->grid()->setVisible(true);
        time->grid()->setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));
        m_rects.append(rect);
        const CLevel *level = levels.at(j);
        // Left axes come first, then right ones; each new axis on a side stacks outward in the
        // level's list order.
        for (bool right : {false, true}) {
            for (CAxis *a : right ? level->RightAxes : level->LeftAxes) {
                if (!a->isVisible())
                    continue;
                QCPAxis *axis = rect->addAxis(right ? QCPAxis::atRight : QCPAxis::atLeft);
                axis->setLabel(a->Title);
                axis->setLabelFont(small);
                axis->setTickLabelFont(small);
                axis->setTickLabelRotation(right ? 90 : -90);
                axis->setSubTicks(false);
                const QColor c = a->HasColour ? colourOf(a->Colour) : QColor(Qt::black);
                // Coloured axes get a 2-pixel base line; the others get 1 pixel in black.
                axis->setBasePen(QPen(c, a->HasColour ? 2 : 1));
                axis->setTickPen(QPen(c));
                axis->grid()->setVisible(a->ShowGrid);
                axis->grid()->setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));
                auto ticker = QSharedPointer<ValueTicker>::create();
                // ssMultiples lets the ticker use whole multiples of the set step when ticks would
                // crowd.
                ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
                axis->setTicker(ticker);
                m_axes.insert(a, axis);
                m_cAxes.insert(axis, a);
            }
        }
    }
    // Graphs: four per visible signal.
    static const int widths[4] = {1, 1, 2, 2};
    for (const auto &s : m_chart.Signals) {
        QCPAxis *value = s->Axis ? m_axes.value(s->Axis) : nullptr;
        // Signals without an axis, or whose axis is hidden and so has no plot axis, get no graphs.
        if (!value)
            continue;
        QCPAxis *time = value->axisRect()->axis(QCPAxis::atBottom);
        // A signal's four entries are consecutive; feedAll relies on this to give each signal one
        // job.
        for (int k = 0; k < 4; ++k) {
            auto *g = new TrendGraph(time, value);
            g->setName(s->seriesName(CSignal::Kind(k)));
            g->setPen(QPen(colourOf(s->Colour), widths[k]));
            g->setAdaptiveSampling(false);   // the points are already at most 4 per pixel column
            g->setVisible(s->isActive(CSignal::Kind(k)));
            m_entries.push_back({s.get(), CSignal::Kind(k), g});
        }
    }
    if (!m_rects.isEmpty()) {
        // Positions are in absolute pixels and not clipped, so the rectangle can cross bands.
        rubberBand = new QCPItemRect(this);
        rubberBand->setClipToAxisRect(false);
        rubberBand->topLeft->setType(QCPItemPosition::ptAbsolute);
        rubberBand->bottomRight->setType(QCPItemPosition::ptAbsolute);
        rubberBand->setPen(QPen(QColor(0, 0x80, 0), 2));
        rubberBand->setBrush(Qt::NoBrush);
        rubberBand->setVisible(false);
        // Lines whose x is a time key and whose y is in pixels; sync stretches them from the top
        // band's top to the bottom band's bottom.
        auto line = [this](const QColor &c) {
            auto *l = new QCPItemLine(this);
            l->setClipToAxisRect(false);
            for (QCPItemPosition *p : {l->start, l->end}) {
                p->setTypeX(QCPItemPosition::ptPlotCoords);
                p->setTypeY(QCPItemPosition::ptAbsolute);
                const QList<QCPAxis *> left = m_rects.last()->axes(QCPAxis::atLeft);
                p->setAxes(timeAxis(), left.isEmpty() ? timeAxis() : left.first());
            }
            l->setPen(QPen(c, 1));
            l->setVisible(false);
            return l;
        };
        indicatorLine = line(QColor(0xFF, 0, 0));
        timeIndicatorLine = line(QColor(0, 0x80, 0));
    }
    m_dataSerial++;
}

QVector<QCPGraphData> TrendPlot::pointsOf(const Entry &e, const decimation::ColumnRuns &runs, bool decimate)
{
    const SampleSeries &s = e.signal->series();
    const MinMaxPyramid &p = e.signal->pyramid(e.kind);
    QVector<QCPGraphData> points;
    const auto kind = SampleSeries::Kind(e.kind);
    // One point made once and copied: the plot's point constructors are out of line.
    QCPGraphData point;
    if (!decimate) {
        // Every point of the window and the one on either side of it.
        const int from = std::max(runs.first - 1, 0), to = std::min(runs.end, runs.n - 1);
        points.reserve(std::max(to - from + 1, 0));
        for (int i = from; i <= to; ++i) {
            point.key = keyOf(s.time(i));
            point.value = s.value(kind, i);
            points.append(point);
        }
        return points;
    }
    // Room for four points per entry of runs.starts, plus a little spare.
    points.reserve(int(runs.starts.size()) * 4 + 16);
    // decimateRuns reads samples through the two accessors and the pyramid, and passes each kept
    // point to the callback in time order.
    decimation::decimateRuns([&s](int i) { return s.time(i); }, [&s, kind](int i) { return s.value(kind, i); }, p,
                             runs, [&points, &point](double t, double v) {
                                 point.key = keyOf(t);
                                 point.value = v;
                                 points.append(point);
                             });
    return points;
}

void TrendPlot::sync()
{
    const double lo = m_chart.TimeMin, hi = m_chart.TimeMax;
    // Every band gets the same time window, converted from the engine's date-times to keys.
    for (QCPAxisRect *r : m_rects)
        r->axis(QCPAxis::atBottom)->setRange(keyOf(lo), keyOf(hi));
    for (auto it = m_axes.cbegin(); it != m_axes.cend(); ++it) {
        const CAxis *a = it.key();
        QCPAxis *axis = it.value();
        double min = a->RangeMin, max = a->RangeMax;
        // An empty, reversed, NaN or infinite range falls back to -5..5.
        if (!(max > min) || !std::isfinite(min) || !std::isfinite(max)) {
            min = -5;
            max = 5;
        }
        axis->setRange(min, max);
        auto ticker = qSharedPointerCast<ValueTicker>(axis->ticker());
        if (ticker) {
            ticker->suffix = a->UnitSuffix;
            // Without a positive Increment, the step is niceUp of a fifth of the range.
            ticker->setTickStep(a->Increment > 0 ? a->Increment : axisnum::niceUp((max - min) / 5));
        }
        axis->grid()->setVisible(a->ShowGrid);
    }
    if (indicatorLine && !m_rects.isEmpty()) {
        // The pixel tops and bottoms come from the last layout, since sync runs before the new
        // one.
        const int top = m_rects.first()->top(), bottom = m_rects.last()->bottom();
        auto place = [top, bottom](QCPItemLine *l, bool on, double t) {
            l->setVisible(on);
            l->start->setCoords(keyOf(t), top);
            l->end->setCoords(keyOf(t), bottom);
        };
        place(indicatorLine, m_chart.IndicatorActive, m_chart.IndicatorTime);
        place(timeIndicatorLine, m_chart.TimeIndicatorActive, m_chart.TimeIndicatorTime);
    }
    if (m_title && m_chart.hasTable())
        m_title->setText(m_chart.data().table().Name);
    // The time labels are placed again on every replot, because the range may have moved.
    placeTimeLabels();
}

int PixelColumns::operator()(double t) const
{
    const double key = TrendPlot::keyOf(t);
    // Keys before the range give -1 and keys after it give count(), one past the last column.
    if (key < lower)
        return -1;
    if (key > upper)
        return count();
    // Clamped so that an extreme pixel coordinate still fits an int. Example: left 50 and pixel
    // 173.6 give 174 - 50 = 124.
    return qRound(std::clamp(axis->coordToPixel(key), -1e9, 1e9)) - left;
}

void TrendPlot::feedAll()
{
    // Jobs left over from the previous feed are handed over before the list is emptied.
    collectAll();
    m_jobs.clear();
    // The pyramids are brought up to date here, on this thread, before any job reads them.
    m_chart.updatePyramids();
    const double lo = m_chart.TimeMin, hi = m_chart.TimeMax;
    // The graphs that need new points, per signal: the pixel columns are found once per
    // signal and serve its four series.
    qint64 samples = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry &e = m_entries[i];
        const bool active = e.signal->isActive(e.kind);
        e.graph->setVisible(active);
        if (!active)
            continue;
        const int width = std::max(e.graph->keyAxis()->axisRect()->width(), 1);
        // A graph whose window, width and data serial are all unchanged keeps the points it holds.
        if (e.lo == lo && e.hi == hi && e.width == width && e.serial == m_dataSerial)
            continue;
        // A new job starts when the signal or the band width differs from the last job's. Since a
        // signal's entries are consecutive, each signal gets one job; samples adds up one series
        // size per job.
        if (m_jobs.empty() || m_entries[size_t(m_jobs.back().entries.front())].signal != e.signal
            || m_jobs.back().width != width) {
            m_jobs.emplace_back();
            FeedJob &job = m_jobs.back();
            job.width = width;
            const QCPAxis *time = e.graph->keyAxis();
            // The axis geometry is copied into the job, so the worker never touches the plot's
            // axes.
            job.columns = {time, time->axisRect()->left(), width, time->range().lower, time->range().upper};
            samples += e.signal->series().size();
        }
        m_jobs.back().entries.push_back(int(i));
        e.lo = lo;
        e.hi = hi;
        e.width = width;
        e.serial = m_dataSerial;
    }
    // Each signal's points are worked out on its own, reading the samples and the
    // pyramids (up to date, and nothing changes them while the plot draws) and writing
    // only its job. With many samples the jobs run on the pool threads while this thread
    // goes on drawing; a graph waits for its job when its turn to be drawn comes.
    auto work = [this, decimate = m_decimation](FeedJob &job) {
        const SampleSeries &s = m_entries[size_t(job.entries.front())].signal->series();
        decimation::ColumnRuns runs;
        decimation::columnRuns([&s](int i) { return s.time(i); }, s.size(), job.columns, runs);
        for (int e : job.entries)
            job.points.push_back(pointsOf(m_entries[size_t(e)], runs, decimate));
    };
    // CChart::shareOut decides, from the sample total and the job count, whether the jobs go to
    // the pool.
    const bool parallel = CChart::shareOut(samples, m_jobs.size());
    if (parallel) {
        // Drawing collects every job (all of them feed visible graphs); should a layout
        // come without a drawing, the jobs are over before the event loop can bring new
        // samples.
        QTimer::singleShot(0, this, &TrendPlot::collectAll);
    }
    for (size_t j = 0; j < m_jobs.size(); ++j) {
        FeedJob &job = m_jobs[j];
        if (parallel) {
            // The job is captured by reference, so m_jobs must not change size while jobs run.
            // Every path that clears m_jobs calls collectAll first.
            job.running = QtConcurrent::run([&job, work] { work(job); });
            for (int e : job.entries) {
                auto *graph = static_cast<TrendGraph *>(m_entries[size_t(e)].graph);
                // Marks each graph of the job, so its draw waits for the job and takes the points.
                graph->m_feeder = this;
                graph->m_job = int(j);
            }
        } else {
            // Without the pool, each job is worked out and handed over at once.
            work(job);
            collect(int(j));
        }
    }
}

void TrendPlot::collect(int j)
{
    // Out-of-range or already handed-over jobs are left alone, so draw, afterReplot and the timer
    // can all call this.
    if (j < 0 || j >= int(m_jobs.size()) || m_jobs[size_t(j)].handedOver)
        return;
    FeedJob &job = m_jobs[size_t(j)];
    // A default QFuture, as on the serial path, returns at once.
    job.running.waitForFinished();
    job.handedOver = true;
    for (size_t i = 0; i < job.entries.size(); ++i) {
        auto *graph = static_cast<TrendGraph *>(m_entries[size_t(job.entries[i])].graph);
        graph->m_feeder = nullptr;
        graph->m_job = -1;
        // The points are passed as already sorted, since they come in time order.
        graph->data()->set(job.points[i], true);
    }
    // The handed-over points are dropped to free their memory.
    job.points.clear();
}

void TrendPlot::collectAll()
{
    for (int j = 0; j < int(m_jobs.size()); ++j)
        collect(j);
}

void TrendPlot::placeTimeLabels()
{
    QCPAxis *axis = timeAxis();
    if (!axis)
        return;
    QVector<double> ticks;
    QVector<QString> labels;
    // Generating also sets the ticker's m_step, which the isMajor calls below rely on.
    m_ticker->generate(axis->range(), QLocale::c(), QLatin1Char('g'), 6, ticks, nullptr, &labels);
    QFont normal = axis->tickLabelFont(), bold = normal;
    bold.setBold(true);
    // Text items are reused between replots; their number only grows, and extra items are hidden.
    while (m_timeLabels.size() < ticks.size()) {
        auto *t = new QCPItemText(this);
        t->setClipToAxisRect(false);
        t->position->setTypeX(QCPItemPosition::ptPlotCoords);
        // A y ratio of 1.0 is the bottom edge of the bottom band's axis rect.
        t->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        t->position->setAxes(axis, nullptr);
        t->position->setAxisRect(axis->axisRect());
        t->setPositionAlignment(Qt::AlignTop | Qt::AlignHCenter);
        m_timeLabels.append(t);
    }
    for (int i = 0; i < m_timeLabels.size(); ++i) {
        QCPItemText *t = m_timeLabels[i];
        if (i >= ticks.size()) {
            t->setVisible(false);
            continue;
        }
        t->setVisible(true);
        t->position->setCoords(ticks[i], 1.0);
        // The padding moves the text below the outward ticks and the axis' label padding.
        t->setPadding(QMargins(0, axis->tickLengthOut() + axis->tickLabelPadding() - 2, 0, 0));
        t->setText(labels[i]);
        t->setFont(m_ticker->isMajor(ticks[i]) ? bold : normal);
    }
}

void TrendPlot::updateGeometry()
{
    CLevels &levels = *m_chart.Levels;
    for (int j = 0; j < m_rects.size(); ++j) {
        QCPAxisRect *r = m_rects[j];
        // BandRects is indexed through CLevels::bandIndex, not by the band's position j.
        levels.BandRects[size_t(CLevels::bandIndex(levels.Count, j))] = r->outerRect();
        for (bool right : {false, true}) {
            const QList<QCPAxis *> side = r->axes(right ? QCPAxis::atRight : QCPAxis::atLeft);
            for (int i = 0; i < side.size(); ++i) {
                const CAxis *a = m_cAxes.value(side[i]);
                if (!a)
                    continue;
                const int inner = side[i]->offset();
                // Each axis' label area runs from its own offset out to the next axis' offset, or
                // to the rect margin for the outermost axis. Example: left offsets 0 and 40 with
                // margin 75 give areas 40 and 35 wide.
                const int outer = i + 1 < side.size() ? side[i + 1]->offset() : (right ? r->margins().right() : r->margins().left());
                QRect area = right ? QRect(r->right() + inner, r->top(), outer - inner, r->height())
                                   : QRect(r->left() - outer, r->top(), outer - inner, r->height());
                // m_cAxes holds const pointers; the geometry is written back into the chart's own
                // axes.
                const_cast<CAxis *>(a)->LabelRect = area;
                const_cast<CAxis *>(a)->RightSide = right;
            }
        }
    }
}

qint64 TrendPlot::pointsHeld() const
{
    // Jobs are collected first, so the count includes points still being worked out.
    const_cast<TrendPlot *>(this)->collectAll();
    qint64 n = 0;
    for (const Entry &e : m_entries)
        n += e.graph->data()->size();
    return n;
}

double TrendPlot::timeAt(int x) const
{
    QCPAxis *axis = timeAxis();
    // With no band, the chart's TimeMin is returned.
    return axis ? dateTimeOfKey(axis->pixelToCoord(x)) : m_chart.TimeMin;
}

double TrendPlot::valueAt(const CAxis *axis, int y) const
{
    QCPAxis *a = m_axes.value(axis);
    // NaN for an axis that has no plot axis.
    return a ? a->pixelToCoord(y) : std::nan("");
}

QRect TrendPlot::plotRect() const
{
    // With no band, the whole widget is returned.
    if (m_rects.isEmpty())
        return rect();
    return QRect(m_rects.first()->topLeft(), m_rects.last()->bottomRight());
}
