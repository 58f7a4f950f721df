// The trend's graphs draw their lines in one call: the picture must be exactly the one
// the plot's own per-segment drawing gives, gaps included.
#include "tables/ui/TrendPlot.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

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
    return plot.toPixmap(420, 240).toImage();
}

TEST(TrendGraph, DrawsTheSamePixelsAsThePlotsOwnLines)
{
    QRandomGenerator rng(77);
    const double nan = std::nan("");
    struct Case { const char *name; int points; bool leadingGap; int gapEvery; int width; };
    const Case cases[] = {
        {"dense thin", 3000, false, 0, 1},
        {"dense wide with gaps", 3000, false, 97, 2},
        {"sparse with a leading gap", 40, true, 7, 1},
        {"single point", 1, false, 0, 2},
        {"only gaps", 5, true, 1, 1},
    };
    for (const Case &c : cases) {
        QVector<QCPGraphData> data;
        double v = 0;
        for (int i = 0; i < c.points; ++i) {
            v += (rng.generateDouble() - 0.5) * 6;
            const bool gap = (c.leadingGap && i == 0) || (c.gapEvery > 0 && i % c.gapEvery == 0);
            data.append(QCPGraphData(100.0 * i / std::max(1, c.points - 1), gap ? nan : std::clamp(v, -55.0, 55.0)));
        }
        const QImage own = render<QCPGraph>(data, c.width);
        const QImage batched = render<TrendGraph>(data, c.width);
        EXPECT_EQ(own, batched) << c.name;
    }
}

} // namespace
