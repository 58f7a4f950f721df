#include "signals/LiveSignals.h"

#include "app/ClientLog.h"
#include "link/Dispatcher.h"
#include "link/SessionState.h"
#include "schema/MoviePlayer.h"
#include "signals/GroupUnit.h"
#include "signals/SignalText.h"

#include <QCoreApplication>
#include <QElapsedTimer>

LiveSignals::LiveSignals(ClientLog &log, QObject *parent)
    : QObject(parent), m_logAlarms(&log), m_logControls(&log), m_logDialogs(&log), m_logQueries(&log), m_logObjectHistory(&log), m_logSignalTables(&log)
{
    wiring.log = &log;
    wiring.alarms = &m_logAlarms;
    wiring.controls = &m_logControls;
    wiring.analogDialogs = &m_logDialogs;
    wiring.queries = &m_logQueries;
    wiring.objectHistory = &m_logObjectHistory;
    wiring.signalTables = &m_logSignalTables;
    wiring.analog = &analog;
    wiring.digital = &digital;
    wiring.outputs = &outputs;

    analogtrendTimer.setInterval(TrendInterval);
    connect(&analogtrendTimer, &QTimer::timeout, this, [this] { analog.trendTick(); });
    if (QCoreApplication::instance())
        analogtrendTimer.start();
}

LiveSignals::~LiveSignals()
{
    analogtrendTimer.stop();
}

void LiveSignals::attach(SignalLists &lists)
{
    lists.attach(analog);
    lists.attach(digital);
    lists.attach(outputs);
}

void LiveSignals::registerHandlers(Dispatcher &dispatcher)
{
    dispatcher.registerWHandler('A', [this](MessageReader &r) {
        analog.handleMessage(r);
        if (valueMessageSeen)
            valueMessageSeen();
    });
    dispatcher.registerWHandler('D', [this](MessageReader &r) {
        digital.handleMessage(r);
        if (valueMessageSeen)
            valueMessageSeen();
    });
    dispatcher.registerWHandler('+', [this](MessageReader &r) { outputs.handleMessage(r); });
}

void LiveSignals::setAlarmPort(SignalAlarmPort *port)
{
    wiring.alarms = port ? port : &m_logAlarms;
}

void LiveSignals::setControlPort(SignalControlPort *port)
{
    wiring.controls = port ? port : &m_logControls;
}

void LiveSignals::setAnalogDialogPort(AnalogDialogPort *port)
{
    wiring.analogDialogs = port ? port : &m_logDialogs;
}

void LiveSignals::setQueryRowSink(QueryRowSink *sink)
{
    wiring.queries = sink ? sink : &m_logQueries;
}

QString LiveSignals::stationName(qint32 stationId) const
{
    return wiring.stations ? wiring.stations->nameOf(stationId) : QString();
}

// ---------------------------------------------------------------------------------
// What the movie asks

void LiveSignals::openSignal(int signalNumber)
{
    for (const auto &s : analog)
        if (s->id.number == signalNumber)
            wiring.analogDialogs->openDialog(*s);
    TDSignal *d = digital.withNumber(signalNumber);
    if (!d)
        return;
    const bool controlRight = wiring.settings && wiring.settings->controlAllowed;
    const bool requested = wiring.controls->requestControl(d->controlIndex);
    if ((!requested && d->pseudoMode != 1) || (!controlRight && d->pseudoMode == 1))
        wiring.controls->openDigitalOnlyDialog(d->index);
}

void LiveSignals::sendInfo(int signalNumber, int k, const QString &variablePath)
{
    const TASignal *a = analog.withNumber(signalNumber);
    QString value;
    bool known = false;
    switch (k) {
    case 0:
        if (a) {
            value = stationName(a->id.stationId) + u' ' + a->id.name;
            known = true;
        } else if (const TDSignal *d = digital.withNumber(signalNumber)) {
            value = stationName(d->id.stationId) + u' ' + d->id.name;
            known = true;
        }
        break;
    case 1:
        if (a) {
            value = stationName(a->id.stationId);
            known = true;
        }
        break;
    case 2:
        if (a) {
            value = a->id.name;
            known = true;
        }
        break;
    case 3:
        if (a) {
            value = a->unit;
            known = true;
        }
        break;
    case 4:
    case 5:
        // The scale of a signal defined in the older form is at hand; the full form's
        // is asked from the server.
        if (a && !a->fullDefinition) {
            value = SignalText::shortest(k == 4 ? a->scaleLow : a->scaleHigh);
            known = true;
        }
        break;
    default:
        break;
    }
    if (known) {
        if (wiring.player)
            wiring.player->setVariable(variablePath, value);
        return;
    }
    analog.requestScreenValue(signalNumber, k, variablePath);
}

void LiveSignals::resendSignal(int signalNumber)
{
    analog.refreshNumber(signalNumber);
    digital.refreshNumber(signalNumber);
}

void LiveSignals::resendSignalSoon(int signalNumber)
{
    // A schema binds up to a hundred thousand elements in one command, most of them to
    // signals it has bound already; each re-sends from the next turn of the event loop
    // on, a slice at a time, so that the command returns at once, the movie takes its
    // first values without waiting for all of them and the event loop is never held
    // for long. Without an event loop the signal re-sends here and now.
    if (!QCoreApplication::instance()) {
        resendSignal(signalNumber);
        return;
    }
    if (m_resendQueued.contains(signalNumber))
        return;
    m_resendQueued.insert(signalNumber);
    m_resends.push_back(signalNumber);
    scheduleResends(0);
}

void LiveSignals::scheduleResends(int delayMs)
{
    if (m_resendScheduled)
        return;
    m_resendScheduled = true;
    QTimer::singleShot(delayMs, this, &LiveSignals::resendPending);
}

void LiveSignals::resendPending()
{
    // The re-sends go no faster than the movie takes them: a player that has fallen
    // behind (the page is still working off the schema's first values) gets more only
    // once its backlog is short again, so that a value that changes meanwhile waits
    // behind at most that backlog, not behind every re-send of the schema.
    constexpr qint64 SliceNs = 8'000'000;
    m_resendScheduled = false;
    const auto behind = [this] { return wiring.player && wiring.player->backlog() > ResendBacklog; };
    if (behind()) {
        scheduleResends(ResendWaitMs);
        return;
    }
    QElapsedTimer slice;
    slice.start();
    while (m_resendNext < m_resends.size()) {
        const int number = m_resends[m_resendNext++];
        m_resendQueued.remove(number);
        resendSignal(number);
        if ((m_resendNext & 63) == 0 && (slice.nsecsElapsed() >= SliceNs || behind()))
            break;
    }
    if (m_resendNext < m_resends.size()) {
        scheduleResends(behind() ? ResendWaitMs : 0);
        return;
    }
    m_resends.clear();
    m_resendNext = 0;
}

void LiveSignals::refreshAll()
{
    digital.refreshAll();
    analog.refreshAll(true);
}

void LiveSignals::setObjectHistoryPort(ObjectHistoryPort *port)
{
    wiring.objectHistory = port ? port : &m_logObjectHistory;
}

void LiveSignals::setSignalTablePort(SignalTablePort *port)
{
    wiring.signalTables = port ? port : &m_logSignalTables;
}
