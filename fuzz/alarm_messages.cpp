// The alarm family ('@': the complete list and single alarms springing up or
// disappearing), interleaved with analog and digital value updates of the alarmed
// signals, through the dispatcher into the alarm list of a client with a plant loaded:
// no input may crash, every alarm is found by its key at its
// position, the active count never exceeds the total and the models agree with the
// list. Each input starts from an empty list (inputs are runs of messages, see
// FuzzClient.h); every other input runs with automatic deletion of normal alarms.
#include "fuzz/support/ClientReset.h"
#include "fuzz/support/FuzzClient.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ClientContext &ctx = fuzzclient::newClient();
    static const std::vector<QByteArray> prefixes{QByteArray("@"), QByteArray("WAa"), QByteArray("WDa")};
    static bool autoDelete = false;

    TAlarmsFrame &alarms = ctx.alarms;
    autoDelete = !autoDelete;
    alarms.setAutoDelete(autoDelete);
    fuzzclient::feed(ctx, prefixes, data, size, [&](uint8_t selector, const QByteArray &body) {
        const int position = body.isEmpty() ? 0 : uint8_t(body[0]);
        if (selector == 0xF0)
            alarms.deleteIfNormal(position);
        else if (selector == 0xF1)
            alarms.deleteAllNormal();
    });

    const TAlarmClass &list = alarms.alarms;
    if (list.activeCount() < 0 || list.activeCount() > list.count())
        std::abort();
    if (alarms.model().rowCount() != list.count() || alarms.rows().rowCount() > list.count())
        std::abort();
    for (int i = 0; i < list.count(); ++i) {
        const TAlarm *a = list.at(i);
        if (!a || list.find(a->signalKey) != a || list.positionOf(a) != i)
            std::abort();
    }
    fuzzclient::resetAlarms(ctx);
    return 0;
}
