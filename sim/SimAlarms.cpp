/*
 * SimAlarms keeps the simulated server's alarm table and feeds it from two sources: a 250 ms poll
 * that compares each analog's limit class and each breaker's state with the value seen last, and
 * storms of made-up alarms. Both go through springUp and disappear, which update the table and
 * push one '@','h' change to every subscribed client whose filter matches. A '@','p' request
 * stores the client's filter under its session id and is answered at once with the matching list.
 * reset must run before the first poll, because it sizes the per-signal vectors that plantChanged
 * indexes.
 */
#include "sim/SimAlarms.h"

#include "alarms/AlarmMessages.h"
#include "link/FieldCodec.h"
#include "sim/SimServer.h"
#include "sim/SimSignals.h"

#include <QTimer>

#include <algorithm>

namespace {

constexpr int kPollMs = 250;
constexpr int kStormSteps = 20;            // a storm is spread over 20 steps of 50 ms
// listMessage stops adding entries once its size estimate passes this budget.
constexpr int kFrameBudget = 60000;        // bytes of one '@','g' message at most

// An invalid QDateTime becomes a value with only the empty marker set; a valid one gets its fields
// from seconds since the OLE origin, with both markers cleared.
vantatime wireTime(const QDateTime &t)
{
    vantatime v;
    if (!t.isValid()) {
        v.empty = true;
        return v;
    }
    static const QDateTime origin(QDate(1899, 12, 30), QTime(0, 0));
    v.fromSeconds(origin.secsTo(t));
    // fromSeconds sets milliseconds to 0, so they are restored afterwards, and the second recalc
    // folds them into the day count.
    v.milliseconds = quint16(t.time().msec());
    v.imprecise = false;
    v.invalid = false;
    v.recalc();
    return v;
}

} // namespace

SimAlarms::SimAlarms(SimServer &server) : QObject(&server), m_server(server)
{
    // A later '@','p' from the same session replaces its earlier filter.
    m_server.setHandler("@p", [this](SimSession &s, const SimMessage &, MessageReader &r) {
        const AlarmSubscription sub = readAlarmSubscription(r);
        m_subs.insert(s.id, Subscription{sub.groupId, sub.priority, sub.exact, sub.stationId});
        m_server.send(s.id, listMessage(sub.groupId, sub.priority, sub.exact, sub.stationId));
    });
    // Subscriptions are dropped on disconnect, so sendChange only addresses live sessions.
    connect(&server, &SimServer::clientDisconnected, this, [this](int id) { m_subs.remove(id); });
    m_timer = new QTimer(this);
    m_timer->setInterval(kPollMs);
    connect(m_timer, &QTimer::timeout, this, &SimAlarms::plantChanged);
    // Both timers are created before reset(), which stops one and starts the other.
    m_stormTimer = new QTimer(this);
    m_stormTimer->setInterval(1000 / kStormSteps);
    connect(m_stormTimer, &QTimer::timeout, this, &SimAlarms::stormStep);
    reset();
}

SimAlarms::~SimAlarms() = default;

void SimAlarms::reset()
{
    m_alarms.clear();
    const SimModel &model = m_server.signalService().model();
    const SimPlant &plant = m_server.plant();
    m_limitClass.assign(size_t(plant.analogs.size()), 0);
    // m_limitClass starts at 0 (no alarm), and every breaker starts in its normal state, so the
    // first plantChanged raises only the signals that are already out of normal.
    m_state.assign(size_t(plant.digitals.size()), -1);
    for (int i = 0; i < int(m_state.size()); ++i)
        m_state[size_t(i)] = plant.digitals[i].normalState;
    m_stormLeft = 0;
    m_stormTimer->stop();
    plantChanged();   // signals that start outside their normal state are alarms at once
    m_timer->start();
    Q_UNUSED(model);
}

void SimAlarms::plantChanged()
{
    const SimModel &model = m_server.signalService().model();
    const SimPlant &plant = m_server.plant();
    // The smaller of the two sizes bounds the loop in case the plant changed size without a reset.
    const int analogs = std::min<int>(int(m_limitClass.size()), int(plant.analogs.size()));
    for (int i = 0; i < analogs; ++i) {
        if (model.analog(i).deleted)
            continue;
        // Limit class 2 gives priority 1 and any other positive class gives priority 2; for
        // example, class 1 gives priority 2. A move from 1 to 2 raises the alarm again with a new
        // start time.
        const int c = model.analog(i).limitClass;
        if (c == m_limitClass[size_t(i)])
            continue;
        m_limitClass[size_t(i)] = c;
        const SimAnalog &a = plant.analogs[i];
        if (c > 0)
            springUp(Alarm{a.number, QDateTime::currentDateTime(), {}, c == 2 ? 1 : 2, a.group, a.station});
        else
            disappear(a.number);
    }
    const int digitals = std::min<int>(int(m_state.size()), int(plant.digitals.size()));
    for (int i = 0; i < digitals; ++i) {
        const SimDigital &d = plant.digitals[i];
        // Only digitals of kind "breaker" can raise alarms.
        if (model.digital(i).deleted || d.kind != QLatin1String("breaker"))
            continue;
        const int s = model.digital(i).state;
        const int was = m_state[size_t(i)];
        if (s == was)
            continue;
        m_state[size_t(i)] = s;
        if (s != d.normalState)
            springUp(Alarm{d.number, QDateTime::currentDateTime(), {}, d.priority, d.group, d.station});
        else if (was != d.normalState)
            disappear(d.number);
    }
}

void SimAlarms::springUp(const Alarm &alarm)
{
    // operator[] inserts a default Alarm with number -1 when the number is absent, so the number
    // comparison tells a new alarm from a revived one.
    Alarm &a = m_alarms[alarm.number];
    const QDateTime lastEnd = a.number == alarm.number ? a.end : QDateTime();
    a = alarm;
    a.end = lastEnd;   // a revived alarm keeps its last disappearance until a new list
    sendChange(a, false);
}

void SimAlarms::disappear(qint32 number)
{
    // An unknown number is ignored. A known alarm stays in the table with its end time.
    const auto it = m_alarms.find(number);
    if (it == m_alarms.end())
        return;
    it->end = QDateTime::currentDateTime();
    sendChange(*it, true);
}

bool SimAlarms::matches(const Subscription &s, const Alarm &a) const
{
    // Without exact, a subscription gets every priority number up to its own; a subscription at 2,
    // for example, gets 1 and 2. A -1 group or station on either side matches anything.
    const bool priority = s.exact ? a.priority == s.priority : a.priority <= s.priority;
    return priority && (s.group == -1 || a.group == -1 || a.group == s.group)
           && (s.station == -1 || a.station == -1 || a.station == s.station);
}

void SimAlarms::sendChange(const Alarm &a, bool ended)
{
    AlarmChange c;
    c.signalNumber = a.number;
    // A disappearance carries the end time and a spring-up carries the start time.
    c.time = wireTime(ended ? a.end : a.start);
    c.ended = ended ? 1 : 0;
    const QByteArray message = alarmChangeMessage(c);
    for (auto it = m_subs.cbegin(); it != m_subs.cend(); ++it)
        if (matches(*it, a))
            m_server.send(it.key(), message);
}

QByteArray SimAlarms::listMessage(qint32 group, int priority, bool exact, qint32 station) const
{
    const Subscription sub{group, priority, exact, station};
    std::vector<const Alarm *> wanted;
    for (const Alarm &a : m_alarms)
        if (matches(sub, a))
            wanted.push_back(&a);
    std::sort(wanted.begin(), wanted.end(), [](const Alarm *x, const Alarm *y) { return x->start > y->start; });
    const SimPlant &plant = m_server.plant();
    std::vector<AlarmListEntry> entries;
    // The estimate starts at 6 header bytes and adds 32 bytes plus 2 per name character for each
    // entry; a 10-character name costs 52. The entry that crosses the budget is dropped, and so is
    // every older one.
    int bytes = 6;
    for (const Alarm *a : wanted) {
        AlarmListEntry e;
        e.id.number = a->number;
        e.id.stationId = a->station;
        e.id.groupId = a->group;
        if (const SimAnalog *an = plant.analog(a->number))
            e.id.name = an->name;
        else if (const SimDigital *d = plant.digital(a->number))
            e.id.name = d->name;
        else
            e.id.name = QStringLiteral("Storm %1").arg(a->number - StormBase);
        e.start = wireTime(a->start);
        e.end = wireTime(a->end);
        e.priority = quint16(a->priority);
        bytes += 32 + int(e.id.name.size()) * 2;
        if (bytes > kFrameBudget)
            break;
        entries.push_back(std::move(e));
    }
    return alarmListMessage(entries);
}

void SimAlarms::storm(int count)
{
    // A negative count adds nothing. The chunk is recomputed over everything still pending: 45
    // left gives (45 + 19) / 20 = 3 alarms per step.
    m_stormLeft += std::max(0, count);
    m_stormChunk = std::max(1, (m_stormLeft + kStormSteps - 1) / kStormSteps);
    if (!m_stormTimer->isActive())
        m_stormTimer->start();
}

void SimAlarms::stormStep()
{
    // The last step may raise fewer alarms than a full chunk.
    const int n = std::min(m_stormChunk, m_stormLeft);
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < n; ++i) {
        const qint32 number = m_stormNext++;
        // Priorities cycle 1..4 with the number, so StormBase gets 1. Group and station -1 match
        // every subscription. reset() does not rewind m_stormNext, so numbers keep rising across
        // resets.
        springUp(Alarm{number, now, {}, 1 + int(number % 4), -1, -1});
    }
    m_stormLeft -= n;
    if (m_stormLeft <= 0)
        m_stormTimer->stop();
}
