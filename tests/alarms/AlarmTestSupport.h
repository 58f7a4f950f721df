/*
 * Supplies the shared alarm test fixture. Helpers build times, alarm change messages and list
 * entries. AlarmFixture extends LiveFixture: it loads the English translation and feeds station,
 * group, analog and digital definitions, so every test starts with the same signals. It then
 * drains the sender and the player. Accessors read back the frame's list. Two decoders filter the
 * sender's captured messages into value registrations or alarm subscriptions. Each decoder takes,
 * and so clears, everything captured, so calling one discards the messages the other would have
 * returned.
 */
#pragma once

#include "alarms/AlarmMessages.h"
#include "alarms/TAlarmsFrame.h"
#include "signals/LiveSignalTestSupport.h"

#include <QAbstractItemModelTester>

namespace alarmtest {

using namespace livetest;

inline vantatime at(int hour, int minute, int second, int day = 13, int month = 12, int year = 26)
{
    // The imprecise and invalid flags are cleared before the fields are set. The year is passed as
    // two digits.
    vantatime t;
    t.imprecise = false;
    t.invalid = false;
    t.setFields(hour, minute, second, day, month, year);
    return t;
}

inline QByteArray springUp(qint32 number, const vantatime &time)
{
    // The change kind is 0 for a spring-up.
    return alarmChangeMessage(AlarmChange{number, time, 0});
}

inline QByteArray disappear(qint32 number, const vantatime &time)
{
    // The change kind is 1 for a disappearance.
    return alarmChangeMessage(AlarmChange{number, time, 1});
}

inline AlarmListEntry entry(qint32 number, const vantatime &start, int priority = 2, bool ended = false)
{
    AlarmListEntry e;
    e.id = makeId(number);
    e.start = start;
    // The end copies the start and is marked empty unless ended, so an ended entry ends at its own
    // start time.
    e.end = start;
    e.end.empty = !ended;
    e.priority = quint16(priority);
    return e;
}

// A client with two analog signals (101, 102), two digital signals (201, 202), three
// stations and two groups; the alarm model wrapped in model testers.
struct AlarmFixture : LiveFixture
{
    TAlarmsFrame &frame = ctx.alarms;
    // Both testers report in warning mode instead of failing. They watch the whole model and the
    // filtered rows.
    QAbstractItemModelTester modelTester{&ctx.alarms.model(), QAbstractItemModelTester::FailureReportingMode::Warning};
    QAbstractItemModelTester rowsTester{&ctx.alarms.rows(), QAbstractItemModelTester::FailureReportingMode::Warning};

    AlarmFixture()
    {
        ctx.texts.loadTranslation(QStringLiteral(KORVEL_SOURCE_DIR "/Language/english.lng"), ctx.log);
        // Stations 1, 2 and 3, in the order the station choice lists them.
        receive(MessageWriter{'W', 'T', 'l'}
                    .writeWord(3)
                    .writeInt(1).writeString(QStringLiteral("North"))
                    .writeInt(2).writeString(QStringLiteral("South"))
                    .writeInt(3).writeString(QStringLiteral("East"))
                    .bytes());
        receive(MessageWriter{'W', 'G', 'l'}
                    .writeWord(2)
                    .writeInt(7).writeString(QStringLiteral("Operators"))
                    .writeInt(9).writeString(QStringLiteral("Network"))
                    .bytes());
        // The count of analog signals comes before their definitions.
        receive(analogN(2));
        AnalogDef a;
        a.index = 0;
        a.id = makeId(101, QStringLiteral("Feeder current"), 1);
        a.priority = 2;
        receive(analogX(a));
        // a is reused, so 102 starts from 101's fields before its own unit, unit text, bay and
        // priority are set. 101 keeps no unit text and no bay.
        a.index = 1;
        a.id = makeId(102, QStringLiteral("Bus voltage"), 2);
        a.unit = QStringLiteral("kV");
        a.unitText = QStringLiteral("Kilovolts");
        a.bay = QStringLiteral("Bay 3");
        a.priority = 1;
        receive(analogX(a));
        receive(digitalN(2));
        DigitalDef d;
        d.index = 0;
        d.id = makeId(201, QStringLiteral("Breaker Q1"), 3);
        receive(digitalG(d));
        d.index = 1;
        d.id = makeId(202, QStringLiteral("Breaker Q2"), 3);
        receive(digitalG(d));
        ctx.operatorSettings.stateText0 = QStringLiteral("Between");
        ctx.operatorSettings.stateText3 = QStringLiteral("Faulty");
        // Draining here keeps the setup's messages and sounds out of every test's checks.
        sender.take();
        player.take();
    }

    int count() const { return ctx.alarms.totalCount(); }
    // find returns null for a number with no alarm.
    const TAlarm *alarm(qint32 number) const { return ctx.alarms.alarms.find(number); }
    QList<qint32> order() const
    {
        QList<qint32> out;
        ctx.alarms.alarms.forEach([&out](const TAlarm *a) { out << a->signalKey; });
        return out;
    }
    // Sent subscriptions and withdrawals of signal values ('W','S','h' / 'd'), in order.
    QStringList valueRegistrations()
    {
        QStringList out;
        for (const QByteArray &m : sender.take()) {
            // Seven bytes are the three-byte header plus the four-byte signal number. The entry
            // reads as the kind letter followed by the number, such as "h101".
            if (m.size() >= 7 && m[0] == 'W' && m[1] == 'S' && (m[2] == 'h' || m[2] == 'd')) {
                MessageReader r(m, 3);
                out << QStringLiteral("%1%2").arg(QChar::fromLatin1(m[2])).arg(r.readInt());
            }
        }
        return out;
    }
    QList<AlarmSubscription> subscriptions()
    {
        QList<AlarmSubscription> out;
        for (const QByteArray &m : sender.take())
            if (m.size() >= 2 && m[0] == '@' && m[1] == 'p') {
                MessageReader r(m, 2);
                out << readAlarmSubscription(r);
            }
        return out;
    }
};

} // namespace alarmtest
