#include "app/ClientContext.h"

#include "tables/TableMessages.h"

ClientContext::ClientContext(QObject *parent) : QObject(parent)
{
    texts.setLog(&log);
    // The first entry of the group and station lists is named by text 8 ("All").
    const auto allText = [this] { return texts.text(8); };
    thegroup.setAllTextSource(allText);
    thestation.setAllTextSource(allText);

    // Subsystem wiring that needs nothing but the context.
    thegroup.registerWith(dispatcher);
    thestation.registerWith(dispatcher);
    groupIndexOf = [this](int groupId) {
        const QList<NameEntry> &entries = thegroup.entries();
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].id == groupId)
                return i;
        return -1;
    };
    linkLoss.add(LinkLossStep::UnloadDigital, QStringLiteral("signal lists"), [this] { signalLists.unload(); });
    linkLoss.add(LinkLossStep::GroupList, QStringLiteral("group list"), [this] { thegroup.clear(); });

    // Schema display: its messages, its parts of the link-loss reset, and the activation
    // of the current level once all signal data is there.
    schema.sendThrough([this](const QByteArray &message) { sendPackage(message); });
    schema.registerHandlers(dispatcher);
    linkLoss.add(LinkLossStep::UnloadBindings, QStringLiteral("element bindings"), [this] { schema.unloadBindings(); });
    linkLoss.add(LinkLossStep::SchemaList, QStringLiteral("schema list"), [this] { schema.schemas.clearList(); });
    linkLoss.add(LinkLossStep::CurrentSchema, QStringLiteral("current schema"),
                 [this] { schema.schemas.resetCurrentSchemaName(); });
    linkLoss.add(LinkLossStep::SystemStatus, QStringLiteral("system status"), [this] { schema.status.clearStatus(); });
    connect(&signalLists, &SignalLists::dataReadyReached, &schema, &SchemaDisplay::dataReady);

    SignalWiring &w = liveSignals.wiring;
    w.bindings = &schema.levels;
    w.sender = &m_contextSender;
    w.version = &version;
    w.settings = &operatorSettings;
    w.stations = &thestation;
    w.config = &config;
    w.timeFormats = &timeFormats;
    liveSignals.attach(signalLists);
    liveSignals.registerHandlers(dispatcher);
    signalLists.attach(controls);
    dispatcher.registerWHandler('C', [this](MessageReader &r) { controls.handleMessage(r); });
    liveSignals.setControlPort(&controlCommands);
    controlCommands.setTextSource([this](int index) { return texts.text(index); });
    controlCommands.setGroups(&thegroup);
    // No control stays open without its lock: a lost link drops them (before the data
    // goes), the login dialog (logout, dispatcher change) releases them.
    connect(this, &ClientContext::linkStateChanged, &controlCommands, [this](bool connected) {
        if (!connected)
            controlCommands.connectionLost();
    });
    connect(this, &ClientContext::loginDialogShowing, &controlCommands,
            [this] { controlCommands.closeAll(QStringLiteral("logout or change of operator")); });
    schema.setSignalPort(&liveSignals);

    // A link that was up and went down: the schematic's values are not live until
    // values flow again.
    connect(this, &ClientContext::linkStateChanged, &linkNotice, [this](bool up) {
        if (up)
            linkNotice.linkUp();
        else if (linkInfo.everConnected)
            linkNotice.linkDown(QDateTime::currentDateTime());
    });
    connect(&signalLists, &SignalLists::dataReadyReached, &linkNotice, &LinkLossNotice::dataReady);
    liveSignals.valueMessageSeen = [this] { linkNotice.valueArrived(); };

    serverTime.setSender(&m_contextSender);
    dispatcher.registerHandler('O', [this](MessageReader &r) { serverTime.handleMessage(r); });
    liveSignals.setObjectHistoryPort(&events);

    queries.setSender(&m_contextSender);
    queries.setVersion(&version);
    queries.setTexts([this](int index) { return texts.text(index); });
    queries.setTimeFormats(&timeFormats);
    queries.setMeasurementSender([this](bool digital, bool allow) {
        if (digital)
            liveSignals.digital.sendQueryMeasurement(allow);
        else
            liveSignals.analog.sendQueryMeasurement(allow);
    });
    liveSignals.setQueryRowSink(&queries);
    linkLoss.add(LinkLossStep::UnloadQueryData, QStringLiteral("query window"), [this] { queries.resetQueries(); });
    serverLog.setSender(&m_contextSender);
    dispatcher.registerHandler('2', [this](MessageReader &r) { serverLog.handleMessage(r); });
    serverTime.setReceiver(ServerTimeUnit::ServerLog, [this](const vantatime &time) { serverLog.setTime(time); });

    tables.setSender(&m_contextSender);
    chartData.setSender(&m_contextSender);
    registerTableHandlers(dispatcher, tables, chartData);
    connect(this, &ClientContext::linkStateChanged, &chartData, [this](bool up) {
        if (!up)
            chartData.linkLost();
    });

    if (!ClientLog::instance())
        ClientLog::setInstance(&log);
}

ClientContext::~ClientContext()
{
    liveSignals.setQueryRowSink(nullptr);
    if (ClientLog::instance() == &log)
        ClientLog::setInstance(nullptr);
}
