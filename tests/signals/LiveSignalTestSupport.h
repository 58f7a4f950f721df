/*
 * Shared scaffolding for the live-signal tests. Recording doubles stand in for the movie player
 * and the package sender, and a gtest fixture wires them into a ClientContext whose log is a file
 * in a temporary folder. Inline builders encode server messages with MessageWriter. A test usually
 * builds messages, hands them to receive(), which runs them through the context's dispatcher, and
 * then inspects what the player and sender captured. Their take() methods drain the recordings, so
 * each check sees only output produced since the previous take. takeLog() also remembers how many
 * log lines it has already returned.
 */
#pragma once

#include <QElapsedTimer>
#include "app/ClientContext.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"
#include "schema/FlashLevelsUnit.h"
#include "schema/MoviePlayer.h"
#include "signals/LiveSignals.h"

#include <QFile>
#include <QList>
#include <QMap>
#include <QPair>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace livetest {

// Records every variable written, in order.
class RecordingPlayer : public MoviePlayer
{
public:
    // Every setVariable call in call order, repeats included; take() empties it.
    QList<QPair<QString, QString>> writes;
    // The last value written for each path. take() does not clear it, so getVariable keeps
    // answering with the latest write.
    QMap<QString, QString> values;

    void setMovie(const QString &) override {}
    QString movie() const override { return {}; }
    void setBGColor(const QString &) override {}
    void loadMovie(int, const QString &) override {}
    void setVariable(const QString &path, const QString &value) override
    {
        writes.append({path, value});
        values[path] = value;
    }
    QString getVariable(const QString &path) override { return values.value(path); }
    void tCallFrame(const QString &, int) override {}
    void recreate() override {}
    // Reports the behind field, which a test sets to mimic a player that has not yet processed
    // queued operations.
    int backlog() const override { return behind; }
    int behind = 0; // operations the "movie" has not taken yet

    // The writes since the last take().
    QList<QPair<QString, QString>> take()
    {
        // Copies the list and then clears it, so the caller owns the batch and the next take
        // starts empty.
        auto out = writes;
        writes.clear();
        return out;
    }
    // Drains the writes like take() and keeps only the paths. For example, writes (a.val.vv, 1)
    // and (a.set.s3xx, 2) give [a.val.vv, a.set.s3xx].
    QStringList takePaths()
    {
        QStringList out;
        for (const auto &w : take())
            out << w.first;
        return out;
    }
};

// Captures each outgoing package instead of sending it. take() drains the list the same way
// RecordingPlayer::take does.
class RecordingSender : public PackageSender
{
public:
    QList<QByteArray> sent;
    void sendPackage(const QByteArray &message) override { sent.append(message); }
    QList<QByteArray> take()
    {
        auto out = sent;
        sent.clear();
        return out;
    }
};

// A client context with a recording player and sender, the log in a temporary folder at
// the debug level, and helpers to bind elements and deliver messages.
struct LiveFixture : ::testing::Test
{
    // Declared first, so it is constructed before ctx and destroyed after it; the log file ctx
    // writes lives in this folder.
    QTemporaryDir dir;
    ClientContext ctx;
    RecordingPlayer player;
    RecordingSender sender;
    // These references bind into ctx, which is declared earlier, so ctx is fully constructed
    // before they bind.
    LiveSignals &live = ctx.liveSignals;
    FlashLevels &levels = ctx.schema.levels;

    LiveFixture()
    {
        ctx.log.setPath(dir.filePath(QStringLiteral("client.log")));
        ctx.log.setLevel(2);
        ctx.log.setFormats(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss"));
        // The context sends through the recorder, so every outgoing package lands in sender.sent.
        ctx.sender = &sender;
        live.setPlayer(&player);
        live.analogtrendTimer.stop();  // ticks are driven by the tests
    }

    void receive(const QByteArray &message)
    {
        // Feeds the raw bytes and their length to the same dispatcher that handles messages from
        // the server.
        ctx.dispatcher.dispatchMessage(message.constData(), int(message.size()));
    }

    // Log texts (date and time dropped) written since the last call.
    QStringList takeLog()
    {
        QFile f(dir.filePath(QStringLiteral("client.log")));
        QStringList out;
        if (f.open(QIODevice::ReadOnly)) {
            const QString all = QString::fromUtf8(f.readAll());
            // Rereads the whole file on each call. It splits on CRLF and skips empty lines, then
            // returns only the lines past m_logSeen.
            const QStringList lines = all.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            for (qsizetype i = m_logSeen; i < lines.size(); ++i)
                out << lines[i].section(QLatin1Char(' '), 2);
            // Stores the line count so the next call returns only later lines. If the file cannot
            // be opened, nothing changes and the result is empty.
            m_logSeen = lines.size();
        }
        return out;
    }
    // Matches a substring on any line, not a whole line.
    static bool contains(const QStringList &lines, const QString &text)
    {
        for (const QString &l : lines)
            if (l.contains(text))
                return true;
        return false;
    }

    // A movie element (kind 1 by default) bound to a signal, subscription included.
    void bind(const QString &name, int number, int kind = BindingEntry::MovieElement, int level = 0,
              bool unitInValue = false)
    {
        // Registers the element for the signal number. The new entry is then found by scanning
        // that number's entries for the same element name, so its unitInValue flag can be set.
        levels.bind(name, true, number, kind, level);
        levels.forEachEntry(number, [&](BindingEntry &e) {
            if (e.elementName() == name)
                e.unitInValue = unitInValue;
        });
        // Discards packages sent while binding, so later checks see only what the test itself
        // causes.
        sender.take();
    }

    // Signals re-send to new elements from the next turn of the event loop on.
    void settle()
    {
        QElapsedTimer t;
        t.start();
        // Stays in the event loop until no resends are pending, giving up after 10 seconds.
        // WaitForMoreEvents sleeps until an event arrives instead of busy-looping.
        while (live.resendsPending() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Runs the event loop for a while.
    static void spin(int ms)
    {
        QElapsedTimer t;
        t.start();
        // Processes events for at least ms milliseconds, each call waiting at most 5 ms, so timers
        // and queued calls due in that window get to run.
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

private:
    qsizetype m_logSeen = 0;
};

// ---- Message builders -----------------------------------------------------------------

inline MessageWriter &writeIdTo(MessageWriter &w, const TId &id)
{
    // Writes the fields in the order number, station, group, name; every builder below embeds an
    // id in this order.
    return w.writeInt(id.number).writeInt(id.stationId).writeInt(id.groupId).writeString(id.name);
}

// Defaults for one analog definition. Tests change only the fields they care about and pass the
// struct to analogX or analogG.
struct AnalogDef
{
    int index = 0;
    TId id;
    QString unit = QStringLiteral("A");
    int measurementAllowed = 1;
    int priority = 2;
    int digits = 2;
    bool calculated = false;
    float scaleLow = 0;
    float scaleHigh = 100;
    int outputIndex = -1;
    float deadband = 0.5f;
    float alarmMin = 10, alarmMax = 90, criticalMin = 5, criticalMax = 95;
    QString bay = QStringLiteral("Bay 1");
    QString voltageClass = QStringLiteral("110 kV");
    QString unitText = QStringLiteral("Amps");
    int pseudoMode = 2;
};

// Encodes the 'x' definition: index, then id, then every other AnalogDef field in a fixed order
// that the receiving parser must follow.
inline QByteArray analogX(const AnalogDef &d)
{
    MessageWriter w{'W', 'A', 'x'};
    w.writeWord(d.index);
    writeIdTo(w, d.id);
    w.writeString(d.unit)
        .writeWord(d.measurementAllowed)
        .writeWord(d.priority)
        .writeWord(d.digits)
        .writeByte(d.calculated ? 1 : 0)
        .writeSingle(d.scaleLow)
        .writeSingle(d.scaleHigh)
        .writeWord(d.outputIndex)
        .writeSingle(d.deadband)
        .writeSingle(d.alarmMin)
        .writeSingle(d.alarmMax)
        .writeSingle(d.criticalMin)
        .writeSingle(d.criticalMax)
        .writeString(d.bay)
        .writeString(d.voltageClass)
        .writeString(d.unitText)
        .writeWord(d.pseudoMode);
    return w.bytes();
}

// The 'g' definition uses a different layout. It sends fixed fillers (-1, zeros, "x") and omits
// scale, output index, bay, voltage class, unit text and pseudo mode.
inline QByteArray analogG(const AnalogDef &d)
{
    MessageWriter w{'W', 'A', 'g'};
    w.writeWord(d.index);
    writeIdTo(w, d.id);
    w.writeSingle(-1).writeSingle(d.deadband).writeSingle(d.alarmMin).writeSingle(d.alarmMax);
    w.writeSingle(d.criticalMin).writeSingle(d.criticalMax).writeString(d.unit).writeString(QStringLiteral("x"));
    w.writeSingle(0).writeSingle(0).writeWord(d.measurementAllowed).writeWord(0).writeWord(0);
    w.writeWord(d.priority).writeWord(d.digits).writeWord(0).writeByte(d.calculated ? 1 : 0);
    return w.bytes();
}

// The count message that announces how many analog definitions follow.
inline QByteArray analogN(int count)
{
    return MessageWriter{'W', 'A', 'n'}.writeWord(count).bytes();
}

// A value update for the signal at index; the output index defaults to -1, meaning no output.
inline QByteArray analogA(int index, float value, int status, int pseudoMode = 2, int outputIndex = -1)
{
    return MessageWriter{'W', 'A', 'a'}.writeWord(index).writeSingle(value).writeWord(status).writeWord(pseudoMode)
        .writeWord(outputIndex).bytes();
}

// The same with the value bytes given as an integer (value as time).
inline QByteArray analogARaw(int index, qint32 raw, int status, int pseudoMode = 2)
{
    // Same layout as analogA, but the four value bytes come from an integer, so a test can put a
    // time value in the float slot.
    return MessageWriter{'W', 'A', 'a'}.writeWord(index).writeInt(raw).writeWord(status).writeWord(pseudoMode)
        .writeWord(-1).bytes();
}

struct DigitalDef
{
    int index = 0;
    int controlIndex = -1;
    TId id;
    int pseudoMode = 2;
    int measurementAllowed = 1;
    int priority = 1;
    QString onText = QStringLiteral("Close");
    QString offText = QStringLiteral("Open");
    QString text1 = QStringLiteral("Closed");
    QString text2 = QStringLiteral("Opened");
    bool calculated = false;
    int normalState = 1;
    QString bay = QStringLiteral("Bay 2");
    QString voltageClass = QStringLiteral("10 kV");
};

inline QByteArray digitalG(const DigitalDef &d)
{
    MessageWriter w{'W', 'D', 'g'};
    w.writeWord(d.index).writeWord(d.controlIndex);
    writeIdTo(w, d.id);
    w.writeWord(d.pseudoMode).writeWord(d.measurementAllowed).writeWord(d.priority);
    w.writeString(d.onText).writeString(d.offText).writeString(d.text1).writeString(d.text2);
    w.writeByte(d.calculated ? 1 : 0).writeWord(d.normalState).writeString(d.bay).writeString(d.voltageClass);
    return w.bytes();
}

inline QByteArray digitalN(int count)
{
    return MessageWriter{'W', 'D', 'n'}.writeWord(count).bytes();
}

inline QByteArray digitalA(int index, int state, int status, int pseudoMode = 2, int controlIndex = -1,
                           int quality = 1)
{
    return MessageWriter{'W', 'D', 'a'}.writeWord(index).writeWord(state).writeWord(status).writeWord(pseudoMode)
        .writeWord(controlIndex).writeWord(quality).bytes();
}

// An empty name becomes S plus the number. For example, makeId(301) gives name S301, station 1 and
// group 2.
inline TId makeId(qint32 number, const QString &name = QString(), qint32 station = 1, qint32 group = 2)
{
    TId id;
    id.number = number;
    id.stationId = station;
    id.groupId = group;
    id.name = name.isEmpty() ? QStringLiteral("S%1").arg(number) : name;
    return id;
}

// Every proper prefix of a message, from the three type bytes on: each one is cut
// short somewhere inside its fields.
inline QList<QByteArray> truncations(const QByteArray &message)
{
    QList<QByteArray> out;
    // n starts at 3, so every prefix keeps the three type bytes, and it stops short of the full
    // size. A 10-byte message therefore gives seven prefixes, of 3 to 9 bytes.
    for (qsizetype n = 3; n < message.size(); ++n)
        out << message.left(n);
    return out;
}

} // namespace livetest
