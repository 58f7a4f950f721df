#pragma once

// Bringing a long-lived client back to where a new one starts, between the inputs of a
// fuzz target: building a client with its plant for every input costs far more than the
// input itself. Each family's reset goes through the client's own paths (the clears the
// lists use when the server says so, closing every control); tests/reliability checks
// that a client reset after random streams shows exactly what a new client shows, and
// then goes on exactly as a new one does.

#include "app/ClientContext.h"
#include "fuzz/support/FuzzClient.h"

namespace fuzzclient {

// Group and station lists empty, no station's signals and no station asked for: the
// station list forgets its signals when it asks for a station's (here one that does not
// exist, and the request goes nowhere), and never otherwise.
inline void resetNameLists(groupClass &groups, groupClass &stations)
{
    struct NoSender : PackageSender
    {
        void sendPackage(const QByteArray &) override {}
    } none;
    groups.clear();
    stations.clear();
    stations.requestStationSignals(-1, 't', none);
}

// Events: the three lists and the quick list empty, their choices as at start.
inline void resetEvents(ClientContext &ctx)
{
    ctx.events.current.clear();
    ctx.events.history.clear();
    ctx.events.object.clear();
    ctx.events.quickEventList.clearAll();
}

// The plant sent again, as the server does after a reload: every signal list emptied
// and defined anew, the first values with it (value updates of an input change the
// signals' states, which the next input would otherwise start from).
inline void reloadPlant(ClientContext &ctx)
{
    static const std::vector<QByteArray> plant = plantMessages();
    for (const QByteArray &m : plant)
        dispatch(ctx, m);
}

// Alarms: the list empty, the alarmed signals as the plant defines them.
inline void resetAlarms(ClientContext &ctx)
{
    ctx.alarms.clearAlarms();
    reloadPlant(ctx);
}

// Controls: every control closed (lock released, dialogs gone), the plant defined again
// (the control list and the digital states that report execution).
inline void resetControls(ClientContext &ctx)
{
    ctx.controlCommands.closeAll();
    reloadPlant(ctx);
}

// Signals: the movie's element bindings dropped, as when the operator picks another
// schema (the target binds its elements again, see bindPlantElements), and the plant
// defined anew: an input's value updates, definitions and deletions change the three
// lists, the trend countdowns, the controls of deleted digital signals and the display
// state of the elements. The trend timer is left as it runs in a new client. The
// server's versions as loadPlant sets them.
inline void resetSignals(ClientContext &ctx)
{
    ctx.schema.levels.resetBridge();
    ctx.version.ProtVersionToUse = 2;
    ctx.version.serverVersionNumber = 5280012;
    reloadPlant(ctx);
}

// Tables: no catalogue, no loaded table's samples, no transfer.
inline void resetTables(ClientContext &ctx)
{
    ctx.tables.clear();
    ctx.chartData.clearData();
    ctx.chartData.resetTransfer();
}

// Queries: no open result, the counter at 0, no filter lists, the server's versions as
// loadPlant sets them.
inline void resetQueries(ClientContext &ctx)
{
    ctx.queries.resetQueries();
    ctx.queryFilters = QueryFilterLists();
    ctx.version.ProtVersionToUse = 2;
    ctx.version.serverVersionNumber = 5280012;
}

// Server log: no line.
inline void resetServerLog(ClientContext &ctx) { ctx.serverLog.model().clear(); }

// The whole client, as the link target leaves it after an input (handlers of the session
// removed): the reset after a lost link, then every list the link reset keeps emptied as
// the families above do, and the link's records (versions, session, rights, filter
// lists, configuration as it was at start) back to a new client's. The secrets the
// session registered with the log are forgotten.
inline void resetWholeClient(ClientContext &ctx, const Configuration &startConfig)
{
    ctx.linkLoss.run();
    ctx.controlCommands.closeAll();
    ctx.alarms.clearAlarms();
    resetEvents(ctx);
    resetTables(ctx);
    resetServerLog(ctx);
    ctx.queries.resetQueries();
    resetNameLists(ctx.thegroup, ctx.thestation);
    ctx.config = startConfig;
    ctx.version = ProtocolVersion();
    ctx.linkInfo = LinkInfo();
    ctx.session = SessionState();
    ctx.operatorSettings = OperatorSettings();
    ctx.queryFilters = QueryFilterLists();
    ctx.log.clearSecrets();
    settle();
}

} // namespace fuzzclient
