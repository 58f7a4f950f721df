#include "sim/SimMessages.h"

#include "link/FieldCodec.h"

namespace SimMessages {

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
    if (protocolVersion < 3) {
        for (int i = 0; i < 16; ++i)
            w.writeString(i < t.eventTypeNames.size() ? t.eventTypeNames[i] : QString());
    } else {
        w.writeStringList(t.eventTypeNames);
    }
    for (int i = 0; i < 5; ++i)
        w.writeString(i < t.analogTexts.size() ? t.analogTexts[i] : QString());
    w.writeInt(user.group);
    w.writeByte(user.mimicBoardAllowed ? 1 : 0);
    return w.bytes();
}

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
        if (schemas[i].preferred && preferred < 0)
            preferred = i;
    }
    w.writeInt(preferred);
    return w.bytes();
}

QByteArray serverMessage(const QString &text, bool beep)
{
    return MessageWriter({'M'}).writeString(text).writeWord(0).writeWord(beep ? 1 : 0).bytes();
}

QByteArray closeRequest() { return QByteArray("/", 1); }

} // namespace SimMessages
