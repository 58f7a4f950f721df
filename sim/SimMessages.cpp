/*
 * Builds each server-to-client message as one complete byte array. A MessageWriter is started with
 * the message's type bytes, the fields are appended in the order the client reads them, and
 * bytes() returns the result. Nothing is kept between calls, so the functions can be called in any
 * order; what matters is that each field sequence matches the client's layout. Helpers in
 * anonymous namespaces write the pieces several layouts share: counted name lists, signal
 * identities, 8-byte time fields, comment blocks and the version-dependent tail of query rows.
 * Some layouts change with the client's protocol version or the server's version number.
 */
#include "sim/SimMessages.h"

#include "link/FieldCodec.h"

namespace SimMessages {

// Works on the local date and time fields as given, with no zone conversion. Seconds and
// milliseconds share one 16-bit value, low byte first: 7.250 seconds gives 7250 = 0x1C52, sent as
// 52 1C. The year keeps only the low byte of its distance from 1900, so a year 256 or more past
// 1900 wraps.
QByteArray timeField(const QDateTime &local, uint8_t flag)
{
    const QDate d = local.date();
    const QTime t = local.time();
    QByteArray b(8, '\0');
    b[0] = char(flag);
    const int ms = t.second() * 1000 + t.msec();
    b[1] = char(ms & 0xFF);
    b[2] = char((ms >> 8) & 0xFF);
    b[3] = char(t.minute());
    b[4] = char(t.hour());
    b[5] = char(d.day());
    b[6] = char(d.month());
    b[7] = char((d.year() - 1900) & 0xFF);
    return b;
}

QByteArray loginAccepted(const QString &groupName)
{
    return MessageWriter({'L', 'A'}).writeString(groupName).bytes();
}

QByteArray loginRefused() { return QByteArray("LF", 2); }

// The three flags go as words of 0 or 1, and the same time field, taken from now, is written
// twice. The order is fixed: permission words, the two numbers, a zero int and a zero word, the
// two times, four texts, the event names, five analog texts, then the group and the mimic board
// byte.
QByteArray operatorSettings(const SimUser &user, int protocolVersion, const QDateTime &now)
{
    const SimOperatorTexts &t = user.texts;
    MessageWriter w({'C', 'g'});
    w.writeWord(user.flag1 ? 1 : 0);
    w.writeWord(user.controlAllowed ? 1 : 0);
    w.writeWord(user.tableEditAllowed ? 1 : 0);
    w.writeInt(user.number1);
    w.writeWord(user.number2);
    w.writeInt(0);
    w.writeWord(0);
    const QByteArray time = timeField(now);
    w.writeRaw(time.constData(), 8);
    w.writeRaw(time.constData(), 8);
    w.writeString(t.stateText0);
    w.writeString(t.stateText3);
    w.writeString(t.digitalDefaultText1);
    w.writeString(t.digitalDefaultText2);
    // Below protocol version 3 exactly 16 strings travel: a shorter list is padded with empty
    // strings and any name past the sixteenth is dropped.
    if (protocolVersion < 3) {
        for (int i = 0; i < 16; ++i)
            w.writeString(i < t.eventTypeNames.size() ? t.eventTypeNames[i] : QString());
    } else {
        w.writeStringList(t.eventTypeNames);
    }
    // The analog texts are always exactly five strings, padded or cut the same way, whatever the
    // protocol version.
    for (int i = 0; i < 5; ++i)
        w.writeString(i < t.analogTexts.size() ? t.analogTexts[i] : QString());
    w.writeInt(user.group);
    w.writeByte(user.mimicBoardAllowed ? 1 : 0);
    return w.bytes();
}

// The third type byte tells the two 'q','i' answers apart: 1 is followed by an int, 2 by a word.
QByteArray serverVersionNumber(qint32 number)
{
    return MessageWriter({'q', 'i', 1}).writeInt(number).bytes();
}

QByteArray serverMaxProtocolVersion(int version)
{
    return MessageWriter({'q', 'i', 2}).writeWord(version).bytes();
}

namespace {
void writeEntries(MessageWriter &w, const QList<SimNamedId> &entries)
{
    // The count is a 16-bit word read as signed: more than 32767 entries cannot be
    // told, the list is cut there.
    const int n = int(qMin<qsizetype>(entries.size(), 0x7FFF));
    w.writeWord(n);
    for (int i = 0; i < n; ++i)
        w.writeInt(entries[i].id).writeString(entries[i].name);
}
} // namespace

QByteArray nameList(char code, const QList<SimNamedId> &entries)
{
    MessageWriter w({'W', code, 'l'});
    writeEntries(w, entries);
    return w.bytes();
}

QByteArray stationSignals(qint32 stationId, const QList<SimNamedId> &signalEntries)
{
    MessageWriter w({'W', 'T', 's'});
    w.writeInt(stationId);
    writeEntries(w, signalEntries);
    return w.bytes();
}

QByteArray stationSignalsEnd(char kind) { return MessageWriter({'W', 'T', 'z', kind}).bytes(); }

QByteArray filterLists(const QStringList &bays, const QStringList &voltageClasses)
{
    return MessageWriter({'W', 0x0B, 'l'}).writeStringList(bays).writeStringList(voltageClasses).bytes();
}

QByteArray schemaList(const QList<SimSchema> &schemas)
{
    MessageWriter w({'W', 'S', 'l'});
    const int n = int(qMin<qsizetype>(schemas.size(), 0x7FFF));
    w.writeWord(n);
    int preferred = -1;
    for (int i = 0; i < n; ++i) {
        w.writeInt(schemas[i].id).writeString(schemas[i].name).writeString(schemas[i].file);
        // The preferred index is that of the first flagged schema among those sent. If none is
        // flagged, or every flagged one lies past the 32767 cut, -1 travels.
        if (schemas[i].preferred && preferred < 0)
            preferred = i;
    }
    w.writeInt(preferred);
    return w.bytes();
}

// ---------------------------------------------------------------------------------
// Signal lists

namespace {
// Number, station, group and name, in this order, open every signal definition and query row
// below.
void writeId(MessageWriter &w, qint32 number, qint32 station, qint32 group, const QString &name)
{
    w.writeInt(number).writeInt(station).writeInt(group).writeString(name);
}

void writeTime(MessageWriter &w, const QDateTime &t)
{
    // An invalid QDateTime travels with the TimeEmpty flag; the fields after the flag then come
    // from the fixed QDateTime built here, not from t.
    const QByteArray b = t.isValid() ? timeField(t) : timeField(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), TimeEmpty);
    w.writeRaw(b.constData(), 8);
}
} // namespace

QByteArray signalCount(char family, int count) { return MessageWriter({'W', family, 'n'}).writeWord(count).bytes(); }

QByteArray analogDefinitionFull(int index, const SimAnalog &a, int outputIndex)
{
    MessageWriter w({'W', 'A', 'x'});
    w.writeWord(index);
    writeId(w, a.number, a.station, a.group, a.name);
    // When unitText is empty the unit is sent in its place, so the client always gets two unit
    // strings in this layout.
    w.writeString(a.unit)
        .writeWord(a.measurementAllowed ? 1 : 0)
        .writeWord(a.priority)
        .writeWord(a.digits)
        .writeByte(a.calculated ? 1 : 0)
        .writeSingle(a.scaleLow)
        .writeSingle(a.scaleHigh)
        .writeWord(outputIndex)
        .writeSingle(a.deadband)
        .writeSingle(a.alarmMin)
        .writeSingle(a.alarmMax)
        .writeSingle(a.criticalMin)
        .writeSingle(a.criticalMax)
        .writeString(a.bay)
        .writeString(a.voltageClass)
        .writeString(a.unitText.isEmpty() ? a.unit : a.unitText)
        .writeWord(a.pseudoMode);
    return w.bytes();
}

QByteArray analogDefinitionOld(int index, const SimAnalog &a, float value, int outputIndex)
{
    MessageWriter w({'W', 'A', 'g'});
    w.writeWord(index);
    writeId(w, a.number, a.station, a.group, a.name);
    // The current value follows the identity directly here, and a zero word sits before the
    // calculated byte. The order differs from the 'x' layout, so fields cannot be moved from one
    // to the other.
    w.writeSingle(value)
        .writeSingle(a.deadband)
        .writeSingle(a.alarmMin)
        .writeSingle(a.alarmMax)
        .writeSingle(a.criticalMin)
        .writeSingle(a.criticalMax)
        .writeString(a.unit)
        .writeString(a.unitText.isEmpty() ? a.unit : a.unitText)
        .writeSingle(a.scaleLow)
        .writeSingle(a.scaleHigh)
        .writeWord(a.measurementAllowed ? 1 : 0)
        .writeWord(a.pseudoMode)
        .writeWord(outputIndex)
        .writeWord(a.priority)
        .writeWord(a.digits)
        .writeWord(0)
        .writeByte(a.calculated ? 1 : 0);
    return w.bytes();
}

QByteArray digitalDefinition(int index, int controlIndex, const SimDigital &d)
{
    MessageWriter w({'W', 'D', 'g'});
    w.writeWord(index).writeWord(controlIndex);
    writeId(w, d.number, d.station, d.group, d.name);
    w.writeWord(d.pseudoMode)
        .writeWord(d.measurementAllowed ? 1 : 0)
        .writeWord(d.priority)
        .writeString(d.onCommandText)
        .writeString(d.offCommandText)
        .writeString(d.stateText1)
        .writeString(d.stateText2)
        .writeByte(d.calculated ? 1 : 0)
        .writeWord(d.normalState)
        .writeString(d.bay)
        .writeString(d.voltageClass);
    return w.bytes();
}

QByteArray controlDefinition(int index, int digitalIndex, const SimControl &c, const QString &name, int normalState)
{
    MessageWriter w({'W', 'C', 'g'});
    w.writeWord(index).writeWord(digitalIndex);
    // The name and the normal state come from the caller rather than from SimControl; the normal
    // state is written as an int after the object number.
    writeId(w, c.number, c.station, c.group, name);
    w.writeInt(c.objectNumber).writeInt(normalState);
    return w.bytes();
}

QByteArray outputDefinition(int index, int analogIndex, const SimOutput &o)
{
    MessageWriter w({'W', '+', 'g'});
    w.writeWord(index).writeWord(analogIndex);
    writeId(w, o.number, o.station, o.group, o.name);
    w.writeInt(o.outputNumber);
    return w.bytes();
}

QByteArray analogValue(int index, float value, quint16 status, int pseudoMode, int outputIndex)
{
    return MessageWriter({'W', 'A', 'a'})
        .writeWord(index)
        .writeSingle(value)
        .writeWord(status)
        .writeWord(pseudoMode)
        .writeWord(outputIndex)
        .bytes();
}

QByteArray analogValueRaw(int index, qint32 raw, quint16 status, int pseudoMode, int outputIndex)
{
    // Both value messages share the type bytes 'W','A','a'. The integer's four bytes take the
    // place of the single, so both messages have the same length.
    return MessageWriter({'W', 'A', 'a'})
        .writeWord(index)
        .writeInt(raw)
        .writeWord(status)
        .writeWord(pseudoMode)
        .writeWord(outputIndex)
        .bytes();
}

QByteArray digitalState(int index, int state, quint16 status, int pseudoMode, int controlIndex, quint16 quality)
{
    return MessageWriter({'W', 'D', 'a'})
        .writeWord(index)
        .writeWord(state)
        .writeWord(status)
        .writeWord(pseudoMode)
        .writeWord(controlIndex)
        .writeWord(quality)
        .bytes();
}

QByteArray outputValue(int index, float value, quint16 flags, bool useFormula)
{
    return MessageWriter({'W', '+', 'a'}).writeWord(index).writeSingle(value).writeWord(flags).writeByte(useFormula ? 1 : 0).bytes();
}

QByteArray outputLock(int index, bool granted)
{
    return MessageWriter({'W', '+', 'k'}).writeWord(index).writeWord(granted ? 1 : 0).bytes();
}

QByteArray signalDeleted(char family, int index) { return MessageWriter({'W', family, 'd'}).writeWord(index).bytes(); }

QByteArray measurementAllowed(char family, int index, bool allowed)
{
    return MessageWriter({'W', family, '1'}).writeWord(index).writeWord(allowed ? 1 : 0).bytes();
}

QByteArray analogInformation(const AnalogInformation &i)
{
    MessageWriter w({'W', 'A', 'o'});
    w.writeInt(i.number).writeInt(i.station).writeInt(i.group).writeString(i.name);
    // The constant zeros are part of the layout the client reads: leaving one out would shift
    // every later field.
    w.writeWord(0)
        .writeSingle(0)
        .writeSingle(i.deadband)
        .writeSingle(i.alarmMin)
        .writeSingle(i.alarmMax)
        .writeSingle(i.criticalMin)
        .writeSingle(i.criticalMax)
        .writeString(i.unit)
        .writeString(i.protectionType)
        .writeSingle(0)
        .writeSingle(i.nominalCurrent)
        .writeWord(i.saveEvents ? 1 : 0)
        .writeWord(i.saveInterval)
        .writeWord(i.periodicalSave ? 1 : 0)
        .writeWord(i.priority)
        .writeWord(i.precision)
        .writeWord(i.digits)
        .writeSingle(i.zeroLevel)
        .writeSingle(i.scaleLow)
        .writeSingle(i.scaleHigh)
        .writeWord(i.status)
        .writeInt(i.atObject)
        .writeInt(i.atController)
        .writeWord(i.pseudoMode);
    // Invalid times go out as the empty time field; see writeTime.
    writeTime(w, i.lastChanged);
    writeTime(w, i.lastControlled);
    w.writeByte(i.alarm ? 1 : 0);
    return w.bytes();
}

QByteArray digitalInformation(const DigitalInformation &i)
{
    MessageWriter w({'W', 'D', 'o'});
    w.writeInt(i.number).writeInt(i.station).writeInt(i.group).writeString(i.name);
    w.writeWord(i.normalState).writeWord(i.pseudoMode).writeWord(i.saveMeasurements ? 1 : 0).writeWord(i.priority);
    writeTime(w, i.lastChanged);
    writeTime(w, i.lastControlled);
    w.writeWord(i.status).writeInt(i.atObject).writeInt(i.atController).writeByte(i.alarm ? 1 : 0);
    return w.bytes();
}

namespace {
void writeComment(MessageWriter &w, const QStringList &comments)
{
    // An empty list is the single byte 0xFE instead of a count word. Otherwise a word count of at
    // most 6 follows with that many strings, so a seventh comment is dropped.
    if (comments.isEmpty()) {
        w.writeByte(0xFE);
        return;
    }
    const int n = int(qMin<qsizetype>(comments.size(), 6));
    w.writeWord(n);
    for (int i = 0; i < n; ++i)
        w.writeString(comments[i]);
}

void writeQueryTail(MessageWriter &w, const QueryRow &row, qint32 serverVersionNumber)
{
    // Version numbers below 5280010 give rows without this tail. The check is on the number passed
    // in, not on the protocol version.
    if (serverVersionNumber >= 5280010)
        w.writeWord(row.priority).writeString(row.bay).writeString(row.voltageClass);
}
} // namespace

QByteArray analogQueryRow(const QueryRow &row, int protocolVersion, qint32 serverVersionNumber)
{
    MessageWriter w({'W', 'A', 'l'});
    w.writeWord(row.row);
    writeId(w, row.number, row.station, row.group, row.name);
    w.writeString(row.stationName)
        .writeSingle(row.value)
        .writeSingle(row.normalValue)
        .writeWord(0)
        .writeWord(0)
        .writeWord(row.status)
        .writeWord(row.kind)
        .writeByte(row.calculated ? 1 : 0);
    // Analog rows leave out the comment block before protocol version 2; digital rows always carry
    // it.
    if (protocolVersion >= 2)
        writeComment(w, row.comments);
    writeQueryTail(w, row, serverVersionNumber);
    return w.bytes();
}

QByteArray digitalQueryRow(const QueryRow &row, qint32 serverVersionNumber)
{
    MessageWriter w({'W', 'D', 'l'});
    w.writeWord(row.row);
    writeId(w, row.number, row.station, row.group, row.name);
    w.writeString(row.stationName)
        .writeWord(0)
        .writeWord(0)
        .writeWord(0)
        .writeWord(row.pseudoMode)
        .writeString(row.statusText)
        .writeString(row.normalStatusText)
        .writeByte(row.calculated ? 1 : 0);
    writeComment(w, row.comments);
    writeQueryTail(w, row, serverVersionNumber);
    return w.bytes();
}

QByteArray schemaElementCount(int count) { return MessageWriter({'W', 'F', 'n'}).writeWord(count).bytes(); }

QByteArray schemaElement(qint32 signalNumber, const QString &element)
{
    return MessageWriter({'W', 'F', 'g'}).writeInt(signalNumber).writeString(element).bytes();
}

QByteArray clientCommand(const QString &command) { return MessageWriter({'c'}).writeString(command).bytes(); }

QByteArray clientOpenFile(const QString &variable, const QString &value)
{
    // The command text is fixed; the variable and its value follow as two separate strings.
    return MessageWriter({'c'}).writeString(QStringLiteral("openfile:flash")).writeString(variable).writeString(value).bytes();
}

QByteArray statusConcentratorAddress(bool sideA, int number, const QString &address)
{
    // Concentrator and server status messages start with the side byte and a number byte (0 for
    // the server), then a letter telling an address ('i') from a state ('s'). The number and the
    // state are cut to their low byte.
    return MessageWriter({'s', 'u', 'c'}).writeByte(sideA ? 0 : 1).writeByte(uint8_t(number)).writeByte('i').writeString(address).bytes();
}

QByteArray statusConcentratorState(bool sideA, int number, int state)
{
    return MessageWriter({'s', 'u', 'c'}).writeByte(sideA ? 0 : 1).writeByte(uint8_t(number)).writeByte('s').writeByte(uint8_t(state)).bytes();
}

QByteArray statusServerAddresses(bool sideA, const QString &first, const QString &second)
{
    return MessageWriter({'s', 'u', 's'}).writeByte(sideA ? 0 : 1).writeByte(0).writeByte('i').writeString(first).writeString(second).bytes();
}

QByteArray statusServerState(bool sideA, int state)
{
    return MessageWriter({'s', 'u', 's'}).writeByte(sideA ? 0 : 1).writeByte(0).writeByte('s').writeByte(uint8_t(state)).bytes();
}

QByteArray statusMultiplexer(int position)
{
    // The multiplexer message has no letter: the side byte is always 0 and the position follows,
    // cut to one byte.
    return MessageWriter({'s', 'u', 'm'}).writeByte(0).writeByte(uint8_t(position)).bytes();
}

QByteArray statusClients(const QStringList &names)
{
    // The count is one byte, so names past the 255th are dropped.
    const int n = int(qMin<qsizetype>(names.size(), 255));
    MessageWriter w({'s', 'u', 'l'});
    w.writeByte(uint8_t(n));
    for (int i = 0; i < n; ++i)
        w.writeString(names[i]);
    return w.bytes();
}

QByteArray serverMessage(const QString &text, bool beep)
{
    return MessageWriter({'M'}).writeString(text).writeWord(0).writeWord(beep ? 1 : 0).bytes();
}

QByteArray closeRequest() { return QByteArray("/", 1); }

} // namespace SimMessages
