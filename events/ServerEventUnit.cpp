/*
 * Routes the server's 'E' messages to the three event views and keeps the main window's quick list
 * in step with the current view. The constructor hooks the unit into the client context: the 'E'
 * dispatcher handler, the server-time receivers of the two history views, two link-loss steps and
 * the first-settings subscription. handleMessage reads a sub-type character and hands records,
 * acknowledgements, list clears and end-of-batch markers to the view named by a list character
 * ('E', 'H' or 'N'). Every 'E' message, whatever its sub-type, ends with a caption refresh
 * request.
 */
#include "events/ServerEventUnit.h"

#include "app/ClientContext.h"
#include "link/FieldCodec.h"

ServerEventUnit::ServerEventUnit(ClientContext &ctx, QObject *parent)
    : QObject(parent), current(ctx, 'E'), history(ctx, 'H'), object(ctx), m_ctx(ctx)
{
    ctx.dispatcher.registerHandler('E', [this](MessageReader &r) { handleMessage(r); });
    ctx.serverTime.setReceiver(ServerTimeUnit::History, [this](const vantatime &t) { history.serverTimeReceived(t); });
    ctx.serverTime.setReceiver(ServerTimeUnit::ObjectHistory,
                               [this](const vantatime &t) { object.serverTimeReceived(t); });
    connect(&current, &ServerEventFrame::subscribed, this, &ServerEventUnit::flashingStopped);
    connect(&current, &ServerEventFrame::becameEmpty, this, &ServerEventUnit::flashingStopped);
    // A lost connection: the history views are emptied and hidden; the current view
    // fills its choices and subscribes again on the next showing.
    ctx.linkLoss.add(LinkLossStep::UnloadEventHistory, QStringLiteral("event history"), [this] {
        history.hideAndClear();
        object.hideAndClear();
    });
    ctx.linkLoss.add(LinkLossStep::GroupList, QStringLiteral("event views"), [this] { current.needsInit = true; });
    // The first operator settings of a session subscribe to current events.
    connect(&ctx, &ClientContext::firstOperatorSettings, this, [this] { current.showCurrent(false); });
}

ServerEventUnit::~ServerEventUnit()
{
    // Empty callbacks replace the ones capturing this, so no message or server time reaches the
    // unit after it is destroyed.
    m_ctx.dispatcher.registerHandler('E', {});
    m_ctx.serverTime.setReceiver(ServerTimeUnit::History, {});
    m_ctx.serverTime.setReceiver(ServerTimeUnit::ObjectHistory, {});
}

void ServerEventUnit::applyConfiguration()
{
    // The casts give the braced list one element type; the three members have different types.
    for (ServerEventFrame *f : {static_cast<ServerEventFrame *>(&current), static_cast<ServerEventFrame *>(&history),
                                static_cast<ServerEventFrame *>(&object)}) {
        // Only an empty list takes the configured order, so records already held are never
        // reordered; timeOrder is true unless EventsSortedByID is set.
        if (f->events().count() == 0)
            f->events().timeOrder = !m_ctx.config.EventsSortedByID;
    }
}

// Unknown list characters give null, so callers must check before use.
ServerEventFrame *ServerEventUnit::frame(char mode)
{
    switch (mode) {
    case 'E': return &current;
    case 'H': return &history;
    case 'N': return &object;
    default: return nullptr;
    }
}

void ServerEventUnit::handleMessage(MessageReader &r)
{
    const char sub = r.readChar();
    switch (sub) {
    case 'h': receiveRecord(r); break;
    case 'd': receiveAcknowledged(r); break;
    // Clearing the current list also empties the quick list and asks the strip to update at once,
    // since its records are copies of current events.
    case 'r': {
        const char list = r.readChar();
        if (ServerEventFrame *f = frame(list))
            f->clear();
        if (list == 'E') {
            quickEventList.clearAll();
            emit quickListCleared();
            emit quickListChanged(true);
        }
        break;
    }
    // Only the two history lists have batches; an 'E' or unknown list character here is read and
    // ignored.
    case 'y':
    case 'z': {
        const char list = r.readChar();
        if (list == 'H')
            history.endOfBatch();
        else if (list == 'N')
            object.endOfBatch();
        break;
    }
    default: break;
    }
    emit captionRefreshRequested(m_captionThrottle.hasElapsed(500));
}

void ServerEventUnit::receiveRecord(MessageReader &r)
{
    EventRecordMessage m = readEventRecord(r);
    deriveEventTexts(m.event, m_ctx.operatorSettings, m_ctx.texts);
    // The texts are derived on the parsed record first, so the copy handed to the view already
    // carries them.
    auto event = std::make_unique<Event>(m.event);
    switch (m.list) {
    case 'E':
        // Returning here frees the record without sound or flashing.
        if (event->isUserMessage())
            return;   // user messages are not current events
        // A sound mark of 's' silences the alarm; any other mark plays it at the event's priority.
        if (m.soundMark != 's')
            m_ctx.audio.playAlarm(event->priority);
        current.addEvent(std::move(event));
        emit currentEventArrived();
        // Each new current event may change the first ten, so the quick list is rebuilt; the strip
        // updates at once only if the 300 ms throttle allows.
        rebuildQuickList();
        break;
    case 'H': history.addEvent(std::move(event)); break;
    case 'N': object.addEvent(std::move(event)); break;
    // The unique_ptr goes out of scope here, so the record is freed.
    default: break;   // no such list: freed
    }
}

void ServerEventUnit::receiveAcknowledged(MessageReader &r)
{
    const qint32 id = r.readInt();
    const vantatime time = readTime(r);
    // History views keep the record and record its acknowledgement time, while the current view
    // drops it.
    history.setAckTime(id, time);
    object.setAckTime(id, time);
    current.removeAcknowledged(id);
    if (quickEventList.removeId(id)) {
        const LinkedListEvent &list = current.events();
        // Refill to ten from the current list (the tenth record moves up).
        for (int i = quickEventList.count(); i < QuickEventList::Capacity && i < list.count(); ++i)
            quickEventList.append(*list.eventAt(i));
    }
    // Emitted even when the id was not in the quick list.
    emit quickListChanged(true);
}

void ServerEventUnit::rebuildQuickList()
{
    quickEventList.rebuildFrom(current.events());
    emit quickListChanged(m_quickThrottle.hasElapsed(300));
}

void ServerEventUnit::acknowledgeQuick(int row)
{
    // A row with no quick-list record sends nothing.
    if (const Event *e = quickEventList.at(row))
        m_ctx.sendPackage(EventRequests::acknowledge(e->eventId));
}

void ServerEventUnit::showObjectHistory(qint32 objectId, const QString &name)
{
    object.showObjectHistory(objectId, name);
}
