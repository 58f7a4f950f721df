/*
 * Keeps a time-ordered store of events plus a hash of the unacknowledged ("current") ones, and
 * feeds clients from both. A 250 ms timer compares each analog's limit class and each digital's
 * state with the last seen values and raises an event per change, then spends an accumulated
 * budget of generated events; server signals for log-in, log-out, refused log-in and
 * measurement-ban messages raise system events too. raise() stamps id and time, appends, marks the
 * event current and pushes it to every matching subscription, while acknowledge() removes it from
 * current and broadcasts 'E','d'. reset() needs the timer to exist, which is why the constructor
 * creates it before calling reset().
 */
#include "sim/SimEvents.h"

#include "events/Event.h"
#include "link/FieldCodec.h"
#include "sim/SimServer.h"
#include "sim/SimSignals.h"
#include "signals/vantatime.h"

#include <QTimer>

#include <algorithm>

namespace {

// Tick interval, and also the elapsed time assumed on the very first tick.
constexpr int kTickMs = 250;

// An invalid QDateTime becomes an empty value, which is how an unacknowledged ackTime goes on the
// wire; years are counted from 1900.
vantatime toVanta(const QDateTime &t)
{
    vantatime v;
    if (!t.isValid()) {
        v.empty = true;
        return v;
    }
    const QDate d = t.date();
    const QTime tm = t.time();
    v.year = quint16(d.year() - 1900);
    v.month = quint8(d.month());
    v.day = quint8(d.day());
    v.hour = quint8(tm.hour());
    v.minute = quint8(tm.minute());
    v.second = quint8(tm.second());
    v.milliseconds = quint16(tm.msec());
    v.imprecise = false;
    v.invalid = false;
    v.empty = false;
    v.recalc();
    return v;
}

// State 1 uses the first text; any other state, including the generated 2, uses the second; an
// empty text falls back to the fixed word.
QString stateText(const SimDigital &d, int state)
{
    if (state == 1)
        return d.stateText1.isEmpty() ? QStringLiteral("Closed") : d.stateText1;
    return d.stateText2.isEmpty() ? QStringLiteral("Open") : d.stateText2;
}

} // namespace

SimEvents::SimEvents(SimServer &server) : QObject(&server), m_server(server)
{
    registerHandlers();
    m_timer = new QTimer(this);
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        const qint64 now = m_server.clockMs();
        // Real elapsed seconds, capped at one so a stalled timer cannot release a burst; e.g. rate
        // 10/s and dt 0.25 gives budget 2.5, so 2 events now and 0.5 carried to the next tick.
        const double dt = m_lastTickMs < 0 ? kTickMs / 1000.0 : std::min(1.0, (now - m_lastTickMs) / 1000.0);
        m_lastTickMs = now;
        // Polls the model every tick; the changes argument is not used by plantChanged.
        plantChanged({});
        if (m_rate > 0) {
            m_budget += m_rate * dt;
            const int n = int(std::min(m_budget, 100000.0));
            m_budget -= n;
            generate(n);
        }
    });
    connect(&server, &SimServer::loggedIn, this, [this](int, const QString &user, bool dispatcher) {
        SimEventRecord e;
        // Type 17 for a dispatcher, 16 otherwise; objectId ends as the last user whose name
        // matches case-insensitively, 0 when none does.
        e.type = dispatcher ? 17 : 16;
        e.kind = 9;   // a system event
        e.objectId = 0;
        for (qsizetype i = 0; i < m_server.plant().users.size(); ++i)
            if (m_server.plant().users[i].name.compare(user, Qt::CaseInsensitive) == 0)
                e.objectId = qint32(i);
        e.station = user;
        e.value = 1;
        e.flags = 1;
        e.priority = 4;
        raise(e);
    });
    connect(&server, &SimServer::loggedOut, this, [this](int, const QString &user, bool dispatcher) {
        SimEventRecord e;
        e.type = dispatcher ? 17 : 16;
        e.kind = 9;
        e.objectId = 0;
        e.station = user;
        // Value -1 marks a log-out, where a log-in carries 1.
        e.value = -1;
        e.flags = 1;
        e.priority = 4;
        raise(e);
    });
    connect(&server, &SimServer::loginRefused, this, [this](int, const QString &user) {
        SimEventRecord e;
        e.type = 16;
        e.kind = 9;
        // 0 for a known user, -1 for an unknown one; flags 0 here tells a refused attempt from a
        // successful log-in (flags 1).
        e.objectId = m_server.plant().user(user) ? 0 : -1;
        e.station = user;
        e.value = 1;
        e.flags = 0;
        e.priority = 3;
        raise(e);
    });
    // Dropping the subscription stops raise() from sending to a closed client.
    connect(&server, &SimServer::clientDisconnected, this, [this](int id) { m_subs.remove(id); });
    // Measurement bans: 'W','A','1' / 'W','D','1' index, allowed.
    connect(&server, &SimServer::messageReceived, this, [this](int clientId, const QByteArray &m) {
        // Shorter messages are ignored, as are messages from clients without a view, a session or
        // a log-in.
        if (!(m.startsWith("WA1") || m.startsWith("WD1")) || m.size() < 7)
            return;
        const SimClientView *v = m_server.signalService().view(clientId);
        const SimSession *s = m_server.session(clientId);
        if (!v || !s || !s->loggedIn())
            return;
        MessageReader r(m, 3);
        const int index = r.readUWord();
        const bool allowed = r.readUWord() != 0;
        const bool analog = m[1] == 'A';
        const QList<int> &list = analog ? v->analogs : v->digitals;
        // The index is the client's own position in its view list, mapped to a plant position; an
        // index beyond the list is ignored.
        if (index >= list.size())
            return;
        // The cast gives both branches the common base type so one reference can hold either
        // signal.
        const SimSignalBase &sig = analog ? static_cast<const SimSignalBase &>(m_server.plant().analogs[list[index]])
                                          : m_server.plant().digitals[list[index]];
        SimEventRecord e;
        e.type = 12;
        e.kind = allowed ? 7 : 6;
        e.objectId = sig.number;
        e.group = sig.group;
        e.station = m_server.plant().stationName(sig.station);
        e.name = sig.name;
        e.bay = sig.bay;
        e.voltageClass = sig.voltageClass;
        e.status = allowed ? QStringLiteral("Measurement allowed by ") + s->operatorName()
                           : QStringLiteral("Measurement forbidden by ") + s->operatorName();
        e.priority = 3;
        raise(e);
    });
    // Runs last because it starts m_timer and reads the signal model.
    reset();
}

SimEvents::~SimEvents() = default;

void SimEvents::registerHandlers()
{
    m_server.setHandler("Ep", [this](SimSession &s, const SimMessage &, MessageReader &r) { subscribe(s, r); });
    m_server.setHandler("Ev", [this](SimSession &s, const SimMessage &, MessageReader &r) {
        // An unknown or already acknowledged id is ignored, since acknowledge() just returns
        // false.
        acknowledge(r.readInt(), s.operatorName());
    });
    m_server.setHandler("Ee", [this](SimSession &s, const SimMessage &, MessageReader &r) { historyRequest(s, r); });
    m_server.setHandler("Oe", [this](SimSession &s, const SimMessage &, MessageReader &r) {
        // The code is echoed back together with the current local time.
        const quint8 code = r.readByte();
        MessageWriter w{'O', 'g'};
        writeTime(w, toVanta(QDateTime::currentDateTime()));
        w.writeByte(code);
        m_server.send(s.id, w.bytes());
    });
}

void SimEvents::setHistoryDays(int days)
{
    // Negative days become 0, which means no generated history; reset() rebuilds the store at
    // once.
    m_historyDays = std::max(0, days);
    reset();
}

void SimEvents::setRate(double perSecond)
{
    m_rate = std::max(0.0, perSecond);
    // The fractional leftover is discarded so the new rate starts clean.
    m_budget = 0;
}

void SimEvents::reset()
{
    m_store.clear();
    m_current.clear();
    m_nextId = 1;
    // Seed 0 gives the fixed seed 4711; any other seed is spread as seed*7919+17, so the same seed
    // yields the same random choices.
    m_random = SimRandom(m_server.plant().simulation.seed ? m_server.plant().simulation.seed * 7919 + 17 : 4711);
    const SimModel &model = m_server.signalService().model();
    // Snapshot the present limit classes and states, so plantChanged reports only changes made
    // after this point.
    m_limitClass.assign(size_t(m_server.plant().analogs.size()), 0);
    m_state.assign(size_t(m_server.plant().digitals.size()), 0);
    for (int i = 0; i < int(m_limitClass.size()); ++i)
        m_limitClass[size_t(i)] = model.analog(i).limitClass;
    for (int i = 0; i < int(m_state.size()); ++i)
        m_state[size_t(i)] = model.digital(i).state;
    seedHistory();
    if (!m_timer->isActive())
        m_timer->start();
    // Tells every client to clear its current list, since all ids start over at 1.
    clearList('E');
}

SimEventRecord SimEvents::fromAnalog(int pos, const QDateTime &at, int limitClass)
{
    const SimAnalog &a = m_server.plant().analogs[pos];
    SimEventRecord e;
    // Limit class 0 is normal (type 3, the signal's own priority), 1 is alarm (type 4, priority 2)
    // and 2 is critical (type 5, priority 1).
    e.type = limitClass == 2 ? 5 : limitClass == 1 ? 4 : 3;
    e.kind = 0;
    e.objectId = a.number;
    e.group = a.group;
    e.time = at;
    e.station = m_server.plant().stationName(a.station);
    e.name = a.name;
    e.bay = a.bay;
    e.voltageClass = a.voltageClass;
    e.unit = a.unit;
    // The value is the signal's present model value, even for history events dated in the past.
    e.value = m_server.signalService().model().analog(pos).value;
    e.alarm = true;
    e.flags = limitClass > 0 ? 0x10 : 0;
    e.priority = limitClass == 2 ? 1 : limitClass == 1 ? 2 : a.priority;
    e.status = limitClass == 2 ? QStringLiteral("Critical limit") : limitClass == 1 ? QStringLiteral("Alarm limit")
                                                                                  : QStringLiteral("Normal");
    return e;
}

SimEventRecord SimEvents::fromDigital(int pos, const QDateTime &at, int state)
{
    const SimDigital &d = m_server.plant().digitals[pos];
    SimEventRecord e;
    e.type = 11;
    e.kind = 1;
    e.objectId = d.number;
    e.group = d.group;
    e.time = at;
    e.station = m_server.plant().stationName(d.station);
    e.name = d.name;
    e.bay = d.bay;
    e.voltageClass = d.voltageClass;
    e.value = state;
    // Only breakers count as alarms; a return to the normal state gets flag 0x008 and priority 3,
    // any other state flag 0x004 and the signal's priority.
    e.alarm = d.kind == QLatin1String("breaker");
    e.flags = state == d.normalState ? 0x008 : 0x004;
    e.priority = state == d.normalState ? 3 : d.priority;
    e.status = stateText(d, state);
    return e;
}

void SimEvents::plantChanged(const SimModel::Changes &)
{
    const SimModel &model = m_server.signalService().model();
    const QDateTime now = QDateTime::currentDateTime();
    // Only positions present in both the snapshot and the plant are compared, so a plant that
    // changed size since reset() is never indexed out of range.
    const int analogs = std::min<int>(int(m_limitClass.size()), int(m_server.plant().analogs.size()));
    for (int i = 0; i < analogs; ++i) {
        const int c = model.analog(i).limitClass;
        // A deleted signal raises nothing and keeps its old snapshot value, so a difference is
        // reported once it is no longer deleted.
        if (c != m_limitClass[size_t(i)] && !model.analog(i).deleted) {
            m_limitClass[size_t(i)] = c;
            raise(fromAnalog(i, now, c));
        }
    }
    const int digitals = std::min<int>(int(m_state.size()), int(m_server.plant().digitals.size()));
    for (int i = 0; i < digitals; ++i) {
        const int s = model.digital(i).state;
        if (s != m_state[size_t(i)] && !model.digital(i).deleted) {
            m_state[size_t(i)] = s;
            raise(fromDigital(i, now, s));
        }
    }
}

void SimEvents::generateOne()
{
    const SimPlant &plant = m_server.plant();
    const QDateTime now = QDateTime::currentDateTime();
    const qsizetype total = plant.analogs.size() + plant.digitals.size();
    if (total == 0)
        return;
    // One uniform pick over analogs then digitals; e.g. with 3 analogs and 5 digitals, picks 0–2
    // are analogs and picks 3–7 are digitals 0–4.
    const qsizetype pick = qsizetype(m_random.next() % quint64(total));
    if (pick < plant.analogs.size())
        raise(fromAnalog(int(pick), now, int(m_random.next() % 3)));
    else
        raise(fromDigital(int(pick - plant.analogs.size()), now, 1 + int(m_random.next() % 2)));
}

void SimEvents::generate(int count)
{
    for (int i = 0; i < count; ++i)
        generateOne();
}

void SimEvents::seedHistory()
{
    const SimPlant &plant = m_server.plant();
    const QDateTime origin = QDateTime::currentDateTime();
    std::vector<SimEventRecord> past;
    const qsizetype total = plant.analogs.size() + plant.digitals.size();
    // Six per hour, so 3 days give 432 events spread over the last 72 hours.
    const int count = total > 0 ? m_historyDays * 24 * 6 : 0;   // about one every ten minutes
    for (int i = 0; i < count; ++i) {
        const qint64 back = qint64(m_random.next() % quint64(std::max(1, m_historyDays) * 86400));
        const QDateTime at = origin.addSecs(-back).addMSecs(-qint64(m_random.next() % 1000));
        const qsizetype pick = qsizetype(m_random.next() % quint64(total));
        SimEventRecord e = pick < plant.analogs.size()
                               ? fromAnalog(int(pick), at, int(m_random.next() % 3))
                               : fromDigital(int(pick - plant.analogs.size()), at, 1 + int(m_random.next() % 2));
        // Acknowledged 60 to 1859 seconds later but never after now, so generated history is never
        // current.
        e.ackTime = std::min(origin, at.addSecs(qint64(60 + m_random.next() % 1800)));
        past.push_back(e);
    }
    for (const SimEvent &pe : plant.events) {
        SimEventRecord e;
        const int apos = m_server.signalService().model().analogPos(pe.signal);
        const int dpos = m_server.signalService().model().digitalPos(pe.signal);
        const QDateTime at = origin.addSecs(-qint64(pe.minutesAgo) * 60);
        // A plant event's signal is tried as an analog first, then as a digital; when it is
        // neither, the record keeps its defaults (objectId -1, empty names) and only the listed
        // fields below are filled in.
        if (apos >= 0)
            e = fromAnalog(apos, at, 0);
        else if (dpos >= 0)
            e = fromDigital(dpos, at, 1);
        e.time = at;
        e.type = pe.type;
        if (pe.kind >= 0)
            e.kind = pe.kind;
        e.priority = pe.priority;
        e.status = pe.text;
        e.value = pe.value;
        e.flags = pe.flags;
        e.alarm = pe.alarm;
        e.ackTime = pe.acknowledged ? at.addSecs(120) : QDateTime();
        past.push_back(e);
    }
    // Stable, so events with equal times keep their order; ids are assigned only after sorting, so
    // they rise with time.
    std::stable_sort(past.begin(), past.end(), [](const auto &a, const auto &b) { return a.time < b.time; });
    for (SimEventRecord &e : past) {
        e.id = m_nextId++;
        m_store.push_back(e);
        if (!e.ackTime.isValid())
            m_current.insert(e.id, m_store.size() - 1);
    }
}

qint32 SimEvents::raise(SimEventRecord e)
{
    e.id = m_nextId++;
    if (!e.time.isValid())
        e.time = QDateTime::currentDateTime();
    // inRange() relies on this order for its binary search, so a late-stamped event is moved up to
    // the last stored time.
    if (!m_store.empty() && e.time < m_store.back().time)
        e.time = m_store.back().time;   // the store stays in time order
    m_store.push_back(e);
    m_current.insert(e.id, m_store.size() - 1);
    // Live events go out with a sound mark of 0, unlike replays and history.
    const QByteArray message = recordMessage(e, 'E');
    for (auto it = m_subs.cbegin(); it != m_subs.cend(); ++it)
        if (matches(it.value(), e))
            m_server.send(it.key(), message);
    return e.id;
}

bool SimEvents::acknowledge(qint32 id, const QString &by)
{
    const auto it = m_current.find(id);
    if (it == m_current.end())
        return false;
    // Positions stay valid because the store only grows between resets; the acknowledgement is
    // broadcast to every client, subscribed or not.
    SimEventRecord &e = m_store[it.value()];
    e.ackTime = QDateTime::currentDateTime();
    m_current.erase(it);
    MessageWriter w{'E', 'd'};
    w.writeInt(id);
    writeTime(w, toVanta(e.ackTime));
    m_server.broadcast(w.bytes());
    if (!by.isEmpty())
        m_server.log().verbose(QStringLiteral("event %1 acknowledged by %2").arg(id).arg(by));
    return true;
}

void SimEvents::clearList(char list)
{
    m_server.broadcast(QByteArray("Er") + list);
}

QList<qint32> SimEvents::currentIds() const
{
    // QHash order is arbitrary, hence the sort into ascending ids.
    QList<qint32> ids = m_current.keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool SimEvents::matches(const Subscription &sub, const SimEventRecord &e) const
{
    if (!sub.active)
        return false;
    // A group of -1 on either side matches any group.
    if (sub.group != -1 && e.group != -1 && e.group != sub.group)
        return false;
    // A lower number is a higher priority; e.g. a non-exact subscription at 2 gets priorities 1
    // and 2, an exact one only 2.
    return sub.exact ? e.priority == sub.priority : e.priority <= sub.priority;
}

void SimEvents::subscribe(SimSession &s, MessageReader &r)
{
    Subscription sub;
    sub.active = true;
    sub.group = r.readInt();
    sub.priority = r.readWord();
    sub.exact = r.readByte() != 0;
    // Replaces any earlier subscription of this client; the 'E','r','E' clears the client's list
    // before the replay.
    m_subs.insert(s.id, sub);
    m_server.send(s.id, QByteArray("ErE"));
    // Replays the matching current events silently, in hash order rather than by id or time.
    for (const auto &[id, pos] : m_current.asKeyValueRange()) {
        Q_UNUSED(id);
        const SimEventRecord &e = m_store[pos];
        if (matches(sub, e))
            m_server.send(s.id, recordMessage(e, 'E', true));
    }
}

std::vector<const SimEventRecord *> SimEvents::inRange(const QDateTime &from, const QDateTime &to, qint32 objectId) const
{
    std::vector<const SimEventRecord *> out;
    // Both ends are inclusive; objectId -2 means any object.
    auto first = std::lower_bound(m_store.begin(), m_store.end(), from,
                                  [](const SimEventRecord &e, const QDateTime &t) { return e.time < t; });
    for (auto it = first; it != m_store.end() && it->time <= to; ++it)
        if (objectId == -2 || it->objectId == objectId)
            out.push_back(&*it);
    return out;
}

QDateTime SimEvents::fromWire(const char *bytes)
{
    vantatime v;
    v.readFrom(bytes);
    // Undoes the 1900 year offset of toVanta().
    return QDateTime(QDate(1900 + v.year, v.month, v.day), QTime(v.hour, v.minute, v.second, v.milliseconds));
}

void SimEvents::historyRequest(SimSession &s, MessageReader &r)
{
    const char list = r.readChar();
    // 'H' fields come as group, priority, from, to, exact and two further bytes that are read and
    // ignored; the reply ends with 'E','y','H'.
    if (list == 'H') {
        Subscription sub;
        sub.active = true;
        sub.group = r.readInt();
        sub.priority = r.readWord();
        const QDateTime from = fromWire(r.readRaw(vantatime::WireSize));
        const QDateTime to = fromWire(r.readRaw(vantatime::WireSize));
        sub.exact = r.readByte() != 0;
        r.readByte();
        r.readByte();
        for (const SimEventRecord *e : inRange(from, to))
            if (matches(sub, *e))
                m_server.send(s.id, recordMessage(*e, 'H', true));
        m_server.send(s.id, QByteArray("EyH"));
    } else if (list == 'N') {
        const QDateTime from = fromWire(r.readRaw(vantatime::WireSize));
        const QDateTime to = fromWire(r.readRaw(vantatime::WireSize));
        const qint32 object = r.readInt();
        for (const SimEventRecord *e : inRange(from, to, object))
            m_server.send(s.id, recordMessage(*e, 'N', true));
        m_server.send(s.id, QByteArray("EyN"));
    }
}

QByteArray SimEvents::recordMessage(const SimEventRecord &e, char list, bool silent)
{
    EventRecordMessage m;
    m.list = list;
    // 's' marks a silent record (replay or history); live events carry 0.
    m.soundMark = silent ? 's' : 0;
    Event &ev = m.event;
    ev.eventId = e.id;
    ev.eventType = qint16(e.type);
    ev.objectId = e.objectId;
    ev.eventTime = toVanta(e.time);
    ev.signalKind = qint16(e.kind);
    ev.value = e.value;
    ev.flags = qint16(e.flags);
    ev.ackTime = toVanta(e.ackTime);
    ev.priority = qint16(e.priority);
    ev.station = e.station;
    ev.statusText = e.status;
    ev.name = e.name;
    ev.bay = e.bay;
    ev.voltageClass = e.voltageClass;
    ev.unit = e.unit;
    ev.alarm = e.alarm ? 1 : 0;
    return eventRecordMessage(m);
}
