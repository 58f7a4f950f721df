/*
 * Converts event records between the 'E','h' wire form and Event, derives the client's display
 * texts for a received record, and builds the client-to-server event requests. readEventRecord and
 * eventRecordMessage walk the same fields in the same order, so a change to one must be made to
 * the other. deriveEventTexts runs on a freshly read record: it fills kindText and may rewrite
 * statusText, name and station, so it is not meant to be repeated on an already derived record.
 */
#include "events/Event.h"

#include "app/language.h"
#include "link/FieldCodec.h"
#include "link/SessionState.h"

#include <cmath>

// Only priorities 1 to 4 get stars, more for more urgent: 2 gives "****", while 0 or 5 gives "-".
QString priorityMark(int priority)
{
    switch (priority) {
    case 1: return QStringLiteral("******");
    case 2: return QStringLiteral("****");
    case 3: return QStringLiteral("**");
    case 4: return QStringLiteral("*");
    default: return QStringLiteral("-");
    }
}

QString kindLabel(int signalKind)
{
    // Several kinds share one label (3 and 5, 4 and 8, six kinds for the forbidding label); any
    // unlisted kind, negatives included, falls to "Misc".
    switch (signalKind) {
    case 0: return QStringLiteral("AI");
    case 1: return QStringLiteral("DI");
    case 2: return QStringLiteral("Misc: User");
    case 3:
    case 5: return QStringLiteral("Misc: Pseudo");
    case 4:
    case 8: return QStringLiteral("Misc: Control Forbid.");
    case 6:
    case 7:
    case 16:
    case 17:
    case 26:
    case 27: return QStringLiteral("Misc: Forbbiding");
    default: return QStringLiteral("Misc");
    }
}

EventRecordMessage readEventRecord(MessageReader &r)
{
    EventRecordMessage m;
    Event &e = m.event;
    // Field order must match eventRecordMessage exactly: the list character first, then the
    // event's numbers, two times, seven strings and three trailing bytes.
    m.list = r.readChar();
    e.eventId = r.readInt();
    e.eventType = r.readWord();
    e.objectId = r.readInt();
    e.eventTime = readTime(r);
    e.signalKind = r.readWord();
    e.value = r.readSingle();
    e.flags = r.readWord();
    e.ackTime = readTime(r);
    e.priority = r.readWord();
    e.auxNumber = r.readInt();
    e.station = r.readString();
    e.statusText = r.readString();
    e.name = r.readString();
    e.note = r.readString();
    e.bay = r.readString();
    e.voltageClass = r.readString();
    e.unit = r.readString();
    e.alarm = r.readByte();
    m.soundMark = r.readByte();
    e.auxFlag = r.readByte();
    return m;
}

// Fields follow the order readEventRecord reads; sequence and kindText are never sent.
QByteArray eventRecordMessage(const EventRecordMessage &m)
{
    const Event &e = m.event;
    MessageWriter w{'E', 'h'};
    w.writeByte(uint8_t(m.list));
    w.writeInt(e.eventId);
    w.writeWord(e.eventType);
    w.writeInt(e.objectId);
    writeTime(w, e.eventTime);
    w.writeWord(e.signalKind);
    // The double value is narrowed to a 32-bit float, so a round trip keeps only float precision.
    w.writeSingle(float(e.value));
    w.writeWord(e.flags);
    writeTime(w, e.ackTime);
    w.writeWord(e.priority);
    w.writeInt(e.auxNumber);
    for (const PooledText *t : {&e.station, &e.statusText, &e.name, &e.note, &e.bay, &e.voltageClass, &e.unit})
        w.writeString(t->str());
    w.writeByte(uint8_t(e.alarm));
    w.writeByte(m.soundMark);
    w.writeByte(e.auxFlag);
    return w.bytes();
}

void deriveEventTexts(Event &e, const OperatorSettings &settings, const TextTable &texts)
{
    // Computed from signalKind first; a control event overwrites it with "DO" below.
    e.kindText = kindLabel(e.signalKind);
    // Out-of-range types give an empty name, so the settings array is never indexed outside its
    // bounds.
    const auto typeName = [&](int type) -> QString {
        return type >= 0 && type < OperatorSettings::EventTypeCount ? settings.eventTypeNames[size_t(type)] : QString();
    };
    // A status the server sent wins; the type name only fills an empty one, before the control
    // prefix is added to it.
    if (e.eventType >= 0 && e.eventType < OperatorSettings::EventTypeCount && e.statusText.isEmpty())
        e.statusText = typeName(e.eventType);
    if (e.isControlEvent()) {
        e.statusText = texts.text(149) + QLatin1Char(' ') + e.statusText.str();
        e.kindText = QStringLiteral("DO");
    }
    // For these two types the name is taken from station (or text 162 when the object is unknown)
    // before station is cleared, so the order of these steps matters. A value of 1, -1 or -2 picks
    // the suffix text; any other value leaves statusText as it was.
    if (e.eventType == 16 || e.eventType == 17) {
        e.name = e.objectId == -1 ? texts.text(162) : e.station.str();
        const QString base = texts.text(e.eventType == 16 ? 163 : 164);
        // The value is carried as a 32-bit float: whole numbers compare exactly.
        if (e.value == 1)
            e.statusText = base + QLatin1Char(' ') + texts.text(165);
        else if (e.value == -1)
            e.statusText = base + QLatin1Char(' ') + texts.text(166);
        else if (e.value == -2)
            e.statusText = base + QLatin1Char(' ') + texts.text(167);
        e.station = QString();
        if (e.flags == 0)
            e.statusText = e.statusText.str() + QStringLiteral(" (") + texts.text(168) + QLatin1Char(')');
    }
    // Type 19 always replaces the status, received or not, with its configured name, or "Change"
    // when that name is empty.
    if (e.eventType == 19) {
        const QString n = typeName(19);
        e.statusText = n.isEmpty() ? QStringLiteral("Change") : n;
    }
}

namespace EventRequests {

QByteArray acknowledge(qint32 eventId)
{
    MessageWriter w{'E', 'v'};
    w.writeInt(eventId);
    return w.bytes();
}

QByteArray subscribe(qint32 groupId, int priority, bool exact)
{
    MessageWriter w{'E', 'p'};
    w.writeInt(groupId);
    w.writeWord(priority);
    w.writeByte(exact ? 1 : 0);
    return w.bytes();
}

// The byte between exact and direct is always written as 1.
QByteArray history(qint32 groupId, int priority, const vantatime &start, const vantatime &end, bool exact, bool direct)
{
    MessageWriter w{'E', 'e', 'H'};
    w.writeInt(groupId);
    w.writeWord(priority);
    writeTime(w, start);
    writeTime(w, end);
    w.writeByte(exact ? 1 : 0);
    w.writeByte(1);
    w.writeByte(direct ? 1 : 0);
    return w.bytes();
}

// The times come before the object id here, unlike the group and priority that lead a history
// request.
QByteArray objectHistory(const vantatime &start, const vantatime &end, qint32 objectId)
{
    MessageWriter w{'E', 'e', 'N'};
    writeTime(w, start);
    writeTime(w, end);
    w.writeInt(objectId);
    return w.bytes();
}

} // namespace EventRequests
