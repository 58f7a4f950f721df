// Event lists at a million records: current events arriving in time order into the
// current-event view's models with a station filter active, then acknowledgements by
// identifier, against the plain pointer list with a linear identifier scan (measured in
// the same run at 10000 and 100000 records and extrapolated where it is too slow).
//
//   build/bench/bench_EventListBench            (QT_QPA_PLATFORM=offscreen without a display)
//
// Printed: events/s and acknowledgements/s at 1 000 000 records with their ratio to the
// scan, the per-event insert and acknowledgement cost at 10 000, 100 000 and 1 000 000
// records (target: flat within 2x), resident memory per event (target: under 400 bytes)
// and the time to paint one screen of the event window at any row of the list (target:
// under 16 ms).
#include "events/EventModels.h"
#include "events/ui/EventRowDelegate.h"
#include "signals/vantatime.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace {

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

long residentKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return 0;
}

constexpr int kStations = 20;

// Record i of the stream: a second apart, stations in turn, texts as a plant has them.
EventPtr makeEvent(int i)
{
    static std::vector<QString> stations, names, statuses;
    if (stations.empty()) {
        for (int s = 0; s < kStations; ++s)
            stations.push_back(QStringLiteral("Station %1").arg(s));
        for (int n = 0; n < 400; ++n)
            names.push_back(QStringLiteral("Signal %1 busbar").arg(n));
        statuses = {QStringLiteral("Alarm limit"), QStringLiteral("Normal"), QStringLiteral("Open"),
                    QStringLiteral("Closed"), QStringLiteral("Critical limit")};
    }
    auto e = std::make_unique<Event>();
    e->eventId = i + 1;
    vantatime t;
    t.fromSeconds(qint64(45000) * 86400 + i);
    t.milliseconds = quint16(i % 1000);
    t.imprecise = false;
    t.invalid = false;
    t.recalc();
    e->eventTime = t;
    e->priority = qint16(1 + i % 4);
    e->signalKind = qint16(i % 2);
    e->eventType = 4;
    e->alarm = 1;
    e->flags = 0x10;
    e->value = i % 1000;
    e->objectId = i % 400;
    e->station = stations[size_t(i % kStations)];
    e->name = names[size_t(i % 400)];
    e->statusText = statuses[size_t(i % 5)];
    e->bay = QStringLiteral("Bay");
    e->voltageClass = QStringLiteral("110 kV");
    e->unit = QStringLiteral("kV");
    e->kindText = kindLabel(e->signalKind);
    return e;
}

struct View
{
    EventListModel model{true};
    EventFilterModel rows{&model};
    View()
    {
        EventFilter f;
        f.station = QStringList{QStringLiteral("Station 3")};
        model.setFilter(f);
    }
};

// Fills a view with n records; returns the CPU seconds of the last `tail` inserts.
double fill(View &v, int n, int tail)
{
    double tailStart = 0;
    for (int i = 0; i < n; ++i) {
        if (i == n - tail)
            tailStart = cpuSeconds();
        v.model.insert(makeEvent(i));
    }
    return cpuSeconds() - tailStart;
}

std::vector<qint32> randomIds(int n, int count, unsigned seed)
{
    std::vector<qint32> ids(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        ids[size_t(i)] = i + 1;
    std::shuffle(ids.begin(), ids.end(), std::mt19937(seed));
    ids.resize(size_t(count));
    return ids;
}

// Seconds per acknowledgement by identifier through the models.
double ackCost(View &v, const std::vector<qint32> &ids)
{
    const double t0 = cpuSeconds();
    for (qint32 id : ids)
        v.model.takeId(id);
    return (cpuSeconds() - t0) / double(ids.size());
}

// The plain pointer list: a vector in time order, newest first, records found by a
// linear identifier scan.
struct ScanList
{
    std::vector<Event *> records;
    ~ScanList()
    {
        for (Event *e : records)
            delete e;
    }
    void insertByTime(EventPtr e)
    {
        // Binary search on the time, as the time-ordered insertion does.
        auto it = std::upper_bound(records.begin(), records.end(), e.get(), [](const Event *a, const Event *b) {
            return b->eventTime.isEarlier(a->eventTime, false);
        });
        records.insert(it, e.release());
    }
    int indexOfId(qint32 id) const
    {
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i]->eventId == id)
                return int(i);
        return -1;
    }
    void removeId(qint32 id)
    {
        const int i = indexOfId(id);
        if (i >= 0) {
            delete records[size_t(i)];
            records.erase(records.begin() + i);
        }
    }
};

struct ScanCost
{
    double insert, ack;
};

ScanCost scanCosts(int n, int acks)
{
    ScanList list;
    list.records.reserve(size_t(n));
    const int tail = std::min(10000, n / 10);
    double tailStart = 0;
    for (int i = 0; i < n; ++i) {
        if (i == n - tail)
            tailStart = cpuSeconds();
        list.insertByTime(makeEvent(i));
    }
    const double insert = (cpuSeconds() - tailStart) / tail;
    const std::vector<qint32> ids = randomIds(n, acks, 7);
    const double t0 = cpuSeconds();
    for (qint32 id : ids)
        list.removeId(id);
    return {insert, (cpuSeconds() - t0) / acks};
}

// Milliseconds to paint one screen (40 rows) of the window starting at `firstRow`.
double paintScreen(const View &v, EventRowDelegate &delegate, QImage &image, int firstRow)
{
    const int rowHeight = delegate.rowHeight();
    const double t0 = cpuSeconds();
    QPainter p(&image);
    const LinkedListEvent &list = v.model.list();
    for (int r = 0; r < 40; ++r) {
        const Event *e = list.recordAtRow(firstRow + r);
        if (!e)
            break;
        delegate.paintRecord(p, QRect(0, r * rowHeight, image.width(), rowHeight), *e, r == 0);
    }
    p.end();
    return (cpuSeconds() - t0) * 1000;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int sizes[] = {10000, 100000, 1000000};

    std::printf("event list: records arriving in time order into the current-event view (station filter on),\n"
                "then acknowledgements by identifier; CPU time of this thread\n\n");
    std::printf("  %9s %14s %14s %16s %16s\n", "records", "insert us/ev", "ack us/ack", "scan insert us", "scan ack us");
    double insertLo = 1e300, insertHi = 0, ackLo = 1e300, ackHi = 0;
    double insert1M = 0, ack1M = 0, scanAck100k = 0, scanInsert100k = 0;
    long memoryPerEvent = 0;
    double paintWorst = 0, paintWorstAll = 0;
    for (int n : sizes) {
        const long rss0 = residentKb("VmRSS:");
        auto v = std::make_unique<View>();
        const int tail = std::min(10000, n / 10);
        const double insert = fill(*v, n, tail) / tail;
        const long rss1 = residentKb("VmRSS:");
        const int acks = n >= 1000000 ? 100000 : n / 10;
        const double ack = ackCost(*v, randomIds(n, acks, 11));
        ScanCost scan{0, 0};
        if (n <= 100000)
            scan = scanCosts(n, std::min(acks, n <= 10000 ? 1000 : 2000));
        std::printf("  %9d %14.3f %14.3f %16s %16s\n", n, insert * 1e6, ack * 1e6,
                    n <= 100000 ? qPrintable(QString::number(scan.insert * 1e6, 'f', 3)) : "(too slow)",
                    n <= 100000 ? qPrintable(QString::number(scan.ack * 1e6, 'f', 3)) : "(too slow)");
        insertLo = std::min(insertLo, insert);
        insertHi = std::max(insertHi, insert);
        ackLo = std::min(ackLo, ack);
        ackHi = std::max(ackHi, ack);
        if (n == 100000) {
            scanAck100k = scan.ack;
            scanInsert100k = scan.insert;
        }
        if (n == 1000000) {
            insert1M = insert;
            ack1M = ack;
            memoryPerEvent = (rss1 - rss0) * 1024 / n;
            // One screen of the window anywhere in the list: rows mapped through the
            // filter (50 000 rows of 1 000 000 records) and without it.
            EventRowDelegate delegate(*new TimeFormats(), EventRowDelegate::Style::Window);
            delegate.setOffsets(ColumnOffsets());
            QImage image(1320, 40 * delegate.rowHeight(), QImage::Format_RGB32);
            const int rows = v->model.list().rowCount();
            paintScreen(*v, delegate, image, 0);   // fonts and glyphs loaded once
            for (int first : {0, rows / 2, rows - 40})
                paintWorst = std::max(paintWorst, paintScreen(*v, delegate, image, first));
            v->model.setFilter(EventFilter());
            const int all = v->model.list().rowCount();
            for (int first : {0, all / 3, all / 2, all - 40})
                paintWorstAll = std::max(paintWorstAll, paintScreen(*v, delegate, image, first));
        }
    }
    // The scan's acknowledgement cost grows with the list: extrapolated to 1 000 000.
    const double scanAck1M = scanAck100k * 10;
    const double scanInsert1M = scanInsert100k * 10;
    std::printf("\nat 1 000 000 records (station filter on):\n");
    std::printf("  inserts:          %12.0f events/s   (scan list, extrapolated: %10.0f/s) ratio %.0fx\n",
                1 / insert1M, 1 / scanInsert1M, scanInsert1M / insert1M);
    std::printf("  acknowledgements: %12.0f acks/s     (scan list, extrapolated: %10.0f/s) ratio %.0fx\n",
                1 / ack1M, 1 / scanAck1M, scanAck1M / ack1M);
    std::printf("  per-event insert cost 10 000 .. 1 000 000: spread %.2fx (target <= 2x): %s\n", insertHi / insertLo,
                insertHi / insertLo <= 2 ? "met" : "MISSED");
    std::printf("  per-ack cost 10 000 .. 1 000 000:          spread %.2fx (target <= 2x): %s\n", ackHi / ackLo,
                ackHi / ackLo <= 2 ? "met" : "MISSED");
    std::printf("  resident memory per event: %ld bytes (target < 400): %s\n", memoryPerEvent,
                memoryPerEvent < 400 ? "met" : "MISSED");
    std::printf("  one screen (40 rows) painted anywhere: %.2f ms with the filter, %.2f ms without (target < 16 ms): %s\n",
                paintWorst, paintWorstAll, std::max(paintWorst, paintWorstAll) < 16 ? "met" : "MISSED");
    std::printf("  peak resident set: %ld kB\n", residentKb("VmHWM:"));
    return 0;
}
