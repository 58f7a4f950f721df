#pragma once

#include "schema/FlashSignalPort.h"
#include "signals/AOutputUnit.h"
#include "signals/SignalPorts.h"
#include "signals/TASignalUnit.h"
#include "signals/TDSignalUnit.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <vector>

class ClientLog;
class Dispatcher;
class MoviePlayer;
class SignalLists;

// The live signals of one client: the analog, digital and analog output lists with
// their wiring, the trend timer, and what the schema display asks of signals
// (FlashSignalPort). Owned by ClientContext.
//
// Wiring: ClientContext fills `wiring` (bindings, sender, settings, version, stations,
// configuration, time formats), attaches the lists to its SignalLists and registers
// the handlers. The main window adds the player (setPlayer) next to the schema
// display's attach. The alarm model, the controls, the analog signal dialog and the
// query view attach their ports; until then log-only stand-ins answer.
class LiveSignals : public QObject, public FlashSignalPort
{
    Q_OBJECT
public:
    explicit LiveSignals(ClientLog &log, QObject *parent = nullptr);
    ~LiveSignals() override;

    SignalWiring wiring;
    // Outputs first: the analog list tells them when a dialog goes away, also when the
    // lists are destroyed.
    AOutputList outputs{wiring};
    TASignalList analog{wiring};
    TDSignalList digital{wiring};

    // The trend symbol countdown of analog values: every 5000 ms, running from
    // construction (when an application object exists).
    QTimer analogtrendTimer;
    static constexpr int TrendInterval = 5000;

    // Adds the three kinds to the lists that make dataReady.
    void attach(SignalLists &lists);
    // 'W','A', 'W','D' and 'W','+'.
    void registerHandlers(Dispatcher &dispatcher);

    // Called after every analog or digital signal message that was handled.
    std::function<void()> valueMessageSeen;

    void setPlayer(MoviePlayer *player) { wiring.player = player; }
    // nullptr puts the log-only stand-in back.
    void setAlarmPort(SignalAlarmPort *port);
    void setControlPort(SignalControlPort *port);
    void setAnalogDialogPort(AnalogDialogPort *port);
    void setQueryRowSink(QueryRowSink *sink);
    void setObjectHistoryPort(ObjectHistoryPort *port);
    void setSignalTablePort(SignalTablePort *port);

    // FlashSignalPort
    void openSignal(int signalNumber) override;
    void sendInfo(int signalNumber, int k, const QString &variablePath) override;
    void resendSignal(int signalNumber) override;
    void resendSignalSoon(int signalNumber) override;
    void refreshAll() override;
    // Signals asked to re-send that have not yet (they do from the next turn on).
    bool resendsPending() const { return m_resendNext < m_resends.size(); }
    // Operations the player may hold before the re-sends wait for it, and how long they
    // wait before they look again.
    static constexpr int ResendBacklog = 1000;
    static constexpr int ResendWaitMs = 5;

private:
    QString stationName(qint32 stationId) const;
    void resendPending();
    void scheduleResends(int delayMs);

    // Signals waiting to re-send their variables to newly bound elements, in the order
    // asked, each once.
    std::vector<int> m_resends;
    size_t m_resendNext = 0;
    QSet<int> m_resendQueued;
    bool m_resendScheduled = false;

    LogOnlyAlarmPort m_logAlarms;
    LogOnlyControlPort m_logControls;
    LogOnlyAnalogDialogPort m_logDialogs;
    LogOnlyQueryRowSink m_logQueries;
    LogOnlyObjectHistoryPort m_logObjectHistory;
    LogOnlySignalTablePort m_logSignalTables;
};
