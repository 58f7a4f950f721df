// The table family ('T': catalogue lists, clears and refreshes, sample blocks in both
// layouts, expected counts, transfer end and failure) and the server time replies ('O')
// through the dispatcher into the table catalogue and the loaded table's sample store,
// with the operator's range requests and cancels between the messages. No input may
// crash; every column's samples and the shared time index stay in ascending time order
// with finite times, and no catalogue table is left half read. Each input starts with
// an empty catalogue and store (inputs are runs of messages, see FuzzClient.h).
#include "fuzz/support/ClientReset.h"
#include "fuzz/support/FuzzClient.h"

#include <cmath>
#include <cstdlib>

namespace {

ASignalTable loadedTable()
{
    ASignalTable t;
    t.Id = 12;
    t.Name = QStringLiteral("Feeders");
    t.Flags = ASignalTable::ShowVal | ASignalTable::ShowAvg;
    for (qint32 signal : {101, 102, 101}) {
        Cols c;
        c.SignalId = signal;
        c.Name = QStringLiteral("Column %1").arg(signal);
        c.Decimals = 2;
        t.Columns.append(c);
    }
    return t;
}

template<class Times> void checkAscending(const Times &times, int size)
{
    for (int i = 0; i < size; ++i) {
        if (!std::isfinite(times(i)))
            std::abort();
        if (i > 0 && times(i) < times(i - 1))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ClientContext &ctx = fuzzclient::newClient();
    static const std::vector<QByteArray> prefixes{QByteArray("T"), QByteArray("O")};
    static const ASignalTable table = loadedTable();

    ChartData &chart = ctx.chartData;
    chart.loadTable(table);
    fuzzclient::feed(ctx, prefixes, data, size, [&](uint8_t selector, const QByteArray &body) {
        const double start = 45000 + (body.isEmpty() ? 0 : uint8_t(body[0]));
        if (selector == 0xF0)
            chart.requestRange(start, start + 1);
        else if (selector == 0xF1)
            chart.cancelTransfer();
        else if (selector == 0xF2)
            chart.removeSamplesBefore(start);
    });

    const SampleStore &store = chart.store();
    const TimeIndex &index = store.timeIndex();
    checkAscending([&](int i) { return index.at(i); }, index.size());
    for (int c = 0; c < store.columnCount(); ++c) {
        const SampleSeries &s = store.column(c);
        checkAscending([&](int i) { return s.time(i); }, s.size());
        for (int i = 0; i < s.size(); ++i)
            if (!index.contains(s.time(i)))
                std::abort();
    }
    for (int i = 0; i < ctx.tables.count(); ++i)
        if (ctx.tables.at(i).Columns.size() > 0xFFFF)
            std::abort();

    fuzzclient::resetTables(ctx);
    return 0;
}
