// A valid stream of messages of one family, with garbage interleaved (truncated copies
// of the family's messages and messages of sub-types nobody knows), must leave the
// client exactly as the valid stream alone does: same rows in every list, same records,
// same messages sent to the server. Every truncated message is reported with an
// "EXCEPT" line. Several hundred seeded random streams per family.
#include "alarms/AlarmMessages.h"
#include "app/ClientContext.h"
#include "events/Event.h"
#include "fuzz/support/ClientReset.h"
#include "fuzz/support/FuzzClient.h"
#include "fuzz/support/LinkInput.h"
#include "fuzz/support/StubPlayer.h"
#include "link/ProtocolExchange.h"
#include "link/LinkTestSupport.h"
#include "sim/SimMessages.h"
#include "tables/TableClassUnit.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

namespace {

using Rng = std::mt19937;

// Precondition: n > 0, since the modulo by zero is undefined. For example, pick(rng, 6) gives 0 to
// 5.
int pick(Rng &rng, int n) { return int(rng() % unsigned(n)); }
// True when a pick below 100 falls under percent, so chance(rng, 75) holds for picks 0 to 74.
bool chance(Rng &rng, int percent) { return pick(rng, 100) < percent; }

// One step of a stream: a message from the server, or something the operator does.
struct Step
{
    // A step uses either message or action. apply runs the action whenever it is set and ignores
    // the message then.
    QByteArray message;
    std::function<void(ClientContext &)> action;
};

Step message(const QByteArray &m) { return Step{m, {}}; }
Step action(std::function<void(ClientContext &)> a) { return Step{{}, std::move(a)}; }

// Counts only level-0 lines that start with "EXCEPT", the lines written for messages that were cut
// short.
struct ExceptCounter : ClientLogWatcher
{
    int lines = 0;
    void logLine(int level, const QString &text) override
    {
        if (level == 0 && text.startsWith(QLatin1String("EXCEPT")))
            ++lines;
    }
};

// Every cell of a model, row by row.
QStringList dumpModel(const QAbstractItemModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells << model.index(r, c).data().toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// The trailing e, i and * marks make the empty, invalid and imprecise flags show in a dump, so two
// times that differ only in a flag still compare unequal.
QString timeText(const vantatime &t)
{
    return QStringLiteral("%1-%2-%3 %4:%5:%6.%7%8%9%10")
        .arg(t.year)
        .arg(t.month)
        .arg(t.day)
        .arg(t.hour)
        .arg(t.minute)
        .arg(t.second)
        .arg(t.milliseconds)
        .arg(QLatin1String(t.empty ? "e" : ""), QLatin1String(t.invalid ? "i" : ""),
             QLatin1String(t.imprecise ? "*" : ""));
}

// The day stays within 1 to 28, which every month holds. The flags are set before setFields is
// called.
vantatime randomTime(Rng &rng)
{
    vantatime t;
    t.imprecise = chance(rng, 10);
    t.invalid = chance(rng, 5);
    t.setFields(pick(rng, 24), pick(rng, 60), pick(rng, 60), 1 + pick(rng, 28), 1 + pick(rng, 12), 26);
    t.milliseconds = quint16(pick(rng, 1000));
    return t;
}

// The eight words include an empty string and one word given as UTF-8 bytes.
QString randomText(Rng &rng)
{
    static const char *const words[] = {"North", "Feeder", "Bay 1", "110 kV", "High", "", "Q1", "\xc3\xb5lm"};
    return QString::fromUtf8(words[pick(rng, 8)]);
}

// A message family: how to set the client up, its valid messages, its known sub-types
// (for the unknown-sub-type garbage) and the observable state to compare.
struct Family
{
    const char *name;
    std::function<void(ClientContext &)> setup;
    std::function<Step(Rng &)> valid;
    // garbage appends a byte missing from the known list to one of these prefixes to build a
    // message of an unknown sub-type.
    std::vector<std::pair<QByteArray, QByteArray>> subTypes;   // base prefix, known sub-type bytes
    std::function<QStringList(ClientContext &)> dump;
    // What the family's fuzz target does between two inputs to start the next one from
    // a client as new (fuzz/support/ClientReset.h); `setup` follows it.
    std::function<void(ClientContext &)> reset;
};

// ---- events -----------------------------------------------------------------------------------

Step eventStep(Rng &rng)
{
    // Shares over 100 picks: 55 event records, 25 'E','d' messages, 4 'Er' clears, 8 'Ey' or 'Ez',
    // 4 row acknowledgements and 4 quick acknowledgements.
    const int kind = pick(rng, 100);
    if (kind < 55) {
        EventRecordMessage m;
        // 'E' fills three of the six slots, so it is drawn half the time.
        static const char lists[] = {'E', 'E', 'E', 'H', 'N', 'X'};
        m.list = lists[pick(rng, 6)];
        m.soundMark = chance(rng, 50) ? 's' : 0;
        Event &e = m.event;
        e.eventId = 1 + pick(rng, 40);
        e.objectId = 200 + pick(rng, 4);
        e.eventTime = randomTime(rng);
        e.priority = qint16(pick(rng, 6));
        e.signalKind = qint16(pick(rng, 4));
        e.eventType = qint16(pick(rng, 21));
        e.station = randomText(rng);
        e.statusText = randomText(rng);
        e.name = randomText(rng);
        e.value = pick(rng, 1000) / 8.0;
        e.flags = qint16(pick(rng, 0x40));
        e.bay = randomText(rng);
        e.voltageClass = randomText(rng);
        e.unit = randomText(rng);
        e.alarm = qint16(pick(rng, 2));
        // 80 percent of the time the acknowledgement time keeps its default.
        e.ackTime = chance(rng, 20) ? randomTime(rng) : e.ackTime;
        return message(eventRecordMessage(m));
    }
    if (kind < 80) {
        MessageWriter w{'E', 'd'};
        w.writeInt(1 + pick(rng, 40));
        writeTime(w, randomTime(rng));
        return message(w.bytes());
    }
    if (kind < 84)
        return message(QByteArray("Er") + "EHN"[pick(rng, 3)]);
    if (kind < 92)
        return message(QByteArray(chance(rng, 50) ? "Ey" : "Ez") + "HN"[pick(rng, 2)]);
    // Rows run from 0 to 11 and may be past the end of the list.
    const int row = pick(rng, 12);
    if (kind < 96)
        return action([row](ClientContext &c) { c.events.current.acknowledgeRow(row); });
    return action([row](ClientContext &c) { c.events.acknowledgeQuick(row); });
}

// For the current, history and object frames this records the mode, every model row and each
// event's id, acknowledgement time and kind text, then the ids in the quick list.
QStringList dumpEvents(ClientContext &c)
{
    QStringList out;
    for (ServerEventFrame *f : {static_cast<ServerEventFrame *>(&c.events.current),
                                static_cast<ServerEventFrame *>(&c.events.history),
                                static_cast<ServerEventFrame *>(&c.events.object)}) {
        out << QStringLiteral("list %1").arg(f->mode());
        out << dumpModel(f->model());
        const LinkedListEvent &list = f->events();
        for (int i = 0; i < list.count(); ++i) {
            const Event *e = list.eventAt(i);
            out << QStringLiteral("%1 ack %2 kind %3").arg(e->eventId).arg(timeText(e->ackTime)).arg(e->kindText);
        }
    }
    for (int i = 0; i < c.events.quickEventList.count(); ++i)
        out << QStringLiteral("quick %1").arg(c.events.quickEventList.at(i)->eventId);
    return out;
}

// ---- alarms -----------------------------------------------------------------------------------

const qint32 kAlarmSignals[] = {101, 102, 103, 201, 202, 999};

Step alarmStep(Rng &rng)
{
    // Shares: 15 alarm lists of 0 to 4 entries, 40 alarm changes, 20 analog values, 17 digital
    // states, 5 single deletes and 3 deletes of every normal alarm.
    const int kind = pick(rng, 100);
    if (kind < 15) {
        std::vector<AlarmListEntry> entries;
        const int n = pick(rng, 5);
        for (int i = 0; i < n; ++i) {
            AlarmListEntry e;
            e.id.number = kAlarmSignals[pick(rng, 6)];
            e.id.stationId = 1 + pick(rng, 3);
            e.id.groupId = 7;
            e.id.name = randomText(rng);
            e.start = randomTime(rng);
            e.end = randomTime(rng);
            // 60 percent of entries have an empty end.
            e.end.empty = chance(rng, 60);
            e.priority = quint16(pick(rng, 5));
            entries.push_back(e);
        }
        return message(alarmListMessage(entries));
    }
    if (kind < 55)
        return message(alarmChangeMessage({kAlarmSignals[pick(rng, 6)], randomTime(rng), quint8(pick(rng, 2))}));
    if (kind < 75) {
        static const float values[] = {5.f, 50.f, 95.f};
        static const quint16 statuses[] = {0, 0x0002, 0x0004, 0x0008};
        return message(SimMessages::analogValue(pick(rng, 3), values[pick(rng, 3)], statuses[pick(rng, 4)], 2, -1));
    }
    if (kind < 92) {
        const int index = pick(rng, 2);
        return message(SimMessages::digitalState(index, pick(rng, 4), 0x0001, 2, index, 0));
    }
    // Positions run from 0 to 5.
    const int position = pick(rng, 6);
    if (kind < 97)
        return action([position](ClientContext &c) { c.alarms.deleteIfNormal(position); });
    return action([](ClientContext &c) { c.alarms.deleteAllNormal(); });
}

QStringList dumpAlarms(ClientContext &c)
{
    // Alongside the model rows, the dump holds the active and total counts and each alarm's key,
    // kind, flags, ended and active state, times and priority.
    QStringList out = dumpModel(c.alarms.model());
    out << QStringLiteral("active %1 of %2").arg(c.alarms.activeCount()).arg(c.alarms.totalCount());
    c.alarms.alarms.forEach([&](TAlarm *a) {
        out << QStringLiteral("%1 kind %2 flags %3 ended %4 active %5 start %6 end %7 prio %8")
                   .arg(a->signalKey)
                   .arg(a->signalKind)
                   .arg(a->stateFlags)
                   .arg(a->ended)
                   .arg(a->active)
                   .arg(timeText(a->startTime), timeText(a->endTime))
                   .arg(a->priority);
    });
    return out;
}

// ---- controls ---------------------------------------------------------------------------------

Step controlStep(Rng &rng)
{
    const int index = pick(rng, 3);   // 2: no such control
    // Shares: 20 'a', 12 'j' with three strings, 15 'k' (value 1 seven times in ten), 8 'o' with 0
    // to 2 strings, 10 digital states and 35 operator actions chosen evenly among six.
    const int kind = pick(rng, 100);
    if (kind < 20) {
        static const quint16 flags[] = {0, 0x0001, 0x0002, 0x0200};
        return message(MessageWriter{'W', 'C', 'a'}.writeWord(index).writeWord(pick(rng, 4)).writeWord(flags[pick(rng, 4)]).bytes());
    }
    if (kind < 32)
        return message(MessageWriter{'W', 'C', 'j'}
                           .writeWord(index)
                           .writeWord(pick(rng, 2))
                           .writeString(randomText(rng))
                           .writeString(randomText(rng))
                           .writeString(randomText(rng))
                           .bytes());
    if (kind < 47)
        return message(MessageWriter{'W', 'C', 'k'}.writeWord(index).writeWord(chance(rng, 70) ? 1 : 0).bytes());
    if (kind < 55) {
        MessageWriter w{'W', 'C', 'o'};
        const int n = pick(rng, 3);
        w.writeWord(index).writeWord(n);
        for (int i = 0; i < n; ++i)
            w.writeString(randomText(rng));
        return message(w.bytes());
    }
    if (kind < 65) {
        const int d = pick(rng, 2);
        return message(SimMessages::digitalState(d, pick(rng, 4), quint16(pick(rng, 2)), 2, d, 0));
    }
    const int argument = pick(rng, 4);
    switch (pick(rng, 6)) {
    case 0: return action([index](ClientContext &c) { c.controlCommands.requestControl(index); });
    case 1: return action([index, argument](ClientContext &c) { c.controlCommands.takeLock(index, argument & 1); });
    case 2:
        return action([index, argument](ClientContext &c) {
            // Actions that need a Control do nothing when at(index) returns null.
            if (Control *ctl = c.controls.at(index))
                c.controlCommands.execute(*ctl, argument);
        });
    case 3:
        return action([index](ClientContext &c) {
            if (Control *ctl = c.controls.at(index))
                c.controlCommands.close(*ctl, true, QStringLiteral("closed"));
        });
    case 4:
        return action([index](ClientContext &c) {
            if (Control *ctl = c.controls.at(index))
                c.controlCommands.chooseReadOnly(*ctl);
        });
    default:
        return action([index](ClientContext &c) {
            if (Control *ctl = c.controls.at(index))
                c.controlCommands.chooseTakeOver(*ctl);
        });
    }
}

QStringList dumpControls(ClientContext &c)
{
    QStringList out;
    for (int i = 0; i < c.controls.size(); ++i) {
        const Control *ctl = c.controls.at(i);
        out << QStringLiteral("%1 state %2 flags %3 open %4 lock %5 ro %6 pending %7 result %8 executed %9 bans %10")
                   .arg(ctl->id.number)
                   .arg(ctl->state)
                   .arg(ctl->flags)
                   .arg(ctl->openState)
                   .arg(ctl->lockHeld)
                   .arg(ctl->readOnly)
                   .arg(ctl->commandPending)
                   .arg(ctl->resultReported)
                   .arg(ctl->executed)
                   .arg(ctl->banTexts.join(QLatin1Char('/')));
    }
    return out;
}

// ---- tables -----------------------------------------------------------------------------------

ASignalTable randomTable(Rng &rng)
{
    // Ids run from 10 to 14, one of which is the table id 12 used by loadedTable. Each table has 1
    // to 4 columns over signals 101 to 103.
    ASignalTable t;
    t.Id = 10 + pick(rng, 5);
    t.Name = randomText(rng);
    t.GroupId = 7;
    t.Flags = quint16(pick(rng, 256));
    t.AutosaveInterval = quint8(pick(rng, 5));
    const int n = 1 + pick(rng, 4);
    for (int i = 0; i < n; ++i) {
        Cols c;
        c.SignalId = 101 + pick(rng, 3);
        c.Name = randomText(rng);
        c.Unit = randomText(rng);
        c.SignalName = randomText(rng);
        c.Colour = pick(rng, 8);
        c.StationId = 1 + pick(rng, 3);
        c.Decimals = quint16(pick(rng, 4));
        c.Flags = quint16(pick(rng, 256));
        c.MinValue = float(pick(rng, 10));
        c.MaxValue = float(pick(rng, 100));
        t.Columns.append(c);
    }
    return t;
}

Step tableStep(Rng &rng)
{
    // Shares: 12 'Tl' catalogues of 0 to 2 tables, 3 'Ti', 3 'Tr', 22 'Tg' sample blocks, 22 0xD3
    // sample blocks, 8 0xD2, 8 'Tz', 6 'Ty', 9 range requests and 7 transfer cancels.
    const int kind = pick(rng, 100);
    if (kind < 12) {
        MessageWriter w{'T', 'l'};
        const int n = pick(rng, 3);
        w.writeWord(n);
        for (int i = 0; i < n; ++i)
            writeCatalogueTable(w, randomTable(rng));
        return message(w.bytes());
    }
    if (kind < 15)
        return message(QByteArray("Ti"));
    if (kind < 18)
        return message(QByteArray("Tr"));
    if (kind < 40) {
        MessageWriter w{'T', 'g'};
        const int n = pick(rng, 4);
        // The table id 12 matches loadedTable, which the family setup loads.
        w.writeInt(12).writeWord(n);
        for (int i = 0; i < n; ++i) {
            // Nine times in ten the signal is 101 or 102, which loadedTable has columns for;
            // otherwise it is 999.
            w.writeInt(chance(rng, 90) ? 101 + pick(rng, 2) : 999);
            w.writeSingle(float(pick(rng, 100))).writeSingle(float(pick(rng, 100)));
            w.writeSingle(float(pick(rng, 100))).writeSingle(float(pick(rng, 100)));
            writeTime(w, randomTime(rng));
        }
        return message(w.bytes());
    }
    if (kind < 62) {
        MessageWriter w{'T', char(0xD3)};
        const int n = pick(rng, 4);
        w.writeInt(n);
        for (int i = 0; i < n; ++i) {
            w.writeInt(chance(rng, 90) ? 101 + pick(rng, 2) : 999);
            for (int v = 0; v < 4; ++v)
                w.writeDouble(pick(rng, 1000) / 4.0);
            w.writeInt(0);
            // The value lies from 46000 up to 46000 + 1999/1440. For example, a pick of 720 gives
            // 46000.5.
            w.writeDouble(46000 + pick(rng, 2000) / 1440.0);
        }
        return message(w.bytes());
    }
    if (kind < 70)
        return message(MessageWriter{'T', char(0xD2)}.writeInt(pick(rng, 1000)).writeInt(pick(rng, 3600)).bytes());
    if (kind < 78)
        return message(QByteArray("Tz"));
    if (kind < 84)
        return message(QByteArray("Ty"));
    const double start = 46000 + pick(rng, 2000) / 1440.0;
    if (kind < 93)
        return action([start](ClientContext &c) { c.chartData.requestRange(start, start + 1); });
    return action([](ClientContext &c) { c.chartData.cancelTransfer(); });
}

// Table 12 with columns for signals 101 and 102 only.
ASignalTable loadedTable()
{
    ASignalTable t;
    t.Id = 12;
    t.Name = QStringLiteral("Feeders");
    for (qint32 signal : {101, 102}) {
        Cols c;
        c.SignalId = signal;
        c.Name = QStringLiteral("Column %1").arg(signal);
        t.Columns.append(c);
    }
    return t;
}

QStringList dumpTables(ClientContext &c)
{
    QStringList out;
    for (int i = 0; i < c.tables.count(); ++i) {
        const ASignalTable &t = c.tables.at(i);
        QStringList cols;
        for (const Cols &col : t.Columns)
            cols << QStringLiteral("%1:%2:%3:%4:%5:%6:%7:%8:%9")
                        .arg(col.SignalId)
                        .arg(col.Name, col.Unit, col.SignalName)
                        .arg(col.Colour)
                        .arg(col.StationId)
                        .arg(col.Decimals)
                        .arg(col.Flags)
                        .arg(double(col.MaxValue));
        out << QStringLiteral("table %1 %2 %3 %4 %5 [%6]")
                   .arg(t.Id)
                   .arg(t.Name)
                   .arg(t.GroupId)
                   .arg(t.Flags)
                   .arg(t.AutosaveInterval)
                   .arg(cols.join(QLatin1Char(',')));
    }
    // Sample times are printed with 17 significant digits, so any two distinct doubles print
    // differently.
    const SampleStore &store = c.chartData.store();
    for (int col = 0; col < store.columnCount(); ++col) {
        const SampleSeries &s = store.column(col);
        for (int i = 0; i < s.size(); ++i)
            out << QStringLiteral("sample %1 %2 %3 %4 %5 %6")
                       .arg(col)
                       .arg(s.time(i), 0, 'g', 17)
                       .arg(s.value(SampleSeries::Val, i))
                       .arg(s.value(SampleSeries::Avg, i))
                       .arg(s.value(SampleSeries::Min, i))
                       .arg(s.value(SampleSeries::Max, i));
    }
    // The dump also holds the transfer counters, state and requested range, because garbage that
    // moved only these would leave the tables and samples unchanged.
    out << QStringLiteral("expected %1 samples %2").arg(c.chartData.expectedCount).arg(store.sampleCount());
    out << QStringLiteral("transfer %1 since request %2 bad times %3 range %4 %5")
               .arg(int(c.chartData.transferState()))
               .arg(c.chartData.pointsSinceRequest)
               .arg(c.chartData.badTimeSamples())
               .arg(c.chartData.requestedStart, 0, 'g', 17)
               .arg(c.chartData.requestedEnd, 0, 'g', 17);
    return out;
}

// ---- queries ----------------------------------------------------------------------------------

// Query rows in the layout of a server version and protocol version.
Step queryStep(Rng &rng, int protocol, qint32 serverVersion)
{
    // Shares: 60 rows, half analog and half digital, in the given protocol and server layout; 15
    // 'b' messages for 'A' or 'D'; 10 filter lists; and 15 new queries.
    const int kind = pick(rng, 100);
    if (kind < 60) {
        SimMessages::QueryRow r;
        r.row = pick(rng, 20);
        r.number = 101 + pick(rng, 3);
        r.station = 1 + pick(rng, 3);
        r.group = 7;
        r.name = randomText(rng);
        r.stationName = randomText(rng);
        const int comments = pick(rng, 4);
        for (int i = 0; i < comments; ++i)
            r.comments << randomText(rng);
        r.priority = pick(rng, 5);
        r.bay = randomText(rng);
        r.voltageClass = randomText(rng);
        r.calculated = chance(rng, 20);
        r.value = float(pick(rng, 1000)) / 4;
        r.normalValue = float(pick(rng, 100));
        r.status = quint16(pick(rng, 0x400));
        r.kind = pick(rng, 7);
        r.pseudoMode = pick(rng, 4);
        r.statusText = randomText(rng);
        r.normalStatusText = randomText(rng);
        return message(chance(rng, 50) ? SimMessages::analogQueryRow(r, protocol, serverVersion)
                                       : SimMessages::digitalQueryRow(r, serverVersion));
    }
    if (kind < 75) {
        MessageWriter w{'W', chance(rng, 50) ? 'A' : 'D', 'b'};
        w.writeWord(pick(rng, 20));
        writeTime(w, randomTime(rng));
        return message(w.bytes());
    }
    if (kind < 85) {
        QStringList bays, classes;
        // Each name gets its countdown number as a suffix, so names within one list differ even
        // when the same word is drawn twice. A pick of 2 gives word+"2", then word+"1".
        for (int i = pick(rng, 3); i > 0; --i)
            bays << randomText(rng) + QString::number(i);
        for (int i = pick(rng, 3); i > 0; --i)
            classes << randomText(rng) + QString::number(i);
        return message(SimMessages::filterLists(bays, classes));
    }
    const bool digital = chance(rng, 50);
    return action([digital](ClientContext &c) { c.queries.sendQuery(fuzzclient::queryOverAll(digital ? QueryKind::Digital : QueryKind::Analog)); });
}

QStringList dumpQueries(ClientContext &c)
{
    QStringList out;
    for (const auto &r : c.queries.results()) {
        // Each result's model is flushed before it is dumped, so lines it holds back are included.
        r->model().flush();
        out << QStringLiteral("result %1 %2 | %3").arg(r->key()).arg(r->caption(), r->infoText());
        out << dumpModel(r->model());
    }
    out << QStringLiteral("bays ") + c.queryFilters.bayNames.join(QLatin1Char('/'));
    out << QStringLiteral("classes ") + c.queryFilters.voltageClassNames.join(QLatin1Char('/'));
    return out;
}

// ---- server log -------------------------------------------------------------------------------

Step serverLogStep(Rng &rng)
{
    const int kind = pick(rng, 100);
    // Shares: 80 lines, each a word plus a number, 10 '2z' messages and 10 '2r' messages.
    if (kind < 80)
        return message(MessageWriter{'2', 'h'}.writeString(randomText(rng) + QString::number(pick(rng, 100))).bytes());
    if (kind < 90)
        return message(QByteArray("2z"));
    return message(QByteArray("2r"));
}

QStringList dumpServerLog(ClientContext &c) { return c.serverLog.model().lines(); }

// The filter lists ('W',0x0B) reach the client context as the link registers them.
void registerFilterLists(ClientContext &c)
{
    c.dispatcher.registerWHandler(char(0x0B), [&c](MessageReader &r) {
        ProtocolExchange::handleQueryFilterLists(r, c.queryFilters);
    });
}

// ---- signals ----------------------------------------------------------------------------------

// The movie of the signals family: what each of its variables was last set to.
class RecordingPlayer : public fuzzclient::StubPlayer
{
public:
    void setVariable(const QString &path, const QString &value) override { variables[path] = value; }
    // An ordered map, so the dump lists the variables in the same order on every client.
    std::map<QString, QString> variables;
};

// Creates the player on the first call and parents it to c, so it lives exactly as long as the
// context. Later calls return the same player. The cast holds only while the installed player is
// one this function made.
RecordingPlayer &signalPlayer(ClientContext &c)
{
    if (!c.liveSignals.wiring.player) {
        auto *player = new RecordingPlayer;
        player->setParent(&c);
        c.liveSignals.setPlayer(player);
    }
    return *static_cast<RecordingPlayer *>(c.liveSignals.wiring.player);
}

// Numbers with bound elements (see bindPlantElements), and 104, 203 without.
const qint32 kSignalNumbers[] = {101, 102, 103, 104, 201, 202, 203, 0, 7};

// Nine significant digits are enough to tell any two floats apart.
QString floatText(float v) { return QString::number(double(v), 'g', 9); }

SimAnalog randomAnalog(Rng &rng)
{
    SimAnalog a;
    // Indices 0 to 3 give 101 to 104. The digital signals below use indices 4 to 6, which give 201
    // to 203.
    a.number = kSignalNumbers[pick(rng, 4)];
    a.name = randomText(rng);
    a.station = 1 + pick(rng, 3);
    a.group = 7;
    a.unit = chance(rng, 70) ? QStringLiteral("A") : QString();
    a.unitText = chance(rng, 30) ? randomText(rng) : QString();
    a.bay = randomText(rng);
    a.voltageClass = randomText(rng);
    a.priority = pick(rng, 5);
    a.digits = pick(rng, 4);
    a.calculated = chance(rng, 20);
    a.measurementAllowed = chance(rng, 80);
    a.pseudoMode = pick(rng, 3);
    a.alarmMin = float(pick(rng, 20));
    a.alarmMax = float(80 + pick(rng, 20));
    a.scaleLow = float(pick(rng, 10));
    a.scaleHigh = float(100 + pick(rng, 100));
    return a;
}

SimDigital randomDigital(Rng &rng)
{
    SimDigital d;
    d.number = kSignalNumbers[4 + pick(rng, 3)];
    d.name = randomText(rng);
    d.station = 1 + pick(rng, 3);
    d.group = 7;
    d.stateText1 = randomText(rng);
    d.stateText2 = randomText(rng);
    d.onCommandText = chance(rng, 20) ? QStringLiteral("*") : randomText(rng);
    d.offCommandText = randomText(rng);
    d.bay = randomText(rng);
    d.voltageClass = randomText(rng);
    d.priority = pick(rng, 5);
    d.calculated = chance(rng, 20);
    d.measurementAllowed = chance(rng, 80);
    d.pseudoMode = pick(rng, 3);
    d.normalState = 1 + pick(rng, 2);
    return d;
}

Step signalStep(Rng &rng)
{
    using namespace SimMessages;
    static const quint16 analogStatuses[] = {0x1000, 0x1004, 0x1008, 0x1010, 0x1400, 0x1800, 0x0000, 0x1202, 0x9000};
    static const quint16 digitalStatuses[] = {0x1000, 0x1001, 0x0002, 0x1200, 0x9000};
    // Shares: 25 analog values, 4 raw analog values, 20 digital states, 6 output values, 4 output
    // locks, 4 measurement permissions, 5 full and 3 old analog definitions, 4 digital and 2
    // output definitions, 3 deletions, 3 counts, 6 trend ticks, 7 bindings, 2 refreshes and 2
    // resends.
    const int kind = pick(rng, 100);
    if (kind < 25)
        return message(analogValue(pick(rng, 4), float(pick(rng, 400)) / 4, analogStatuses[pick(rng, 9)], pick(rng, 3),
                                   pick(rng, 2) - 1));
    if (kind < 29)
        return message(analogValueRaw(pick(rng, 3), 86400 * 9000 + pick(rng, 86400), 0x1C00, 2, -1));
    if (kind < 49)
        return message(digitalState(pick(rng, 3), pick(rng, 4), digitalStatuses[pick(rng, 5)], pick(rng, 3),
                                    pick(rng, 3) - 1, quint16(pick(rng, 2))));
    if (kind < 55)
        return message(outputValue(pick(rng, 2), float(pick(rng, 100)), quint16(pick(rng, 4)), chance(rng, 50)));
    if (kind < 59)
        return message(outputLock(pick(rng, 2), chance(rng, 50)));
    if (kind < 63)
        return message(measurementAllowed(chance(rng, 50) ? 'A' : 'D', pick(rng, 3), chance(rng, 50)));
    if (kind < 68)
        return message(analogDefinitionFull(pick(rng, 4), randomAnalog(rng), pick(rng, 2) - 1));
    if (kind < 71)
        return message(analogDefinitionOld(pick(rng, 4), randomAnalog(rng), float(pick(rng, 100)), -1));
    if (kind < 75)
        return message(digitalDefinition(pick(rng, 3), pick(rng, 3) - 1, randomDigital(rng)));
    if (kind < 77) {
        SimOutput o;
        o.number = 401 + pick(rng, 2);
        o.name = randomText(rng);
        o.station = 1;
        o.group = 7;
        o.outputNumber = pick(rng, 20);
        return message(outputDefinition(pick(rng, 2), pick(rng, 3) - 1, o));
    }
    if (kind < 80)
        return message(signalDeleted(chance(rng, 50) ? 'A' : 'D', pick(rng, 3)));
    if (kind < 83)
        return message(signalCount("AD+"[pick(rng, 3)], pick(rng, 4)));
    if (kind < 89)
        return action([](ClientContext &c) { c.liveSignals.analog.trendTick(); });
    // The signal is drawn from all nine numbers, including 0 and 7.
    const qint32 signal = kSignalNumbers[pick(rng, 9)];
    if (kind < 96) {
        // Element names run from x0 to x2. Each binding either subscribes (six times in ten) or
        // unsubscribes.
        const QString element = QStringLiteral("x%1").arg(pick(rng, 3));
        const bool subscribe = chance(rng, 60);
        return action([element, subscribe, signal](ClientContext &c) {
            c.schema.levels.bind(element, subscribe, signal, BindingEntry::MovieElement, 0);
        });
    }
    if (kind < 98)
        return action([](ClientContext &c) { c.liveSignals.refreshAll(); });
    return action([signal](ClientContext &c) { c.liveSignals.resendSignal(signal); });
}

QString listLine(const char *name, const SignalListBase &list)
{
    return QStringLiteral("%1 size %2 expected %3 received %4 loaded %5")
        .arg(QLatin1String(name))
        .arg(list.size())
        .arg(list.expectedCount())
        .arg(list.receivedCount())
        .arg(list.loaded());
}

QString idText(const TId &id)
{
    return QStringLiteral("%1/%2/%3/%4").arg(id.number).arg(id.stationId).arg(id.groupId).arg(id.name);
}

// The lists with every signal's definition and live state, the controls (digital
// deletions take theirs away), every element binding with its display state, and what
// the movie's variables were last set to.
QStringList dumpSignals(ClientContext &c)
{
    // Each line joins every field with '|', so a difference in any one definition or state field
    // shows up.
    const LiveSignals &live = c.liveSignals;
    QStringList out{listLine("analog", live.analog), listLine("digital", live.digital),
                    listLine("outputs", live.outputs), listLine("controls", c.controls),
                    QStringLiteral("data ready %1").arg(c.signalLists.dataReady())};
    for (const auto &s : live.analog)
        out << QStringList{QStringLiteral("analog"), QString::number(s->index), idText(s->id),
                           QString::number(s->defined), QString::number(s->fullDefinition), floatText(s->value),
                           QString::number(s->rawValue), QString::number(s->status), QString::number(s->pseudoMode),
                           QString::number(s->measurementAllowed), QString::number(s->digits),
                           QString::number(s->outputIndex), QString::number(s->trendCountdown),
                           QString::number(s->refreshPending), QString::number(s->calculated), s->unit,
                           QString::number(s->priority), floatText(s->deadband), floatText(s->alarmMin),
                           floatText(s->alarmMax), floatText(s->criticalMin), floatText(s->criticalMax), s->bay,
                           s->voltageClass, s->unitText, floatText(s->scaleLow), floatText(s->scaleHigh)}
                   .join(QLatin1Char('|'));
    for (const auto &s : live.digital)
        out << QStringList{QStringLiteral("digital"), QString::number(s->index), idText(s->id),
                           QString::number(s->defined), QString::number(s->state), QString::number(s->status),
                           QString::number(s->quality), QString::number(s->pseudoMode),
                           QString::number(s->controlIndex), QString::number(s->measurementAllowed),
                           QString::number(s->lastMeasurementAllowed), QString::number(s->refreshPending),
                           QString::number(s->calculated), QString::number(s->priority),
                           QString::number(s->normalState), s->stateText1, s->stateText2, s->onCommandText,
                           s->offCommandText, s->bay, s->voltageClass}
                   .join(QLatin1Char('|'));
    for (const auto &o : live.outputs)
        out << QStringList{QStringLiteral("output"), QString::number(o->index), idText(o->id),
                           QString::number(o->defined), QString::number(o->analogIndex),
                           QString::number(o->outputNumber), floatText(o->lastValue), floatText(o->newValue),
                           QString::number(o->useFormula), QString::number(o->flags), QString::number(o->lockState)}
                   .join(QLatin1Char('|'));
    for (const auto &ctl : c.controls)
        out << QStringLiteral("control %1 %2 digital %3 state %4 executed %5")
                   .arg(ctl->index)
                   .arg(idText(ctl->id))
                   .arg(ctl->digitalIndex)
                   .arg(ctl->state)
                   .arg(ctl->executed);
    for (const BindingEntry &e : c.schema.levels.entries())
        out << QStringLiteral("element %1 signal %2 kind %3 level %4 active %5 code %6 unit sent %7 unit in value %8")
                   .arg(e.elementName())
                   .arg(e.signalNumber())
                   .arg(e.elementKind())
                   .arg(e.movieLevel())
                   .arg(e.active())
                   .arg(e.lastCode)
                   .arg(e.unitSent)
                   .arg(e.unitInValue);
    // Calling signalPlayer here also installs the player if setup has not done so.
    for (const auto &[variable, value] : signalPlayer(c).variables)
        out << variable + QStringLiteral(" = ") + value;
    return out;
}

// ---- the families -----------------------------------------------------------------------------

const std::vector<Family> &families()
{
    // The position in this list gives the test parameter and with it every stream seed, so
    // inserting a family shifts the seeds of every family after it.
    static const std::vector<Family> all{
        {"events", {}, eventStep, {{"E", "hdryz"}}, dumpEvents, fuzzclient::resetEvents},
        {"events_by_id",
         [](ClientContext &c) {
             c.config.EventsSortedByID = true;
             // The sort setting takes effect only once applyConfiguration runs.
             c.events.applyConfiguration();
         },
         eventStep, {{"E", "hdryz"}}, dumpEvents, fuzzclient::resetEvents},
        {"alarms", [](ClientContext &c) { c.alarms.setAutoDelete(true); }, alarmStep, {{"@", "gh"}}, dumpAlarms,
         fuzzclient::resetAlarms},
        {"alarms_kept", [](ClientContext &c) { c.alarms.setAutoDelete(false); }, alarmStep, {{"@", "gh"}}, dumpAlarms,
         fuzzclient::resetAlarms},
        {"controls", {}, controlStep, {{"WC", "ngajko"}}, dumpControls, fuzzclient::resetControls},
        {"tables", [](ClientContext &c) { c.chartData.loadTable(loadedTable()); }, tableStep,
         {{"T", "ilrgzy\xD2\xD3"}}, dumpTables, fuzzclient::resetTables},
        {"queries",
         [](ClientContext &c) {
             registerFilterLists(c);
             // The query is sent at setup so that a result exists for incoming rows to land in.
             c.queries.sendQuery(fuzzclient::queryOverAll(QueryKind::Analog));
         },
         [](Rng &rng) { return queryStep(rng, 2, 5280012); }, {{"W\x0B", "l"}}, dumpQueries, fuzzclient::resetQueries},
        {"queries_older_server",
         [](ClientContext &c) {
             registerFilterLists(c);
             // Protocol 0 and server version 5280000 match the layout the step generator below
             // uses for rows.
             c.version.ProtVersionToUse = 0;
             c.version.serverVersionNumber = 5280000;
             c.queries.sendQuery(fuzzclient::queryOverAll(QueryKind::Analog));
         },
         [](Rng &rng) { return queryStep(rng, 0, 5280000); }, {{"WA", "anxgd1cblo"}, {"WD", "angd1cblo"}},
         dumpQueries, fuzzclient::resetQueries},
        {"server_log", {}, serverLogStep, {{"2", "hrz"}}, dumpServerLog, fuzzclient::resetServerLog},
        {"signals",
         [](ClientContext &c) {
             signalPlayer(c);
             fuzzclient::bindPlantElements(c);
         },
         signalStep, {{"WA", "anxgd1cblo"}, {"WD", "angd1cblo"}, {"W+", "ngak"}}, dumpSignals,
         [](ClientContext &c) {
             fuzzclient::resetSignals(c);
             // The movie of the newly chosen schema starts with none of its variables set.
             signalPlayer(c).variables.clear();
         }},
    };
    return all;
}

// A client with the plant loaded, recording what it sends and counting "EXCEPT" lines.
struct StreamClient
{
    ClientContext ctx;
    linktest::RecordingSender sent;
    ExceptCounter excepts;

    // Once the plant and the family setup are in place, posted events are delivered and the
    // setup's messages are dropped, so a dump holds only what the stream itself sent.
    explicit StreamClient(const Family &family)
    {
        // Log output goes to /dev/null, and the watcher registered at level 0 is what sees the
        // EXCEPT lines.
        ctx.log.setPath(QStringLiteral("/dev/null"));
        ctx.log.setLevel(-1);
        ctx.log.setWatcher(&excepts, 0);
        ctx.sender = &sent;
        fuzzclient::loadPlant(ctx);
        if (family.setup)
            family.setup(ctx);
        QCoreApplication::sendPostedEvents();
        sent.sent.clear();
    }
    // Unregisters the watcher in the destructor body, before any member, including excepts, is
    // destroyed.
    ~StreamClient() { ctx.log.setWatcher(nullptr, -1); }

    void apply(const Step &step)
    {
        if (step.action)
            step.action(ctx);
        else
            fuzzclient::dispatch(ctx, step.message);
    }
    QStringList dump(const Family &family)
    {
        // Settles pending work first, then dumps the family's state and every sent message in hex,
        // in the order sent.
        fuzzclient::settle();
        QStringList out = family.dump(ctx);
        for (const QByteArray &m : sent.sent)
            out << QStringLiteral("sent ") + QString::fromLatin1(m.toHex());
        return out;
    }
};

// Garbage that must change nothing: a valid message of the family cut short, or a
// message of a sub-type the client does not know.
struct Garbage
{
    QByteArray message;
    bool truncated;
};

// Three times in four this returns a valid message cut short; otherwise it returns a message of an
// unknown sub-type.
Garbage garbage(const Family &family, Rng &rng)
{
    if (chance(rng, 75)) {
        Step s;
        // Actions carry no message, so drawing repeats until a message of at least 2 bytes comes
        // up.
        do
            s = family.valid(rng);
        while (s.message.isEmpty() || s.message.size() < 2);
        // A cut that still reaches the handler (past the type bytes), short of the end.
        const int typeBytes = s.message[0] == 'W' ? 2 : 1;
        // The cut runs from the type byte count up to one short of the full length. For a 10-byte
        // 'W' message it falls between 2 and 9.
        const int cut = typeBytes + pick(rng, int(s.message.size()) - typeBytes);
        return {s.message.left(cut), true};
    }
    // Draws a byte that no known sub-type uses, appends it to the prefix and adds 0 to 23 random
    // bytes.
    const auto &[base, known] = family.subTypes[size_t(pick(rng, int(family.subTypes.size())))];
    char sub;
    do
        sub = char(pick(rng, 256));
    while (known.contains(sub));
    QByteArray m = base + sub;
    for (int i = pick(rng, 24); i > 0; --i)
        m.append(char(pick(rng, 256)));
    return {m, false};
}

class StreamProperty : public ::testing::TestWithParam<int>
{
};

// A fresh client's dump is taken as the starting state. For each seeded stream of 10 to 49 valid
// steps, one client runs the steps alone and another runs them with garbage before each step. The
// two dumps must be equal.
TEST_P(StreamProperty, GarbageAndTruncatedMessagesChangeNothing)
{
    const Family &family = families()[size_t(GetParam())];
    constexpr int Streams = 300;
    QStringList initial;
    {
        StreamClient fresh(family);
        initial = fresh.dump(family);
    }
    int changed = 0;
    for (int stream = 0; stream < Streams; ++stream) {
        // Seeds never overlap between families: family 2's streams use seeds 2000 to 2299.
        const unsigned seed = 1000u * unsigned(GetParam()) + unsigned(stream);
        Rng rng(seed);
        std::vector<Step> steps;
        const int length = 10 + pick(rng, 40);
        for (int i = 0; i < length; ++i)
            steps.push_back(family.valid(rng));

        StreamClient clean(family);
        for (const Step &s : steps)
            clean.apply(s);

        StreamClient noisy(family);
        int truncated = 0;
        for (const Step &s : steps) {
            // Each further garbage message comes with chance one half, so on average one goes
            // before each step.
            while (chance(rng, 50)) {
                const Garbage g = garbage(family, rng);
                const int before = noisy.excepts.lines;
                fuzzclient::dispatch(noisy.ctx, g.message);
                if (g.truncated) {
                    ++truncated;
                    // Every cut message must add at least one EXCEPT line.
                    ASSERT_GT(noisy.excepts.lines, before)
                        << family.name << " stream " << seed << ": no EXCEPT line for the cut message "
                        << g.message.toHex().constData();
                }
            }
            noisy.apply(s);
        }
        // The clean run must log no EXCEPT line, so every message the generator makes is one the
        // client accepts.
        EXPECT_EQ(clean.excepts.lines, 0) << family.name << " stream " << seed << ": a valid message was refused";

        const QStringList expected = clean.dump(family);
        const QStringList actual = noisy.dump(family);
        // Counts the streams that moved the client away from its starting state; more than 225 of
        // the 300 must.
        changed += expected != initial;
        if (expected != actual) {
            int i = 0;
            // Finds the first line where the two dumps differ so the failure shows just that pair.
            while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
                ++i;
            FAIL() << family.name << " stream " << seed << " (" << truncated << " cut messages): first difference at line "
                   << i << "\n  clean: " << (i < expected.size() ? expected[i].toStdString() : "<end>")
                   << "\n  noisy: " << (i < actual.size() ? actual[i].toStdString() : "<end>");
        }
    }
    // The valid streams do reach the model (a family whose messages all went nowhere
    // would pass the comparison trivially).
    EXPECT_GT(changed, Streams * 3 / 4) << family.name;
}

// "" when both are alike, else the first line that differs.
std::string firstDifference(const QStringList &expected, const QStringList &actual)
{
    if (expected == actual)
        return {};
    // The dumps are known to differ here. If one is a prefix of the other, the shorter side shows
    // as "<end>".
    qsizetype i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        ++i;
    return "first difference at line " + std::to_string(i) + "\n  new client:   "
           + (i < expected.size() ? expected[i].toStdString() : "<end>") + "\n  reset client: "
           + (i < actual.size() ? actual[i].toStdString() : "<end>");
}

// A fuzz target keeps one client for all its inputs and resets it between them. After
// any stream, valid or with garbage, the reset client must show exactly what a new one
// shows, and then take a further stream exactly as the new one does (state that no
// dump shows still changes what comes next).
TEST_P(StreamProperty, ResetClientEqualsNewOne)
{
    const Family &family = families()[size_t(GetParam())];
    constexpr int Streams = 60;
    // One client is reused across all 60 streams and never rebuilt.
    StreamClient reused(family);
    for (int stream = 0; stream < Streams; ++stream) {
        // The 5000 offset keeps these seeds apart from the first test's seeds for the same family.
        const unsigned seed = 5000u + 1000u * unsigned(GetParam()) + unsigned(stream);
        Rng rng(seed);
        for (int i = 10 + pick(rng, 40); i > 0; --i) {
            // Before each valid step, one garbage message goes in with chance one fifth.
            if (chance(rng, 20))
                fuzzclient::dispatch(reused.ctx, garbage(family, rng).message);
            reused.apply(family.valid(rng));
        }
        fuzzclient::settle();
        // Mirrors the fuzz target's reset: settle, reset, then the family setup, then settle
        // again.
        family.reset(reused.ctx);
        if (family.setup)
            family.setup(reused.ctx);
        fuzzclient::settle();
        // A fresh client also drops the messages of its setup, so the reused one must do the same
        // before the dumps are compared.
        reused.sent.sent.clear();

        StreamClient fresh(family);
        ASSERT_EQ(firstDifference(fresh.dump(family), reused.dump(family)), "")
            << family.name << " stream " << seed << ": reset client";
        // The same further stream on both.
        for (int i = 10 + pick(rng, 30); i > 0; --i) {
            // Each step is built once and applied to both clients, so both see identical input.
            const Step s = family.valid(rng);
            reused.apply(s);
            fresh.apply(s);
        }
        ASSERT_EQ(firstDifference(fresh.dump(family), reused.dump(family)), "")
            << family.name << " stream " << seed << ": after the reset";
        // The next stream goes on from here.
    }
}

// ---- the whole client, as the link target keeps it -------------------------------------------

QStringList dumpWholeClient(ClientContext &c)
{
    // Settles first, then joins every family's dump with the version, session, settings, link
    // state, names, stations and counts.
    fuzzclient::settle();
    QStringList out;
    out << dumpEvents(c) << dumpAlarms(c) << dumpControls(c) << dumpTables(c) << dumpQueries(c) << dumpServerLog(c);
    const ProtocolVersion &v = c.version;
    out << QStringLiteral("version %1 %2 %3 %4 %5")
               .arg(v.ForceProtVersion)
               .arg(v.ProtVersionToUse)
               .arg(v.ServerProtMaxVersion)
               .arg(v.serverVersionNumber)
               .arg(v.lastPrefixVersion);
    const SessionState &s = c.session;
    out << QStringLiteral("session %1 %2 %3 %4 %5 %6 %7 %8 %9")
               .arg(s.userLoginMode)
               .arg(s.storedUser, s.dispatcherUser, s.backupUser, s.groupName)
               .arg(s.awaitingDispatcherAnswer)
               .arg(s.switchingDispatcher)
               .arg(s.autoReLogin)
               .arg(s.autoLoginPending);
    // The stored and dispatcher passwords go through c.log.scrub rather than into the dump as they
    // are.
    out << QStringLiteral("secrets ") + c.log.scrub(s.storedPassword + QLatin1Char('/') + s.dispatcherPassword);
    const OperatorSettings &o = c.operatorSettings;
    out << QStringLiteral("settings %1 %2 %3 %4 %5 %6 %7 %8 %9")
               .arg(o.flag1)
               .arg(o.controlAllowed)
               .arg(o.tableEditAllowed)
               .arg(o.number1)
               .arg(o.number2)
               .arg(o.operatorGroupId)
               .arg(o.defaultGroupIndex)
               .arg(o.mimicBoardAllowed)
               .arg(o.received);
    out << QStringLiteral("link %1 %2").arg(c.linkInfo.connected).arg(c.linkInfo.everConnected);
    for (const groupClass *g : {&c.thegroup, &c.thestation})
        for (const NameEntry &e : g->entries())
            out << QStringLiteral("name %1 %2").arg(e.id).arg(e.name);
    out << QStringLiteral("station %1").arg(c.thestation.currentStationId());
    for (const NameEntry &e : c.thestation.stationSignals())
        out << QStringLiteral("station signal %1 %2").arg(e.id).arg(e.name);
    out << QStringLiteral("signals %1 %2 %3 %4 bindings %5 schemas %6")
               .arg(c.liveSignals.analog.size())
               .arg(c.liveSignals.digital.size())
               .arg(c.liveSignals.outputs.size())
               .arg(c.controls.size())
               .arg(c.schema.levels.count())
               .arg(c.schema.schemas.records().size());
    out << QStringLiteral("config %1 %2").arg(c.config.AutoLogin).arg(c.config.DefaultSchema);
    return out;
}

// The link target's inputs: its seed corpus, then random cuts and splices of it.
std::vector<QByteArray> linkStreams(int mutations)
{
    // Reads every file of the corpus directory in name order. Files that cannot be opened are
    // skipped.
    std::vector<QByteArray> seeds;
    const QDir dir(QStringLiteral(KORVEL_SOURCE_DIR "/fuzz/corpus/LinkFuzz"));
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            seeds.push_back(f.readAll());
    }
    std::vector<QByteArray> out = seeds;
    // A fixed seed, so the mutated streams are the same on every run.
    Rng rng(77);
    // With no seeds the loop never runs and the result is empty.
    for (int i = 0; i < mutations && !seeds.empty(); ++i) {
        QByteArray m = seeds[size_t(pick(rng, int(seeds.size())))];
        // Half the time, another seed minus its first byte is appended.
        if (chance(rng, 50))
            m += seeds[size_t(pick(rng, int(seeds.size())))].mid(1);
        // Replaces 0 to 3 bytes at positions 1 and above, so the first byte is always kept.
        for (int e = pick(rng, 4); e > 0 && m.size() > 1; --e)
            m[1 + pick(rng, int(m.size()) - 1)] = char(pick(rng, 256));
        // Truncates to a length from 1 to the full size; the full size leaves the stream
        // unchanged.
        if (chance(rng, 30))
            m.truncate(1 + pick(rng, int(m.size())));
        out.push_back(m);
    }
    return out;
}

struct LinkClient
{
    ClientContext ctx;
    LinkClient() { fuzzclient::prepareLinkClient(ctx); }
    void run(const QByteArray &input)
    {
        fuzzclient::runLinkInput(ctx, reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
    }
};

// Each stream runs on the reused client, which is then reset with the starting configuration and
// must match a fresh client's initial dump. A further stream then runs on both clients, and their
// dumps must match.
TEST(LinkClientReset, ResetClientEqualsNewOne)
{
    const std::vector<QByteArray> streams = linkStreams(150);
    // More than 10 streams are required; fewer means the corpus directory was empty.
    ASSERT_GT(streams.size(), 10u) << "no seed corpus for the link target";
    LinkClient reused;
    // Captured before any input, so every reset goes back to the configuration the client started
    // with.
    const Configuration startConfig = reused.ctx.config;
    int changed = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        LinkClient fresh;
        const QStringList initial = dumpWholeClient(fresh.ctx);
        reused.run(streams[i]);
        changed += dumpWholeClient(reused.ctx) != initial;
        fuzzclient::resetWholeClient(reused.ctx, startConfig);
        ASSERT_EQ(firstDifference(initial, dumpWholeClient(reused.ctx)), "") << "stream " << i << ": reset client";
        // The next stream on both must leave them alike.
        const QByteArray &next = streams[(i * 7 + 3) % streams.size()];
        reused.run(next);
        fresh.run(next);
        ASSERT_EQ(firstDifference(dumpWholeClient(fresh.ctx), dumpWholeClient(reused.ctx)), "")
            << "stream " << i << " then another";
        fuzzclient::resetWholeClient(reused.ctx, startConfig);
    }
    // The streams do reach the client (else the comparison proves nothing).
    EXPECT_GT(changed, int(streams.size()) / 4);
}

// One instance per family. Each instance is named after its family, so a failing family shows by
// name.
INSTANTIATE_TEST_SUITE_P(Families, StreamProperty, ::testing::Range(0, int(families().size())),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(families()[size_t(info.param)].name);
                         });

} // namespace
