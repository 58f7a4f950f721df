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

// ---------------------------------------------------------------------------------
// Signal lists. `family` is 'A' analog, 'D' digital, 'C' controls, '+' analog outputs.
// Indexes are positions in the client's lists (words; -1 travels as FF FF).

// 'W',family,'n' + word count: a list starts.
QByteArray signalCount(char family, int count);
// 'W','A','x': full analog definition (unit text empty: the unit).
QByteArray analogDefinitionFull(int index, const SimAnalog &a, int outputIndex);
// 'W','A','g': older analog definition. Its fields the client does not use carry the
// current value, the second unit text, the scale and the pseudo mode and output index.
QByteArray analogDefinitionOld(int index, const SimAnalog &a, float value, int outputIndex);
// 'W','D','g': digital definition.
QByteArray digitalDefinition(int index, int controlIndex, const SimDigital &d);
// 'W','C','g': control definition (normalState of the controlled digital signal).
QByteArray controlDefinition(int index, int digitalIndex, const SimControl &c, const QString &name, int normalState);
// 'W','+','g': analog output definition.
QByteArray outputDefinition(int index, int analogIndex, const SimOutput &o);

// 'W','A','a' + word index + single value + word status + word pseudoMode + word outputIndex.
QByteArray analogValue(int index, float value, quint16 status, int pseudoMode, int outputIndex);
// The same with the 4 value bytes carrying an integer (a time value: seconds after
// 1 January 2000, status 0x0C00 set).
QByteArray analogValueRaw(int index, qint32 raw, quint16 status, int pseudoMode, int outputIndex);
// 'W','D','a' + word index + word state + word status + word pseudoMode + word
// controlIndex + word quality.
QByteArray digitalState(int index, int state, quint16 status, int pseudoMode, int controlIndex, quint16 quality);
// 'W','+','a' + word index + single value + word flags + byte useFormula.
QByteArray outputValue(int index, float value, quint16 flags, bool useFormula);
// 'W','+','k' + word index + word granted.
QByteArray outputLock(int index, bool granted);
// 'W',family,'d' + word index: the signal is deleted.
QByteArray signalDeleted(char family, int index);
// 'W',family,'1' + word index + word measurementAllowed.
QByteArray measurementAllowed(char family, int index, bool allowed);

// Information records ('W','A','o' / 'W','D','o'), for the signal's dialog.
struct AnalogInformation
{
    qint32 number = 0, station = 0, group = 0;
    QString name;
    float deadband = 0, alarmMin = 0, alarmMax = 0, criticalMin = 0, criticalMax = 0;
    QString unit, protectionType;
    float nominalCurrent = 0;
    bool saveEvents = true;
    int saveInterval = 0;        // seconds
    bool periodicalSave = true;
    int priority = 0, precision = 0, digits = 0;
    float zeroLevel = 0, scaleLow = 0, scaleHigh = 0;
    quint16 status = 0;
    qint32 atObject = 0, atController = 0;
    int pseudoMode = 2;
    QDateTime lastChanged, lastControlled;   // invalid: the empty time
    bool alarm = true;
};
// 'W','A','o' + int number + the record: station, group, name, word 0, single 0,
// deadband, alarmMin, alarmMax, criticalMin, criticalMax, unit, protection type,
// single 0, nominal current, save events, save interval, periodical save, priority,
// precision, digits, zero level, scaleLow, scaleHigh, status, at object, at controller,
// pseudoMode, last changed, last controlled, byte alarm. (One word after the name:
// the layout of the information window.)
QByteArray analogInformation(const AnalogInformation &i);

struct DigitalInformation
{
    qint32 number = 0, station = 0, group = 0;
    QString name;
    int normalState = 1, pseudoMode = 2;
    bool saveMeasurements = true;
    int priority = 0;
    QDateTime lastChanged, lastControlled;
    quint16 status = 0;
    qint32 atObject = 0, atController = 0;
    bool alarm = true;
};
// 'W','D','o' + int number + station, group, name, normal state, pseudo mode, save
// measurements, priority, last changed, last controlled, status, at object, at
// controller, byte alarm.
QByteArray digitalInformation(const DigitalInformation &i);

// Query rows ('W','A','l' / 'W','D','l'). Their layout follows the protocol version
// (the comment of an analog row from version 2 on) and the server's version number
// (priority, bay and voltage class from 5280010 on).
struct QueryRow
{
    int row = 0;
    qint32 number = 0, station = 0, group = 0;
    QString name, stationName;
    QStringList comments;        // at most 6 travel; none: the marker byte 0xFE
    int priority = 0;
    QString bay, voltageClass;
    bool calculated = false;
    // analog rows
    float value = 0, normalValue = 0;
    quint16 status = 0;
    int kind = 0;                // 0..4: the operator's analog texts
    // digital rows
    int pseudoMode = 2;
    QString statusText, normalStatusText;
};
QByteArray analogQueryRow(const QueryRow &row, int protocolVersion, qint32 serverVersionNumber);
QByteArray digitalQueryRow(const QueryRow &row, qint32 serverVersionNumber);

// 'W','F','n' + word count, 'W','F','g' + int signal + string element: elements the
// server announces for the schema.
QByteArray schemaElementCount(int count);
QByteArray schemaElement(qint32 signalNumber, const QString &element);

// 'c' + string command ("refresh:flash"); 'c' + "openfile:flash" + name + value.
QByteArray clientCommand(const QString &command);
QByteArray clientOpenFile(const QString &variable, const QString &value);

// System status ('s','u'). Sides travel as byte 0 = A, 1 = B.
QByteArray statusConcentratorAddress(bool sideA, int number, const QString &address);
QByteArray statusConcentratorState(bool sideA, int number, int state);
QByteArray statusServerAddresses(bool sideA, const QString &first, const QString &second);
QByteArray statusServerState(bool sideA, int state);
QByteArray statusMultiplexer(int position);
// At most 255 names travel (the count is a byte).
QByteArray statusClients(const QStringList &names);

// 'M' + string text + word 0 + word beep.
QByteArray serverMessage(const QString &text, bool beep);
// '/': the client closes the connection and reconnects.
QByteArray closeRequest();

} // namespace SimMessages
