#pragma once

#include "events/PooledText.h"
#include "signals/vantatime.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class MessageReader;
class MessageWriter;
class TextTable;
struct OperatorSettings;

// Links of a record inside an event list's order (the list's bookkeeping, never copied
// with the record).
struct EventListNode
{
    EventListNode() = default;
    EventListNode(const EventListNode &) {}
    EventListNode &operator=(const EventListNode &) { return *this; }

    EventListNode *left = nullptr;
    EventListNode *right = nullptr;
    EventListNode *parent = nullptr;
    quint32 weight = 0;       // heap priority of the balanced order
    qint32 count = 0;         // records in this subtree
    qint32 passCount = 0;     // records in this subtree that pass the list's local filter
    bool passes = true;       // this record passes the local filter
    bool linked = false;      // in a list's visible order
};

// One event as the server reports it: something that happened in the plant or in the
// system (a limit crossing, a state change, a control, a log-in, a forbidding).
struct Event : EventListNode
{
    qint32 sequence = 0;      // arrival number in its list
    qint32 eventId = 0;       // the server's identifier; key of acknowledgement and removal
    qint32 objectId = -1;     // signal or object the event belongs to; -1 unknown
    qint32 auxNumber = 0;     // carried, not interpreted
    vantatime eventTime;
    vantatime ackTime;        // empty: not acknowledged
    qint16 signalKind = 0;    // 0 analog, 1 digital, 2 user message, others miscellaneous
    qint16 flags = 0;
    qint16 priority = 0;      // 1 most urgent .. 4; anything else: no priority
    qint16 eventType = 0;
    qint16 alarm = 0;         // 1 alarm event
    quint8 auxFlag = 0;       // carried; see the event window's name colour
    double value = 0;
    PooledText station;
    PooledText statusText;
    PooledText name;
    PooledText note;
    PooledText bay;
    PooledText voltageClass;
    PooledText unit;
    PooledText kindText;

    Event() { ackTime.empty = true; }
    Event(const Event &) = default;
    Event &operator=(const Event &) = default;

    bool acknowledged() const { return !ackTime.empty; }
    bool isUserMessage() const { return signalKind == 2; }
    bool isControlEvent() const { return eventType == 14 || eventType == 15; }
};

using EventPtr = std::unique_ptr<Event>;

// Signal kinds and event types the client treats specially.
namespace EventKind {
constexpr int Analog = 0;
constexpr int Digital = 1;
constexpr int UserMessage = 2;
} // namespace EventKind

// "******", "****", "**", "*" for priorities 1 to 4, "-" for anything else.
QString priorityMark(int priority);
// The short kind label of a signal kind ("AI", "DI", "Misc: User", ...).
QString kindLabel(int signalKind);

// 'E','h': one event record. `list` is 'E' current events, 'H' history, 'N' object
// history; `soundMark` 's' asks for no alert sound.
struct EventRecordMessage
{
    char list = 'E';
    quint8 soundMark = 0;
    Event event;
};

// Reads the fields after 'E','h' (the whole record; MalformedMessage when it is cut
// short). Texts are taken as received: deriveEventTexts makes them the client's.
EventRecordMessage readEventRecord(MessageReader &reader);
// 'E','h' with the record's fields, as the server sends it.
QByteArray eventRecordMessage(const EventRecordMessage &record);

// The texts derived on receipt: the kind label, the type name for an empty status, the
// control event prefix, the log-in and registration texts and "Change" for type 19.
void deriveEventTexts(Event &event, const OperatorSettings &settings, const TextTable &texts);

// Client-to-server messages of the family.
namespace EventRequests {
// 'E','v' eventId: acknowledge one event.
QByteArray acknowledge(qint32 eventId);
// 'E','p' group id, lowest priority, exact flag: subscribe to current events.
QByteArray subscribe(qint32 groupId, int priority, bool exact);
// 'E','e','H' group, priority, start, end, exact, 1, direct.
QByteArray history(qint32 groupId, int priority, const vantatime &start, const vantatime &end, bool exact,
                   bool direct);
// 'E','e','N' start, end, objectId.
QByteArray objectHistory(const vantatime &start, const vantatime &end, qint32 objectId);
} // namespace EventRequests
