/*
 * Shared helpers for the event tests build time stamps, events and server messages and set up a
 * client context whose outside effects are recorded. `at` produces precise, valid time stamps;
 * EventSpec carries defaults that makeEvent turns into an Event, and newEvent boxes that event for
 * the lists. recordMessage and ackMessage give the 'E','h' and 'E','d' messages a server would
 * send, and EventsFixture loads the English texts, collects sent messages and sound calls, and
 * names each event type "Type N". The fixture's helpers read list orders, visible rows and
 * acknowledged ids back out.
 */
#pragma once

#include "app/ClientContext.h"
#include "events/Event.h"
#include "link/LinkTestSupport.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <ostream>

// Lets gtest print QString values in quotes when an expectation fails.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace eventtest {

// A time stamp on 10 June 2024 (precise, valid).
inline vantatime at(int hour, int minute, int second = 0, int ms = 0, int day = 10, int month = 6)
{
    vantatime t;
    // The year is passed as 24, two digits; the defaults put every stamp on 10 June.
    t.setFields(hour, minute, second, day, month, 24);
    t.milliseconds = quint16(ms);
    t.imprecise = false;
    t.invalid = false;
    // recalc runs after every field and flag is set, so whatever it derives reflects the final
    // values.
    t.recalc();
    return t;
}

// Defaults let a test name only the fields it cares about through designated initializers; the
// rest give a North, priority-3, kind-0 record.
struct EventSpec
{
    qint32 id = 1;
    vantatime time = at(12, 0);
    int priority = 3;
    QString station = QStringLiteral("North");
    int kind = 0;
    int type = 2;
    QString status = QStringLiteral("High");
    QString name = QStringLiteral("U1");
    double value = 1;
    int flags = 0x10;
    qint32 objectId = 7;
    QString bay = QStringLiteral("B1");
    QString voltageClass = QStringLiteral("110 kV");
    QString unit = QStringLiteral("kV");
    int alarm = 0;
};

inline Event makeEvent(const EventSpec &s)
{
    Event e;
    e.eventId = s.id;
    e.eventTime = s.time;
    // The spec keeps plain ints, narrowed here to the event's 16-bit fields.
    e.priority = qint16(s.priority);
    e.station = s.station;
    e.signalKind = qint16(s.kind);
    e.eventType = qint16(s.type);
    e.statusText = s.status;
    e.name = s.name;
    e.value = s.value;
    e.flags = qint16(s.flags);
    e.objectId = s.objectId;
    e.bay = s.bay;
    e.voltageClass = s.voltageClass;
    e.unit = s.unit;
    e.alarm = qint16(s.alarm);
    // kindText is filled from the kind, so a made event already carries its label.
    e.kindText = kindLabel(s.kind);
    return e;
}

// Lists take records as owned pointers, so tests hand them fresh heap copies.
inline EventPtr newEvent(const EventSpec &s) { return std::make_unique<Event>(makeEvent(s)); }

// 'E','h' for a record as the server sends it.
inline QByteArray recordMessage(const EventSpec &s, char list = 'E', quint8 sound = 0)
{
    // The list letter picks the target list: the tests send 'E' for current events and 'H' for
    // history; the sound mark defaults to 0.
    EventRecordMessage m;
    m.list = list;
    m.soundMark = sound;
    m.event = makeEvent(s);
    return eventRecordMessage(m);
}

inline QByteArray ackMessage(qint32 id, const vantatime &t)
{
    // An acknowledgement carries the event id followed by the time of acknowledgement.
    MessageWriter w{'E', 'd'};
    w.writeInt(id);
    writeTime(w, t);
    return w.bytes();
}

// A client context with the English texts, a recording sender and sound.
struct EventsFixture : ::testing::Test
{
    ClientContext ctx;
    linktest::LogCapture logs{ctx.log};
    linktest::RecordingSender sent;
    linktest::RecordingSound sound;

    EventsFixture()
    {
        // English texts from the source tree give the fixed labels that the tests compare against,
        // such as "Unknown" and "Log IN".
        ctx.texts.loadTranslation(QStringLiteral(KORVEL_SOURCE_DIR "/Language/english.lng"), ctx.log);
        ctx.sender = &sent;
        ctx.audio.setBackend(&sound);
        // Every event type gets a predictable name, "Type N", used when a record has no status of
        // its own.
        for (int i = 0; i < OperatorSettings::EventTypeCount; ++i)
            ctx.operatorSettings.eventTypeNames[size_t(i)] = QStringLiteral("Type %1").arg(i);
    }
    // The sound backend is detached here because `sound` is destroyed before `ctx`, which is
    // declared first, so the audio would otherwise keep a dangling pointer.
    ~EventsFixture() override { ctx.audio.setBackend(nullptr); }

    // Feeds raw bytes to the dispatcher exactly as a received server message would be.
    void dispatch(const QByteArray &m) { ctx.dispatcher.dispatchMessage(m.constData(), int(m.size())); }
    ServerEventFrame &current() { return ctx.events.current; }
    QList<qint32> ids(const LinkedListEvent &list) const
    {
        QList<qint32> out;
        for (int i = 0; i < list.count(); ++i)
            out << list.eventAt(i)->eventId;
        return out;
    }
    // Unlike ids, which walks every record, this walks only the rows the current filter lets
    // through.
    QList<qint32> rowIds(const LinkedListEvent &list) const
    {
        QList<qint32> out;
        for (int r = 0; r < list.rowCount(); ++r)
            out << list.recordAtRow(r)->eventId;
        return out;
    }
    QList<qint32> ackedIds()
    {
        QList<qint32> out;
        // take() empties the recorder, so every message sent so far is consumed; only "Ev"
        // acknowledgement requests contribute ids, read after their two-letter header.
        for (const QByteArray &m : sent.take())
            if (m.startsWith("Ev")) {
                MessageReader r(m, 2);
                out << r.readInt();
            }
        return out;
    }
};

} // namespace eventtest
