// Binding lookup for value updates: the signal-number index of the binding list
// against a linear scan of the same list, measured in the same run.
//
//   build/bench/bench_BindingBench
//
// A value update here does what the analog update does at the binding level: find the
// signal's active elements, build the value text (once, at the first element), and hand each element's value,
// unit and code variables to the player (a sink that only looks at the texts), keeping
// lastCode and unitSent. Printed: updates per second through the index and through a
// scan at 20000 elements over 10000 signals with their ratio, then the index from 1000
// to 100000 elements (it must stay flat), and the bare lookup for reference.

#include "app/ClientLog.h"
#include "schema/FlashLevelsUnit.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// The thread's own processor time: other programs running on the machine do not
// count against the figures.
double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Setup
{
    ClientLog log;
    std::unique_ptr<FlashLevels> levels;
    std::vector<int> updates;   // signal numbers of the value updates, in random order
    std::vector<float> values;  // their values
};

// elements bound elements over elements/2 signals, two elements per signal, spread
// over the list.
std::unique_ptr<Setup> build(int elements)
{
    auto s = std::make_unique<Setup>();
    s->log.setLevel(-1);
    s->levels = std::make_unique<FlashLevels>(s->log);
    const int signalCount = std::max(1, elements / 2);
    std::mt19937 rng(42);
    std::vector<int> order(static_cast<size_t>(elements), 0);
    for (int i = 0; i < elements; ++i)
        order[size_t(i)] = 100000 + i % signalCount;
    std::shuffle(order.begin(), order.end(), rng);
    for (int i = 0; i < elements; ++i)
        s->levels->bind(QStringLiteral("_level5.feeder%1.v").arg(i), true, order[size_t(i)], BindingEntry::MovieElement, 5);
    std::uniform_int_distribution<int> pick(0, signalCount - 1);
    std::uniform_real_distribution<float> value(0.0f, 400.0f);
    s->updates.resize(1 << 16);
    s->values.resize(s->updates.size());
    for (size_t i = 0; i < s->updates.size(); ++i) {
        s->updates[i] = 100000 + pick(rng);
        s->values[i] = value(rng);
    }
    return s;
}

// The player's side of a variable write, reduced to looking at the two texts.
struct SinkPlayer
{
    size_t sum = 0;
    void setVariable(const QString &path, const QString &value) { sum += size_t(path.size() + value.size()); }
};

inline void writeElement(BindingEntry &e, const QString &text, int code, SinkPlayer &player)
{
    player.setVariable(e.valueVariable(), text);
    if (!e.unitInValue && !e.unitSent) {
        player.setVariable(e.unitVariable(), text);
        e.unitSent = true;
    }
    if (e.lastCode != code) {
        player.setVariable(e.codeVariable(), text);
        e.lastCode = code;
    }
}

// Updates per second through fn, each round running at least minSeconds; best of five.
template<class Fn> double rate(Setup &s, Fn fn, double minSeconds)
{
    double best = 0;
    const size_t mask = s.updates.size() - 1;
    for (int round = 0; round < 5; ++round) {
        size_t done = 0;
        const double start = threadSeconds();
        double elapsed = 0;
        do {
            for (size_t i = 0; i < 64; ++i)
                fn(s.updates[(done + i) & mask], s.values[(done + i) & mask], done + i);
            done += 64;
            elapsed = threadSeconds() - start;
        } while (elapsed < minSeconds);
        best = std::max(best, double(done) / elapsed);
    }
    return best;
}

double indexUpdates(Setup &s, SinkPlayer &player, double minSeconds)
{
    return rate(s, [&](int signal, float value, size_t n) {
        QString text;
        const int code = int(n & 7);
        s.levels->forEachActive(signal, [&](BindingEntry &e) {
            if (text.isNull())
                text = QString::number(value, 'f', 2);
            writeElement(e, text, code, player);
        });
    }, minSeconds);
}

double scanUpdates(Setup &s, SinkPlayer &player, double minSeconds)
{
    return rate(s, [&](int signal, float value, size_t n) {
        QString text;
        const int code = int(n & 7);
        for (const BindingEntry &c : s.levels->entries()) {
            if (c.active() && c.signalNumber() == signal) {
                if (text.isNull())
                    text = QString::number(value, 'f', 2);
                writeElement(const_cast<BindingEntry &>(c), text, code, player);
            }
        }
    }, minSeconds);
}

double bareLookups(Setup &s, SinkPlayer &player, double minSeconds)
{
    return rate(s, [&](int signal, float, size_t n) {
        s.levels->forEachActive(signal, [&](BindingEntry &e) {
            player.sum += size_t(e.valueVariable().size()) + size_t(e.lastCode);
            e.lastCode = int(n & 7);
        });
    }, minSeconds);
}

// Memory of this process in transparent huge pages (Linux), for the record.
QString hugePages()
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("AnonHugePages:"))
            return QString::fromLatin1(line.mid(14).trimmed());
    }
    return QStringLiteral("?");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SinkPlayer player;

    auto main20k = build(20000);
    const double idx = indexUpdates(*main20k, player, 0.2);
    const double scan = scanUpdates(*main20k, player, 0.2);
    const double ratio = idx / scan;
    std::printf("value updates, 20000 elements over 10000 signals\n");
    std::printf("  index: %12.0f updates/s\n", idx);
    std::printf("  scan:  %12.0f updates/s\n", scan);
    std::printf("  ratio index/scan: %.0fx (target >= 100x): %s\n", ratio, ratio >= 100 ? "met" : "MISSED");
    main20k.reset();

    std::printf("\nvalue updates through the index by list size (elements over elements/2 signals)\n");
    std::printf("  %8s %16s %16s\n", "elements", "updates/s", "bare lookups/s");
    double lo = 1e300, hi = 0;
    for (int n : {1000, 5000, 20000, 50000, 100000}) {
        auto s = build(n);
        const double r = indexUpdates(*s, player, 0.2);
        const double bare = bareLookups(*s, player, 0.2);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        std::printf("  %8d %16.0f %16.0f   (huge pages: %s)\n", n, r, bare, qPrintable(hugePages()));
    }
    std::printf("  spread of value updates fastest/slowest: %.2fx (target <= 2x): %s\n", hi / lo,
                hi / lo <= 2 ? "met" : "MISSED");
    std::printf("(checksum %zu)\n", player.sum);
    return 0;
}
