#pragma once

#include <QString>
#include <QtGlobal>

class MessageReader;
class MessageWriter;

// The identifier of one signal: its number in the server's configuration (bindings,
// object history and log lines name a signal by it), its station, its user group and
// its display name. Wire form: three 32-bit little-endian ints, then the name as a
// string field.
struct TId
{
    qint32 number = -1;
    qint32 stationId = -1;
    qint32 groupId = -1;
    QString name;

    bool operator==(const TId &) const = default;
};

TId readId(MessageReader &reader);
void writeId(MessageWriter &writer, const TId &id);
