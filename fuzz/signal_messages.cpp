// Analog, digital and analog output messages ('W','A', 'W','D', 'W','+': values,
// definitions, list counts, deletions, measurement flags, output locks) through the
// dispatcher into the live signal lists of a client with a plant loaded and a small
// schema's elements bound: no input may crash, and after every message each signal
// stands at its own index (also the controls, which digital deletions renumber) and
// every written display code is a number. Movie elements are bound and unbound between
// the messages, so values follow a binding list that changes under them. Inputs are
// runs of messages (see FuzzClient.h), every list's declared length below 256; each one
// starts from the plant freshly defined and the schema's elements freshly bound, with
// the server's protocol and version chosen by the input's size.
#include "fuzz/support/ClientReset.h"
#include "fuzz/support/FuzzClient.h"
#include "fuzz/support/StubPlayer.h"

#include <cstdlib>
#include <vector>

namespace {

class CheckingPlayer : public fuzzclient::StubPlayer
{
public:
    void setVariable(const QString &path, const QString &value) override
    {
        if (path.endsWith(QLatin1String(".set.s3xx"))) {
            bool ok = false;
            value.toInt(&ok);
            if (!ok)
                std::abort();
        }
    }
};

template<class List> void checkIndexes(const List &list)
{
    int i = 0;
    for (const auto &s : list)
        if (s->index != i++)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static CheckingPlayer player;
    static ClientContext &ctx = fuzzclient::newClient([](ClientContext &c) { c.liveSignals.setPlayer(&player); });
    static const bool bound = [] {
        fuzzclient::bindPlantElements(ctx);
        return true;
    }();
    (void)bound;
    static const std::vector<QByteArray> prefixes{QByteArray("WA"), QByteArray("WD"), QByteArray("W+")};

    ctx.version.ProtVersionToUse = size % 3 == 0 ? 2 : 0;
    ctx.version.serverVersionNumber = size % 2 == 0 ? 5280012 : 0;
    LiveSignals &live = ctx.liveSignals;
    const std::vector<qint32> &numbers = fuzzclient::elementSignalNumbers();

    for (const fuzzclient::Record &r : fuzzclient::splitRecords(
             fuzzclient::withShortLists(data, size, [](uint8_t) { return true; }), size)) {
        const uint8_t first = r.body.isEmpty() ? 0 : uint8_t(r.body[0]);
        const qint32 number = numbers[size_t(r.body.size() < 2 ? 0 : uint8_t(r.body[1])) % numbers.size()];
        switch (r.selector) {
        case 0xF0:
            // Binds (odd byte) or unbinds movie element "x<byte / 2>" on level 0 for a
            // signal number picked by the second byte.
            ctx.schema.levels.bind(QStringLiteral("x%1").arg(first >> 1), (first & 1) != 0, number,
                                   BindingEntry::MovieElement, 0);
            continue;
        case 0xF1:
            // The movie asks for every value again (a level was loaded).
            live.refreshAll();
            continue;
        case 0xF2:
            // The movie asks for one signal's values again.
            live.resendSignal(number);
            continue;
        default:
            if (r.selector >= 0xF0)
                continue;
            break;
        }
        fuzzclient::dispatch(ctx, prefixes[r.selector % prefixes.size()] + r.body);
        // A trend timer tick after every message: trend symbols run out while values come.
        live.analog.trendTick();
        checkIndexes(live.analog);
        checkIndexes(live.digital);
        checkIndexes(live.outputs);
        checkIndexes(ctx.controls);
    }
    fuzzclient::settle();

    // Back to the plant as a new client has it, the schema's elements bound again.
    fuzzclient::resetSignals(ctx);
    fuzzclient::bindPlantElements(ctx);
    fuzzclient::settle();
    return 0;
}
