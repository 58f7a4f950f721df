#pragma once

#include "alarms/TAlarmsFrame.h"
#include "app/AudioUnit.h"
#include "app/ClientLog.h"
#include "app/LinkLossNotice.h"
#include "app/ReadConfUnit.h"
#include "app/language.h"
#include "events/ServerEventUnit.h"
#include "schema/SchemaDisplay.h"
#include "queries/QueryCenter.h"
#include "queries/ServerLogModel.h"
#include "signals/GroupUnit.h"
#include "signals/ControlCommands.h"
#include "signals/TControlUnit.h"
#include "signals/LiveSignals.h"
#include "signals/TGeneralSignalUnit.h"
#include "signals/vantatime.h"
#include "tables/ChartData.h"
#include "tables/ServerTimeUnit.h"
#include "tables/TableCatalogue.h"
#include "link/Dispatcher.h"
#include "link/FrameTap.h"
#include "link/LinkLossReset.h"
#include "link/PackageSender.h"
#include "link/SessionState.h"

#include <QObject>

#include <functional>

// Process-wide state of one client: configuration, log, and (as the subsystems grow)
// the protocol version state, the operator session, the signal lists, the bindings,
// events, alarms and tables. main() creates exactly one and hands it by reference to
// whoever needs it; a test builds a fresh client with one line.
//
// Server link: the context holds the link's state (version, dispatcher, session,
// operator settings, filter lists, link-loss reset) but not the socket. The socket
// lives in a ServerLink owned by the main window; while it exists it is the context's
// `sender`, so model code sends with ctx.sendPackage(message) and never needs to know
// who owns the connection.
class ClientContext : public QObject
{
    Q_OBJECT
public:
    explicit ClientContext(QObject *parent = nullptr);
    ~ClientContext() override;

    Configuration config;
    ClientLog log;
    TextTable texts;

    // Time text formats; rebuilt from `config` when the configuration has been read
    // (TimeFormats::fromConfiguration).
    TimeFormats timeFormats;

    // Signal lists: the four kinds attach their lists here; dataReady and the loading
    // indicator follow them. Link-loss reset: signalLists.unload(), thegroup.clear().
    SignalLists signalLists{&log};
    groupClass thegroup{'G'};
    groupClass thestation{'T'};

    // Live signals: analog, digital and analog output lists with their 'W','A',
    // 'W','D' and 'W','+' handlers (registered with `dispatcher`), the trend timer and
    // the signal side of the schema display. The main window adds the player
    // (liveSignals.setPlayer); alarms, controls, dialogs and queries attach their ports.
    LiveSignals liveSignals{log};
    // The control list as the server defines it (the fourth signal kind of dataReady).
    ControlList controls{log};
    // The command exchange of the controls (lock, command, bans, digital-only controls);
    // the live signals' control port. The control dialogs attach their factory.
    ControlCommands controlCommands{liveSignals.wiring, controls};

    // Sounds (connection-lost alarm, event alarms, message beep).
    AudioUnit audio{log};

    // Server link.
    ProtocolVersion version;
    Dispatcher dispatcher{version, log};
    LinkLossReset linkLoss{log};
    LinkInfo linkInfo;
    SessionState session;
    OperatorSettings operatorSettings;
    QueryFilterLists queryFilters;
    PackageSender *sender = nullptr;

    // Index of a group identifier in the group list (-1 when absent); installed by the
    // group list's owner. Used for the operator's default group.
    std::function<int(int groupId)> groupIndexOf;

    // Schema display: schema list and loading, element bindings and movie levels, the
    // movie command bridge and the system status (wired by the main window).
    SchemaDisplay schema{log, config, &linkInfo};

    // The server's current time for the history, object history and server log views
    // ('O','e' / 'O','g').
    ServerTimeUnit serverTime{log};

    // The banner over the schematic while the link is down and values are not live.
    LinkLossNotice linkNotice{[this](int index) { return texts.text(index); }};

    // Queries: the counter, the open results and the signal lists' query row sink; and
    // the server log ('2') with its range, asked for through the server time.
    QueryCenter queries{log};
    ServerLogUnit serverLog{log};

    // The packet window while it is open: sees every frame the link receives and sends.
    FrameTap *frameTap = nullptr;

    // Events: the current-event, history and object-history views, the quick list and
    // the 'E' messages (the object history is the signal dialogs' ObjectHistoryPort).
    ServerEventUnit events{*this};

    // Tables: the catalogue of table definitions and the loaded table's samples (the
    // 'T' messages).
    TableCatalogue tables{log, version};
    ChartData chartData{log};

    // Alarms: the alarm list, the '@' messages, the alarm port of the live signals and
    // the first subscription of the level activation.
    TAlarmsFrame alarms{*this};

    void logLine(int level, const QString &text) { log.log(level, text); }

    // Sends through the link when there is one; without a link the message is dropped.
    void sendPackage(const QByteArray &message)
    {
        if (sender)
            sender->sendPackage(message);
    }

private:
    // Model code sends through the context, whoever owns the connection at the time.
    struct ContextSender : PackageSender
    {
        explicit ContextSender(ClientContext &ctx) : ctx(ctx) {}
        void sendPackage(const QByteArray &message) override { ctx.sendPackage(message); }
        ClientContext &ctx;
    };
    ContextSender m_contextSender{*this};

signals:
    // The connection came up (true) or went down (false); Panel1 shows it.
    void linkStateChanged(bool connected);
    // Operator settings ('C','g') were applied or reset to their defaults.
    void operatorSettingsChanged();
    // The first settings message since the settings were last reset: current events
    // are subscribed (without showing the event window).
    void firstOperatorSettings();
    // The login dialog is about to be shown: every control in progress is closed.
    void loginDialogShowing();
    // The registered dispatcher or the group changed (caption and movie follow).
    void dispatcherChanged();
};
