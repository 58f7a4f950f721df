#pragma once

#include "signals/TIdUnit.h"
#include "signals/vantatime.h"

#include <QByteArray>

#include <vector>

class MessageReader;

// The alarm message family (type byte '@'), one record and one read/write pair per
// layout. The readers stand after '@' and the sub-type and read the whole message; a
// message cut short raises MalformedMessage before anything is applied.

// '@','g': the complete alarm list.
struct AlarmListEntry
{
    TId id;
    vantatime start;
    vantatime end;
    quint16 priority = 0;
};
std::vector<AlarmListEntry> readAlarmList(MessageReader &reader);
QByteArray alarmListMessage(const std::vector<AlarmListEntry> &entries);

// '@','h': one alarm sprang up (ended 0) or disappeared (ended 1).
struct AlarmChange
{
    qint32 signalNumber = -1;
    vantatime time;
    quint8 ended = 0;
};
AlarmChange readAlarmChange(MessageReader &reader);
QByteArray alarmChangeMessage(const AlarmChange &change);

// '@','p' (client to server): subscribe to the alarms of a group (-1 all) and a
// station (-1 all) from a lowest priority on (exact: that priority only).
struct AlarmSubscription
{
    qint32 groupId = -1;
    quint16 priority = 4;
    bool exact = false;
    qint32 stationId = -1;
    bool operator==(const AlarmSubscription &) const = default;
};
AlarmSubscription readAlarmSubscription(MessageReader &reader);
QByteArray alarmSubscriptionMessage(const AlarmSubscription &subscription);
