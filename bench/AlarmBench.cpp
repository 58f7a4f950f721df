// The alarm list under load: a complete list applied, then spring-ups and value changes
// with automatic deletion, against the plain way (append, then sort the whole list;
// find by walking it; count by walking it) measured in the same run; and an alarm storm
// with the alarm window open, against the event loop's idle jitter.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_AlarmBench [changes [N]]
//
// Printed: the complete list at 1000, 10000 and 100000 alarms (the plain way
// extrapolated from smaller sizes where it would take too long), the cost of one
// spring-up plus one value change that deletes a normalised alarm at 1000, 10000 and
// 100000 alarms (the median of five rounds that take the sizes in turn; it must stay
// flat), and the worst event-loop gap while 10000 alarms spring up within one second.
// With "changes" only the change costs are measured (for profiling them), with
// "changes N" only at N alarms.

#include "alarms/ui/TAlarmsFormUnit.h"
#include "app/ClientContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

vantatime timeOf(qint64 second)
{
    vantatime t;
    t.imprecise = false;
    t.invalid = false;
    t.fromSeconds(vantatime::dayNumber(2026, 1, 1) * 86400 + second);
    return t;
}

std::vector<AlarmListEntry> completeList(int n)
{
    std::vector<AlarmListEntry> out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        AlarmListEntry e;
        e.id.number = 1000000 + i;
        e.id.stationId = -1;
        e.id.name = QStringLiteral("Signal %1").arg(i);
        e.start = timeOf((i * 7919LL) % 1000003);
        e.end = e.start;
        e.end.empty = true;
        e.priority = quint16(1 + i % 4);
        out.push_back(std::move(e));
    }
    return out;
}

// The plain list: appended, sorted after every append, found and counted by walking it.
struct PlainList
{
    std::vector<std::unique_ptr<TAlarm>> list;

    TAlarm *find(qint32 key)
    {
        for (auto &a : list)
            if (a->signalKey == key)
                return a.get();
        return nullptr;
    }
    void sort()
    {
        std::stable_sort(list.begin(), list.end(), [](const auto &x, const auto &y) { return x->goesBefore(*y); });
    }
    int activeCount() const
    {
        int n = 0;
        for (const auto &a : list)
            n += a->countsActive() ? 1 : 0;
        return n;
    }
    void alarmUp(qint32 key, const vantatime &start)
    {
        if (TAlarm *a = find(key)) {
            a->startTime = start;
            sort();
            return;
        }
        auto a = std::make_unique<TAlarm>();
        a->signalKey = key;
        a->startTime = start;
        list.push_back(std::move(a));
        sort();
    }
    void valueChanged(qint32 key, int status)
    {
        TAlarm *a = find(key);
        if (!a)
            return;
        a->signalKind = TAlarm::Analog;
        a->stateFlags = status;
        if (a->isNormal())
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].get() == a) {
                    list.erase(list.begin() + qsizetype(i));
                    break;
                }
        volatile int n = activeCount();
        (void)n;
    }
};

double plainComplete(int n)
{
    const auto entries = completeList(n);
    PlainList p;
    const double t0 = threadSeconds();
    for (const auto &e : entries) {
        p.alarmUp(e.id.number, e.start);
        volatile int c = p.activeCount();
        (void)c;
    }
    return threadSeconds() - t0;
}

double frameComplete(ClientContext &ctx, int n)
{
    const auto entries = completeList(n);
    const double t0 = threadSeconds();
    ctx.alarms.applyAlarmList(entries);
    return threadSeconds() - t0;
}

// The signal whose value comes back to normal at op i: the complete list's alarms first,
// then those that sprang up in earlier ops, so every op deletes one alarm whatever n is.
qint32 normalisedAt(int i, int n)
{
    return i < n ? 1000000 + i : 2000000 + (i - n);
}

// One op: a new alarm springs up and an older one's value comes back to normal (and is
// deleted), so the list keeps its size.
double frameChanges(ClientContext &ctx, int n, int ops)
{
    frameComplete(ctx, n);
    TASignal s;
    s.digits = 1;
    s.unit = QStringLiteral("A");
    const double t0 = threadSeconds();
    for (int i = 0; i < ops; ++i) {
        ctx.alarms.applyAlarmChange(AlarmChange{2000000 + i, timeOf(2000000 + i), 0});
        s.id.number = normalisedAt(i, n);
        s.status = 0x1000;
        s.value = float(i);
        ctx.alarms.signalChanged(s);
    }
    const double perOp = (threadSeconds() - t0) / ops;
    if (ctx.alarms.alarms.count() != n)
        std::printf("  (the list holds %d alarms after the changes, not %d)\n", ctx.alarms.alarms.count(), n);
    return perOp;
}

double plainChanges(int n, int ops)
{
    PlainList p;
    for (const auto &e : completeList(n)) {
        auto a = std::make_unique<TAlarm>();
        a->signalKey = e.id.number;
        a->startTime = e.start;
        p.list.push_back(std::move(a));
    }
    p.sort();
    const double t0 = threadSeconds();
    for (int i = 0; i < ops; ++i) {
        p.alarmUp(2000000 + i, timeOf(2000000 + i));
        p.valueChanged(normalisedAt(i, n), 0x1000);
    }
    return (threadSeconds() - t0) / ops;
}

// Worst gap between two turns of the event loop while `work` runs in steps.
double worstGapMs(QApplication &app, int steps, int stepMs, const std::function<void(int)> &work)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    qint64 worst = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start();
    int step = 0;
    QTimer driver;
    driver.setInterval(stepMs);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (step < steps && work)
            work(step);
        ++step;
    });
    driver.start();
    while (step < steps + 5)
        app.processEvents(QEventLoop::AllEvents, 5);
    return double(worst);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // "changes" runs only the change costs (for profiling).
    const bool changesOnly = argc > 1 && qstrcmp(argv[1], "changes") == 0;

    if (!changesOnly) {
    std::printf("Complete alarm list applied (seconds):\n");
    std::printf("%10s %12s %14s %10s\n", "alarms", "this list", "append+sort", "ratio");
    // The plain way grows as n^2 log n: measured up to 4000, extrapolated beyond.
    const double plain2k = plainComplete(2000), plain4k = plainComplete(4000);
    const double k = plain4k / (4000.0 * 4000.0 * std::log2(4000.0));
    for (int n : {1000, 10000, 100000}) {
        ClientContext ctx;
        ctx.log.setLevel(-1);
        const double mine = frameComplete(ctx, n);
        const bool measured = n <= 4000;
        const double plain = measured ? plainComplete(n) : k * double(n) * double(n) * std::log2(double(n));
        std::printf("%10d %12.4f %13.2f%s %9.0fx\n", n, mine, plain, measured ? " " : "*", plain / mine);
    }
    std::printf("  (* extrapolated from 2000: %.3f s and 4000: %.3f s)\n\n", plain2k, plain4k);
    }

    std::printf("One spring-up + one value change with automatic deletion (microseconds per op):\n");
    std::printf("%10s %12s %14s %10s\n", "alarms", "this list", "append+sort", "ratio");
    double first = 0, last = 0;
    // "changes N" measures only N alarms.
    std::vector<int> sizes{1000, 10000, 100000};
    if (changesOnly && argc > 2)
        sizes = {std::max(1, std::atoi(argv[2]))};
    // Five rounds, each measuring every size once on a fresh list, one size after the
    // other; the median per size. A single round of 10000 changes lasts only tens of
    // milliseconds, and a page fault storm or a neighbour on the machine can double it:
    // taking the sizes in turn lets a slow spell fall on all of them alike.
    const int roundCount = sizes.size() == 1 ? 1 : 5;
    std::vector<std::vector<double>> rounds(sizes.size());
    for (int round = 0; round < roundCount; ++round) {
        for (size_t k = 0; k < sizes.size(); ++k) {
            ClientContext ctx;
            ctx.log.setLevel(-1);
            ctx.alarms.setAutoDelete(true);
            rounds[k].push_back(frameChanges(ctx, sizes[k], sizes.size() == 1 ? 200000 : 10000) * 1e6);
        }
    }
    for (size_t k = 0; k < sizes.size(); ++k) {
        const int n = sizes[k];
        std::sort(rounds[k].begin(), rounds[k].end());
        const double mine = rounds[k][rounds[k].size() / 2];
        const double plain = changesOnly ? mine : plainChanges(n, n >= 100000 ? 20 : 200) * 1e6;
        if (k == 0)
            first = mine;
        last = mine;
        std::printf("%10d %12.2f %14.1f %9.0fx\n", n, mine, plain, plain / mine);
    }
    std::printf("  100000 / 1000 alarms: %.2fx (flat within 2x: %s)\n\n", last / first, last / first <= 2 ? "yes" : "NO");

    if (changesOnly)
        return 0;
    // Storm: 10000 spring-ups over one second (20 steps of 500) with the window open.
    {
        ClientContext ctx;
        ctx.log.setLevel(-1);
        TAlarmsForm form(ctx, ctx.alarms);
        ctx.alarms.showAlarms(true);
        const double idle = worstGapMs(app, 20, 50, {});
        qint32 next = 3000000;
        const double storm = worstGapMs(app, 20, 50, [&](int) {
            for (int i = 0; i < 500; ++i, ++next)
                ctx.alarms.applyAlarmChange(AlarmChange{next, timeOf(next), 0});
        });
        std::printf("Alarm storm, 10000 spring-ups in one second, window open: worst event-loop gap %.0f ms "
                    "(idle %.0f ms; %d alarms shown; target under 100 ms: %s)\n",
                    storm, idle, form.alarmListBox1->model()->rowCount(), storm < 100 ? "yes" : "NO");
    }
    return 0;
}
