/*
 * Serves stored tables of analog history from a deterministic synthetic history. The table
 * catalogue is built from the plant's groups and stations and is replaced or edited by client
 * definitions and deletions. Each change resends the catalogue to every client that picked a group
 * with "TI". A table request ("Te") becomes a per-client transfer that a zero-interval timer
 * drains in batches of samples, ending with "Tz". Every sample is computed from a hash of the
 * seed, signal and minute, so the same minute always yields the same values without anything being
 * stored.
 */
#include "sim/SimTables.h"

#include "link/FieldCodec.h"
#include "signals/vantatime.h"
#include "sim/SimServer.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>

namespace {

// Most samples a single history message carries. A message with fewer samples is the last of its
// transfer.
constexpr int kBatch = 500;

// Scrambles all 64 bits of its input so that nearby inputs give unrelated outputs. Every random
// choice of the history derives from it.
quint64 mix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The top 53 bits divided by 2^53 give a double in [0, 1).
double unit(quint64 h) { return double(h >> 11) / double(1ull << 53); }

// Times are in days, so times 1440 gives minutes. The small epsilon keeps a product like
// 1439.9999999 on its whole minute, both when rounding down and when rounding up.
qint64 minuteFloor(double dateTime) { return qint64(std::floor(dateTime * 1440.0 + 1e-6)); }
qint64 minuteCeil(double dateTime) { return qint64(std::ceil(dateTime * 1440.0 - 1e-6)); }

constexpr double kPowers[10] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

double roundTo(double v, int digits)
{
    // Digits are clamped to 0..9 to stay inside kPowers. For example, 3.14159 with 2 digits gives
    // round(314.159)/100 = 3.14.
    const double f = kPowers[qBound(0, digits, 9)];
    return std::round(v * f) / f;
}

} // namespace

SimTables::SimTables(SimServer &server) : QObject(&server), m_server(server)
{
    // A zero interval makes pump() run again whenever the event loop is idle, until it stops the
    // timer.
    m_timer = new QTimer(this);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &SimTables::pump);
    // A disconnecting client's transfer and group choice are discarded, so neither pump() nor
    // sendListsAgain() touches it again.
    connect(&server, &SimServer::clientDisconnected, this, [this](int id) {
        m_transfers.erase(id);
        m_groups.erase(id);
    });
    server.setHandler("TI", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleGroup(s, r); });
    server.setHandler("Te", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleRequest(s, r); });
    server.setHandler("Ty", [this](SimSession &s, const SimMessage &, MessageReader &) { handleCancel(s); });
    server.setHandler("Th", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleDefinition(s, r); });
    server.setHandler("Td", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleDelete(s, r); });
    reset();
}

SimTables::~SimTables() = default;

// Running transfers are dropped along with the tables, but the clients' group choices are kept.
void SimTables::reset()
{
    m_tables.clear();
    m_transfers.clear();
    const SimPlant &plant = m_server.plant();
    qint32 nextId = 1;
    // Decimals are clamped to 0..9 like the sample rounding. Analogs with a time value never
    // become columns, since historyOf() gives them no history.
    auto columnOf = [](const SimAnalog &a) {
        Cols c;
        c.SignalId = a.number;
        c.Name = a.name;
        c.SignalName = a.name;
        c.Unit = a.unit;
        c.StationId = a.station;
        c.Decimals = quint16(qBound(0, a.digits, 9));
        c.ExtraWord = 0;
        return c;
    };
    for (const auto &g : plant.groups) {
        ASignalTable overview;
        overview.Id = nextId++;
        overview.Name = g.name + QStringLiteral(" overview");
        overview.GroupId = g.id;
        overview.Flags = ASignalTable::ChangesAllowed | ASignalTable::ShowVal | ASignalTable::ShowMax
                         | ASignalTable::ShowMin | ASignalTable::ShowAvg;
        // The overview collects every history-bearing analog of the group up to MaxColumns, in
        // plant order.
        for (const SimAnalog &a : plant.analogs)
            if (a.group == g.id && !a.timeValue && overview.Columns.size() < ASignalTable::MaxColumns)
                overview.Columns.append(columnOf(a));
        // The stored tables' lines in the six colours of the chart's palette, in turn.
        for (int i = 0; i < overview.Columns.size(); ++i)
            overview.Columns[i].Colour = i % 6;
        if (overview.Columns.isEmpty())
            continue;
        overview.Columns.first().Flags = Cols::ShowValColumn;
        m_tables.push_back(overview);
        for (const auto &st : plant.stations) {
            ASignalTable t;
            t.Name = st.name + QStringLiteral(" (") + g.name + QLatin1Char(')');
            t.GroupId = g.id;
            t.Flags = ASignalTable::ShowVal | ASignalTable::ShowAvg;
            for (const SimAnalog &a : plant.analogs)
                if (a.group == g.id && a.station == st.id && !a.timeValue && t.Columns.size() < ASignalTable::MaxColumns)
                    t.Columns.append(columnOf(a));
            for (int i = 0; i < t.Columns.size(); ++i)
                t.Columns[i].Colour = i % 6;
            // A station table that is empty, or as wide as the overview, is left out because it
            // would show only what the overview shows.
            if (t.Columns.isEmpty() || t.Columns.size() == overview.Columns.size())
                continue;
            t.Id = nextId++;
            t.Columns.first().Flags = Cols::ShowValColumn | Cols::ShowAvgColumn;
            m_tables.push_back(t);
        }
    }
    // The draft table has no columns and belongs to the first group. It is created only when the
    // plant has groups.
    if (!plant.groups.isEmpty()) {
        ASignalTable draft;
        draft.Id = nextId++;
        draft.Name = QStringLiteral("Draft");
        draft.GroupId = plant.groups.first().id;
        m_tables.push_back(draft);
    }
}

void SimTables::setDefinitions(std::vector<ASignalTable> tables)
{
    m_tables = std::move(tables);
}

const ASignalTable *SimTables::table(qint32 id) const
{
    for (const ASignalTable &t : m_tables)
        if (t.Id == id)
            return &t;
    return nullptr;
}

qint64 SimTables::nowMinute()
{
    // Minutes are counted in local time from this epoch, on the same days-times-1440 scale that
    // minuteFloor() and minuteCeil() use.
    static const QDate epoch(1899, 12, 30);
    const QDateTime now = QDateTime::currentDateTime();
    return epoch.daysTo(now.date()) * 1440 + now.time().msecsSinceStartOfDay() / 60000;
}

bool SimTables::inHistory(qint64 minute) const
{
    const qint64 now = nowMinute();
    // History covers the last m_days days up to the current minute, both ends included.
    return minute <= now && minute >= now - qint64(m_days) * 1440;
}

const SimAnalog *SimTables::historyOf(qint32 signal) const
{
    for (const SimAnalog &a : m_server.plant().analogs)
        if (a.number == signal)
            return a.timeValue ? nullptr : &a;
    return nullptr;
}

quint64 SimTables::signalHash(qint32 signal) const
{
    // A seed of 0 is replaced by 1, and the signal number is shifted into the upper bits before
    // mixing, so each signal gets its own base hash.
    const quint64 seed = m_server.plant().simulation.seed ? m_server.plant().simulation.seed : 1;
    return mix(seed ^ (quint64(quint32(signal)) << 20));
}

bool SimTables::hourMissing(quint64 base, qint64 hour)
{
    // 15 in 1000 hours, about 1.5%, have no samples at all. The test must match the one in
    // sampleOf() so that the expected count agrees with what is sent.
    return mix(base ^ quint64(hour) * 0x2545F4914F6CDD1Dull) % 1000 < 15;
}

std::optional<SimTables::Sample> SimTables::sample(qint32 signal, qint64 minute) const
{
    const SimAnalog *analog = historyOf(signal);
    if (!analog)
        return std::nullopt;
    return sampleOf(*analog, signalHash(signal), minute);
}

std::optional<SimTables::Sample> SimTables::sampleOf(const SimAnalog &a, quint64 base, qint64 minute)
{
    const SimAnalog *analog = &a;
    // Floor division for negative minutes: -1 gives -1, -60 gives -1 and -61 gives -2, so every
    // hour holds exactly 60 minutes.
    const qint64 hour = minute >= 0 ? minute / 60 : (minute - 59) / 60;
    const quint64 hourHash = mix(base ^ quint64(hour) * 0x2545F4914F6CDD1Dull);
    if (hourHash % 1000 < 15)
        return std::nullopt;                    // a missing hour
    // Independent bits of the same hash mark about 1% of hours as invalid. All minutes of such an
    // hour carry the flag.
    const bool invalid = (hourHash >> 20) % 1000 < 10;
    const double nominal = analog->nominal;
    const double noise = analog->noise;
    // The daily swing is at least three times the noise and at least 5% of the nominal. Nominal
    // 100 with noise 1 gives max(3, 5) = 5.
    const double amplitude = qMax(noise * 3.0, std::abs(nominal) * 0.05);
    const double phase = unit(base) * 2 * M_PI;
    // The minute of the day stays in 0..1439 for negative minutes too: -1 gives 1439.
    const qint64 ofDay = ((minute % 1440) + 1440) % 1440;
    const quint64 h = mix(base ^ quint64(minute));
    const double avg = nominal + amplitude * std::sin(2 * M_PI * double(ofDay) / 1440.0 + phase) + noise * (unit(h) - 0.5);
    const int digits = qBound(0, analog->digits, 9);
    const double step = 1.0 / kPowers[digits];
    // With nominal 100, noise 1 and 1 digit, the step is 0.1, the swing is 5 and the spread is
    // max(1, 0.25, 0.4) = 1. The maximum then lies 0.1 to 1.1 above the average.
    const double spread = qMax(qMax(double(noise), amplitude * 0.05), 4 * step);
    // Minimum below, maximum above the average by at least one step of the last digit.
    Sample s;
    s.average = roundTo(avg, digits);
    s.maximum = roundTo(s.average + step + spread * unit(mix(h)), digits);
    s.minimum = roundTo(s.average - step - spread * unit(mix(h ^ 1)), digits);
    s.value = roundTo(s.average + spread * (unit(mix(h ^ 2)) - 0.5), digits);
    s.invalid = invalid;
    return s;
}

void SimTables::sendList(int clientId, qint32 group)
{
    // The "Ti" prefix goes to protocol version 0 and to version 4 or later. Versions 1 to 3
    // receive only the list.
    if (m_server.protocolVersion(clientId) >= 4 || m_server.protocolVersion(clientId) == 0)
        m_server.send(clientId, QByteArray("Ti"));
    MessageWriter w{'T', 'l'};
    int n = 0;
    // The tables are counted first, because the count precedes them in the message. Group -1
    // selects every table.
    for (const ASignalTable &t : m_tables)
        if (group == -1 || t.GroupId == group)
            ++n;
    w.writeWord(n);
    for (const ASignalTable &t : m_tables)
        if (group == -1 || t.GroupId == group)
            writeCatalogueTable(w, t);
    m_server.send(clientId, w.bytes());
}

void SimTables::sendListsAgain()
{
    for (const auto &[id, group] : m_groups)
        sendList(id, group);
}

void SimTables::handleGroup(SimSession &s, MessageReader &r)
{
    const qint32 group = r.readInt();
    m_groups[s.id] = group;
    sendList(s.id, group);
}

void SimTables::handleRequest(SimSession &s, MessageReader &r)
{
    const qint32 id = r.readInt();
    const vantatime start = readTime(r);
    const vantatime end = readTime(r);
    // A new request replaces any transfer still running for the client, and the old one gets no
    // "Tz".
    m_transfers.erase(s.id);
    const ASignalTable *t = table(id);
    // Client-made single-signal tables name the signal (identifier + 500000000).
    ASignalTable single;
    // A single-signal table is accepted only when the signal has a sample now or an hour earlier.
    // A signal without history, or whose current and previous hours are both missing, fails.
    if (!t && id >= ASignalTable::singleSignalTableId(0)) {
        single.Id = id;
        Cols c;
        c.SignalId = id - ASignalTable::singleSignalTableId(0);
        single.Columns.append(c);
        if (sample(c.SignalId, nowMinute()) || sample(c.SignalId, nowMinute() - 60))
            t = &single;
    }
    // m_failNext fails exactly one request and then clears itself. The client is sent "Ty" in both
    // failure cases.
    if (m_failNext || !t) {
        m_failNext = false;
        m_server.log().info(QStringLiteral("tables: request for table %1 failed").arg(id));
        m_server.send(s.id, QByteArray("Ty"));
        return;
    }
    const qint64 now = nowMinute();
    Transfer tr;
    // The table is copied, so definitions changed or deleted during the transfer do not affect it.
    tr.table = *t;
    for (const Cols &c : tr.table.Columns) {
        tr.analogs.push_back(historyOf(c.SignalId));
        tr.hashes.push_back(signalHash(c.SignalId));
    }
    // The range is clipped to the history window. A range wholly outside it leaves minute greater
    // than lastMinute, and the transfer finishes with an empty first message.
    tr.minute = qMax(minuteCeil(start.asDateTime()), now - qint64(m_days) * 1440);
    tr.lastMinute = qMin(minuteFloor(end.asDateTime()), now);
    // Only clients with a known protocol version below 3 get the older float form, with no
    // announced count.
    tr.oldForm = m_server.protocolVersion(s.id) != 0 && m_server.protocolVersion(s.id) < 3;
    if (!tr.oldForm) {
        // Every minute of the range but those of missing hours, per signal with history.
        qint64 expected = 0;
        for (size_t c = 0; c < tr.analogs.size(); ++c) {
            if (!tr.analogs[c])
                continue;
            // The range is walked one hour at a time. For minutes 30..150, the chunks are 30
            // (30..59), 60 (60..119) and 31 (120..150), and each chunk is counted only if its hour
            // is present.
            for (qint64 m = tr.minute; m <= tr.lastMinute;) {
                const qint64 hour = m >= 0 ? m / 60 : (m - 59) / 60;
                const qint64 next = qMin((hour + 1) * 60, tr.lastMinute + 1);
                if (!hourMissing(tr.hashes[c], hour))
                    expected += next - m;
                m = next;
            }
        }
        // Both the count and the seconds are clamped to the 32-bit positive maximum. A reversed
        // range gives 0 seconds.
        const qint64 seconds = qMax<qint64>(0, qint64(std::llround((end.asDateTime() - start.asDateTime()) * 86400)));
        m_server.send(s.id, MessageWriter({'T', char(0xD2)}).writeInt(qint32(qMin<qint64>(expected, 0x7FFFFFFF))).writeInt(qint32(qMin<qint64>(seconds, 0x7FFFFFFF))).bytes());
    }
    m_transfers[s.id] = std::move(tr);
    // While transfers are held the timer stays idle; holdTransfers(false) starts it.
    if (!m_hold)
        m_timer->start();
}

void SimTables::handleCancel(SimSession &s)
{
    // "Ty" answers a cancel only when a transfer was actually running.
    if (m_transfers.erase(s.id))
        m_server.send(s.id, QByteArray("Ty"));
}

void SimTables::handleDefinition(SimSession &, MessageReader &r)
{
    // The client's unit, station, name and decimals are overwritten with the plant's for every
    // column whose signal is known. Unknown signals keep what the client sent.
    ASignalTable t = readTableDefinition(r);
    // Columns carry what the server knows of their signals.
    for (Cols &c : t.Columns)
        for (const SimAnalog &a : m_server.plant().analogs)
            if (a.number == c.SignalId) {
                c.Unit = a.unit;
                c.StationId = a.station;
                c.SignalName = a.name;
                c.Decimals = quint16(qBound(0, a.digits, 9));
            }
    if (t.Id == -1) {
        // A new table gets one more than the largest id, and at least 1.
        qint32 next = 1;
        for (const ASignalTable &x : m_tables)
            next = qMax(next, x.Id + 1);
        t.Id = next;
        m_tables.push_back(t);
    } else {
        bool found = false;
        // Every table with that id is replaced. When none has it, the definition is added with the
        // client's own id.
        for (ASignalTable &x : m_tables)
            if (x.Id == t.Id) {
                x = t;
                found = true;
            }
        if (!found)
            m_tables.push_back(t);
    }
    m_server.log().info(QStringLiteral("tables: table %1 \"%2\" stored").arg(t.Id).arg(t.Name));
    sendListsAgain();
}

void SimTables::handleDelete(SimSession &, MessageReader &r)
{
    const qint32 id = r.readInt();
    // Unknown ids are not an error: the catalogue is simply resent unchanged.
    std::erase_if(m_tables, [id](const ASignalTable &t) { return t.Id == id; });
    m_server.log().info(QStringLiteral("tables: table %1 deleted").arg(id));
    sendListsAgain();
}

bool SimTables::nextMessage(Transfer &t, QByteArray &message)
{
    struct Out
    {
        qint32 id;
        Sample s;
        qint64 minute;
    };
    std::vector<Out> out;
    out.reserve(kBatch);
    const int columns = int(t.table.Columns.size());
    // Columns rotate within a minute, and the minute advances after the last column. A batch can
    // therefore end partway through a minute and resume at the stored column.
    while (int(out.size()) < kBatch && t.minute <= t.lastMinute && columns > 0) {
        const Cols &c = t.table.Columns[t.column];
        const SimAnalog *a = size_t(t.column) < t.analogs.size() ? t.analogs[size_t(t.column)] : nullptr;
        if (a) {
            if (const auto s = sampleOf(*a, t.hashes[size_t(t.column)], t.minute))
                out.push_back({c.SignalId, *s, t.minute});
        }
        if (++t.column >= columns) {
            t.column = 0;
            ++t.minute;
        }
    }
    // A table without columns would never advance its minute, so it is marked finished at once.
    if (columns == 0)
        t.minute = t.lastMinute + 1;
    // Exactly 500 samples does not count as done, so the next call may produce an empty last
    // message.
    const bool done = int(out.size()) < kBatch;
    if (t.oldForm) {
        MessageWriter w{'T', 'g'};
        w.writeInt(0).writeWord(int(out.size()));
        for (const Out &o : out) {
            w.writeInt(o.id).writeSingle(float(o.s.value)).writeSingle(float(o.s.maximum)).writeSingle(float(o.s.minimum))
                .writeSingle(float(o.s.average));
            vantatime time;
            time.fromSeconds(o.minute * 60);
            time.imprecise = false;
            time.invalid = o.s.invalid;
            writeTime(w, time);
        }
        message = w.bytes();
    } else {
        MessageWriter w{'T', char(0xD3)};
        w.writeInt(qint32(out.size()));
        for (const Out &o : out)
            w.writeInt(o.id).writeDouble(o.s.value).writeDouble(o.s.maximum).writeDouble(o.s.minimum)
                .writeDouble(o.s.average).writeInt(o.s.invalid ? 0x0200 : 0).writeDouble(double(o.minute) / 1440.0);
        message = w.bytes();
    }
    return done;
}

void SimTables::holdTransfers(bool hold)
{
    // Holding only sets the flag. The next pump() stops the timer, and transfers keep their place.
    m_hold = hold;
    if (!hold && !m_transfers.empty())
        m_timer->start();
}

void SimTables::pump()
{
    if (m_hold) {
        m_timer->stop();
        return;
    }
    for (auto it = m_transfers.begin(); it != m_transfers.end();) {
        const int id = it->first;
        bool finished = false;
        // Each client gets at most m_perTurn messages per turn. A client with more than 256 KiB
        // waiting is skipped until a later turn, which also keeps one slow client from holding up
        // the others.
        for (int i = 0; i < m_perTurn && !finished; ++i) {
            if (m_server.pendingBytes(id) > 256 * 1024)
                break;
            QByteArray message;
            const bool done = nextMessage(it->second, message);
            // The older form has no short last message: skip an empty one.
            if (!(it->second.oldForm && done && message.size() <= 8))
                m_server.send(id, message);
            if (done) {
                // "Tz" always follows the transfer's last message, even when that message was
                // skipped.
                m_server.send(id, QByteArray("Tz"));
                finished = true;
            }
        }
        // Finished transfers are erased through the iterator, so the loop continues safely with
        // the next client.
        it = finished ? m_transfers.erase(it) : std::next(it);
    }
    if (m_transfers.empty())
        m_timer->stop();
}
