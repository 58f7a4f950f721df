#pragma once

#include "sim/SimPlant.h"

#include <QByteArray>
#include <QDateTime>

// Builders of the messages the server sends (message bytes without prefix or frame).
// Each returns the complete message; the layouts are the client's.
namespace SimMessages {

// 8-byte time field: flag byte (0x80 invalid, 0x40 imprecise, 0x20 empty; one of them
// at most), second * 1000 + milliseconds (16-bit), minute, hour, day, month, years
// since 1900 (low byte).
enum TimeFlag : uint8_t { TimeValid = 0x00, TimeEmpty = 0x20, TimeImprecise = 0x40, TimeInvalid = 0x80 };
QByteArray timeField(const QDateTime &local, uint8_t flag = TimeValid);

// 'L','A' + string group name: login, registration or logout accepted.
QByteArray loginAccepted(const QString &groupName);
// 'L','F': refused.
QByteArray loginRefused();

// 'C','g': the operator settings of `user`. `protocolVersion` below 3 carries the event
// type names as 16 strings, from 3 on as one string of lines. `now` fills the two
// time fields.
QByteArray operatorSettings(const SimUser &user, int protocolVersion, const QDateTime &now);

// 'q','i',1 + int: the server's version number; 'q','i',2 + word: its highest protocol
// version.
QByteArray serverVersionNumber(qint32 number);
QByteArray serverMaxProtocolVersion(int version);

// 'W',code,'l' + count + count x {int id, string name}: group ('G') or station ('T') list.
QByteArray nameList(char code, const QList<SimNamedId> &entries);
// 'W','T','s' + int station + count + {int number, string name}: signals of a station.
QByteArray stationSignals(qint32 stationId, const QList<SimNamedId> &signalEntries);
// 'W','T','z' + kind: end of a station signal list.
QByteArray stationSignalsEnd(char kind);
// 'W',0x0B,'l' + string list bays + string list voltage classes.
QByteArray filterLists(const QStringList &bays, const QStringList &voltageClasses);
// 'W','S','l' + word count + count x {int id, string name, string file} + int preferred
// index (-1 none).
QByteArray schemaList(const QList<SimSchema> &schemas);

// 'M' + string text + word 0 + word beep.
QByteArray serverMessage(const QString &text, bool beep);
// '/': the client closes the connection and reconnects.
QByteArray closeRequest();

} // namespace SimMessages
