// The event family ('E': records for the current, history and object history lists,
// acknowledgements, list clears and batch ends) through the dispatcher into the event
// views of a client with a plant loaded: no input may crash, the lists stay consistent
// with their models and the quick list holds at most ten records of the current list.
// Each input starts from empty lists (inputs are runs of messages, see FuzzClient.h).
#include "fuzz/support/ClientReset.h"
#include "fuzz/support/FuzzClient.h"

#include <cstdlib>

namespace {

void checkList(ServerEventFrame &frame)
{
    const LinkedListEvent &list = frame.events();
    if (frame.model().rowCount() != list.count() || list.rowCount() > list.count())
        std::abort();
    for (int i = 0; i < list.count(); ++i)
        if (list.findId(list.eventAt(i)->eventId) == nullptr)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ClientContext &ctx = fuzzclient::newClient();
    static const std::vector<QByteArray> prefixes{QByteArray("E")};

    ServerEventUnit &events = ctx.events;
    fuzzclient::feed(ctx, prefixes, data, size, [&](uint8_t selector, const QByteArray &body) {
        // Operator verbs between messages: acknowledge a row of the current list, or
        // the strip's record.
        const int row = body.isEmpty() ? 0 : uint8_t(body[0]);
        if (selector == 0xF0)
            events.current.acknowledgeRow(row);
        else if (selector == 0xF1)
            events.acknowledgeQuick(row);
        else if (selector == 0xF2)
            events.current.toggleSort();
    });

    checkList(events.current);
    checkList(events.history);
    checkList(events.object);
    if (events.quickEventList.count() > QuickEventList::Capacity)
        std::abort();
    for (int i = 0; i < events.quickEventList.count(); ++i)
        if (!events.current.events().findId(events.quickEventList.at(i)->eventId))
            std::abort();

    fuzzclient::resetEvents(ctx);
    return 0;
}
