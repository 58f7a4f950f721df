/*
 * SimControls simulates the server side of remote control, keeping one State per entry of the
 * plant's control list (lock holder, bans, running command, forced failure). Clients address a
 * control by their own view index; positionForIndex maps that index to a plant position, and
 * indexFor maps a position back to each client's index for replies and broadcasts. The constructor
 * registers the 'W','C' and 'l','C' handlers, and the scenario methods change the same states from
 * the simulator's side. A command runs in two steps: handleCommand checks it, records a serial and
 * schedules finishCommand after the control's execute time.
 */
#include "sim/SimControls.h"

#include "link/FieldCodec.h"
#include "sim/SimModel.h"
#include "sim/SimServer.h"
#include "sim/SimSignals.h"

#include <QDateTime>
#include <QFile>
#include <QTimer>

namespace {

// 'W','C','a' carries the client's index, a state and a flag word. In this file 0x0200 goes with a
// refusal, 0x0002 with a failed command, 0x0001 with a finished one and 0 with the intermediate
// position.
QByteArray stateMessage(int index, int state, quint16 flags)
{
    return MessageWriter{'W', 'C', 'a'}.writeWord(index).writeWord(state).writeWord(flags).bytes();
}

// Lock reply: 1 granted or kept, 0 refused or lost.
QByteArray lockMessage(int index, bool granted)
{
    return MessageWriter{'W', 'C', 'k'}.writeWord(index).writeWord(granted ? 1 : 0).bytes();
}

} // namespace

SimControls::SimControls(SimServer &server) : QObject(&server), m_server(server)
{
    registerHandlers();
    connect(&server, &SimServer::clientDisconnected, this, &SimControls::dropClient);
}

SimControls::~SimControls() = default;

void SimControls::registerHandlers()
{
    // Each handler is keyed by its message code, and each one reads the message itself.
    m_server.setHandler("WCj", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleHolder(s, r); });
    m_server.setHandler("WCk", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleLock(s, r); });
    m_server.setHandler("WCa", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleCommand(s, r); });
    m_server.setHandler("WCo", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleBan(s, r); });
    m_server.setHandler("lC", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleRecord(s, r); });
}

// The plant may be replaced: the states follow its control list (and start afresh).
void SimControls::syncSize() const
{
    // syncSize is const yet resizes m_states. Any change in the count of controls wipes every
    // state, locks and bans included. A replacement plant with the same count keeps the old
    // states.
    const qsizetype n = m_server.plant().controls.size();
    if (qsizetype(m_states.size()) != n)
        m_states.assign(size_t(n), State());
}

SimControls::State *SimControls::state(int pos)
{
    syncSize();
    // Any out-of-range position gives nullptr, including -1 from positionOf, so callers can pass
    // positionOf's result directly.
    return pos >= 0 && size_t(pos) < m_states.size() ? &m_states[size_t(pos)] : nullptr;
}

int SimControls::positionOf(qint32 number) const
{
    // This is a linear search by signal number, and the first match wins.
    const QList<SimControl> &cs = m_server.plant().controls;
    for (qsizetype i = 0; i < cs.size(); ++i)
        if (cs[i].number == number)
            return int(i);
    return -1;
}

const SimControls::State *SimControls::stateOf(qint32 number) const
{
    syncSize();
    const int pos = positionOf(number);
    return pos < 0 ? nullptr : &m_states[size_t(pos)];
}

int SimControls::positionForIndex(const SimSession &s, int index) const
{
    const SimClientView *v = m_server.signalService().view(s.id);
    // The result is -1 when the session has no view or the index is outside it.
    return v && index >= 0 && index < v->controls.size() ? v->controls[index] : -1;
}

bool SimControls::mayControl(const SimSession &s) const
{
    // The control right comes from the plant's user table, looked up by the session's operator
    // name.
    const SimUser *u = m_server.plant().user(s.operatorName());
    return u && u->controlAllowed;
}

QString SimControls::who(int pos) const
{
    // pos must be a valid position in the control list.
    const SimControl &c = m_server.plant().controls[pos];
    return QStringLiteral("%1 (%2)").arg(c.name).arg(c.number);
}

void SimControls::dropClient(int clientId)
{
    // Only locks held by this client are released. Locks held by name for another control room
    // stay, and no other client is told.
    syncSize();
    for (size_t i = 0; i < m_states.size(); ++i) {
        if (m_states[i].lockedBy == clientId) {
            m_states[i].lockedBy = 0;
            m_server.log().info(QStringLiteral("client %1 gone: lock of %2 released").arg(clientId).arg(who(int(i))));
        }
    }
}

// ---------------------------------------------------------------------------------
// Scenario commands

bool SimControls::setFailing(qint32 number, bool failing)
{
    // An unknown number reaches state() as -1 and gives false.
    State *st = state(positionOf(number));
    if (!st)
        return false;
    st->failing = failing;
    return true;
}

// This simulates a lock held from another control room: the name is set, lockedBy becomes 0 and
// the lock's start time is reset.
bool SimControls::holdLock(qint32 number, const QString &operatorName)
{
    const int pos = positionOf(number);
    State *st = state(pos);
    if (!st)
        return false;
    const int previous = st->lockedBy;
    st->lockName = operatorName;
    st->lockedBy = 0;
    st->lockSinceMs = m_server.clockMs();
    if (previous > 0) {
        // The client that held it loses it.
        const int index = indexFor(previous, pos);
        // The index is -1 when the former holder's view is not loaded, and then it is not told.
        if (index >= 0)
            m_server.send(previous, lockMessage(index, false));
    }
    return true;
}

bool SimControls::addBan(qint32 number, const QString &text)
{
    const int pos = positionOf(number);
    State *st = state(pos);
    if (!st)
        return false;
    // The new ban goes to every client that has this control.
    st->bans << text;
    sendBans(pos);
    return true;
}

QStringList SimControls::bans(qint32 number) const
{
    const State *st = stateOf(number);
    return st ? st->bans : QStringList();
}

int SimControls::lockHolder(qint32 number) const
{
    const State *st = stateOf(number);
    if (!st)
        return 0;
    // The result is -1 for a lock held from another room, the client id for a client lock, and 0
    // when the control is free or unknown.
    return !st->lockName.isEmpty() ? -1 : st->lockedBy;
}

bool SimControls::executing(qint32 number) const
{
    const State *st = stateOf(number);
    // A nonzero commandSerial marks a command between handleCommand and finishCommand.
    return st && st->commandSerial != 0;
}

// ---------------------------------------------------------------------------------
// Messages to clients

int SimControls::indexFor(int clientId, int pos) const
{
    const SimClientView *v = m_server.signalService().view(clientId);
    // Only loaded views count; controlIndex maps a plant position to the client's index, giving -1
    // when the client does not have the control.
    return v && v->loaded ? v->controlIndex.value(pos, -1) : -1;
}

void SimControls::sendToClients(int pos, int onlyClient, const std::function<QByteArray(int index)> &build)
{
    // Built first, sent after: a send may end a connection.
    QList<std::pair<int, QByteArray>> out;
    for (int id : m_server.clients()) {
        // onlyClient 0 addresses every client; otherwise only that one is considered.
        const int index = onlyClient && id != onlyClient ? -1 : indexFor(id, pos);
        if (index >= 0)
            out.append({id, build(index)});
    }
    for (const auto &[id, m] : out)
        m_server.send(id, m);
}

void SimControls::sendState(int pos, int stateValue, quint16 flags, int onlyClient)
{
    sendToClients(pos, onlyClient, [&](int index) { return stateMessage(index, stateValue, flags); });
}

void SimControls::sendBans(int pos, int onlyClient)
{
    // The count of bans and then each text are sent, so an empty list is sent as well.
    const State *st = state(pos);
    if (!st)
        return;
    sendToClients(pos, onlyClient, [&](int index) {
        MessageWriter w{'W', 'C', 'o'};
        w.writeWord(index).writeWord(int(st->bans.size()));
        for (const QString &b : st->bans)
            w.writeString(b);
        return w.bytes();
    });
}

SimControls::State *SimControls::stateForMessage(const SimSession &s, char sub, int index, int &pos)
{
    // The client's index is translated to a plant position, and an unknown index is logged and
    // ignored without a reply.
    pos = positionForIndex(s, index);
    State *st = state(pos);
    if (!st)
        m_server.log().info(QStringLiteral("client %1: 'W','C','%2' for control index %3, which it does not have")
                                .arg(s.id).arg(QChar::fromLatin1(sub)).arg(index));
    return st;
}

// ---------------------------------------------------------------------------------
// Handlers

void SimControls::handleHolder(SimSession &s, MessageReader &r)
{
    // The reply carries the index, a flag word and three strings. A lock held from another room
    // takes precedence; the asker's own lock or a free control gives flag 0 and empty strings.
    const int index = r.readUWord();
    int pos = -1;
    State *st = stateForMessage(s, 'j', index, pos);
    if (!st)
        return;
    QString holder, place;
    if (!st->lockName.isEmpty()) {
        holder = st->lockName;
        place = QStringLiteral("another control room");
    } else if (st->lockedBy != 0 && st->lockedBy != s.id) {
        if (const SimSession *h = m_server.session(st->lockedBy)) {
            holder = h->operatorName();
            place = h->peer;
        } else {
            // A lock held by a session that no longer exists is cleared as stale.
            st->lockedBy = 0;
        }
    }
    MessageWriter w{'W', 'C', 'j'};
    w.writeWord(index);
    if (holder.isEmpty()) {
        w.writeWord(0).writeString(QString()).writeString(QString()).writeString(QString());
    } else {
        // The server clock is turned into wall time: a lock taken 90000 ms ago on the server clock
        // shows the current time minus 90 seconds.
        const QString since = QDateTime::currentDateTime()
                                  .addMSecs(st->lockSinceMs - m_server.clockMs())
                                  .toString(QStringLiteral("HH:mm:ss"));
        w.writeWord(1)
            .writeString(QStringLiteral("Locked by: ") + holder)
            .writeString(QStringLiteral("Workstation: ") + place)
            .writeString(QStringLiteral("Since: ") + since);
        m_server.log().info(QStringLiteral("client %1 asks for %2: held by %3").arg(s.id).arg(who(pos), holder));
    }
    m_server.send(s.id, w.bytes());
}

void SimControls::handleLock(SimSession &s, MessageReader &r)
{
    const int index = r.readUWord();
    const int take = r.readUWord();
    int pos = -1;
    State *st = stateForMessage(s, 'k', index, pos);
    if (!st)
        return;
    // take 0 releases the lock only when this client holds it, and no reply is sent.
    if (take == 0) {
        if (st->lockedBy == s.id) {
            st->lockedBy = 0;
            m_server.log().info(QStringLiteral("client %1 releases %2").arg(s.id).arg(who(pos)));
        }
        return;
    }
    if (!mayControl(s)) {
        m_server.log().info(QStringLiteral("client %1: lock of %2 refused: no control right").arg(s.id).arg(who(pos)));
        // A client without the right gets a refused reply, and the lock stays as it was.
        m_server.send(s.id, lockMessage(index, false));
        return;
    }
    const int previous = st->lockedBy;
    const QString previousName = st->lockName;
    st->lockedBy = s.id;
    st->lockName.clear();
    // When the same client locks again, the lock keeps its original start time.
    if (previous != s.id)
        st->lockSinceMs = m_server.clockMs();
    // A client that held the lock is told it lost it. A lock held from another room is taken over
    // with only a log line.
    if (previous != 0 && previous != s.id) {
        m_server.log().info(QStringLiteral("client %1 takes %2 over from client %3").arg(s.id).arg(who(pos)).arg(previous));
        const int theirs = indexFor(previous, pos);
        if (theirs >= 0)
            m_server.send(previous, lockMessage(theirs, false));
    } else if (!previousName.isEmpty()) {
        m_server.log().info(QStringLiteral("client %1 takes %2 over from %3").arg(s.id).arg(who(pos), previousName));
    } else {
        m_server.log().info(QStringLiteral("client %1 (%2) locks %3").arg(s.id).arg(s.operatorName(), who(pos)));
    }
    // The bans follow only to the new holder, and only when the grant was sent.
    if (m_server.send(s.id, lockMessage(index, true)))
        sendBans(pos, s.id);
}

void SimControls::handleCommand(SimSession &s, MessageReader &r)
{
    const int index = r.readUWord();
    const int commanded = r.readUWord();
    int pos = -1;
    State *st = stateForMessage(s, 'a', index, pos);
    if (!st)
        return;
    const SimControl &c = m_server.plant().controls[pos];
    SimSignals &sig = m_server.signalService();
    // The digital signal is looked up by number, and its current state counts as 0 when it is
    // missing.
    const int digitalPos = sig.model().digitalPos(c.digital);
    const int current = digitalPos >= 0 ? sig.model().digital(digitalPos).state : 0;
    // The checks run in order and the first failing one is reported. A refusal sends the current
    // state back with flag 0x0200 to the requester only.
    QString why;
    if (st->lockedBy != s.id)
        why = QStringLiteral("the client does not hold the lock");
    else if (!mayControl(s))
        why = QStringLiteral("no control right");
    else if (!st->bans.isEmpty())
        why = QStringLiteral("the control is forbidden (%1)").arg(st->bans.join(QStringLiteral("; ")));
    else if (commanded != 1 && commanded != 2)
        why = QStringLiteral("state %1 cannot be commanded").arg(commanded);
    else if (st->commandSerial != 0)
        why = QStringLiteral("a command is still executing");
    else if (digitalPos < 0)
        why = QStringLiteral("no digital signal %1").arg(c.digital);
    if (!why.isEmpty()) {
        m_server.log().info(QStringLiteral("client %1: command %2 of %3 refused: %4").arg(s.id).arg(commanded).arg(who(pos), why));
        sendState(pos, current, 0x0200, s.id);
        return;
    }
    // The serial ties the scheduled finish to this command, so a finish whose state was wiped or
    // reused is ignored.
    const quint64 serial = m_nextSerial++;
    st->commandSerial = serial;
    m_server.log().info(QStringLiteral("client %1 (%2) commands %3 to state %4 (%5 ms)")
                            .arg(s.id).arg(s.operatorName(), who(pos)).arg(commanded).arg(c.executeMs));
    // A command that will fail does not show the intermediate position; finishCommand then reports
    // the failure.
    if (!(st->failing || c.fails)) {
        // Moving: the intermediate position until the device reports the end position.
        sig.setDigital(c.digital, 0, SimBits::Confirmed);
        sendState(pos, 0, 0);
    }
    // Only the position and serial are captured; the state is looked up again when the timer
    // fires.
    QTimer::singleShot(c.executeMs, this, [this, pos, serial, commanded] { finishCommand(pos, serial, commanded); });
}

void SimControls::finishCommand(int pos, quint64 serial, int commanded)
{
    State *st = state(pos);
    if (!st || st->commandSerial != serial)
        return;   // the plant was replaced meanwhile
    st->commandSerial = 0;
    const SimControl &c = m_server.plant().controls[pos];
    SimSignals &sig = m_server.signalService();
    const int digitalPos = sig.model().digitalPos(c.digital);
    // The failure is checked again at the finish, so setFailing during execution changes the
    // outcome.
    if (st->failing || c.fails) {
        const int current = digitalPos >= 0 ? sig.model().digital(digitalPos).state : 0;
        m_server.log().info(QStringLiteral("%1: command failed (communication error)").arg(who(pos)));
        sendState(pos, current, 0x0002);
        return;
    }
    // Success sets the digital to the commanded state and broadcasts it to every client that has
    // the control.
    sig.setDigital(c.digital, commanded, SimBits::Confirmed | SimBits::Executed);
    m_server.log().info(QStringLiteral("%1 now in state %2").arg(who(pos)).arg(commanded));
    sendState(pos, commanded, 0x0001);
}

void SimControls::handleBan(SimSession &s, MessageReader &r)
{
    // All fields are read before validation, so the reader is consumed even when the message is
    // ignored.
    const int index = r.readUWord();
    const int lift = r.readUWord();
    const int position = r.readUWord();
    const QString comment = r.readString();
    int pos = -1;
    State *st = stateForMessage(s, 'o', index, pos);
    if (!st)
        return;
    if (!mayControl(s)) {
        m_server.log().info(QStringLiteral("client %1: ban change of %2 refused: no control right").arg(s.id).arg(who(pos)));
        m_server.sendServerMessage(s.id, QStringLiteral("Ban change of %1 refused: no control right").arg(who(pos)));
        return;
    }
    // lift 0 adds a ban prefixed with the operator name; otherwise the ban at the given position
    // is removed, and an unsigned word can only be out of range at the top.
    if (lift == 0) {
        const QString text = s.operatorName() + QStringLiteral(": ") + comment;
        st->bans << text;
        m_server.log().info(QStringLiteral("client %1 forbids %2: %3").arg(s.id).arg(who(pos), text));
    } else if (position < st->bans.size()) {
        m_server.log().info(QStringLiteral("client %1 lifts ban %2 of %3: %4").arg(s.id).arg(position).arg(who(pos), st->bans[position]));
        st->bans.removeAt(position);
    } else {
        m_server.log().info(QStringLiteral("client %1: no ban %2 of %3 to lift").arg(s.id).arg(position).arg(who(pos)));
    }
    // The list is broadcast even when no ban was lifted.
    sendBans(pos);
}

void SimControls::handleRecord(SimSession &s, MessageReader &r)
{
    // The first word is read and not used.
    r.readWord();
    const QString kind = r.readString();
    const QString description = r.readString();
    const QString line = QStringLiteral("%1 %2 (client %3): %4: %5")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODate), s.operatorName())
                             .arg(s.id)
                             .arg(kind, description);
    m_operatorLog << line;
    m_server.log().info(QStringLiteral("operator log: ") + line);
    // An empty m_logFile disables the file. The file is reopened for each line, and a failed open
    // is skipped without notice.
    if (!m_logFile.isEmpty()) {
        QFile f(m_logFile);
        if (f.open(QIODevice::Append | QIODevice::Text))
            f.write((line + u'\n').toUtf8());
    }
}
