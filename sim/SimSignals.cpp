/*
 * Serves the live values of a simulated plant to connected clients. A schema request builds a
 * client view: lists of model positions for analogs, digitals, controls and outputs, where list
 * order is the index the client uses on the wire, plus hashes from position back to index. Changes
 * from outside calls, client requests or the half-second tick reach every loaded view that wants
 * them through pushChanges or pushOutput. A 20 ms pump sends each client a rate-limited round
 * robin of its wanted analogs. Messages are gathered before sending, because a send can drop a
 * client and erase its view.
 */
#include "sim/SimSignals.h"

#include "link/FieldCodec.h"
#include "sim/SimMessages.h"
#include "sim/SimServer.h"

#include <QRandomGenerator>

#include <cmath>

namespace {

// 20 ms gives 50 pumps a second. Each pump spreads the update rate over those slices.
constexpr int kPumpMs = 20;
// Time-driven model changes are collected twice a second.
constexpr int kTickMs = 500;
// Schema lists stop growing at this size.
constexpr int kMaxListSize = 0x7FFF;   // indexes and counts are words read as signed by some readers

// Any family other than 'A', 'D' or 'C' is named "output".
QString familyName(char family)
{
    switch (family) {
    case 'A': return QStringLiteral("analog");
    case 'D': return QStringLiteral("digital");
    case 'C': return QStringLiteral("control");
    default: return QStringLiteral("output");
    }
}

// Values in log lines: a float's own digits, not its double expansion.
QString num(float v) { return QString::number(double(v), 'g', 7); }

// Maps each list entry, which is a model position, to its index in the list. A position listed
// twice would keep its last index.
void rebuild(const QList<int> &list, QHash<int, int> &index)
{
    index.clear();
    index.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        index.insert(list[i], int(i));
}

} // namespace

// Must follow every change to the four lists. It also marks the pump rotation for rebuilding,
// because the rotation holds list indexes.
void SimClientView::reindex()
{
    rebuild(analogs, analogIndex);
    rebuild(digitals, digitalIndex);
    rebuild(controls, controlIndex);
    rebuild(outputs, outputIndex);
    rotationDirty = true;
}

SimSignals::SimSignals(SimServer &server) : QObject(&server), m_server(server)
{
    // m_rate must be set before reset, which passes it on to the model as motion on or off.
    m_rate = server.plant().simulation.rate;
    m_definitionForm = server.plant().server.analogDefinitions;
    // With no views yet, reset leaves both timers stopped. They start only when the first view
    // appears.
    reset();
    registerHandlers();
    m_pumpTimer.setTimerType(Qt::PreciseTimer);
    m_pumpTimer.setInterval(kPumpMs);
    m_tickTimer.setInterval(kTickMs);
    connect(&m_pumpTimer, &QTimer::timeout, this, [this] { pump(now()); });
    connect(&m_tickTimer, &QTimer::timeout, this, [this] { tick(now()); });
    // A disconnect releases the client's output locks and erases its view.
    connect(&server, &SimServer::clientDisconnected, this, &SimSignals::dropClient);
}

SimSignals::~SimSignals() = default;

// All times here are milliseconds on the server's clock.
qint64 SimSignals::now() const { return m_server.clockMs(); }

void SimSignals::reset()
{
    const SimPlant &plant = m_server.plant();
    // The seed is the one set explicitly, else the plant's, else a random one. The |1 keeps a
    // random seed non-zero, since zero means "none" here.
    quint64 seed = m_seed ? m_seed : plant.simulation.seed;
    if (seed == 0)
        seed = QRandomGenerator::global()->generate64() | 1;
    // The model's wall-clock origin is now minus the server clock, so server-clock milliseconds
    // map onto wall time.
    m_model = SimModel(plant, seed, QDateTime::currentDateTime().addMSecs(-now()));
    m_model.setMotion(m_rate > 0);
    m_model.restartClock(now());
    // All views go, so every client must request its schema again. updateTimers then stops the
    // timers.
    m_views.clear();
    updateTimers();
}

void SimSignals::setSeed(quint64 seed)
{
    m_seed = seed;
    m_model.setSeed(seed ? seed : QRandomGenerator::global()->generate64() | 1);
}

void SimSignals::setUpdateRate(double perSecond)
{
    const bool wasMoving = m_rate > 0;
    // A non-finite, zero or negative rate becomes 0, which stops motion.
    m_rate = std::isfinite(perSecond) && perSecond > 0 ? perSecond : 0;
    m_model.setMotion(m_rate > 0);
    // The model clock restarts only on the move from stopped to moving.
    if (!wasMoving && m_rate > 0)
        m_model.restartClock(now());
    // With lastPumpMs at -1, each client's next pump sees dt 0 and credits nothing, so the new
    // rate starts from an empty budget.
    for (auto &[id, v] : m_views) {
        v.budget = 0;
        v.lastPumpMs = -1;
    }
    updateTimers();
}

void SimSignals::updateTimers()
{
    // Both timers run together and only while the rate is positive and at least one view exists.
    // The tick therefore stops too at rate 0.
    const bool run = m_rate > 0 && !m_views.empty();
    if (run && !m_pumpTimer.isActive()) {
        m_pumpTimer.start();
        m_tickTimer.start();
    } else if (!run && m_pumpTimer.isActive()) {
        m_pumpTimer.stop();
        m_tickTimer.stop();
    }
}

SimClientView &SimSignals::viewOf(int clientId)
{
    // The first message from a client creates an empty, unloaded view. That can start the timers,
    // but pumps and pushes skip the view until a schema loads.
    auto it = m_views.find(clientId);
    if (it == m_views.end()) {
        it = m_views.emplace(clientId, SimClientView()).first;
        updateTimers();
    }
    return it->second;
}

const SimClientView *SimSignals::view(int clientId) const
{
    auto it = m_views.find(clientId);
    return it == m_views.end() ? nullptr : &it->second;
}

void SimSignals::dropClient(int clientId)
{
    // Any output this client had locked becomes free for other clients.
    for (int i = 0; i < m_model.plant().outputs.size(); ++i)
        if (m_model.output(i).lockedBy == clientId)
            m_model.output(i).lockedBy = 0;
    // A send may end a connection (a client that does not read) and so come here: no
    // code holds a view across a send, messages are built first and sent after.
    m_views.erase(clientId);
    updateTimers();
}

// Returns the client's list index, or -1 when there is no view, the family is unknown or the
// signal is not in the list. Controls have no position hash, so they are scanned linearly by
// control number.
int SimSignals::indexOf(int clientId, char family, qint32 number) const
{
    const SimClientView *v = view(clientId);
    if (!v)
        return -1;
    switch (family) {
    case 'A': return v->analogIndex.value(m_model.analogPos(number), -1);
    case 'D': return v->digitalIndex.value(m_model.digitalPos(number), -1);
    case '+': return v->outputIndex.value(m_model.outputPos(number), -1);
    case 'C':
        for (qsizetype i = 0; i < v->controls.size(); ++i)
            if (m_model.plant().controls[v->controls[i]].number == number)
                return int(i);
        return -1;
    default: return -1;
    }
}

bool SimSignals::mayControl(const SimSession &s) const
{
    // An operator name with no matching user gets no control right.
    const SimUser *u = m_server.plant().user(s.operatorName());
    return u && u->controlAllowed;
}

void SimSignals::refuse(const SimSession &s, const QString &what, const QString &why)
{
    m_server.log().info(QStringLiteral("client %1: %2 refused: %3").arg(s.id).arg(what, why));
    m_server.sendServerMessage(s.id, QStringLiteral("%1 refused: %2").arg(what, why));
}

// ---------------------------------------------------------------------------------
// Messages to clients

QByteArray SimSignals::analogMessage(const SimClientView &v, int pos) const
{
    // An empty result means the client does not have this analog, and every caller skips empty
    // messages.
    const int index = v.analogIndex.value(pos, -1);
    if (index < 0)
        return {};
    const SimAnalogLive &l = m_model.analog(pos);
    const int out = m_model.outputOfAnalog(pos);
    // The output index is -1 when the analog has no output or the client's view lacks it.
    const int outputIndex = out < 0 ? -1 : v.outputIndex.value(out, -1);
    // Analogs flagged timeValue go out as their raw value instead of the scaled one.
    if (m_model.plant().analogs[pos].timeValue)
        return SimMessages::analogValueRaw(index, l.raw, l.status, l.pseudoMode, outputIndex);
    return SimMessages::analogValue(index, l.value, l.status, l.pseudoMode, outputIndex);
}

QByteArray SimSignals::digitalMessage(const SimClientView &v, int pos) const
{
    const int index = v.digitalIndex.value(pos, -1);
    if (index < 0)
        return {};
    const SimDigitalLive &l = m_model.digital(pos);
    const int control = m_model.controlOfDigital(pos);
    // The control index is -1 when the digital has no control or the view lacks it.
    const int controlIndex = control < 0 ? -1 : v.controlIndex.value(control, -1);
    return SimMessages::digitalState(index, l.state, m_model.digitalStatus(pos), l.pseudoMode, controlIndex,
                                     m_model.digitalQuality(pos));
}

QByteArray SimSignals::outputMessage(const SimClientView &v, int pos) const
{
    const int index = v.outputIndex.value(pos, -1);
    if (index < 0)
        return {};
    const SimOutputLive &o = m_model.output(pos);
    return SimMessages::outputValue(index, o.value, o.flags, o.useFormula);
}

void SimSignals::sendInitialValues(int clientId, qint32 number)
{
    auto it = m_views.find(clientId);
    // A client without a view gets nothing.
    if (it == m_views.end())
        return;
    const SimClientView &v = it->second;
    QList<QByteArray> out;
    // The number is tried both as an analog and as a digital, so a number present in both families
    // yields both messages. The analog is sampled first so its value is current, and its output
    // follows it.
    const int a = m_model.analogPos(number);
    if (a >= 0 && v.analogIndex.contains(a)) {
        m_model.sampleAnalog(a, now());
        out << analogMessage(v, a);
        const int o = m_model.outputOfAnalog(a);
        if (o >= 0 && v.outputIndex.contains(o))
            out << outputMessage(v, o);
    }
    const int d = m_model.digitalPos(number);
    if (d >= 0 && v.digitalIndex.contains(d))
        out << digitalMessage(v, d);
    // Stops at the first failed send, since the remaining messages are for a client that may be
    // gone.
    for (const QByteArray &m : out)
        if (!m_server.send(clientId, m))
            return;
}

void SimSignals::pushChanges(const SimModel::Changes &c, int alsoClient)
{
    // A change set with nothing in it sends nothing.
    if (c.isEmpty())
        return;
    const SimPlant &plant = m_model.plant();
    QList<std::pair<int, QByteArray>> out;
    // Only loaded views are served. A signal goes to clients that want its number, and to
    // alsoClient even when it does not, as long as the signal is in that client's view.
    for (const auto &[id, v] : m_views) {
        if (!v.loaded)
            continue;
        for (int pos : c.analogs)
            if (v.wants(plant.analogs[pos].number) || id == alsoClient)
                if (QByteArray m = analogMessage(v, pos); !m.isEmpty())
                    out.append({id, m});
        for (int pos : c.digitals)
            if (v.wants(plant.digitals[pos].number) || id == alsoClient)
                if (QByteArray m = digitalMessage(v, pos); !m.isEmpty())
                    out.append({id, m});
    }
    // Sending happens only after all views have been read, so a send that drops a client cannot
    // invalidate the loop.
    for (const auto &[id, m] : out)
        m_server.send(id, m);
}

void SimSignals::pushOutput(int pos, int alsoClient)
{
    const SimPlant &plant = m_model.plant();
    // Recipients are the clients that want the output's analog, alsoClient, and whoever holds the
    // output's lock.
    const qint32 analog = plant.outputs[pos].analog;
    const int holder = m_model.output(pos).lockedBy;
    QList<std::pair<int, QByteArray>> out;
    for (const auto &[id, v] : m_views)
        if (v.loaded && (v.wants(analog) || id == alsoClient || id == holder))
            if (QByteArray m = outputMessage(v, pos); !m.isEmpty())
                out.append({id, m});
    for (const auto &[id, m] : out)
        m_server.send(id, m);
}

// ---------------------------------------------------------------------------------
// Changes from outside

bool SimSignals::setAnalog(qint32 number, double value, int status)
{
    const int pos = m_model.analogPos(number);
    // Unknown or deleted analogs and non-finite values are rejected. Whatever changes the model
    // reports are pushed.
    if (pos < 0 || m_model.analog(pos).deleted || !std::isfinite(value))
        return false;
    pushChanges(m_model.setAnalog(pos, value, status, now()));
    return true;
}

bool SimSignals::setDigital(qint32 number, int state, int status, int quality)
{
    const int pos = m_model.digitalPos(number);
    // The state must fit in 0..0x7FFF.
    if (pos < 0 || m_model.digital(pos).deleted || state < 0 || state > 0x7FFF)
        return false;
    pushChanges(m_model.setDigital(pos, state, status, quality, now()));
    return true;
}

bool SimSignals::tripBreaker(qint32 number)
{
    const int pos = m_model.digitalPos(number);
    if (pos < 0 || m_model.digital(pos).deleted)
        return false;
    m_server.log().info(QStringLiteral("breaker %1 (%2) trips").arg(number).arg(m_model.plant().digitals[pos].name));
    pushChanges(m_model.trip(pos, now()));
    return true;
}

bool SimSignals::setOutput(qint32 number, float value, int flags, bool useFormula)
{
    const int pos = m_model.outputPos(number);
    // Outputs have no deleted check here, only the position lookup and a finite value.
    if (pos < 0 || !std::isfinite(value))
        return false;
    m_model.setOutput(pos, value, quint16(flags), useFormula, now());
    pushOutput(pos);
    return true;
}

bool SimSignals::setMeasurementAllowed(char family, qint32 number, bool allowed)
{
    // Only 'A' and 'D' resolve to a position; any other family fails.
    const int pos = family == 'A' ? m_model.analogPos(number) : family == 'D' ? m_model.digitalPos(number) : -1;
    if (pos < 0 || (family == 'A' ? m_model.analog(pos).deleted : m_model.digital(pos).deleted))
        return false;
    m_model.setMeasurementAllowed(family, pos, allowed);
    QList<std::pair<int, QByteArray>> out;
    // The notice goes to every loaded client that has the signal in its view, whether it
    // subscribed or not.
    for (const auto &[id, v] : m_views) {
        const int index = (family == 'A' ? v.analogIndex : v.digitalIndex).value(pos, -1);
        if (v.loaded && index >= 0)
            out.append({id, SimMessages::measurementAllowed(family, index, allowed)});
    }
    for (const auto &[id, m] : out)
        m_server.send(id, m);
    return true;
}

bool SimSignals::setPseudoMode(char family, qint32 number, int mode)
{
    const int pos = family == 'A' ? m_model.analogPos(number) : family == 'D' ? m_model.digitalPos(number) : -1;
    // The mode must fit a word. The change is pushed as an ordinary change of that one signal.
    if (pos < 0 || mode < 0 || mode > 0xFFFF)
        return false;
    m_model.setPseudoMode(family, pos, mode);
    SimModel::Changes c;
    (family == 'A' ? c.analogs : c.digitals) << pos;
    pushChanges(c);
    return true;
}

// Re-sends a signal's current state to its subscribers. An analog is sampled first so the value is
// fresh.
bool SimSignals::push(char family, qint32 number)
{
    SimModel::Changes c;
    if (family == 'A') {
        const int pos = m_model.analogPos(number);
        if (pos < 0 || m_model.analog(pos).deleted)
            return false;
        m_model.sampleAnalog(pos, now());
        c.analogs << pos;
    } else if (family == 'D') {
        const int pos = m_model.digitalPos(number);
        if (pos < 0 || m_model.digital(pos).deleted)
            return false;
        c.digitals << pos;
    } else {
        return false;
    }
    pushChanges(c);
    return true;
}

bool SimSignals::deleteSignal(char family, qint32 number)
{
    if (family != 'A' && family != 'D')
        return false;
    // Unknown, already deleted, or non-'A'/'D' signals return false.
    const int pos = family == 'A' ? m_model.analogPos(number) : m_model.digitalPos(number);
    if (pos < 0 || (family == 'A' ? m_model.analog(pos).deleted : m_model.digital(pos).deleted))
        return false;
    // The model drops the signal first, then each client's list is cut at the signal's old index.
    m_model.remove(family, pos);
    m_server.log().info(QStringLiteral("%1 signal %2 deleted").arg(familyName(family)).arg(number));
    QList<std::pair<int, QByteArray>> out;
    for (auto &[id, v] : m_views) {
        const int index = (family == 'A' ? v.analogIndex : v.digitalIndex).value(pos, -1);
        if (!v.loaded || index < 0)
            continue;
        out.append({id, SimMessages::signalDeleted(family, index)});
        // The client renumbers the following signals; a digital signal takes its
        // control with it.
        if (family == 'A') {
            // With a list [4, 9, 12], deleting position 9 at index 1 leaves [4, 12]. Position 12
            // moves to index 1, which matches the client's own renumbering.
            v.analogs.removeAt(index);
        } else {
            v.digitals.removeAt(index);
            // The control bound to the deleted digital is dropped from the client's control list
            // too, and reindex shifts the remaining indexes.
            const int control = m_model.controlOfDigital(pos);
            if (control >= 0)
                v.controls.removeAll(control);
        }
        v.reindex();
    }
    for (const auto &[id, m] : out)
        m_server.send(id, m);
    return true;
}

// ---------------------------------------------------------------------------------
// Motion

int SimSignals::pump(qint64 nowMs)
{
    // A stopped simulation sends nothing.
    if (m_rate <= 0)
        return 0;
    const SimPlant &plant = m_model.plant();
    QList<std::pair<int, QByteArray>> out;
    for (auto &[id, v] : m_views) {
        if (!v.loaded)
            continue;
        if (v.rotationDirty) {
            // The rotation holds list indexes of the client's non-deleted, wanted analogs. The
            // cursor goes back to 0 if the shorter rotation leaves it out of range.
            v.rotation.clear();
            for (qsizetype i = 0; i < v.analogs.size(); ++i) {
                const int pos = v.analogs[i];
                if (!m_model.analog(pos).deleted && v.wants(plant.analogs[pos].number))
                    v.rotation << int(i);
            }
            v.rotationDirty = false;
            if (v.cursor >= v.rotation.size())
                v.cursor = 0;
        }
        // The first pump after a view loads or the rate changes measures dt as 0.
        const qint64 dt = v.lastPumpMs < 0 ? 0 : nowMs - v.lastPumpMs;
        v.lastPumpMs = nowMs;
        if (v.rotation.isEmpty() || dt <= 0) {
            // An empty rotation or a non-advancing clock clears the budget, so no credit is saved
            // up for later.
            v.budget = 0;
            continue;
        }
        // A stalled timer does not turn into a burst: at most a quarter second's worth.
        v.budget = std::min(v.budget + m_rate * double(dt) / 1000, m_rate / 4 + 1);
        // Only whole updates are sent, and the fraction carries over. At 30/s each 20 ms pump adds
        // 0.6, so five pumps send 0, 1, 0, 1, 1, which is 30 a second. At 100/s a two-second stall
        // is capped at 26 instead of 200.
        const int n = int(v.budget);
        if (n <= 0)
            continue;
        v.budget -= n;
        // While the client's unsent bytes exceed the limit, the budget is still spent but counted
        // as skipped. A slow reader gets fewer updates instead of a growing queue.
        if (m_server.pendingBytes(id) > m_backlogLimit) {
            v.updatesSkipped += quint64(n);
            continue;
        }
        // Round robin over the rotation, wrapping the cursor, so each wanted analog comes up in
        // turn.
        for (int k = 0; k < n; ++k) {
            const int pos = v.analogs[v.rotation[v.cursor]];
            if (++v.cursor >= v.rotation.size())
                v.cursor = 0;
            m_model.sampleAnalog(pos, nowMs);
            out.append({id, analogMessage(v, pos)});
        }
        // Counts queued updates. Whether each send succeeds is only reflected in the return value.
        v.updatesSent += quint64(n);
    }
    int sent = 0;
    for (const auto &[id, m] : out)
        sent += m_server.send(id, m) ? 1 : 0;
    return sent;
}

void SimSignals::tick(qint64 nowMs)
{
    // The model applies its time-driven changes, and each digital that changed is logged at
    // verbose level before the push.
    const SimModel::Changes c = m_model.tick(nowMs);
    for (int pos : c.digitals)
        m_server.log().verbose(QStringLiteral("digital %1 now state %2")
                                   .arg(m_model.plant().digitals[pos].number)
                                   .arg(m_model.digital(pos).state));
    pushChanges(c);
}

// ---------------------------------------------------------------------------------
// Handlers

void SimSignals::registerHandlers()
{
    m_server.setHandler("WSe", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleSchemaRequest(s, r); });
    m_server.setHandler("WSh", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleSubscribe(s, r, true); });
    m_server.setHandler("WSd", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleSubscribe(s, r, false); });
    m_server.setHandler("WSz", [this](SimSession &s, const SimMessage &, MessageReader &) {
        // Only counts the end-of-batch marker. A view is created if none exists yet.
        ++viewOf(s.id).batches;
        m_server.log().verbose(QStringLiteral("client %1: end of a batch of bindings").arg(s.id));
    });
    // Each sub-kind gets its own handler, and the captured character tells handleAnalog which
    // request it is.
    for (char sub : {'1', 'p', 'b', 'e', 'i', 's'})
        m_server.setHandler(QByteArray("WA") + sub, [this, sub](SimSession &s, const SimMessage &, MessageReader &r) {
            handleAnalog(s, sub, r);
        });
    for (char sub : {'1', 'p', 'e'})
        m_server.setHandler(QByteArray("WD") + sub, [this, sub](SimSession &s, const SimMessage &, MessageReader &r) {
            handleDigital(s, sub, r);
        });
    for (char sub : {'k', 'a'})
        m_server.setHandler(QByteArray("W+") + sub, [this, sub](SimSession &s, const SimMessage &, MessageReader &r) {
            handleOutput(s, sub, r);
        });
    // Skips one word, then logs the action kind and its description under the operator's name.
    m_server.setHandler("lC", [this](SimSession &s, const SimMessage &, MessageReader &r) {
        r.readWord();
        const QString kind = r.readString();
        const QString description = r.readString();
        m_server.log().info(QStringLiteral("client %1 (%2): %3: %4").arg(s.id).arg(s.operatorName(), kind, description));
    });
}

void SimSignals::handleSchemaRequest(SimSession &s, MessageReader &r)
{
    // A schema id of -1 means the client wants no schema.
    const qint32 schemaId = r.readInt();
    const int id = s.id;
    const SimPlant &plant = m_model.plant();
    const SimSchema *schema = schemaId == -1 ? nullptr : plant.schema(schemaId);
    SimClientView &v = viewOf(id);
    // The view is replaced whole, so earlier subscriptions, rotation, cursor and counters are all
    // lost.
    v = SimClientView();
    v.schemaId = schemaId;
    if (schema) {
        v.schemaFile = schema->file;
        // Only non-deleted signals placed on the schema's file are taken, in plant order, up to
        // kMaxListSize.
        for (qsizetype i = 0; i < plant.analogs.size() && v.analogs.size() < kMaxListSize; ++i)
            if (!m_model.analog(int(i)).deleted && plant.analogs[i].onSchema(schema->file))
                v.analogs << int(i);
        for (qsizetype i = 0; i < plant.digitals.size() && v.digitals.size() < kMaxListSize; ++i)
            if (!m_model.digital(int(i)).deleted && plant.digitals[i].onSchema(schema->file))
                v.digitals << int(i);
        // This reindex is needed before the next two loops, which pick controls and outputs by
        // whether their digital or analog is already in the view.
        v.reindex();
        for (qsizetype i = 0; i < plant.controls.size() && v.controls.size() < kMaxListSize; ++i)
            if (v.digitalIndex.contains(m_model.digitalPos(plant.controls[i].digital)))
                v.controls << int(i);
        for (qsizetype i = 0; i < plant.outputs.size() && v.outputs.size() < kMaxListSize; ++i)
            if (v.analogIndex.contains(m_model.analogPos(plant.outputs[i].analog)))
                v.outputs << int(i);
        // The second reindex builds the control and output hashes.
        v.reindex();
        // Signals named by schema elements are announced, and their values are sent without a
        // subscription.
        for (const SimSchemaElement &e : schema->elements)
            v.announced.insert(e.signal);
        m_server.log().info(QStringLiteral("client %1: schema %2 (%3): %4 analog, %5 digital signals, %6 controls, %7 "
                                           "outputs")
                                .arg(id).arg(schema->file).arg(schemaId).arg(v.analogs.size()).arg(v.digitals.size())
                                .arg(v.controls.size()).arg(v.outputs.size()));
    } else if (schemaId == -1) {
        m_server.log().info(QStringLiteral("client %1: no schema").arg(id));
    } else {
        m_server.log().info(QStringLiteral("client %1: no schema with id %2, empty signal lists").arg(id).arg(schemaId));
    }
    // The view is marked loaded even with no schema or an unknown id, so the client still receives
    // zero counts and can receive later messages.
    v.loaded = true;
    sendSchemaData(id, v);
}

void SimSignals::sendSchemaData(int clientId, SimClientView &v)
{
    const SimPlant &plant = m_model.plant();
    QList<QByteArray> out;
    // The send order is fixed: count and definitions for analogs, then digitals, controls and
    // outputs, then the schema elements.
    out << SimMessages::signalCount('A', int(v.analogs.size()));
    for (qsizetype i = 0; i < v.analogs.size(); ++i) {
        const int pos = v.analogs[i];
        const int o = m_model.outputOfAnalog(pos);
        const int outputIndex = o < 0 ? -1 : v.outputIndex.value(o, -1);
        const SimAnalog a = m_model.analogDefinition(pos);
        // The older definition form carries the analog's current value; the full form does not.
        out << (m_definitionForm == 'g' ? SimMessages::analogDefinitionOld(int(i), a, m_model.analog(pos).value, outputIndex)
                                        : SimMessages::analogDefinitionFull(int(i), a, outputIndex));
    }
    out << SimMessages::signalCount('D', int(v.digitals.size()));
    for (qsizetype i = 0; i < v.digitals.size(); ++i) {
        const int pos = v.digitals[i];
        const int c = m_model.controlOfDigital(pos);
        out << SimMessages::digitalDefinition(int(i), c < 0 ? -1 : v.controlIndex.value(c, -1),
                                              m_model.digitalDefinition(pos));
    }
    out << SimMessages::signalCount('C', int(v.controls.size()));
    for (qsizetype i = 0; i < v.controls.size(); ++i) {
        const SimControl &c = plant.controls[v.controls[i]];
        const int d = m_model.digitalPos(c.digital);
        // Each control names its digital by the client's index, along with the digital's normal
        // state.
        out << SimMessages::controlDefinition(int(i), v.digitalIndex.value(d, -1), c, c.name,
                                              plant.digitals[d].normalState);
    }
    out << SimMessages::signalCount('+', int(v.outputs.size()));
    for (qsizetype i = 0; i < v.outputs.size(); ++i) {
        const SimOutput &o = plant.outputs[v.outputs[i]];
        out << SimMessages::outputDefinition(int(i), v.analogIndex.value(m_model.analogPos(o.analog), -1), o);
    }
    const SimSchema *schema = plant.schema(v.schemaId);
    if (schema && !schema->elements.isEmpty()) {
        out << SimMessages::schemaElementCount(int(schema->elements.size()));
        for (const SimSchemaElement &e : schema->elements)
            out << SimMessages::schemaElement(e.signal, e.element);
    }
    // The announced numbers are copied out because a send can erase the view, and v with it.
    const QList<qint32> announced(v.announced.cbegin(), v.announced.cend());
    for (const QByteArray &m : out)
        if (!m_server.send(clientId, m))
            return;
    // The client does not subscribe the elements the server announced: their values
    // follow at once.
    for (qint32 number : announced)
        sendInitialValues(clientId, number);
}

void SimSignals::handleSubscribe(SimSession &s, MessageReader &r, bool subscribe)
{
    // Subscriptions hold signal numbers, not positions, and unknown numbers are stored as given.
    // The pump rebuilds its rotation from the changed set on its next run.
    const qint32 number = r.readInt();
    const int id = s.id;
    SimClientView &v = viewOf(id);
    if (subscribe) {
        v.subscribed.insert(number);
        v.rotationDirty = true;
        m_server.log().verbose(QStringLiteral("client %1 subscribes %2").arg(id).arg(number));
        // sendInitialValues sends only what the client's view contains, so a number outside it
        // gets no reply.
        sendInitialValues(id, number);
    } else {
        v.subscribed.remove(number);
        v.rotationDirty = true;
        m_server.log().verbose(QStringLiteral("client %1 unsubscribes %2").arg(id).arg(number));
    }
}

// 'W','A','1' / 'W','D','1': an operator allows or forbids a signal's measurement.
void SimSignals::measurementRequest(const SimSession &s, char family, qint32 number, const QString &who, bool allowed)
{
    // refuse returns void, so "return refuse(...)" logs, tells the client and ends the request.
    if (!mayControl(s))
        return refuse(s, QStringLiteral("Measurement change of %1").arg(who), QStringLiteral("no control right"));
    m_server.log().info(QStringLiteral("client %1: measurement of %2 %3").arg(s.id).arg(who)
                            .arg(allowed ? QStringLiteral("allowed") : QStringLiteral("forbidden")));
    setMeasurementAllowed(family, number, allowed);
}

// 'W','A','p' / 'W','D','p': an operator toggles a signal's pseudo mode.
void SimSignals::pseudoRequest(const SimSession &s, char family, int pos, const QString &who)
{
    const QString what = QStringLiteral("Pseudo toggle of %1").arg(who);
    if (!mayControl(s))
        return refuse(s, what, QStringLiteral("no control right"));
    // togglePseudo reports false for a signal without a pseudo toggle, and that becomes a refusal.
    if (!m_model.togglePseudo(family, pos, now()))
        return refuse(s, what, QStringLiteral("the signal has no pseudo toggle"));
    // A mode of 1 is logged as pseudo and any other value as normal.
    const int mode = family == 'A' ? m_model.analog(pos).pseudoMode : m_model.digital(pos).pseudoMode;
    m_server.log().info(QStringLiteral("client %1: %2 now %3").arg(s.id).arg(who)
                            .arg(mode == 1 ? QStringLiteral("pseudo") : QStringLiteral("normal")));
    SimModel::Changes c;
    (family == 'A' ? c.analogs : c.digitals) << pos;
    // The requester gets the new state even when it has not subscribed the signal.
    pushChanges(c, s.id);
}

void SimSignals::handleAnalog(SimSession &s, char sub, MessageReader &r)
{
    const int id = s.id;
    const SimPlant &plant = m_model.plant();
    const SimClientView &v = viewOf(id);
    // 'i' names the signal by number, the others by the client's index.
    if (sub == 'i') {
        const qint32 number = r.readInt();
        // A number that is not in the model or not in the client's view is only logged.
        const int pos = m_model.analogPos(number);
        if (pos < 0 || !v.analogIndex.contains(pos)) {
            m_server.log().info(QStringLiteral("client %1: field request for analog %2, which it does not have")
                                    .arg(id).arg(number));
            return;
        }
        // Calculated analogs are logged and ignored.
        if (plant.analogs[pos].calculated) {
            m_server.log().info(QStringLiteral("client %1: field request for calculated analog %2 ignored").arg(id).arg(number));
            return;
        }
        m_server.log().info(QStringLiteral("client %1: value of analog %2 requested from the field").arg(id).arg(number));
        // A fresh sample is pushed to the requester as well as to the subscribers.
        m_model.sampleAnalog(pos, now());
        SimModel::Changes c;
        c.analogs << pos;
        pushChanges(c, id);
        return;
    }
    // The index is an unsigned word, so only the upper bound needs checking below.
    const int index = r.readUWord();
    // Everything is read before anything changes.
    float f[5] = {};
    int word = 0;
    // 'b' carries five floats, '1' a word flag, and 's' one byte. Sub-kinds 'p' and 'e' carry only
    // the index.
    if (sub == 'b')
        for (float &x : f)
            x = r.readSingle();
    else if (sub == '1')
        word = r.readUWord();
    else if (sub == 's')
        word = r.readByte();
    // An index past the client's list is logged and ignored.
    if (index >= v.analogs.size()) {
        m_server.log().info(QStringLiteral("client %1: 'W','A','%2' for analog index %3, its list has %4")
                                .arg(id).arg(QChar::fromLatin1(sub)).arg(index).arg(v.analogs.size()));
        return;
    }
    const int pos = v.analogs[index];
    const SimAnalog &a = plant.analogs[pos];
    const QString who = QStringLiteral("%1 (%2)").arg(a.name).arg(a.number);
    switch (sub) {
    case '1':
        return measurementRequest(s, 'A', a.number, who, word != 0);
    case 'p':
        return pseudoRequest(s, 'A', pos, who);
    case 'b': {
        // deadband, alarmMax, alarmMin, criticalMax, criticalMin
        const QString what = QStringLiteral("Limits of %1").arg(who);
        if (!mayControl(s))
            return refuse(s, what, QStringLiteral("no control right"));
        // The floats are passed in the order dead band, alarm min, alarm max, critical min,
        // critical max, the same order the log line below uses. setLimits returning false becomes
        // a refusal.
        if (!m_model.setLimits(pos, f[0], f[2], f[1], f[4], f[3], now()))
            return refuse(s, what,
                          QStringLiteral("expected crit. min <= alarm min <= alarm max <= crit. max and a dead band of "
                                         "at least 0"));
        m_server.log().info(QStringLiteral("client %1: limits of %2: dead band %3, alarm %4..%5, critical %6..%7")
                                .arg(id).arg(who, num(f[0]), num(f[2]), num(f[1]), num(f[4]), num(f[3])));
        // Limits can change the analog's status, so it is pushed to subscribers and the requester.
        SimModel::Changes c;
        c.analogs << pos;
        pushChanges(c, id);
        return;
    }
    case 'e': {
        // The reply combines the model's current definition with the live status, pseudo mode and
        // times.
        const SimAnalog d = m_model.analogDefinition(pos);
        const SimAnalogLive &l = m_model.analog(pos);
        SimMessages::AnalogInformation i;
        i.number = d.number;
        i.station = d.station;
        i.group = d.group;
        i.name = d.name;
        i.deadband = d.deadband;
        i.alarmMin = d.alarmMin;
        i.alarmMax = d.alarmMax;
        i.criticalMin = d.criticalMin;
        i.criticalMax = d.criticalMax;
        i.unit = d.unit;
        i.protectionType = d.info.protectionType;
        i.nominalCurrent = d.info.nominalCurrent;
        i.saveEvents = d.info.saveEvents;
        i.saveInterval = d.info.saveInterval;
        i.periodicalSave = d.info.periodicalSave;
        i.priority = d.priority;
        // A negative precision in the info block falls back to the digit count.
        i.precision = d.info.precision < 0 ? d.digits : d.info.precision;
        i.digits = d.digits;
        i.zeroLevel = d.info.zeroLevel;
        i.scaleLow = d.scaleLow;
        i.scaleHigh = d.scaleHigh;
        i.status = l.status;
        i.atObject = d.info.atObject;
        i.atController = d.info.atController;
        i.pseudoMode = l.pseudoMode;
        i.lastChanged = l.lastChanged;
        i.lastControlled = l.lastControlled;
        i.alarm = d.info.alarm;
        m_server.send(id, SimMessages::analogInformation(i));
        return;
    }
    case 's':
        // Measurement history is not served, and the request is only logged.
        m_server.log().verbose(QStringLiteral("client %1: measurements of %2 asked for (not served)").arg(id).arg(who));
        return;
    default:
        return;
    }
}

void SimSignals::handleDigital(SimSession &s, char sub, MessageReader &r)
{
    const int id = s.id;
    const SimClientView &v = viewOf(id);
    const int index = r.readUWord();
    // Only '1' carries a word after the index.
    const int word = sub == '1' ? r.readUWord() : 0;
    // An index past the client's digital list is logged and ignored.
    if (index >= v.digitals.size()) {
        m_server.log().info(QStringLiteral("client %1: 'W','D','%2' for digital index %3, its list has %4")
                                .arg(id).arg(QChar::fromLatin1(sub)).arg(index).arg(v.digitals.size()));
        return;
    }
    const int pos = v.digitals[index];
    const SimDigital &d = m_model.plant().digitals[pos];
    const QString who = QStringLiteral("%1 (%2)").arg(d.name).arg(d.number);
    switch (sub) {
    case '1':
        return measurementRequest(s, 'D', d.number, who, word != 0);
    case 'p':
        return pseudoRequest(s, 'D', pos, who);
    case 'e': {
        const SimDigitalLive &l = m_model.digital(pos);
        SimMessages::DigitalInformation i;
        i.number = d.number;
        i.station = d.station;
        i.group = d.group;
        i.name = d.name;
        i.normalState = d.normalState;
        i.pseudoMode = l.pseudoMode;
        i.saveMeasurements = d.info.saveEvents;
        i.priority = d.priority;
        i.lastChanged = l.lastChanged;
        i.lastControlled = l.lastControlled;
        i.status = m_model.digitalStatus(pos);
        i.atObject = d.info.atObject;
        i.atController = d.info.atController;
        i.alarm = d.info.alarm;
        m_server.send(id, SimMessages::digitalInformation(i));
        return;
    }
    default:
        return;
    }
}

void SimSignals::handleOutput(SimSession &s, char sub, MessageReader &r)
{
    const int id = s.id;
    const SimClientView &v = viewOf(id);
    // All fields are read before the index is checked. 'k' carries a lock word, and 'a' carries a
    // value and a formula character.
    const int index = r.readUWord();
    int lock = 0;
    float value = 0;
    char formula = 'f';
    if (sub == 'k') {
        lock = r.readUWord();
    } else {
        value = r.readSingle();
        formula = r.readChar();
    }
    if (index >= v.outputs.size()) {
        m_server.log().info(QStringLiteral("client %1: 'W','+','%2' for output index %3, its list has %4")
                                .arg(id).arg(QChar::fromLatin1(sub)).arg(index).arg(v.outputs.size()));
        return;
    }
    const int pos = v.outputs[index];
    const SimOutput &o = m_model.plant().outputs[pos];
    SimOutputLive &l = m_model.output(pos);
    const QString who = QStringLiteral("%1 (%2)").arg(o.name).arg(o.number);
    if (sub == 'k') {
        // A lock word of 0 releases the lock only if this client holds it. No reply is sent either
        // way.
        if (lock == 0) {
            if (l.lockedBy == id) {
                l.lockedBy = 0;
                m_server.log().verbose(QStringLiteral("client %1 releases %2").arg(id).arg(who));
            }
            return;
        }
        QString why;
        // A lock is refused without control right, or while another client that still has a
        // session holds it. A lock left by a vanished session is simply taken over.
        if (!mayControl(s))
            why = QStringLiteral("no control right");
        else if (l.lockedBy != 0 && l.lockedBy != id && m_server.session(l.lockedBy))
            why = QStringLiteral("locked by client %1").arg(l.lockedBy);
        if (!why.isEmpty()) {
            m_server.log().info(QStringLiteral("client %1: lock of %2 refused: %3").arg(id).arg(who, why));
            // The refusal goes back to the requester as a negative lock reply.
            m_server.send(id, SimMessages::outputLock(index, false));
            return;
        }
        l.lockedBy = id;
        m_server.log().info(QStringLiteral("client %1 locks %2").arg(id).arg(who));
        // The output's current value follows the positive reply, but only if that reply was sent.
        if (m_server.send(id, SimMessages::outputLock(index, true)))
            m_server.send(id, SimMessages::outputValue(index, l.value, l.flags, l.useFormula));
        return;
    }
    // Set value.
    const QString what = QStringLiteral("Set value %1 for %2").arg(num(value), who);
    QString why;
    // Setting requires this client's lock. The range is checked only when min < max, so equal or
    // reversed bounds accept any finite value. The formula character must be 't' or 'f'.
    if (l.lockedBy != id)
        why = QStringLiteral("the output is not locked by this client");
    else if (!std::isfinite(value) || (o.min < o.max && (value < o.min || value > o.max)))
        why = QStringLiteral("outside %1..%2").arg(num(o.min), num(o.max));
    else if (formula != 't' && formula != 'f')
        why = QStringLiteral("formula flag %1 is neither 't' nor 'f'").arg(int(uint8_t(formula)));
    if (!why.isEmpty()) {
        m_server.log().info(QStringLiteral("client %1: %2 refused: %3").arg(id).arg(what, why));
        // A refused value is answered with the output's current value and formula, carrying the
        // flag word 0x0200.
        m_server.send(id, SimMessages::outputValue(index, l.value, 0x0200, l.useFormula));
        return;
    }
    m_server.log().info(QStringLiteral("client %1: %2").arg(id).arg(what));
    // The value is stored with the Executed flag, with 't' selecting the formula. It is pushed to
    // the requester, the subscribers of the output's analog and the lock holder.
    m_model.setOutput(pos, value, SimBits::Executed, formula == 't', now());
    pushOutput(pos, id);
}
