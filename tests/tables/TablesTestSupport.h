/*
 * Shared helpers for the table tests. The fixture gives a client context whose sender records
 * messages and whose log goes to its own temporary file. There are builders for column and table
 * definitions, encoders for the catalogue list and a sample message, and a date-time helper. Tests
 * build definitions with column() and table(), turn them into incoming messages and feed them
 * through dispatch(); whatever the client sends lands in sent.messages.
 */
#pragma once

#include "app/ClientContext.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"
#include "tables/TableClassUnit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// Lets gtest print QString and QStringList values in failure messages, quoted or joined with bars.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '{' << l.join(QStringLiteral("|")).toStdString() << '}'; }

namespace tablestest {

struct Sent : PackageSender
{
    // Messages are only appended in order, so tests can index and filter them; nothing goes
    // anywhere.
    void sendPackage(const QByteArray &message) override { messages.append(message); }
    QList<QByteArray> messages;
};

inline Cols column(qint32 signal, const QString &name, qint32 station = 1, quint16 decimals = 1, const QString &unit = {})
{
    Cols c;
    c.SignalId = signal;
    c.Name = name;
    // SignalName is derived from name but differs from it, so tests can tell the two apart.
    c.SignalName = name + QStringLiteral(" signal");
    c.StationId = station;
    c.Decimals = decimals;
    c.Unit = unit;
    return c;
}

inline ASignalTable table(qint32 id, const QString &name, QList<Cols> columns, qint32 group = 1, quint16 flags = 0)
{
    ASignalTable t;
    t.Id = id;
    t.Name = name;
    t.GroupId = group;
    t.Flags = flags;
    t.Columns = std::move(columns);
    return t;
}

inline QByteArray listMessage(const QList<ASignalTable> &tables)
{
    // The list message is the tag, a word with the table count, then each table in the catalogue
    // encoding.
    MessageWriter w{'T', 'l'};
    w.writeWord(int(tables.size()));
    for (const ASignalTable &t : tables)
        writeCatalogueTable(w, t);
    return w.bytes();
}

struct Sample211
{
    qint32 id;
    double value, maximum, minimum, average, time;
};

inline QByteArray samples211(const QList<Sample211> &samples)
{
    MessageWriter w{'T', char(0xD3)};
    w.writeInt(qint32(samples.size()));
    for (const Sample211 &s : samples)
        w.writeInt(s.id).writeDouble(s.value).writeDouble(s.maximum).writeDouble(s.minimum).writeDouble(s.average)
            .writeInt(0).writeDouble(s.time);
    return w.bytes();
}

// A client context with a recording sender and a log file of its own.
struct Context : ::testing::Test
{
    QTemporaryDir dir;
    ClientContext ctx;
    Sent sent;
    void SetUp() override
    {
        ctx.log.setPath(dir.filePath("client.log"));
        ctx.log.setLevel(2);
        ctx.sender = &sent;
        ctx.version.ProtVersionToUse = 4;
    }
    // Hands the raw bytes to the context's dispatcher as if they had come from the server.
    void dispatch(const QByteArray &m) { ctx.dispatcher.dispatchMessage(m.constData(), int(m.size())); }
    QString logText() const
    {
        QFile f(dir.filePath("client.log"));
        // Empty when the log cannot be opened.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// Date-time value of a calendar moment (days since 30 December 1899).
inline double dt(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    // Hours, minutes and seconds become a fraction of a day, so 12:00 adds 0.5.
    return double(vantatime::dayNumber(year, month, day)) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

} // namespace tablestest
