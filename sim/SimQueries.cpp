/*
 * Answers the query and measurement-permission messages of a client from the live plant model. The
 * constructor registers one handler pair per signal family, 'A' and 'D'. handleQuery parses a
 * Request, lets select pick the matching signal numbers, stores that list for the client and
 * family, and sends a time header followed by one row per number. handleMeasurement takes the
 * stored list of the same family and allows or forbids measurement on each of its signals. The
 * stored lists are dropped when their client disconnects.
 */
#include "sim/SimQueries.h"

#include "link/FieldCodec.h"
#include "sim/SimMessages.h"
#include "sim/SimServer.h"
#include "sim/SimSignals.h"

#include <QDateTime>

namespace {

// The extra filter text is a set of "key=value" lines separated by CRLF, and the first line
// starting with "key=" wins. The value "-All-" becomes an empty string, which Request treats as
// "any". For example, "Bay=B1\r\nVoltageClass=-All-" gives a bay of "B1" and an empty voltage
// class.
QString extraValue(const QString &extra, const QString &key)
{
    for (const QString &line : extra.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (line.startsWith(key + QLatin1Char('='))) {
            const QString v = line.mid(key.size() + 1);
            return v == QLatin1String("-All-") ? QString() : v;
        }
    }
    return QString();
}

// A station or group of -1 accepts any signal, and a requested priority of 4 or more accepts any
// priority. Otherwise a signal passes only if its priority number is not above the requested one,
// so a request for 2 keeps priorities 1 and 2 and drops 3. An empty bay or voltage class accepts
// any.
bool narrowed(const SimSignalBase &s, const SimQueries::Request &q)
{
    if (q.station != -1 && s.station != q.station)
        return false;
    if (q.group != -1 && s.group != q.group)
        return false;
    if (q.priority < 4 && s.priority > q.priority)
        return false;
    if (!q.bay.isEmpty() && s.bay != q.bay)
        return false;
    return q.voltageClass.isEmpty() || s.voltageClass == q.voltageClass;
}

// States 1 and 2 use the signal's own text and fall back to the operator's default text when that
// is empty. State 0 and every other value take the fixed texts stateText0 and stateText3.
QString stateText(const SimDigital &d, int state, const SimOperatorTexts &texts)
{
    switch (state) {
    case 1: return d.stateText1.isEmpty() ? texts.digitalDefaultText1 : d.stateText1;
    case 2: return d.stateText2.isEmpty() ? texts.digitalDefaultText2 : d.stateText2;
    case 0: return texts.stateText0;
    default: return texts.stateText3;
    }
}

// What analog and digital rows share: identifier, station, priority, bay, voltage
// class, formula flag.
void fillCommon(SimMessages::QueryRow &out, const SimSignalBase &d, const SimPlant &plant)
{
    out.number = d.number;
    out.station = d.station;
    out.group = d.group;
    out.name = d.name;
    out.stationName = plant.stationName(d.station);
    out.priority = d.priority;
    out.bay = d.bay;
    out.voltageClass = d.voltageClass;
    out.calculated = d.calculated;
}

// A negative digit count is clamped to 0, so a limit of 12 with 2 digits prints as "12.00" and
// with -1 digits as "12".
QString limitText(float value, int digits) { return QString::number(double(value), 'f', qMax(0, digits)); }

} // namespace

// The handler lambdas capture the family, so the same two member functions serve both 'A' and 'D'.
// The measurement message uses the type byte 0xDC. Making the server the parent ties this object's
// lifetime to the server.
SimQueries::SimQueries(SimServer &server) : QObject(&server), m_server(server)
{
    for (char family : {'A', 'D'}) {
        server.setHandler(QByteArray("W") + family + 'f', [this, family](SimSession &s, const SimMessage &, MessageReader &r) {
            handleQuery(s, family, r);
        });
        server.setHandler(QByteArray("W") + family + char(0xDC),
                          [this, family](SimSession &s, const SimMessage &, MessageReader &r) {
                              handleMeasurement(s, family, r);
                          });
    }
    // The stored last-query lists are removed on disconnect so that they never outlive the client
    // they belong to.
    connect(&server, &SimServer::clientDisconnected, this, [this](int id) {
        m_lastAnalog.remove(id);
        m_lastDigital.remove(id);
    });
}

// The fields are read in their wire order. The second int is read only to move past it and is not
// kept.
SimQueries::Request SimQueries::parseRequest(MessageReader &r)
{
    Request q;
    q.number = r.readUWord();
    r.readInt();
    q.station = r.readInt();
    q.group = r.readInt();
    q.priority = r.readUWord();
    q.filterBits = r.readUWord();
    const QString extra = r.readString();
    q.bay = extraValue(extra, QStringLiteral("Bay"));
    q.voltageClass = extraValue(extra, QStringLiteral("VoltageClass"));
    return q;
}

QList<qint32> SimQueries::select(char family, const Request &q)
{
    SimModel &model = m_server.signalService().model();
    const SimPlant &plant = model.plant();
    const qint64 now = m_server.clockMs();
    QList<qint32> out;
    if (family == 'A') {
        // The mask keeps only the analog bits 0x02, 0x04, 0x08 and 0x10. A request whose bits all
        // fall outside the mask, such as 0x01 alone, therefore ends up with bits 0 and matches
        // every narrowed signal.
        const quint16 bits = q.filterBits & 0x1E;
        for (int pos = 0; pos < int(plant.analogs.size()); ++pos) {
            const SimAnalog &d = plant.analogs[pos];
            if (model.analog(pos).deleted || !narrowed(d, q))
                continue;
            // The value is sampled up to the query time before its status is read, so the limit
            // checks reflect this moment rather than the last update.
            model.sampleAnalog(pos, now);
            const SimAnalogLive &l = model.analog(pos);
            // A critical status also counts as out of alarm, so bit 0x02 selects signals beyond
            // either limit.
            const bool outOfAlarm = l.status & (SimBits::AlarmLimit | SimBits::CriticalLimit);
            const bool outOfCritical = l.status & SimBits::CriticalLimit;
            const bool match = bits == 0 || ((bits & 0x02) && outOfAlarm) || ((bits & 0x04) && outOfCritical)
                || ((bits & 0x08) && !l.measurementAllowed) || ((bits & 0x10) && d.calculated);
            if (match)
                out << d.number;
        }
    } else {
        // Bits 0x20 and 0x40 survive the mask but have no test below. A request that sets only
        // those bits is non-zero, matches nothing and returns an empty list.
        const quint16 bits = q.filterBits & 0xF9;
        for (int pos = 0; pos < int(plant.digitals.size()); ++pos) {
            const SimDigital &d = plant.digitals[pos];
            const SimDigitalLive &l = model.digital(pos);
            if (l.deleted || !narrowed(d, q))
                continue;
            const bool match = bits == 0 || ((bits & 0x01) && l.state != d.normalState)
                || ((bits & 0x08) && !l.measurementAllowed) || ((bits & 0x10) && d.calculated)
                || ((bits & 0x80) && l.pseudoMode == 1);
            if (match)
                out << d.number;
        }
    }
    return out;
}

void SimQueries::handleQuery(SimSession &s, char family, MessageReader &r)
{
    const Request q = parseRequest(r);
    // The stored list is replaced even when it is empty, so a later 0xDC acts on exactly this
    // result.
    const QList<qint32> numbers = select(family, q);
    (family == 'A' ? m_lastAnalog : m_lastDigital)[s.id] = numbers;

    SimModel &model = m_server.signalService().model();
    const SimPlant &plant = model.plant();
    const SimUser *user = plant.user(s.operatorName());
    // A user found in the plant under the session's operator name supplies its own texts;
    // otherwise the plant's texts are used.
    const SimOperatorTexts &texts = user ? user->texts : plant.texts;
    const qint32 versionNumber = plant.server.versionNumber;
    // The client's protocol version shapes only the analog row; digital rows depend on the plant's
    // version number alone.
    const int protocol = m_server.protocolVersion(s.id);

    m_server.log().info(QStringLiteral("client %1 (%2): query %3 of %4 signals, filter 0x%5: %6 rows")
                            .arg(s.id)
                            .arg(s.operatorName())
                            .arg(q.number)
                            .arg(family == 'A' ? QStringLiteral("analog") : QStringLiteral("digital"))
                            .arg(q.filterBits, 2, 16, QLatin1Char('0'))
                            .arg(numbers.size()));
    // The header is row 0 and carries the current wall-clock time as an 8-byte time field.
    m_server.send(s.id,
                  MessageWriter{'W', family, 'b'}.writeWord(0).writeRaw(SimMessages::timeField(QDateTime::currentDateTime()).constData(), 8).bytes());

    int row = 0;
    for (qint32 number : numbers) {
        SimMessages::QueryRow out;
        out.row = ++row;
        if (family == 'A') {
            const int pos = model.analogPos(number);
            const SimAnalog &d = plant.analogs[pos];
            const SimAnalogLive &l = model.analog(pos);
            fillCommon(out, d, plant);
            out.value = l.value;
            out.normalValue = d.nominal;
            out.status = l.status;
            // Which side was crossed is decided against alarmMax even in the critical case. For
            // example, with alarmMax 100, criticalMax 120, a value of 125 and 1 digit, the row
            // gets kind 4 and the comment "above critical limit 120.0".
            const bool high = l.value > l.alarmMax;
            if (l.status & SimBits::CriticalLimit) {
                out.kind = high ? 4 : 3;
                out.comments << (high ? QStringLiteral("above critical limit %1") : QStringLiteral("below critical limit %1"))
                                        .arg(limitText(high ? l.criticalMax : l.criticalMin, d.digits));
            } else if (l.status & SimBits::AlarmLimit) {
                out.kind = high ? 2 : 1;
                out.comments << (high ? QStringLiteral("above alarm limit %1") : QStringLiteral("below alarm limit %1"))
                                        .arg(limitText(high ? l.alarmMax : l.alarmMin, d.digits));
            }
            if (!l.measurementAllowed)
                out.comments << QStringLiteral("measurement forbidden");
            if (d.calculated)
                out.comments << QStringLiteral("formula of %1 terms").arg(d.formula.size());
            // Pseudo modes 0 and 1 both mark an analog row as a pseudo value, unlike the digital
            // branch, which reacts only to mode 1.
            if (l.pseudoMode <= 1)
                out.comments << QStringLiteral("pseudo value");
            m_server.send(s.id, SimMessages::analogQueryRow(out, protocol, versionNumber), true);
        } else {
            const int pos = model.digitalPos(number);
            const SimDigital &d = plant.digitals[pos];
            const SimDigitalLive &l = model.digital(pos);
            fillCommon(out, d, plant);
            out.pseudoMode = l.pseudoMode;
            out.statusText = stateText(d, l.state, texts);
            out.normalStatusText = stateText(d, d.normalState, texts);
            // The time of the last state change is shown as HH:mm:ss. When no change has been
            // recorded (lastChanged is invalid), "start" is shown instead.
            if (l.state != d.normalState)
                out.comments << QStringLiteral("out of normal state since %1")
                                    .arg(l.lastChanged.isValid() ? l.lastChanged.toString(QStringLiteral("HH:mm:ss"))
                                                                 : QStringLiteral("start"));
            if (!l.measurementAllowed)
                out.comments << QStringLiteral("measurement forbidden");
            if (l.pseudoMode == 1)
                out.comments << QStringLiteral("temporarily pseudo");
            m_server.send(s.id, SimMessages::digitalQueryRow(out, versionNumber), true);
        }
    }
}

void SimQueries::handleMeasurement(SimSession &s, char family, MessageReader &r)
{
    // Any non-zero first word means allow, and zero means forbid.
    const bool allow = r.readUWord() != 0;
    const SimUser *u = m_server.plant().user(s.operatorName());
    const QString what = allow ? QStringLiteral("Allowing measurement") : QStringLiteral("Forbidding measurement");
    // Without a known user that holds the control right, the refusal is logged and reported to the
    // client, and no signal changes.
    if (!u || !u->controlAllowed) {
        m_server.log().info(QStringLiteral("client %1: %2 refused: no control right").arg(s.id).arg(what));
        m_server.sendServerMessage(s.id, what + QStringLiteral(" refused: no control right"));
        return;
    }
    // If the client has made no query of this family yet, the list is empty and nothing changes,
    // although the action is still logged with a count of 0.
    const QList<qint32> numbers = (family == 'A' ? m_lastAnalog : m_lastDigital).value(s.id);
    for (qint32 number : numbers)
        m_server.signalService().setMeasurementAllowed(family, number, allow);
    m_server.log().info(QStringLiteral("client %1 (%2): measurement %3 for %4 signals of the last query")
                            .arg(s.id)
                            .arg(s.operatorName())
                            .arg(allow ? QStringLiteral("allowed") : QStringLiteral("forbidden"))
                            .arg(numbers.size()));
}
