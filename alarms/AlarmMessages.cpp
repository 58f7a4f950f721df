/*
 * Encodes and decodes the three alarm messages of the '@' family. Each reader takes fields from a
 * MessageReader in the same order as its writer puts them into a MessageWriter, after the '@' and
 * sub-type bytes, so the two halves of a pair must change together.
 */
#include "alarms/AlarmMessages.h"

#include "link/FieldCodec.h"

#include <algorithm>

namespace {
// The smallest entry of a complete list: identifier with an empty name, two times and
// the priority word.
constexpr int MinListEntryBytes = 12 + 2 + 2 * vantatime::WireSize + 2;
} // namespace

std::vector<AlarmListEntry> readAlarmList(MessageReader &r)
{
    // The entry count comes first. Zero or a negative count gives an empty list, and no entries
    // are read.
    const qint32 count = r.readInt();
    std::vector<AlarmListEntry> entries;
    if (count <= 0)
        return entries;
    // A count the message cannot hold reserves no more than the message can.
    entries.reserve(size_t(std::min<qint64>(count, r.remaining() / MinListEntryBytes + 1)));
    // Entries are read one after another into a local vector, so a reader failure partway through
    // leaves no partial list with the caller.
    for (qint32 i = 0; i < count; ++i) {
        AlarmListEntry e;
        e.id = readId(r);
        e.start = readTime(r);
        e.end = readTime(r);
        e.priority = r.readUWord();
        entries.push_back(std::move(e));
    }
    return entries;
}

QByteArray alarmListMessage(const std::vector<AlarmListEntry> &entries)
{
    MessageWriter w{'@', 'g'};
    // The size is sent as a 32-bit count, which readAlarmList reads back before the entries.
    w.writeInt(qint32(entries.size()));
    for (const AlarmListEntry &e : entries) {
        writeId(w, e.id);
        writeTime(w, e.start);
        writeTime(w, e.end);
        w.writeWord(e.priority);
    }
    return w.bytes();
}

AlarmChange readAlarmChange(MessageReader &r)
{
    AlarmChange c;
    c.signalNumber = r.readInt();
    c.time = readTime(r);
    // The raw byte is kept rather than reduced to a bool, because TAlarmsFrame stores it and
    // compares it with 1.
    c.ended = r.readByte();
    return c;
}

QByteArray alarmChangeMessage(const AlarmChange &c)
{
    MessageWriter w{'@', 'h'};
    w.writeInt(c.signalNumber);
    writeTime(w, c.time);
    w.writeByte(c.ended);
    return w.bytes();
}

AlarmSubscription readAlarmSubscription(MessageReader &r)
{
    AlarmSubscription s;
    s.groupId = r.readInt();
    s.priority = r.readUWord();
    // Any nonzero byte means exact, and the writer sends only 0 or 1.
    s.exact = r.readByte() != 0;
    s.stationId = r.readInt();
    return s;
}

QByteArray alarmSubscriptionMessage(const AlarmSubscription &s)
{
    MessageWriter w{'@', 'p'};
    w.writeInt(s.groupId);
    w.writeWord(s.priority);
    w.writeByte(s.exact ? 1 : 0);
    w.writeInt(s.stationId);
    return w.bytes();
}
