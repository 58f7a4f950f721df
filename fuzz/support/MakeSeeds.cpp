// Writes the seed corpora of the message family and file reader targets: valid
// messages and files of the real layouts, built with the writers the client and the
// simulator use. Run once after a layout changes (fuzz_seeds <fuzz/corpus folder>);
// the seeds are kept in the repository.
#include "alarms/AlarmMessages.h"
#include "app/ReadConfUnit.h"
#include "events/Event.h"
#include "fuzz/support/FuzzClient.h"
#include "sim/SimMessages.h"
#include "tables/TableClassUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstdio>

namespace {

// Root of the corpus, taken from the command line in main before any seed function runs; each
// target's seeds go into a subfolder of it named after the target.
QString g_root;

// Writes one seed file as <root>/<target>/<name>, replacing any file already there. A file that
// cannot be opened, or a write that stores fewer bytes than given, is only reported on stderr: the
// remaining seeds are still written and main still returns 0.
void writeSeed(const QString &target, const QString &name, const QByteArray &bytes)
{
    const QString dir = g_root + QLatin1Char('/') + target;
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/') + name);
    // The result of mkpath is not checked, so a folder that could not be made shows up here as a
    // failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
}

// A record list of whole messages: each message loses the prefix its selector stands for.
using Messages = std::vector<std::pair<int, QByteArray>>;
// Turns whole messages into one family input in the record layout. The target puts
// prefixes[selector % count] back in front of each body, so the prefix is cut off here. Selectors
// from 0xF0 on are actions and pass through unchanged. Every message selector must be a valid
// index into prefixes, because no modulo is taken. Example: with prefixes {"@", "WAa", "WDa"}, a
// message "WAa…" under selector 1 becomes the record [L][1][bytes after "WAa"].
QByteArray records(const std::vector<QByteArray> &prefixes, const Messages &messages)
{
    Messages bodies;
    for (const auto &[selector, m] : messages) {
        if (selector >= 0xF0) {
            bodies.emplace_back(selector, m);
            continue;
        }
        const QByteArray &prefix = prefixes[size_t(selector)];
        // When a message does not start with its prefix, only a warning is printed, and
        // prefix.size() bytes are still removed from its front.
        if (!m.startsWith(prefix))
            std::fprintf(stderr, "message without its prefix %s\n", prefix.constData());
        bodies.emplace_back(selector, m.mid(prefix.size()));
    }
    // joinRecords writes a body of 254 bytes or more as a length-255 record and stops there, so
    // any messages after such a body are left out of the seed.
    return fuzzclient::joinRecords(bodies);
}

// A precise, valid time with the given clock fields. The year field is always 26, and the date
// defaults to day 13 of month 12.
vantatime at(int hour, int minute, int second = 0, int day = 13, int month = 12)
{
    vantatime t;
    t.imprecise = false;
    t.invalid = false;
    t.setFields(hour, minute, second, day, month, 26);
    return t;
}

// One event message for `list`. The fields that vary are taken from the id so that events in one
// seed differ. Odd ids get the sound mark 's'. The object is 200 + id % 3, the minute is id % 60,
// the second is id % 50, the value is 12.5 * id, and the alarm is id % 2. Example: id 5 gives 's',
// object 202, time hour:05:05, value 62.5 and alarm 1.
QByteArray eventRecord(qint32 id, char list, int priority, int kind, int type, const QString &name, int hour)
{
    EventRecordMessage m;
    m.list = list;
    m.soundMark = id % 2 ? 's' : 0;
    Event &e = m.event;
    e.eventId = id;
    e.objectId = 200 + id % 3;
    e.eventTime = at(hour, id % 60, id % 50);
    e.priority = qint16(priority);
    e.signalKind = qint16(kind);
    e.eventType = qint16(type);
    e.station = QStringLiteral("North");
    e.statusText = QStringLiteral("High");
    e.name = name;
    e.value = 12.5 * id;
    e.flags = 0x10;
    e.bay = QStringLiteral("Bay 1");
    e.voltageClass = QStringLiteral("110 kV");
    e.unit = QStringLiteral("kV");
    e.alarm = qint16(id % 2);
    return eventRecordMessage(m);
}

// An 'E' 'd' message carrying the event id followed by the time 12:30 on the default day.
QByteArray eventAck(qint32 id)
{
    MessageWriter w{'E', 'd'};
    w.writeInt(id);
    writeTime(w, at(12, 30));
    return w.bytes();
}

// A UTF-16 little-endian text with its byte order mark.
QByteArray utf16(const char16_t *text)
{
    // QString iterates UTF-16 code units, so each one becomes two bytes, low byte first, after the
    // FF FE mark. A character outside the basic plane is written as its two surrogates.
    const QString s = QString::fromUtf16(text);
    QByteArray out("\xff\xfe", 2);
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

void eventSeeds()
{
    // The event family has the single prefix "E", so every message record uses selector 0.
    const std::vector<QByteArray> p{QByteArray("E")};
    writeSeed("event_messages", "current", records(p, {{0, eventRecord(1, 'E', 1, 0, 2, "Feeder 1 current", 10)},
                                                       {0, eventRecord(2, 'E', 3, 1, 5, "Breaker Q1", 11)},
                                                       {0, eventRecord(3, 'E', 2, 0, 2, "Feeder 2 current", 9)}}));
    // Actions 0xF0 and 0xF1 each carry one zero byte here. What they do is up to the event
    // target's action handler.
    writeSeed("event_messages", "acknowledge",
              records(p, {{0, eventRecord(4, 'E', 2, 1, 14, "Breaker Q2", 8)},
                          {0, eventRecord(5, 'E', 4, 0, 2, "Bus voltage", 8)},
                          {0, eventAck(4)},
                          {0xF0, QByteArray(1, '\0')},
                          {0xF1, QByteArray(1, '\0')}}));
    // "EyH" is sent as a bare three-byte message after the history records and their
    // acknowledgement.
    writeSeed("event_messages", "history",
              records(p, {{0, eventRecord(6, 'H', 2, 0, 2, "Feeder 1 current", 7)},
                          {0, eventRecord(7, 'H', 1, 1, 5, "Breaker Q1", 6)},
                          {0, eventAck(7)},
                          {0, QByteArray("EyH")}}));
    writeSeed("event_messages", "object_history",
              records(p, {{0, eventRecord(8, 'N', 3, 1, 15, "Breaker Q1", 5)}, {0, QByteArray("EzN")}}));
    // Action 0xF2 has an empty body. Its record is two bytes, [1][0xF2], because joinRecords
    // counts the selector in the length.
    writeSeed("event_messages", "user_message_and_clear",
              records(p, {{0, eventRecord(9, 'E', 0, 2, 3, "Operator note", 4)},
                          {0, eventRecord(10, 'E', 1, 0, 2, "Feeder 3 current", 4)},
                          {0xF2, {}},
                          {0, QByteArray("ErE")},
                          {0, eventRecord(11, 'E', 1, 0, 19, "Feeder 3 current", 4)}}));
}

void alarmSeeds()
{
    // Selector 0 carries alarm messages. Selectors 1 and 2 carry analog values and digital states,
    // which records expects to begin with "WAa" and "WDa".
    const std::vector<QByteArray> p{QByteArray("@"), QByteArray("WAa"), QByteArray("WDa")};
    std::vector<AlarmListEntry> list;
    // The entries are for signals 101, 102 and 201 on stations 1 to 3. They start at 9:00, 10:00
    // and 11:00, each with an end one hour later. The end is marked empty on every entry except
    // the second (signal 102).
    for (int i = 0; i < 3; ++i) {
        AlarmListEntry e;
        e.id.number = i < 2 ? 101 + i : 201;
        e.id.stationId = 1 + i;
        e.id.groupId = 7;
        e.id.name = QStringLiteral("Signal %1").arg(e.id.number);
        e.start = at(9 + i, 0);
        e.end = at(10 + i, 0);
        e.end.empty = i != 1;
        e.priority = quint16(1 + i);
        list.push_back(e);
    }
    writeSeed("alarm_messages", "list", records(p, {{0, alarmListMessage(list)}}));
    // Analog index 1 is signal 102 in the plant, whose alarm limits are 10 and 90. The value 95
    // lies above the upper limit, and 50 lies back between the two limits.
    writeSeed("alarm_messages", "spring_up_and_disappear",
              records(p, {{0, alarmChangeMessage({102, at(12, 1), 0})},
                          {0, alarmChangeMessage({202, at(12, 2), 0})},
                          {1, SimMessages::analogValue(1, 95.f, 0, 2, -1)},
                          {0, alarmChangeMessage({102, at(12, 3), 1})},
                          {1, SimMessages::analogValue(1, 50.f, 0, 2, -1)},
                          {2, SimMessages::digitalState(1, 2, 0x0001, 2, 1, 0)}}));
    // The digital state goes to index 0 (signal 201, the third list entry). Then come action 0xF0
    // with the byte 2, and 0xF1 with an empty body.
    writeSeed("alarm_messages", "list_then_delete",
              records(p, {{0, alarmListMessage(list)},
                          {2, SimMessages::digitalState(0, 2, 0x0001, 2, 0, 0)},
                          {0xF0, QByteArray(1, '\2')},
                          {0xF1, {}},
                          {0, alarmChangeMessage({101, at(8, 0), 0})}}));
}

void controlSeeds()
{
    // The lambdas below write whole "WCa", "WCj", "WCk" and "WCo" messages. records cuts "WC" off
    // them, and selector 0 puts it back.
    const std::vector<QByteArray> p{QByteArray("WC"), QByteArray("WDa")};
    // A state message: three words for the control index, the state and the flags.
    auto state = [](int index, int s, int flags) {
        return MessageWriter{'W', 'C', 'a'}.writeWord(index).writeWord(s).writeWord(flags).bytes();
    };
    // A lock answer: the control index, a held word, then three texts.
    auto lockAnswer = [](int index, int held) {
        return MessageWriter{'W', 'C', 'j'}
            .writeWord(index)
            .writeWord(held)
            .writeString(QStringLiteral("Operator 2"))
            .writeString(QStringLiteral("Station B"))
            .writeString(QStringLiteral("since 12:00"))
            .bytes();
    };
    auto grant = [](int index, int granted) {
        return MessageWriter{'W', 'C', 'k'}.writeWord(index).writeWord(granted).bytes();
    };
    // The count word is the list's own size, so an empty list writes a count of 0 and no texts.
    auto bans = [](int index, const QStringList &texts) {
        MessageWriter w{'W', 'C', 'o'};
        w.writeWord(index).writeWord(int(texts.size()));
        for (const QString &t : texts)
            w.writeString(t);
        return w.bytes();
    };
    // A two-byte action body, 0 then 1, used by several control actions below.
    const QByteArray op = QByteArray(1, '\0') + QByteArray(1, '\1');
    // The final digital state under "WDa" goes to index 0, which is signal 201, the digital that
    // control 301 (index 0) reports through in the plant.
    writeSeed("control_messages", "command_succeeds",
              records(p, {{0xF0, op},
                          {0, lockAnswer(0, 0)},
                          {0, grant(0, 1)},
                          {0xF2, op},
                          {0, state(0, 1, 0x0001)},
                          {1, SimMessages::digitalState(0, 1, 0x0001, 2, 0, 0)}}));
    // Everything here addresses index 1, the plant's second control, with actions 0xF0, 0xF4 and
    // 0xF5 carrying the byte 1.
    writeSeed("control_messages", "held_by_another",
              records(p, {{0xF0, QByteArray(1, '\1')},
                          {0, lockAnswer(1, 1)},
                          {0xF4, QByteArray(1, '\1')},
                          {0, state(1, 2, 0)},
                          {0xF5, QByteArray(1, '\1')},
                          {0, grant(1, 0)}}));
    // After two ban lists, the second one empty, the control list is declared again with a count
    // of 1 and control 0 is redefined, all under the "WC" prefix.
    writeSeed("control_messages", "bans_and_reload",
              records(p, {{0xF0, op},
                          {0, lockAnswer(0, 0)},
                          {0, grant(0, 1)},
                          {0, bans(0, {QStringLiteral("Work on line"), QStringLiteral("Earthed")})},
                          {0xF2, op},
                          {0, bans(0, {})},
                          {0, SimMessages::signalCount('C', 1)},
                          {0, SimMessages::controlDefinition(0, 0, SimControl{301, QStringLiteral("Q1"), 201, 201, 1, 7},
                                                             QStringLiteral("Q1"), 2)}}));
    // The last record is action 0xF7 with an empty body.
    writeSeed("control_messages", "refused_and_lost",
              records(p, {{0xF1, op}, {0, grant(0, 0)}, {0xF0, op}, {0, lockAnswer(0, 0)}, {0xF7, {}}}));
}

void tableSeeds()
{
    // Selector 0 carries 'T' messages and selector 1 carries 'O' messages.
    const std::vector<QByteArray> p{QByteArray("T"), QByteArray("O")};
    // A catalogue of two tables with ids 12 and 13. Table 12 has columns for signals 101 and 102,
    // and table 13 has columns for 101 to 103. Column c gets flags c << 4, that is 0, 16 and 32.
    MessageWriter list{'T', 'l'};
    list.writeWord(2);
    for (int i = 0; i < 2; ++i) {
        ASignalTable t;
        t.Id = 12 + i;
        t.Name = QStringLiteral("Feeders %1").arg(i);
        t.GroupId = 7;
        t.Flags = ASignalTable::ShowVal | ASignalTable::ChangesAllowed;
        for (int c = 0; c < 2 + i; ++c) {
            Cols col;
            col.SignalId = 101 + c;
            col.Name = QStringLiteral("Column %1").arg(c);
            col.Unit = QStringLiteral("A");
            col.SignalName = QStringLiteral("Feeder %1").arg(c);
            col.Colour = c;
            col.StationId = 1 + c;
            col.Decimals = 2;
            col.Flags = quint16(c << 4);
            col.MaxValue = 100;
            t.Columns.append(col);
        }
        writeCatalogueTable(list, t);
    }
    // Table 12, a count of 3, then three samples for signals 101, 102 and 101. Each sample has
    // four singles and a time of 10:00, 10:01 and 10:02.
    MessageWriter g{'T', 'g'};
    g.writeInt(12).writeWord(3);
    for (int i = 0; i < 3; ++i) {
        g.writeInt(101 + (i % 2)).writeSingle(10.f + i).writeSingle(12.f).writeSingle(8.f).writeSingle(10.f);
        writeTime(g, at(10, i));
    }
    // The 0xD3 block has a count of 3. Each entry has a signal, four doubles, an int 0 and a final
    // double that grows by 1/1440 per entry from 46000.5.
    MessageWriter block{'T', char(0xD3)};
    block.writeInt(3);
    for (int i = 0; i < 3; ++i) {
        block.writeInt(101 + (i % 2));
        for (double v : {20.0 + i, 22.0, 18.0, 20.0})
            block.writeDouble(v);
        block.writeInt(0);
        block.writeDouble(46000.5 + i / 1440.0);
    }
    // An 'O' 'g' message with a time and the byte 'H'. The server log family builds the same
    // message with 'L' instead.
    MessageWriter time{'O', 'g'};
    writeTime(time, at(12, 0));
    time.writeByte('H');
    // The two-byte messages "Ti" and "Tr" come before and after the catalogue list.
    writeSeed("table_messages", "catalogue", records(p, {{0, QByteArray("Ti")}, {0, list.bytes()}, {0, QByteArray("Tr")}}));
    writeSeed("table_messages", "samples",
              records(p, {{0xF0, QByteArray(1, '\0')},
                          {0, MessageWriter{'T', char(0xD2)}.writeInt(6).writeInt(3600).bytes()},
                          {0, g.bytes()},
                          {0, block.bytes()},
                          {0, QByteArray("Tz")}}));
    // This seed ends with an 'O' message under selector 1, after action 0xF2 with the byte 0x7f.
    writeSeed("table_messages", "cancel_and_fail",
              records(p, {{0xF0, QByteArray(1, '\1')}, {0, block.bytes()}, {0xF1, {}}, {0, QByteArray("Ty")},
                          {0xF2, QByteArray(1, '\x7f')}, {1, time.bytes()}}));
}

void querySeeds()
{
    // The fifth prefix is written with an explicit length of 2. Selector 4 carries the filter list
    // message.
    const std::vector<QByteArray> p{QByteArray("WAl"), QByteArray("WDl"), QByteArray("WAb"), QByteArray("WDb"),
                                    QByteArray("W\x0B", 2)};
    // A query row for row n. Digital rows are numbered 201 + n and analog rows 101 + n. Odd n get
    // two comments and even n get none, and the kind is n % 6.
    auto row = [](int n, bool digital) {
        SimMessages::QueryRow r;
        r.row = n;
        r.number = digital ? 201 + n : 101 + n;
        r.station = 1;
        r.group = 7;
        r.name = QStringLiteral("Signal %1").arg(r.number);
        r.stationName = QStringLiteral("North");
        r.comments = n % 2 ? QStringList{QStringLiteral("checked"), QStringLiteral("by crew")} : QStringList{};
        r.priority = 2;
        r.bay = QStringLiteral("Bay 1");
        r.voltageClass = QStringLiteral("110 kV");
        r.value = 95.5f;
        r.normalValue = 50.f;
        r.status = 0x0002;
        r.kind = n % 6;
        r.statusText = QStringLiteral("Off");
        r.normalStatusText = QStringLiteral("On");
        return r;
    };
    // Each closing 'b' message is a word followed by a time: 2 and 12:05 for analog, 1 and 12:06
    // for digital.
    MessageWriter timeA{'W', 'A', 'b'};
    timeA.writeWord(2);
    writeTime(timeA, at(12, 5));
    MessageWriter timeD{'W', 'D', 'b'};
    timeD.writeWord(1);
    writeTime(timeD, at(12, 6));
    // These rows are written with 2 and 5280012, the pair loadPlant uses by default. The
    // old_server seed uses 0 and 5280000 instead.
    writeSeed("query_messages", "analog_rows",
              records(p, {{0, SimMessages::analogQueryRow(row(0, false), 2, 5280012)},
                          {0, SimMessages::analogQueryRow(row(1, false), 2, 5280012)},
                          {2, timeA.bytes()}}));
    writeSeed("query_messages", "digital_rows",
              records(p, {{0xF1, QByteArray(1, '\1')},
                          {1, SimMessages::digitalQueryRow(row(0, true), 5280012)},
                          {1, SimMessages::digitalQueryRow(row(1, true), 5280012)},
                          {3, timeD.bytes()}}));
    writeSeed("query_messages", "old_server",
              records(p, {{0xF0, QByteArray(1, '\0')},
                          {0, SimMessages::analogQueryRow(row(2, false), 0, 5280000)},
                          {0xF1, QByteArray(1, '\1')},
                          {1, SimMessages::digitalQueryRow(row(3, true), 5280000)}}));
    // The filter lists go under selector 4 ("W\x0B"), followed by action 0xF2 with an empty body.
    writeSeed("query_messages", "filter_lists",
              records(p, {{4, SimMessages::filterLists({QStringLiteral("Bay 1"), QStringLiteral("Bay 2")},
                                                       {QStringLiteral("110 kV"), QStringLiteral("10 kV")})},
                          {0xF2, {}}}));
}

void signalSeeds()
{
    using namespace SimMessages;
    // Selector 0 carries analog messages, 1 digital messages and 2 output messages.
    const std::vector<QByteArray> p{QByteArray("WA"), QByteArray("WD"), QByteArray("W+")};
    // Element actions: bind (odd first byte) or unbind "x<first / 2>" for the signal
    // number the second byte picks (0: 101, 3: 201); ask for every value again; ask for
    // one signal's values again.
    auto bind = [](int element, bool subscribe, int signal) {
        // Example: bind(2, true, 3) gives the bytes 5 and 3. bind(1, false, 0) gives 2 and 0.
        return QByteArray(1, char(element * 2 + (subscribe ? 1 : 0))) + char(signal);
    };
    // An empty body, for the 0xF1 action.
    const QByteArray refreshAll;
    // A zero byte followed by the signal-picking byte, for the 0xF2 action.
    auto resend = [](int signal) { return QByteArray(1, '\0') + char(signal); };

    // Signal 104 is not in the plant, so this definition adds a fourth analog, with a scale of 0
    // to 200.
    SimAnalog a;
    a.number = 104;
    a.name = QStringLiteral("Feeder 4 current");
    a.station = 2;
    a.group = 7;
    a.unit = QStringLiteral("A");
    a.bay = QStringLiteral("Bay 4");
    a.voltageClass = QStringLiteral("10 kV");
    a.digits = 2;
    a.alarmMin = 10;
    a.alarmMax = 90;
    a.scaleLow = 0;
    a.scaleHigh = 200;
    // The copy becomes number 1, one of the small numbers that bindPlantElements binds elements
    // to. Measurement is not allowed on it, and it gets a unit text.
    SimAnalog older = a;
    older.number = 1;
    older.name = QStringLiteral("Busbar voltage");
    older.unit = QStringLiteral("kV");
    older.unitText = QStringLiteral("kV");
    older.measurementAllowed = false;

    // Index 3 lies past the three analogs the plant defines (indexes 0 to 2). One value is written
    // raw through analogValueRaw.
    writeSeed("signal_messages", "analog_values",
              records(p, {{0, analogValue(0, 12.5f, 0x1000, 2, 0)},
                          {0, analogValue(1, 10.6f, 0x1008, 2, -1)},
                          {0, analogValue(2, 55.f, 0x1400, 2, -1)},
                          {0, analogValue(2, 57.f, 0x1800, 1, -1)},
                          {0, analogValueRaw(0, 86400 * 9477 + 3600, 0x1C00, 2, 0)},
                          {0, analogValue(1, 3.f, 0x8202, 0, -1)},
                          {0, analogValue(3, 1.f, 0x1000, 2, -1)}}));
    // The count of 2 is followed by a definition at index 2, past that count. A value for index 0
    // is still sent after it is deleted.
    writeSeed("signal_messages", "analog_definitions",
              records(p, {{0, signalCount('A', 2)},
                          {0, analogDefinitionFull(0, a, 0)},
                          {0, analogValue(0, 42.f, 0x1000, 2, 0)},
                          {0, analogDefinitionOld(1, older, 10.5f, -1)},
                          {0, analogValue(1, 10.4f, 0x1010, 2, -1)},
                          {0, analogDefinitionFull(2, a, -1)},
                          {0, measurementAllowed('A', 0, false)},
                          {0, analogValue(0, 43.f, 0x1000, 2, 0)},
                          {0, signalDeleted('A', 0)},
                          {0, analogValue(0, 11.f, 0x1000, 2, -1)}}));
    AnalogInformation info;
    info.number = 101;
    info.station = 1;
    info.group = 7;
    info.name = QStringLiteral("Feeder 1 current");
    info.unit = QStringLiteral("A");
    info.scaleHigh = 400;
    // This row goes out twice, once with 2 and 5280012 and once with 0 and 5280000. The 'b'
    // message between them carries the word 0.
    QueryRow row;
    row.number = 102;
    row.station = 2;
    row.group = 7;
    row.name = QStringLiteral("Feeder 2 current");
    row.stationName = QStringLiteral("South");
    row.comments = {QStringLiteral("checked")};
    row.value = 95.5f;
    MessageWriter queryTime{'W', 'A', 'b'};
    queryTime.writeWord(0);
    writeTime(queryTime, at(12, 5));
    writeSeed("signal_messages", "analog_information_and_rows",
              records(p, {{0, analogInformation(info)},
                          {0, analogQueryRow(row, 2, 5280012)},
                          {0, queryTime.bytes()},
                          {0, analogQueryRow(row, 0, 5280000)}}));

    // Digital 203 on station 3 and group 9 is not in the plant. Its copy gets the number 0, which
    // has elements in bindPlantElements, empty state texts and the on-command text "*".
    SimDigital d;
    d.number = 203;
    d.name = QStringLiteral("Disconnector Q3");
    d.station = 3;
    d.group = 9;
    d.stateText1 = QStringLiteral("Open");
    d.stateText2 = QStringLiteral("Closed");
    d.bay = QStringLiteral("Bay 3");
    d.voltageClass = QStringLiteral("110 kV");
    d.normalState = 2;
    SimDigital unnamed = d;
    unnamed.number = 0;
    unnamed.stateText1.clear();
    unnamed.stateText2.clear();
    unnamed.onCommandText = QStringLiteral("*");
    // Index 2 lies past the plant's two digitals (indexes 0 and 1).
    writeSeed("signal_messages", "digital_states",
              records(p, {{1, digitalState(0, 1, 0x1001, 2, 0, 1)},
                          {1, digitalState(1, 3, 0x0202, 1, 1, 0)},
                          {1, digitalState(2, 2, 0x1000, 2, -1, 1)},
                          {1, measurementAllowed('D', 1, false)},
                          {1, digitalState(1, 0, 0x9000, 2, -1, 1)}}));
    // After the deletion, the list is declared again with a count of 2 and both indexes are
    // redefined: index 0 with the unnamed copy and index 1 with 203.
    writeSeed("signal_messages", "digital_definitions_and_deletion",
              records(p, {{1, digitalDefinition(2, -1, d)},
                          {1, digitalState(2, 1, 0x1000, 2, -1, 1)},
                          {1, signalDeleted('D', 0)},
                          {1, digitalState(0, 2, 0x1001, 2, 0, 1)},
                          {1, signalCount('D', 2)},
                          {1, digitalDefinition(0, 1, unnamed)},
                          {1, digitalDefinition(1, -1, d)},
                          {1, digitalState(0, 2, 0x1000, 2, 1, 1)}}));
    DigitalInformation dinfo;
    dinfo.number = 201;
    dinfo.station = 1;
    dinfo.group = 7;
    dinfo.name = QStringLiteral("Breaker Q1");
    // The copy keeps the comment and the value of the analog row, and gets number 202 and state
    // texts.
    QueryRow drow = row;
    drow.number = 202;
    drow.statusText = QStringLiteral("Off");
    drow.normalStatusText = QStringLiteral("On");
    writeSeed("signal_messages", "digital_information_and_rows",
              records(p, {{1, digitalInformation(dinfo)}, {1, digitalQueryRow(drow, 5280012)}}));

    // Output 402 with output number 12. It is defined at index 1, past the plant's single output,
    // and later at index 0 after the count is set to 1.
    SimOutput o;
    o.number = 402;
    o.name = QStringLiteral("Feeder 2 set point");
    o.station = 2;
    o.group = 7;
    o.outputNumber = 12;
    writeSeed("signal_messages", "outputs",
              records(p, {{2, outputValue(0, 40.f, 0x0001, false)},
                          {2, outputLock(0, true)},
                          {2, outputValue(0, 45.f, 0x0002, true)},
                          {2, outputDefinition(1, 1, o)},
                          {2, outputValue(1, 7.5f, 0x0200, false)},
                          {2, outputLock(0, false)},
                          {2, signalCount('+', 1)},
                          {2, outputDefinition(0, 0, o)}}));
    // Element 1 is bound to 101 and element 2 to 201 (second byte 3). Both are then unbound, with
    // a refresh of every value and a resend for 201 in between.
    writeSeed("signal_messages", "bindings_change",
              records(p, {{0xF0, bind(1, true, 0)},
                          {0, analogValue(0, 20.f, 0x1000, 2, 0)},
                          {0xF0, bind(2, true, 3)},
                          {1, digitalState(0, 1, 0x1001, 2, 0, 1)},
                          {0xF0, bind(1, false, 0)},
                          {0, analogValue(0, 21.f, 0x1400, 2, 0)},
                          {0xF1, refreshAll},
                          {0xF2, resend(3)},
                          {0xF0, bind(2, false, 3)},
                          {1, digitalState(0, 2, 0x1001, 2, 0, 1)}}));
}

void serverLogSeeds()
{
    // Selector 0 carries '2' messages and selector 1 carries the 'O' time message.
    const std::vector<QByteArray> p{QByteArray("2"), QByteArray("O")};
    // A '2' 'h' message with one text.
    auto line = [](const QString &text) { return MessageWriter{'2', 'h'}.writeString(text).bytes(); };
    MessageWriter time{'O', 'g'};
    writeTime(time, at(12, 0));
    time.writeByte('L');
    writeSeed("server_log_messages", "lines",
              records(p, {{0, line(QStringLiteral("12:00:01 server A started"))},
                          {0, line(QStringLiteral("12:00:02 client 7 logged in"))},
                          {0, QByteArray("2z")}}));
    // The 'O' time message with 'L' comes first, then "2r" between the old and the new line.
    writeSeed("server_log_messages", "clear_and_range",
              records(p, {{1, time.bytes()}, {0, line(QStringLiteral("old line"))}, {0, QByteArray("2r")},
                          {0, line(QStringLiteral("new line"))}, {0, QByteArray("2z")}}));
}

void fileSeeds()
{
    // The client's own default configuration, as defaultConfigurationFile returns it.
    writeSeed("configuration_file", "default", defaultConfigurationFile());
    // CRLF lines with list values, a path containing a backslash, and a second section that
    // repeats ServerIPs.
    writeSeed("configuration_file", "small",
              "[Configuration]\r\nServerIPs=10.0.0.1,10.0.0.2\r\nServerPorts=1600,1601\r\nAlarmsAutoDeleteNormal=1\r\n"
              "DefaultSchema=map\r\nLogLevel=DEBUG\r\nForceProtVersion=3\r\nCodePage=windows-1251\r\n"
              "PathToSchemas=T:\\schemas\r\n[Other]\r\nServerIPs=1.1.1.1\r\n");
    // UTF-16 little-endian with its mark and one non-ASCII character.
    writeSeed("configuration_file", "unicode", utf16(u"[Configuration]\r\nDefaultSchema=s\u00f5lm\r\n"));

    // The source path is built in at compile time. If the file cannot be opened, this seed is left
    // out without a message.
    QFile english(QStringLiteral(KORVEL_SOURCE_DIR "/Language/english.lng"));
    if (english.open(QIODevice::ReadOnly)) {
        // Splitting on '\n' alone keeps any '\r' at the line ends, so the first 40 lines are
        // joined back byte for byte.
        const QList<QByteArray> lines = english.readAll().split('\n');
        writeSeed("translation_file", "english_start", lines.mid(0, 40).join('\n'));
    }
    // Covers a full-line comment, a trailing comment, an empty line, text padded with spaces and a
    // lone '#'.
    writeSeed("translation_file", "comments", "# header\r\nFirst text # note\r\n\r\n  Second  \r\n#\r\nThird\r\n");
    writeSeed("translation_file", "utf16", utf16(u"\u00c4ra\r\nLoobu\r\n"));

    // Each seed starts with one byte, 0, 1, 2 or 3, followed by CRLF-separated numbers: 13 for
    // eventform, 12 for alarmform and 4 each for queryform and mainform.
    writeSeed("window_parameter_files", "eventform",
              QByteArray(1, '\0') + "100\r\n50\r\n900\r\n400\r\n20\r\n60\r\n120\r\n200\r\n300\r\n400\r\n500\r\n600\r\n80\r\n");
    // The length is given because QByteArray built from a char pointer stops at the first NUL.
    // That matters for "\0" in the corrupt seed.
    writeSeed("window_parameter_files", "alarmform",
              QByteArray("\1", 1) + "10\r\n20\r\n800\r\n300\r\n5\r\n50\r\n100\r\n150\r\n200\r\n250\r\n300\r\n90\r\n");
    writeSeed("window_parameter_files", "queryform", QByteArray("\2", 1) + "30\r\n40\r\n640\r\n480\r\n");
    writeSeed("window_parameter_files", "mainform", QByteArray("\3", 1) + "100\r\n80\r\n1280\r\n800\r\n");
    // The third line is the word "wide" where the other seeds have a number, and only six lines
    // follow.
    writeSeed("window_parameter_files", "corrupt", QByteArray("\0", 1) + "100\r\n50\r\nwide\r\n400\r\n20\r\n10\r\n");

    // Name and value lines in pairs up to END. fix_set uses bare '\n' and has a pair after END.
    writeSeed("movie_variable_files", "cfg",
              QByteArray("\1", 1) + "u.1.lim\r\n120\r\nu.2.lim\r\n80.5\r\nmode\r\nauto\r\nEND\r\n");
    writeSeed("movie_variable_files", "fix_set", QByteArray("\0", 1) + "v1\nON\nv2\nEND\nv3\n7\n");

    // Tab-separated commands with a comment line, one CRLF line, an empty line and a Windows path.
    writeSeed("trace_commands_file", "schema",
              "# demo schematic\nregisterlevel\t_level0.u\nsenddata\t_level0.u.8\nbind\tu.Q1\t201\n"
              "loaded\tmap\r\nopenfile\tC:\\Data\\x.txt\n\nsetcontrol\t_level0.u.Q1\n");
    writeSeed("trace_commands_file", "escapes", "\xef\xbb\xbf" "cmd\\tname\targ\\n\\\\ two\ncommand only\n");
}

} // namespace

// Each family writes only into its own target folders, so the calls below touch separate files. A
// missing argument exits with 2, before anything is written.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    // The folder argument is taken in the local 8-bit encoding. Every seed is written below it.
    g_root = QString::fromLocal8Bit(argv[1]);
    eventSeeds();
    alarmSeeds();
    controlSeeds();
    tableSeeds();
    querySeeds();
    serverLogSeeds();
    signalSeeds();
    fileSeeds();
    return 0;
}
