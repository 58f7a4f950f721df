/*
 * Keeps a bounded, time-sorted list of text lines about server activity and serves ranges of it to
 * clients. The constructor registers the handlers for the range request and the time request,
 * turns the server's connection, login and message-received signals into lines through add, and
 * then seeds a few hours of routine history. add keeps the deque ordered by time so linesBetween
 * can binary-search it. messageReceived reads only a few operator-action families and drops any
 * message it cannot parse, and every range reply is framed by a start message and an end message.
 */
#include "sim/SimServerLog.h"

#include "link/FieldCodec.h"
#include "sim/SimMessages.h"
#include "sim/SimServer.h"
#include "sim/SimSignals.h"

#include <algorithm>

namespace {

// A time field of the client (local wall time); an impossible date gives an invalid
// QDateTime.
QDateTime readWallTime(MessageReader &r)
{
    // Eight raw bytes. Byte 0 is skipped, bytes 1–2 are little-endian milliseconds, and bytes 3 to
    // 7 are minute, hour, day, month and years since 1900. Only whole seconds are kept: bytes
    // 0xC0,0x5D give 24000 ms, so the second is 24.
    const char *b = r.readRaw(8);
    const auto u = [b](int i) { return int(uint8_t(b[i])); };
    const int ms = u(1) | (u(2) << 8);
    const QDate date(1900 + u(7), u(6), u(5));
    const QTime time(u(4), u(3), ms / 1000);
    return QDateTime(date, time);
}

} // namespace

// The server is the QObject parent, so the log lives exactly as long as the server it hooks into.
SimServerLog::SimServerLog(SimServer &server) : QObject(&server), m_server(server)
{
    // Both request families go through the server's handler table, and the lambdas pass on only
    // the session and the reader.
    server.setHandler("2e", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleRequest(s, r); });
    server.setHandler("Oe", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleTimeRequest(s, r); });

    connect(&server, &SimServer::clientConnected, this, [this](int id) {
        // The session can be missing by the time the signal arrives, and then the peer part of the
        // line is left empty.
        const SimSession *s = m_server.session(id);
        add(QStringLiteral("connection %1 from %2").arg(id).arg(s ? s->peer : QString()));
    });
    connect(&server, &SimServer::clientDisconnected, this,
            [this](int id) { add(QStringLiteral("connection %1 closed").arg(id)); });
    connect(&server, &SimServer::loggedIn, this, [this](int id, const QString &user, bool dispatcher) {
        add(dispatcher ? QStringLiteral("connection %1: dispatcher %2 registered on duty").arg(id).arg(user)
                       : QStringLiteral("connection %1: user %2 logged in").arg(id).arg(user));
    });
    connect(&server, &SimServer::loggedOut, this, [this](int id, const QString &user, bool dispatcher) {
        add(dispatcher ? QStringLiteral("connection %1: dispatcher %2 logged out").arg(id).arg(user)
                       : QStringLiteral("connection %1: user %2 logged out").arg(id).arg(user));
    });
    connect(&server, &SimServer::loginRefused, this, [this](int id, const QString &user) {
        add(QStringLiteral("connection %1: login of \"%2\" refused").arg(id).arg(user));
    });
    // Every incoming message arrives here, and messageReceived keeps only the operator actions.
    connect(&server, &SimServer::messageReceived, this, &SimServerLog::messageReceived);
    // Seeding runs after the hooks are set up. Its lines carry past timestamps and go through add,
    // which sorts them in among any lines already there.
    seedHistory();
}

QString SimServerLog::lineText(const Line &line)
{
    // Seconds resolution only, so lines within the same second print the same time.
    return line.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') + line.text;
}

void SimServerLog::add(const QString &text, const QDateTime &time)
{
    // upper_bound puts a line after any existing lines with an equal time, so lines of the same
    // second keep their arrival order. With lines at 10:00 and 10:05, a seeded line at 10:02 is
    // inserted between them instead of appended.
    Line line{time, text};
    // Lines come in time order except the seeded history; keep the deque sorted.
    if (m_lines.empty() || m_lines.back().time <= time)
        m_lines.push_back(std::move(line));
    else
        m_lines.insert(std::upper_bound(m_lines.begin(), m_lines.end(), time,
                                        [](const QDateTime &t, const Line &l) { return t < l.time; }),
                       std::move(line));
    // Trimming from the front drops the oldest lines. After setCapacity lowers the limit, the
    // surplus goes at the next add, not at once.
    while (int(m_lines.size()) > m_capacity)
        m_lines.pop_front();
}

QStringList SimServerLog::linesBetween(const QDateTime &start, const QDateTime &end) const
{
    QStringList out;
    // lower_bound finds the first line at or after start. The loop stops at the first line later
    // than end or at MaxReplyLines, so a start after end gives an empty list and a wide range is
    // cut after the oldest MaxReplyLines lines.
    auto it = std::lower_bound(m_lines.begin(), m_lines.end(), start,
                               [](const Line &l, const QDateTime &t) { return l.time < t; });
    for (; it != m_lines.end() && it->time <= end && out.size() < MaxReplyLines; ++it)
        out << lineText(*it);
    return out;
}

void SimServerLog::seedHistory()
{
    // Every seeded time is relative to this one moment, so the history ends exactly at the
    // "simulator started" line.
    const QDateTime now = QDateTime::currentDateTime();
    const SimPlant &plant = m_server.plant();
    // Routine checks every ten minutes over the last three hours.
    for (int minutes = 180; minutes > 0; minutes -= 10) {
        // The loop runs at 180, 170 … 10 minutes ago. That gives 18 system checks, archive lines
        // at the six multiples of 30, and link checks for each concentrator at 180, 120 and 60
        // minutes. The 12 and 20 second offsets sort those lines after their system check.
        const QDateTime t = now.addSecs(-60 * minutes);
        add(QStringLiteral("system check: server A running, server B standby, multiplexer on A"), t);
        if (minutes % 30 == 0)
            add(QStringLiteral("archive: periodical measurements saved"), t.addSecs(12));
        for (const SimStatusConcentrator &c : plant.systemStatus.concentrators)
            if (minutes % 60 == 0)
                add(QStringLiteral("concentrator %1%2 %3: link check OK").arg(c.number).arg(c.sideA ? 'A' : 'B').arg(c.address),
                    t.addSecs(20));
    }
    for (const SimEvent &e : plant.events) {
        // Events with a negative age or older than a day are left out of the seeded history.
        if (e.minutesAgo < 0 || e.minutesAgo > 24 * 60)
            continue;
        QString text = e.text;
        // An empty event text falls back to the type's name only when the type indexes the name
        // list. Otherwise the line reads just "event: ".
        if (text.isEmpty() && e.type >= 0 && e.type < plant.texts.eventTypeNames.size())
            text = plant.texts.eventTypeNames[e.type];
        // The signal suffix appears only for a non-negative signal number.
        add(QStringLiteral("event: %1%2").arg(text).arg(e.signal >= 0 ? QStringLiteral(" (signal %1)").arg(e.signal) : QString()),
            now.addSecs(-60 * e.minutesAgo));
    }
    add(QStringLiteral("simulator started"), now);
}

QString SimServerLog::who(int clientId) const
{
    const SimSession *s = m_server.session(clientId);
    // A connection that has no session or has not logged in is named by its id.
    return s && s->loggedIn() ? s->operatorName() : QStringLiteral("connection %1").arg(clientId);
}

void SimServerLog::messageReceived(int clientId, const QByteArray &message)
{
    // Only what an operator did; the parsing stays within the message (a short one is
    // simply not recorded).
    try {
        if (message.startsWith("lC")) {
            // Skips the two-byte family, then one word, then reads the action kind and its text.
            MessageReader r(message, 2);
            r.readWord();
            const QString kind = r.readString();
            const QString text = r.readString();
            add(QStringLiteral("%1: %2: %3").arg(who(clientId), kind, text));
        } else if (message.startsWith("WA1") || message.startsWith("WD1")) {
            // The index is the client's own list position. It becomes a name only when the client
            // has a view and the index lies inside the matching list, taking message[1] as the
            // family; otherwise the line says "index N".
            MessageReader r(message, 3);
            const int index = r.readUWord();
            const bool allowed = r.readUWord() != 0;
            const SimClientView *v = m_server.signalService().view(clientId);
            const char family = message[1];
            QString name = QStringLiteral("index %1").arg(index);
            if (v) {
                const QList<int> &list = family == 'A' ? v->analogs : v->digitals;
                const SimPlant &plant = m_server.signalService().model().plant();
                if (index < list.size())
                    name = family == 'A' ? plant.analogs[list[index]].name : plant.digitals[list[index]].name;
            }
            add(QStringLiteral("%1: measurement of %2 %3").arg(who(clientId), name,
                                                            allowed ? QStringLiteral("allowed") : QStringLiteral("forbidden")));
        } else if (message.startsWith("WA\xDC") || message.startsWith("WD\xDC")) {
            // This variant carries only the flag after the three-byte prefix, so the line names no
            // signal.
            MessageReader r(message, 3);
            const bool allowed = r.readUWord() != 0;
            add(QStringLiteral("%1: measurement %2 for the signals of the last query")
                    .arg(who(clientId), allowed ? QStringLiteral("allowed") : QStringLiteral("forbidden")));
        } else if (message.startsWith("WC") && message.size() >= 3) {
            // The size check guards message[2], and the line shows just that one request
            // character.
            add(QStringLiteral("%1: control request '%2'").arg(who(clientId)).arg(QChar(message[2])));
        } else if (message.startsWith("W+a")) {
            // An output index in the client's list, followed by a single-precision value.
            MessageReader r(message, 3);
            const int index = r.readUWord();
            const float value = r.readSingle();
            add(QStringLiteral("%1: set value %2 for output index %3").arg(who(clientId)).arg(double(value)).arg(index));
        }
    } catch (const MalformedMessage &) {
    }
}

void SimServerLog::handleRequest(SimSession &s, MessageReader &r)
{
    // Both bounds are read before anything is checked. If either one is invalid, no lines are
    // sent, but the start and end messages still are, so the client always gets a complete,
    // possibly empty reply.
    const QDateTime start = readWallTime(r);
    const QDateTime end = readWallTime(r);
    const QStringList lines = start.isValid() && end.isValid() ? linesBetween(start, end) : QStringList();
    m_server.log().info(QStringLiteral("client %1: server log %2 .. %3: %4 lines")
                            .arg(s.id)
                            .arg(start.toString(Qt::ISODate), end.toString(Qt::ISODate))
                            .arg(lines.size()));
    // The reply order is fixed: '2','r', then one '2','h' per line oldest first, then '2','z'.
    m_server.send(s.id, QByteArray("2r"));
    for (const QString &line : lines)
        m_server.send(s.id, MessageWriter{'2', 'h'}.writeString(line).bytes());
    m_server.send(s.id, QByteArray("2z"));
}

void SimServerLog::handleTimeRequest(SimSession &s, MessageReader &r)
{
    // The requester byte is echoed after the time field so the client can match the reply to its
    // request.
    const uint8_t requester = r.readByte();
    const QByteArray time = SimMessages::timeField(QDateTime::currentDateTime());
    m_server.send(s.id, MessageWriter{'O', 'g'}.writeRaw(time.constData(), int(time.size())).writeByte(requester).bytes());
}
