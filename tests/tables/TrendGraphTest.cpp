// The trend's graphs draw their lines in one call: the picture must be exactly the one
// the plot's own per-segment drawing gives, gaps included.
#include "app/ClientLog.h"
#include "tables/ChartData.h"
#include "tables/ui/TrendPlot.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>

namespace {

template<class Graph> QImage render(const QVector<QCPGraphData> &data, int penWidth)
{
    QCustomPlot plot;
    plot.resize(420, 240);
    plot.setPlottingHint(QCP::phFastPolylines, true);
    plot.setNotAntialiasedElements(QCP::aePlottables);
    auto *g = new Graph(plot.xAxis, plot.yAxis);
    g->setAdaptiveSampling(false);
    g->setPen(QPen(QColor(0x20, 0x40, 0xC0), penWidth));
    g->data()->set(data, true);
    plot.xAxis->setRange(-5, 105);
    plot.yAxis->setRange(-60, 60);
    // Drawn as on screen: an export (toPixmap) paints in the mode that keeps the plot's
    // own lines.
    plot.show();
    plot.replot(QCustomPlot::rpImmediateRefresh);
    return plot.grab().toImage();
}

TEST(TrendGraph, DrawsTheSamePixelsAsThePlotsOwnLines)
{
    QRandomGenerator rng(77);
    const double nan = std::nan("");
    // hold: the value stays for that many points (level and vertical steps, and
    // segments of no length).
    struct Case { const char *name; int points; bool leadingGap; int gapEvery; int width; int hold; };
    const Case cases[] = {
        {"dense thin", 3000, false, 0, 1, 1},
        {"dense wide with gaps", 3000, false, 97, 2, 1},
        {"wide steps", 400, false, 0, 2, 9},
        {"wide steps with gaps", 120, false, 13, 2, 3},
        {"dense wider", 2000, false, 0, 4, 1},
        {"sparse wider steps", 60, false, 0, 4, 4},
        {"odd width", 1500, false, 0, 3, 2},
        {"sparse with a leading gap", 40, true, 7, 1, 1},
        {"single point", 1, false, 0, 2, 1},
        {"only gaps", 5, true, 1, 1, 1},
    };
    for (const Case &c : cases) {
        QVector<QCPGraphData> data;
        double v = 0;
        for (int i = 0; i < c.points; ++i) {
            if (i % c.hold == 0)
                v += (rng.generateDouble() - 0.5) * 6;
            const bool gap = (c.leadingGap && i == 0) || (c.gapEvery > 0 && i % c.gapEvery == 0);
            data.append(QCPGraphData(100.0 * i / std::max(1, c.points - 1), gap ? nan : std::clamp(v, -55.0, 55.0)));
        }
        const QImage own = render<QCPGraph>(data, c.width);
        const QImage batched = render<TrendGraph>(data, c.width);
        EXPECT_EQ(own, batched) << c.name;
    }
}

// Random dense and sparse lines, steps and gaps at every pen width the trend uses: the
// pieces a graph leaves out or joins must never change a pixel.
TEST(TrendGraph, RandomLinesDrawTheSamePixels)
{
    QRandomGenerator rng(2024);
    const double nan = std::nan("");
    for (int round = 0; round < 36; ++round) {
        const int points = 2 + int(rng.bounded(6000));
        const int width = (round % 3 == 0) ? 1 : (round % 3 == 1 ? 2 : 4);
        const int hold = 1 + int(rng.bounded(4));
        const int gapEvery = rng.bounded(3) == 0 ? 0 : 5 + int(rng.bounded(400));
        const double step = 1 + rng.generateDouble() * 12;
        QVector<QCPGraphData> data;
        double v = 0;
        for (int i = 0; i < points; ++i) {
            if (i % hold == 0)
                v = std::clamp(v + (rng.generateDouble() - 0.5) * step, -55.0, 55.0);
            const bool gap = gapEvery > 0 && i % gapEvery == gapEvery - 1;
            data.append(QCPGraphData(100.0 * i / (points - 1), gap ? nan : v));
        }
        EXPECT_EQ(render<QCPGraph>(data, width), render<TrendGraph>(data, width))
            << "round " << round << ": " << points << " points, pen " << width << ", hold " << hold << ", gap every "
            << gapEvery;
    }
}

// The whole way: a trend of dense signals (random walks with flat stretches, spikes and
// gaps) drawn from what the pixel columns need is the picture of the same trend handed
// every point, whole window and zoomed in, in one band and in two. Enough samples that
// the signals are worked out on the pool threads while the plot draws.
TEST(TrendGraph, ATrendDrawnFromItsPixelColumnsIsThePictureOfAllItsPoints)
{
    ClientLog log;
    ChartData data(log);
    ASignalTable table;
    table.Id = 1;
    table.Name = QStringLiteral("Dense");
    table.Flags = ASignalTable::ShowVal | ASignalTable::ShowMax | ASignalTable::ShowMin | ASignalTable::ShowAvg;
    for (int c = 0; c < 3; ++c) {
        Cols col;
        col.SignalId = 100 + c;
        col.Name = QStringLiteral("S%1").arg(c);
        col.Colour = c;
        table.Columns.append(col);
    }
    data.loadTable(table);
    CChart chart(data);
    QRandomGenerator rng(99);
    const double t0 = 45000, step = 1.0 / 86400;
    const int n = 70000;
    double v[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const double t = t0 + i * step;
        for (int c = 0; c < 3; ++c) {
            if (i % 9000 > 7000 && c == 1)
                ;   // a flat stretch
            else
                v[c] += (rng.generateDouble() - 0.5) * (rng.bounded(500) == 0 ? 80 : 2);
            if (i % 7919 == 7918 && c != 2)
                data.addPoint(c, SampleStore::NullPoint, 0, 0, 0, 0, t);
            else
                data.addPoint(c, 0, v[c], v[c] - 0.3, v[c] + 1.5, v[c] - 1.5, t);
        }
    }
    ASSERT_GE(qint64(n) * 3, CChart::ParallelFrom);
    TrendPlot plot(chart);
    plot.resize(900, 500);
    plot.show();
    auto picture = [&plot](bool decimated) {
        plot.setDecimation(decimated);
        plot.replot(QCustomPlot::rpImmediateRefresh);
        return plot.grab().toImage();
    };
    struct View { const char *name; double from, to; int levels; };
    const View views[] = {
        {"whole", t0, t0 + (n - 1) * step, 1},
        {"zoomed", t0 + 0.3 * n * step, t0 + 0.42 * n * step, 1},
        {"two bands", t0 + 0.05 * n * step, t0 + 0.95 * n * step, 2},
    };
    for (const View &view : views) {
        chart.SetLevelCount(view.levels);
        chart.setTimeWindow(view.from, view.to);
        chart.Axes->Rescale();
        plot.rebuild();
        const QImage decimated = picture(true);
        EXPECT_LT(plot.pointsHeld(), qint64(12) * 900 * 4 * 2) << view.name;
        const QImage all = picture(false);
        EXPECT_EQ(decimated, all) << view.name;
    }
    // The exports draw the same graphs (the picture through the plot's own lines, the
    // PDF as vectors) with the points worked out on the pool threads.
    plot.setDecimation(true);
    chart.setTimeWindow(t0 + 0.1 * n * step, t0 + 0.7 * n * step);
    const QImage shown = picture(true);
    const qint64 pointsShown = plot.pointsHeld();
    const QImage exported = plot.toPixmap(900, 500).toImage();
    EXPECT_EQ(exported.size(), shown.size());
    EXPECT_EQ(plot.pointsHeld(), pointsShown);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("trend.pdf"));
    EXPECT_TRUE(plot.savePdf(pdf, 900, 500));
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
}

} // namespace
